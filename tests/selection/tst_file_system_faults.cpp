// A hostile file system under the real window: files and folders that change, vanish or lock
// the user out between listing and choice, entries that are no regular file or folder, awkward
// names and paths, and a very large folder. Each ends in a picture, "Keine Bilddatei" or a short
// German message, and the window goes on working.

#include "driver/Person.h"
#include "support/SocketFile.h"
#include "support/TestWindow.h"

#include "Fixtures.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string noPicture = "Keine Bilddatei";

// A picture of one colour in the format Qt writes under `format`.
QByteArray pictureBytes(QSize size, const char *format = "bmp", QColor colour = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return fixtures::encoded(image, format);
}

// Writes `bytes` to `path` (the file system's own bytes) in place, keeping the file's inode.
bool writeInPlace(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// The shown picture's size in pixels, as the image view took it at 100 %.
QSize shownAt100(const frmZinoskop &window)
{
    return {int(window.imgAnzeige.Width() / 15), int(window.imgAnzeige.Height() / 15)};
}

// Makes the window paint its field now, which decodes the picture on show.
void paint(const frmZinoskop &window)
{
    driver::settledGrab(*window.picAnzeige.widget());
}

bool isScaleCaption(const std::string &caption)
{
    return QString::fromStdString(caption).contains(QRegularExpression("^Darstellung: \\d+ %$"));
}

// Root reads and enters every folder: a permission case runs again in a copy of this program as
// nobody. 77: it could not be started so.
constexpr int CannotRunAsNobody = 77;

int rerunAsNobody(const char *testFunction)
{
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return CannotRunAsNobody;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (::chdir("/") != 0 || setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
            _exit(CannotRunAsNobody);
        setenv("TMPDIR", "/tmp", 1); // its temporary folders go where nobody may write
        char self[] = "/proc/self/exe";
        char function[256];
        std::snprintf(function, sizeof function, "%s", testFunction);
        char *arguments[] = {self, function, nullptr};
        execv(self, arguments);
        _exit(CannotRunAsNobody);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return CannotRunAsNobody;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

class tst_FileSystemFaults : public QObject
{
    Q_OBJECT

private slots:
    void fileChangesAfterListing_data();
    void fileChangesAfterListing();
    void fileRewrittenWhileShown();
    void folderGoesWhileShown_data();
    void folderGoesWhileShown();
    void subfolderGoesWhileShown();
    void folderWithoutPermission_data();
    void folderWithoutPermission();
    void entriesThatAreNoFileOrFolder();
    void awkwardNames_data();
    void awkwardNames();
    void longPaths();
    void hundredThousandFiles();
};

// The list was filled while the file was one thing; then it became another, before the first
// click or between two display-mode changes. Each load reads the file as it is now.
void tst_FileSystemFaults::fileChangesAfterListing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("betweenModeChanges");
    QTest::addColumn<QSize>("shown"); // empty: "Keine Bilddatei"

    for (const bool between : {false, true}) {
        const char *when = between ? "between display-mode changes" : "before the click";
        QTest::addRow("replaced by another picture, %s", when)
                << "replaced" << between << QSize(30, 20);
        QTest::addRow("rewritten in place, %s", when) << "rewritten" << between << QSize(30, 20);
        QTest::addRow("grown, %s", when) << "grown" << between << QSize(100, 50);
        QTest::addRow("cut inside its header, %s", when) << "cut" << between << QSize();
        QTest::addRow("deleted, %s", when) << "deleted" << between << QSize();
        QTest::addRow("a socket now, %s", when) << "socket" << between << QSize();
    }
}

void tst_FileSystemFaults::fileChangesAfterListing()
{
    QFETCH(QString, change);
    QFETCH(bool, betweenModeChanges);
    QFETCH(QSize, shown);

    testing::StartFolder start;
    const QByteArray path = QFile::encodeName(start.file("victim.bmp"));
    const QByteArray original = pictureBytes({100, 50});
    QVERIFY(writeInPlace(path, original));
    auto window = testing::openWindow();
    QListView &files = testing::listOf(window->filAuswahl);
    if (betweenModeChanges) {
        testing::clickRow(files, "victim.bmp");
        QCOMPARE(shownAt100(*window), QSize(100, 50));
    }

    if (change == "replaced") {
        const QByteArray other = path + ".new";
        QVERIFY(writeInPlace(other, pictureBytes({30, 20}, "bmp", Qt::blue)));
        QCOMPARE(::rename(other.constData(), path.constData()), 0);
    } else if (change == "rewritten") {
        QVERIFY(writeInPlace(path, pictureBytes({30, 20}, "bmp", Qt::blue)));
    } else if (change == "grown") {
        QVERIFY(writeInPlace(path, original + QByteArray(100000, '\x55')));
    } else if (change == "cut") {
        QVERIFY(writeInPlace(path, original.left(20)));
    } else if (change == "deleted") {
        QCOMPARE(::unlink(path.constData()), 0);
    } else if (change == "socket") {
        QCOMPARE(::unlink(path.constData()), 0);
        QVERIFY(testing::makeSocket(path));
    }

    if (betweenModeChanges) {
        testing::clickRow(testing::listOf(window->lstGröße), 4); // 200 %
        testing::clickRow(testing::listOf(window->lstGröße), 3); // back to 100 %
    } else {
        testing::clickRow(files, "victim.bmp");
    }
    paint(*window);
    if (shown.isEmpty()) {
        QCOMPARE(window->lblMaßstab.Caption(), noPicture);
        QVERIFY(!window->imgAnzeige.Visible());
    } else {
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));
        QCOMPARE(shownAt100(*window), shown);
    }
    QCOMPARE(window->message(), std::string());

    // The window goes on: the file as it was shows again.
    ::unlink(path.constData());
    QVERIFY(writeInPlace(path, original));
    testing::clickRow(files, "victim.bmp");
    QCOMPARE(shownAt100(*window), QSize(100, 50));
}

