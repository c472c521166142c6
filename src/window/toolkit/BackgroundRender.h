#pragma once

#include "picture/Picture.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>

namespace toolkit {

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
// render that runs, and a cancelled or superseded render is never delivered. Results come back on
// the window's thread. While a render keeps the user waiting the busy cursor shows.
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

    // Starts rendering `wish` of `picture` unless that render already runs.
    void request(const picture::Picture &picture, const RenderWish &wish);
    // Drops the render that runs, if any.
    void cancel();
    // The wish being rendered; nothing when none is.
    const RenderWish *running() const;

private:
    struct Job;
    void finished(const std::shared_ptr<Job> &job, const picture::Rendering &rendering);
    void setBusy(bool busy);

    QPointer<QObject> m_receiver;
    Delivery m_done;
    Delivery m_preview;
    std::shared_ptr<Job> m_running;
    QTimer m_patience;
    bool m_busy = false;
};

// Work on pictures of all views that has been asked for and not yet ended: renders not yet
// delivered or dropped, and the work ahead they lead to. Lets a driver wait until what the window
// shows is final and the window idle.
int rendersPending();
// How many renders of all views have run to the end and drawn their picture, delivered or not.
int rendersDrawn();

struct PendingWork
{
    static void begin();
    static void end();
};

} // namespace toolkit
