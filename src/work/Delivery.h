#pragma once

// The one way results come back to the window: a message, sent down one queued path to the
// window's thread, and held there while the window waits.

#include <QObject>
#include <QPointer>

#include <functional>

namespace work {

struct Message
{
    QPointer<QObject> receiver; // dropped, uncalled, once it is gone
    std::function<void()> call; // made on the window's thread
    // The call may run the window's logic (a handler of the program, such as one for a picture
    // shown or failed): it is held while the window waits, and until the handler chain around
    // the wait is done, so that no handler runs inside another one's toolkit call.
    bool runsWindowLogic = false;
};

// Sends `message` to the window's thread; from any thread. Messages arrive in the order sent,
// but for those held, which follow once the waits are over.
void deliver(Message message);

// Whether the window is waiting for work (see keepPaintingWhile); on the window's thread.
bool waiting();

// Counts as a wait for as long as it lives: messages that run window logic are held. On the
// window's thread.
class Holding
{
public:
    Holding();
    ~Holding();
    Holding(const Holding &) = delete;
    Holding &operator=(const Holding &) = delete;
    Holding(Holding &&) = delete;
    Holding &operator=(Holding &&) = delete;
};

} // namespace work
