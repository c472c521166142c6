#include "work/Delivery.h"

#include <QCoreApplication>

#include <vector>

namespace work {

namespace {

// On the window's thread only.
int holds = 0;
std::vector<Message> held;

void arrive(Message message)
{
    if (!message.receiver)
        return;
    if (message.runsWindowLogic && holds > 0) {
        held.push_back(std::move(message));
        return;
    }
    message.call();
}

} // namespace

void deliver(Message message)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued even on the window's thread, so that a call never runs inside its sender.
    QMetaObject::invokeMethod(
            application, [message = std::move(message)]() mutable { arrive(std::move(message)); },
            Qt::QueuedConnection);
}

bool waiting()
{
    return holds > 0;
}

Holding::Holding()
{
    ++holds;
}

Holding::~Holding()
{
    if (--holds > 0 || held.empty())
        return;
    // Queued again: they run once the handler chain that waited has returned to the event loop,
    // and are held anew should it wait once more.
    std::vector<Message> released;
    released.swap(held);
    for (Message &message : released)
        deliver(std::move(message));
}

} // namespace work
