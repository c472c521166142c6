// A picture on a slow medium (a FUSE pass-through read at 2.6 MB/s): the window keeps painting
// while it is read, what the person does meanwhile waits and lands in order, the work ahead
// leaves such a medium alone, and a read asked to stop ends at once.

#include "picture/Loader.h"
#include "support/TestWindow.h"
#include "work/Probes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <sys/statfs.h>

#include <algorithm>
#include <stop_token>
#include <thread>

namespace {

constexpr double bytesPerSecond = 2.6e6;
constexpr long fuseMagic = 0x65735546;

// Counts the paints of a widget.
class Paints : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// A key pressed and released, queued as the window system queues it.
void queueKey(QWidget &target, Qt::Key key)
{
    QWindow *window = target.window()->windowHandle();
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, QEvent::KeyPress, key, Qt::NoModifier);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, QEvent::KeyRelease, key, Qt::NoModifier);
}

} // namespace

class tst_SlowMedium : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_source.isValid() && m_mount.isValid());
        // 3 700 × 2 700 pixels in 24-bit BMP: some 30 MB.
        QImage big(3700, 2700, QImage::Format_RGB32);
        big.fill(Qt::darkGreen);
        QVERIFY(big.save(m_source.filePath("big.bmp")));
        for (const char *name : {"n1.bmp", "n2.bmp"}) {
            QImage small(60, 40, QImage::Format_RGB32);
            small.fill(Qt::blue);
            QVERIFY(small.save(m_source.filePath(name)));
        }
        m_fs.setProcessChannelMode(QProcess::ForwardedChannels);
        m_fs.start(ZINOSKOP_SLOWFS,
                   {m_source.path(), m_mount.path(), QString::number(bytesPerSecond), "-f"});
        QVERIFY(m_fs.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!mounted() && m_fs.state() == QProcess::Running && waited.elapsed() < 5000)
            QTest::qWait(20);
        if (!mounted())
            QSKIP("no FUSE medium could be mounted here (no /dev/fuse, or no right to it)");
    }

    void cleanupTestCase()
    {
        if (mounted())
            QProcess::execute("fusermount3", {"-u", m_mount.path()});
        m_fs.waitForFinished(5000);
    }

    void loadKeepsTheWindowAndTheInput()
    {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(m_mount.path());
        auto window = testing::openWindow();
        QDir::setCurrent(previous);
        QListView &files = testing::listOf(window->filAuswahl);
        QCOMPARE(testing::textOf(files, 0), QString("big.bmp"));
        const std::string big = (m_mount.path() + "/big.bmp").toStdString();

        Paints paints;
        window->widget()->installEventFilter(&paints);
        QElapsedTimer clock;
        qint64 lastTick = -1;
        qint64 longestStall = 0;
        int ticks = 0;
        QTimer ping;
        QObject::connect(&ping, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (lastTick >= 0)
                longestStall = std::max(longestStall, now - lastTick);
            lastTick = now;
            ++ticks;
            window->widget()->update();
        });
        // Half a second in, the person presses Down twice; a second in, nothing of it has
        // landed yet.
        bool heldAtOneSecond = false;
        QTimer::singleShot(500, [&] {
            queueKey(*files.viewport(), Qt::Key_Down);
            queueKey(*files.viewport(), Qt::Key_Down);
        });
        QTimer::singleShot(1000, [&] {
            heldAtOneSecond =
                    files.currentIndex().row() == 0 && window->state().strBilddatei == big;
        });
        clock.start();
        ping.start(5);
        testing::clickRow(files, "big.bmp");
        const qint64 read = clock.elapsed();
        ping.stop();
        window->widget()->removeEventFilter(&paints);
        qInfo("30 MB read at %.1f MB/s in %lld ms: the longest stall of the window's loop %lld ms,"
              " %d ticks of 5 ms answered, %d paints meanwhile",
              bytesPerSecond / 1e6, read, longestStall, ticks, paints.count);

        // It took the medium's time, and the window painted all along.
        QVERIFY(read > 5000);
        QVERIFY(ticks > int(read / 50));
        QVERIFY(paints.count > int(read / 100));
        QVERIFY(heldAtOneSecond);
        // The picture, then the two presses, in order.
        QTRY_COMPARE(window->state().strBilddatei, (m_mount.path() + "/n2.bmp").toStdString());
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));
        QCOMPARE(files.currentIndex().row(), 2);
    }

    // Reading ahead would keep a slow medium busy with what nobody asked for, and the program
    // from ending.
    void workAheadLeavesItAlone()
    {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(m_mount.path());
        auto window = testing::openWindow();
        QDir::setCurrent(previous);
        const int aheadBefore = work::aheadDrawn();
        testing::clickRow(testing::listOf(window->filAuswahl), "n1.bmp");
        driver::waitIdle();
        QCOMPARE(window->state().strBilddatei, (m_mount.path() + "/n1.bmp").toStdString());
        QCOMPARE(work::aheadDrawn(), aheadBefore);
    }

    void readEndsWhenAskedToStop()
    {
        std::stop_source stop;
        Result<picture::Picture> result = picture::Picture();
        std::thread reader([&] {
            result = picture::load((m_mount.path() + "/big.bmp").toStdString(), stop.get_token());
        });
        QTest::qWait(300);
        QElapsedTimer ending;
        ending.start();
        stop.request_stop();
        reader.join();
        const qint64 took = ending.elapsed();
        qInfo("the read of 30 MB at %.1f MB/s ended %lld ms after it was asked to stop",
              bytesPerSecond / 1e6, took);
        QVERIFY(!result.ok());
        QVERIFY(took < 2000); // where the whole read takes some 11 s
    }

private:
    bool mounted() const
    {
        struct statfs system
        { };
        return statfs(QFile::encodeName(m_mount.path()).constData(), &system) == 0
                && system.f_type == fuseMagic;
    }

    QTemporaryDir m_source;
    QTemporaryDir m_mount;
    QProcess m_fs;
};

QTEST_MAIN(tst_SlowMedium)
#include "tst_slow_medium.moc"
