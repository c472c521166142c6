// The window at a device pixel ratio of 2 (run with QT_SCALE_FACTOR=2): places and sizes in
// twips stay what they are at ratio 1, and a picture is decoded at the device's resolution,
// not at the logical one and then blown up.

#include "driver/Person.h"
#include "support/TestWindow.h"

#include <QWindow>

#include <map>

namespace {

// A 1-pixel checkerboard: any rendering coarser than its pixels turns it grey.
QImage checkerboard(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return image;
}

// Pixels that differ between two images of one size.
int differing(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

} // namespace

class tst_HiDpi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        testing::StartFolder start;
        auto window = testing::openWindow();
        if (window->widget()->windowHandle()->devicePixelRatio() != 2.0)
            QFAIL("not at a device pixel ratio of 2: run with QT_SCALE_FACTOR=2");
    }

    void twipGeometryHolds_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("bounds"); // twips, in the control's container

        QTest::newRow("dirAuswahl") << "dirAuswahl" << QRect(120, 120, 2055, 2340);
        QTest::newRow("drvAuswahl") << "drvAuswahl" << QRect(120, 2520, 2055, 315);
        QTest::newRow("filAuswahl") << "filAuswahl" << QRect(2280, 120, 1815, 2430);
        QTest::newRow("lblMaßstab") << "lblMaßstab" << QRect(2280, 2640, 2175, 255);
        QTest::newRow("chkDateityp(4)") << "chkDateityp(4)" << QRect(240, 1680, 975, 375);
        QTest::newRow("lstGröße") << "lstGröße" << QRect(240, 960, 1455, 255);
        QTest::newRow("cmdBeenden") << "cmdBeenden" << QRect(8160, 720, 1215, 495);
    }

    void twipGeometryHolds()
    {
        QFETCH(QString, control);
        QFETCH(QRect, bounds);
        testing::StartFolder start;
        auto window = testing::openWindow();
        const std::map<QString, const toolkit::Control *> controls{
                {"dirAuswahl", &window->dirAuswahl},         {"drvAuswahl", &window->drvAuswahl},
                {"filAuswahl", &window->filAuswahl},         {"lblMaßstab", &window->lblMaßstab},
                {"chkDateityp(4)", &window->chkDateityp(4)}, {"lstGröße", &window->lstGröße},
                {"cmdBeenden", &window->cmdBeenden}};
        const QRect place = controls.at(control)->widget()->geometry();
        // 15 twips to the logical pixel, as at ratio 1: the ratio lies below the logical pixels.
        QCOMPARE(place,
                 QRect(bounds.x() / 15, bounds.y() / 15, bounds.width() / 15,
                       bounds.height() / 15));
        // Each of these is a whole number of pixels, so it comes back exactly.
        QCOMPARE(QRect(int(window->twips(place.x())), int(window->twips(place.y())),
                       int(window->twips(place.width())), int(window->twips(place.height()))),
                 bounds);
    }

    void fieldAndRestoredSizeInTwips()
    {
        testing::StartFolder start;
        auto window = testing::openWindow();
        QCOMPARE(window->picAnzeige.widget()->y(), 200); // 3000 twips
        window->widget()->showNormal();
        QTRY_COMPARE(window->ScaleWidth(), 9660.0f);
        QCOMPARE(window->ScaleHeight(), 8025.0f);
        QCOMPARE(window->state().sngFeldBreite, 9660.0f - 60);
        QCOMPARE(window->state().sngFeldHoehe, 8025.0f - 3000 - 60);
    }

    // Shown at half its size, the picture covers as many device pixels as it has: decoded at
    // device resolution each of them shows, where a logical rendering blown up would be grey.
    void picturesRenderAtDeviceResolution_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("50 %") << 2;
        QTest::newRow("Bildfeldgröße, fitted to half") << 0;
    }

    void picturesRenderAtDeviceResolution()
    {
        QFETCH(int, index);
        QSize field;
        {
            testing::StartFolder probe;
            field = testing::openWindow()->imgAnzeige.widget()->size();
        }
        testing::StartFolder start;
        // Twice the field both ways, so that fitting halves it.
        const QImage picture = checkerboard(field * 2);
        QVERIFY(picture.save(start.file("fein.bmp")));
        auto window = testing::openWindow();
        testing::clickRow(testing::listOf(window->lstGröße), index);
        testing::clickRow(testing::listOf(window->filAuswahl), "fein.bmp");
        QCOMPARE(window->lblMaßstab.Caption(), std::string("Darstellung: 50 %"));

        QWidget *view = window->imgAnzeige.widget();
        QCOMPARE(view->size(), field);
        driver::settledGrab(*view);
        const QPixmap grabbed = view->grab();
        QCOMPARE(grabbed.devicePixelRatio(), 2.0);
        const QImage shown = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), picture.size());
        QCOMPARE(differing(shown, picture), 0);
    }
};

QTEST_MAIN(tst_HiDpi)
#include "tst_hidpi.moc"
