#pragma once

// A set of threads that runs jobs: the one way the program leaves the window's thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include <pthread.h>

namespace work {

class Pool
{
public:
    struct Shape
    {
        int threads = 1; // at most this many run at once; started as jobs come
        // At the lowest priority: gives way to every other thread of the program, yet uses an
        // idle CPU whole.
        bool yielding = false;
        // Each thread's stack. The system's default (8 MiB a thread) adds up under an address
        // space limit; no job here recurses deeply.
        std::size_t stackBytes = std::size_t(4) << 20;
    };

    explicit Pool(Shape shape);
    // Waits for the jobs queued and running.
    ~Pool();
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;
    Pool(Pool &&) = delete;
    Pool &operator=(Pool &&) = delete;

    // Queues `job` for the next free thread. When the pool has no thread and the system refuses
    // to start one, `job` runs here, before post() returns. A job must not throw.
    void post(std::function<void()> job);
    // Hands `job` to a thread that is free now, or to a new one; false, with `job` left as it
    // was, when every thread is busy or none can be started.
    bool startNow(std::function<void()> &job);
    // Waits until every job posted so far has ended.
    void waitForDone();
    // From a job: waits until it is the only one running, or until `limit` has passed.
    void waitForOthers(std::chrono::milliseconds limit);
    // The most threads it runs at once.
    int threads() const { return m_shape.threads; }

private:
    bool hasFreeThread() const; // with m_mutex held
    bool startThread(); // with m_mutex held; false when the system refuses
    void serve();

    const Shape m_shape;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_queue;
    std::vector<pthread_t> m_threads;
    int m_waiting = 0; // threads waiting for a job
    int m_running = 0; // jobs running
    bool m_closing = false;
};

} // namespace work
