// GIF's decoder (giflib), driven as the engine drives it: the first frame on its logical screen,
// interlaced or not, transparency, palettes, frames outside the screen, and hostile frames.

#include "RasterFixtures.h"
#include "RowDecoding.h"

#include "picture/raster/GifDecoder.h"

#include <QElapsedTimer>
#include <QTest>

using fixtures::GifSpec;
using picture::raster::Failure;

// Lets a GifSpec travel through a test data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(GifSpec)

namespace {

// All opaque and all different, so a wrong index shows as a wrong colour and none can pass for the
// 0 of a transparent pixel.
const QList<QRgb> Four = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};

// A frame's indexes: a pattern over `colours` that differs from row to row and column to column.
QByteArray pattern(QSize size, int colours)
{
    // With 4 colours rows 0, 1 and 2 start 0 3 2 1, 1 0 3 2 and 3 2 1 0. Without y / 2 rows four
    // apart would be equal, and an interlacing mistake could go unseen; with it row 4 starts with
    // 2 where row 0 starts with 0.
    QByteArray indexes;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            indexes.append(char((x * 3 + y * 5 + y / 2) % colours));
    return indexes;
}

// The screen as the frame paints it: outside the frame, and at `transparent`, nothing.
QImage expectedScreen(const GifSpec &spec, const QList<QRgb> &table)
{
    QImage image(spec.screen, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    for (int y = 0; y < spec.frame.height(); ++y) {
        for (int x = 0; x < spec.frame.width(); ++x) {
            const QPoint at = spec.frame.topLeft() + QPoint(x, y);
            // A pixel off the screen still uses up its index, so the lookup below counts by the
            // frame's full width. For a frame 5 wide at column 2 of a screen 4 wide, x 0 and 1
            // show, 2 to 4 are skipped, and the next row starts at index 5.
            if (!image.rect().contains(at))
                continue;
            // Through uchar, since indexes from 128 up would be negative where char is signed.
            const int index = uchar(spec.indexes[qsizetype(y) * spec.frame.width() + x]);
            image.setPixel(at, index == spec.transparent ? 0 : table[index]);
        }
    }
    return image;
}

// The indexes run from top to bottom also when `interlaced` is set: expectedScreen reads them in
// that order either way, so only the order of rows in the encoded file may differ.
GifSpec frameOn(QSize screen, QRect frame, bool interlaced = false)
{
    GifSpec spec;
    spec.screen = screen;
    spec.global = Four;
    spec.frame = frame;
    spec.indexes = pattern(frame.size(), 4);
    spec.interlaced = interlaced;
    return spec;
}

} // namespace

// Each test encodes a GIF in memory, opens it with openGif and, if it opens, decodes it from the
// decoder returned. Two stages of failure are kept apart: what the header and sizes already rule
// out yields no decoder, while damage in the pixels shows only when the rows holding it are
// decoded.
class TestPictureGif : public QObject
{
    Q_OBJECT

private slots:
    void showsTheFirstFrame_data();
    void showsTheFirstFrame();
    void refusesWhatItCannotShow_data();
    void refusesWhatItCannotShow();
    void damagedPixelsAreNoPicture_data();
    void damagedPixelsAreNoPicture();
    void hugeFrameOnATinyScreenEndsAtOnce_data();
    void hugeFrameOnATinyScreenEndsAtOnce();
    void wideInterlacedFrameInBands();
    void largeReductionsAverageBoxes();
};

