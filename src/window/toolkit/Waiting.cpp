#include "window/toolkit/Waiting.h"

#include "window/toolkit/Busy.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <future>
#include <system_error>
#include <thread>

namespace toolkit {

void keepPaintingWhile(const std::function<void()> &work)
{
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    QEventLoop loop;
    std::thread worker;
    try {
        worker = std::thread([&] {
            task();
            // Queued, so it lands even when the loop has not started yet. Qt owns the call it
            // queues, which the analyser cannot see.
            QMetaObject::invokeMethod( // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks)
                    &loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error &) {
        work(); // no thread to be had: the work still gets done, only with the window still
        return;
    }
    bool busy = false;
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &loop, [&busy] {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        busy = true;
    });
    patience.start(busyPatience);
    // Qt keeps the input it holds back and delivers it, in order, to the next loop that takes it.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (busy)
        QGuiApplication::restoreOverrideCursor();
    worker.join();
    done.get();
}

} // namespace toolkit
