#pragma once

// The resampler: a picture's rows brought to the view's resolution, each axis on its own.

#include "RowDecoder.h"
#include "ZeroedMemory.h"

#include <cstdint>
#include <vector>

namespace picture::raster {

struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(Rect, Rect) = default;
};

// Scales a picture of `source` size to `target` size (each axis on its own) and computes only
// `clip` of the target. Reductions by a Lanczos-3 filter; enlargements by whole factors as exact
// pixel blocks; other enlargements smooth. Rows come in with row(), top to bottom.
//
// Sizes may come from a hostile header: an empty source or target, or a clip outside the target,
// gives an empty result (no rows asked for) rather than a fault. The clip is cut to the target.
// Memory follows the clip, not the source: the weights of the clip's columns and rows, a few
// horizontally reduced rows of clip width, and for strong reductions one row of box sums.
class Resampler : public RowSink
{
public:
    Resampler(Size source, Size target, Rect clip);

    Span rows() const; // the source rows it needs, pushed in order
    Span columns() const; // the source columns each row must hold
    Rect clip() const { return m_clip; } // the clip as cut to the target

    // Takes source row `y`, holding columns() only. Rows outside rows() or out of order are
    // ignored.
    void row(int y, const std::uint32_t *pixels) override;

    // The clip, clip().width x clip().height premultiplied ARGB32, row-major; complete once
    // every row of rows() came in (rows not computed yet stay transparent).
    ZeroedPixels take();

private:
    friend class ResampleBands; // takes the rows in bands side by side

    // One axis' filter: for each output index, the first source index and `count` weights in
    // fixed point, adding up to exactly one.
    struct Taps
    {
        std::vector<int> first;
        std::vector<std::int16_t> weights;
        int count = 0;
    };
    static Taps taps(int source, int target, int begin, int end);

    // Strong reductions first average boxes of factorX x factorY pixels, by the rule the
    // decoders' boxes follow (BoxReduction.h).
    struct Box
    {
        int factorX = 1, factorY = 1;
        Size source; // before the boxes
        Span columns; // of the boxed picture
        std::vector<std::uint32_t> sums; // 4 channels a boxed column, over the rows so far
        std::vector<std::uint32_t> row; // one boxed row
    };
    void boxRow(int y, const std::uint32_t *pixels);

    void filtered(int y, const std::uint32_t *pixels); // a row of the filter's source
    void gather(int y);
    void scatter(int y);

    Rect m_clip;
    Span m_rows; // of the source as given
    Span m_columns;
    Box m_box;
    Span m_filterRows; // of the filter's source: the boxed picture, or the source as given
    Taps m_x; // over the clip's columns, first relative to the filter's first column
    Taps m_y; // over the clip's rows
    bool m_scatter = false; // how source rows meet output rows (see row())
    int m_nextRow = 0; // the next source row expected
    int m_nextOutput = 0; // the next clip row to finish, counted from the clip's top
    // Horizontally filtered rows: a ring of the last m_y.count (gather), or the last (scatter).
    std::vector<std::int16_t> m_ring;
    // Scatter: running sums of the unfinished output rows, a ring indexed by output row.
    std::vector<std::int32_t> m_sums;
    int m_sumRows = 0;
    ZeroedPixels m_out;
};

} // namespace picture::raster
