#include "Jobs.h"

#include "picture/Picture.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace picture::raster {

struct JobPool::Batch
{
    const std::function<void(int)> *job = nullptr;
    int count = 0;
    int next = 0; // the next job to take
    int ended = 0;
    std::exception_ptr failure;
    std::condition_variable allEnded;
};

JobPool::JobPool(int threads)
{
    for (int i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break; // the address space or the process limit: work with what started
        }
    }
}

JobPool::~JobPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queued.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

bool JobPool::take(std::unique_lock<std::mutex> &lock, Batch *only)
{
    Batch *batch = only;
    if (!batch) {
        if (m_waiting.empty())
            return false;
        batch = m_waiting.front();
    }
    if (batch->next >= batch->count)
        return false;
    const int index = batch->next++;
    if (batch->next == batch->count) {
        const auto queued = std::find(m_waiting.begin(), m_waiting.end(), batch);
        if (queued != m_waiting.end())
            m_waiting.erase(queued);
    }
    lock.unlock();
    std::exception_ptr failure;
    try {
        (*batch->job)(index);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    if (failure && !batch->failure)
        batch->failure = failure;
    if (++batch->ended == batch->count)
        batch->allEnded.notify_all();
    return true;
}

void JobPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        if (m_stopping)
            return;
        take(lock, nullptr);
    }
}

void JobPool::run(int count, const std::function<void(int)> &job)
{
    if (count <= 0)
        return;
    Batch batch;
    batch.job = &job;
    batch.count = count;
    std::unique_lock lock(m_mutex);
    if (count > 1 && !m_threads.empty()) {
        m_waiting.push_back(&batch);
        m_queued.notify_all();
    }
    while (take(lock, &batch)) { }
    batch.allEnded.wait(lock, [&] { return batch.ended == batch.count; });
    if (batch.failure)
        std::rethrow_exception(batch.failure);
}

int BorrowedJobs::width() const
{
    return 1 + std::max(0, m_helpers.most());
}

void BorrowedJobs::run(int count, const std::function<void(int)> &job)
{
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable ended;
        int next = 0; // the next job to take
        int lent = 0; // helpers still working
        std::exception_ptr failure;
    } shared;
    // Jobs are taken in order, so a job that waits for a lower one waits for one that runs.
    const auto takeAll = [&shared, &job, count] {
        for (;;) {
            int index = 0;
            {
                const std::lock_guard lock(shared.mutex);
                if (shared.next >= count)
                    return;
                index = shared.next++;
            }
            try {
                job(index);
            } catch (...) {
                const std::lock_guard lock(shared.mutex);
                if (!shared.failure)
                    shared.failure = std::current_exception();
            }
        }
    };
    const int wanted = std::min(count - 1, m_helpers.most());
    for (int i = 0; i < wanted; ++i) {
        std::function<void()> helper = [&shared, &takeAll] {
            takeAll();
            const std::lock_guard lock(shared.mutex);
            if (--shared.lent == 0)
                shared.ended.notify_all();
        };
        {
            const std::lock_guard lock(shared.mutex);
            ++shared.lent;
        }
        if (!m_helpers.startNow(helper)) {
            const std::lock_guard lock(shared.mutex);
            --shared.lent;
            break; // none free now: the caller and those lent do it all
        }
    }
    takeAll();
    std::unique_lock lock(shared.mutex);
    shared.ended.wait(lock, [&shared] { return shared.lent == 0; });
    if (shared.failure)
        std::rethrow_exception(shared.failure);
}

} // namespace picture::raster