// A file that another program rewrites over and over, in place and by renaming, sometimes cut
// short or no picture at all, while the window loads and draws it at every zoom step.
void tst_FileSystemFaults::fileRewrittenWhileShown()
{
    testing::StartFolder start;
    const QByteArray path = QFile::encodeName(start.file("busy.bmp"));
    const QList<QByteArray> versions = {pictureBytes({300, 200}),
                                        pictureBytes({20, 700}, "bmp", Qt::blue),
                                        pictureBytes({300, 200}).left(5000), QByteArray(3000, 'x')};
    QVERIFY(writeInPlace(path, versions[0]));
    auto window = testing::openWindow();
    testing::clickRow(testing::listOf(window->filAuswahl), "busy.bmp");

    std::atomic<bool> stop = false;
    std::atomic<int> rewrites = 0;
    std::thread writer([&] {
        const QByteArray renamed = path + ".tmp";
        for (int i = 0; !stop; ++i) {
            const QByteArray &bytes = versions[i % versions.size()];
            if (i % 3 == 0) {
                writeInPlace(renamed, bytes);
                ::rename(renamed.constData(), path.constData());
            } else {
                // In place and in pieces, so that a read may see any length of it.
                const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                for (qsizetype at = 0; fd >= 0 && at < bytes.size(); at += 997)
                    (void)::write(fd, bytes.constData() + at,
                                  size_t(qMin<qsizetype>(997, bytes.size() - at)));
                if (fd >= 0)
                    ::close(fd);
            }
            ++rewrites;
        }
    });

    QElapsedTimer timer;
    timer.start();
    int loads = 0;
    for (; timer.elapsed() < 1500; ++loads) {
        testing::clickRow(testing::listOf(window->lstGröße), 1 + loads % 5);
        paint(*window);
        const std::string caption = window->lblMaßstab.Caption();
        QVERIFY2(caption == noPicture || isScaleCaption(caption), caption.c_str());
    }
    stop = true;
    writer.join();
    qInfo("%d loads while the file was rewritten %d times", loads, int(rewrites));
    QVERIFY(rewrites > 10);

    QVERIFY(writeInPlace(path, versions[1]));
    testing::clickRow(testing::listOf(window->lstGröße), 4);
    testing::clickRow(testing::listOf(window->lstGröße), 3);
    QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));
    QCOMPARE(shownAt100(*window), QSize(20, 700));
}

