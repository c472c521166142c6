#include "OpenedMetafile.h"

#include "picture/wmf/WmfPicture.h"
#include "picture/wmf/WmfRecords.h"

#include <QtTest>

#include <cmath>

using picture::Rendering;
using picture::Source;

namespace {

// The whole view drawn, as one image over it.
QImage drawn(Source &source, QSize view)
{
    const Rendering r = source.render(view, QRect(QPoint(0, 0), view));
    return r.image;
}

// The rows and columns that any ink touches.
QRect inkBounds(const QImage &image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

// Colours alike but for the rounding of smooth scaling.
bool alike(QRgb a, const QColor &b)
{
    return std::abs(qRed(a) - b.red()) <= 4 && std::abs(qGreen(a) - b.green()) <= 4
            && std::abs(qBlue(a) - b.blue()) <= 4 && qAlpha(a) == 255;
}

int inkAt(const QImage &image, QPointF at)
{
    return qAlpha(image.pixel(at.toPoint()));
}

} // namespace

class TestWmfPicture : public QObject
{
    Q_OBJECT

private slots:
    void recognisesMetafiles_data();
    void recognisesMetafiles();
    void naturalSize_data();
    void naturalSize();
    void filledShapeLandsAtItsPlace_data();
    void filledShapeLandsAtItsPlace();
    void plainMetafileSpansItsWindow();
    void edgesStaySharpWhenZoomed();
    void onlyTheVisiblePartIsDrawn();
    void supersededRenderEndsCancelled();
    void textHasTheHeightItAsksFor_data();
    void textHasTheHeightItAsksFor();
    void textStretchesWithTheView();
    void textStateSurvivesSaveDc();
    void textMovesTheCurrentPosition();
    void arcRunsCounterClockwiseFromItsStart_data();
    void arcRunsCounterClockwiseFromItsStart();
    void bitmapKeepsItsRowsInOrder();
    void paletteIndexedColourIsLookedUp();
    void excludedRectangleStaysEmpty();
    void manyExcludedRectanglesStayEmpty();
    void crossingEdgesAreDrawnAliased();
    void brushInTheSlotOfAPenIsNoBitmap();
    void hostileFileFails_data();
    void hostileFileFails();
    void commonFlawIsTolerated_data();
    void commonFlawIsTolerated();
};

void TestWmfPicture::recognisesMetafiles_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("isWmf");
    QTest::newRow("placeable key") << QByteArray::fromHex("d7cdc69a0000") << true;
    QTest::newRow("memory metafile") << QByteArray::fromHex("010009000003") << true;
    QTest::newRow("disk metafile") << QByteArray::fromHex("020009000003") << true;
    QTest::newRow("header of 8 words") << QByteArray::fromHex("010008000003") << false;
    QTest::newRow("type 3") << QByteArray::fromHex("030009000003") << false;
    QTest::newRow("bitmap") << QByteArray("BM\x36\x00\x00\x00", 6) << false;
    QTest::newRow("enhanced metafile") << QByteArray::fromHex("0100000084000000") << false;
    QTest::newRow("too short") << QByteArray::fromHex("d7cd") << false;
}

void TestWmfPicture::recognisesMetafiles()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, isWmf);
    QCOMPARE(picture::wmf::isWmf(head), isWmf);
}

void TestWmfPicture::naturalSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::newRow("twips") << WmfBytes().placeable(0, 0, 1440, 720, 1440).bytes() << QSize(96, 48);
    QTest::newRow("bounds off the origin")
            << WmfBytes().placeable(-500, -250, 500, 250, 1000).bytes() << QSize(96, 48);
    QTest::newRow("bounds the wrong way round")
            << WmfBytes().placeable(1000, 500, 0, 0, 1000).bytes() << QSize(96, 48);
    QTest::newRow("fraction rounds to nearest")
            << WmfBytes().placeable(0, 0, 1000, 10, 606).bytes() << QSize(158, 2);
    QTest::newRow("plain metafile in twips")
            << WmfBytes().record(0x0103, {6}).windowExt(1440, -2880).bytes() << QSize(96, 192);
}

void TestWmfPicture::naturalSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    const auto source = opened(bytes);
    QVERIFY(source);
    QCOMPARE(source->naturalSize(), size);
}

void TestWmfPicture::filledShapeLandsAtItsPlace_data()
{
    QTest::addColumn<QSize>("view");
    QTest::newRow("100 %") << QSize(96, 96);
    QTest::newRow("400 %") << QSize(384, 384);
    QTest::newRow("stretched unevenly") << QSize(300, 120);
}

