/*
 * Checks the twips-pixels conversion in both directions, then that the two directions undo each
 * other. Qt Test runs each _data slot first and then the slot of the same name once per row.
 */
#include "window/toolkit/internal/Twips.h"

#include <QTest>

using namespace toolkit;

// The one twips-pixels conversion: the form's places and sizes and the checked sizes of the
// picture box and image view all go through it.
class TestTwips : public QObject
{
    Q_OBJECT

private slots:
    void pixelsFromTwips_data()
    {
        // QFETCH finds a column by name and type, and each row value must match its column's type,
        // hence the f and .0 endings.
        QTest::addColumn<float>("twips");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("pixels");
        QTest::newRow("restored width at 96 dpi") << 9660.0f << 96.0 << 644.0;
        QTest::newRow("restored height at 96 dpi") << 8025.0f << 96.0 << 535.0;
        QTest::newRow("a half rounds up") << 112.5f << 96.0 << 8.0;
        QTest::newRow("just below a half rounds down") << 112.4f << 96.0 << 7.0;
        // -112.5 * 96 / 1440 is -7.5; rounding by floor(x + 0.5) would give -7.
        QTest::newRow("a negative half rounds away from zero") << -112.5f << 96.0 << -8.0;
        QTest::newRow("at 144 dpi") << 3000.0f << 144.0 << 300.0;
        // 2^36 twips, exact in a float, make about 4581298449.07 pixels, past the 32-bit int limit
        // of 2147483647.
        QTest::newRow("beyond an int stays a double") << 68719476736.0f << 96.0 << 4581298449.0;
    }
    void pixelsFromTwips()
    {
        QFETCH(float, twips);
        QFETCH(double, dpi);
        QFETCH(double, pixels);
        // The bare name would find this slot, which takes no arguments, so the namespace is
        // needed.
        QCOMPARE(toolkit::pixelsFromTwips(twips, dpi), pixels);
    }

    void twipsFromPixels_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<float>("twips");
        QTest::newRow("15 twips a pixel at 96 dpi") << 1920 << 96.0 << 28800.0f;
        QTest::newRow("10 twips a pixel at 144 dpi") << 7 << 144.0 << 70.0f;
        // 1440 / 100 = 14.4: twips keep their fraction, while pixels are rounded.
        QTest::newRow("a third of a pixel's twips at 100 dpi") << 1 << 100.0 << 14.4f;
    }
    void twipsFromPixels()
    {
        QFETCH(int, pixels);
        QFETCH(double, dpi);
        QFETCH(float, twips);
        QCOMPARE(toolkit::twipsFromPixels(pixels, dpi), twips);
    }

    void roundTripKeepsWholePixels()
    {
        // At 15 twips a pixel the largest value is 122880, still exact in a float.
        for (int pixels = 0; pixels <= 8192; ++pixels)
            QCOMPARE(toolkit::pixelsFromTwips(toolkit::twipsFromPixels(pixels, 96.0), 96.0),
                     double(pixels));
    }
};

QTEST_GUILESS_MAIN(TestTwips)
#include "tst_twips.moc"