void TestPictureGif::showsTheFirstFrame_data()
{
    QTest::addColumn<GifSpec>("spec");
    QTest::addColumn<QImage>("expected");

    // The table is passed apart from the spec, because the colours to expect may be the frame's
    // own or, in the last row, more than the file's table holds.
    const auto row = [](const char *name, const GifSpec &spec, const QList<QRgb> &table) {
        QTest::newRow(name) << spec << expectedScreen(spec, table);
    };
    row("frame filling the screen", frameOn({7, 5}, {0, 0, 7, 5}), Four);
    // Interlacing sends rows 0, 8, then 4, 12, then 2, 6, 10, then the odd ones, so 13 rows give
    // every pass at least two.
    row("interlaced, every pass", frameOn({7, 13}, {0, 0, 7, 13}, true), Four);
    row("interlaced frame inside the screen", frameOn({9, 15}, {1, 2, 7, 11}, true), Four);
    row("frame inside the screen: transparent around it", frameOn({8, 6}, {2, 1, 3, 4}), Four);
    // Of the frame's 20 pixels only columns 2 and 3 of rows 1 and 2 land on the screen.
    row("frame reaching past the screen: cut", frameOn({4, 3}, {2, 1, 5, 4}), Four);
    row("interlaced frame reaching past the screen", frameOn({4, 5}, {1, 2, 5, 9}, true), Four);
    // Not an error: the picture is the screen, here transparent throughout.
    row("frame wholly outside the screen", frameOn({4, 3}, {5, 0, 3, 3}), Four);

    GifSpec transparent = frameOn({6, 4}, {0, 0, 6, 4});
    transparent.transparent = 2;
    row("a transparent index", transparent, Four);

    GifSpec local = frameOn({5, 3}, {0, 0, 5, 3});
    local.local = {qRgb(1, 2, 3), qRgb(4, 5, 6), qRgb(7, 8, 9), qRgb(10, 11, 12)};
    row("the frame's own table over the global one", local, local.local);

    GifSpec full;
    full.screen = QSize(16, 16);
    full.frame = QRect(0, 0, 16, 16);
    // 11 is odd, so i * 11 % 256 takes each of the 256 values once and the 16 x 16 frame uses the
    // whole table.
    for (int i = 0; i < 256; ++i) {
        full.global << qRgb(i, 255 - i, i * 7 % 256);
        full.indexes.append(char(i * 11 % 256));
    }
    row("a table of 256 colours", full, full.global);

    // Indexes 0 to 3 need a code size of 2, whose table may hold only 2 colours; the index
    // past it that is the transparent one needs no colour.
    GifSpec pastTableTransparent = frameOn({4, 1}, {0, 0, 4, 1});
    pastTableTransparent.global = Four.mid(0, 2);
    pastTableTransparent.indexes = QByteArray("\x00\x01\x03\x00", 4);
    pastTableTransparent.transparent = 3;
    row("transparent index past the table", pastTableTransparent, Four);
}

void TestPictureGif::showsTheFirstFrame()
{
    QFETCH(GifSpec, spec);
    QFETCH(QImage, expected);

    const QByteArray bytes = fixtures::gif(spec);
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);
    const picture::raster::Header &header = opened.decoder->header();
    QCOMPARE(header.size.width, spec.screen.width());
    QCOMPARE(header.size.height, spec.screen.height());
    bool translucent = false;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            translucent |= qAlpha(expected.pixel(x, y)) < 255;
    // A declared transparent index counts as alpha even if no pixel uses it; so does screen that
    // the frame leaves bare.
    QCOMPARE(header.hasAlpha, translucent || spec.transparent >= 0);

    const fixtures::Decoded whole = fixtures::decoded(*opened.decoder);
    QCOMPARE(whole.failure, Failure::None);
    QVERIFY(whole.inOrder);
    const QString difference = fixtures::firstDifference(whole.image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // Leaves out the first row and column, to check that a part is cut at the right offset and
    // that one decoder can decode twice. The screen of 4 x 1 leaves a part of no height, hence the
    // return.
    const QRect part = QRect(1, 1, expected.width() - 1, expected.height() - 1);
    if (part.isEmpty())
        return;
    const fixtures::Decoded cut = fixtures::decoded(*opened.decoder, part);
    QCOMPARE(cut.failure, Failure::None);
    QVERIFY(cut.inOrder);
    const QString cutDifference = fixtures::firstDifference(cut.image, expected.copy(part));
    QVERIFY2(cutDifference.isEmpty(), qPrintable(cutDifference));
}