void tst_FileSystemFaults::folderGoesWhileShown_data()
{
    QTest::addColumn<bool>("renamed");
    QTest::newRow("deleted") << false;
    QTest::newRow("renamed") << true;
}

// The lists still show a folder that is gone: a file chosen in it is no picture, a subfolder
// and a type box give the message, and the folder's parent still opens.
void tst_FileSystemFaults::folderGoesWhileShown()
{
    QFETCH(bool, renamed);
    testing::StartFolder start;
    QVERIFY(QDir().mkpath(start.file("shown/sub")));
    start.picture("shown/a.bmp", 10, 10);
    start.picture("elsewhere.bmp", 10, 10);
    auto window = testing::openWindow();
    testing::openFolder(*window, "shown");
    QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{"a.bmp"});

    if (renamed)
        QVERIFY(QDir(start.path()).rename("shown", "moved"));
    else
        QVERIFY(QDir(start.file("shown")).removeRecursively());

    testing::clickRow(testing::listOf(window->filAuswahl), "a.bmp");
    QCOMPARE(window->lblMaßstab.Caption(), noPicture);
    QCOMPARE(window->message(), std::string());

    testing::click(window->chkDateityp(4));
    QVERIFY2(QString::fromStdString(window->message()).contains("gibt es nicht"),
             window->message().c_str());
    // A double-click on one of its entries says so and brings both lists to the nearest folder
    // that is still there.
    testing::openFolder(*window, "sub");
    QVERIFY2(QString::fromStdString(window->message()).contains("gibt es nicht"),
             window->message().c_str());
    QCOMPARE(window->dirAuswahl.Path(), start.native());
    QCOMPARE(window->filAuswahl.Path(), start.native());
    QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{"elsewhere.bmp"});
    QCOMPARE(testing::rowOf(testing::listOf(window->dirAuswahl), "shown"), -1);
    testing::clickRow(testing::listOf(window->filAuswahl), "elsewhere.bmp");
    QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));
}

// A subfolder that went while its parent is open: the message, and the folder list shown anew
// without it, still on the open folder.
void tst_FileSystemFaults::subfolderGoesWhileShown()
{
    testing::StartFolder start;
    QVERIFY(QDir().mkpath(start.file("gone")));
    QVERIFY(QDir().mkpath(start.file("kept")));
    start.picture("a.bmp", 10, 10);
    auto window = testing::openWindow();
    QVERIFY(QDir(start.file("gone")).removeRecursively());

    testing::openFolder(*window, "gone");
    QVERIFY2(QString::fromStdString(window->message()).contains("gibt es nicht"),
             window->message().c_str());
    QCOMPARE(window->dirAuswahl.Path(), start.native());
    QListView &folders = testing::listOf(window->dirAuswahl);
    QCOMPARE(testing::rowOf(folders, "gone"), -1);
    QVERIFY(testing::rowOf(folders, "kept") >= 0);
    QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{"a.bmp"});
}

void tst_FileSystemFaults::folderWithoutPermission_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("opens");
    // Without read permission the folder cannot be listed; without search permission it can,
    // but nothing in it can be opened.
    QTest::newRow("no read permission") << 0300 << false;
    QTest::newRow("no search permission") << 0600 << true;
    QTest::newRow("neither") << 0 << false;
}

