// Walking from drive to folder to file, and the type boxes' pattern.

#include "support/TestWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QStorageInfo>
#include <QWheelEvent>

#include <functional>

#include <sys/mount.h>
#include <unistd.h>

namespace {

QComboBox &driveBox(frmZinoskop &window)
{
    return *qobject_cast<QComboBox *>(window.drvAuswahl.widget());
}

// The row of the drive box's open list that names `root`; -1 when it offers none.
int rowOfDrive(QComboBox &box, const QString &root)
{
    for (int row = 0; row < box.count(); ++row)
        if (box.itemText(row).section("  [", 0, 0) == root)
            return row;
    return -1;
}

// A person opening the drive box and clicking `root` in its list, however many volumes the
// machine has besides. `meanwhile` runs while the list is open. False when it does not offer
// `root`.
bool pickDrive(frmZinoskop &window, const QString &root,
               const std::function<void()> &meanwhile = {})
{
    QComboBox &box = driveBox(window);
    box.showPopup();
    const int row = rowOfDrive(box, root);
    QAbstractItemView &list = *box.view();
    if (row < 0) {
        box.hidePopup();
        return false;
    }
    if (meanwhile)
        meanwhile();
    const QPoint place = list.visualRect(list.model()->index(row, 0)).center();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, place);
    return !box.view()->isVisible();
}

// A volume of the test's own, bound under /mnt, gone again with the test.
class TestVolume
{
public:
    explicit TestVolume(const QString &source, const QString &suffix = {})
        : m_target(QFile::encodeName(QString("/mnt/zinoskop-test-%1%2").arg(getpid()).arg(suffix)))
    {
        QDir().mkpath(QFile::decodeName(m_target));
        m_mounted = mount(QFile::encodeName(source).constData(), m_target.constData(), nullptr,
                          MS_BIND, nullptr)
                == 0;
        if (!m_mounted)
            rmdir(m_target.constData());
    }
    TestVolume(const TestVolume &) = delete;
    TestVolume &operator=(const TestVolume &) = delete;
    ~TestVolume() { unmount(); }

