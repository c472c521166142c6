// Metafiles drawn as the programs that wrote them expect, each fault from a minimal file.
#include "OpenedMetafile.h"

#include "picture/wmf/WmfPicture.h"
#include "picture/wmf/WmfRecords.h"
#include "picture/wmf/WmfText.h"

#include <QFontInfo>
#include <QPainter>
#include <QRawFont>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

using picture::Rendering;
using picture::Source;

namespace {

// The whole view drawn on white, as the viewer shows it.
QImage drawn(const QByteArray &bytes, QSize view)
{
    const auto source = opened(bytes);
    if (!source)
        return {};
    const Rendering r = source->render(view, QRect(QPoint(0, 0), view));
    QImage out(view, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter(&out).drawImage(r.target, r.image);
    return out;
}

bool near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
            && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QByteArray hex(QRgb c)
{
    return QColor(c).name().toLatin1();
}

// A 24-bit bitmap of `rows`, given top row first, stored bottom row first.
QByteArray dib24(const std::vector<std::vector<QRgb>> &rows)
{
    const int width = int(rows.front().size()), height = int(rows.size());
    QByteArray dib;
    for (int word : {40, 0, width, 0, height, 0, 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
        WmfBytes::put(dib, word);
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row;
        for (const QRgb c : rows[size_t(y)])
            row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
        while (row.size() % 4)
            row.append('\0');
        dib.append(row);
    }
    return dib;
}

// A StretchDIB record drawing all of `dib` (of `width` x `height` pixels) over a rectangle.
QByteArray stretchDib(quint32 rop, QRect to, int width, int height, const QByteArray &dib,
                      int usage = 0)
{
    QByteArray params;
    for (int word : {int(rop & 0xFFFF), int(rop >> 16), usage, height, width, 0, 0, to.height(),
                     to.width(), to.top(), to.left()})
        WmfBytes::put(params, word);
    params.append(dib);
    QByteArray record;
    WmfBytes::put32(record, quint32(3 + params.size() / 2));
    WmfBytes::put(record, 0x0F43);
    return record.append(params);
}

constexpr quint32 srcPaint = 0x00EE0086;
constexpr quint32 srcAnd = 0x008800C6;
constexpr quint32 srcCopy = 0x00CC0020;
constexpr quint32 patCopy = 0x00F00021;

// An old-style BitBlt (without `source`) or StretchBlt record carrying a device-dependent bitmap
// of `size` pixels at `bits` a pixel, whose `rows` (top first) are padded to whole words here.
QByteArray oldBlit(quint32 rop, QRect to, int bits, QSize size, const std::vector<QByteArray> &rows,
                   std::optional<QSize> source = QSize())
{
    const int rowBytes = (size.width() * bits + 15) / 16 * 2;
    std::vector<int> words{int(rop & 0xFFFF), int(rop >> 16)};
    const bool stretch = source.has_value();
    if (stretch)
        words.insert(words.end(), {source->height(), source->width()});
    words.insert(words.end(), {0, 0, to.height(), to.width(), to.top(), to.left()});
    words.insert(words.end(), {0, size.width(), size.height(), rowBytes, 1 | bits << 8});
    QByteArray params;
    for (int word : words)
        WmfBytes::put(params, word);
    for (const QByteArray &row : rows)
        params.append(row.leftJustified(rowBytes, '\0', true));
    QByteArray record;
    WmfBytes::put32(record, quint32(3 + params.size() / 2));
    WmfBytes::put(record, stretch ? 0x0B23 : 0x0922);
    return record.append(params);
}

QByteArray bgr(std::initializer_list<QRgb> colours)
{
    QByteArray row;
    for (const QRgb c : colours)
        row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
    return row;
}

// A black outline `width` units wide around a box, drawn with the hollow brush.
WmfBytes &outlined(WmfBytes &bytes, QRect box, int objects, int width = 30)
{
    return bytes.pen(Qt::black, width)
            .select(objects)
            .record(0x02FC, {1, 0, 0, 0}) // CreateBrushIndirect: BS_NULL
            .select(objects + 1)
            .rectangle(box.left(), box.top(), box.right(), box.bottom());
}

} // namespace

class TestWmfPlayer : public QObject
{
    Q_OBJECT

private slots:
    void restoreBringsBackTheSavedObject();
    void exclusionHoldsAfterAnEarlierClip();
    void wideDashesKeepTheirPlaceWhenZoomed();
    void maskPairKeepsColours();
    void softShadowOfAMaskPair();
    void rasterOperationMeetsWhatIsDrawn();
    void justificationWidensTheBreaks();
    void oldPatternBrushPaintsItsPattern();
    void paletteColoursOfABitmapAreLookedUp();
    void oldStyleBlitsAndFloodFillsDraw_data();
    void oldStyleBlitsAndFloodFillsDraw();
    void textDrawsOnTwoThreadsAtOnce();
    void installedFontIsTaken_data();
    void installedFontIsTaken();
    void symbolFontsHaveTheirSymbols_data();
    void symbolFontsHaveTheirSymbols();
    void doubleByteCharsetsHaveTheirUserDefinedArea_data();
    void doubleByteCharsetsHaveTheirUserDefinedArea();
    void symbolsInBig5DrawAsInTheSymbolCharset();
    void maskBetweenXorPassesHasNoOutline_data();
    void maskBetweenXorPassesHasNoOutline();
    void penThinnerThanAPixelIsFaint_data();
    void penThinnerThanAPixelIsFaint();
    void faceNamedWithItsStyleKeepsIt_data();
    void faceNamedWithItsStyleKeepsIt();
    void faceNamedWithItsStyleDrawsIt();
    void shapesOutsideTheFieldReachIntoIt_data();
    void shapesOutsideTheFieldReachIntoIt();
};

// LibreOffice selects a brush, saves, deletes it, creates another in its slot and counts on
// RestoreDC bringing the first one back.
void TestWmfPlayer::restoreBringsBackTheSavedObject()
{
    const QByteArray bytes = square1000()
                                     .nullPen()
                                     .select(0)
                                     .brush(Qt::black)
                                     .select(1)
                                     .rectangle(0, 0, 300, 1000)
                                     .record(0x001E, {}) // SaveDC
                                     .record(0x01F0, {1}) // DeleteObject
                                     .brush(Qt::green)
                                     .select(1)
                                     .rectangle(350, 0, 650, 1000)
                                     .record(0x0127, {-1}) // RestoreDC
                                     .rectangle(700, 0, 1000, 1000)
                                     .bytes();
    const QImage image = drawn(bytes, QSize(100, 100));
    QVERIFY2(near(image.pixel(15, 50), qRgb(0, 0, 0)), hex(image.pixel(15, 50)));
    QVERIFY2(near(image.pixel(50, 50), qRgb(0, 255, 0)), hex(image.pixel(50, 50)));
    QVERIFY2(near(image.pixel(85, 50), qRgb(0, 0, 0)), hex(image.pixel(85, 50)));
}

// Qt 6.4 ignores a clip of several rectangles set after setClipping(false), once a rectangular
// clip has been set.
void TestWmfPlayer::exclusionHoldsAfterAnEarlierClip()
{
    const QByteArray bytes = square1000()
                                     .nullPen()
                                     .select(0)
                                     .brush(Qt::black)
                                     .select(1)
                                     .record(0x001E, {}) // SaveDC
                                     .record(0x0416, {300, 1000, 0, 0}) // IntersectClipRect
                                     .rectangle(0, 0, 1000, 300)
                                     .record(0x0127, {-1}) // RestoreDC
                                     .rectangle(0, 900, 100, 1000)
                                     .record(0x0415, {600, 600, 400, 400}) // ExcludeClipRect
                                     .rectangle(0, 0, 1000, 1000)
                                     .bytes();
    const QImage image = drawn(bytes, QSize(100, 100));
    QVERIFY2(near(image.pixel(50, 50), qRgb(255, 255, 255)), hex(image.pixel(50, 50)));
    QVERIFY2(near(image.pixel(20, 50), qRgb(0, 0, 0)), hex(image.pixel(20, 50)));
}

// A dashed pen 30 units wide along a line of 1000: the same dashes at 100 % and at 400 %.
void TestWmfPlayer::wideDashesKeepTheirPlaceWhenZoomed()
{
    const QByteArray bytes = square1000()
                                     .pen(Qt::black, 30, 1) // PS_DASH
                                     .select(0)
                                     .record(0x0214, {500, 0}) // MoveTo
                                     .record(0x0213, {500, 1000}) // LineTo
                                     .bytes();
    const auto dashes = [&bytes](int size) {
        const QImage image = drawn(bytes, QSize(size, size));
        int count = 0;
        bool inked = false;
        for (int x = 0; x < size; ++x) {
            const bool ink = qGray(image.pixel(x, size / 2)) < 128;
            count += ink && !inked ? 1 : 0;
            inked = ink;
        }
        return count;
    };
    const int natural = dashes(96);
    QVERIFY2(natural >= 3, QByteArray::number(natural));
    QCOMPARE(dashes(384), natural);
}

// LibreOffice writes bitmaps with transparency or crops as a mask ORed in, white where the
// bitmap is to show, then the bitmap ANDed in, white where it is not.
void TestWmfPlayer::maskPairKeepsColours()
{
    const QRgb red = qRgb(0xDC, 0, 0), blue = qRgb(0, 0, 0xDC), white = qRgb(255, 255, 255),
               black = qRgb(0, 0, 0);
    // Two pixels of each, so that smooth stretching keeps the middle of each pure.
    const QByteArray mask = dib24({{white, white, white, white, black, black}});
    const QByteArray image = dib24({{red, red, blue, blue, white, white}});
    const QRect to(0, 0, 900, 1000);
    const auto source = opened(square1000()
                                       .raw(stretchDib(srcPaint, to, 6, 1, mask))
                                       .raw(stretchDib(srcAnd, to, 6, 1, image))
                                       .bytes());
    QVERIFY(source);
    const QImage drawn = source->render(QSize(90, 100), QRect(0, 0, 90, 100)).image;
    QVERIFY2(near(drawn.pixel(15, 50), red), hex(drawn.pixel(15, 50)));
    QVERIFY2(near(drawn.pixel(45, 50), blue), hex(drawn.pixel(45, 50)));
    QCOMPARE(qAlpha(drawn.pixel(15, 50)), 255);
    // Where the mask keeps the background there is none: it stays transparent.
    QCOMPARE(qAlpha(drawn.pixel(75, 50)), 0);
}

// A soft shadow as LibreOffice writes it: a grey mask (the shadow's opacity) ORed in, then the
// shadow's colour ANDed in, half over a blue bar.
void TestWmfPlayer::softShadowOfAMaskPair()
{
    const QRect to(0, 0, 1000, 1000);
    const QByteArray bytes =
            square1000()
                    .nullPen()
                    .select(0)
                    .brush(QColor(0x30, 0x60, 0xC0))
                    .select(1)
                    .rectangle(0, 500, 1000, 1000)
                    .raw(stretchDib(srcPaint, to, 1, 1, dib24({{qRgb(0x40, 0x40, 0x40)}})))
                    .raw(stretchDib(srcAnd, to, 1, 1, dib24({{qRgb(0, 0, 0)}})))
                    .bytes();
    const QImage image = drawn(bytes, QSize(100, 100));
    QVERIFY2(near(image.pixel(50, 25), qRgb(0xBF, 0xBF, 0xBF), 3), hex(image.pixel(50, 25)));
    QVERIFY2(near(image.pixel(50, 75), qRgb(0x24, 0x48, 0x90), 3), hex(image.pixel(50, 75)));
}

// A raster operation on its own is worked out bit by bit against what is there: SRCAND of
// orange over white and over a blue bar.
void TestWmfPlayer::rasterOperationMeetsWhatIsDrawn()
{
    const QRgb bar = qRgb(0x30, 0x60, 0xC0), orange = qRgb(0xFF, 0x80, 0x40);
    const QRect to(0, 0, 1000, 1000);
    const QByteArray bytes = square1000()
                                     .nullPen()
                                     .select(0)
                                     .brush(QColor(bar))
                                     .select(1)
                                     .rectangle(0, 500, 1000, 1000)
                                     .raw(stretchDib(srcAnd, to, 1, 1, dib24({{orange}})))
                                     .bytes();
    const QImage image = drawn(bytes, QSize(100, 100));
    QVERIFY2(near(image.pixel(50, 25), orange, 2), hex(image.pixel(50, 25)));
    QVERIFY2(near(image.pixel(50, 75), bar & orange, 2), hex(image.pixel(50, 75)));
}

// SetTextJustification: 500 units more for the one break of the next text.
void TestWmfPlayer::justificationWidensTheBreaks()
{
    const auto rightmostInk = [](bool justified) {
        WmfBytes bytes = square1000();
        bytes.font(-100, "Liberation Sans").select(0).transparentText();
        if (justified)
            bytes.record(0x020A, {1, 500}); // SetTextJustification: one break, 500 units
        const QImage image = drawn(bytes.extTextOut(100, 400, "i i").bytes(), QSize(1000, 1000));
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < 128)
                    right = std::max(right, x);
            }
        }
        return right;
    };
    const int plain = rightmostInk(false), justified = rightmostInk(true);
    QVERIFY2(plain > 100, QByteArray::number(plain));
    QVERIFY2(std::abs(justified - plain - 500) <= 3,
             QByteArray::number(plain) + " " + QByteArray::number(justified));
}

