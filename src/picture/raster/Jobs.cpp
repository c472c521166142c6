#include "Jobs.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include <sched.h>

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

namespace {

// The CPUs this process may run on (taskset narrows them), not all the machine has.
int usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return int(std::max(1U, std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&set));
}

} // namespace

Jobs &sharedJobs()
{
    static JobPool pool(usableCpus() - 1);
    return pool;
}

} // namespace picture::raster