void TestPictureGif::refusesWhatItCannotShow_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray sound = fixtures::gif(frameOn({4, 4}, {0, 0, 4, 4}));
    // 6 bytes of signature, 7 of screen description and 4 colours of 3 bytes, then the semicolon
    // that ends a GIF.
    QTest::newRow("no frame, only the screen") << sound.left(13 + 12) + ";";
    QTest::newRow("a screen of no width") << fixtures::gif(frameOn({0, 4}, {0, 0, 4, 4}));
    QTest::newRow("a screen of no height") << fixtures::gif(frameOn({4, 0}, {0, 0, 4, 4}));
    // Keeps 7 of the colour table's 12 bytes.
    QTest::newRow("cut in the screen's colour table") << sound.left(20);
    QTest::newRow("not a GIF") << "GIX89a" + sound.mid(6);
    // LZW expands no byte to more than some 2730 pixels.
    QTest::newRow("a 65535 x 65535 frame over 100 bytes")
            << fixtures::gifOfZeroCodes({1, 1}, {65535, 65535}, 100, false);
    // 5000 bytes reach at most some 13.7 million pixels, short of the 16 million claimed.
    QTest::newRow("a 4000 x 4000 frame over 5 kB")
            << fixtures::gifOfZeroCodes({4000, 4000}, {4000, 4000}, 5000, false);
}

void TestPictureGif::refusesWhatItCannotShow()
{
    QFETCH(QByteArray, bytes);
    QElapsedTimer timer;
    timer.start();
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(!opened.decoder);
    QCOMPARE(opened.failure, Failure::Undecodable);
    QVERIFY2(timer.elapsed() < 500, "a refusal must not take its time");
}

void TestPictureGif::damagedPixelsAreNoPicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRect>("soundPart"); // above the damage: decodes

    // Index 3 stands in the last row, over a table of 2 colours. Unlike the transparent index past
    // the table, it would need a colour, so the decode must fail there; rows 0 and 1 are sound.
    GifSpec pastTable = frameOn({4, 3}, {0, 0, 4, 3});
    pastTable.global = Four.mid(0, 2);
    pastTable.indexes = QByteArray("\x00\x01\x00\x01"
                                   "\x01\x00\x01\x00"
                                   "\x00\x00\x03\x00",
                                   12);
    QTest::newRow("an index past the colour table")
            << fixtures::gif(pastTable) << QRect(0, 0, 4, 2);

    // Noise, so that the data span many blocks: giflib reads a block whole or not at all.
    GifSpec large = frameOn({64, 64}, {0, 0, 64, 64});
    // Bits 13 and 14 of the product make the index, scattered enough to compress badly.
    for (qsizetype i = 0; i < large.indexes.size(); ++i)
        large.indexes[i] = char((i * 2654435761u >> 13) % 4);
    QByteArray cut = fixtures::gif(large);
    // The header stays whole, so the file still opens. The 8 rows of the sound part need about an
    // eighth of the data, well within the two thirds left.
    cut.chop(cut.size() / 3);
    QTest::newRow("data cut off") << cut << QRect(0, 0, 64, 8);
}

void TestPictureGif::damagedPixelsAreNoPicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QRect, soundPart);

    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);
    QCOMPARE(fixtures::decoded(*opened.decoder).failure, Failure::Undecodable);
    // The decode stops after the last row asked for, so a view above the damage shows.
    QCOMPARE(fixtures::decoded(*opened.decoder, soundPart).failure, Failure::None);
}

void TestPictureGif::hugeFrameOnATinyScreenEndsAtOnce_data()
{
    QTest::addColumn<bool>("interlaced");
    QTest::newRow("progressive rows") << false;
    QTest::newRow("interlaced") << true;
}

void TestPictureGif::hugeFrameOnATinyScreenEndsAtOnce()
{
    QFETCH(bool, interlaced);
    // 1.7 MB: as much data as 65535 x 65535 pixels could be compressed into.
    const QByteArray bytes =
            fixtures::gifOfZeroCodes({1, 1}, {65535, 65535}, 1'700'000, interlaced);
    QElapsedTimer timer;
    timer.start();
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    // 1.7 million bytes at 2730 pixels each cover the 4.29 billion claimed, so this must open,
    // unlike the same frame over 100 bytes. The speed then has to come from stopping once the
    // screen's one pixel is known.
    QVERIFY(opened.decoder);
    const fixtures::Decoded whole = fixtures::decoded(*opened.decoder);
    QCOMPARE(whole.failure, Failure::None);
    QCOMPARE(whole.image.pixel(0, 0), Four[0]);
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString("took %1 ms").arg(timer.elapsed())));
}

