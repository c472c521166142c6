#include "work/Wait.h"

#include "work/Delivery.h"
#include "work/Patience.h"
#include "work/Pools.h"
#include "work/Probes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace work {

namespace {

// What the window may spend waiting without painting: well within a frame.
constexpr std::chrono::milliseconds quickWork{10};

// Counts as input held for as long as it lives.
struct HeldInputCount
{
    HeldInputCount() { probes::inputHeld(1); }
    ~HeldInputCount() { probes::inputHeld(-1); }
    HeldInputCount(const HeldInputCount &) = delete;
    HeldInputCount &operator=(const HeldInputCount &) = delete;
    HeldInputCount(HeldInputCount &&) = delete;
    HeldInputCount &operator=(HeldInputCount &&) = delete;
};

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// The window system's input waits in its own queue (ExcludeUserInputEvents); input that a
// program posts (input methods, test drivers) would come through. It waits here, and goes on as
// window logic (see deliver), in order, once the wait and its handler chain are over.
class HeldInput : public QObject
{
public:
    HeldInput() { QCoreApplication::instance()->installEventFilter(this); }
    ~HeldInput() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        for (Held &input : m_events) {
            std::shared_ptr<QEvent> event(std::move(input.event));
            deliver({input.receiver,
                     [receiver = input.receiver, event,
                      counted = std::make_shared<HeldInputCount>()] {
                         QCoreApplication::sendEvent(receiver, event.get());
                     },
                     true});
        }
    }
    HeldInput(const HeldInput &) = delete;
    HeldInput &operator=(const HeldInput &) = delete;
    HeldInput(HeldInput &&) = delete;
    HeldInput &operator=(HeldInput &&) = delete;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (!isInput(event->type()))
            return false;
        m_events.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
        return true;
    }

private:
    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> m_events;
};

} // namespace

void keepPaintingWhile(const std::function<void()> &work)
{
    // Shared with the job, which the pool may run after this call has given up on it.
    struct State
    {
        std::function<void()> work;
        std::exception_ptr failure;
        std::mutex lock;
        std::condition_variable changed;
        bool finished = false; // guarded by `lock`
        bool ended = false; // on the window's thread: the message that says so has come
    };
    auto state = std::make_shared<State>();
    state->work = work;
    QEventLoop loop;
    const Holding holding;
    const QPointer<QObject> receiver = &loop;
    pools().waits.post([state, receiver] {
        try {
            state->work();
        } catch (...) {
            state->failure = std::current_exception();
        }
        {
            const std::lock_guard lock(state->lock);
            state->finished = true;
        }
        state->changed.notify_all();
        deliver({receiver, [state, receiver] {
                     state->ended = true;
                     if (receiver)
                         static_cast<QEventLoop *>(receiver.data())->quit();
                 }});
    });
    // Most loads and listings end within a frame: the window goes on without a paint between
    // (a paint of the whole window costs more than a small picture's load). Also when the job
    // ran here, for want of a thread.
    std::unique_lock lock(state->lock);
    if (!state->changed.wait_for(lock, quickWork, [&state] { return state->finished; })) {
        lock.unlock();
        const HeldInput input;
        BusyCursor busy;
        busy.start();
        // Qt keeps the input it holds back and delivers it, in order, to the next loop that
        // takes it.
        while (!state->ended)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
}

} // namespace work