// CreatePatternBrush with a monochrome bitmap of Windows 3: a checkerboard, clear bits in the
// text colour (black) and set bits in the background colour (white).
void TestWmfPlayer::oldPatternBrushPaintsItsPattern()
{
    std::vector<int> words{0, 8, 8, 2, 0x0101, 0, 0};
    words.resize(16, 0);
    for (int row = 0; row < 8; ++row)
        words.push_back(row % 2 ? 0x0055 : 0x00AA); // one byte a row and one of padding
    const QByteArray bytes = square1000()
                                     .record(0x01F9, words) // CreatePatternBrush
                                     .select(0)
                                     .nullPen()
                                     .select(1)
                                     .rectangle(0, 0, 1000, 1000)
                                     .bytes();
    const QImage image = drawn(bytes, QSize(1000, 1000));
    const QRgb a = image.pixel(100, 100), b = image.pixel(101, 100), c = image.pixel(100, 101);
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    QVERIFY2(near(a, black) || near(a, white), hex(a));
    QVERIFY2(near(b, black) || near(b, white), hex(b));
    QVERIFY2(a != b && a != c, hex(a) + " " + hex(b) + " " + hex(c));
}

// A bitmap whose colours are indices into the selected palette (DIB_PAL_COLORS): orange and
// teal, and its one pixel takes the second.
void TestWmfPlayer::paletteColoursOfABitmapAreLookedUp()
{
    QByteArray dib;
    for (int word : {40, 0, 1, 0, 1, 0, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0})
        WmfBytes::put(dib, word);
    WmfBytes::put(dib, 0); // the colours: palette entries 0 and 1
    WmfBytes::put(dib, 1);
    dib.append(QByteArray::fromHex("01000000")); // the pixel, of colour 1
    const QByteArray bytes =
            square1000()
                    .record(0x00F7, {0x0300, 2, 0x80FF, 0x0000, 0x8000, 0x0080}) // CreatePalette
                    .record(0x0234, {0}) // SelectPalette
                    .raw(stretchDib(0x00CC0020, QRect(0, 0, 1000, 1000), 1, 1, dib, 1))
                    .bytes();
    const QImage image = drawn(bytes, QSize(20, 20));
    QVERIFY2(near(image.pixel(10, 10), qRgb(0, 128, 128)), hex(image.pixel(10, 10)));
}

