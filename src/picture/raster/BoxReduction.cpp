/*
 * Turns stored rows into rows averaged over square boxes, after picking the factor that suits a
 * wanted size. row() adds pixels to per-column channel sums and blankRow() adds none, but both
 * count the row; when a box's last stored row arrives, the means go to the sink and the sums start
 * afresh. Rows must therefore come in ascending order, with none of rows() left out or repeated.
 */
#include "BoxReduction.h"

#include <algorithm>

namespace picture::raster {

namespace {

constexpr int Factors[] = {32, 16, 8, 4, 2};

int reduced(int side, int factor)
{
    // Rounds up, so a partial box at the edge still gets a pixel: 101 columns by 4 give 26.
    return (side + factor - 1) / factor;
}

} // namespace

Size boxReduced(Size stored, int factor)
{
    return {reduced(stored.width, factor), reduced(stored.height, factor)};
}

int boxFactorFor(Size stored, Size wanted)
{
    // Largest first, so the strongest reduction that leaves twice the wanted size wins: 4000 to
    // 400 wide gives 500 at 8, too few, then 1000 at 4.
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

namespace {

Span within(Span span, int size)
{
    return {std::clamp(span.begin, 0, size), std::clamp(span.end, 0, size)};
}

} // namespace

BoxReduction::BoxReduction(Size stored, int factor, const DecodeRequest &request, RowSink &out)
    : BoxReduction(stored, factor, within(request.rows, boxReduced(stored, factor).height),
                   within(request.columns, boxReduced(stored, factor).width), out)
{ }

BoxReduction::BoxReduction(Size stored, int factor, Span rows, Span columns, RowSink &out)
    : m_factor(factor)
    , m_stored(stored)
    , m_columns(columns)
    , m_sourceRows{rows.begin * factor, std::min(rows.end * factor, stored.height)}
    , m_sourceColumns{columns.begin * factor, std::min(columns.end * factor, stored.width)}
    , m_out(out)
    , m_row(std::size_t(std::max(0, columns.size())), 0)
{
    // Without a reduction no sums are needed; m_row still serves blankRow().
    if (factor > 1)
        m_sums.assign(m_row.size() * 4, 0);
}

void BoxReduction::row(int y, const std::uint32_t *pixels, Span occupied)
{
    if (m_factor == 1) {
        m_out.row(y, pixels);
        return;
    }
    // Offsets count from the first stored column needed, a multiple of the factor, so x / m_factor
    // is the reduced column even when `occupied` starts inside a box.
    const int from = std::max(occupied.begin, m_sourceColumns.begin) - m_sourceColumns.begin;
    const int to = std::min(occupied.end, m_sourceColumns.end) - m_sourceColumns.begin;
    if (from < to) {
        m_anyPixels = true;
        // Two channels to a word: a box row of at most 32 pixels sums to no more than 16 bits.
        std::uint32_t *s = m_sums.data() + std::size_t(from / m_factor) * 4;
        for (int x = from; x < to; s += 4) {
            const int boxEnd = std::min((x / m_factor + 1) * m_factor, to);
            std::uint32_t alphaGreen = 0;
            std::uint32_t redBlue = 0;
            for (; x < boxEnd; ++x) {
                const std::uint32_t p = pixels[x];
                redBlue += p & 0x00FF00FF;
                alphaGreen += (p >> 8) & 0x00FF00FF;
            }
            // Split before adding up rows: a full 32 x 32 box reaches 261120, too much for 16
            // bits. The order is alpha, red, green, blue.
            s[0] += alphaGreen >> 16;
            s[1] += redBlue >> 16;
            s[2] += alphaGreen & 0xFFFF;
            s[3] += redBlue & 0xFFFF;
        }
    }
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
    // Transparent rows count too, as they must thin the mean.
    ++m_rowsSummed;
    const int reducedRow = y / m_factor;
    // The bottom box may be short: with factor 8 and height 20, row 19 ends reduced row 2.
    const int lastOfBox = std::min((reducedRow + 1) * m_factor, m_stored.height) - 1;
    if (y == lastOfBox || y == m_sourceRows.end - 1)
        emit(reducedRow);
}

void BoxReduction::emit(int reducedRow)
{
    // The sums are still zero here, so they need no clearing.
    if (!m_anyPixels) {
        std::fill(m_row.begin(), m_row.end(), 0u);
    } else {
        std::uint32_t *sums = m_sums.data();
        for (int c = 0; c < m_columns.size(); ++c) {
            const int first = (m_columns.begin + c) * m_factor;
            const int columns = std::min(first + m_factor, m_stored.width) - first;
            // Counts the box's pixels inside the picture, including those outside `occupied`,
            // which weigh in as transparent.
            const std::uint32_t count = std::uint32_t(columns * m_rowsSummed);
            const std::uint32_t *s = sums + std::size_t(c) * 4;
            // Rounds to nearest: a sum of 10 over 4 pixels gives 3.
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
