#include "BoxReduction.h"

#include <algorithm>

namespace picture::raster {

namespace {

constexpr int Factors[] = {32, 16, 8, 4, 2};

int reduced(int side, int factor)
{
    return (side + factor - 1) / factor;
}

} // namespace

Size boxReduced(Size stored, int factor)
{
    return {reduced(stored.width, factor), reduced(stored.height, factor)};
}

int boxFactorFor(Size stored, Size wanted)
{
    for (int factor : Factors) {
        const Size size = boxReduced(stored, factor);
        if (std::int64_t(size.width) >= 2 * std::int64_t(wanted.width)
            && std::int64_t(size.height) >= 2 * std::int64_t(wanted.height))
            return factor;
    }
    return 1;
}

int boxFactorOf(Size stored, Size scaled)
{
    if (scaled == stored)
        return 1;
    for (int factor : Factors) {
        if (boxReduced(stored, factor) == scaled)
            return factor;
    }
    return 0;
}

BoxReduction::BoxReduction(Size stored, int factor, Span rows, Span columns, RowSink &out)
    : m_factor(factor)
    , m_stored(stored)
    , m_columns(columns)
    , m_sourceRows{rows.begin * factor, std::min(rows.end * factor, stored.height)}
    , m_sourceColumns{columns.begin * factor, std::min(columns.end * factor, stored.width)}
    , m_out(out)
    , m_row(std::size_t(std::max(0, columns.size())), 0)
{
    if (factor > 1)
        m_sums.assign(m_row.size() * 4, 0);
}

void BoxReduction::row(int y, const std::uint32_t *pixels)
{
    if (m_factor == 1) {
        m_out.row(y, pixels);
        return;
    }
    std::uint32_t *sums = m_sums.data();
    const int width = m_sourceColumns.size();
    for (int x = 0; x < width; ++x) {
        const std::uint32_t p = pixels[x];
        std::uint32_t *s = sums + std::size_t(x / m_factor) * 4;
        s[0] += p >> 24;
        s[1] += (p >> 16) & 0xFF;
        s[2] += (p >> 8) & 0xFF;
        s[3] += p & 0xFF;
    }
    m_anyPixels = true;
    finishRowsUpTo(y);
}

void BoxReduction::blankRow(int y)
{
    if (m_factor == 1) {
        std::fill(m_row.begin(), m_row.end(), 0u);
        m_out.row(y, m_row.data());
        return;
    }
    finishRowsUpTo(y);
}

void BoxReduction::finishRowsUpTo(int y)
{
    ++m_rowsSummed;
    const int reducedRow = y / m_factor;
    const int lastOfBox = std::min((reducedRow + 1) * m_factor, m_stored.height) - 1;
    if (y == lastOfBox || y == m_sourceRows.end - 1)
        emit(reducedRow);
}

void BoxReduction::emit(int reducedRow)
{
    if (!m_anyPixels) {
        std::fill(m_row.begin(), m_row.end(), 0u);
    } else {
        std::uint32_t *sums = m_sums.data();
        for (int c = 0; c < m_columns.size(); ++c) {
            const int first = (m_columns.begin + c) * m_factor;
            const int columns = std::min(first + m_factor, m_stored.width) - first;
            const std::uint32_t count = std::uint32_t(columns * m_rowsSummed);
            const std::uint32_t *s = sums + std::size_t(c) * 4;
            const auto mean = [count](std::uint32_t sum) { return (sum + count / 2) / count; };
            m_row[std::size_t(c)] =
                    mean(s[0]) << 24 | mean(s[1]) << 16 | mean(s[2]) << 8 | mean(s[3]);
        }
        std::fill(m_sums.begin(), m_sums.end(), 0u);
    }
    m_out.row(reducedRow, m_row.data());
    m_rowsSummed = 0;
    m_anyPixels = false;
}

} // namespace picture::raster