void TestWmfPlayer::oldStyleBlitsAndFloodFillsDraw_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QPoint>>("at"); // in a view of 100 x 100
    QTest::addColumn<QList<QRgb>>("colours");
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               white = qRgb(255, 255, 255), bar = qRgb(0x30, 0x60, 0xC0),
               orange = qRgb(0xFF, 0x80, 0x40);
    const QRect all(0, 0, 1000, 1000);

    // Clear bits in the text colour, set bits in the background colour.
    QTest::newRow("monochrome StretchBlt")
            << square1000()
                       .textColor(Qt::red)
                       .record(0x0201, {0, 0xFF}) // SetBkColor: blue
                       .raw(oldBlit(srcCopy, all, 1, {2, 1}, {QByteArray("\x40")}, QSize(2, 1)))
                       .bytes()
            << QList<QPoint>{{25, 50}, {75, 50}} << QList<QRgb>{red, blue};
    QTest::newRow("24-bit StretchBlt, top row first")
            << square1000()
                       .raw(oldBlit(srcCopy, all, 24, {2, 2},
                                    {bgr({red, green}), bgr({blue, white})}, QSize(2, 2)))
                       .bytes()
            << QList<QPoint>{{25, 25}, {75, 25}, {25, 75}, {75, 75}}
            << QList<QRgb>{red, green, blue, white};
    // The device's static colours: 1 and 2 dark red and green, 249 bright red.
    QTest::newRow("8-bit BitBlt")
            << WmfBytes()
                       .placeable(0, 0, 2, 2, 2)
                       .raw(oldBlit(srcCopy, QRect(0, 0, 2, 2), 8, {2, 2},
                                    {QByteArray("\x01\x02"), QByteArray("\xF9\x00")}, {}))
                       .bytes()
            << QList<QPoint>{{25, 25}, {75, 25}, {25, 75}, {75, 75}}
            << QList<QRgb>{qRgb(0x80, 0, 0), qRgb(0, 0x80, 0), red, qRgb(0, 0, 0)};
    const auto overBar = [&](quint32 rop) {
        return square1000()
                .nullPen()
                .select(0)
                .brush(QColor(bar))
                .select(1)
                .rectangle(0, 500, 1000, 1000)
                .raw(oldBlit(rop, all, 24, {1, 1}, {bgr({orange})}, QSize(1, 1)))
                .bytes();
    };
    QTest::newRow("SRCCOPY over a bar")
            << overBar(srcCopy) << QList<QPoint>{{50, 25}, {50, 75}} << QList<QRgb>{orange, orange};
    QTest::newRow("SRCAND over a bar") << overBar(srcAnd) << QList<QPoint>{{50, 25}, {50, 75}}
                                       << QList<QRgb>{orange, bar & orange};
    QTest::newRow("SRCPAINT over a bar") << overBar(srcPaint) << QList<QPoint>{{50, 25}, {50, 75}}
                                         << QList<QRgb>{white, bar | orange};
    // Without a bitmap: the brush over the left half.
    QTest::newRow("BitBlt without a bitmap")
            << square1000()
                       .brush(Qt::green)
                       .select(0)
                       .record(0x0922,
                               {int(patCopy & 0xFFFF), int(patCopy >> 16), 0, 0, 0, 1000, 500, 0,
                                0})
                       .bytes()
            << QList<QPoint>{{25, 50}, {75, 50}} << QList<QRgb>{green, white};

    // PATINVERT and DSTINVERT against the blank as the white it shows, and against a bar.
    const auto inverted = [&](quint32 rop) {
        return square1000()
                .nullPen()
                .select(0)
                .brush(QColor(bar))
                .select(1)
                .rectangle(0, 500, 1000, 1000)
                .brush(Qt::red)
                .select(2)
                .record(0x061D, {int(rop & 0xFFFF), int(rop >> 16), 1000, 1000, 0, 0}) // PatBlt
                .bytes();
    };
    QTest::newRow("PATINVERT over the blank and a bar")
            << inverted(0x005A0049) << QList<QPoint>{{50, 25}, {50, 75}}
            << QList<QRgb>{qRgb(0, 255, 255), bar ^ red};
    QTest::newRow("DSTINVERT over the blank and a bar")
            << inverted(0x00550009) << QList<QPoint>{{50, 25}, {50, 75}}
            << QList<QRgb>{qRgb(0, 0, 0), ~bar | 0xFF000000};

    WmfBytes bordered = square1000();
    outlined(bordered, QRect(QPoint(200, 200), QPoint(800, 800)), 0)
            .brush(Qt::red)
            .select(2)
            .record(0x0419, {0, 0, 500, 500}); // FloodFill to black
    QTest::newRow("FloodFill inside an outline")
            << bordered.bytes() << QList<QPoint>{{50, 50}, {30, 70}, {10, 10}, {90, 50}}
            << QList<QRgb>{red, red, white, white};
    // An outline thinner than a pixel closes as Windows draws it, a pixel wide.
    WmfBytes thin = square1000();
    outlined(thin, QRect(QPoint(200, 200), QPoint(800, 800)), 0, 3)
            .brush(Qt::red)
            .select(2)
            .record(0x0419, {0, 0, 500, 500});
    QTest::newRow("FloodFill inside a thin outline")
            << thin.bytes() << QList<QPoint>{{50, 50}, {10, 10}, {90, 50}}
            << QList<QRgb>{red, white, white};
    QTest::newRow("ExtFloodFill of a surface")
            << square1000()
                       .nullPen()
                       .select(0)
                       .brush(Qt::green)
                       .select(1)
                       .rectangle(200, 200, 800, 800)
                       .rectangle(850, 200, 950, 800)
                       .brush(Qt::red)
                       .select(2)
                       .record(0x0548, {1, 0xFF00, 0, 500, 500}) // FLOODFILLSURFACE, green
                       .bytes()
            << QList<QPoint>{{50, 50}, {10, 10}, {90, 50}} << QList<QRgb>{red, white, green};
    // Two outlines, the clip over the left one: the fill that starts outside it fills nothing.
    WmfBytes clipped = square1000();
    clipped.record(0x0416, {1000, 500, 0, 0}); // IntersectClipRect: the left half
    outlined(clipped, QRect(QPoint(100, 200), QPoint(400, 800)), 0)
            .rectangle(600, 200, 900, 800)
            .brush(Qt::red)
            .select(2)
            .record(0x0419, {0, 0, 500, 250})
            .record(0x0419, {0, 0, 500, 750});
    QTest::newRow("flood fills inside and outside the clip")
            << clipped.bytes() << QList<QPoint>{{25, 50}, {75, 50}} << QList<QRgb>{red, white};
}

