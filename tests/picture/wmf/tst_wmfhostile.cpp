// Metafiles built to take time or memory: each goes through the real loader and two renders in a
// child process, which must end within the bounds of any picture file, and under a 2 GiB address
// space with a picture, a blank field or error 7, never a signal.

#include "ChildProbe.h"
#include "Fixtures.h"
#include "WmfBytes.h"

#include "error/ErrorNumber.h"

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

std::vector<int> words(const QByteArray &bytes)
{
    std::vector<int> out;
    for (qsizetype i = 0; i < bytes.size(); i += 2)
        out.push_back(uchar(bytes[i]) | (i + 1 < bytes.size() ? uchar(bytes[i + 1]) << 8 : 0));
    return out;
}

// A two-colour run-length bitmap of `side` squared pixels whose data ends at once: a few dozen
// bytes that decode to `side` squared pixels.
QByteArray tinyRleDib(int side)
{
    QByteArray dib;
    const auto put32 = [&dib](quint32 v) { WmfBytes::put32(dib, v); };
    put32(40);
    put32(quint32(side));
    put32(quint32(side));
    WmfBytes::put(dib, 1); // planes
    WmfBytes::put(dib, 8); // bits
    put32(1); // BI_RLE8
    put32(2); // data bytes
    put32(0);
    put32(0);
    put32(2); // colours
    put32(0);
    put32(0x00FF0000);
    put32(0x000000FF);
    dib.append(char(0)).append(char(1)); // end of bitmap
    return dib;
}

QByteArray patternBrushes(int count)
{
    WmfBytes bytes = large();
    std::vector<int> brush = {5, 0}; // BS_DIBPATTERNPT, DIB_RGB_COLORS
    const std::vector<int> dib = words(tinyRleDib(5600));
    brush.insert(brush.end(), dib.begin(), dib.end());
    for (int i = 0; i < count; ++i)
        bytes.record(0x0142, brush).select(i).rectangle(0, 0, 32000, 32000);
    return bytes.bytes();
}

// Pattern brushes that take most of the memory, then long texts: under a 2 GiB address space,
// mapping the text's outlines crashed inside Qt.
QByteArray brushesThenTexts(int brushes, int texts)
{
    WmfBytes bytes = large();
    std::vector<int> brush = {5, 0};
    const std::vector<int> dib = words(tinyRleDib(5600));
    brush.insert(brush.end(), dib.begin(), dib.end());
    for (int i = 0; i < brushes; ++i)
        bytes.record(0x0142, brush);
    QByteArray text;
    for (int i = 0; i < 32000; ++i)
        text.append(char('A' + i % 58));
    bytes.font(-300, "Arial").select(brushes).transparentText();
    for (int i = 0; i < texts; ++i)
        bytes.extTextOut(0, 300 + i * 300, text);
    return bytes.bytes();
}

