// The window's lists as a person meets them: a choice that a click cannot undo, the first step
// into a file list, refilled lists at their top, long names, the one-line zoom list.

#include "support/TestWindow.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <unistd.h>

#include <map>

namespace {

// The zoom list's rows as a person sees them: how many pixels of the view each row covers.
int coveredPixels(const QListView &list, int row)
{
    return list.visualRect(testing::indexOf(list, row))
            .intersected(list.viewport()->rect())
            .height();
}

// Whether the view shows the selection's colour anywhere (as the style draws it, give or take a
// shade).
bool showsHighlight(QListView &list)
{
    const QImage shot = list.viewport()->grab().toImage();
    const QColor highlight = list.palette().color(QPalette::Active, QPalette::Highlight);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (const QColor seen = shot.pixelColor(x, y); std::abs(seen.red() - highlight.red())
                        + std::abs(seen.green() - highlight.green())
                        + std::abs(seen.blue() - highlight.blue())
                < 24)
                return true;
    return false;
}

} // namespace

class tst_Lists : public QObject
{
    Q_OBJECT

private slots:
    void clickKeepsTheChoice_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("byKey");
        for (const char *list : {"zoom", "folders", "files"}) {
            QTest::addRow("%s, Ctrl+click", list) << list << false;
            QTest::addRow("%s, Ctrl+Space", list) << list << true;
        }
    }

    // Ctrl+click on the chosen entry, or Ctrl+Space on it, leaves it chosen; for the zoom list
    // the next picture is still shown at the chosen scale.
    void clickKeepsTheChoice()
    {
        QFETCH(QString, list);
        QFETCH(bool, byKey);
        testing::StartFolder start;
        QVERIFY(QDir(start.path()).mkdir("sub"));
        start.picture("a.bmp", 40, 20);
        start.picture("b.bmp", 30, 10);
        auto window = testing::openWindow();
        const std::map<QString, const toolkit::Control *> controls{{"zoom", &window->lstGröße},
                                                                   {"folders", &window->dirAuswahl},
                                                                   {"files", &window->filAuswahl}};
        QListView &view = testing::listOf(*controls.at(list));
        if (list == "files")
            testing::clickRow(view, "a.bmp");
        if (list == "zoom")
            testing::clickRow(view, 5);
        const QModelIndexList before = view.selectionModel()->selectedIndexes();
        QCOMPARE(before.size(), 1);
        const int chosen = before.first().row();

        if (byKey) {
            view.setFocus();
            QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
        } else {
            testing::clickRow(view, chosen, Qt::ControlModifier);
        }
        QCOMPARE(view.selectionModel()->selectedIndexes(), before);

        if (list == "zoom") {
            QCOMPARE(window->lstGröße.ListIndex(), int16_t(5));
            testing::clickRow(testing::listOf(window->filAuswahl), "b.bmp");
            QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 400 %"));
            QCOMPARE(window->imgAnzeige.Width(), 4 * 30 * 15.0F);
        } else if (list == "files") {
            QCOMPARE(window->filAuswahl.FileName(), std::string("a.bmp"));
            QCOMPARE(window->state().strBilddatei, start.native() + "/a.bmp");
        } else {
            QCOMPARE(window->dirAuswahl.Path(), start.native());
        }
    }

    // Before any file was chosen, the first Down chooses the first file, not the second.
    void firstDownShowsTheFirstFile()
    {
        testing::StartFolder start;
        start.picture("a.bmp", 40, 20);
        start.picture("b.bmp", 30, 10);
        auto window = testing::openWindow();
        QListView &files = testing::listOf(window->filAuswahl);
        files.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&files, Qt::Key_Down);
        QCOMPARE(window->state().strBilddatei, start.native() + "/a.bmp");
        QTest::keyClick(&files, Qt::Key_Down);
        QCOMPARE(window->state().strBilddatei, start.native() + "/b.bmp");
    }

    void refilledListStartsAtItsTop_data()
    {
        QTest::addColumn<bool>("byTypeBox");
        QTest::newRow("type box ticked") << true;
        QTest::newRow("another folder") << false;
    }

    // Scrolled down, then refilled: the list starts at its first entry, so a click on the top
    // row chooses what it shows.
    void refilledListStartsAtItsTop()
    {
        QFETCH(bool, byTypeBox);
        testing::StartFolder start;
        QVERIFY(QDir(start.path()).mkdir("sub"));
        for (int i = 0; i < 200; ++i) {
            start.text(QString("f%1.jpg").arg(i, 3, 10, QChar('0')), "x");
            start.text(QString("sub/g%1.jpg").arg(i, 3, 10, QChar('0')), "x");
        }
        start.text("a.wmf", "x");
        auto window = testing::openWindow();
        QListView &files = testing::listOf(window->filAuswahl);
        files.verticalScrollBar()->setValue(files.verticalScrollBar()->maximum());
        files.horizontalScrollBar()->setValue(files.horizontalScrollBar()->maximum());
        QVERIFY(files.verticalScrollBar()->value() > 0);

        if (byTypeBox)
            testing::click(window->chkDateityp(2));
        else
            testing::openFolder(*window, "sub");
        QCOMPARE(files.verticalScrollBar()->value(), 0);
        QCOMPARE(files.horizontalScrollBar()->value(), 0);
        QCOMPARE(files.indexAt(QPoint(4, 4)).row(), 0);
        QTest::mouseClick(files.viewport(), Qt::LeftButton, {}, QPoint(20, 4));
        QCOMPARE(window->filAuswahl.FileName(), byTypeBox ? "a.wmf" : "g000.jpg");
    }

    // A type box in a folder that has not changed for a while refilters what was read; a
    // change to the folder since, to its entries or its permissions, is seen.
    void typeBoxSeesAChangedFolder()
    {
        testing::StartFolder start;
        start.text("a.jpg", "x");
        start.text("b.wmf", "x");
        QTest::qWait(2100); // longer than the coarsest file times: the folder has settled
        auto window = testing::openWindow();
        QCOMPARE(window->filAuswahl.names(), std::vector<std::string>{"a.jpg"});
        testing::click(window->chkDateityp(2));
        QCOMPARE(window->filAuswahl.names(), (std::vector<std::string>{"a.jpg", "b.wmf"}));

        start.text("c.wmf", "x");
        testing::click(window->chkDateityp(2));
        testing::click(window->chkDateityp(2));
        QCOMPARE(window->filAuswahl.names(), (std::vector<std::string>{"a.jpg", "b.wmf", "c.wmf"}));

        if (geteuid() == 0)
            return; // root reads a folder whatever its permissions say
        QVERIFY(QFile::setPermissions(start.path(), QFile::WriteOwner | QFile::ExeOwner));
        testing::click(window->chkDateityp(2));
        QVERIFY(QFile::setPermissions(start.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY2(QString::fromStdString(window->message()).contains("kann nicht gelesen"),
                 window->message().c_str());
    }

    // A long name: its whole self as tooltip, elided in the middle where the view ends, and no
    // scrolling sideways, which would show short names blank and hide the last row under a bar.
    void longNames()
    {
        testing::StartFolder start;
        const QString tail = QString("-ein-sehr-langer-name-").repeated(4);
        const QStringList names{"a.wmf", "apache-poi_wmf_647" + tail + "1.wmf",
                                "apache-poi_wmf_647" + tail + "2.wmf"};
        for (const QString &name : names)
            start.text(name, "x");
        auto window = testing::openWindow();
        testing::click(window->chkDateityp(2));
        QListView &files = testing::listOf(window->filAuswahl);
        QCOMPARE(testing::rows(files), names);
        for (int row = 0; row < names.size(); ++row)
            QCOMPARE(testing::indexOf(files, row).data(Qt::ToolTipRole).toString(), names[row]);

        QCOMPARE(files.textElideMode(), Qt::ElideMiddle);
        const int widest = files.fontMetrics().horizontalAdvance(names[2]);
        QVERIFY(widest > files.viewport()->width());
        QTest::qWait(50); // the view lays its rows out when it is idle
        QVERIFY(!files.horizontalScrollBar()->isVisible());
        QCOMPARE(files.horizontalScrollBar()->maximum(), 0);
        for (int row = 0; row < names.size(); ++row)
            QVERIFY(files.viewport()->rect().contains(
                    files.visualRect(testing::indexOf(files, row))));

        // The folder list's rows name their full paths.
        QListView &folders = testing::listOf(window->dirAuswahl);
        const int open = testing::rowOf(folders, start.path().section('/', -1));
        QCOMPARE(testing::indexOf(folders, open).data(Qt::ToolTipRole).toString(), start.path());
    }

    // One entry in view, whole: its small arrows and the wheel scroll by one row without choosing
    // it; a click on the entry in view chooses it. The chosen entry is highlighted; one scrolled
    // to is not.
    void zoomListShowsOneWholeEntry()
    {
        testing::StartFolder start;
        auto window = testing::openWindow();
        QListView &zoom = testing::listOf(window->lstGröße);
        QCOMPARE(window->lstGröße.ListIndex(), int16_t(3));
        auto inView = [&] {
            QList<int> shown;
            for (int row = 0; row < testing::count(zoom); ++row)
                if (coveredPixels(zoom, row) > 0)
                    shown << row;
            return shown;
        };
        QCOMPARE(inView(), QList<int>{3});
        QCOMPARE(coveredPixels(zoom, 3), zoom.viewport()->height());
        QVERIFY(showsHighlight(zoom));

        zoom.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(inView(), QList<int>{4});
        QCOMPARE(coveredPixels(zoom, 4), zoom.viewport()->height());
        QCOMPARE(window->lstGröße.ListIndex(), int16_t(3));
        QVERIFY(!showsHighlight(zoom));

        // The wheel, a notch at a time, shows the next entry, also unchosen.
        const QPoint middle = zoom.viewport()->rect().center();
        QWheelEvent down(middle, zoom.viewport()->mapToGlobal(middle), {}, {0, -120}, Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(zoom.viewport(), &down);
        QCOMPARE(inView(), QList<int>{5});
        QCOMPARE(window->lstGröße.ListIndex(), int16_t(3));
        QWheelEvent up(middle, zoom.viewport()->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(zoom.viewport(), &up);
        QCOMPARE(inView(), QList<int>{4});
        QVERIFY(!showsHighlight(zoom));

        QTest::mouseClick(zoom.viewport(), Qt::LeftButton, {}, middle);
        QCOMPARE(window->lstGröße.ListIndex(), int16_t(4));
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 200 %"));
        QVERIFY(showsHighlight(zoom));
    }

    void rightAndLeftStepAsDownAndUp_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("step");
        for (const char *list : {"folders", "files"}) {
            QTest::addRow("%s, Right", list) << list << int(Qt::Key_Right) << 1;
            QTest::addRow("%s, Left", list) << list << int(Qt::Key_Left) << -1;
        }
    }

    // In the one-column lists Right and Left move the choice as Down and Up do; in the file list
    // that shows the picture.
    void rightAndLeftStepAsDownAndUp()
    {
        QFETCH(QString, list);
        QFETCH(int, key);
        QFETCH(int, step);
        testing::StartFolder start;
        for (const char *name : {"a", "b", "c"})
            QVERIFY(QDir(start.path()).mkdir(name));
        for (const char *name : {"a.bmp", "b.bmp", "c.bmp"})
            start.picture(name, 10, 10);
        auto window = testing::openWindow();
        QListView &view = testing::listOf(
                list == "files" ? static_cast<toolkit::Control &>(window->filAuswahl)
                                : window->dirAuswahl);
        const int from = testing::rowOf(view, "b") >= 0 ? testing::rowOf(view, "b")
                                                        : testing::rowOf(view, "b.bmp");
        testing::clickRow(view, from);
        view.setFocus(Qt::TabFocusReason);
        QTest::keyClick(&view, Qt::Key(key));
        QCOMPARE(view.selectionModel()->selectedIndexes().value(0).row(), from + step);
        if (list == "files")
            QCOMPARE(window->state().strBilddatei,
                     start.native() + (step > 0 ? "/c.bmp" : "/a.bmp"));
        else
            QCOMPARE(window->dirAuswahl.Path(), start.native()); // Enter opens it
    }

    void oneRowListShowsTheChoiceOnceLeft_data()
    {
        QTest::addColumn<bool>("byWheel");
        QTest::newRow("wheel notch") << true;
        QTest::newRow("arrow click") << false;
    }

    // Scrolled by the wheel or its arrows, the one-row zoom list shows an entry that is not
    // chosen; once the pointer leaves, it shows the chosen one again, so what it shows is the
    // state.
    void oneRowListShowsTheChoiceOnceLeft()
    {
        QFETCH(bool, byWheel);
        testing::StartFolder start;
        auto window = testing::openWindow();
        QListView &zoom = testing::listOf(window->lstGröße);
        const QPoint middle = zoom.viewport()->rect().center();
        if (byWheel) {
            QWheelEvent notch(middle, zoom.viewport()->mapToGlobal(middle), {}, {0, -120},
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(zoom.viewport(), &notch);
        } else {
            zoom.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
        QCOMPARE(zoom.indexAt(middle).row(), 4);
        QCOMPARE(window->lstGröße.ListIndex(), int16_t(3));

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&zoom, &leave);
        QCOMPARE(zoom.indexAt(middle).row(), 3);
        QCOMPARE(coveredPixels(zoom, 3), zoom.viewport()->height());
        QVERIFY(showsHighlight(zoom));
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));
    }

    void deepFoldersStayReadable_data()
    {
        QTest::addColumn<int>("depth");
        QTest::newRow("a camera's tree, 8 down") << 8;
        QTest::newRow("16 down") << 16;
        QTest::newRow("44 down") << 44;
    }

    // However deep the open folder, its name and its subfolders' names show whole in the folder
    // list, as they do near the root; each row's tooltip is its full path.
    void deepFoldersStayReadable()
    {
        QFETCH(int, depth);
        testing::StartFolder start;
        const QString name = "Urlaub Italien";
        QString deep = start.path();
        while (deep.count('/') < depth)
            deep += "/" + name;
        QVERIFY(QDir().mkpath(deep + "/" + name));
        QDir::setCurrent(deep);
        auto window = testing::openWindow();
        QListView &folders = testing::listOf(window->dirAuswahl);
        const int open = depth;
        QCOMPARE(testing::count(folders), depth + 2);
        QCOMPARE(testing::indexOf(folders, open).data(Qt::ToolTipRole).toString(), deep);
        QCOMPARE(testing::indexOf(folders, open + 1).data(Qt::ToolTipRole).toString(),
                 deep + "/" + name);

        // The ink of a row shows whether its name is drawn whole: the same folders near the
        // root, where they have the room, are the measure. Drawn unhighlighted, a row's ink is
        // its icon and its letters alone.
        QPalette plain = folders.palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            plain.setColor(group, QPalette::Highlight, plain.color(group, QPalette::Base));
            plain.setColor(group, QPalette::HighlightedText, plain.color(group, QPalette::Text));
        }
        folders.setPalette(plain);
        auto ink = [&](int row) {
            const QRect place = folders.visualRect(testing::indexOf(folders, row));
            const QImage shot = folders.viewport()->grab(place).toImage();
            int marked = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    marked += shot.pixel(x, y) != shot.pixel(shot.width() - 1, y);
            return marked;
        };
        const int deepOpen = ink(open);
        const int deepSub = ink(open + 1);
        window->dirAuswahl.setPath(QFile::encodeName(start.file(name)).toStdString());
        const int nearOpen = ink(int(start.path().count('/')) + 1);
        const int nearSub = ink(int(start.path().count('/')) + 2);
        QVERIFY2(std::abs(deepOpen - nearOpen) * 20 <= nearOpen,
                 qPrintable(
                         QString("open folder %1, near the root %2").arg(deepOpen).arg(nearOpen)));
        QVERIFY2(std::abs(deepSub - nearSub) * 20 <= nearSub,
                 qPrintable(QString("subfolder %1, near the root %2").arg(deepSub).arg(nearSub)));
    }

    // A name with control characters keeps to one row: each shows as its visible mark, and the
    // file it names is the one chosen.
    void controlCharactersShowAsMarks()
    {
        testing::StartFolder start;
        start.picture("a.bmp", 10, 10);
        const QByteArray tricky("zwei\nZeilen\tund\x7f.bmp");
        {
            QFile file(start.path() + "/" + QFile::decodeName(tricky));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir(start.path()).mkdir(QFile::decodeName("neue\nZeile")));
        auto window = testing::openWindow();
        const QString shown = QString::fromUtf8("zwei\u240aZeilen\u2409und\u2421.bmp");
        QListView &files = testing::listOf(window->filAuswahl);
        QCOMPARE(testing::rows(files), (QStringList{"a.bmp", shown}));
        QCOMPARE(testing::indexOf(files, 1).data(Qt::ToolTipRole).toString(), shown);
        QListView &folders = testing::listOf(window->dirAuswahl);
        QVERIFY(testing::rowOf(folders, QString::fromUtf8("neue\u240aZeile")) >= 0);

        testing::clickRow(files, shown);
        QCOMPARE(window->state().strBilddatei, start.native() + "/" + tricky.toStdString());
    }

    // The message that a folder has gone shows by the folder list, where the person looks, not
    // at the window's far edge.
    void messageShowsByItsList()
    {
        testing::StartFolder start;
        QVERIFY(QDir(start.path()).mkdir("weg"));
        auto window = testing::openWindow();
        QVERIFY(QDir(start.path()).rmdir("weg"));
        testing::openFolder(*window, "weg");
        QVERIFY(QString::fromStdString(window->message()).contains("gibt es nicht"));
        const auto *message = window->widget()->findChild<QWidget *>("zinoskop-message");
        QVERIFY(message && message->isVisible());
        const QWidget &list = *window->dirAuswahl.widget();
        const QRect near = QRect(list.mapTo(window->widget(), QPoint(0, 0)), list.size())
                                   .adjusted(0, 0, 0, 24);
        QVERIFY2(message->geometry().intersects(near),
                 qPrintable(QString("the message at %1,%2, the list at %3,%4")
                                    .arg(message->x())
                                    .arg(message->y())
                                    .arg(near.x())
                                    .arg(near.y())));
    }
};

QTEST_MAIN(tst_Lists)
#include "tst_lists.moc"
