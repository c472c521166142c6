/*
 * Chooses the factor by which each axis of a picture is averaged in boxes, works back from a
 * scaled size to such factors, and reduces a decoder's rows by them. Stored rows add their
 * channels into one set of sums per reduced column; the last row of a box divides the sums by the
 * box's pixels and hands one row to the sink. Rows must come in order, each exactly once, blank
 * ones too, as the divisor counts them.
 */
#include "BoxReduction.h"

#include <algorithm>

namespace picture::raster {

namespace {

int reduced(int side, int factor)
{
    return (side + factor - 1) / factor;
}

// The factor by which `from` pixels reduce to `to`, the smallest of those that do; 0 for none.
int factorOf(int from, int to)
{
    if (to == from)
        return 1;
    if (to <= 0 || to > from)
        return 0;
    const int factor = reduced(from, to);
    // Rounding up can miss the target, so the factor is tried out: 10 to 6 gives 2, but 2 makes 5
    // boxes, hence 0.
    return factor <= MaxBoxFactor && reduced(from, factor) == to ? factor : 0;
}

} // namespace

int boxFactor(int from, int to)
{
    // A side of 0 would make 0 boxes below, and dividing by that fails.
    if (from <= 1)
        return 1;
    // In 64 bits, since three times a large `to` could overflow an int.
    const auto most =
            std::clamp<std::int64_t>(from / (3 * std::max<std::int64_t>(to, 1)), 1, MaxBoxFactor);
    // From 100 to 1, `most` is 33 and makes 4 boxes, the last of a single pixel; 25 also makes 4,
    // all even.
    const int boxes = reduced(from, int(most));
    // Of the factors that give as many boxes, the smallest: the last box falls short of the
    // others by the least.
    return reduced(from, boxes);
}

BoxFactors boxFactorsFor(Size stored, Size wanted)
{
    return {boxFactor(stored.width, wanted.width), boxFactor(stored.height, wanted.height)};
}

Size boxReduced(Size stored, BoxFactors factors)
{
    return {reduced(stored.width, factors.x), reduced(stored.height, factors.y)};
}

std::optional<BoxFactors> boxFactorsOf(Size stored, Size scaled)
{
    const BoxFactors factors{factorOf(stored.width, scaled.width),
                             factorOf(stored.height, scaled.height)};
    if (factors.x == 0 || factors.y == 0)
        return std::nullopt;
    return factors;
}

namespace {

Span within(Span span, int size)
{
    // A span wholly outside comes out empty: 12 to 20 in a size of 10 becomes 10 to 10.
    return {std::clamp(span.begin, 0, size), std::clamp(span.end, 0, size)};
}

} // namespace

BoxReduction::BoxReduction(Size stored, BoxFactors factors, const DecodeRequest &request,
                           RowSink &out)
    : BoxReduction(stored, factors, within(request.rows, boxReduced(stored, factors).height),
                   within(request.columns, boxReduced(stored, factors).width), out)
{ }

BoxReduction::BoxReduction(Size stored, BoxFactors factors, Span rows, Span columns, RowSink &out)
    : m_factors(factors)
    , m_stored(stored)
    , m_columns(columns)
    , m_sourceRows{rows.begin * factors.y, std::min(rows.end * factors.y, stored.height)}
    , m_sourceColumns{columns.begin * factors.x, std::min(columns.end * factors.x, stored.width)}
    , m_out(out)
    , m_row(std::size_t(std::max(0, columns.size())), 0)
{
    if (factors.any())
        m_sums.assign(m_row.size() * 4, 0);
}

void BoxReduction::row(int y, const std::uint32_t *pixels, Span occupied)
{
    if (!m_factors.any()) {
        m_out.row(y, pixels);
        return;
    }
    const int fx = m_factors.x;
    // `pixels` starts at the first source column, a multiple of `fx`, so these relative positions
    // still fall on box borders.
    const int from = std::max(occupied.begin, m_sourceColumns.begin) - m_sourceColumns.begin;
    const int to = std::min(occupied.end, m_sourceColumns.end) - m_sourceColumns.begin;
    if (from < to) {
        m_anyPixels = true;
        // Two channels to a word: a box row sums to no more than 16 bits in each.
        std::uint32_t *s = m_sums.data() + std::size_t(from / fx) * 4;
        // The first box may be entered midway: with `fx` 4 and `from` 5, it sums 5 to 7 into
        // column 1.
        for (int x = from; x < to; s += 4) {
            const int boxEnd = std::min((x / fx + 1) * fx, to);
            std::uint32_t alphaGreen = 0;
            std::uint32_t redBlue = 0;
            for (; x < boxEnd; ++x) {
                const std::uint32_t p = pixels[x];
                redBlue += p & 0x00FF00FF;
                alphaGreen += (p >> 8) & 0x00FF00FF;
            }
            s[0] += redBlue & 0xFFFF;
            s[1] += alphaGreen & 0xFFFF;
            s[2] += redBlue >> 16;
            s[3] += alphaGreen >> 16;
        }
    }
    finishRowsUpTo(y);
}

void BoxReduction::blankRow(int y)
{
    if (!m_factors.any()) {
        std::fill(m_row.begin(), m_row.end(), 0u);
        m_out.row(y, m_row.data());
        return;
    }
    // Adds nothing to the sums but still counts, so transparent rows thin out the box's average.
    finishRowsUpTo(y);
}

void BoxReduction::finishRowsUpTo(int y)
{
    ++m_rowsSummed;
    const int fy = m_factors.y;
    const int reducedRow = y / fy;
    // The bottom box may be short: 10 rows by 4 end at 3, 7 and 9.
    const int lastOfBox = std::min((reducedRow + 1) * fy, m_stored.height) - 1;
    if (y == lastOfBox || y == m_sourceRows.end - 1)
        emit(reducedRow);
}

void BoxReduction::emit(int reducedRow)
{
    // Without pixels the sums are still zero, so neither dividing nor clearing is needed.
    if (!m_anyPixels) {
        std::fill(m_row.begin(), m_row.end(), 0u);
    } else {
        const int fx = m_factors.x;
        for (int c = 0; c < m_columns.size(); ++c) {
            const int first = (m_columns.begin + c) * fx;
            // The right edge's box divides by the columns it really has.
            const int columns = std::min(first + fx, m_stored.width) - first;
            m_row[std::size_t(c)] = boxAverage(m_sums.data() + std::size_t(c) * 4,
                                               std::uint32_t(columns * m_rowsSummed));
        }
        std::fill(m_sums.begin(), m_sums.end(), 0u);
    }
    m_out.row(reducedRow, m_row.data());
    m_rowsSummed = 0;
    m_anyPixels = false;
}

} // namespace picture::raster