void tst_FileSystemFaults::folderWithoutPermission()
{
    QFETCH(int, mode);
    QFETCH(bool, opens);
    if (geteuid() == 0) {
        const QByteArray function =
                QByteArray("folderWithoutPermission:") + QTest::currentDataTag();
        const int status = rerunAsNobody(function.constData());
        if (status == CannotRunAsNobody)
            QSKIP("running as root, who may read every folder, and this test cannot run as "
                  "nobody here");
        QCOMPARE(status, 0);
        return;
    }

    testing::StartFolder start;
    QVERIFY(QDir().mkpath(start.file("locked")));
    start.picture("locked/inside.bmp", 10, 10);
    start.picture("outside.bmp", 12, 12);
    QCOMPARE(::chmod(QFile::encodeName(start.file("locked")).constData(), mode_t(mode)), 0);
    auto restore = qScopeGuard(
            [&] { ::chmod(QFile::encodeName(start.file("locked")).constData(), 0755); });
    auto window = testing::openWindow();

    testing::openFolder(*window, "locked");
    if (opens) {
        QCOMPARE(window->dirAuswahl.Path(), start.native() + "/locked");
        QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{"inside.bmp"});
        testing::clickRow(testing::listOf(window->filAuswahl), "inside.bmp");
        QCOMPARE(window->lblMaßstab.Caption(), noPicture);
        QCOMPARE(window->message(), std::string());
        testing::openFolder(*window, start.path().section('/', -1));
    } else {
        QVERIFY2(QString::fromStdString(window->message()).contains("kann nicht gelesen werden"),
                 window->message().c_str());
        QCOMPARE(window->dirAuswahl.Path(), start.native());
    }
    testing::clickRow(testing::listOf(window->filAuswahl), "outside.bmp");
    QCOMPARE(shownAt100(*window), QSize(12, 12));
}

// A FIFO, a socket, links that lead nowhere or in a circle, and a folder with a picture's name:
// the file list offers regular files only, the folder list folders only, and nothing blocks.
void tst_FileSystemFaults::entriesThatAreNoFileOrFolder()
{
    testing::StartFolder start;
    const auto native = [&](const char *name) { return QFile::encodeName(start.file(name)); };
    start.picture("picture.bmp", 10, 10);
    QCOMPARE(::mkfifo(native("fifo.jpg").constData(), 0644), 0);
    QVERIFY(testing::makeSocket(native("socket.jpg")));
    QVERIFY(QDir().mkdir(start.file("folder.jpg")));
    QCOMPARE(::symlink("nowhere.jpg", native("dangling.jpg").constData()), 0);
    QCOMPARE(::symlink("loop-b.jpg", native("loop-a.jpg").constData()), 0);
    QCOMPARE(::symlink("loop-a.jpg", native("loop-b.jpg").constData()), 0);
    QCOMPARE(::symlink("folder.jpg", native("link-to-folder").constData()), 0);
    QCOMPARE(::symlink("picture.bmp", native("link-to-picture.jpg").constData()), 0);

    auto window = testing::openWindow();
    QCOMPARE(window->filAuswahl.names(),
             (std::vector<std::string>{"link-to-picture.jpg", "picture.bmp"}));
    const QStringList folders = testing::rows(testing::listOf(window->dirAuswahl));
    QCOMPARE(folders.mid(folders.size() - 2), (QStringList{"folder.jpg", "link-to-folder"}));

    testing::clickRow(testing::listOf(window->filAuswahl), "link-to-picture.jpg");
    QCOMPARE(shownAt100(*window), QSize(10, 10));
    testing::openFolder(*window, "folder.jpg");
    QCOMPARE(window->dirAuswahl.Path(), start.native() + "/folder.jpg");
    QCOMPARE(window->message(), std::string());
}

void tst_FileSystemFaults::awkwardNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9 au lait.jpg");
    QTest::newRow("spaces") << QByteArray("  two  spaces .jpg");
    QTest::newRow("quotes") << QByteArray("\"double\" and 'single'.jpg");
    QTest::newRow("percent") << QByteArray("100%25 %s %n.jpg");
    QTest::newRow("semicolon") << QByteArray("a;b.jpg");
    QTest::newRow("wildcards") << QByteArray("*?[a-z].jpg");
    QTest::newRow("newline") << QByteArray("first\nsecond.jpg");
    QTest::newRow("backslash") << QByteArray("back\\slash.jpg");
}

