// The work room alone: its pools, the one way back to the window's thread, and the waits that
// hold the window's logic and the input until they are over.

#include "error/Error.h"
#include "picture/Loader.h"
#include "picture/raster/Jobs.h"
#include "work/BackgroundRender.h"
#include "work/Delivery.h"
#include "work/Pool.h"
#include "work/Pools.h"
#include "work/Prefetch.h"
#include "work/Probes.h"
#include "work/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// Records the keys it is given.
class KeyRecorder : public QObject
{
public:
    std::vector<int> keys;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent *>(event)->key());
        return QObject::event(event);
    }
};

// Spins until `done`, for at most two seconds.
bool waitFor(const std::atomic<bool> &done)
{
    for (int i = 0; i < 2000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done;
}

} // namespace

class tst_Work : public QObject
{
    Q_OBJECT

private slots:
    void poolRunsEveryJob()
    {
        std::atomic<int> ran{0};
        work::Pool pool({3, false});
        for (int i = 0; i < 100; ++i)
            pool.post([&] { ++ran; });
        pool.waitForDone();
        QCOMPARE(ran.load(), 100);
    }

    // A helper is lent only when one is free: a render does the work itself otherwise.
    void startNowOnlyWithAFreeThread()
    {
        work::Pool pool({1, false});
        std::mutex lock;
        std::condition_variable changed;
        bool release = false;
        std::function<void()> blocker = [&] {
            std::unique_lock held(lock);
            changed.wait(held, [&] { return release; });
        };
        QVERIFY(pool.startNow(blocker));
        std::atomic<bool> ran{false};
        std::function<void()> second = [&] { ran = true; };
        QVERIFY(!pool.startNow(second));
        QVERIFY(second); // left as it was, for the caller to run
        {
            const std::lock_guard held(lock);
            release = true;
        }
        changed.notify_all();
        pool.waitForDone();
        QVERIFY(pool.startNow(second));
        pool.waitForDone();
        QVERIFY(ran);
    }

    // Where no thread can be had, the work is still done, on the caller's thread.
    void withoutThreadsTheCallerWorks()
    {
        work::Pool pool({0, false});
        std::thread::id ranOn;
        pool.post([&] { ranOn = std::this_thread::get_id(); });
        QCOMPARE(ranOn, std::this_thread::get_id());
        std::function<void()> job = [] {};
        QVERIFY(!pool.startNow(job));
        int waited = 0;
        work::keepPaintingWhile([&] { ++waited; });
        QCOMPARE(waited, 1);
    }