void TestWmfPicture::filledShapeLandsAtItsPlace()
{
    QFETCH(QSize, view);
    // A red square over the middle half of the picture, without outline.
    const auto source = opened(square1000()
                                       .brush(Qt::red)
                                       .select(0)
                                       .nullPen()
                                       .select(1)
                                       .rectangle(250, 250, 750, 750)
                                       .bytes());
    QVERIFY(source);
    const QImage image = drawn(*source, view);
    QCOMPARE(image.size(), view);
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    const QRectF square(view.width() / 4.0, view.height() / 4.0, view.width() / 2.0,
                        view.height() / 2.0);
    QCOMPARE(QColor(image.pixel(square.center().toPoint())), QColor(Qt::red));
    QCOMPARE(inkBounds(image), square.toRect());
    QCOMPARE(inkAt(image, QPointF(2, 2)), 0); // the background stays transparent
}

void TestWmfPicture::plainMetafileSpansItsWindow()
{
    // No placeable header: the window, 200 x 100 units from (-20, 30), is the picture.
    const auto source = opened(WmfBytes()
                                       .windowOrg(-20, 30)
                                       .windowExt(200, 100)
                                       .brush(Qt::red)
                                       .select(0)
                                       .nullPen()
                                       .select(1)
                                       .rectangle(80, 30, 180, 130)
                                       .bytes());
    QVERIFY(source);
    QCOMPARE(source->naturalSize(), QSize(200, 100));
    const QImage image = drawn(*source, QSize(400, 200));
    QCOMPARE(inkBounds(image), QRect(200, 0, 200, 200));
    QCOMPARE(QColor(image.pixel(300, 100)), QColor(Qt::red));
}

void TestWmfPicture::edgesStaySharpWhenZoomed()
{
    // An edge between pixels at 100 % lies between pixels at 400 % too: drawn anew, not
    // stretched from a smaller drawing, there is no ramp of partly covered pixels.
    const auto source = opened(square1000()
                                       .brush(Qt::blue)
                                       .select(0)
                                       .nullPen()
                                       .select(1)
                                       .rectangle(0, 0, 500, 1000)
                                       .bytes());
    QVERIFY(source);
    const QImage image = drawn(*source, QSize(384, 384));
    const int y = 200;
    QCOMPARE(inkAt(image, QPointF(191, y)), 255);
    QCOMPARE(inkAt(image, QPointF(192, y)), 0);
    QCOMPARE(QColor(image.pixel(190, y)), QColor(Qt::blue));
}

void TestWmfPicture::onlyTheVisiblePartIsDrawn()
{
    const auto source = opened(square1000()
                                       .brush(Qt::green)
                                       .select(0)
                                       .nullPen()
                                       .select(1)
                                       .rectangle(500, 500, 1000, 1000)
                                       .bytes());
    QVERIFY(source);
    // A view far larger than any image we would allocate; only a corner of it is asked for.
    const QSize view(24000, 16000);
    const QRect visible(11900, 7900, 200, 150);
    const Rendering r = source->render(view, visible);
    QCOMPARE(r.image.size(), visible.size());
    QCOMPARE(r.target, QRectF(visible));
    // The square starts at the view's centre (12000, 8000).
    QCOMPARE(inkAt(r.image, QPointF(99, 99)), 0);
    QCOMPARE(QColor(r.image.pixel(101, 101)), QColor(Qt::green));
    QCOMPARE(inkAt(r.image, QPointF(101, 99)), 0);
    QCOMPARE(inkAt(r.image, QPointF(99, 101)), 0);
}

// Work ahead on a neighbouring metafile, or a render the person has moved on from, must not
// keep the CPUs busy for the rest of its play.
void TestWmfPicture::supersededRenderEndsCancelled()
{
    const auto source =
            opened(square1000().brush(Qt::green).select(0).rectangle(0, 0, 1000, 1000).bytes());
    QVERIFY(source);
    const QSize view(100, 100);
    std::stop_source superseded;
    superseded.request_stop();
    const Rendering cancelled =
            source->render({view, QRect(QPoint(0, 0), view), superseded.get_token(), {}});
    QCOMPARE(cancelled.outcome, picture::RenderOutcome::Cancelled);
    QVERIFY(cancelled.image.isNull());
    // The player is left as it was: the next render draws the whole picture.
    const Rendering whole = source->render(view, QRect(QPoint(0, 0), view));
    QCOMPARE(whole.outcome, picture::RenderOutcome::Drawn);
    QCOMPARE(QColor(whole.image.pixel(50, 50)), QColor(Qt::green));
}

