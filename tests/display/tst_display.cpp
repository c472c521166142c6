// Showing a picture: the fit and zoom steps as the window applies them, the chains between
// the zoom list and the option buttons with the loads they cause, and what a file that is no
// picture gives.

#include "Fixtures.h"
#include "RasterFixtures.h"
#include "display/Scale.h"
#include "driver/Person.h"
#include "support/OpenCounter.h"
#include "support/TestWindow.h"
#include "window/toolkit/internal/ImageView.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>

#include <sys/stat.h>

namespace {

// The display field's inner area on the offscreen screen: its 800 × 800 pixels less the window
// frame make a 796 × 796 window; less 3000 twips and the field's border, 792 × 592 pixels.
constexpr float fieldWidth = 11880;
constexpr float fieldHeight = 8880;

// A progressive JPEG whose second scan names a component the frame does not have, which libjpeg
// meets only while decoding the pixels.
QByteArray withUndecodablePixels(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(picture))
        return {};
    QByteArray bytes = buffer.data();
    const qsizetype firstScan = bytes.indexOf("\xFF\xDA");
    const qsizetype secondScan = bytes.indexOf("\xFF\xDA", firstScan + 2);
    if (firstScan < 0 || secondScan < 0)
        return {};
    bytes[secondScan + 5] = char(0x77);
    return bytes;
}

// Damaged pictures the view shows little of at most zoom entries: their data end below the rows
// on show, or break there.
QByteArray damagedPicture(const QString &kind)
{
    if (kind == "jpeg") {
        // A 4000 × 3000 photograph's scan that ends at 97 %.
        static const QByteArray whole = fixtures::encoded(fixtures::noise({4000, 3000}), "jpg", 75);
        return whole.first(whole.size() * 97 / 100);
    }
    // A 3000 × 3000 GIF cut at 70 %.
    fixtures::GifSpec spec;
    spec.screen = QSize(3000, 3000);
    spec.frame = QRect(0, 0, 3000, 3000);
    spec.global = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)};
    spec.indexes.resize(3000 * 3000);
    for (int i = 0; i < spec.indexes.size(); ++i)
        spec.indexes[i] = char((i / 7 + i / 3001) % 4);
    static const QByteArray whole = fixtures::gif(spec);
    return whole.first(whole.size() * 70 / 100);
}

enum Marked { O, A };

struct Fixture
{
    testing::StartFolder start;
    std::unique_ptr<frmZinoskop> window;

    explicit Fixture(QSize picture = {100, 50})
    {
        start.picture("shown.bmp", picture.width(), picture.height());
        window = testing::openWindow();
    }

    void chooseFile(const QString &name)
    {
        testing::clickRow(testing::listOf(window->filAuswahl), name);
    }
    void pickZoom(int index) { testing::clickRow(testing::listOf(window->lstGröße), index); }
    void clickOption(int index) { testing::click(window->optGröße(int16_t(index))); }
    Marked marked() const { return window->optGröße(0).Value() ? O : A; }
    std::string caption() const { return window->lblMaßstab.Caption(); }
};

} // namespace

