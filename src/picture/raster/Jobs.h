#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace picture {
class Helpers;
}

namespace picture::raster {

// What runs the parts of a decode side by side. A decoder is handed one by whoever opens it, and
// starts no thread of its own.
class Jobs
{
public:
    virtual ~Jobs() = default;

protected:
    Jobs() = default;
    Jobs(const Jobs &) = default;
    Jobs &operator=(const Jobs &) = default;
    Jobs(Jobs &&) = default;
    Jobs &operator=(Jobs &&) = default;

public:
    // How many jobs may run at once, the calling thread's included; 1 when there is no other.
    virtual int width() const = 0;
    // Calls job(i) once for each i in [0, count), on the calling thread and whatever others
    // there are, and returns when every call has returned. Jobs may be taken in any order, but
    // each job is taken only after every lower one: a job may wait for a lower one to end.
    // Rethrows the first exception a job threw, once all have ended.
    virtual void run(int count, const std::function<void(int)> &job) = 0;
};

// The calling thread and the threads a render's helpers lend it now: how a render of the
// program runs a decode's parts side by side, on the threads the program owns.
class BorrowedJobs final : public Jobs
{
public:
    explicit BorrowedJobs(Helpers &helpers) : m_helpers(helpers) { }

    int width() const override;
    void run(int count, const std::function<void(int)> &job) override;

private:
    Helpers &m_helpers;
};

// A pool of threads of its own that lives as long as itself, shared by every run() on it at
// once, for callers that have no threads to lend (the tests, the fuzzers); the caller of run()
// works along, so a pool that could start no thread still runs every job.
class JobPool final : public Jobs
{
public:
    // Starts up to `threads` threads besides the callers; fewer when the system gives no more.
    explicit JobPool(int threads);
    JobPool(const JobPool &) = delete;
    JobPool &operator=(const JobPool &) = delete;
    JobPool(JobPool &&) = delete; // its threads hold its address
    JobPool &operator=(JobPool &&) = delete;
    ~JobPool() override;

    int width() const override { return int(m_threads.size()) + 1; }
    void run(int count, const std::function<void(int)> &job) override;

private:
    struct Batch;
    void work();
    // Takes the next job of the first batch with jobs left, under the lock; false when none.
    bool take(std::unique_lock<std::mutex> &lock, Batch *only);

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<Batch *> m_waiting; // batches with jobs not yet taken, oldest first
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace picture::raster
