#include "work/Prefetch.h"

#include "files/Medium.h"
#include "picture/Loader.h"
#include "work/Delivery.h"
#include "work/Pools.h"
#include "work/Probes.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>

namespace work {

namespace {

bool smallEnough(const std::string &path)
{
    struct stat status
    { };
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
            && status.st_size <= Prefetch::maxFileBytes;
}

// The devices of media other than built-in disks that proved fast.
struct FastMedia
{
    std::mutex lock;
    std::vector<dev_t> devices;
};

FastMedia &fastMedia()
{
    static FastMedia media;
    return media;
}

// A slow medium would be kept busy reading what nobody asked for, and a neighbour's read
// could hold up the end of the program or an unmount.
bool mayReadAhead(const std::string &path)
{
    if (files::onFixedDisk(path))
        return true;
    struct stat status
    { };
    if (::stat(path.c_str(), &status) != 0)
        return false;
    FastMedia &media = fastMedia();
    const std::lock_guard lock(media.lock);
    return std::find(media.devices.begin(), media.devices.end(), status.st_dev)
            != media.devices.end();
}

// The work ahead's jobs running now, each stoppable from any thread; and how often it gave way
// or was held back, which tells a job queued before that it is no longer wanted now.
struct Running
{
    struct Job
    {
        std::stop_source *stop;
        bool soon; // held back by nothing but a shortage of memory
        const std::string *path;
    };
    std::mutex lock;
    std::vector<Job> jobs;
    unsigned givenWay = 0;
    unsigned heldBack = 0;
    std::string spared; // by the last hold-back: the picture a person waits for
};

Running &running()
{
    static Running made;
    return made;
}

// How often the work ahead gave way and was held back, as a job is posted.
struct Stops
{
    unsigned givenWay = 0;
    unsigned heldBack = 0;
};

Stops stopsNow()
{
    Running &all = running();
    const std::lock_guard lock(all.lock);
    return {all.givenWay, all.heldBack};
}

// Whether the work ahead was stopped since `posted` for a job rendered `soon` or not, on the
// picture at `path`.
bool stoppedSince(Stops posted, bool soon, const std::string &path)
{
    Running &all = running();
    const std::lock_guard lock(all.lock);
    return posted.givenWay != all.givenWay
            || (!soon && posted.heldBack != all.heldBack && path != all.spared);
}

// A job's stop: its entry's, a render short of memory, or (unless soon) a wait on one core.
class JobStop
{
public:
    JobStop(const std::stop_token &entry, bool soon, const std::string &path)
        : m_entry(entry, [this] { m_source.request_stop(); })
    {
        Running &all = running();
        const std::lock_guard lock(all.lock);
        all.jobs.push_back({&m_source, soon, &path});
    }
    JobStop(const JobStop &) = delete;
    JobStop &operator=(const JobStop &) = delete;
    JobStop(JobStop &&) = delete;
    JobStop &operator=(JobStop &&) = delete;
    ~JobStop()
    {
        Running &all = running();
        const std::lock_guard lock(all.lock);
        all.jobs.erase(
                std::find_if(all.jobs.begin(), all.jobs.end(),
                             [this](const Running::Job &job) { return job.stop == &m_source; }));
    }
    std::stop_token token() const { return m_source.get_token(); }

private:
    std::stop_source m_source;
    std::stop_callback<std::function<void()>> m_entry;
};

} // namespace

void holdBackAhead(const std::string &spared)
{
    if (pools().cores > 1)
        return;
    Running &all = running();
    const std::lock_guard lock(all.lock);
    ++all.heldBack;
    all.spared = spared;
    for (const Running::Job &job : all.jobs)
        if (!job.soon && *job.path != spared)
            job.stop->request_stop();
}

void giveWayAhead()
{
    {
        Running &all = running();
        const std::lock_guard lock(all.lock);
        ++all.givenWay;
        for (const Running::Job &job : all.jobs)
            job.stop->request_stop();
    }
    pools().ahead.waitForDone();
}

// Shared with the job that renders it, which may outlive the Prefetch; what the job made is
// filled in on the window's thread.
struct Prefetch::Entry
{
    Wish wish;
    std::stop_source stop;
    picture::Picture picture;
    QSize view;
    QRect visible;
    picture::Rendering rendering;
    bool done = false;
    bool settled = false; // done, or given up
    bool heldBack = false; // given up for other work, not for the picture: to be made again
    bool followed = false;
};

Prefetch::~Prefetch()
{
    ahead({});
    // As for the shown picture's renders: the work ahead ends while Qt is still there.
    pools().ahead.waitForDone();
}

void Prefetch::ahead(std::vector<Wish> wishes)
{
    if (wishes.size() > maxPictures)
        wishes.resize(maxPictures);
    std::vector<std::shared_ptr<Entry>> kept;
    std::vector<std::shared_ptr<Entry>> started;
    for (Wish &wish : wishes) {
        const auto same = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto &e) {
            return e->wish.path == wish.path && e->wish.sizing == wish.sizing
                    && e->wish.field == wish.field && !e->heldBack;
        });
        if (same != m_entries.end()) {
            kept.push_back(*same);
            m_entries.erase(same);
        } else {
            auto entry = std::make_shared<Entry>();
            entry->wish = std::move(wish);
            kept.push_back(entry);
            started.push_back(kept.back());
        }
    }
    for (const auto &left : m_entries) {
        if (left->followed && !left->settled)
            kept.push_back(left);
        else
            left->stop.request_stop();
    }
    m_entries = std::move(kept);
    for (const auto &entry : started) {
        QPointer<QObject> receiver = &m_receiver;
        // Back on the window's thread, whether anything was made or not; the entry may be
        // forgotten by the time it arrives.
        auto settle = [this, receiver, entry, pending = std::make_shared<PendingWork>(),
                       start = std::chrono::steady_clock::now()](
                              std::optional<picture::Picture> loaded, QSize view, QRect visible,
                              picture::Rendering rendering, bool heldBack) {
            deliver({receiver,
                     [this, entry, loaded = std::move(loaded), view, visible,
                      rendering = std::move(rendering), pending, start, heldBack] {
                         entry->settled = true;
                         entry->heldBack = heldBack && !loaded;
                         if (loaded) {
                             entry->picture = *loaded;
                             entry->view = view;
                             entry->visible = visible;
                             entry->rendering = rendering;
                             entry->done = true;
                             if (entry->wish.soon)
                                 m_lastSeconds = std::chrono::duration<double>(
                                                         std::chrono::steady_clock::now() - start)
                                                         .count();
                         }
                         if (m_settled)
                             m_settled();
                     }});
        };
        const bool soon = entry->wish.soon;
        auto job = [entry, settle, soon, posted = stopsNow()] {
            const std::string &path = entry->wish.path;
            const JobStop jobStop(entry->stop.get_token(), soon, path);
            const std::stop_token stop = jobStop.token();
            // Nothing made: held back when the work ahead was stopped and the entry is wanted.
            const auto nothing = [&] {
                const bool heldBack = !entry->stop.stop_requested()
                        && (stoppedSince(posted, soon, path) || stop.stop_requested());
                settle({}, {}, {}, {}, heldBack);
            };
            if (stop.stop_requested() || stoppedSince(posted, soon, path)
                || !picture::drawnAhead(entry->wish.path) || !smallEnough(entry->wish.path)
                || !mayReadAhead(entry->wish.path))
                return nothing();
            try {
                // In chunks that look at the stop token: the end of the program waits for them.
                Result<picture::Picture> result = picture::load(entry->wish.path, stop);
                if (!result.ok() || stop.stop_requested())
                    return nothing();
                const picture::Picture loaded = std::move(result).value();
                const std::optional<QSize> view = entry->wish.viewFor(loaded.naturalSize());
                if (!view || view->isEmpty())
                    return nothing();
                const QRect visible =
                        QRect(QPoint(0, 0), *view) & QRect(QPoint(0, 0), entry->wish.field);
                static PoolHelpers helpers(pools().aheadHelpers);
                static PoolHelpers soonHelpers(pools().renderHelpers);
                picture::Rendering rendering = loaded.render(
                        {*view, visible, stop, {}, entry->wish.soon ? &soonHelpers : &helpers});
                if (rendering.outcome != picture::RenderOutcome::Drawn)
                    return nothing();
                probes::aheadDrew();
                settle(loaded, *view, visible, std::move(rendering), false);
            } catch (const std::bad_alloc &) {
                // Nothing made ahead: the view renders it when it is asked for.
                nothing();
            } catch (const std::system_error &) { // a thread or a lock the system refused
                nothing();
            }
        };
        // One thread, at the lowest priority: work ahead must never slow down the picture a
        // person waits for, unless that picture is the one asked for next.
        (soon ? pools().renders : pools().ahead).post(std::move(job));
    }
}

