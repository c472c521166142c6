/*
 * Copies rows into batches on the calling thread and passes them to the target on a helper thread,
 * or gives each row straight to the target when no helper took the job. Batches circulate between
 * a free and a full list under one mutex, so a slow target holds the caller back. finish() hands
 * over the partly filled batch, waits for the helper to end and rethrows its exception.
 */
#include "RowPipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace picture::raster {

namespace {

// Rows a batch holds, and batches in flight: enough to even out the two threads' pace, few
// enough that a lock per batch costs nothing.
constexpr int BatchRows = 16;
constexpr int Batches = 4;

} // namespace

RowPipe::RowPipe(RowSink &target, int width, Helpers *helpers)
    : m_target(target), m_helpers(helpers), m_width(std::size_t(std::max(width, 0)))
{ }

void RowPipe::start()
{
    // Cleared at the first row, so start() runs once whether or not a helper is found.
    Helpers *const helpers = std::exchange(m_helpers, nullptr);
    if (!helpers)
        return;
    for (int i = 0; i < Batches; ++i)
        m_free.push_back({std::vector<std::uint32_t>(m_width * BatchRows), 0, 0});
    m_filling = std::move(m_free.back());
    m_free.pop_back();
    std::function<void()> consumer = [this] { consume(); };
    m_piped = helpers->startNow(consumer);
}

RowPipe::~RowPipe()
{
    try {
        finish();
    } catch (...) { // NOLINT(bugprone-empty-catch): a destructor reports nothing
    }
}

void RowPipe::row(int y, const std::uint32_t *pixels)
{
    if (m_helpers)
        start();
    if (!m_piped) {
        m_target.row(y, pixels);
        return;
    }
    // Only the first row's number is kept, so the rows of a batch must be consecutive.
    if (m_filling.rows == 0)
        m_filling.firstRow = y;
    std::memcpy(m_filling.pixels.data() + std::size_t(m_filling.rows) * m_width, pixels,
                m_width * sizeof(std::uint32_t));
    if (++m_filling.rows == BatchRows)
        hand(m_filling);
}

void RowPipe::hand(Batch &batch)
{
    std::unique_lock lock(m_mutex);
    m_full.push_back(std::move(batch));
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    batch = std::move(m_free.back());
    m_free.pop_back();
    batch.rows = 0;
}

void RowPipe::finish()
{
    if (!m_piped)
        return;
    std::unique_lock lock(m_mutex);
    if (!m_done) {
        // After 40 rows, two batches of 16 have gone over and the last 8 go here.
        if (m_filling.rows > 0)
            m_full.push_back(std::move(m_filling));
        m_filling.rows = 0;
        m_done = true;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return m_consumed; });
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

void RowPipe::consume()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_full.empty() || m_done; });
        if (m_full.empty()) {
            m_consumed = true;
            // Notified under the lock, so finish() cannot return, and the pipe be destroyed,
            // during this call.
            m_changed.notify_all();
            return;
        }
        Batch batch = std::move(m_full.front());
        m_full.erase(m_full.begin());
        // After a failure batches are still taken and freed, or hand() could wait for ever.
        const bool failed = bool(m_failure); // then the rows go nowhere
        lock.unlock();
        std::exception_ptr failure;
        try {
            for (int i = 0; i < batch.rows && !failed; ++i)
                m_target.row(batch.firstRow + i, batch.pixels.data() + std::size_t(i) * m_width);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure)
            m_failure = failure;
        m_free.push_back(std::move(batch));
        m_changed.notify_all();
    }
}

} // namespace picture::raster