void TestWmfPlayer::oldStyleBlitsAndFloodFillsDraw()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QPoint>, at);
    QFETCH(QList<QRgb>, colours);
    const QImage image = drawn(bytes, QSize(100, 100));
    QVERIFY(!image.isNull());
    for (qsizetype i = 0; i < at.size(); ++i) {
        const QRgb got = image.pixel(at[i]);
        QVERIFY2(near(got, colours[i]),
                 QByteArray::number(at[i].x()) + "," + QByteArray::number(at[i].y()) + ": "
                         + hex(got) + " for " + hex(colours[i]));
    }
}

// The window renders on several threads, and ahead: two metafiles' text at once, in the same
// faces and many sizes.
void TestWmfPlayer::textDrawsOnTwoThreadsAtOnce()
{
    WmfBytes bytes = square1000();
    for (int i = 0; i < 60; ++i) {
        bytes.font(-(20 + 7 * i), i % 2 ? "DejaVu Sans" : "Liberation Serif")
                .select(0)
                .extTextOut(10, 10 + 16 * i, "Schl\xfcssel 0123")
                .record(0x01F0, {0}); // DeleteObject
    }
    const QByteArray file = bytes.bytes();
    const auto first = opened(file), second = opened(file);
    QVERIFY(first && second);
    std::atomic<int> inked{0};
    const auto draw = [&inked](Source &source) {
        for (int size = 300; size < 700; size += 5) {
            const QImage image = source.render(QSize(size, size), QRect(0, 0, size, size)).image;
            inked += qAlpha(image.pixel(size / 20, size / 20 + 2)) > 0 ? 1 : 0;
        }
    };
    std::thread other([&] { draw(*second); });
    draw(*first);
    other.join();
    QVERIFY(inked > 0);
}

