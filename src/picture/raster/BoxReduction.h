#pragma once

// Box reductions: the one rule for how strongly a reduction first averages boxes of pixels (the
// resampler's own boxes, and those of decoders without a scaled decode of their own), and the
// reduction of a decoder's rows by it.

#include "RowDecoder.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace picture::raster {

// A reduction too strong for the filter alone first averages boxes of pixels, so that the filter
// runs over a few times the target's pixels, not over every pixel of a huge picture. Each axis
// has its own factor, 1 (no box) to MaxBoxFactor.
struct BoxFactors
{
    int x = 1;
    int y = 1;
    bool any() const { return x > 1 || y > 1; }
    friend bool operator==(BoxFactors, BoxFactors) = default;
};

// So that a box's channel sums fit 32 bits, and a box row's 16 bits.
inline constexpr int MaxBoxFactor = 256;

// The factor for reducing `from` pixels to `to` on one axis: the boxes leave the filter at
// least 3 times `to`. A box's response has its nulls where its aliasing folds to, and at 3
// times the target what is left of that aliasing lies far above what the filter passes. The
// boxes are as even as the reduced size allows, so the last one (at the right or bottom edge)
// is less than a box shorter than the others and the picture's geometry keeps.
int boxFactor(int from, int to);
BoxFactors boxFactorsFor(Size stored, Size wanted);
Size boxReduced(Size stored, BoxFactors factors);
// The factors by which `stored` reduces to `reduced` ({1, 1} for none); nothing when none does.
std::optional<BoxFactors> boxFactorsOf(Size stored, Size reduced);

// A box's average from the sums of its `count` pixels' channels, in the pixel's byte order from
// the lowest (blue, green, red, alpha in premultiplied ARGB32), each rounded to the nearest.
inline std::uint32_t boxAverage(const std::uint32_t *sums, std::uint32_t count)
{
    const std::uint32_t half = count / 2;
    return (sums[0] + half) / count | (sums[1] + half) / count << 8 | (sums[2] + half) / count << 16
            | (sums[3] + half) / count << 24;
}

// Takes a decoder's stored rows and hands rows reduced by `factors` on to `out`. Without any box
// it passes rows through.
class BoxReduction
{
public:
    // `rows` and `columns` are of the reduced picture, as `out` wants them.
    BoxReduction(Size stored, BoxFactors factors, Span rows, Span columns, RowSink &out);
    // The rows and columns `request` asks for, cut to the reduced picture.
    BoxReduction(Size stored, BoxFactors factors, const DecodeRequest &request, RowSink &out);

    Span rows() const { return m_sourceRows; } // the stored rows it needs, in order
    Span columns() const { return m_sourceColumns; } // the stored columns each row holds

    void row(int y, const std::uint32_t *pixels) { row(y, pixels, m_sourceColumns); }
    // A stored row that is transparent outside the stored columns `occupied`: only those cost.
    void row(int y, const std::uint32_t *pixels, Span occupied);
    // A stored row all transparent, told without its pixels: costs next to nothing.
    void blankRow(int y);

private:
    void finishRowsUpTo(int y);
    void emit(int reducedRow);

    BoxFactors m_factors;
    Size m_stored;
    Span m_columns;
    Span m_sourceRows;
    Span m_sourceColumns;
    RowSink &m_out;
    std::vector<std::uint32_t> m_sums; // four channels for each reduced column
    std::vector<std::uint32_t> m_row;
    int m_rowsSummed = 0; // of the reduced row in progress
    bool m_anyPixels = false; // of the reduced row in progress
};

} // namespace picture::raster