void TestWmfPicture::textHasTheHeightItAsksFor_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("em");
    // 200 units are 76.8 pixels at 400 %; Liberation Sans (for Arial) has a cell of 2288/2048
    // ems.
    QTest::newRow("character height (negative)") << -200 << 76.8;
    QTest::newRow("cell height (positive)") << 200 << 76.8 * 2048 / 2288;
}

void TestWmfPicture::textHasTheHeightItAsksFor()
{
    QFETCH(int, height);
    QFETCH(double, em);
    const auto source = opened(square1000()
                                       .font(height, "Arial")
                                       .select(0)
                                       .textAlign(24) // the reference point on the baseline
                                       .transparentText()
                                       .extTextOut(100, 600, "HH")
                                       .bytes());
    QVERIFY(source);
    const QImage image = drawn(*source, QSize(384, 384));
    const QRect ink = inkBounds(image);
    QVERIFY(!ink.isEmpty());
    // Capitals are 1409/2048 ems high; an H stands 150/2048 ems right of where it starts.
    const double capitals = em * 1409 / 2048;
    QVERIFY2(std::abs(ink.height() - capitals) <= 1.5,
             qPrintable(QStringLiteral("capitals %1 px high, wanted %2")
                                .arg(ink.height())
                                .arg(capitals)));
    QCOMPARE(ink.bottom(), 230); // on the baseline, 600 units down: 230.4 pixels
    QVERIFY(std::abs(ink.left() - (38.4 + em * 150 / 2048)) <= 1.5);
}

void TestWmfPicture::textStretchesWithTheView()
{
    // Text is outlines in the picture's space: a view twice as wide makes letters twice as
    // wide, not a wider run of the same letters.
    const QByteArray bytes = square1000()
                                     .font(-300, "Arial")
                                     .select(0)
                                     .transparentText()
                                     .extTextOut(50, 100, "HI")
                                     .bytes();
    const auto source = opened(bytes);
    QVERIFY(source);
    const QRect normal = inkBounds(drawn(*source, QSize(200, 200)));
    const QRect wide = inkBounds(drawn(*source, QSize(400, 200)));
    QVERIFY(!normal.isEmpty());
    QCOMPARE(wide.height(), normal.height());
    QVERIFY(std::abs(wide.width() - 2.0 * normal.width()) <= 2.0);
}

void TestWmfPicture::textStateSurvivesSaveDc()
{
    // Windows keeps colours, alignment and background mode across SaveDC; libwmf did not.
    const auto source = opened(square1000()
                                       .font(-200, "Arial")
                                       .select(0)
                                       .textAlign(24)
                                       .textColor(Qt::red)
                                       .transparentText()
                                       .record(0x001E, {}) // SaveDC
                                       .extTextOut(100, 600, "H")
                                       .bytes());
    QVERIFY(source);
    const QImage image = drawn(*source, QSize(384, 384));
    const QRect ink = inkBounds(image);
    QCOMPARE(ink.bottom(), 230); // still on the baseline
    QCOMPARE(QColor(image.pixel(ink.center())), QColor(Qt::red));
    QVERIFY(ink.height() < 60); // no opaque background around it
}

void TestWmfPicture::textMovesTheCurrentPosition()
{
    // Text at the current position moves it on: two letters written so stand side by side.
    const auto source = opened(square1000()
                                       .font(-200, "Arial")
                                       .select(0)
                                       .textAlign(24 | 1) // baseline, update the position
                                       .transparentText()
                                       .record(0x0214, {600, 100}) // MoveTo
                                       .extTextOut(0, 0, "H")
                                       .extTextOut(0, 0, "H")
                                       .bytes());
    QVERIFY(source);
    const QRect ink = inkBounds(drawn(*source, QSize(384, 384)));
    const double advance = 76.8 * 1479 / 2048; // the width of an H in Liberation Sans
    QCOMPARE(ink.bottom(), 230);
    QVERIFY(ink.width() > advance + 40);
}