void TestWmfPlayer::installedFontIsTaken_data()
{
    QTest::addColumn<QByteArray>("face");
    QTest::addColumn<int>("pitchAndFamily");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("fixedPitch");
    QTest::newRow("installed sans") << QByteArray("DejaVu Sans") << 0x22 << "DejaVu Sans" << false;
    QTest::newRow("installed serif")
            << QByteArray("DejaVu Serif") << 0x12 << "DejaVu Serif" << false;
    // LibreOffice writes its fixed faces with the variable-pitch flag.
    QTest::newRow("installed mono")
            << QByteArray("Liberation Mono") << 0x02 << "Liberation Mono" << true;
    QTest::newRow("office face") << QByteArray("Arial") << 0x22 << "Liberation Sans" << false;
    QTest::newRow("missing fixed face")
            << QByteArray("Frobnitz Code") << 0x31 << "Liberation Mono" << true;
    QTest::newRow("missing roman face")
            << QByteArray("Frobnitz Book") << 0x12 << "Liberation Serif" << false;
}

void TestWmfPlayer::installedFontIsTaken()
{
    QFETCH(QByteArray, face);
    QFETCH(int, pitchAndFamily);
    QFETCH(QString, family);
    QFETCH(bool, fixedPitch);
    picture::wmf::FontRequest request;
    request.face = face;
    request.pitchAndFamily = quint8(pitchAndFamily);
    const QFont font = picture::wmf::fontFor(request);
    QCOMPARE(QFontInfo(font).family(), family);
    QCOMPARE(QFontInfo(font).fixedPitch(), fixedPitch);
}

