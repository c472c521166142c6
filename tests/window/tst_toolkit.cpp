// The toolkit adapter's own rules: when handlers run, how failures end, what the file-system
// lists offer.

#include "driver/Person.h"
#include "error/Error.h"
#include "files/Folder.h"
#include "files/Names.h"
#include "picture/Loader.h"
#include "picture/Picture.h"
#include "support/SocketFile.h"
#include "support/TestWindow.h"
#include "window/toolkit/Application.h"
#include "window/toolkit/CheckBox.h"
#include "window/toolkit/CommandButton.h"
#include "window/toolkit/DirListBox.h"
#include "window/toolkit/DriveListBox.h"
#include "window/toolkit/FileListBox.h"
#include "window/toolkit/Form.h"
#include "window/toolkit/Frame.h"
#include "window/toolkit/Image.h"
#include "window/toolkit/Label.h"
#include "window/toolkit/ListBox.h"
#include "window/toolkit/LoadPicture.h"
#include "window/toolkit/OptionButton.h"
#include "window/toolkit/PictureBox.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QRadioButton>
#include <QTest>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace toolkit;

namespace {

// Drives a small form of toolkit controls both as a program would, through setters, and as a user
// would, through simulated clicks and keys, then compares handler calls, values, errors and
// painted pixels. Panel is that form; its members are built in the order written, so frame must
// stand before its two option buttons and field before view. Positions and sizes are in twips, 15
// to the pixel, which makes the 6000 by 6000 form 400 pixels square. The picture sources wrap a
// real picture to hold back or delay a render, and the tests watch them through a shared pointer
// while the view uses them.
struct Panel : Form
{
    Panel() : Form("Probe", {6000, 6000}) { }
    ListBox list{*this, {0, 0, 1500, 1500}};
    Frame frame{*this, {1600, 0, 2000, 1500}, "Rahmen"};
    OptionButton first{frame, {100, 300, 1500, 255}, "eins", true};
    OptionButton second{frame, {100, 700, 1500, 255}, "zwei", false};
    CommandButton button{*this, {0, 1600, 1500, 400}, "Los"};
    PictureBox field{*this, {0, 2100, 3000, 3000}};
    Image view{field, {0, 0, 1000, 1000}};
};

// A real picture whose renders wait until the test lets them go, stop token or not, as a decoder
// busy between two checks would; each notes whether it was superseded meanwhile.
class GatedSource : public picture::Source
{
public:
    // Takes the picture by value and moves it in, so the source holds its own and the test needs
    // to keep only the shared pointer to the source.
    explicit GatedSource(picture::Picture real) : m_real(std::move(real)) { }

    // The gate and the counters are atomic because a render runs while the test's own thread goes
    // on clicking and grabbing. A test that leaves the gate shut has to open it before it ends,
    // since nothing else lets a waiting render return.
    std::atomic<bool> open{false};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<bool> sawStop{false};

    QSize naturalSize() const override { return m_real.naturalSize(); }
    picture::Rendering render(const picture::RenderRequest &request) override
    {
        // Counted before the wait, so a test can tell a render that is under way (started 1, ended
        // 0) from one that has finished.
        ++started;
        while (!open)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read only once the gate is open, so it tells whether the stop came at any time during
        // the wait. It is stored before ended goes up, so a test that has waited for ended can
        // rely on it.
        sawStop = request.stop.stop_requested();
        // Passes on the view and the visible part but not the stop token, so the real picture
        // renders to its end and a superseded render still delivers a late result.
        picture::Rendering rendering = m_real.render(request.view, request.visible);
        ++ended;
        return rendering;
    }

private:
    picture::Picture m_real;
};

// A real picture behind a slow disk: each render waits first, then notes whether the busy
// cursor is on show.
class SlowSource : public picture::Source
{
public:
    SlowSource(picture::Picture real, int milliseconds)
        : m_real(std::move(real)), m_delay(milliseconds)
    { }

    std::atomic<int> renders{0}; // ended, counted as each returns

