#pragma once

// Renders of the pictures a view shows, off the window's thread: the newest wish wins.

#include "picture/Picture.h"
#include "work/Patience.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace work {

// What a view asks to have rendered: which of its pictures, over how large a view, which part.
struct RenderWish
{
    unsigned long long picture = 0; // counts the pictures a view was given
    QSize view;
    QRect visible;
    friend bool operator==(const RenderWish &, const RenderWish &) = default;
};

// Renders one view's pictures away from the window's thread, so the window keeps painting and
// taking input while a picture decodes. The newest wish wins: asking for another one cancels the
// render that runs, and a cancelled or superseded render is never delivered. Results come back as
// messages (see deliver): previews at once, final renderings as window logic, held while the
// window waits. While a render keeps the user waiting the busy cursor shows.
class BackgroundRender
{
public:
    using Delivery = std::function<void(const RenderWish &, const picture::Rendering &)>;

    // `done` gets each final rendering, `preview` coarse ones on the way (either may be empty);
    // both run on `receiver`'s thread, and never after `receiver` is gone.
    BackgroundRender(QObject &receiver, Delivery done, Delivery preview);
    ~BackgroundRender();
    BackgroundRender(const BackgroundRender &) = delete;
    BackgroundRender &operator=(const BackgroundRender &) = delete;
    BackgroundRender(BackgroundRender &&) = delete;
    BackgroundRender &operator=(BackgroundRender &&) = delete;

    // Starts rendering `wish` of `picture` unless that render already runs.
    void request(const picture::Picture &picture, const RenderWish &wish);
    // Counts `wish` as being rendered, where it is made elsewhere (ahead): nothing runs here,
    // but the busy cursor and the probes wait for it until cancel() or another request.
    void awaitElsewhere(const RenderWish &wish);
    // Drops the render that runs or is awaited, if any.
    void cancel();

private:
    struct Job;
    void finished(const std::shared_ptr<Job> &job, const picture::Rendering &rendering);

    QPointer<QObject> m_receiver;
    Delivery m_done;
    Delivery m_preview;
    std::shared_ptr<Job> m_running;
    BusyCursor m_busy;
};

} // namespace work
