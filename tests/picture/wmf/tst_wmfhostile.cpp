// Metafiles built to take time or memory: each goes through the real loader and two renders in a
// child process, which must end within the bounds of any picture file, and under a 2 GiB address
// space with a picture, a blank field or error 7, never a signal.

#include "ChildProbe.h"
#include "Fixtures.h"
#include "WmfBytes.h"

#include "picture/Picture.h"

#include <QtTest>

using probe::Outcome;

namespace {

// What the window does with one file: load it and render one view.
constexpr double MillisecondsPerFile = 2000;
constexpr qint64 PeakGrowthKiB = qint64(1) << 20; // 1 GiB
constexpr qint64 SmallAddressSpace = qint64(2) << 30; // as `prlimit --as=2147483648`
constexpr int HangSeconds = 60;

// Placeable, 32 000 units square at 1440 to the inch: 2133 pixels at 100 %.
WmfBytes large()
{
    return std::move(WmfBytes().placeable(0, 0, 32000, 32000, 1440));
}

// One setting record far longer than its one word, remembered and stated again after each of
// many saves.
QByteArray longSettingSavedOften(int settingWords, int saves)
{
    WmfBytes bytes = large();
    std::vector<int> mode(size_t(settingWords), 0);
    mode[0] = 1; // TRANSPARENT
    bytes.record(0x0102, mode);
    for (int i = 0; i < saves; ++i)
        bytes.record(0x001E, {}).record(0x0127, {-1});
    return bytes.rectangle(0, 0, 1000, 1000).bytes();
}

} // namespace

class TestWmfHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endsWithinTheBounds_data();
    void endsWithinTheBounds();
    void outOfMemoryIsAnError_data() { endsWithinTheBounds_data(); }
    void outOfMemoryIsAnError();

private:
    std::string written(const QByteArray &bytes);

    fixtures::Folder m_folder;
};

void TestWmfHostile::initTestCase()
{
    QVERIFY(m_folder.isValid());
}

std::string TestWmfHostile::written(const QByteArray &bytes)
{
    return m_folder.write(QByteArray(QTest::currentDataTag()).replace(' ', '-') + ".wmf", bytes);
}

void TestWmfHostile::endsWithinTheBounds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a long setting saved 10000 times") << longSettingSavedOften(60000, 10000);
}

void TestWmfHostile::endsWithinTheBounds()
{
    QFETCH(QByteArray, bytes);
    const std::string path = written(bytes);
    QVERIFY(!path.empty());
    const probe::Report report = probe::loadAndRender(path, HangSeconds);
    qInfo("%s in %.0f ms (load %.0f, slower render %.0f), %lld MiB", probe::name(report.outcome),
          report.milliseconds, report.loadMilliseconds, report.slowerRenderMilliseconds,
          report.peakGrowthKiB / 1024);
    QVERIFY2(report.outcome != Outcome::Crashed && report.outcome != Outcome::Hung,
             qPrintable(report.detail));
    QVERIFY(report.loadMilliseconds + report.slowerRenderMilliseconds <= MillisecondsPerFile);
    QVERIFY(report.peakGrowthKiB <= PeakGrowthKiB);
}

void TestWmfHostile::outOfMemoryIsAnError()
{
    QFETCH(QByteArray, bytes);
    const std::string path = written(bytes);
    QVERIFY(!path.empty());
    const probe::Report report = probe::loadAndRender(path, HangSeconds, SmallAddressSpace);
    QVERIFY2(report.outcome != Outcome::Crashed && report.outcome != Outcome::Hung,
             qPrintable(report.detail));
    if (report.outcome == Outcome::NoPicture)
        QCOMPARE(report.errorNumber, int(picture::OutOfMemory));
}

QTEST_MAIN(TestWmfHostile)
#include "tst_wmfhostile.moc"
