#pragma once

#include "RowDecoder.h"

#include <vector>

namespace picture::raster {

// Reductions by whole factors (2 to 32) that decoders without a scaled decode of their own offer:
// each factor x factor box of pixels is averaged (the boxes at the right and bottom edges may be
// smaller). A box's response has its nulls where its aliasing would fold to, so as long as the
// resampler has at least a halving left after it, what the box lets through is removed there:
// only reductions of 4 and more go through a box.
int boxFactorFor(Size stored, Size wanted);
Size boxReduced(Size stored, int factor);
// The factor by which `stored` reduces to `scaled` (1 for none); 0 when none does.
int boxFactorOf(Size stored, Size scaled);

// Takes a decoder's stored rows and hands reduced ones on to `out`. With a factor of 1 it passes
// rows through.
class BoxReduction
{
public:
    // `rows` and `columns` are of the reduced picture, as `out` wants them.
    BoxReduction(Size stored, int factor, Span rows, Span columns, RowSink &out);
    // The rows and columns `request` asks for, cut to the reduced picture.
    BoxReduction(Size stored, int factor, const DecodeRequest &request, RowSink &out);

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

    int m_factor;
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