void TestWmfPicture::arcRunsCounterClockwiseFromItsStart_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<QPointF>("inked");
    QTest::addColumn<QPointF>("clear");
    // The circle of radius 400 around (500, 500); at 100 % a unit is 0.096 pixels.
    const QPointF upperRight(500 + 283, 500 - 283), lowerLeft(500 - 283, 500 + 283);
    const QPointF lowerRight(500 + 283, 500 + 283);
    QTest::newRow("arc from east to north")
            << 0x0817 << QPoint(900, 500) << QPoint(500, 100) << upperRight << lowerLeft;
    QTest::newRow("arc from north to east, the long way")
            << 0x0817 << QPoint(500, 100) << QPoint(900, 500) << lowerLeft << upperRight;
    QTest::newRow("radials far outside the bounds")
            << 0x0817 << QPoint(5000, 500) << QPoint(500, -3000) << upperRight << lowerRight;
    QTest::newRow("pie fills its sector") << 0x081A << QPoint(900, 500) << QPoint(500, 100)
                                          << QPointF(650, 350) << QPointF(350, 650);
    QTest::newRow("chord fills its segment") << 0x0830 << QPoint(900, 500) << QPoint(500, 100)
                                             << QPointF(720, 280) << QPointF(600, 400);
}

void TestWmfPicture::arcRunsCounterClockwiseFromItsStart()
{
    QFETCH(int, function);
    QFETCH(QPoint, start);
    QFETCH(QPoint, end);
    QFETCH(QPointF, inked);
    QFETCH(QPointF, clear);
    const auto source = opened(
            square1000()
                    .pen(Qt::black, 60)
                    .select(0)
                    .brush(Qt::black)
                    .select(1)
                    .record(function, {end.y(), end.x(), start.y(), start.x(), 900, 900, 100, 100})
                    .bytes());
    QVERIFY(source);
    const QImage image = drawn(*source, QSize(960, 960)); // a unit is 0.96 pixels
    QCOMPARE(inkAt(image, inked * 0.96), 255);
    QCOMPARE(inkAt(image, clear * 0.96), 0);
}