void readFor(const std::string &path, double seconds)
{
    // A few megabytes at a built-in disk's pace; a smaller file proves nothing.
    constexpr double provingBytes = 4 << 20;
    constexpr double fastBytesPerSecond = 50e6;
    struct stat status
    { };
    if (::stat(path.c_str(), &status) != 0 || double(status.st_size) < provingBytes
        || double(status.st_size) < fastBytesPerSecond * seconds)
        return;
    FastMedia &media = fastMedia();
    const std::lock_guard lock(media.lock);
    if (std::find(media.devices.begin(), media.devices.end(), status.st_dev) == media.devices.end())
        media.devices.push_back(status.st_dev);
}

std::optional<picture::Rendering> Prefetch::take(const picture::Picture &picture, QSize view,
                                                 QRect visible)
{
    for (const auto &entry : m_entries) {
        if (entry->done && entry->view == view && entry->visible.contains(visible)
            && entry->picture.sameBytes(picture))
            return entry->rendering;
    }
    return std::nullopt;
}

bool Prefetch::follow(const std::string &path)
{
    for (const auto &entry : m_entries) {
        if (!entry->settled && !entry->stop.stop_requested() && entry->wish.path == path) {
            entry->followed = true;
            return true;
        }
    }
    return false;
}

void Prefetch::unfollow()
{
    for (const auto &entry : m_entries)
        entry->followed = false;
}

} // namespace work
