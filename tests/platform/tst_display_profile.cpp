#include "platform/DisplayProfile.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <unistd.h>

// Reads the root window's profile from a real X server that this test starts.
class TestDisplayProfile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void profileAsPublished_data();
    void profileAsPublished();
    void noProfile();

private:
    void publish(const QByteArray &bytes, std::uint8_t format);

    QProcess m_server;
    xcb_connection_t *m_connection = nullptr;
};

void TestDisplayProfile::initTestCase()
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        QSKIP("Xvfb is not installed");
    int fds[2];
    QVERIFY(pipe(fds) == 0);
    m_server.setProgram("Xvfb");
    m_server.setArguments({"-displayfd", QString::number(fds[1]), "-nolisten", "tcp"});
    m_server.setChildProcessModifier([fds] { close(fds[0]); });
    m_server.start();
    QVERIFY(m_server.waitForStarted());
    close(fds[1]);
    QByteArray display;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        display.append(c);
    close(fds[0]);
    QVERIFY2(!display.isEmpty(), "Xvfb gave no display number");
    m_connection = xcb_connect(":" + display, nullptr);
    QVERIFY(!xcb_connection_has_error(m_connection));
}

void TestDisplayProfile::cleanupTestCase()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    m_server.terminate();
    m_server.waitForFinished();
}

void TestDisplayProfile::publish(const QByteArray &bytes, std::uint8_t format)
{
    const char name[] = "_ICC_PROFILE";
    xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(m_connection,
                                  xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
    QVERIFY(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL,
                        format, bytes.size() * 8 / format, bytes.constData());
    free(atom);
    xcb_flush(m_connection);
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

QTEST_GUILESS_MAIN(TestDisplayProfile)
#include "tst_display_profile.moc"