void TestWmfPlayer::symbolFontsHaveTheirSymbols_data()
{
    QTest::addColumn<QByteArray>("face");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("Symbol alpha") << QByteArray("Symbol") << QByteArray("a") << u"\u03B1"_qs;
    QTest::newRow("Wingdings check")
            << QByteArray("Wingdings") << QByteArray("\xFC") << u"\u2713"_qs;
    QTest::newRow("Wingdings smile") << QByteArray("Wingdings") << QByteArray("J") << u"\u263A"_qs;
    QTest::newRow("Wingdings one") << QByteArray("Wingdings") << QByteArray("\x81") << u"\u2460"_qs;
    QTest::newRow("Webdings check") << QByteArray("Webdings") << QByteArray("a") << u"\u2713"_qs;
}

void TestWmfPlayer::symbolFontsHaveTheirSymbols()
{
    QFETCH(QByteArray, face);
    QFETCH(QByteArray, code);
    QFETCH(QString, text);
    picture::wmf::FontRequest request;
    request.face = face;
    request.charset = 2; // SYMBOL_CHARSET
    QCOMPARE(picture::wmf::decodeText(code, request), text);
    // Drawn from a face that has it, not as the missing glyph.
    const QRawFont raw = QRawFont::fromFont(picture::wmf::fontFor(request));
    const bool drawable = raw.supportsCharacter(text.at(0))
            || QRawFont::fromFont(QFont(QStringLiteral("Liberation Serif")))
                       .supportsCharacter(text.at(0));
    QVERIFY(drawable);
}

void TestWmfPlayer::doubleByteCharsetsHaveTheirUserDefinedArea_data()
{
    QTest::addColumn<QByteArray>("face");
    QTest::addColumn<int>("charset");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("text");
    // LibreOffice's symbols: U+F0A7 and U+F0D8 as code page 950 has them.
    QTest::newRow("Wingdings square in Big5")
            << QByteArray("Wingdings") << 136 << QByteArray("\x84\x58") << u"\u25AA"_qs;
    QTest::newRow("Wingdings arrow in Big5")
            << QByteArray("Wingdings") << 136 << QByteArray("\x84\xAB") << u"\u27A2"_qs;
    QTest::newRow("Symbol alpha in Big5")
            << QByteArray("Symbol") << 136 << QByteArray("\x83\xD1") << u"\u03B1"_qs;
    QTest::newRow("letters of a symbol face in Big5")
            << QByteArray("Wingdings") << 136 << QByteArray("Ab\x84\x58") << u"Ab\u25AA"_qs;
    QTest::newRow("Big5 text") << QByteArray("Arial") << 136 << QByteArray("\xA4\xA4\x41")
                               << u"\u4E2DA"_qs;
    QTest::newRow("Big5's last user-defined area")
            << QByteArray("Arial") << 136 << QByteArray("\xC6\xA1\xC8\xFE\xFE\xFE")
            << u"\uF6B1\uF848\uE310"_qs;
    QTest::newRow("Shift-JIS user-defined")
            << QByteArray("Arial") << 128 << QByteArray("\xF0\x40\xF9\xFC\x82\xA0")
            << u"\uE000\uE757\u3042"_qs;
    QTest::newRow("GBK user-defined")
            << QByteArray("Arial") << 134 << QByteArray("\xAA\xA1\xFE\xFE\xA1\x40\xA7\xA0")
            << u"\uE000\uE4C5\uE4C6\uE765"_qs;
    QTest::newRow("UHC user-defined")
            << QByteArray("Arial") << 129 << QByteArray("\xC9\xA1\xFE\xFE\xB0\xA1")
            << u"\uE000\uE0BB\uAC00"_qs;
}

void TestWmfPlayer::doubleByteCharsetsHaveTheirUserDefinedArea()
{
    QFETCH(QByteArray, face);
    QFETCH(int, charset);
    QFETCH(QByteArray, code);
    QFETCH(QString, text);
    picture::wmf::FontRequest request;
    request.face = face;
    request.charset = quint8(charset);
    QCOMPARE(picture::wmf::decodeText(code, request), text);
}