    // A decode's parts run side by side on the threads a pool lends, each once, taken in order;
    // the first failure reaches the caller once all have ended.
    void aDecodeBorrowsThePoolsThreads()
    {
        work::Pool pool({3, false});
        work::PoolHelpers helpers(pool);
        picture::raster::BorrowedJobs jobs(helpers);
        QCOMPARE(jobs.width(), 4);

        std::mutex lock;
        std::condition_variable changed;
        bool secondBegun = false;
        bool firstSawSecond = false;
        std::vector<int> ran(16, 0);
        jobs.run(16, [&](int i) {
            std::unique_lock held(lock);
            ++ran[std::size_t(i)];
            if (i == 1) {
                secondBegun = true;
                changed.notify_all();
            } else if (i == 0) {
                // Only another thread can begin job 1 while job 0 waits.
                firstSawSecond = changed.wait_for(held, std::chrono::seconds(5),
                                                  [&] { return secondBegun; });
            }
        });
        QVERIFY(firstSawSecond);
        QCOMPARE(ran, std::vector<int>(16, 1));

        std::atomic<int> ended{0};
        bool thrown = false;
        try {
            jobs.run(8, [&](int i) {
                ++ended;
                if (i == 5)
                    throw std::bad_alloc();
            });
        } catch (const std::bad_alloc &) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(ended.load(), 8);

        work::Pool none({0, false});
        work::PoolHelpers noHelpers(none);
        picture::raster::BorrowedJobs alone(noHelpers);
        std::vector<std::thread::id> on;
        alone.run(3, [&](int) { on.push_back(std::this_thread::get_id()); });
        QCOMPARE(on, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    }

    // Every result comes back down one path: on the window's thread, in the order sent, and
    // never to a receiver that has gone.
    void oneWayBack()
    {
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        auto receiver = std::make_unique<QObject>();
        auto gone = std::make_unique<QObject>();
        bool toTheGone = false;
        std::thread sender([&] {
            for (int i = 0; i < 50; ++i)
                work::deliver({receiver.get(), [&, i] {
                                   order.push_back(i);
                                   threads.push_back(std::this_thread::get_id());
                               }});
            work::deliver({gone.get(), [&] { toTheGone = true; }});
        });
        sender.join();
        gone.reset();
        QTRY_COMPARE(order.size(), std::size_t(50));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(order[std::size_t(i)], i);
        for (const std::thread::id id : threads)
            QCOMPARE(id, std::this_thread::get_id());
        QCoreApplication::processEvents();
        QVERIFY(!toTheGone);
    }

    // While the window waits it answers plain messages, holds those that run its logic until
    // the wait and the handler chain around it are over (also through a second wait of the same
    // chain), and passes the work's failure on.
    void waitsHoldTheWindowLogic()
    {
        QObject receiver;
        std::atomic<bool> plain{false};
        bool logic = false;
        work::keepPaintingWhile([&] {
            work::deliver({&receiver, [&] { logic = true; }, true});
            work::deliver({&receiver, [&] { plain = true; }});
            (void)waitFor(plain); // answered while the work still runs
        });
        QVERIFY(plain);
        QVERIFY(!logic);
        work::keepPaintingWhile([] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
        QVERIFY(!logic);
        QTRY_VERIFY(logic);

        bool failed = false;
        try {
            work::keepPaintingWhile([] { throw Error(ErrorNumber::PathNotFound); });
        } catch (const Error &error) {
            failed = error.number() == ErrorNumber::PathNotFound;
        }
        QVERIFY(failed);
    }

    // Input a program posts while the window waits waits as well, and lands after, in order.
    void waitsHoldTheInput()
    {
        KeyRecorder target;
        std::atomic<bool> posted{false};
        work::keepPaintingWhile([&] {
            // Posted on the window's thread, from inside the wait.
            work::deliver({&target, [&] {
                               for (const int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End})
                                   QCoreApplication::postEvent(&target,
                                                               new QKeyEvent(QEvent::KeyPress, key,
                                                                             Qt::NoModifier));
                               posted = true;
                           }});
            (void)waitFor(posted);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        QVERIFY(posted);
        QVERIFY(target.keys.empty());
        QVERIFY(work::inputHeld() > 0);
        QTRY_COMPARE(target.keys, (std::vector<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_End}));
        QCOMPARE(work::inputHeld(), 0);
    }

    // The newest wish wins: a render superseded before it ended is never delivered.
    void aSupersededRenderIsNeverDelivered()
    {
        QTemporaryDir folder;
        QImage big(3000, 3000, QImage::Format_RGB32);
        big.fill(Qt::darkCyan);
        QVERIFY(big.save(folder.filePath("big.bmp")));
        const picture::Picture loaded =
                picture::load(QFile::encodeName(folder.filePath("big.bmp")).toStdString()).value();

        QObject receiver;
        std::vector<unsigned long long> delivered;
        work::BackgroundRender render(receiver,
                                      [&](const work::RenderWish &wish,
                                          const picture::Rendering &rendering) {
                                          QCOMPARE(rendering.outcome,
                                                   picture::RenderOutcome::Drawn);
                                          delivered.push_back(wish.picture);
                                      },
                                      {});
        const QSize view(3000, 3000);
        for (unsigned long long wish = 1; wish <= 5; ++wish)
            render.request(loaded, {wish, view, QRect(0, 0, 1500, 1500)});
        QCOMPARE(work::rendersPending(), 1);
        QTRY_COMPARE(work::rendersPending(), 0);
        QCOMPARE(delivered, std::vector<unsigned long long>{5});

        render.request(loaded, {6, view, QRect(0, 0, 1500, 1500)});
        render.cancel();
        QCOMPARE(work::rendersPending(), 0);
        QTest::qWait(200);
        QCOMPARE(delivered, std::vector<unsigned long long>{5});
    }

    // Work ahead reads a neighbour whole and lets its file go at once.
    void noNeighbourStaysOpen()
    {
        QTemporaryDir folder;
        QImage next(800, 600, QImage::Format_RGB32);
        next.fill(Qt::yellow);
        QVERIFY(next.save(folder.filePath("next.bmp")));
        const QString path = QFileInfo(folder.filePath("next.bmp")).canonicalFilePath();
        const int before = work::aheadDrawn();
        work::Prefetch ahead;
        ahead.ahead({{QFile::encodeName(path).toStdString(),
                      [](QSize natural) -> std::optional<QSize> { return natural; },
                      QSize(400, 300), "100 %"}});
        QTRY_COMPARE(work::workPending(), 0);
        QCOMPARE(work::aheadDrawn(), before + 1);
        const QDir descriptors("/proc/self/fd");
        for (const QFileInfo &fd : descriptors.entryInfoList(QDir::System | QDir::Files))
            QVERIFY2(fd.symLinkTarget() != path, qPrintable(fd.filePath()));
    }
};

QTEST_MAIN(tst_Work)
#include "tst_work.moc"
