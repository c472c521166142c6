#include "work/Pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace work {

Pool::Pool(Shape shape) : m_shape(shape) { }

Pool::~Pool()
{
    std::vector<pthread_t> threads;
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
        m_closing = true;
        threads.swap(m_threads);
    }
    m_work.notify_all();
    for (const pthread_t thread : threads)
        pthread_join(thread, nullptr);
}

bool Pool::hasFreeThread() const
{
    return m_waiting > int(m_queue.size());
}

bool Pool::startThread()
{
    if (int(m_threads.size()) >= m_shape.threads)
        return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(m_shape.stackBytes, 1 << 16));
    pthread_t thread{};
    const int failed = pthread_create(
            &thread, &attributes,
            [](void *pool) -> void * {
                static_cast<Pool *>(pool)->serve();
                return nullptr;
            },
            this);
    pthread_attr_destroy(&attributes);
    if (failed != 0)
        return false;
    m_threads.push_back(thread);
    return true;
}

void Pool::post(std::function<void()> job)
{
    {
        std::unique_lock lock(m_mutex);
        if (hasFreeThread() || startThread() || !m_threads.empty()) {
            m_queue.push_back(std::move(job));
            lock.unlock();
            m_work.notify_one();
            return;
        }
    }
    job(); // no thread to be had: the work still gets done
}

bool Pool::startNow(std::function<void()> &job)
{
    {
        std::lock_guard lock(m_mutex);
        if (!hasFreeThread() && !startThread())
            return false;
        m_queue.push_back(std::move(job));
    }
    m_work.notify_one();
    return true;
}

void Pool::waitForDone()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void Pool::waitForOthers(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    m_done.wait_for(lock, limit, [this] { return m_running <= 1; });
}

void Pool::serve()
{
    // Linux's normal scheduling knows no thread priorities, only each thread's nice value: at 19
    // a thread takes some 1.5 % of a CPU beside a busy one. SCHED_IDLE would not run at all while
    // any other program keeps the CPUs busy.
    if (m_shape.yielding)
        setpriority(PRIO_PROCESS, id_t(gettid()), 19);
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_waiting;
        m_work.wait(lock, [this] { return !m_queue.empty() || m_closing; });
        --m_waiting;
        if (m_queue.empty())
            return;
        std::function<void()> job = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        job();
        job = nullptr; // what it holds goes before the pool counts it done
        lock.lock();
        --m_running;
        if (m_running <= 1)
            m_done.notify_all();
    }
}

} // namespace work