    QSize naturalSize() const override { return m_real.naturalSize(); }
    picture::Rendering render(const picture::RenderRequest &request) override
    {
        std::this_thread::sleep_for(m_delay);
        picture::Rendering rendering = m_real.render(request);
        ++renders;
        return rendering;
    }

private:
    picture::Picture m_real;
    std::chrono::milliseconds m_delay;
};

// Calls `seen` each time `widget` paints.
class Painted : public QObject
{
public:
    Painted(QWidget *widget, std::function<void()> seen) : m_seen(std::move(seen))
    {
        // Qt removes the filter by itself when this object is destroyed. The test declares it
        // after the panel, so it goes first and the widget never calls into a dead filter.
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_seen();
        // False lets the event go on to the widget; true would swallow it, and the widget would
        // neither paint nor handle anything else.
        return false;
    }

private:
    std::function<void()> m_seen;
};

// Makes a named pipe, something that has a file's name but is no regular file. QCOMPARE returns
// only from this helper when it fails, so the calling test is marked as failed but runs on.
void fifo(const QString &path)
{
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

} // namespace

class tst_Toolkit : public QObject
{
    Q_OBJECT

private slots:
    // A file that makes a library complain prints nothing: the words go to Qt's log, which the
    // program keeps quiet unless its category is switched on.
    void libraryMessagesStayQuiet_data()
    {
        QTest::addColumn<bool>("switchedOn");
        QTest::newRow("as the program runs") << false;
        QTest::newRow("switched on") << true;
    }
    void libraryMessagesStayQuiet()
    {
        QFETCH(bool, switchedOn);
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(red.save(&buffer, "png"));
        // Before the end chunk, a private ancillary chunk whose checksum does not hold.
        QByteArray bytes = buffer.data();
        bytes.insert(bytes.size() - 12, QByteArray("\0\0\0\1zkPt\0\0\0\0\0", 13));

        static QStringList heard;
        heard.clear();
        const QtMessageHandler testsOwn =
                qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                          const QString &message) { heard << message; });
        toolkit::quietLibraryMessages();
        if (switchedOn)
            QLoggingCategory::setFilterRules("zinoskop.libraries.debug=true");
        const QImage read = QImage::fromData(bytes, "png");
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(testsOwn);
        QCOMPARE(heard.filter("libpng warning: zkPt: CRC error").size(), switchedOn ? 1 : 0);
        QCOMPARE(read.pixelColor(0, 0), QColor(Qt::red));
    }

    // A program's setting runs the handler before it returns, with the new value in place,
    // and only when the value changes.
    void settingRaisesOnlyOnChange()
    {
        Panel panel;
        for (const char *entry : {"a", "b", "c"})
            panel.list.AddItem(entry);
        std::vector<int> seen;
        // The handler reads the index back from the list instead of being told it, so each entry
        // in seen proves that the new value was in place before Click was raised.
        panel.list.onClick([&] { seen.push_back(panel.list.ListIndex()); });

        panel.list.setListIndex(2);
        QCOMPARE(seen, std::vector<int>{2});
        panel.list.setListIndex(2);
        QCOMPARE(seen, std::vector<int>{2});
        panel.list.setListIndex(-1);
        QCOMPARE(seen, (std::vector<int>{2, -1}));

        // With three entries the valid indexes run from -1, nothing chosen, to 2, so 3 is the
        // first one past the end. QFAIL returns from the test and throws nothing, so the catch
        // below sees only the toolkit's own error.
        try {
            panel.list.setListIndex(3);
            QFAIL("an index past the end was taken");
        } catch (const Error &error) {
            QCOMPARE(error.number(), ErrorNumber::InvalidPropertyValue);
        }
        // The refused setting must leave no trace: the index stays at -1 from the last good
        // setting and no third Click is raised.
        QCOMPARE(panel.list.ListIndex(), int16_t(-1));
        QCOMPARE(seen.size(), std::size_t(2));
    }

    void userChoiceRaisesClick()
    {
        Panel panel;
        for (const char *entry : {"a", "b", "c"})
            panel.list.AddItem(entry);
        panel.widget()->show();
        std::vector<int> seen;
        panel.list.onClick([&] { seen.push_back(panel.list.ListIndex()); });

        auto &list = testing::listOf(panel.list);
        testing::clickRow(list, 1);
        testing::clickRow(list, 1); // the entry already chosen
        list.setFocus();
        // Row 1 was clicked twice but counts once, and Down then moves the choice from 1 to 2,
        // which gives {1, 2}. A click on the chosen entry that raised Click would give {1, 1, 2}.
        QTest::keyClick(&list, Qt::Key_Down);
        QCOMPARE(seen, (std::vector<int>{1, 2}));
    }

    void optionButtonsExcludeSilently()
    {
        Panel panel;
        panel.widget()->show();
        int firstClicks = 0;
        int secondClicks = 0;
        panel.first.onClick([&] { ++firstClicks; });
        // The first button starts out marked, so marking the second has to clear it before this
        // handler runs. A QVERIFY that fails in here leaves only the lambda, but still marks the
        // test as failed.
        panel.second.onClick([&] {
            ++secondClicks;
            QVERIFY(panel.second.Value());
            QVERIFY(!panel.first.Value());
        });

        panel.second.setValue(true);
        QCOMPARE(secondClicks, 1);
        QCOMPARE(firstClicks, 0); // cleared silently
        panel.second.setValue(true);
        QCOMPARE(secondClicks, 1);

        QTest::mouseClick(panel.first.widget(), Qt::LeftButton, {}, QPoint(6, 6));
        QCOMPARE(firstClicks, 1);
        QVERIFY(panel.first.Value() && !panel.second.Value());
        // Clicking the button that is already marked neither clears it nor raises Click again, so
        // the count stays at 1.
        QTest::mouseClick(panel.first.widget(), Qt::LeftButton, {}, QPoint(6, 6));
        QCOMPARE(firstClicks, 1);
    }

    // Restored, the form keeps its size: a size the user drags goes back before the form
    // hears of it or draws a frame at it. Maximised, it takes the size it is given.
    void draggedSizeGoesBackAtOnce()
    {
        Panel panel;
        panel.Show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.widget()));
        panel.widget()->showNormal();
        QTRY_COMPARE(panel.ScaleWidth(), 6000.0f);
        // Lets events left over from showing the window run out before the recorders below are
        // attached, so they catch only what the drags cause.
        QTest::qWait(20);
        std::vector<QSize> reported;
        panel.onResize([&] { reported.push_back(panel.widget()->size()); });
        int paintedAtDraggedSize = 0;
        // Counts the paints at any size but 400 by 400. A frame drawn at the dragged size would be
        // missed by looking only at the size afterwards.
        Painted painted(panel.widget(), [&] {
            paintedAtDraggedSize += panel.widget()->size() != QSize(400, 400) ? 1 : 0;
        });

        // The sizes cover one side shrinking while the other grows, both growing, and a change of
        // a single pixel. The size is compared straight after resize, before events are processed
        // again; the wait that follows gives a wrong frame time to be painted and counted.
        for (const QSize dragged : {QSize(500, 300), QSize(700, 640), QSize(401, 400)}) {
            panel.widget()->resize(dragged);
            QCOMPARE(panel.widget()->size(), QSize(400, 400)); // 6000 twips
            QTest::qWait(10);
        }
        QCOMPARE(panel.widget()->size(), QSize(400, 400));
        QCOMPARE(reported, std::vector<QSize>{});
        QCOMPARE(paintedAtDraggedSize, 0);

        panel.widget()->showMaximized();
        // Maximising is up to the window system and may take a while, so the test waits for the
        // first report. Until here reported had to stay empty, so whatever it holds now comes from
        // maximising.
        QTRY_VERIFY(!reported.empty());
        QVERIFY(reported.back().width() > 400);
    }

    // A click anywhere in the box's area ticks or clears it, once, and raises Click with the
    // new value in place.
    void checkBoxTakesClicksOnItsWholeArea_data()
    {
        QTest::addColumn<QPointF>("where"); // as parts of the control's width and height
        QTest::newRow("on the box") << QPointF(0.1, 0.5);
        QTest::newRow("on the caption") << QPointF(0.4, 0.5);
        QTest::newRow("right of the caption") << QPointF(0.9, 0.5);
        // The box is 975 by 375 twips, or 65 by 25 pixels. Cut down to whole pixels, this row hits
        // x 64, y 0, the last column of the top row, and the next one x 1, y 24 in the bottom row.
        QTest::newRow("top right corner") << QPointF(0.99, 0.02);
        QTest::newRow("bottom left corner") << QPointF(0.02, 0.98);
    }
    void checkBoxTakesClicksOnItsWholeArea()
    {
        QFETCH(QPointF, where);
        Panel panel;
        // Lives in the frame and is declared after the panel, so it is destroyed before its
        // parent.
        CheckBox box(panel.frame, {100, 200, 975, 375}, "jpg", 0);
        panel.widget()->show();
        std::vector<int> seen;
        box.onClick([&] { seen.push_back(box.Value()); });
        QWidget *widget = box.widget();
        const QPoint at(int(where.x() * widget->width()), int(where.y() * widget->height()));

        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QCOMPARE(box.Value(), 1);
        // The same spot has to clear the box as well as tick it. A click that counted twice would
        // leave the value unchanged and put extra entries into seen.
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QCOMPARE(box.Value(), 0);
        QCOMPARE(seen, (std::vector<int>{1, 0}));
    }

    // Tab reaches a group at its marked button, which the arrow keys then move, marking
    // the button they reach and raising its Click.
    void arrowKeysMoveTheMark()
    {
        Panel panel;
        panel.widget()->show();
        // Keyboard focus exists only in an active window; without this wait focusWidget could be
        // null and the key checks below would fail for no fault of the buttons.
        QVERIFY(QTest::qWaitForWindowActive(panel.widget()));
        panel.second.setValue(true);
        // Only the marked button accepts Tab, which makes the group a single stop in the tab
        // order. The policies have to move along with the mark, and the end of the test checks
        // that they did.
        QVERIFY(!(panel.first.widget()->focusPolicy() & Qt::TabFocus));
        QVERIFY(panel.second.widget()->focusPolicy() & Qt::TabFocus);
        int firstClicks = 0;
        panel.first.onClick([&] { ++firstClicks; });

        panel.second.widget()->setFocus(Qt::TabFocusReason);
        // Up moves from the second button to the first. Focus, mark and Click have to arrive
        // together, and Click only once.
        QTest::keyClick(panel.second.widget(), Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), panel.first.widget());
        QVERIFY(panel.first.Value() && !panel.second.Value());
        QCOMPARE(firstClicks, 1);
        QVERIFY(panel.first.widget()->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(panel.second.widget()->focusPolicy() & Qt::TabFocus));
    }

    // A handler's failure passes through the settings it ran in, ends at the user's event and
    // shows there; the window keeps working.
    void failuresEndAtTheUsersEvent()
    {
        Panel panel;
        panel.list.AddItem("a");
        panel.widget()->show();
        panel.list.onClick(
                [] { throw Error(ErrorNumber::PathNotFound, "Den Ordner „x“ gibt es nicht."); });
        int afterSetting = 0;
        int presses = 0;
        panel.button.onClick([&] {
            ++presses;
            // The first press sets 0 and the second -1, so each changes the value and runs the
            // failing handler. The error leaves setListIndex and then this handler, which is why
            // the line after it is never reached.
            panel.list.setListIndex(presses == 1 ? 0 : -1);
            ++afterSetting;
        });

        QTest::mouseClick(panel.button.widget(), Qt::LeftButton);
        QCOMPARE(presses, 1);
        QCOMPARE(afterSetting, 0);
        QCOMPARE(QString::fromStdString(panel.message()), QString("Den Ordner „x“ gibt es nicht."));

        QTest::mouseClick(panel.button.widget(), Qt::LeftButton);
        QCOMPARE(presses, 2);
        // This also shows that the failed setting kept its value. Had the index fallen back to -1
        // after the first press, the second would change nothing, raise no Click and let
        // afterSetting reach 1.
        QCOMPARE(afterSetting, 0); // going back to -1 is a change too, and fails again
    }

    // A folder's path past PATH_MAX is quoted by its start and its end, not over a dozen lines.
    void longPathsAreShortInMessages()
    {
        testing::StartFolder start;
        QString path = QString::fromStdString(start.native());
        for (int i = 0; path.size() <= 4200; ++i)
            path += QString("/Ordner%1").arg(i, 3, 10, QChar('0'));
        path += "/Ende";
        Panel panel;
        DirListBox folders(panel, {0, 0, 2000, 2000});
        try {
            folders.setPath(QFile::encodeName(path).toStdString());
            QFAIL("a path past PATH_MAX was read");
        } catch (const Error &error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.size() < 120, qPrintable(message));
            QVERIFY2(message.contains(path.left(10)) && message.contains("/Ende"),
                     qPrintable(message));
        }
    }

    // A folder that the system cannot list for want of memory fails with error 7 and its
    // message, as any other step short of memory does, not as a folder that cannot be read. In a
    // child whose address space is used up, with only small blocks left free.
    void aFolderReadShortOfMemoryIsError7()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("ASan's allocator takes no address-space limit");
