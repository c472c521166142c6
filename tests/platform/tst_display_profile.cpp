/*
 * Checks that an ICC profile set as a property on an X root window is read back byte for byte, and
 * that it changes the colours a loaded picture is rendered in. `main` starts the server first,
 * because its constructor sets the environment from which QGuiApplication picks its platform and
 * display. The test object opens a second connection to that display and sets the property there,
 * while the picture test reads it through Qt. If no server came up, the display name stays empty
 * and the run is skipped.
 */
#include "platform/DisplayProfile.h"

#include "JpegBytes.h"
#include "picture/Loader.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <unistd.h>

namespace {

// A real X server of the test's own, started before Qt so that Qt's xcb platform talks to it.
class XServer
{
public:
    // Every early return leaves `m_display` empty and the environment untouched, which
    // `initTestCase` takes as the sign to skip.
    XServer()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_process.setProgram("Xvfb");
        m_process.setArguments({"-displayfd", QString::number(fds[1]), "-nolisten", "tcp"});
        // Runs in the child before Xvfb starts: it needs only the write end, whose number it was
        // given as an argument.
        m_process.setChildProcessModifier([fds] { close(fds[0]); });
        m_process.start();
        // Must follow `start()`, so that the child has inherited the write end. With the parent's
        // copy closed, `read` returns 0 if Xvfb exits without writing a number, instead of
        // blocking forever.
        close(fds[1]);
        QByteArray number;
        char c = 0;
        while (m_process.state() != QProcess::NotRunning && read(fds[0], &c, 1) == 1 && c != '\n')
            number.append(c);
        close(fds[0]);
        if (!number.isEmpty()) {
            // Xvfb writes the number of the display it picked and a newline, so "99\n" becomes
            // ":99".
            m_display = ":" + number;
            qputenv("DISPLAY", m_display);
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
    }
    ~XServer()
    {
        m_process.terminate();
        m_process.waitForFinished();
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    QByteArray display() const { return m_display; }

private:
    QProcess m_process;
    QByteArray m_display;
};

// Empty if the file cannot be opened; the caller checks for that.
QByteArray ghostscriptProfile(const char *name)
{
    QFile file(QString("/usr/share/color/icc/ghostscript/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Reads the root window's profile from a real X server that this test starts.
class TestDisplayProfile : public QObject
{
    Q_OBJECT

public:
    explicit TestDisplayProfile(QByteArray display) : m_display(std::move(display)) { }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void profileAsPublished_data();
    void profileAsPublished();
    void noProfile();
    void picturesShownInIt();

private:
    void publish(const QByteArray &bytes, std::uint8_t format);

    QByteArray m_display;
    xcb_connection_t *m_connection = nullptr;
};

void TestDisplayProfile::initTestCase()
{
    if (m_display.isEmpty())
        QSKIP("no X server: Xvfb is not installed or did not start");
    m_connection = xcb_connect(m_display, nullptr);
    // `xcb_connect` returns an object even on failure, so the error has to be asked for.
    QVERIFY(!xcb_connection_has_error(m_connection));
}

void TestDisplayProfile::cleanupTestCase()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void TestDisplayProfile::publish(const QByteArray &bytes, std::uint8_t format)
{
    const char name[] = "_ICC_PROFILE";
    // The 0 has the server create the atom if it does not exist yet; `sizeof name - 1` leaves out
    // the terminating null.
    xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
    QVERIFY(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // The length counts units of `format` bits, not bytes: 16 bytes are 16 units at format 8 but 4
    // at format 32. Replacing drops what an earlier test left on the root window.
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL,
                        format, bytes.size() * 8 / format, bytes.constData());
    free(atom);
    // A round trip: the server has made the change before anyone else asks for it.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void TestDisplayProfile::profileAsPublished_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("small") << QByteArray("a profile's bytes");
    QByteArray large(3 << 20, 0);
    for (int i = 0; i < large.size(); ++i)
        large[i] = char(i * 31);
    QTest::newRow("3 MiB, read in more than one request's worth") << large;
}

void TestDisplayProfile::profileAsPublished()
{
    QFETCH(QByteArray, bytes);
    publish(bytes, 8);
    const std::vector<std::uint8_t> read = platform::rootWindowProfile(m_connection, 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(read.data()), qsizetype(read.size())),
             bytes);
}

void TestDisplayProfile::noProfile()
{
    // Not 8-bit data: no profile.
    publish(QByteArray(16, 'x'), 32);
    QVERIFY(platform::rootWindowProfile(m_connection, 0).empty());
    // A screen that is not there, and no connection.
    QVERIFY(platform::rootWindowProfile(m_connection, 5).empty());
    QVERIFY(platform::rootWindowProfile(nullptr, 0).empty());
}

// Through Qt's own connection to the pictures: a red tagged as sRGB keeps its numbers on an sRGB
// display and loses saturation on one of a far wider gamut (ROMM RGB), whose red lies beyond it.
void TestDisplayProfile::picturesShownInIt()
{
    const QByteArray srgb = ghostscriptProfile("srgb.icc");
    const QByteArray romm = ghostscriptProfile("rommrgb.icc");
    QVERIFY2(!srgb.isEmpty() && !romm.isEmpty(), "Ghostscript's profiles are not installed");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    QFile file(folder.filePath("red.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(jpegbytes::encoded(red, {.quality = 100, .iccProfile = srgb}));
    file.close();
    // The order matters: the profile must be on the root window before `useDisplayProfile`, and
    // the picture is loaded after that. A failed load gives 0, whose red and green of 0 fail both
    // checks below.
    const auto shown = [&](const QByteArray &display) {
        publish(display, 8);
        platform::useDisplayProfile();
        const auto picture = picture::load(file.fileName().toStdString());
        return picture.ok()
                ? picture.value().render(QSize(16, 16), QRect(0, 0, 16, 16)).image.pixel(8, 8)
                : QRgb(0);
    };
    // An empty array publishes a property of length zero, and the picture is then expected to look
    // as on sRGB.
    const QRgb onSrgb = shown({});
    const QRgb onRomm = shown(romm);
    QVERIFY2(qRed(onSrgb) > 245 && qGreen(onSrgb) < 10 && qBlue(onSrgb) < 10,
             qPrintable(QString::number(onSrgb, 16)));
    QVERIFY2(qRed(onRomm) < 235 && qGreen(onRomm) > 30, qPrintable(QString::number(onRomm, 16)));
}

int main(int argc, char *argv[])
{
    // Declared first and so destroyed last: Qt and the test are gone before the server is
    // terminated.
    const XServer server;
    const QGuiApplication application(argc, argv);
    TestDisplayProfile test(server.display());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_display_profile.moc"