QByteArray stretchedDibs(int count)
{
    WmfBytes bytes = large();
    // StretchDib: SRCCOPY, DIB_RGB_COLORS, the source 5600 square, the destination the picture.
    std::vector<int> blit = {0x0020, 0x00CC, 0, 5600, 5600, 0, 0, 32000, 32000, 0, 0};
    const std::vector<int> dib = words(tinyRleDib(5600));
    blit.insert(blit.end(), dib.begin(), dib.end());
    for (int i = 0; i < count; ++i)
        bytes.record(0x0F43, blit);
    return bytes.bytes();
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

// Each font record names a face of its own, and draws with it.
QByteArray manyFonts(int count)
{
    WmfBytes bytes = large();
    bytes.transparentText();
    for (int i = 0; i < count; ++i) {
        bytes.font(-400 - i % 50, "Face " + QByteArray::number(i))
                .select(0)
                .extTextOut(100, 1000 + i % 30000, "The quick brown fox jumps")
                .record(0x01F0, {0});
    }
    return bytes.bytes();
}

// One region of many pieces, selected as the clip again and again.
QByteArray clipSelects(int selects)
{
    std::vector<int> region = {0, 6, 0, 0, 0, 0, 0, 0, 0, 32000, 32000};
    int scans = 0;
    for (int top = 0; top + 30 <= 32000 && scans < 1000; top += 32, ++scans) {
        region.insert(region.end(), {8, top, top + 30});
        for (int x = 0; x < 4; ++x)
            region.insert(region.end(), {x * 8000, x * 8000 + 4000});
        region.push_back(8);
    }
    region[5] = scans;
    WmfBytes bytes = large();
    bytes.record(0x06FF, region).brush(Qt::red).select(1).nullPen().select(2);
    for (int i = 0; i < selects; ++i)
        bytes.record(0x012C, {0});
    return bytes.rectangle(0, 0, 32000, 32000).bytes();
}

QByteArray longTexts(int count, int length)
{
    WmfBytes bytes = large();
    bytes.font(-300, "Arial").select(0).transparentText();
    QByteArray text;
    for (int i = 0; i < length; ++i)
        text.append(char('A' + i % 58));
    for (int i = 0; i < count; ++i)
        bytes.extTextOut(0, 300 + (i * 300) % 31000, text);
    return bytes.bytes();
}

// Old-style StretchBlts whose device-dependent bitmaps claim 30 000 pixels square (more than
// any budget) or 4 000 (within it) and hold a few bytes.
QByteArray bitmapsLargerThanTheirRecords(int count)
{
    WmfBytes bytes = large();
    for (int i = 0; i < count; ++i) {
        const int side = i % 2 ? 30000 : 4000;
        bytes.record(0x0B23,
                     {0x0020, 0x00CC, side, side, 0, 0, 32000, 32000, 0, 0, 0, side, side, side / 8,
                      0x0101, 0x5555, 0xAAAA});
    }
    return bytes.bytes();
}

// One old-style StretchBlt of a monochrome bitmap of `side` pixels square, over the picture:
// its bits are all in the record, and its image within the bitmap budget.
QByteArray largeMonochromeBitmap(int side)
{
    const int rowBytes = (side + 15) / 16 * 2;
    std::vector<int> blit = {0x0020, 0x00CC, side, side, 0,    0,        32000, 32000,
                             0,      0,      0,    side, side, rowBytes, 0x0101};
    blit.resize(blit.size() + size_t(rowBytes / 2) * size_t(side), 0xAA55);
    return large().record(0x0B23, blit).bytes();
}

// An outline over the whole picture, then flood fills that each fill all of it that is drawn,
// in turn up to the border and over the surface.
QByteArray floodFills(int count)
{
    WmfBytes bytes = large();
    bytes.pen(Qt::black, 100).select(0).brush(Qt::red).select(1);
    bytes.record(0x02FC, {1, 0, 0, 0}).select(2).rectangle(50, 50, 31950, 31950); // BS_NULL
    bytes.select(1);
    for (int i = 0; i < count; ++i) {
        if (i % 2)
            bytes.record(0x0548, {1, 0xFFFF, 0xFF, 1000, 1000}); // the white surface
        else
            bytes.record(0x0548, {0, 0, 0, 1000, 1000}); // up to black
    }
    return bytes.bytes();
}

// PolyPolygon records of 8 polygons of 62 500 points each, every edge across the picture: each
// record is one call to draw, of half a million edges that cross each other.
QByteArray hugePolyPolygons(int records)
{
    constexpr int polygons = 8, points = 62'500;
    WmfBytes bytes = large();
    bytes.pen(Qt::black, 0).select(0).brush(Qt::red).select(1);
    quint32 state = 1;
    const auto next = [&state] {
        state = state * 1'103'515'245 + 12'345;
        return int(state >> 8) % 32000;
    };
    for (int r = 0; r < records; ++r) {
        std::vector<int> words{polygons};
        words.insert(words.end(), polygons, points);
        for (int i = 0; i < polygons * points; ++i)
            words.insert(words.end(), {next(), next()});
        bytes.record(0x0538, words);
    }
    return bytes.bytes();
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
    QTest::newRow("64 pattern brushes of tiny 5600-square bitmaps") << patternBrushes(64);
    QTest::newRow("16 pattern brushes, then 20 texts of 32000 letters") << brushesThenTexts(16, 20);
    QTest::newRow("100 stretched tiny 5600-square bitmaps") << stretchedDibs(100);
    QTest::newRow("a long setting saved 10000 times") << longSettingSavedOften(60000, 10000);
    QTest::newRow("8000 font records") << manyFonts(8000);
    QTest::newRow("150000 clip-region selects") << clipSelects(150000);
    QTest::newRow("500 texts of 2000 letters") << longTexts(500, 2000);
    QTest::newRow("50 texts of 32000 letters") << longTexts(50, 32000);
    QTest::newRow("1000 old-style bitmaps larger than their records")
            << bitmapsLargerThanTheirRecords(1000);
    QTest::newRow("an old-style bitmap of 49 megapixels") << largeMonochromeBitmap(7000);
    QTest::newRow("100000 flood fills over the picture") << floodFills(100000);
    QTest::newRow("16 MB of PolyPolygons of 500000 points") << hugePolyPolygons(8);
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
    // Refused by the load, it is error 7; by a render (error 0 here), the render's own failure.
    if (report.outcome == Outcome::NoPicture && report.errorNumber != 0)
        QCOMPARE(report.errorNumber, int(ErrorNumber::OutOfMemory));
}

QTEST_MAIN(TestWmfHostile)
#include "tst_wmfhostile.moc"
