#pragma once

// The work ahead: renderings of the pictures a person is likely to ask for next.

#include "picture/Picture.h"

#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace work {

// Renders, while the window is idle and at low priority, the pictures a person is likely to ask
// for next, and keeps those renderings for the view. A rendering made ahead is handed out only for
// a picture loaded from the same bytes, so what is shown is always the file as it was read last.
class Prefetch
{
public:
    struct Wish
    {
        std::string path;
        // The view the picture will be shown over, in device pixels, from its natural size;
        // nothing when it will not be shown. Runs on a worker.
        std::function<std::optional<QSize>(QSize natural)> viewFor;
        QSize field; // the part of a view that can be seen, from its top-left corner
        std::string sizing; // tells wishes with the same path and other sizes apart
        // Asked for in a moment (a held key's next picture): rendered at once, beside the
        // shown picture's renders, rather than when the window is idle.
        bool soon = false;
    };

    // The most pictures made ahead at once, and the largest file it reads for one. Each is kept
    // as its bytes and one rendering of at most the view's visible part.
    static constexpr std::size_t maxPictures = 2;
    static constexpr qint64 maxFileBytes = qint64(32) << 20;

    Prefetch() = default;
    Prefetch(const Prefetch &) = delete;
    Prefetch &operator=(const Prefetch &) = delete;
    Prefetch(Prefetch &&) = delete;
    Prefetch &operator=(Prefetch &&) = delete;
    ~Prefetch();

    // Renders these ahead (at most maxPictures of them) and forgets all others.
    void ahead(std::vector<Wish> wishes);
    // What was rendered ahead of `picture` for `view`, covering `visible`.
    std::optional<picture::Rendering> take(const picture::Picture &picture, QSize view,
                                           QRect visible);
    // Whether the file at `path` is being rendered ahead; if so, it is kept rendering (not
    // forgotten by ahead()) until unfollow(), for a view that waits for it rather than render
    // the same picture a second time.
    bool follow(const std::string &path);
    void unfollow();
    // Called, on the window's thread, whenever a picture rendered ahead is done or given up.
    void onSettled(std::function<void()> handler) { m_settled = std::move(handler); }
    // How long the last picture rendered soon took, from its start to its rendering.
    double lastSeconds() const { return m_lastSeconds; }

private:
    struct Entry;
    std::vector<std::shared_ptr<Entry>> m_entries; // on the window's thread only
    QObject m_receiver; // of what the work ahead hands back
    std::function<void()> m_settled;
    double m_lastSeconds = 0.1; // a 24 MP JPEG's, until one was timed
};

// Tells the work ahead how long the file at `path` took to read for a person who waited for
// it: a medium that is no built-in disk (a network's, FUSE, removable) is read ahead only once
// such a read has shown it fast. From any thread.
void readFor(const std::string &path, double seconds);

// Stops whatever the work ahead is doing and has queued, and waits for it to end: a render of a
// picture on show that ran short of memory tries again without it. From any thread.
void giveWayAhead();
// Where this process has one core, stops whatever the work ahead is doing and has queued but
// the picture at `spared`, without waiting; what it stopped is made again when it is next asked
// for. Called as a person starts to wait for a picture, which would share the core with it;
// with more cores, the work ahead keeps one of its own. From any thread.
void holdBackAhead(const std::string &spared = {});

} // namespace work