// A Wingdings square and arrow written in code page 950, as LibreOffice writes them, look as
// they do in the symbol character set.
void TestWmfPlayer::symbolsInBig5DrawAsInTheSymbolCharset()
{
    const auto drawnIn = [](int charset, const QByteArray &text) {
        WmfBytes bytes = square1000();
        bytes.record(0x02FB,
                     {-200, 0, 0, 0, 400, 0, charset << 8, 0, 0x0200, 0x6957, 0x676E, 0x6964,
                      0x676E, 0x0073}) // CreateFontIndirect: Wingdings
                .select(0)
                .transparentText()
                .extTextOut(100, 300, text);
        return drawn(bytes.bytes(), QSize(200, 200));
    };
    const QImage symbols = drawnIn(2, "\xA7\xD8"), big5 = drawnIn(136, "\x84\x58\x84\xAB");
    int inked = 0;
    for (int y = 0; y < symbols.height(); ++y) {
        for (int x = 0; x < symbols.width(); ++x)
            inked += qGray(symbols.pixel(x, y)) < 128 ? 1 : 0;
    }
    QVERIFY2(inked > 50, QByteArray::number(inked));
    QCOMPARE(big5, symbols);
}

namespace {

// A square from 200 to 800 on white, as LibreOffice writes a gradient of one red strip: the strip
// XORed over the square's box, RestoreDC bringing back the file's first pen, the square filled
// black under COPYPEN, then (with `secondPass`) the strip XORed again.
QByteArray xorSandwich(bool firstPass, bool secondPass, const QColor &pen)
{
    const std::vector<int> square{4, 200, 200, 800, 200, 800, 800, 200, 800};
    WmfBytes bytes = square1000();
    bytes.pen(pen, 0).select(0).brush(Qt::white).select(1).rectangle(0, 0, 1000, 1000);
    const auto strip = [&] {
        bytes.record(0x0104, {7}) // SetROP2: XOR
                .record(0x001E, {}) // SaveDC
                .record(0x0416, {801, 801, 200, 200}) // IntersectClipRect
                .nullPen()
                .select(2)
                .brush(QColor(0xE0, 0, 0))
                .select(3)
                .record(0x0324, square) // Polygon
                .record(0x0127, {-1}) // RestoreDC
                .record(0x01F0, {2}) // DeleteObject
                .record(0x01F0, {3});
    };
    if (firstPass)
        strip();
    bytes.record(0x0104, {13}).brush(Qt::black).select(2); // SetROP2: COPYPEN
    std::vector<int> polygons{1};
    polygons.insert(polygons.end(), square.begin(), square.end());
    bytes.record(0x0538, polygons).record(0x01F0, {2}); // PolyPolygon, DeleteObject
    if (secondPass)
        strip();
    return bytes.record(0x0104, {13}).bytes();
}

} // namespace

void TestWmfPlayer::maskBetweenXorPassesHasNoOutline_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRgb>("inside");
    QTest::addColumn<bool>("outlined"); // the right and bottom edges
    const QRgb red = qRgb(0xE0, 0, 0), black = qRgb(0, 0, 0);
    QTest::newRow("the mask between two passes")
            << xorSandwich(true, true, Qt::black) << red << false;
    QTest::newRow("a black shape after a pass")
            << xorSandwich(true, false, Qt::black) << black << true;
    QTest::newRow("a black shape before a pass")
            << xorSandwich(false, true, Qt::black) << red << true;
    QTest::newRow("a black shape on its own")
            << xorSandwich(false, false, Qt::black) << black << true;
}

void TestWmfPlayer::maskBetweenXorPassesHasNoOutline()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QRgb, inside);
    QFETCH(bool, outlined);
    for (const int scale : {1, 4}) {
        const int size = 100 * scale, edge = 80 * scale;
        const QImage image = drawn(bytes, QSize(size, size));
        QVERIFY2(near(image.pixel(size / 2, size / 2), inside),
                 hex(image.pixel(size / 2, size / 2)));
        for (const QPoint at : {QPoint(edge, size / 2), QPoint(size / 2, edge)}) {
            const bool dark = qGray(image.pixel(at)) < 200;
            QVERIFY2(dark == outlined,
                     QByteArray::number(scale) + ": " + QByteArray::number(at.x()) + ","
                             + QByteArray::number(at.y()) + " " + hex(image.pixel(at)));
        }
    }
}

void TestWmfPlayer::penThinnerThanAPixelIsFaint_data()
{
    QTest::addColumn<int>("width"); // in units, ten to a pixel
    QTest::addColumn<int>("darkest"); // the grey of the line's pixel, from and to
    QTest::addColumn<int>("lightest");
    QTest::newRow("width 0, a pixel as on Windows") << 0 << 0 << 40;
    QTest::newRow("a pixel wide") << 10 << 0 << 40;
    QTest::newRow("one unit, the thinnest a writer asks for") << 1 << 0 << 40;
    QTest::newRow("half a pixel") << 5 << 100 << 155;
    QTest::newRow("a fifth of a pixel") << 2 << 185 << 225;
}

