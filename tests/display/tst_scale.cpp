// The arithmetic of fitting and zooming, in the window's number types.

#include "display/Scale.h"
#include "error/Error.h"

#include <QTest>

// Checks the arithmetic behind fitting and zooming by calling the display functions directly, with
// no window or picture. A fit takes two steps: fitPercentage turns a field and a natural length
// into a whole 16-bit percentage or throws an Error, and fittedSize applies that percentage to a
// length, so the 241 that one test expects is an input of another. The fixed zoom steps go by list
// index instead, and scaleCaption words the resulting number. Qt Test runs each test once per row
// of its _data namesake, and QFETCH finds columns by name and type, so both must change together.
class tst_Scale : public QObject
{
    Q_OBJECT

private slots:
    void fitPercentage_data()
    {
        QTest::addColumn<float>("field");
        QTest::addColumn<float>("natural");
        QTest::addColumn<int>("percent"); // when no error
        // 0 stands for no error; in rows with an error number the percent column is not compared.
        QTest::addColumn<int>("error");

        QTest::newRow("width 9000 over 1000") << 9000.0f << 1000.0f << 900 << 0;
        QTest::newRow("height 4000 over 500") << 4000.0f << 500.0f << 800 << 0;
        QTest::newRow("241.5 rounds down") << 9660.0f << 4000.0f << 241 << 0;
        QTest::newRow("exact 250") << 5000.0f << 2000.0f << 250 << 0;
        QTest::newRow("field not laid out yet") << 0.0f << 4000.0f << 0 << 0;
        // -1 × 100 / 3 is -33.3: rounding goes down to -34, where cutting off the fraction would
        // give -33.
        QTest::newRow("towards minus infinity") << -1.0f << 3.0f << -34 << 0;
        QTest::newRow("largest 16-bit") << 32767.0f << 100.0f << 32767 << 0;
        QTest::newRow("one past 16 bits") << 32768.0f << 100.0f << 0 << int(ErrorNumber::Overflow);
        QTest::newRow("one-pixel picture in a wide field")
                << 11940.0f << 15.0f << 0 << int(ErrorNumber::Overflow);
        QTest::newRow("below 16 bits") << -32769.0f << 100.0f << 0 << int(ErrorNumber::Overflow);
        QTest::newRow("W is 0") << 9000.0f << 0.0f << 0 << int(ErrorNumber::DivisionByZero);
        // A zero divisor counts as division by zero even when the field is 0 too.
        QTest::newRow("W and field are 0") << 0.0f << 0.0f << 0 << int(ErrorNumber::DivisionByZero);
    }

    void fitPercentage()
    {
        QFETCH(float, field);
        QFETCH(float, natural);
        QFETCH(int, percent);
        QFETCH(int, error);
        try {
            const int16_t result = display::fitPercentage(field, natural);
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            QCOMPARE(error, 0);
            QCOMPARE(int(result), percent);
        } catch (const Error &failure) {
            QCOMPARE(int(failure.number()), error);
        }
    }

    // The product is stored as a float before the division: 0.29f × 100 is 28.99999917 in
    // double precision but rounds to 29 as a float, and the float's answer counts.
    void fitPercentageUsesFloats()
    {
        const float field = 0.29f;
        // Guards the premise: in double precision the product stays below 29 and would round down
        // to 28.
        QVERIFY(double(field) * 100.0 < 29.0);
        QCOMPARE(int(display::fitPercentage(field, 1.0f)), 29);
    }

    void fittedSize_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<float>("size");
        QTest::addColumn<float>("fitted");
        QTest::newRow("241 % of 4000") << 241 << 4000.0f << 9640.0f;
        QTest::newRow("241 % of 2000") << 241 << 2000.0f << 4820.0f;
        QTest::newRow("800 % of 500") << 800 << 500.0f << 4000.0f;
        QTest::newRow("0 %") << 0 << 4000.0f << 0.0f;
        // In double precision 3 × (1.0f / 3.0f) is about 1.00000003, which a float would store as
        // exactly 1; the expected value narrows only the final quotient.
        QTest::newRow("rounded once to float")
                << 3 << 1.0f / 3.0f << float(3.0 * double(1.0f / 3.0f) / 100.0);
    }

    void fittedSize()
    {
        QFETCH(int, percent);
        QFETCH(float, size);
        QFETCH(float, fitted);
        QCOMPARE(display::fittedSize(int16_t(percent), size), fitted);
    }

    void zoomSteps_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("size");
        QTest::addColumn<double>("percent");
        // Starts at index 1, since entry 0 fits the picture to the field and has no fixed
        // percentage.
        QTest::newRow("25 %") << 1 << 500.0f << 25.0;
        QTest::newRow("50 %") << 2 << 1000.0f << 50.0;
        QTest::newRow("100 %") << 3 << 2000.0f << 100.0;
        QTest::newRow("200 %") << 4 << 4000.0f << 200.0;
        QTest::newRow("400 %") << 5 << 8000.0f << 400.0;
    }

    void zoomSteps()
    {
        QFETCH(int, index);
        QFETCH(float, size);
        QFETCH(double, percent);
        QCOMPARE(display::zoomedSize(int16_t(index), 2000.0f), size);
        QCOMPARE(display::zoomPercent(int16_t(index)), percent);
    }

    void caption_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("caption");
        QTest::newRow("fitted") << 241.0 << "Darstellung: 241 %";
        QTest::newRow("zoom step") << 400.0 << "Darstellung: 400 %";
        // 32767 is the largest percentage a fit can return.
        QTest::newRow("no separators") << 32767.0 << "Darstellung: 32767 %";
        QTest::newRow("negative") << -5.0 << "Darstellung: -5 %";
        QTest::newRow("zero") << 0.0 << "Darstellung: 0 %";
    }

    void caption()
    {
        QFETCH(double, number);
        QFETCH(QString, caption);
        QCOMPARE(QString::fromStdString(display::scaleCaption(number)), caption);
    }
};

// No application object is created: these tests need neither widgets nor an event loop.
QTEST_APPLESS_MAIN(tst_Scale)
#include "tst_scale.moc"