#endif
        testing::StartFolder start;
        start.picture("a.bmp", 4, 4);
        int channel[2];
        QCOMPARE(::pipe(channel), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            QFile status("/proc/self/status");
            status.open(QIODevice::ReadOnly);
            qint64 sizeKiB = 0;
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmSize:"))
                    sizeKiB = line.mid(7).trimmed().split(' ').first().toLongLong();
            const rlimit limit = {rlim_t(sizeKiB) * 1024, rlim_t(sizeKiB) * 1024};
            setrlimit(RLIMIT_AS, &limit);
            std::vector<void *> blocks;
            blocks.reserve(1 << 20);
            // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): to use up the heap, block by block
            while (void *block = std::malloc(1024)) {
                if (blocks.size() == blocks.capacity())
                    break;
                blocks.push_back(block);
            }
            for (std::size_t i = blocks.size() - std::min<std::size_t>(blocks.size(), 64);
                 i < blocks.size(); i += 2)
                std::free(blocks[i]); // NOLINT(cppcoreguidelines-no-malloc)
            int number = 0;
            try {
                files::readFolder(start.native());
            } catch (const Error &error) {
                number = int(error.number()) * (error.what() == describe(error.number()) ? 1 : -1);
            } catch (const std::bad_alloc &) {
                number = 1000;
            }
            const bool sent = ::write(channel[1], &number, sizeof number) == sizeof number;
            _exit(sent ? 0 : 1);
        }
        ::close(channel[1]);
        int number = -1;
        const bool got = ::read(channel[0], &number, sizeof number) == sizeof number;
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(got);
        // Negative: the number came with a message of its own.
        QCOMPARE(number, int(ErrorNumber::OutOfMemory));
    }

    // What a screen reader is told: the roles Qt would guess wrong, names given to controls
    // without a caption, a label's current text, and the file the picture came from.
    void accessibleNamesAndRoles()
    {
        testing::StartFolder start;
        start.picture("shown.bmp", 30, 20);
        Panel panel;
        DriveListBox drives(panel, {0, 0, 2000, 300});
        Label label(panel, {0, 0, 1000, 255}, "vorher");
        drives.setAccessibleName("Laufwerk");
        panel.list.setAccessibleName("Liste");
        panel.field.setAccessibleName("Feld");
        auto accessible = [](const Control &control) {
            return QAccessible::queryAccessibleInterface(control.widget());
        };

        QCOMPARE(QAccessible::queryAccessibleInterface(panel.widget())->role(),
                 QAccessible::Window);
        QCOMPARE(accessible(drives)->role(), QAccessible::ComboBox);
        // Qt on Linux would name the box by the volume it shows.
        QCOMPARE(accessible(drives)->text(QAccessible::Name), QString("Laufwerk"));
        // The given name does not hide the choice: the volume on show is still reported, as the
        // value.
        QCOMPARE(accessible(drives)->text(QAccessible::Value),
                 qobject_cast<QComboBox *>(drives.widget())->currentText());
        // The first child has to be the drop-down's own list, so that a screen reader can get from
        // the box to its entries.
        QCOMPARE(accessible(drives)->child(0)->object(),
                 qobject_cast<QComboBox *>(drives.widget())->view());
        QCOMPARE(accessible(panel.list)->text(QAccessible::Name), QString("Liste"));
        QCOMPARE(accessible(panel.field)->role(), QAccessible::Pane);
        QCOMPARE(accessible(panel.field)->text(QAccessible::Name), QString("Feld"));
        QCOMPARE(accessible(panel.view)->role(), QAccessible::Graphic);

        label.setCaption("nachher");
        QCOMPARE(accessible(label)->text(QAccessible::Name), QString("nachher"));

        // The description is the bare file name, without the folder it was loaded from. Loading an
        // empty path gives a picture without a file, and setting that has to empty the description
        // again.
        panel.view.setPicture(LoadPicture(start.native() + "/shown.bmp"));
        QCOMPARE(accessible(panel.view)->text(QAccessible::Description), QString("shown.bmp"));
        panel.view.setPicture(LoadPicture(""));
        QCOMPARE(accessible(panel.view)->text(QAccessible::Description), QString());
    }

    void sizesInTwips()
    {
        Panel panel;
        panel.field.setWidth(3000);
        panel.field.setHeight(1500);
        // 15 twips to the pixel at 96 dpi; a 2-pixel border on each side.
        QCOMPARE(panel.field.Width(), 3000.0f);
        // The border takes 2 pixels on each of two sides, 4 pixels or 60 twips in all, which
        // leaves 2940 of the 3000.
        QCOMPARE(panel.field.ScaleWidth(), 3000.0f - 60);
        QCOMPARE(panel.field.ScaleHeight(), 1500.0f - 60);

        panel.view.setWidth(9640.5f);
        QCOMPARE(panel.view.Width(), 9640.5f); // kept as set, not snapped to pixels
        // 9640.5 / 15 is 642.7, which rounds to 643 pixels. Width still returns the twips as set,
        // so reading a size and setting it again does not make it drift.
        QCOMPARE(panel.view.widget()->width(), 643);
        // A negative size, an infinite one, and one that is finite but too large: 3e11 twips are
        // 2e10 pixels, more than a 32-bit int can hold. Each is refused and leaves the height of
        // 1000 the view was built with.
        for (float refused : {-1.0f, std::numeric_limits<float>::infinity(), 3e11f}) {
            try {
                panel.view.setHeight(refused);
                QFAIL("a size the view cannot take was taken");
            } catch (const Error &error) {
                QCOMPARE(error.number(), ErrorNumber::InvalidPropertyValue);
            }
            QCOMPARE(panel.view.Height(), 1000.0f);
        }
    }

    void patterns_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<bool>("matches");
        QTest::newRow("plain") << "a.jpg"
                               << "*.jpg" << true;
        QTest::newRow("any case") << "FOTO.JPG"
                                  << "*.jpg" << true;
        QTest::newRow("second of three") << "b.gif"
                                         << "*.jpg;*.gif;*.bmp" << true;
        QTest::newRow("none of three") << "c.png"
                                       << "*.jpg;*.gif;*.bmp" << false;
        // The dot in the pattern has to be in the name too, so a name that consists of the ending
        // alone does not match.
        QTest::newRow("ending only") << "jpg"
                                     << "*.jpg" << false;
        QTest::newRow("double ending") << "a.jpg.txt"
                                       << "*.jpg" << false;
        // No pattern means no files, not all of them; the file list stays empty until a pattern is
        // set.
        QTest::newRow("empty pattern") << "a.jpg"
                                       << "" << false;
        // Stray semicolons are passed over. An empty entry neither matches by itself nor stops the
        // search before *.jpg is reached.
        QTest::newRow("empty entries skipped") << "a.jpg"
                                               << ";;*.jpg;" << true;
        QTest::newRow("brackets in a name") << "[1].jpg"
                                            << "*.jpg" << true;
        QTest::newRow("umlaut name") << "Größe.bmp"
                                     << "*.bmp" << true;
    }

    void patterns()
    {
        QFETCH(QString, name);
        QFETCH(QString, patterns);
        QFETCH(bool, matches);
        QCOMPARE(files::matchesPattern(name.toStdString(), patterns.toStdString()), matches);
    }

    void personsPairs_data()
    {
        QTest::addColumn<QByteArray>("earlier");
        QTest::addColumn<QByteArray>("later");
        // The letters compare equal once accents are set aside, so the bytes decide: a is 0x61,
        // while Ä begins with 0xC3 in UTF-8.
        QTest::newRow("accent only by its bytes")
                << QByteArray("apfel.jpg") << QByteArray("Äpfel.jpg");
        QTest::newRow("umlaut as its letter") << QByteArray("Äpfel.jpg") << QByteArray("b.jpg");
        QTest::newRow("case only by its bytes") << QByteArray("Img1.jpg") << QByteArray("img1.jpg");
        // By characters alone img10 would come first, since 1 sorts before 9; a run of digits is
        // compared as one number.
        QTest::newRow("number by its value") << QByteArray("img9.jpg") << QByteArray("img10.jpg");
        QTest::newRow("leading zeros by the bytes")
                << QByteArray("img02.jpg") << QByteArray("img2.jpg");
        // Twenty nines against a one with twenty zeros, both past the largest unsigned 64-bit
        // value of about 1.8e19. Parsing into an integer would overflow, so the order must not
        // depend on one.
        QTest::newRow("number beyond 64 bits") << QByteArray("x99999999999999999999.jpg")
                                               << QByteArray("x100000000000000000000.jpg");
        // Read as strasse, the name differs from strast at the sixth letter, where s comes before
        // t.
        QTest::newRow("sharp s as ss") << QByteArray("Straße.jpg") << QByteArray("Strast.jpg");
        QTest::newRow("sharp s after ss") << QByteArray("Strasse.jpg") << QByteArray("Straße.jpg");
        QTest::newRow("accented e beside e") << QByteArray("ecke.jpg") << QByteArray("école.jpg");
        QTest::newRow("accented e before the next letter")
                << QByteArray("école.jpg") << QByteArray("eda.jpg");
        QTest::newRow("space first") << QByteArray("a b.jpg") << QByteArray("ab.jpg");
        QTest::newRow("punctuation before digits") << QByteArray("_x.jpg") << QByteArray("1.jpg");
        QTest::newRow("digits before letters") << QByteArray("9.jpg") << QByteArray("a.jpg");
        QTest::newRow("other scripts after Latin")
                << QByteArray("zebra.jpg") << QByteArray("Ωmega.jpg");
        QTest::newRow("Greek case folded") << QByteArray("ωa.jpg") << QByteArray("Ωb.jpg");
        // The byte 0xFF never occurs in valid UTF-8. Linux allows it in a file name, so such names
        // need a fixed place in the order too.
        QTest::newRow("bytes that are no UTF-8 last")
                << QByteArray("zz.jpg") << QByteArray("\xff.jpg");
    }

    // Each pair in a person's order, whichever came first.
    void personsPairs()
    {
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, later);
        const std::vector<std::string> expected{earlier.toStdString(), later.toStdString()};
        std::vector<std::string> names{later.toStdString(), earlier.toStdString()};
        files::sortForPeople(names);
        QCOMPARE(names, expected);
        files::sortForPeople(names);
        QCOMPARE(names, expected);
    }

    void personsOrder()
    {
        std::vector<std::string> names{"img10.jpg", "Img2.jpg",  "img1.jpg", "zebra.jpg",
                                       "Äpfel.jpg", "apfel.jpg", "b.jpg"};
        files::sortForPeople(names);
        const std::vector<std::string> expected{"apfel.jpg", "Äpfel.jpg", "b.jpg",    "img1.jpg",
                                                "Img2.jpg",  "img10.jpg", "zebra.jpg"};
        QCOMPARE(names, expected);
    }

    // Only regular files whose names match, hidden ones left out; the folder list shows the
    // chain down to the open folder, then its subfolders.
    void fileSystemLists()
    {
        testing::StartFolder start;
        QDir dir(start.path());
        for (const char *name : {"b.jpg", "FOTO.JPG", "a10.gif", "a9.gif", ".hidden.jpg", "x.txt"})
            start.text(name, "x");
        // A folder whose name matches the file pattern: it has to be missing from the files and
        // present among the folders. The pipe and the socket below match as well, but are neither.
        QVERIFY(dir.mkdir("folder.jpg"));
        QVERIFY(dir.mkdir("sub"));
        QVERIFY(dir.mkdir(".dotted"));
        fifo(start.file("pipe.jpg"));
        QVERIFY(testing::makeSocket(QFile::encodeName(start.file("socket.jpg"))));
        // Links count as what they lead to: link.jpg is listed as a file and sublink as a folder,
        // while dangling.jpg, whose target does not exist, appears in neither list.
        QVERIFY(QFile::link(start.file("b.jpg"), start.file("link.jpg")));
        QVERIFY(QFile::link(start.file("gone"), start.file("dangling.jpg")));
        // Following this link never reaches a target, so the system reports an error. The folder
        // list has to leave it out and still show the other entries.
        QVERIFY(QFile::link(start.file("loop"), start.file("loop"))); // a link to itself
        QVERIFY(QFile::link(start.file("sub"), start.file("sublink")));

        Panel panel;
        FileListBox files(panel, {0, 0, 2000, 2000});
        DirListBox folders(panel, {0, 0, 2000, 2000});
        QCOMPARE(files.Path(), start.native());
        QCOMPARE(folders.Path(), start.native());

        QVERIFY(files.names().empty()); // no pattern yet
        files.setPattern("*.jpg;*.gif");
        const std::vector<std::string> expected{"a9.gif", "a10.gif", "b.jpg", "FOTO.JPG",
                                                "link.jpg"};
        QCOMPARE(files.names(), expected);
        QCOMPARE(files.FileName(), std::string());
        files.setPattern("");
        QVERIFY(files.names().empty());

        QStringList shown = testing::rows(testing::listOf(folders));
        // The start folder's path is cut into its parts, so /a/b would give the rows /, a and b.
        // What follows the chain is compared as a whole, so .dotted, loop or any other extra row
        // would fail the test.
        const QStringList chain = start.path().split('/', Qt::SkipEmptyParts);
        QCOMPARE(shown.mid(0, 1), QStringList("/"));
        QCOMPARE(shown.mid(1, chain.size()), chain);
        QCOMPARE(shown.mid(1 + chain.size()), (QStringList{"folder.jpg", "sub", "sublink"}));
    }

    void unreadableFolderLeavesListsAlone()
    {
        testing::StartFolder start;
        start.text("a.jpg", "x");
        Panel panel;
        FileListBox files(panel, {0, 0, 2000, 2000});
        DirListBox folders(panel, {0, 0, 2000, 2000});
        files.setPattern("*.jpg");
        int changes = 0;
        folders.onChange([&] { ++changes; });

        // One path does not exist and the other names a regular file; both count as a folder that
        // was not found.
        for (const QString &bad : {start.file("missing"), start.file("a.jpg")}) {
            const std::string path = QFile::encodeName(bad).toStdString();
            try {
                folders.setPath(path);
                QFAIL("a folder that cannot be read was opened");
            } catch (const Error &error) {
                QCOMPARE(error.number(), ErrorNumber::PathNotFound);
                QVERIFY(QString::fromStdString(error.what()).contains("gibt es nicht"));
            }
            QVERIFY_THROWS_EXCEPTION(Error, files.setPath(path));
        }
        // After the refusals both lists still stand on the start folder with their entries, and
        // Change was not raised for a folder that never opened.
        QCOMPARE(folders.Path(), start.native());
        QCOMPARE(files.names(), std::vector<std::string>{"a.jpg"});
        QCOMPARE(changes, 0);

        // Root can read a folder whatever its permission bits say, so the refusal checked below
        // would not happen. The checks above have already run by then.
        if (geteuid() == 0)
            QSKIP("permissions do not bind root; the unreadable-folder case needs a plain user");
        QDir(start.path()).mkdir("locked");
        // Takes every permission away, so the folder exists but cannot be listed. That is told
        // apart from a missing one by its own error number and text.
        QVERIFY(QFile::setPermissions(start.file("locked"), {}));
        try {
            folders.setPath(QFile::encodeName(start.file("locked")).toStdString());
            QFAIL("a locked folder was opened");
        } catch (const Error &error) {
            QCOMPARE(error.number(), ErrorNumber::PathFileAccessError);
            QVERIFY(QString::fromStdString(error.what()).contains("kann nicht gelesen werden"));
        }
    }

    // The drive list offers the root and the start folder's volume, never pseudo file systems,
    // and its value opens in a folder list, at the folder last open on it.
    void drives()
    {
        testing::StartFolder start;
        Panel panel;
        DriveListBox drives(panel, {0, 0, 2000, 300});
        DirListBox folders(panel, {0, 0, 2000, 2000});
        auto *box = qobject_cast<QComboBox *>(drives.widget());
        QStringList offered;
        for (int i = 0; i < box->count(); ++i)
            offered << box->itemText(i).section("  [", 0, 0);
        QVERIFY2(offered.contains("/"), qPrintable(offered.join(", ")));
        for (const QString &root : offered)
            for (const char *pseudo : {"/proc", "/sys", "/dev", "/run/user"})
                QVERIFY2(!root.startsWith(pseudo), qPrintable(root));
        QCOMPARE(QString::fromStdString(drives.Drive()),
                 QString::fromStdString(files::volumeOf(start.native())));

        int changes = 0;
        drives.onChange([&] { ++changes; });
        folders.setPath(drives.Drive());
        QCOMPARE(folders.Path(), start.native());

        // A pick whose handler fails goes back to the drive chosen before.
        if (box->count() < 2)
            QSKIP("only one volume here");
        const std::string before = drives.Drive();
        drives.onChange([] { throw Error(ErrorNumber::DeviceUnavailable); });
        const int other = box->currentIndex() == 0 ? 1 : 0;
        box->setCurrentIndex(other);
        emit box->activated(other);
        QCOMPARE(drives.Drive(), before);
        QCOMPARE(panel.message(), describe(ErrorNumber::DeviceUnavailable));
    }

    // While a picture decodes, the window takes input; a picture given meanwhile is shown, and the
    // superseded render is told to stop and never painted, even when it ends later.
    void supersededRenderIsNeverPainted()
    {
        testing::StartFolder start;
        start.picture("red.bmp", 40, 30, Qt::red);
        start.picture("blue.bmp", 40, 30, Qt::blue);
        const auto load = [&](const char *name) {
            return toolkit::LoadPicture(QFile::encodeName(start.file(name)).toStdString());
        };
        auto gated = std::make_shared<GatedSource>(load("red.bmp"));

        Panel panel;
        int clicks = 0;
        panel.button.onClick([&] { ++clicks; });
        panel.Show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.widget()));
        panel.view.setStretch(true);
        panel.view.setPicture(picture::Picture(gated));
        // Grabbing makes the view paint, and painting asks for the render. The test then waits
        // until the render sits at the gate, so that what follows really happens during a decode.
        panel.view.widget()->grab();
        QTRY_COMPARE(gated->started.load(), 1);

        QTest::mouseClick(panel.button.widget(), Qt::LeftButton);
        QCOMPARE(clicks, 1);
        // The click was handled while the render still waited, which shows that decoding does not
        // hold up the window's thread.
        QCOMPARE(gated->ended.load(), 0);

        // Replaces the picture while the red one is still rendering. The blue one has to appear
        // although the earlier render has not ended.
        panel.view.setPicture(load("blue.bmp"));
        QImage shown = driver::settledGrab(*panel.view.widget());
        QCOMPARE(shown.pixelColor(20, 15), QColor(Qt::blue));

        // Lets the red render finish late. It must have seen the stop by then, and the view must
        // still be blue after its result has had time to arrive.
        gated->open = true;
        QTRY_COMPARE(gated->ended.load(), 1);
        QVERIFY(gated->sawStop);
        QTest::qWait(50); // the late result, had it been delivered, is painted by now
        shown = driver::settledGrab(*panel.view.widget());
        QCOMPARE(shown.pixelColor(20, 15), QColor(Qt::blue));
        // Still 1: the later grabs did not ask the replaced picture for another render.
        QCOMPARE(gated->started.load(), 1);
    }

    // A new size of the same picture is rendered anew; until then the earlier rendering stands
    // in, stretched to the new place, rather than an empty field.
    void resizeKeepsPaintingTheEarlierRendering()
    {
        testing::StartFolder start;
        QImage halves(40, 20, QImage::Format_RGB32);
        halves.fill(Qt::red);
        // The painter is a temporary that ends with this statement, so the image is complete and
        // no longer being painted on when it is saved. Columns 0 to 19 stay red and 20 to 39 turn
        // blue.
        QPainter(&halves).fillRect(20, 0, 20, 20, Qt::blue);
        QVERIFY(halves.save(start.file("halves.bmp")));
        auto gated = std::make_shared<GatedSource>(
                toolkit::LoadPicture(QFile::encodeName(start.file("halves.bmp")).toStdString()));
        // The gate starts open, so the first rendering completes and can stand in later. It is
        // shut again before the resize, so the next grab cannot show a finished new rendering.
        gated->open = true;

        Panel panel;
        panel.Show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.widget()));
        panel.view.setStretch(true);
        panel.view.setPicture(picture::Picture(gated));
        driver::settledGrab(*panel.view.widget());
        QCOMPARE(gated->ended.load(), 1);

        gated->open = false;
        // 1200 by 600 twips, or 80 by 40 pixels, twice the picture's size. The border between the
        // colours then lies at x 40.
        panel.view.setWidth(80 * 15);
        panel.view.setHeight(40 * 15);
        const QImage standIn = panel.view.widget()->grab().toImage();
        QTRY_COMPARE(gated->started.load(), 2);
        // Stretched over 80 pixels, x 10 falls in the red half and x 70 in the blue one. The view
        // was about 67 pixels wide before, so colour at x 70 also shows that the earlier rendering
        // was scaled and not just left in place.
        QCOMPARE(standIn.pixelColor(10, 20), QColor(Qt::red));
        QCOMPARE(standIn.pixelColor(70, 20), QColor(Qt::blue));
        gated->open = true;
        const QImage final = driver::settledGrab(*panel.view.widget());
        QCOMPARE(final.pixelColor(70, 20), QColor(Qt::blue));
        // Two renders in all, one for each size painted. Setting width and height one after the
        // other must not cost a render each.
        QCOMPARE(gated->ended.load(), 2);
    }

    void slowDecodeShowsTheBusyCursor_data()
    {
        QTest::addColumn<int>("decodeMilliseconds");
        QTest::addColumn<bool>("busy");
        // The rows lie well to either side of the point where the view starts to show the busy
        // cursor: no delay at all, and 400 milliseconds.
        QTest::newRow("quick decode: no flicker") << 0 << false;
        QTest::newRow("slow decode: busy cursor") << 400 << true;
    }

    // The image view decodes while it paints; a person waiting for a slow decode sees the busy
    // cursor while it runs, and the usual one again afterwards.
    void slowDecodeShowsTheBusyCursor()
    {
        QFETCH(int, decodeMilliseconds);
        QFETCH(bool, busy);

        testing::StartFolder start;
        start.picture("shown.bmp", 40, 30, Qt::blue);
        Result<picture::Picture> loaded =
                picture::load(QFile::encodeName(start.file("shown.bmp")).toStdString());
        QVERIFY(loaded.ok());
        auto slow = std::make_shared<SlowSource>(loaded.value(), decodeMilliseconds);

        Panel panel;
        panel.Show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.widget()));
        panel.view.setStretch(true);
        panel.view.setPicture(picture::Picture(slow));
        // The cursor is Qt's, of the window's thread: looked at there while the render runs.
        bool busyDuringRender = false;
        QVERIFY(QTest::qWaitFor([&] {
            const QCursor *cursor = QGuiApplication::overrideCursor();
            busyDuringRender = busyDuringRender || (cursor && cursor->shape() == Qt::WaitCursor);
            return slow->renders.load() > 0;
        }));
        const QImage shown = driver::settledGrab(*panel.view.widget());

        QCOMPARE(slow->renders.load(), 1);
        QCOMPARE(busyDuringRender, busy);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::blue));
    }
};

// Supplies main, with the application object that widgets need, and runs the slots above. The
// include below brings in the meta-object code, needed here because the Q_OBJECT class is declared
// in a source file and not in a header.
QTEST_MAIN(tst_Toolkit)
#include "tst_toolkit.moc"
