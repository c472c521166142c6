#include "driver/Person.h"

#include "files/Folder.h"
#include "files/Volumes.h"
#include "window/frmZinoskop.h"
#include "work/Probes.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QListView>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <vector>

namespace driver {

namespace {

QString shown(const std::string &name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// Seen when the window starts to repaint; the repaint is done when the event is handled.
class RepaintWatch : public QObject
{
public:
    bool seen = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            seen = true;
        return false;
    }
};

std::string extensionOf(const std::string &name)
{
    const std::string::size_type dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    for (char &c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

void useOffscreenScreen(QSize screen)
{
    // Kept until the process ends: the platform reads it when the application starts.
    static QTemporaryFile config(QDir::tempPath() + "/zinoskop-screen-XXXXXX.json");
    if (!config.open())
        qFatal("cannot write the offscreen screen's configuration");
    config.write(QString(R"({"windowFrameMargins": false, "screens": [{"name": "Zinoskop",)"
                         R"( "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96,)"
                         R"( "logicalBaseDpi": 96, "dpr": 1}]})")
                         .arg(screen.width())
                         .arg(screen.height())
                         .toUtf8());
    config.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
}

QSize screenForField(QSize field)
{
    return field + QSize(4, 204);
}

std::unique_ptr<frmZinoskop> openWindow()
{
    auto window = std::make_unique<frmZinoskop>();
    window->Show();
    // Not QTest's wait for exposure, which sleeps in steps of 10 ms.
    Person(*window).waitPainted();
    if (!window->widget()->windowHandle() || !window->widget()->windowHandle()->isExposed())
        qWarning("the window was not exposed");
    return window;
}

QListView &listOf(const toolkit::Control &control)
{
    return *qobject_cast<QListView *>(control.widget());
}

int rowOf(const QListView &list, const QString &text, int from)
{
    const QAbstractItemModel &rows = *list.model();
    for (int row = from; row < rows.rowCount(); ++row)
        if (rows.index(row, 0).data().toString().trimmed() == text)
            return row;
    return -1;
}

QPoint placeOf(QListView &list, int row)
{
    const QModelIndex index = list.model()->index(row, 0);
    list.scrollTo(index);
    return list.visualRect(index).intersected(list.viewport()->rect()).center();
}

void clickRow(QListView &list, int row, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, placeOf(list, row));
}

void doubleClickRow(QListView &list, int row)
{
    const QPoint centre = placeOf(list, row);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre);
}

void click(const toolkit::Control &control)
{
    QWidget *widget = control.widget();
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
}

void Person::pickZoom(int index)
{
    clickRow(listOf(m_window.lstGröße), index);
}

void Person::clickOption(int index)
{
    click(m_window.optGröße(int16_t(index)));
}

void Person::clickType(int index)
{
    click(m_window.chkDateityp(int16_t(index)));
}

bool Person::openFolder(const std::string &folder)
{
    namespace fs = std::filesystem;
    const fs::path target(files::normalFolderPath(folder));

    const std::string volume = files::volumeOf(target.native());
    if (volume != m_window.drvAuswahl.Drive()) {
        auto *box = qobject_cast<QComboBox *>(m_window.drvAuswahl.widget());
        int wanted = -1;
        for (int i = 0; i < box->count() && wanted < 0; ++i)
            if (box->itemText(i) == shown(volume)
                || box->itemText(i).startsWith(shown(volume) + "  ["))
                wanted = i;
        // A volume the drive list does not offer is still reached through the folder list.
        for (int from = box->currentIndex(); wanted >= 0 && from != wanted;
             from += from < wanted ? 1 : -1)
            QTest::keyClick(box, from < wanted ? Qt::Key_Down : Qt::Key_Up);
    }

    QListView &list = listOf(m_window.dirAuswahl);
    // Each double-click opens one folder: up to the deepest folder that the open one and the
    // target share, then down one level at a time.
    for (int steps = 0; steps < 4096; ++steps) {
        const fs::path open(m_window.dirAuswahl.Path());
        if (open == target)
            return true;
        std::vector<fs::path> openParts(open.begin(), open.end());
        std::vector<fs::path> targetParts(target.begin(), target.end());
        std::size_t shared = 0;
        while (shared < openParts.size() && shared < targetParts.size()
               && openParts[shared] == targetParts[shared])
            ++shared;
        int row = -1;
        if (shared < openParts.size()) {
            // The open folder's chain comes first, one row per folder from the root down.
            row = shared == 0 ? -1 : int(shared) - 1;
        } else {
            row = rowOf(list, shown(targetParts[shared].native()), int(openParts.size()));
        }
        if (row < 0)
            return false;
        doubleClickRow(list, row);
        if (fs::path(m_window.dirAuswahl.Path()) == open)
            return false; // the folder did not open
    }
    return false;
}

bool Person::offer(const std::string &name)
{
    auto offered = [&] {
        const std::vector<std::string> names = m_window.filAuswahl.names();
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (offered())
        return true;
    const std::string extension = extensionOf(name);
    for (int16_t index = 0; index <= 4; ++index) {
        if (m_window.chkDateityp(index).Caption() == extension
            && m_window.chkDateityp(index).Value() != 1) {
            clickType(index);
            break;
        }
    }
    return offered();
}

bool Person::clickFile(const std::string &name)
{
    const std::vector<std::string> names = m_window.filAuswahl.names();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return false;
    clickRow(listOf(m_window.filAuswahl), int(found - names.begin()));
    return true;
}

void Person::waitPainted()
{
    waitRepainted(*m_window.widget());
}

namespace {

void waitWhile(const std::function<bool()> &busy)
{
    QElapsedTimer waited;
    waited.start();
    // Sleeps until the next event, as the window's own loop does, rather than spinning on a CPU
    // the renders need; the ticks bound each sleep.
    QTimer tick;
    tick.start(10);
    for (;;) {
        // Paints that are due ask for the renders to wait for; a paint posted from inside a
        // wait comes with the posted events. Input held by a wait changes what is shown yet,
        // and once handled, asks for paints of its own: one more round.
        const bool inputBefore = work::inputHeld() > 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents();
        if ((!busy() && !inputBefore && work::inputHeld() == 0) || waited.elapsed() >= 30000)
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

void waitRendered()
{
    waitWhile([] { return work::rendersPending() > 0; });
}

void waitIdle()
{
    waitWhile([] { return work::workPending() > 0; });
}

QImage settledGrab(QWidget &widget)
{
    widget.grab(); // paints, which asks for what the widget shows to be rendered
    waitRendered();
    return widget.grab().toImage();
}

namespace {

void waitForRepaint(QWidget &topLevel)
{
    RepaintWatch watch;
    topLevel.installEventFilter(&watch);
    QElapsedTimer waited;
    waited.start();
    // A repaint is due after every change a person sees; a few idle rounds tell there is none.
    for (int idle = 0; !watch.seen && idle < 20 && waited.elapsed() < 5000;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!watch.seen) {
            QCoreApplication::sendPostedEvents();
            ++idle;
        }
    }
    topLevel.removeEventFilter(&watch);
}

} // namespace

void waitRepainted(QWidget &topLevel)
{
    waitForRepaint(topLevel);
    // The repaint asked for pictures, which come later and are painted then.
    if (work::rendersPending() > 0) {
        waitRendered();
        waitForRepaint(topLevel);
    }
}

} // namespace driver
