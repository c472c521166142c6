#pragma once

#include "RowDecoder.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace picture::raster {

// Hands rows from the decoding thread to `target` on a thread of its own, so that decoding and
// resampling run at once on two cores. Rows go over in batches through a few buffers; memory is
// those buffers, of `width` pixels a row. finish() (or the destructor) waits until `target` has
// taken every row.
class RowPipe final : public RowSink
{
public:
    RowPipe(RowSink &target, int width);
    RowPipe(const RowPipe &) = delete;
    RowPipe &operator=(const RowPipe &) = delete;
    RowPipe(RowPipe &&) = delete; // its thread holds its address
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
    void consume();
    void hand(Batch &batch);

    RowSink &m_target;
    std::size_t m_width;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Batch> m_full; // waiting for the target, in order
    std::vector<Batch> m_free;
    Batch m_filling;
    bool m_done = false;
    std::exception_ptr m_failure;
    std::thread m_consumer; // last: starts once the rest is in place
};

} // namespace picture::raster