// A vertical line through the middle of a column of pixels.
void TestWmfPlayer::penThinnerThanAPixelIsFaint()
{
    QFETCH(int, width);
    QFETCH(int, darkest);
    QFETCH(int, lightest);
    const QByteArray bytes = square1000()
                                     .pen(Qt::black, width)
                                     .select(0)
                                     .record(0x0214, {100, 505}) // MoveTo
                                     .record(0x0213, {900, 505}) // LineTo
                                     .bytes();
    const QImage image = drawn(bytes, QSize(100, 100));
    const int grey = qGray(image.pixel(50, 50));
    QVERIFY2(grey >= darkest && grey <= lightest, QByteArray::number(grey));
    QCOMPARE(qGray(image.pixel(48, 50)), 255);
}

void TestWmfPlayer::faceNamedWithItsStyleKeepsIt_data()
{
    QTest::addColumn<QByteArray>("face");
    QTest::addColumn<int>("weight"); // as the record asks
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QString>("style"); // as Qt matches it
    QTest::newRow("light at the normal weight")
            << QByteArray("DejaVu Sans Light") << 400 << false << "ExtraLight";
    QTest::newRow("light at no weight")
            << QByteArray("DejaVu Sans Light") << 0 << false << "ExtraLight";
    QTest::newRow("light asked bold") << QByteArray("DejaVu Sans Light") << 700 << false << "Bold";
    QTest::newRow("condensed asked italic")
            << QByteArray("DejaVu Sans Condensed") << 400 << true << "Condensed Oblique";
    QTest::newRow("the family's own name") << QByteArray("DejaVu Sans") << 400 << false << "Book";
}

void TestWmfPlayer::faceNamedWithItsStyleKeepsIt()
{
    QFETCH(QByteArray, face);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(QString, style);
    picture::wmf::FontRequest request;
    request.face = face;
    request.weight = quint16(weight);
    request.italic = italic;
    const QFontInfo info(picture::wmf::fontFor(request));
    QCOMPARE(info.family(),
             QStringLiteral("DejaVu Sans").append(face.contains("Condensed") ? " Condensed" : ""));
    QCOMPARE(info.styleName(), style);
}

// The same words in DejaVu Sans and in its ExtraLight, named "DejaVu Sans Light" at the normal
// weight as LibreOffice writes it: the light one has far less ink.
void TestWmfPlayer::faceNamedWithItsStyleDrawsIt()
{
    const auto ink = [](const QByteArray &face) {
        WmfBytes bytes = square1000();
        bytes.font(-150, face).select(0).transparentText().extTextOut(50, 300, "Hamburg 0123");
        const QImage image = drawn(bytes.bytes(), QSize(400, 400));
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
        return dark;
    };
    const int book = ink("DejaVu Sans"), light = ink("DejaVu Sans Light");
    QVERIFY2(book > 500 && light < book * 2 / 3,
             QByteArray::number(book) + " " + QByteArray::number(light));
}

QTEST_MAIN(TestWmfPlayer)
// Shapes whose points all lie left of the drawn part of the view, with pens wide enough to reach
// into it: the part comes out as that part of the whole view.
void TestWmfPlayer::shapesOutsideTheFieldReachIntoIt_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const auto wide = [](int style) {
        return square1000().pen(Qt::black, 60, style).select(0).brush(Qt::red).select(1);
    };
    constexpr int round = 0x0000, miter = 0x2000, squareEnd = 0x0100;
    QTest::newRow("ellipse") << wide(round).record(0x0418, {600, 480, 300, 200}).bytes();
    QTest::newRow("polygon, mitred")
            << wide(miter).record(0x0324, {3, 100, 400, 480, 440, 100, 480}).bytes();
    QTest::newRow("line, square ends")
            << wide(squareEnd).record(0x0214, {100, 480}).record(0x0213, {900, 480}).bytes();
    QTest::newRow("polyline")
            << wide(round).record(0x0325, {3, 100, 100, 480, 500, 100, 900}).bytes();
    QTest::newRow("rectangle") << wide(round).rectangle(100, 100, 480, 900).bytes();
    // Filled from a point left of the part, up to the outline right of it.
    WmfBytes bordered = square1000();
    outlined(bordered, QRect(QPoint(100, 100), QPoint(900, 900)), 0)
            .brush(Qt::red)
            .select(2)
            .record(0x0419, {0, 0, 500, 200}); // FloodFill to black
    QTest::newRow("flood fill") << bordered.bytes();
}

void TestWmfPlayer::shapesOutsideTheFieldReachIntoIt()
{
    QFETCH(QByteArray, bytes);
    const QSize view(400, 400);
    const QRect part(200, 0, 200, 400); // from 500 units on
    const QImage whole = drawn(bytes, view);
    const auto source = opened(bytes);
    QVERIFY(source);
    const Rendering r = source->render(view, part);
    QImage shown(view, QImage::Format_RGB32);
    shown.fill(Qt::white);
    QPainter(&shown).drawImage(r.target, r.image);
    bool inked = false;
    for (int y = 0; y < view.height(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            if (shown.pixel(x, y) != whole.pixel(x, y))
                QFAIL(QByteArray("differs at ") + QByteArray::number(x) + ','
                      + QByteArray::number(y));
        }
        inked |= qGray(shown.pixel(part.left(), y)) < 128;
    }
    QVERIFY2(inked, "the pen does not reach into the part");
}

#include "tst_wmfplayer.moc"
