// Walking from drive to folder to file, and the type boxes' pattern.

#include "support/TestWindow.h"

#include <QComboBox>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// A person choosing a drive with the keyboard.
void pickDrive(frmZinoskop &window, int index)
{
    auto *box = qobject_cast<QComboBox *>(window.drvAuswahl.widget());
    // Read once before the loop, because each key press moves the current index. From row 1 to row
    // 3 this sends Down twice, from 3 to 1 Up twice, and none if the row is already current.
    // Drives in between are selected in passing.
    const int from = box->currentIndex();
    for (int step = 0; step < std::abs(index - from); ++step)
        QTest::keyClick(box, from < index ? Qt::Key_Down : Qt::Key_Up);
}

} // namespace

// Each test lays out its own files under a fresh start folder and then drives the window by clicks
// and keys, comparing the lists' paths and names with the state the form keeps. The files hold
// plain text or nothing, so a load shows itself by the caption "Keine Bilddatei".
class tst_Selection : public QObject
{
    Q_OBJECT

private slots:
    void folderToFile()
    {
        testing::StartFolder start;
        QVERIFY(QDir(start.path()).mkdir("sub"));
        start.text("a.jpg", "no picture");
        start.text("sub/b.jpg", "no picture");
        start.text("sub/c.gif", "no picture");
        auto window = testing::openWindow();
        const std::string sub = start.native() + "/sub";

        testing::openFolder(*window, "sub");
        QCOMPARE(window->dirAuswahl.Path(), sub);
        QCOMPARE(window->filAuswahl.Path(), sub);
        QCOMPARE(window->filAuswahl.names(), (std::vector<std::string>{"b.jpg", "c.gif"}));
        QCOMPARE(window->state().strBilddatei,
                 std::string()); // nothing loads until a file is chosen
        // The caption still reads 100 %, which shows that no load was tried: either file here
        // would have turned it into "Keine Bilddatei".
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));

        QListView &files = testing::listOf(window->filAuswahl);
        testing::clickRow(files, "b.jpg");
        QCOMPARE(window->state().strBilddatei, sub + "/b.jpg");
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Keine Bilddatei"));

        // The arrow keys walk the folder, each file chosen in turn.
        QTest::keyClick(&files, Qt::Key_Down);
        QCOMPARE(window->state().strBilddatei, sub + "/c.gif");

        // Back up with the keyboard: the file list follows, the chosen file stays.
        QListView &folders = testing::listOf(window->dirAuswahl);
        folders.setFocus();
        // The parent's row is found by the last part of the start path, "abc" for "/tmp/abc".
        // Setting the current index only moves the cursor; the folder opens with the Return key
        // below.
        folders.setCurrentIndex(
                testing::indexOf(folders, testing::rowOf(folders, start.path().section('/', -1))));
        QTest::keyClick(&folders, Qt::Key_Return);
        QCOMPARE(window->dirAuswahl.Path(), start.native());
        QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{"a.jpg"});
        QCOMPARE(window->state().strBilddatei, sub + "/c.gif");
        QCOMPARE(window->message(), std::string());
    }

    // The separator goes in unconditionally, so a file in the root gets two.
    void rootFileGetsTwoSeparators()
    {
        testing::StartFolder start;
        // The process id keeps two runs at the same time from sharing one file in the root folder.
        const QString name = QString("zinoskop-probe-%1.jpg").arg(getpid());
        QFile probe("/" + name);
        if (!probe.open(QIODevice::WriteOnly))
            QSKIP("the root folder is not writable here");
        probe.close();
        auto window = testing::openWindow();
        testing::openFolder(*window, "/");
        QCOMPARE(window->dirAuswahl.Path(), std::string("/"));
        testing::clickRow(testing::listOf(window->filAuswahl), name);
        // The click has already tried the load, so the file can go now. It goes before the
        // comparisons below because a failing QCOMPARE returns at once and would leave it in the
        // root folder.
        probe.remove();
        QCOMPARE(QString::fromStdString(window->state().strBilddatei), "//" + name);
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Keine Bilddatei"));
    }

    void unreadableFolderShowsMessage()
    {
        testing::StartFolder start;
        QVERIFY(QDir(start.path()).mkdir("gone"));
        auto window = testing::openWindow();
        // Removed only after the window has filled its folder list, so that the row is still there
        // to be opened.
        QVERIFY(QDir(start.path()).rmdir("gone"));
        testing::openFolder(*window, "gone");
        QCOMPARE(window->dirAuswahl.Path(), start.native());
        QVERIFY(QString::fromStdString(window->message()).contains("gibt es nicht"));
    }

    // A drive change moves the folder list to the drive's root and the file list with it;
    // a drive that has gone gives the message and the selector goes back.
    void driveChange()
    {
        testing::StartFolder start;
        const QString mountPoint = QString("/mnt/zinoskop-test-%1").arg(getpid());
        QVERIFY(QDir().mkpath(start.file("volume")));
        start.text("volume/on-the-drive.bmp", "no picture");
        QDir().mkpath(mountPoint);
        const QByteArray target = QFile::encodeName(mountPoint);
        // A bind mount makes an ordinary temporary folder appear as a volume of its own, without
        // needing a device.
        if (mount(QFile::encodeName(start.file("volume")).constData(), target.constData(), nullptr,
                  MS_BIND, nullptr)
            != 0) {
            // The guard below does not exist yet, so the mount point has to be removed by hand
            // before the skip returns.
            QDir().rmdir(mountPoint);
            QSKIP("no second volume: this test mounts one, which needs root");
        }
        // Undoes the mount on every way out, a failed check included. Locals are destroyed in
        // reverse order: the window, declared later, goes first, then the mount, and last the
        // start folder that the mount shows. After the explicit unmount further down, both calls
        // simply fail and their results are ignored.
        struct Unmount
        {
            QByteArray target;
            ~Unmount()
            {
                umount(target.constData());
                rmdir(target.constData());
            }
        } unmount{target};

        // Opened after the mount, so that the new volume is there when the drive box is filled.
        auto window = testing::openWindow();
        const std::string before = window->drvAuswahl.Drive();
        auto *box = qobject_cast<QComboBox *>(window->drvAuswahl.widget());
        const int index = box->findText(mountPoint);
        QVERIFY2(index >= 0, "the mounted volume is not offered");
        const int home = box->currentIndex();

        pickDrive(*window, index);
        QCOMPARE(window->message(), std::string());
        QCOMPARE(window->drvAuswahl.Drive(), target.toStdString());
        QCOMPARE(window->dirAuswahl.Path(), target.toStdString());
        QCOMPARE(window->filAuswahl.Path(), target.toStdString());
        QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{"on-the-drive.bmp"});
        QCOMPARE(window->state().strBilddatei, std::string());

        pickDrive(*window, home);
        // The value compared is the drive itself, so going back to a drive lands in its root and
        // not in the start folder the window opened with.
        QCOMPARE(window->dirAuswahl.Path(), before);

        // Unmounting comes first, as a folder that is still a mount point cannot be removed. The
        // pick below uses the index found earlier, so it relies on the box still offering the
        // drive that has gone.
        umount(target.constData());
        rmdir(target.constData());
        pickDrive(*window, index);
        QVERIFY(!window->message().empty());
        QCOMPARE(window->drvAuswahl.Drive(), before);
        QCOMPARE(window->dirAuswahl.Path(), before);
    }

    void typeBoxesBuildThePattern_data()
    {
        // Each number in the clicks toggles one box: 0 jpg, 1 bmp, 2 wmf, 3 gif, 4 ico. The window
        // starts with 0, 1 and 3 ticked, so {0, 1} leaves "*.gif" and {2} adds "*.wmf" between bmp
        // and gif.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("wmf ticked") << QList<int>{2} << "*.jpg;*.bmp;*.wmf;*.gif"
                                    << QStringList{"a.jpg", "b.bmp", "c.wmf", "d.gif"};
        QTest::newRow("all five") << QList<int>{2, 4} << "*.jpg;*.bmp;*.wmf;*.gif;*.ico"
                                  << QStringList{"a.jpg", "b.bmp", "c.wmf", "d.gif", "e.ico"};
        QTest::newRow("one left") << QList<int>{0, 1} << "*.gif" << QStringList{"d.gif"};
        // An empty pattern has to list nothing, not every file.
        QTest::newRow("none left") << QList<int>{0, 1, 3} << "" << QStringList{};
        QTest::newRow("wmf ticked and cleared: box order")
                << QList<int>{2, 2} << "*.jpg;*.bmp;*.gif"
                << QStringList{"a.jpg", "b.bmp", "d.gif"};
        // Appending in the order of the clicks would end in "*.gif;*.ico;*.wmf"; the expected
        // pattern follows the boxes instead.
        QTest::newRow("ticked in reverse")
                << QList<int>{4, 2} << "*.jpg;*.bmp;*.wmf;*.gif;*.ico"
                << QStringList{"a.jpg", "b.bmp", "c.wmf", "d.gif", "e.ico"};
    }

    void typeBoxesBuildThePattern()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QString, pattern);
        QFETCH(QStringList, listed);
        testing::StartFolder start;
        // No box stands for png, so the last file must stay out of the list in every row.
        for (const char *name : {"a.jpg", "b.bmp", "c.wmf", "d.gif", "e.ico", "f.png"})
            start.text(name, "no picture");
        auto window = testing::openWindow();
        // A file is chosen first so that the checks at the end can tell whether refilling the list
        // disturbs the choice. In the rows that clear box 0, a.jpg even leaves the list while its
        // path and caption must stay.
        testing::clickRow(testing::listOf(window->filAuswahl), "a.jpg");
        const std::string chosen = window->state().strBilddatei;
        const std::string caption = window->lblMaßstab.Caption();

        for (int index : clicks)
            testing::click(window->chkDateityp(int16_t(index)));
        QCOMPARE(QString::fromStdString(window->filAuswahl.Pattern()), pattern);
        QCOMPARE(QString::fromStdString(window->state().strMuster), pattern);
        QCOMPARE(testing::rows(testing::listOf(window->filAuswahl)), listed);
        QCOMPARE(window->filAuswahl.FileName(), std::string()); // nothing chosen after a refill
        QCOMPARE(window->state().strBilddatei, chosen);
        QCOMPARE(window->lblMaßstab.Caption(), caption);
    }
};

QTEST_MAIN(tst_Selection)
#include "tst_selection.moc"
