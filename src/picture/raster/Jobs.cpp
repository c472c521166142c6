#include "Jobs.h"

#include "picture/Picture.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace picture::raster {

int BorrowedJobs::lent() const
{
    return std::max(0, m_helpers.most() - std::max(0, m_kept));
}

int BorrowedJobs::width() const
{
    return 1 + lent();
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
    const int wanted = std::min(count - 1, lent());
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
