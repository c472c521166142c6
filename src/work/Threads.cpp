#include "work/Threads.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <memory>

namespace work {

namespace {

// glibc gives each thread that allocates an arena of its own, up to eight a CPU, each reserving
// 64 MiB of address space and keeping what was freed in it: on 15 CPUs a 1 GiB address space
// went to arenas and stacks, and memory after browsing stayed at the highest any thread reached.
// Big decode buffers are mapped apart from the arenas anyway.
constexpr int MallocArenas = 2;

// Qt 6.4 hands big image scalings, conversions and fills to its global pool and waits for every
// part; a pool thread the system refuses to start is counted running for ever, its part never
// done, and the caller waits for good (so does the pool's waitForDone). Started here, while the
// process is small, and never let go, the pool starts no thread later on.
constexpr int QtThreads = 4;
constexpr int QtStackBytes = 1 << 20; // its parts use a few kilobytes of stack
constexpr int StartMilliseconds = 2000;

// Whether the system starts a thread now (a process short of tasks is refused one).
bool threadCanStart()
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, 1 << 16);
    pthread_t thread{};
    const int failed = pthread_create(
            &thread, &attributes, [](void *) -> void * { return nullptr; }, nullptr);
    pthread_attr_destroy(&attributes);
    if (failed != 0)
        return false;
    pthread_join(thread, nullptr);
    return true;
}

} // namespace

int prepareThreads()
{
    mallopt(M_ARENA_MAX, MallocArenas);

    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = std::clamp(QThread::idealThreadCount(), 1, QtThreads);
    pool.setStackSize(QtStackBytes);
    pool.setExpiryTimeout(-1);
    // Each part holds its thread until all have come, so that the next one needs a thread of its
    // own. Shared with the parts: one that starts late finds them still there.
    struct Meeting
    {
        QSemaphore arrived;
        QSemaphore go;
    };
    const auto meeting = std::make_shared<Meeting>();
    // One thread at a time, each only once one of ours could start: a refused one would stay
    // counted in the pool for good. Short of tasks, the pool keeps the threads it has.
    int started = 0;
    while (started < threads && threadCanStart()) {
        pool.setMaxThreadCount(started + 1);
        pool.start([meeting] {
            meeting->arrived.release();
            meeting->go.tryAcquire(1, StartMilliseconds);
        });
        if (!meeting->arrived.tryAcquire(1, StartMilliseconds))
            break;
        ++started;
    }
    pool.setMaxThreadCount(std::max(started, 1));
    meeting->go.release(threads);
    return started;
}

} // namespace work