void TestWmfPicture::bitmapKeepsItsRowsInOrder()
{
    // A 2 x 2 bitmap stored bottom row first: red, green below; blue, white above.
    QByteArray dib;
    for (int word : {40, 0, 2, 0, 2, 0, 1, 24, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        WmfBytes::put(dib, word);
    dib.append(QByteArray::fromHex("0000ff00ff000000")); // red, green, padding
    dib.append(QByteArray::fromHex("ff0000ffffff0000")); // blue, white, padding
    QByteArray params;
    // DibStretchBlt: raster operation, source height, width, y, x, destination height, width,
    // y, x, then the bitmap.
    for (int word : {0x0020, 0x00CC, 2, 2, 0, 0, 1000, 1000, 0, 0})
        WmfBytes::put(params, word);
    params.append(dib);
    QByteArray record;
    WmfBytes::put32(record, quint32(3 + params.size() / 2));
    WmfBytes::put(record, 0x0B41);
    record.append(params);
    const auto source = opened(square1000().raw(record).bytes());
    QVERIFY(source);
    const QImage image = drawn(*source, QSize(100, 100));
    QVERIFY(alike(image.pixel(25, 25), Qt::blue));
    QVERIFY(alike(image.pixel(75, 25), Qt::white));
    QVERIFY(alike(image.pixel(25, 75), Qt::red));
    QVERIFY(alike(image.pixel(75, 75), Qt::green));
}

void TestWmfPicture::paletteIndexedColourIsLookedUp()
{
    // A palette of two entries, orange and teal; the brush asks for entry 1.
    const auto source = opened(square1000()
                                       .record(0x00F7, {0x0300, 2, 0x80FF, 0x0000, 0x8000, 0x0080})
                                       .record(0x0234, {0})
                                       .record(0x02FC, {0, 1, 0x0100, 0})
                                       .select(1)
                                       .nullPen()
                                       .select(2)
                                       .rectangle(0, 0, 1000, 1000)
                                       .bytes());
    QVERIFY(source);
    QCOMPARE(QColor(drawn(*source, QSize(20, 20)).pixel(10, 10)), QColor(0, 128, 128));
}

void TestWmfPicture::excludedRectangleStaysEmpty()
{
    const auto source = opened(square1000()
                                       .brush(Qt::black)
                                       .select(0)
                                       .nullPen()
                                       .select(1)
                                       .record(0x0415, {600, 600, 400, 400}) // ExcludeClipRect
                                       .rectangle(0, 0, 1000, 1000)
                                       .bytes());
    QVERIFY(source);
    const QImage image = drawn(*source, QSize(100, 100));
    QCOMPARE(inkAt(image, QPointF(50, 50)), 0);
    QCOMPARE(inkAt(image, QPointF(20, 50)), 255);
}

void TestWmfPicture::manyExcludedRectanglesStayEmpty()
{
    // A hundred thousand holes: libwmf's own clipping took a minute over them.
    WmfBytes bytes = square1000();
    for (int y = 0; y < 1000; y += 3) {
        for (int x = 0; x < 1000; x += 3)
            bytes.record(0x0415, {y + 2, x + 2, y, x});
    }
    const auto source = opened(bytes.brush(Qt::black)
                                       .select(0)
                                       .nullPen()
                                       .select(1)
                                       .rectangle(0, 0, 1000, 1000)
                                       .bytes());
    QVERIFY(source);
    const QImage image = drawn(*source, QSize(1000, 1000)); // a unit to the pixel
    QCOMPARE(inkAt(image, QPointF(301, 301)), 0); // in a hole
    QCOMPARE(inkAt(image, QPointF(302, 302)), 255); // between holes
    QCOMPARE(inkAt(image, QPointF(998, 998)), 255);
}

// Qt's antialiasing takes seconds over long edges that cross each other (a 4000-point polygon
// took 8 s to load and draw twice, 188 edges reaching millions of pixels beyond the view 6 s);
// such a path is drawn without it. A triangle keeps its smooth edges.
void TestWmfPicture::crossingEdgesAreDrawnAliased()
{
    const auto partlyCovered = [](const QImage &image) {
        int pixels = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                pixels += qAlpha(image.pixel(x, y)) % 255 != 0 ? 1 : 0;
        }
        return pixels;
    };
    const auto polygon = [](const std::vector<int> &corners) {
        std::vector<int> words = {int(corners.size() / 2)}; // Polygon: the count, then x, y
        words.insert(words.end(), corners.begin(), corners.end());
        return opened(square1000()
                              .brush(Qt::red)
                              .select(0)
                              .nullPen()
                              .select(1)
                              .record(0x0324, words)
                              .bytes());
    };
    std::vector<int> zigzag;
    for (int i = 0; i < 100; ++i)
        zigzag.insert(zigzag.end(), {(i * 397) % 1000, i % 2 ? 1000 : 0});
    const auto crossing = polygon(zigzag);
    QVERIFY(crossing);
    const QImage crossed = drawn(*crossing, QSize(1000, 1000));
    QVERIFY(inkBounds(crossed).width() > 900);
    QCOMPARE(partlyCovered(crossed), 0);

    // Qt walks the whole height of each edge that reaches into the view, however far beyond it.
    std::vector<int> tall;
    for (int i = 0; i < 50; ++i)
        tall.insert(tall.end(), {(i * 397) % 1000, i % 2 ? 30000 : -30000});
    const auto beyond = polygon(tall);
    QVERIFY(beyond);
    QCOMPARE(partlyCovered(drawn(*beyond, QSize(96, 96))), 0);

    const auto triangle = polygon({100, 100, 900, 300, 400, 900});
    QVERIFY(triangle);
    QVERIFY(partlyCovered(drawn(*triangle, QSize(1000, 1000))) > 0);
}

// A brush deleted and its slot taken by a pen: libwmf then hands over the pen as the brush to
// fill with, its style read as a bitmap brush's and its width as the bitmap. Found by fuzzing;
// it crashed in Qt.
void TestWmfPicture::brushInTheSlotOfAPenIsNoBitmap()
{
    const auto source = opened(square1000()
                                       .brush(Qt::red)
                                       .record(0x01F0, {0}) // DeleteObject
                                       .nullPen()
                                       .record(0x01F0, {1})
                                       .record(0x0324, {3, 100, 100, 900, 300, 400, 900})
                                       .bytes());
    QVERIFY(source);
    QVERIFY(!drawn(*source, QSize(100, 100)).isNull());
}

void TestWmfPicture::hostileFileFails_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("error");
    const int invalid = int(ErrorNumber::InvalidPicture);
    QTest::newRow("no units per inch")
            << WmfBytes().placeable(0, 0, 100, 100, 0).bytes() << invalid;
    QTest::newRow("empty bounds") << WmfBytes().placeable(0, 0, 0, 100, 1000).bytes() << invalid;
    QTest::newRow("record longer than the file")
            << square1000().raw(QByteArray::fromHex("ffffff0f1b04")).bytes(false) << invalid;
    QTest::newRow("record of size 0")
            << square1000().raw(QByteArray::fromHex("000000001b04")).bytes() << invalid;
    QTest::newRow("no end record") << square1000().rectangle(0, 0, 10, 10).bytes(false) << invalid;
    QTest::newRow("header cut short") << square1000().bytes().left(30) << invalid;
    QTest::newRow("not a metafile") << QByteArray(100, 'x') << invalid;
    QByteArray saves;
    for (int i = 0; i < 1025; ++i)
        saves.append(QByteArray::fromHex("030000001e00"));
    QTest::newRow("1025 nested SaveDC") << square1000().raw(saves).bytes() << invalid;
    QByteArray many;
    for (int i = 0; i <= 200000; ++i)
        many.append(QByteArray::fromHex("030000001e00"));
    QTest::newRow("more records than a render may play")
            << square1000().raw(many).bytes() << int(ErrorNumber::OutOfMemory);
    // libwmf keeps every font's name until the end; it holds a block for each.
    WmfBytes fonts = square1000();
    for (int i = 0; i < 20000; ++i)
        fonts.font(-100, "Arial").select(0).record(0x01F0, {0});
    QTest::newRow("more fonts than libwmf may hold")
            << fonts.bytes() << int(ErrorNumber::OutOfMemory);
    // libwmf looks through every live object for a free slot each time it creates one.
    WmfBytes brushes = square1000();
    for (int i = 0; i <= picture::wmf::maxObjects; ++i)
        brushes.brush(Qt::red);
    QTest::newRow("more objects alive than libwmf looks through")
            << brushes.bytes() << int(ErrorNumber::OutOfMemory);
    QTest::newRow("larger than a load may read")
            << square1000().bytes().append(QByteArray(picture::wmf::maxFileBytes, '\0'))
            << int(ErrorNumber::OutOfMemory);
}