// The file list shows such a name, and a click loads the file it names.
void tst_FileSystemFaults::awkwardNames()
{
    QFETCH(QByteArray, name);
    testing::StartFolder start;
    const QByteArray path = QFile::encodeName(start.path()) + '/' + name;
    QVERIFY(writeInPlace(path, pictureBytes({14, 9}, "jpg")));
    auto cleanup = qScopeGuard([&] { ::unlink(path.constData()); });

    auto window = testing::openWindow();
    QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{name.toStdString()});
    testing::clickRow(testing::listOf(window->filAuswahl), 0);
    QCOMPARE(window->state().strBilddatei, path.toStdString());
    QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));
    QCOMPARE(shownAt100(*window), QSize(14, 9));
}

// A folder path of 4 000 bytes, in folders of up to 250: the lists work there, and a file whose
// path would be longer than the system takes is no picture.
void tst_FileSystemFaults::longPaths()
{
    testing::StartFolder start;
    QByteArray deep = QFile::encodeName(start.path());
    while (deep.size() < 4000)
        deep += '/' + QByteArray(qMin<qsizetype>(249, 4000 - deep.size() - 1), 'd');
    QCOMPARE(deep.size(), 4000);
    QVERIFY(QDir().mkpath(QFile::decodeName(deep)));
    QVERIFY(writeInPlace(deep + "/short.bmp", pictureBytes({16, 8})));
    // Made from inside the folder: its own path is longer than open() takes.
    const QByteArray longName = QByteArray(200, 'n') + ".bmp";
    QVERIFY(QDir::setCurrent(QFile::decodeName(deep)));
    QVERIFY(writeInPlace(longName, pictureBytes({16, 8})));
    auto cleanup = qScopeGuard([&] {
        QDir::setCurrent(QFile::decodeName(deep));
        ::unlink(longName.constData());
    });
    QVERIFY(deep.size() + 1 + longName.size() > PATH_MAX);

    auto window = testing::openWindow();
    QCOMPARE(window->dirAuswahl.Path(), deep.toStdString());
    QCOMPARE(window->filAuswahl.names(),
             (std::vector<std::string>{longName.toStdString(), "short.bmp"}));
    testing::clickRow(testing::listOf(window->filAuswahl), "short.bmp");
    QCOMPARE(shownAt100(*window), QSize(16, 8));
    testing::clickRow(testing::listOf(window->filAuswahl), QFile::decodeName(longName));
    QCOMPARE(window->lblMaßstab.Caption(), noPicture);
    QCOMPARE(window->message(), std::string());
}

// A folder of 100 000 files lists them all in a person's order; the time it took is printed.
void tst_FileSystemFaults::hundredThousandFiles()
{
    testing::StartFolder start;
    constexpr int count = 100000;
    QVERIFY(QDir().mkdir(start.file("many")));
    const QByteArray folder = QFile::encodeName(start.file("many"));
    for (int i = 0; i < count; ++i) {
        const QByteArray name = folder + "/img" + QByteArray::number(i) + ".jpg";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QVERIFY(writeInPlace(folder + "/img99999.jpg", pictureBytes({5, 5}, "jpg")));
    auto window = testing::openWindow();

    QElapsedTimer timer;
    timer.start();
    testing::openFolder(*window, "many");
    const qint64 listed = timer.elapsed();
    qInfo("100 000 files listed in %lld ms", listed);
    const std::vector<std::string> names = window->filAuswahl.names();
    QCOMPARE(names.size(), size_t(count));
    QCOMPARE(names.front(), std::string("img0.jpg"));
    QCOMPARE(names[2], std::string("img2.jpg"));
    QCOMPARE(names.back(), std::string("img99999.jpg"));

    QListView &files = testing::listOf(window->filAuswahl);
    testing::clickRow(files, count - 1);
    QCOMPARE(shownAt100(*window), QSize(5, 5));
    testing::clickRow(files, 0);
    QCOMPARE(window->lblMaßstab.Caption(), noPicture);
}

QTEST_MAIN(tst_FileSystemFaults)
#include "tst_file_system_faults.moc"