// An interlaced frame too wide for its waiting rows to be kept at once is decoded in bands, one
// pass over the data each; the rows still come in order and right.
void TestPictureGif::wideInterlacedFrameInBands()
{
    const QSize size(65535, 1100);
    GifSpec spec;
    spec.screen = size;
    spec.global = Four;
    spec.frame = QRect(QPoint(0, 0), size);
    spec.interlaced = true;
    // The left half changes every 3 rows and the right every 5, so together they tell apart rows
    // that one alone would not: rows 0 and 12 both have 0 on the left, but 1 and 3 on the right.
    const auto leftIndex = [](int y) { return y / 3 % 4; };
    const auto rightIndex = [](int y) { return (y / 5 + 1) % 4; };
    spec.indexes.reserve(qsizetype(size.width()) * size.height());
    for (int y = 0; y < size.height(); ++y) {
        spec.indexes.append(QByteArray(size.width() / 2, char(leftIndex(y))));
        spec.indexes.append(QByteArray(size.width() - size.width() / 2, char(rightIndex(y))));
    }
    const QByteArray bytes = fixtures::gif(spec);
    // Gives back some 72 MB before decoding; the checks below work from the two lambdas instead.
    spec.indexes.clear();
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);

    // Checks each row as it arrives, since a whole image would take about 288 MB at 4 bytes a
    // pixel.
    class Checker final : public picture::raster::RowSink
    {
    public:
        std::function<bool(int, const std::uint32_t *)> check;
        int next = 0;
        bool right = true;
        void row(int y, const std::uint32_t *pixels) override
        {
            // After the first wrong row the && chain stops short, so `next` no longer advances and
            // `check` is not called again.
            right = right && y == next++ && check(y, pixels);
        }
    } checker;
    checker.check = [&](int y, const std::uint32_t *pixels) {
        // half is 32767: the four pixels compared are the two ends of the row and the two on
        // either side of the seam.
        const int half = size.width() / 2;
        return pixels[0] == Four[leftIndex(y)] && pixels[half - 1] == Four[leftIndex(y)]
                && pixels[half] == Four[rightIndex(y)]
                && pixels[size.width() - 1] == Four[rightIndex(y)];
    };
    const picture::raster::DecodeRequest request{opened.decoder->scaledSize(
                                                         {size.width(), size.height()}),
                                                 {0, size.height()},
                                                 {0, size.width()},
                                                 {}};
    QCOMPARE(opened.decoder->decode(request, checker), Failure::None);
    QVERIFY(checker.right);
    // A decode that stopped early would leave `right` true, so the number of rows is checked as
    // well.
    QCOMPARE(checker.next, size.height());
}

// Boxes of 4 over an interlaced frame inside a larger screen: transparent around it, the
// frame's rows averaged, the screen's blank rows told without pixels.
void TestPictureGif::largeReductionsAverageBoxes()
{
    // The frame covers columns 5 to 33 and rows 7 to 19, out of step with boxes of 4: the box of
    // rows 4 to 7, for one, holds a single frame row, so blank and painted pixels are averaged
    // together.
    GifSpec spec = frameOn({42, 30}, {5, 7, 29, 13}, true);
    spec.transparent = 1;
    const QImage full = expectedScreen(spec, Four);
    const QByteArray bytes = fixtures::gif(spec);
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);
    // The result may be larger than the size asked for: 42 / 4 and 30 / 4 round up to 11 and 8,
    // the last box each way covering only 2 pixels.
    const picture::raster::Size scaled = opened.decoder->scaledSize({5, 3});
    QCOMPARE(scaled.width, 11);
    QCOMPARE(scaled.height, 8);
    const fixtures::Decoded whole = fixtures::decoded(*opened.decoder, {}, scaled);
    QCOMPARE(whole.failure, Failure::None);
    QVERIFY(whole.inOrder);
    const QString difference =
            fixtures::firstDifference(whole.image, fixtures::boxAverage(full, 4));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_GUILESS_MAIN(TestPictureGif)
#include "tst_picture_gif.moc"