void TestWmfPicture::hostileFileFails()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, error);
    const Result<std::shared_ptr<Source>> opened = picture::wmf::open(bytes);
    QVERIFY(!opened.ok());
    QCOMPARE(int(opened.error()), error);
}

void TestWmfPicture::commonFlawIsTolerated_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const WmfBytes red = std::move(square1000().brush(Qt::red).select(0).nullPen().select(1));
    QByteArray wrongSize = WmfBytes(red).rectangle(0, 0, 1000, 1000).bytes();
    wrongSize[22 + 6] = char(0x7F); // the header's size of the file, in words
    QTest::newRow("header size does not match the file") << wrongSize;
    QTest::newRow("bytes after the end record")
            << WmfBytes(red).rectangle(0, 0, 1000, 1000).bytes().append(QByteArray(100, 'z'));
    QByteArray huge = WmfBytes(red).rectangle(0, 0, 1000, 1000).bytes();
    huge[22 + 10] = char(0xFF); // objects
    huge[22 + 11] = char(0xFF);
    huge[22 + 14] = char(0xFF); // largest record: gigabytes to libwmf
    huge[22 + 15] = char(0x7F);
    QTest::newRow("header asks for gigabytes") << huge;
    QTest::newRow("record too short for its parameters")
            << WmfBytes(red).record(0x0817, {1, 2}).rectangle(0, 0, 1000, 1000).bytes();
    QTest::newRow("region record of four words")
            << WmfBytes(red).record(0x06FF, {0}).rectangle(0, 0, 1000, 1000).bytes();
    QTest::newRow("empty window extent at the end")
            << WmfBytes(red).rectangle(0, 0, 1000, 1000).windowExt(1, 0).bytes();
    QTest::newRow("map mode 0")
            << WmfBytes(red).rectangle(0, 0, 1000, 1000).record(0x0103, {0}).bytes();
    QTest::newRow("restore of nothing saved")
            << WmfBytes(red).record(0x0127, {-1}).rectangle(0, 0, 1000, 1000).bytes();
    QByteArray saves;
    for (int i = 0; i < 1024; ++i)
        saves.append(QByteArray::fromHex("030000001e00"));
    QTest::newRow("1024 nested SaveDC")
            << WmfBytes(red).raw(saves).rectangle(0, 0, 1000, 1000).bytes();
}

void TestWmfPicture::commonFlawIsTolerated()
{
    QFETCH(QByteArray, bytes);
    const auto source = opened(bytes);
    QVERIFY(source);
    QCOMPARE(QColor(drawn(*source, QSize(20, 20)).pixel(10, 10)), QColor(Qt::red));
}

QTEST_MAIN(TestWmfPicture)
#include "tst_wmfpicture.moc"
