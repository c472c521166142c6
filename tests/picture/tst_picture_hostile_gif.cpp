// GIFs whose few bytes of LZW data expand to a gigapixel or more: each ends within the time and
// memory a file may take, also under a 1 GiB address space, shown or as no picture.

#include "ChildProbe.h"
#include "Fixtures.h"
#include "RasterFixtures.h"

#include <QTest>

using fixtures::Folder;
using probe::Outcome;

namespace {

constexpr int HangSeconds = 60;
constexpr double MillisecondsPerFile = 2000;
constexpr qint64 PeakGrowthKiB = qint64(1) << 20; // 1 GiB
constexpr qint64 AddressSpace = qint64(1) << 30; // as under prlimit --as=1073741824

} // namespace

Q_DECLARE_METATYPE(Outcome)

class TestPictureHostileGif : public QObject
{
    Q_OBJECT

private slots:
    void endsQuickly_data();
    void endsQuickly();

private:
    Folder m_folder;
};

void TestPictureHostileGif::endsQuickly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Outcome>("outcome");

    // 390 KB each: every pixel summed into the boxes of a fit, once.
    QTest::newRow("65535 x 16384, 1 GP")
            << fixtures::gifOfLongestStrings({65535, 16384}, false) << Outcome::Shown;
    // Its even rows come before the odd ones: the boxes wait, the data are read once.
    QTest::newRow("65535 x 16384 interlaced")
            << fixtures::gifOfLongestStrings({65535, 16384}, true) << Outcome::Shown;
    // Fitted by boxes of 2 x 2, whose sums all wait for the last pass: 160 MB of them, in the
    // budget at 8 bytes a reduced pixel.
    QTest::newRow("11000 x 7333 interlaced, small boxes")
            << fixtures::gifOfLongestStrings({11000, 7333}, true) << Outcome::Shown;
    // 1.5 MB for 4.3 GP: more than a fit could sum in the time.
    QTest::newRow("65535 x 65535, 4.3 GP")
            << fixtures::gifOfLongestStrings({65535, 65535}, false) << Outcome::NoPicture;
}

void TestPictureHostileGif::endsQuickly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Outcome, outcome);
    const std::string path = m_folder.write("hostile.gif", bytes);

    for (const qint64 addressSpace : {qint64(0), AddressSpace}) {
        const probe::Report report = probe::loadAndRender(path, HangSeconds, addressSpace);
        const QString detail = QString("%1 in %2 ms (%3 ms worked), %4 MiB%5")
                                       .arg(probe::name(report.outcome))
                                       .arg(report.milliseconds, 0, 'f', 0)
                                       .arg(report.cpuMilliseconds, 0, 'f', 0)
                                       .arg(report.peakGrowthKiB / 1024)
                                       .arg(addressSpace ? " under 1 GiB" : "");
        qInfo("%s", qPrintable(detail));
        QVERIFY2(report.outcome == outcome, qPrintable(detail));
        // The time worked, not the time passed: on a machine busy with other work the latter
        // measures the machine.
        QVERIFY2(report.cpuMilliseconds < MillisecondsPerFile, qPrintable(detail));
        QVERIFY2(report.peakGrowthKiB < PeakGrowthKiB, qPrintable(detail));
    }
}

QTEST_MAIN(TestPictureHostileGif)
#include "tst_picture_hostile_gif.moc"
