// A folder so big that listing it takes a while: the window keeps painting and shows the busy
// cursor, and what the user does meanwhile waits for the lists, and is not lost.

#include "support/TestWindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Enough, with long names, to take well over the busy cursor's patience to list here.
constexpr int fileCount = 150'000;
const QByteArray stem = "Bild aus dem Urlaub am Meer, mit einem recht langen Namen, wie ihn manche "
                        "Kamera-Software vergibt, Nummer ";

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

// A press and release queued as the window system queues a person's click, not sent at once.
void queueClick(QWidget &target, QPoint at)
{
    QWindow *window = target.window()->windowHandle();
    const QPointF local = target.mapTo(target.window(), at);
    const QPointF global = target.mapToGlobal(at);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

} // namespace

class tst_BigFolder : public QObject
{
    Q_OBJECT

private slots:
    void listingKeepsTheWindowAndTheInput()
    {
        testing::StartFolder start;
        start.picture("start.bmp", 10, 10);
        QVERIFY(QDir(start.path()).mkdir("viele"));
        start.picture("viele/aaa.bmp", 20, 10);
        const QByteArray folder = QFile::encodeName(start.file("viele/"));
        QElapsedTimer made;
        made.start();
        for (int i = 0; i < fileCount; ++i) {
            const QByteArray name = folder + stem + QByteArray::number(i) + ".jpg";
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            QVERIFY2(fd >= 0, name.constData());
            ::close(fd);
        }
        qInfo("made in %lld ms", made.elapsed());
        auto window = testing::openWindow();
        QListView &folders = testing::listOf(window->dirAuswahl);
        QListView &fileList = testing::listOf(window->filAuswahl);

        Paints paints;
        window->widget()->installEventFilter(&paints);
        int ticks = 0;
        bool busySeen = false;
        QTimer ping;
        QObject::connect(&ping, &QTimer::timeout, [&] {
            ++ticks;
            const QCursor *cursor = QGuiApplication::overrideCursor();
            busySeen = busySeen || (cursor && cursor->shape() == Qt::WaitCursor);
            window->widget()->update();
        });

        // The person double-clicks the folder, then at once clicks the file list's first row.
        const QPoint entry = testing::placeOf(folders, testing::rowOf(folders, "viele"));
        QTest::mouseClick(folders.viewport(), Qt::LeftButton, {}, entry);
        queueClick(*fileList.viewport(), testing::placeOf(fileList, 0));
        ping.start(10);
        paints.count = 0;
        QElapsedTimer listing;
        listing.start();
        QTest::mouseDClick(folders.viewport(), Qt::LeftButton, {}, entry);
        const qint64 took = listing.elapsed();
        ping.stop();
        qInfo("%d files listed in %lld ms: %d pings answered, %d paints meanwhile", fileCount + 1,
              took, ticks, paints.count);

        QCOMPARE(window->filAuswahl.Path(), start.native() + "/viele");
        QCOMPARE(window->filAuswahl.names().size(), std::size_t(fileCount + 1));
        // The click waited for the lists: nothing was chosen inside the handler chain.
        QCOMPARE(window->state().strBilddatei, std::string());
        QVERIFY(ticks > 0);
        QVERIFY(paints.count > 0);
        if (took <= 150)
            QSKIP("the folder was listed too fast here to tell the busy cursor");
        QVERIFY(busySeen);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

        // Then the click lands on the new list's first file, and shows it.
        QTRY_COMPARE(window->state().strBilddatei, start.native() + "/viele/aaa.bmp");
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));
        window.reset();
        for (int i = 0; i < fileCount; ++i) // faster than QDir's own removal of so many
            ::unlink(folder + stem + QByteArray::number(i) + ".jpg");
    }
};

QTEST_MAIN(tst_BigFolder)
#include "tst_big_folder.moc"
