#pragma once

// What runs the parts of a decode side by side, and the one that borrows a render's helpers.

#include <functional>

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

// The calling thread and the threads a render's helpers lend it now: a decode's parts run side
// by side on the threads the work room owns, never on threads of the picture room's own. `kept`
// of the helpers are left for other parts of the same work (a row pipe's), so that the jobs
// count only threads that are free to take them.
class BorrowedJobs final : public Jobs
{
public:
    explicit BorrowedJobs(Helpers &helpers, int kept = 0) : m_helpers(helpers), m_kept(kept) { }

    int width() const override;
    void run(int count, const std::function<void(int)> &job) override;

private:
    int lent() const;

    Helpers &m_helpers;
    int m_kept;
};

} // namespace picture::raster