class tst_Display : public QObject
{
    Q_OBJECT

private slots:
    // What is rendered ahead is sized by zoomedView; BildAnpassen keeps the steps as they are
    // written. Should the two drift apart, every rendering made ahead would be missed.
    void aheadIsSizedAsBildAnpassenSizes_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("index");
        for (const QSize picture : {QSize(400, 200), QSize(100, 300), QSize(20, 10), QSize(333, 7)})
            for (int index = 0; index < int(std::size(display::zoomEntries)); ++index)
                QTest::addRow("%dx%d, %s", picture.width(), picture.height(),
                              display::zoomEntries[index].caption)
                        << picture << index;
    }
    void aheadIsSizedAsBildAnpassenSizes()
    {
        QFETCH(QSize, picture);
        QFETCH(int, index);
        Fixture f(picture);
        f.pickZoom(index);
        f.chooseFile("shown.bmp");
        const frmZinoskop::ViewerState state = f.window->state();
        const std::optional<display::Size> view =
                display::zoomedView(int16_t(index), {state.sngFeldBreite, state.sngFeldHoehe},
                                    {f.window->twips(picture.width()),
                                     f.window->twips(picture.height())});
        QVERIFY(view);
        QCOMPARE(view->width, f.window->imgAnzeige.Width());
        QCOMPARE(view->height, f.window->imgAnzeige.Height());
    }

    void fitAndZoom_data()
    {
        QTest::addColumn<QSize>("picture"); // pixels, 15 twips each
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("caption");

        // 11880 × 100 / 6000 = 198 across; 8880 × 100 / 3000 = 296 down is not less.
        QTest::newRow("fit, wide")
                << QSize(400, 200) << 0 << 11880.0f << 5940.0f << 198 << "Darstellung: 198 %";
        // 792 across; 197.33 down rounds to 197, which is less and wins.
        QTest::newRow("fit, tall")
                << QSize(100, 300) << 0 << 2955.0f << 8865.0f << 197 << "Darstellung: 197 %";
        // Smaller than the field: fitted above 100 %.
        QTest::newRow("fit, small")
                << QSize(20, 10) << 0 << 11880.0f << 5940.0f << 3960 << "Darstellung: 3960 %";
        QTest::newRow("25 %") << QSize(400, 200) << 1 << 1500.0f << 750.0f << 198
                              << "Darstellung: 25 %";
        QTest::newRow("100 %") << QSize(400, 200) << 3 << 6000.0f << 3000.0f << 198
                               << "Darstellung: 100 %";
        // Larger than the field: cut off at its right and bottom edges.
        QTest::newRow("400 %") << QSize(400, 200) << 5 << 24000.0f << 12000.0f << 198
                               << "Darstellung: 400 %";
    }

    void fitAndZoom()
    {
        QFETCH(QSize, picture);
        QFETCH(int, index);
        QFETCH(float, width);
        QFETCH(float, height);
        QFETCH(int, percent);
        QFETCH(QString, caption);

        Fixture f(picture);
        QCOMPARE(f.window->state().sngFeldBreite, fieldWidth);
        QCOMPARE(f.window->state().sngFeldHoehe, fieldHeight);
        if (index != 3)
            f.pickZoom(index);
        f.chooseFile("shown.bmp");

        QCOMPARE(f.window->imgAnzeige.Width(), width);
        QCOMPARE(f.window->imgAnzeige.Height(), height);
        QCOMPARE(int(f.window->state().intProzent), percent);
        QCOMPARE(QString::fromStdString(f.caption()), caption);
        QVERIFY(f.window->imgAnzeige.Visible());
        QVERIFY(f.window->imgAnzeige.Stretch());
    }

    // A percentage that does not fit 16 bits leaves the earlier one, which the fit then uses;
    // the height's still replaces it where it is smaller.
    void overflowKeepsTheEarlierPercentage()
    {
        testing::StartFolder start;
        start.picture("a-wide.bmp", 400, 200); // 198 %
        start.picture("b-dot.bmp", 1, 2); // 79200 % across: too large
        start.picture("c-line.bmp", 1, 300); // too large across, 197 % down
        auto window = testing::openWindow();
        testing::clickRow(testing::listOf(window->lstGröße), 0);
        testing::clickRow(testing::listOf(window->filAuswahl), "a-wide.bmp");
        QCOMPARE(int(window->state().intProzent), 198);

        testing::clickRow(testing::listOf(window->filAuswahl), "b-dot.bmp");
        QCOMPARE(int(window->state().intProzent), 198);
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 198 %"));
        QCOMPARE(window->imgAnzeige.Width(), float(198.0 * 15 / 100));
        QVERIFY(window->imgAnzeige.Visible());

        testing::clickRow(testing::listOf(window->filAuswahl), "c-line.bmp");
        QCOMPARE(int(window->state().intProzent), 197);
    }

    void chains_data()
    {
        QTest::addColumn<int>("fromIndex");
        QTest::addColumn<int>("fromMarked");
        QTest::addColumn<QString>("event"); // "pick N" or "click N"
        QTest::addColumn<int>("toIndex");
        QTest::addColumn<int>("toMarked");
        QTest::addColumn<int>("loads");
        QTest::addColumn<QString>("caption");

        QTest::newRow("A: another entry")
                << 0 << int(A) << "pick 5" << 5 << int(A) << 1 << "Darstellung: 400 %";
        QTest::newRow("A at 100 %: Originalgröße")
                << 3 << int(A) << "click 0" << 3 << int(O) << 1 << "Darstellung: 100 %";
        QTest::newRow("A at 200 %: Originalgröße")
                << 4 << int(A) << "click 0" << 3 << int(A) << 3 << "Darstellung: 100 %";
        QTest::newRow("A at 50 %: Angepaßt again")
                << 2 << int(A) << "click 1" << 2 << int(A) << 0 << "Darstellung: 50 %";
        QTest::newRow("O: an entry other than 100 %")
                << 3 << int(O) << "pick 5" << 3 << int(A) << 3 << "Darstellung: 100 %";
        QTest::newRow("O: Angepaßt")
                << 3 << int(O) << "click 1" << 3 << int(A) << 1 << "Darstellung: 100 %";
    }

    // Each user action, from each state it can meet, to the state it ends in and the number of
    // times it loads the picture.
    void chains()
    {
        QFETCH(int, fromIndex);
        QFETCH(int, fromMarked);
        QFETCH(QString, event);
        QFETCH(int, toIndex);
        QFETCH(int, toMarked);
        QFETCH(int, loads);
        QFETCH(QString, caption);

        Fixture f;
        f.chooseFile("shown.bmp");
        if (fromMarked == O)
            f.clickOption(0);
        else if (fromIndex != 3)
            f.pickZoom(fromIndex);
        QCOMPARE(int(f.window->lstGröße.ListIndex()), fromIndex);
        QCOMPARE(int(f.marked()), fromMarked);
        // Renders of the state before hold its picture until they end; those are no loads.
        driver::waitRendered();

        testing::OpenCounter opens(f.start.file("shown.bmp"));
        QVERIFY(opens.isValid());
        const int argument = event.section(' ', 1).toInt();
        if (event.startsWith("pick"))
            f.pickZoom(argument);
        else
            f.clickOption(argument);

        QCOMPARE(int(f.window->lstGröße.ListIndex()), toIndex);
        QCOMPARE(int(f.marked()), toMarked);
        QCOMPARE(opens.take(), loads);
        QCOMPARE(QString::fromStdString(f.caption()), caption);
    }

    void keysInTheZoomList_data()
    {
        QTest::addColumn<int>("fromIndex");
        QTest::addColumn<int>("fromMarked");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("toIndex");
        QTest::addColumn<int>("toMarked");
        QTest::addColumn<int>("loads");
        QTest::addColumn<QString>("caption");

        const std::pair<const char *, int> keys[] = {
                {"Down", Qt::Key_Down},   {"Up", Qt::Key_Up},         {"Home", Qt::Key_Home},
                {"End", Qt::Key_End},     {"PgDn", Qt::Key_PageDown}, {"PgUp", Qt::Key_PageUp},
                {"Right", Qt::Key_Right}, {"Left", Qt::Key_Left},     {"typed 2", Qt::Key_2},
        };
        for (const auto &[name, key] : keys)
            QTest::addRow("O: %s", name)
                    << 3 << int(O) << key << 3 << int(A) << 3 << "Darstellung: 100 %";
        QTest::newRow("A: Down") << 3 << int(A) << int(Qt::Key_Down) << 4 << int(A) << 1
                                 << "Darstellung: 200 %";
        QTest::newRow("A: Right") << 3 << int(A) << int(Qt::Key_Right) << 4 << int(A) << 1
                                  << "Darstellung: 200 %";
        QTest::newRow("A: Left") << 3 << int(A) << int(Qt::Key_Left) << 2 << int(A) << 1
                                 << "Darstellung: 50 %";
        QTest::newRow("A: Home") << 3 << int(A) << int(Qt::Key_Home) << 0 << int(A) << 1
                                 << "Darstellung: 792 %";
        QTest::newRow("A: End") << 0 << int(A) << int(Qt::Key_End) << 5 << int(A) << 1
                                << "Darstellung: 400 %";
        QTest::newRow("A: typed 2")
                << 3 << int(A) << int(Qt::Key_2) << 4 << int(A) << 1 << "Darstellung: 200 %";
    }

    // A key in the zoom list runs the same chain as a click on the entry it moves to, and the
    // list, its highlight, the option buttons, the picture and the caption agree afterwards;
    // the next key moves on from the entry the list shows.
    void keysInTheZoomList()
    {
        QFETCH(int, fromIndex);
        QFETCH(int, fromMarked);
        QFETCH(int, key);
        QFETCH(int, toIndex);
        QFETCH(int, toMarked);
        QFETCH(int, loads);
        QFETCH(QString, caption);

        Fixture f(QSize(100, 50));
        f.chooseFile("shown.bmp");
        if (fromMarked == O)
            f.clickOption(0);
        else if (fromIndex != 3)
            f.pickZoom(fromIndex);
        QCOMPARE(int(f.marked()), fromMarked);
        driver::waitRendered();

        QListView &zoom = testing::listOf(f.window->lstGröße);
        zoom.setFocus(Qt::TabFocusReason);
        testing::OpenCounter opens(f.start.file("shown.bmp"));
        QVERIFY(opens.isValid());
        QTest::keyClick(&zoom, Qt::Key(key));

        QCOMPARE(int(f.window->lstGröße.ListIndex()), toIndex);
        QCOMPARE(int(f.marked()), toMarked);
        QCOMPARE(opens.take(), loads);
        QCOMPARE(QString::fromStdString(f.caption()), caption);
        QCOMPARE(zoom.currentIndex().row(), toIndex);
        QCOMPARE(zoom.indexAt(zoom.viewport()->rect().center()).row(), toIndex);
        // "Bildfeldgröße" fits 100 x 50 pixels into 792 x 592 at 792 %, and the view says so.
        const int percent = toIndex == 0 ? 792 : (QList<int>{0, 25, 50, 100, 200, 400}[toIndex]);
        QCOMPARE(f.window->imgAnzeige.Width(), 100 * 15.0F * float(percent) / 100);

        if (toIndex < 5) {
            QTest::keyClick(&zoom, Qt::Key_Down);
            QCOMPARE(int(f.window->lstGröße.ListIndex()), toIndex + 1);
        }
    }

    void beforeAnyFile()
    {
        testing::StartFolder start;
        auto window = testing::openWindow();
        testing::clickRow(testing::listOf(window->lstGröße), 1);
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 25 %"));
        QVERIFY(window->imgAnzeige.Visible());
        const QImage field = driver::settledGrab(*window->picAnzeige.widget());
        QCOMPARE(field.pixelColor(field.width() / 2, field.height() / 2),
                 window->picAnzeige.widget()->palette().color(QPalette::Window));
    }

    void noPicture_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("random bytes") << "random";
        QTest::newRow("zero bytes") << "empty";
        QTest::newRow("deleted after listing") << "deleted";
        QTest::newRow("a FIFO now") << "fifo";
        QTest::newRow("a folder now") << "folder";
        QTest::newRow("pixels that do not decode") << "undecodable";
    }

    // A file that is no picture: "Keine Bilddatei", nothing in the field, and every later
    // display-mode change tries again.
    void noPicture()
    {
        QFETCH(QString, damage);
        testing::StartFolder start;
        start.picture("shown.bmp", 100, 50);
        start.picture("victim.jpg", 10, 10);
        auto window = testing::openWindow();
        testing::clickRow(testing::listOf(window->filAuswahl), "shown.bmp");
        const int16_t percent = window->state().intProzent;

        // The list was filled while the file was a picture; now it is something else.
        const QString victim = start.file("victim.jpg");
        QFile::remove(victim);
        if (damage == "random") {
            QByteArray noise(4096, '\0');
            for (int i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 7919) ^ (i >> 3));
            start.text("victim.jpg", noise);
        } else if (damage == "empty") {
            start.text("victim.jpg", {});
        } else if (damage == "fifo") {
            QCOMPARE(mkfifo(QFile::encodeName(victim).constData(), 0600), 0);
        } else if (damage == "undecodable") {
            start.text("victim.jpg", withUndecodablePixels({64, 64}));
        } else if (damage == "folder") {
            QVERIFY(QDir().mkdir(victim));
        }
        testing::clickRow(testing::listOf(window->filAuswahl), "victim.jpg");
        // Pixels that do not decode come to light when they are drawn.
        window->picAnzeige.widget()->grab();
        QTRY_COMPARE(window->lblMaßstab.Caption(), std::string("Keine Bilddatei"));
        QVERIFY(!window->imgAnzeige.Visible());
        QVERIFY(!window->imgAnzeige.Stretch());
        QCOMPARE(window->state().intProzent, percent);
        QCOMPARE(window->state().strBilddatei, QFile::encodeName(victim).toStdString());

        testing::clickRow(testing::listOf(window->lstGröße), 5);
        window->picAnzeige.widget()->grab();
        QTRY_COMPARE(window->lblMaßstab.Caption(), std::string("Keine Bilddatei"));
        QVERIFY(!window->imgAnzeige.Visible());
        QCOMPARE(window->message(), std::string());
    }

    // The file may have changed since it was chosen: a click on it again loads it anew.
    void clickOnTheChosenFileReloadsIt()
    {
        Fixture f({100, 50});
        f.chooseFile("shown.bmp");
        QCOMPARE(f.window->imgAnzeige.Width(), 1500.0f);
        f.start.picture("shown.bmp", 200, 50);
        testing::OpenCounter opens(f.start.file("shown.bmp"));
        f.chooseFile("shown.bmp");
        QCOMPARE(opens.take(), 1);
        QCOMPARE(f.window->imgAnzeige.Width(), 3000.0f);
    }

    // A readable header over pixels that cannot be decoded: a small picture fails its load, so
    // no caption comes before the failure; a larger one is checked beside its first render, and
    // the window then ends as on the failure path, with no picture, the view hidden and no
    // message.
    void undecodablePixelsLeaveNoPicture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("small") << QSize(64, 64);
        QTest::newRow("above 4 MP") << QSize(2100, 2000);
    }
    void undecodablePixelsLeaveNoPicture()
    {
        QFETCH(QSize, size);
        testing::StartFolder start;
        const QByteArray bytes = withUndecodablePixels(size);
        QVERIFY(!bytes.isEmpty());
        start.text("broken.jpg", bytes);

        auto window = testing::openWindow();
        testing::clickRow(testing::listOf(window->filAuswahl), "broken.jpg");
        const bool checkedOnLoad = size.width() * size.height() <= 2048 * 2048;
        QCOMPARE(window->lblMaßstab.Caption(),
                 std::string(checkedOnLoad ? "Keine Bilddatei" : "Darstellung: 100 %"));
        QCOMPARE(window->imgAnzeige.Visible(), !checkedOnLoad);
        driver::settledGrab(*window->picAnzeige.widget());
        QTRY_COMPARE(window->lblMaßstab.Caption(), std::string("Keine Bilddatei"));
        QVERIFY(!window->imgAnzeige.Visible());
        QVERIFY(static_cast<toolkit::ImageView *>(window->imgAnzeige.widget())
                        ->picture()
                        .isEmpty());
        QCOMPARE(window->message(), std::string());
    }

    // Damage found when a large picture is drawn ends as the failure path would have: what the
    // calls that loaded it stored is taken back, so the next picture fits from the percentage
    // and size the last sound one left.
    void lateFailureLeavesTheStateAsAFailedLoad()
    {
        testing::StartFolder start;
        start.picture("a-sound.bmp", 600, 400);
        start.text("b-broken.jpg", withUndecodablePixels({2100, 2000}));
        start.picture("c-tiny.bmp", 1, 1);
        auto window = testing::openWindow();
        testing::clickRow(testing::listOf(window->lstGröße), 0);
        testing::clickRow(testing::listOf(window->filAuswahl), "a-sound.bmp");
        // min(11880 × 100 / 9000, 8880 × 100 / 6000) = min(132, 148)
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 132 %"));
        const float width = window->imgAnzeige.Width();
        const float height = window->imgAnzeige.Height();

        testing::clickRow(testing::listOf(window->filAuswahl), "b-broken.jpg");
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 29 %"));
        driver::settledGrab(*window->picAnzeige.widget());
        QTRY_COMPARE(window->lblMaßstab.Caption(), std::string("Keine Bilddatei"));
        QCOMPARE(window->state().intProzent, int16_t(132));
        QCOMPARE(window->imgAnzeige.Width(), width);
        QCOMPARE(window->imgAnzeige.Height(), height);
        QVERIFY(!window->imgAnzeige.Stretch());
        QVERIFY(!window->imgAnzeige.Visible());

        // Both percentages of a 1 × 1 picture overflow: the fit keeps the sound picture's.
        testing::clickRow(testing::listOf(window->filAuswahl), "c-tiny.bmp");
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 132 %"));
    }

    // A damaged picture is no picture at any zoom entry, whatever part of it is on show: the
    // failure path, with the view hidden and intProzent as it was.
    void damageAtEveryZoomEntry_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("zoom");
        const QStringList audited = {"gdk-pixbuf/jpg/fail/CVE-2017-2862.jpg",
                                     "gif-test-suite/gif/invalid-colors.gif",
                                     "pillow/gif/no_palette.gif",
                                     "image-rs/jpg/regression/oss-fuzz-36829.jpg",
                                     "gdk-pixbuf/jpg/premature-end.jpg"};
        for (int zoom = 0; zoom <= 5; ++zoom) {
            QTest::addRow("JPEG cut at 97 %%, zoom %d", zoom) << "jpeg" << zoom;
            QTest::addRow("GIF cut at 70 %%, zoom %d", zoom) << "gif" << zoom;
            for (const QString &file : audited)
                QTest::addRow("%s, zoom %d", qPrintable(file), zoom) << file << zoom;
        }
    }
    void damageAtEveryZoomEntry()
    {
        QFETCH(QString, file);
        QFETCH(int, zoom);
        testing::StartFolder start;
        const bool made = file == "jpeg" || file == "gif";
        QString name = file == "jpeg" ? "damaged.jpg" : "damaged." + file;
        if (made) {
            start.text(name, damagedPicture(file));
        } else {
            QFile corpusFile(QString(ZINOSKOP_CORPUS_DIR) + "/" + file);
            if (!corpusFile.open(QIODevice::ReadOnly))
                QSKIP("no shared corpus");
            name = QFileInfo(file).fileName();
            start.text(name, corpusFile.readAll());
        }
        start.picture("sound.bmp", 300, 200);
        auto window = testing::openWindow();
        testing::clickRow(testing::listOf(window->lstGröße), zoom);
        testing::clickRow(testing::listOf(window->filAuswahl), "sound.bmp");
        const int16_t percent = window->state().intProzent;

        testing::clickRow(testing::listOf(window->filAuswahl), name);
        driver::settledGrab(*window->picAnzeige.widget());
        QTRY_COMPARE(window->lblMaßstab.Caption(), std::string("Keine Bilddatei"));
        QVERIFY(!window->imgAnzeige.Visible());
        QCOMPARE(window->state().intProzent, percent);
    }

    // A picture so wide that its fit rounds to 0 % in the restored window's field: its view is
    // empty, never painted, and still a damaged picture is no picture.
    void damageInAViewOfNothing()
    {
        testing::StartFolder start;
        fixtures::BmpSpec spec;
        spec.size = QSize(65535, 70);
        spec.bits = 8;
        spec.palette = {qRgb(255, 0, 0), qRgb(0, 255, 0)};
        spec.colorsUsed = 2;
        spec.pixels = QByteArray(65536 * 70, '\1');
        spec.pixels[5] = char(7); // in the last row: stored bottom up
        start.text("wide.bmp", fixtures::bmp(spec));
        auto window = testing::openWindow();
        window->widget()->showNormal();
        QTRY_COMPARE(window->state().sngFeldBreite, 9660.0f - 60);
        testing::clickRow(testing::listOf(window->lstGröße), 0);
        testing::clickRow(testing::listOf(window->filAuswahl), "wide.bmp");
        QCOMPARE(window->imgAnzeige.Width(), 0.0f);
        QTRY_COMPARE(window->lblMaßstab.Caption(), std::string("Keine Bilddatei"));
    }

    // A file rewritten with other pixels of the same size: a click on it again never paints
    // what it showed before, not even until its new pixels are drawn.
    void rewrittenFileShowsNothingOld()
    {
        Fixture f;
        f.start.picture("changing.bmp", 3000, 2000, Qt::red);
        f.window = testing::openWindow();
        f.chooseFile("changing.bmp");
        QWidget *field = f.window->picAnzeige.widget();
        const QPoint inside = f.window->imgAnzeige.widget()->mapTo(field, QPoint(30, 20));
        QCOMPARE(driver::settledGrab(*field).pixelColor(inside), QColor(Qt::red));

        f.start.picture("changing.bmp", 3000, 2000, Qt::blue);
        f.chooseFile("changing.bmp");
        QVERIFY(field->grab().toImage().pixelColor(inside) != QColor(Qt::red));
        QCOMPARE(driver::settledGrab(*field).pixelColor(inside), QColor(Qt::blue));
        // The same bytes loaded anew for another zoom: what is on show stands in at once.
        f.pickZoom(4);
        QCOMPARE(field->grab().toImage().pixelColor(inside), QColor(Qt::blue));
    }

    void browsingAhead_data()
    {
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<QColor>("shown");
        QTest::newRow("same bytes: painted at once") << false << QColor(Qt::blue);
        QTest::newRow("rewritten since: read anew") << true << QColor(Qt::yellow);
    }

    // Once a picture is on show, its neighbours in the file list are rendered ahead, so a step
    // onto one paints it in the first paint; a neighbour rewritten since is never shown as it
    // was.
    void browsingAhead()
    {
        QFETCH(bool, rewritten);
        QFETCH(QColor, shown);
        Fixture f;
        f.start.picture("a.bmp", 60, 40, Qt::red);
        f.start.picture("b.bmp", 60, 40, Qt::blue);
        f.window = testing::openWindow();
        f.chooseFile("a.bmp");
        driver::waitIdle(); // the neighbours are rendered ahead
        if (rewritten)
            f.start.picture("b.bmp", 60, 40, Qt::yellow);

        QWidget *list = testing::listOf(f.window->filAuswahl).viewport();
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(f.window->lblMaßstab.Caption(), std::string("Darstellung: 100 %"));
        QWidget *field = f.window->picAnzeige.widget();
        const QPoint inside = f.window->imgAnzeige.widget()->mapTo(field, QPoint(30, 20));
        const QImage first = field->grab().toImage();
        QCOMPARE(first.pixelColor(inside) == QColor(Qt::blue), !rewritten);
        QCOMPARE(driver::settledGrab(*field).pixelColor(inside), shown);
    }

    // What the field shows: the picture from the top-left corner at the chosen size, cut off
    // at the field's edges, in crisp pixels when enlarged.
    void paintedPixels()
    {
        testing::StartFolder start;
        QImage picture(100, 50, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QPainter(&picture).fillRect(50, 0, 50, 50, Qt::blue);
        QVERIFY(picture.save(start.file("halves.bmp")));
        auto window = testing::openWindow();
        testing::clickRow(testing::listOf(window->lstGröße), 5);
        testing::clickRow(testing::listOf(window->filAuswahl), "halves.bmp");

        QWidget *field = window->picAnzeige.widget();
        const QImage shown = driver::settledGrab(*field);
        const QPoint inner = window->imgAnzeige.widget()->mapTo(field, QPoint(0, 0));
        QCOMPARE(shown.pixelColor(inner + QPoint(0, 0)), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(inner + QPoint(199, 199)), QColor(Qt::red));
        QCOMPARE(shown.pixelColor(inner + QPoint(200, 0)), QColor(Qt::blue));
        QCOMPARE(shown.pixelColor(inner + QPoint(399, 199)), QColor(Qt::blue));
        QVERIFY(shown.pixelColor(inner + QPoint(400, 100)) != QColor(Qt::blue));
        QVERIFY(shown.pixelColor(inner + QPoint(100, 200)) != QColor(Qt::red));
    }

    // A new window size stretches the picture on show over the whole field without reloading
    // it; the next choice fits it to the new field.
    void resizeStretchesUntilTheNextChoice()
    {
        Fixture f({400, 200});
        f.pickZoom(0);
        f.chooseFile("shown.bmp");
        QCOMPARE(int(f.window->state().intProzent), 198);

        testing::OpenCounter opens(f.start.file("shown.bmp"));
        f.window->widget()->showNormal();
        QTRY_COMPARE(f.window->state().sngFeldBreite, 9660.0f - 60);
        QCOMPARE(opens.take(), 0);
        QCOMPARE(f.window->imgAnzeige.Width(), f.window->state().sngFeldBreite);
        QCOMPARE(f.window->imgAnzeige.Height(), f.window->state().sngFeldHoehe);
        QVERIFY(f.window->imgAnzeige.Stretch());
        QCOMPARE(f.caption(), std::string("Darstellung: 198 %"));

        f.pickZoom(1);
        f.pickZoom(0);
        // (9600 × 100) / 6000 = 160 across; (4965 × 100) / 3000 = 165.5 down is not less.
        QCOMPARE(int(f.window->state().intProzent), 160);
        QCOMPARE(f.caption(), std::string("Darstellung: 160 %"));
    }
};

QTEST_MAIN(tst_Display)
#include "tst_display.moc"
