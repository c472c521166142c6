#include "work/BackgroundRender.h"

#include "work/Delivery.h"
#include "work/Pools.h"
#include "work/Prefetch.h"
#include "work/Probes.h"

#include <chrono>
#include <new>
#include <stop_token>
#include <system_error>

namespace work {

namespace {

picture::Rendering renderShown(const picture::Picture &picture,
                               const picture::RenderRequest &request)
{
    try {
        return picture.render(request);
    } catch (const std::bad_alloc &) {
        return picture::Rendering::failed(picture::RenderOutcome::OutOfMemory);
    } catch (const std::system_error &) { // a thread or a lock the system refused
        return picture::Rendering::failed(picture::RenderOutcome::OutOfMemory);
    }
}

} // namespace

struct BackgroundRender::Job
{
    RenderWish wish;
    std::stop_source stop;
    bool elsewhere = false;
};

BackgroundRender::BackgroundRender(QObject &receiver, Delivery done, Delivery preview)
    : m_receiver(&receiver), m_done(std::move(done)), m_preview(std::move(preview))
{ }

BackgroundRender::~BackgroundRender()
{
    cancel();
    // A render that has not yet seen its stop token may still be drawing text, which needs Qt's
    // font database: it must end while the application that owns it is still there.
    pools().renders.waitForDone();
}

void BackgroundRender::request(const picture::Picture &picture, const RenderWish &wish)
{
    if (m_running && m_running->wish == wish && !m_running->elsewhere)
        return;
    cancel();
    // On one core, the work ahead would take its turns beside this render; it starts anew once
    // the picture is shown.
    holdBackAhead();
    auto job = std::make_shared<Job>(Job{wish, {}, false});
    m_running = job;
    probes::renderAsked();
    m_busy.start();

    // Back on the window's thread, where the receiver lives; the job tells whether it is still
    // the one wanted.
    auto deliver = [this, receiver = m_receiver, job](const picture::Rendering &rendering,
                                                      bool final) {
        work::deliver({receiver,
                       [this, receiver, job, rendering, final] {
                           if (job->stop.stop_requested())
                               return;
                           if (final)
                               finished(job, rendering);
                           else if (m_preview)
                               m_preview(job->wish, rendering);
                       },
                       final});
    };
    static PoolHelpers helpers(pools().renderHelpers);
    picture::RenderRequest renderRequest{wish.view, wish.visible, job->stop.get_token(),
                                         [deliver](const picture::Rendering &coarse) {
                                             deliver(coarse, false);
                                         },
                                         &helpers};
    pools().renders.post(
            [held = picture, renderRequest = std::move(renderRequest), deliver]() mutable {
                picture::Rendering rendering = renderShown(held, renderRequest);
                // Memory taken by the work ahead or by renders no longer wanted must not decide
                // whether this picture shows: once they have made room, it gets another try.
                if (rendering.outcome == picture::RenderOutcome::OutOfMemory
                    && !renderRequest.stop.stop_requested()) {
                    giveWayAhead();
                    pools().renders.waitForOthers(std::chrono::seconds(2));
                    rendering = renderShown(held, renderRequest);
                }
                // Let go of the picture before the window hears of the result, so that whatever
                // the picture holds is gone by then.
                held = {};
                if (rendering.outcome == picture::RenderOutcome::Drawn)
                    probes::renderDrew();
                if (rendering.outcome != picture::RenderOutcome::Cancelled)
                    deliver(rendering, true);
            });
}

void BackgroundRender::awaitElsewhere(const RenderWish &wish)
{
    if (m_running && m_running->wish == wish && m_running->elsewhere)
        return;
    cancel();
    m_running = std::make_shared<Job>(Job{wish, {}, true});
    probes::renderAsked();
    m_busy.start();
}

void BackgroundRender::cancel()
{
    if (!m_running)
        return;
    m_running->stop.request_stop();
    m_running.reset();
    probes::renderSettled();
    m_busy.stop();
}

void BackgroundRender::finished(const std::shared_ptr<Job> &job,
                                const picture::Rendering &rendering)
{
    if (job != m_running)
        return;
    m_running.reset();
    probes::renderSettled();
    m_busy.stop();
    if (m_done)
        m_done(job->wish, rendering);
}

} // namespace work
