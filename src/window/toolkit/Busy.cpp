#include "window/toolkit/Busy.h"

#include <QCursor>
#include <QGuiApplication>

#include <future>
#include <system_error>
#include <thread>

namespace toolkit {

void whileBusy(const std::function<void()> &work)
{
    // A blocked user-interface thread cannot show a cursor later, so the work goes elsewhere
    // and this thread only watches the clock. Qt flushes a cursor change to the display at once.
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker;
    try {
        worker = std::thread(std::move(task));
    } catch (const std::system_error &) {
        work(); // no thread to be had: the work still gets done, only without the cursor
        return;
    }
    if (done.wait_for(busyPatience) == std::future_status::timeout) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        done.wait();
        QGuiApplication::restoreOverrideCursor();
    }
    worker.join();
    done.get();
}

} // namespace toolkit
