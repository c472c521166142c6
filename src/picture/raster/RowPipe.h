#pragma once

// Rows from the decoding thread to the resampler on a helper thread.

#include "RowDecoder.h"
#include "picture/Picture.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

namespace picture::raster {

// Hands rows from the decoding thread to `target` on a thread borrowed from `helpers`, so that
// decoding and resampling run at once on two cores. Rows go over in batches through a few
// buffers; memory is those buffers, of `width` pixels a row. Without a helper free (or without
// helpers) the rows go to `target` straight away, on the decoding thread. The helper is asked for
// at the first row, so a decode that gives its rows elsewhere (in bands) keeps it free. finish()
// (or the destructor) waits until `target` has taken every row.
class RowPipe final : public RowSink
{
public:
    RowPipe(RowSink &target, int width, Helpers *helpers);
    RowPipe(const RowPipe &) = delete;
    RowPipe &operator=(const RowPipe &) = delete;
    RowPipe(RowPipe &&) = delete; // its helper holds its address
    RowPipe &operator=(RowPipe &&) = delete;
    ~RowPipe() override;

    void row(int y, const std::uint32_t *pixels) override;
    // Waits for the rows handed over; rethrows what `target` threw.
    void finish();

private:
    struct Batch
    {
        std::vector<std::uint32_t> pixels;
        int firstRow = 0;
        int rows = 0;
    };
    void start();
    void consume();
    void hand(Batch &batch);

    RowSink &m_target;
    Helpers *m_helpers; // until the first row
    std::size_t m_width;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Batch> m_full; // waiting for the target, in order
    std::vector<Batch> m_free;
    Batch m_filling;
    bool m_done = false;
    bool m_piped = false; // a helper takes the rows
    bool m_consumed = false; // the helper has ended
    std::exception_ptr m_failure;
};

} // namespace picture::raster
