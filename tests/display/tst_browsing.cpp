// Browsing the file list with keys: a burst of presses ends on the right picture, the pictures
// passed over on the way are never rendered to the end, and a key held over large pictures has
// pictures painted on the way.

#include "Fixtures.h"
#include "IccBytes.h"
#include "JpegBytes.h"
#include "picture/wmf/WmfBytes.h"
#include "support/OpenCounter.h"
#include "support/TestWindow.h"
#include "window/toolkit/internal/ImageView.h"
#include "work/Probes.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>

#include <QKeyEvent>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

class TestBrowsing : public QObject
{
    Q_OBJECT

private slots:
    void keyBurstEndsOnTheRightPicture()
    {
        testing::StartFolder start;
        // Names that sort as made; a colour of its own for each.
        const int files = 24;
        for (int i = 0; i < files; ++i)
            start.picture(QString("p%1.bmp").arg(i, 2, 10, QChar('0')), 60, 40,
                          QColor::fromHsv(i * 360 / files, 255, 200));
        auto window = testing::openWindow();
        QWidget *field = window->picAnzeige.widget();
        testing::clickRow(testing::listOf(window->filAuswahl), "p00.bmp");
        driver::waitIdle(); // shown, and the neighbours rendered ahead
        const int viewBefore = work::rendersDrawn();
        const int aheadBefore = work::aheadDrawn();

        // All at once, queued as a person's fast key repeat queues them: none is handled before
        // the last is sent.
        QWidget *list = testing::listOf(window->filAuswahl).viewport();
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::postEvent(list,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Down,
                                                      Qt::NoModifier));
            QCoreApplication::postEvent(list,
                                        new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down,
                                                      Qt::NoModifier));
        }
        QCoreApplication::sendPostedEvents();
        const QImage shown = driver::settledGrab(*field);
        driver::waitIdle();

        QCOMPARE(window->state().strBilddatei, start.native() + "/p20.bmp");
        const QPoint inside = window->imgAnzeige.widget()->mapTo(field, QPoint(30, 20));
        QCOMPARE(shown.pixel(inside), QColor::fromHsv(20 * 360 / files, 255, 200).rgb());
        // The view rendered the 21st picture alone; what was rendered ahead since is at most
        // its two neighbours.
        QCOMPARE(work::rendersDrawn() - viewBefore, 1);
        QVERIFY(work::aheadDrawn() - aheadBefore <= 2);
    }

    // A key that repeats faster than a 24 MP JPEG renders (25 times a second, as X repeats a
    // held key) superseded every render: the field stayed empty for the whole hold. Now some of
    // the pictures it passes are painted on the way, each while it is the one chosen, and the
    // hold ends on the right picture.
    void aHeldKeyPaintsPicturesOnTheWay()
    {
        testing::StartFolder start;
        // A photo's cost: soft shapes and fine grain; each file's bytes its own by a comment.
        QImage photo(6000, 4000, QImage::Format_RGB32);
        {
            QPainter painter(&photo);
            painter.drawImage(photo.rect(), fixtures::noise({60, 40}));
        }
        quint32 seed = 1;
        for (int y = 0; y < photo.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int grain = int(seed >> 28) - 8;
                const QRgb pixel = row[x];
                row[x] = qRgb(std::clamp(qRed(pixel) + grain, 0, 255),
                              std::clamp(qGreen(pixel) - grain, 0, 255), qBlue(pixel));
            }
        }
        QByteArray jpeg;
        QBuffer out(&jpeg);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(photo.save(&out, "JPG", 90));
        const int files = 16;
        for (int i = 0; i < files; ++i) {
            const QByteArray comment = "Bild " + QByteArray::number(i);
            QByteArray bytes = jpeg;
            bytes.insert(2, QByteArray("\xFF\xFE\x00", 3) + char(comment.size() + 2) + comment);
            start.text(QString("h%1.jpg").arg(i, 2, 10, QChar('0')), bytes);
        }
        auto window = testing::openWindow();
        driver::Person(*window).pickZoom(0); // fitted: the whole picture decodes
        QListView &list = testing::listOf(window->filAuswahl);
        testing::clickRow(list, "h00.jpg");
        driver::waitIdle();

        int painted = 0;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i < files; ++i) {
            const toolkit::PaintsShown before = toolkit::paintsShown();
            QTest::keyClick(list.viewport(), Qt::Key_Down);
            while (clock.elapsed() < i * 40)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (toolkit::paintsShown().finals > before.finals)
                ++painted;
        }
        QVERIFY2(painted >= 3, qPrintable(QString("%1 of %2 painted").arg(painted).arg(files - 1)));

        QWidget *field = window->picAnzeige.widget();
        const QImage shown = driver::settledGrab(*field);
        QCOMPARE(window->state().strBilddatei, start.native() + "/h15.jpg");
        const QPoint inside = window->imgAnzeige.widget()->mapTo(field, QPoint(30, 20));
        QVERIFY(shown.pixel(inside) != field->palette().window().color().rgb());
        driver::waitIdle();
    }

    // Quick clicks to and fro between two pictures apart in the list were taken for a key held
    // down the list: a picture further on, which no click asked for, was rendered at once beside
    // the one wanted, on the same cores. Only the clicked pictures' neighbours are read ahead.
    void quickClicksToAndFroAreNoHeldKey_data()
    {
        QTest::addColumn<int>("apart");
        QTest::newRow("a few rows apart") << 5;
        QTest::newRow("far apart") << 11;
    }
    void quickClicksToAndFroAreNoHeldKey()
    {
        QFETCH(int, apart);
        testing::StartFolder start;
        const int files = 16;
        const auto name = [](int i) { return QString("q%1.bmp").arg(i, 2, 10, QChar('0')); };
        for (int i = 0; i < files; ++i)
            start.picture(name(i), 60, 40);
        auto window = testing::openWindow();
        QListView &list = testing::listOf(window->filAuswahl);
        const int near = 2;
        const int far = near + apart;
        testing::clickRow(list, name(far));
        driver::waitIdle();
        std::vector<std::unique_ptr<testing::OpenCounter>> unasked;
        for (int i = 0; i < files; ++i)
            if (std::abs(i - near) > 1 && std::abs(i - far) > 1)
                unasked.push_back(std::make_unique<testing::OpenCounter>(start.file(name(i))));

        driver::Person person(*window);
        for (int i = 0; i < 4; ++i) {
            testing::clickRow(list, name(near));
            person.waitPainted();
            testing::clickRow(list, name(far));
            person.waitPainted();
        }
        driver::waitIdle();
        int opened = 0;
        for (const auto &counter : unasked)
            opened += counter->take();
        QCOMPARE(opened, 0);
    }

    // Work ahead on a metafile would hold Qt's font locks at a low priority while the window
    // paints the next picture; rasters beside it are still drawn ahead.
    void metafilesAreNotDrawnAhead()
    {
        testing::StartFolder start;
        start.picture("a.bmp", 60, 40);
        start.text("b.wmf",
                   WmfBytes()
                           .placeable(0, 0, 1000, 1000, 1000)
                           .font(-200, "Arial")
                           .select(0)
                           .extTextOut(100, 100, "Zinoskop")
                           .bytes());
        start.picture("c.bmp", 60, 40);
        auto window = testing::openWindow();
        testing::click(window->chkDateityp(2)); // wmf offered as well
        driver::waitIdle();
        const int aheadBefore = work::aheadDrawn();
        testing::clickRow(testing::listOf(window->filAuswahl), "a.bmp");
        driver::waitIdle();
        // a.bmp's one neighbour is the metafile: nothing drawn ahead.
        QCOMPARE(work::aheadDrawn() - aheadBefore, 0);
        testing::clickRow(testing::listOf(window->filAuswahl), "b.wmf");
        driver::waitIdle();
        // Its neighbours are the two rasters; a.bmp was the picture just shown.
        QVERIFY(work::aheadDrawn() - aheadBefore >= 1);
    }

    // Whether a neighbour is drawn ahead is told by its bytes, as the loader tells its format,
    // never by its name.
    void theBytesTellWhatIsDrawnAhead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("metafile");
        QTest::addColumn<int>("drawn");
        QTest::newRow("a metafile named .jpg") << "b.jpg" << true << 0;
        QTest::newRow("a JPEG named .wmf") << "b.wmf" << false << 1;
    }
    void theBytesTellWhatIsDrawnAhead()
    {
        QFETCH(QString, name);
        QFETCH(bool, metafile);
        QFETCH(int, drawn);
        testing::StartFolder start;
        start.picture("a.bmp", 60, 40);
        QByteArray bytes;
        if (metafile) {
            bytes = WmfBytes()
                            .placeable(0, 0, 1000, 1000, 1000)
                            .font(-200, "Arial")
                            .select(0)
                            .extTextOut(100, 100, "Zinoskop")
                            .bytes();
        } else {
            QBuffer out(&bytes);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QImage image(60, 40, QImage::Format_RGB32);
            image.fill(Qt::blue);
            QVERIFY(image.save(&out, "JPG"));
        }
        start.text(name, bytes);
        auto window = testing::openWindow();
        testing::click(window->chkDateityp(2)); // wmf offered as well
        driver::waitIdle();
        const int aheadBefore = work::aheadDrawn();
        testing::clickRow(testing::listOf(window->filAuswahl), "a.bmp");
        driver::waitIdle();
        QCOMPARE(work::aheadDrawn() - aheadBefore, drawn);
    }

    // The work ahead on a neighbour whose colour profile is hostile holds nothing the picture
    // clicked next needs: a CMYK JPEG (converted through the default profile) shows within the
    // 2 s any file has, where it waited for the neighbour's build before (11 s).
    void aHostileNeighbourDelaysNothing()
    {
        testing::StartFolder start;
        const QImage photo = fixtures::noise({64, 48});
        start.text("a.jpg", jpegbytes::encoded(photo));
        start.text("b.jpg",
                   jpegbytes::encoded(photo,
                                      {.iccProfile =
                                               iccbytes::longPipeline(iccbytes::Role::RgbInput,
                                                                      20000)}));
        start.text("c.jpg", jpegbytes::encoded(photo, {.cmyk = true}));
        auto window = testing::openWindow();
        QWidget *field = window->picAnzeige.widget();
        testing::clickRow(testing::listOf(window->filAuswahl), "a.jpg");
        driver::waitRendered();
        // b.jpg is drawn ahead now, when the window is idle.
        QTest::qWait(300);

        QElapsedTimer clicked;
        clicked.start();
        testing::clickRow(testing::listOf(window->filAuswahl), "c.jpg");
        const QImage shown = driver::settledGrab(*field);
        const qint64 milliseconds = clicked.elapsed();
        QCOMPARE(window->state().strBilddatei, start.native() + "/c.jpg");
        QVERIFY2(milliseconds < 2000, qPrintable(QString("shown after %1 ms").arg(milliseconds)));
        const QPoint inside = window->imgAnzeige.widget()->mapTo(field, QPoint(30, 20));
        QVERIFY(shown.pixel(inside) != field->palette().window().color().rgb());
        driver::waitIdle();
    }
};

QTEST_MAIN(TestBrowsing)
#include "tst_browsing.moc"