    bool mounted() const { return m_mounted; }
    QString root() const { return QFile::decodeName(m_target); }
    std::string native() const { return m_target.toStdString(); }
    void unmount()
    {
        if (m_mounted)
            umount(m_target.constData());
        m_mounted = false;
        rmdir(m_target.constData());
    }

private:
    QByteArray m_target;
    bool m_mounted = false;
};

} // namespace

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

    // A drive change moves the folder list to the drive, at its root the first time and at the
    // folder last open on it after, and the file list with it; a drive that has gone gives the
    // message and the selector goes back.
    void driveChange()
    {
        testing::StartFolder start;
        QVERIFY(QDir().mkpath(start.file("volume/Bilder")));
        start.text("volume/on-the-drive.bmp", "no picture");
        start.text("volume/Bilder/deeper.bmp", "no picture");
        TestVolume volume(start.file("volume"));
        if (!volume.mounted())
            QSKIP("no second volume: this test mounts one, which needs root");

        auto window = testing::openWindow();
        const std::string home = window->drvAuswahl.Drive();
        QVERIFY(pickDrive(*window, volume.root()));
        QCOMPARE(window->message(), std::string());
        QCOMPARE(window->drvAuswahl.Drive(), volume.native());
        QCOMPARE(window->dirAuswahl.Path(), volume.native());
        QCOMPARE(window->filAuswahl.Path(), volume.native());
        QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{"on-the-drive.bmp"});
        QCOMPARE(window->state().strBilddatei, std::string());

        testing::openFolder(*window, "Bilder");
        QVERIFY(pickDrive(*window, QString::fromStdString(home)));
        QCOMPARE(window->dirAuswahl.Path(), start.native());
        QCOMPARE(window->filAuswahl.Path(), start.native());
        QVERIFY(pickDrive(*window, volume.root()));
        QCOMPARE(window->dirAuswahl.Path(), volume.native() + "/Bilder");
        QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{"deeper.bmp"});

        QVERIFY(pickDrive(*window, QString::fromStdString(home)));
        QVERIFY(pickDrive(*window, volume.root(), [&] { volume.unmount(); }));
        QVERIFY(!window->message().empty());
        QCOMPARE(window->drvAuswahl.Drive(), home);
        QCOMPARE(window->dirAuswahl.Path(), start.native());
    }

    // The drive box's list is read anew each time it opens: a volume unmounted meanwhile has
    // left it, also the one chosen, which gives way to the volume that now holds its path.
    void unmountedVolumeLeavesTheBox_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("another volume") << false;
        QTest::newRow("the chosen volume") << true;
    }

    void unmountedVolumeLeavesTheBox()
    {
        QFETCH(bool, chosen);
        testing::StartFolder start;
        QVERIFY(QDir().mkpath(start.file("volume")));
        TestVolume volume(start.file("volume"));
        if (!volume.mounted())
            QSKIP("no second volume: this test mounts one, which needs root");
        auto window = testing::openWindow();
        const std::string home = window->drvAuswahl.Drive();
        if (chosen)
            QVERIFY(pickDrive(*window, volume.root()));
        volume.unmount();

        QComboBox &box = driveBox(*window);
        box.showPopup();
        QCOMPARE(rowOfDrive(box, volume.root()), -1);
        box.hidePopup();
        const QString holder = QStorageInfo(QFileInfo(volume.root()).path()).rootPath();
        QCOMPARE(QString::fromStdString(window->drvAuswahl.Drive()),
                 chosen ? holder : QString::fromStdString(home));
    }

    // A wheel notch over the drive box, on its way down the folder list, chooses nothing; once
    // a person has put the focus on the box, it steps as the arrow keys do.
    void wheelOverTheDriveBox_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::newRow("not focused") << false;
        QTest::newRow("focused") << true;
    }

    void wheelOverTheDriveBox()
    {
        QFETCH(bool, focused);
        testing::StartFolder start;
        QVERIFY(QDir().mkpath(start.file("volume")));
        TestVolume volume(start.file("volume"));
        if (!volume.mounted())
            QSKIP("no second volume: this test mounts one, which needs root");
        auto window = testing::openWindow();
        QComboBox &box = driveBox(*window);
        QVERIFY(box.count() > 1);
        QListView &folders = testing::listOf(window->dirAuswahl);
        if (focused)
            box.setFocus(Qt::TabFocusReason);
        else
            folders.setFocus(Qt::TabFocusReason);
        const std::string drive = window->drvAuswahl.Drive();
        const std::string folder = window->dirAuswahl.Path();

        const QPoint middle = box.rect().center();
        const int down = box.currentIndex() + 1 < box.count() ? -120 : 120;
        for (const int turn : {down, -down, down}) {
            QWheelEvent notch(middle, box.mapToGlobal(middle), {}, {0, turn}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&box, &notch);
        }
        QCOMPARE(box.hasFocus(), focused);
        QCOMPARE(window->drvAuswahl.Drive() != drive, focused);
        QCOMPARE(window->dirAuswahl.Path() != folder, focused);
    }

    // A long mount path is cut in the middle, so that the ends that tell two volumes apart
    // stay in sight.
    void driveBoxKeepsTheEndsOfLongPaths()
    {
        testing::StartFolder start;
        QVERIFY(QDir().mkpath(start.file("volume")));
        const QString middle = "-urlaub-in-italien-sommer";
        TestVolume first(start.file("volume"), middle + "-2023");
        TestVolume second(start.file("volume"), middle + "-2024");
        if (!first.mounted() || !second.mounted())
            QSKIP("no second volume: this test mounts one, which needs root");
        auto window = testing::openWindow();
        QComboBox &box = driveBox(*window);
        QVERIFY(box.fontMetrics().horizontalAdvance(first.root()) > box.width());

        QVERIFY(pickDrive(*window, first.root()));
        const QImage showsFirst = box.grab().toImage();
        QVERIFY(pickDrive(*window, second.root()));
        QCOMPARE(window->drvAuswahl.Drive(), second.native());
        QVERIFY2(box.grab().toImage() != showsFirst, "the box shows both volumes alike");
        QCOMPARE(box.itemData(box.currentIndex(), Qt::ToolTipRole).toString(), second.root());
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
