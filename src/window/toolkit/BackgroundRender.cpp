#include "window/toolkit/BackgroundRender.h"

#include "window/toolkit/Busy.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

#include <atomic>
#include <new>
#include <stop_token>

namespace toolkit {

namespace {

std::atomic<int> pending{0};
std::atomic<int> otherWork{0};
std::atomic<int> drawn{0};

// Renders run on a pool of their own: a few threads, so that a superseded render that has not yet
// seen its stop token does not hold up the one that replaced it.
QThreadPool &renderThreads()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        return true;
    }();
    Q_UNUSED(sized);
    return pool;
}

} // namespace

int rendersPending()
{
    return pending.load();
}

int rendersDrawn()
{
    return drawn.load();
}

int workPending()
{
    return pending.load() + otherWork.load();
}

PendingWork::PendingWork()
{
    ++otherWork;
}

PendingWork::~PendingWork()
{
    --otherWork;
}

struct BackgroundRender::Job
{
    RenderWish wish;
    std::stop_source stop;
};

BackgroundRender::BackgroundRender(QObject &receiver, Delivery done, Delivery preview)
    : m_receiver(&receiver), m_done(std::move(done)), m_preview(std::move(preview))
{
    m_patience.setSingleShot(true);
    m_patience.setInterval(busyPatience);
    QObject::connect(&m_patience, &QTimer::timeout, &receiver, [this] { setBusy(true); });
}

BackgroundRender::~BackgroundRender()
{
    cancel();
    // A render that has not yet seen its stop token may still be drawing text, which needs Qt's
    // font database: it must end while the application that owns it is still there.
    renderThreads().waitForDone();
}

void BackgroundRender::request(const picture::Picture &picture, const RenderWish &wish)
{
    if (m_running && m_running->wish == wish)
        return;
    cancel();
    auto job = std::make_shared<Job>(Job{wish, {}});
    m_running = job;
    ++pending;
    if (!m_patience.isActive() && !m_busy)
        m_patience.start();

    QPointer<QObject> receiver = m_receiver;
    // Back on the window's thread, where the receiver lives; the job tells whether it is still
    // the one wanted.
    auto deliver = [this, receiver, job](const picture::Rendering &rendering, bool final) {
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, receiver, job, rendering, final] {
                    if (!receiver || job->stop.stop_requested())
                        return;
                    if (final)
                        finished(job, rendering);
                    else if (m_preview)
                        m_preview(job->wish, rendering);
                },
                Qt::QueuedConnection);
    };
    picture::RenderRequest renderRequest{wish.view, wish.visible, job->stop.get_token(),
                                         [deliver](const picture::Rendering &coarse) {
                                             deliver(coarse, false);
                                         }};
    renderThreads().start(
            [held = picture, renderRequest = std::move(renderRequest), deliver]() mutable {
                picture::Rendering rendering;
                try {
                    rendering = held.render(renderRequest);
                } catch (const std::bad_alloc &) {
                    rendering = picture::Rendering::failed(picture::RenderOutcome::OutOfMemory);
                }
                // Let go of the picture before the window hears of the result, so that whatever the
                // picture holds is gone by then.
                held = {};
                if (rendering.outcome == picture::RenderOutcome::Drawn)
                    ++drawn;
                if (rendering.outcome != picture::RenderOutcome::Cancelled)
                    deliver(rendering, true);
            });
}

void BackgroundRender::cancel()
{
    if (!m_running)
        return;
    m_running->stop.request_stop();
    m_running.reset();
    --pending;
    setBusy(false);
}

void BackgroundRender::finished(const std::shared_ptr<Job> &job,
                                const picture::Rendering &rendering)
{
    if (job != m_running)
        return;
    m_running.reset();
    --pending;
    setBusy(false);
    if (m_done)
        m_done(job->wish, rendering);
}

void BackgroundRender::setBusy(bool busy)
{
    if (!busy)
        m_patience.stop();
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace toolkit
