// GIF's decoder (giflib for the records, our own LZW reader for the pixels), driven as the engine
// drives it: the first frame on its logical screen, interlaced or not, transparency, palettes,
// frames outside the screen, LZW code sizes and streams, the check of the whole frame, and
// hostile frames.

#include "RasterFixtures.h"
#include "RowDecoding.h"

#include "picture/raster/GifDecoder.h"
#include "picture/raster/GifLzw.h"
#include "support/GifBits.h"

#include <QElapsedTimer>
#include <QTest>

#include <stop_token>

using fixtures::GifSpec;

Q_DECLARE_METATYPE(GifSpec)
Q_DECLARE_METATYPE(picture::raster::GifLzw::State)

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

// Indexes below `colours` without a pattern LZW could find: its table fills.
QByteArray noise(QSize size, int colours)
{
    QByteArray indexes(qsizetype(size.width()) * size.height(), '\0');
    for (qsizetype i = 0; i < indexes.size(); ++i)
        indexes[i] = char((quint32(i) * 2654435761u >> 13) % quint32(colours));
    return indexes;
}

// LZW data as a frame holds them: the minimum code size, then `codes` (each with its width)
// packed into sub-blocks.
QByteArray lzwData(int minCodeSize, const QList<QPair<int, int>> &codes)
{
    testing::GifBits bits;
    for (const auto &[code, width] : codes)
        bits.write(quint32(code), width);
    const QByteArray packed = bits.finish();
    QByteArray data(1, char(minCodeSize));
    for (qsizetype at = 0; at < packed.size(); at += 255)
        data.append(char(std::min<qsizetype>(255, packed.size() - at))).append(packed.mid(at, 255));
    return data.append('\0');
}

std::span<const std::uint8_t> spanOf(const QByteArray &bytes)
{
    return fixtures::bytesOf(bytes);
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
    void readsLzwStreams_data();
    void readsLzwStreams();
    void checksTheWholeFrame_data();
    void checksTheWholeFrame();
    void stoppedCheckTellsNothing();
    void hugeFrameOnATinyScreenEndsAtOnce_data();
    void hugeFrameOnATinyScreenEndsAtOnce();
    void wideInterlacedFrameInOnePass();
    void largeReductionsAverageBoxes_data();
    void largeReductionsAverageBoxes();
};

void TestPictureGif::showsTheFirstFrame_data()
{
    QTest::addColumn<GifSpec>("spec");
    QTest::addColumn<QImage>("expected");

    const auto row = [](const char *name, const GifSpec &spec, const QList<QRgb> &table) {
        QTest::newRow(name) << spec << expectedScreen(spec, table);
    };
    row("frame filling the screen", frameOn({7, 5}, {0, 0, 7, 5}), Four);
    row("interlaced, every pass", frameOn({7, 13}, {0, 0, 7, 13}, true), Four);
    row("interlaced frame inside the screen", frameOn({9, 15}, {1, 2, 7, 11}, true), Four);
    row("frame inside the screen: transparent around it", frameOn({8, 6}, {2, 1, 3, 4}), Four);
    row("frame reaching past the screen: cut", frameOn({4, 3}, {2, 1, 5, 4}), Four);
    row("interlaced frame reaching past the screen", frameOn({4, 5}, {1, 2, 5, 9}, true), Four);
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

    // giflib refuses code sizes above 8; the table's 2046 strings fill and are cleared.
    GifSpec twelveBits = frameOn({64, 48}, {0, 0, 64, 48});
    twelveBits.indexes = noise({64, 48}, 4);
    twelveBits.minCodeSize = 11;
    row("LZW minimum code size 11: 12-bit codes throughout", twelveBits, Four);
    twelveBits.interlaced = true;
    row("code size 11, interlaced", twelveBits, Four);

    GifSpec deferred = frameOn({64, 48}, {0, 0, 64, 48});
    deferred.indexes = noise({64, 48}, 4);
    deferred.deferredClear = true;
    row("a full table kept to the end, no clear", deferred, Four);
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
    QCOMPARE(header.hasAlpha, translucent || spec.transparent >= 0);

    const fixtures::Decoded whole = fixtures::decoded(*opened.decoder);
    QCOMPARE(whole.failure, picture::RenderOutcome::Drawn);
    QVERIFY(whole.inOrder);
    const QString difference = fixtures::firstDifference(whole.image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    const QRect part = QRect(1, 1, expected.width() - 1, expected.height() - 1);
    if (part.isEmpty())
        return;
    const fixtures::Decoded cut = fixtures::decoded(*opened.decoder, part);
    QCOMPARE(cut.failure, picture::RenderOutcome::Drawn);
    QVERIFY(cut.inOrder);
    const QString cutDifference = fixtures::firstDifference(cut.image, expected.copy(part));
    QVERIFY2(cutDifference.isEmpty(), qPrintable(cutDifference));
}

void TestPictureGif::refusesWhatItCannotShow_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray sound = fixtures::gif(frameOn({4, 4}, {0, 0, 4, 4}));
    QTest::newRow("no frame, only the screen") << sound.left(13 + 12) + ";";
    QTest::newRow("a screen of no width") << fixtures::gif(frameOn({0, 4}, {0, 0, 4, 4}));
    QTest::newRow("a screen of no height") << fixtures::gif(frameOn({4, 0}, {0, 0, 4, 4}));
    QTest::newRow("cut in the screen's colour table") << sound.left(20);
    QTest::newRow("not a GIF") << "GIX89a" + sound.mid(6);
    // LZW expands no byte to more than some 2730 pixels.
    QTest::newRow("a 65535 x 65535 frame over 100 bytes")
            << fixtures::gifOfZeroCodes({1, 1}, {65535, 65535}, 100, false);
    QTest::newRow("a 4000 x 4000 frame over 5 kB")
            << fixtures::gifOfZeroCodes({4000, 4000}, {4000, 4000}, 5000, false);
    // 1.5 MB that LZW does expand to 4.3 GP: more than a fit could sum in the time.
    QTest::newRow("a 65535 x 65535 frame of the longest strings")
            << fixtures::gifOfLongestStrings({65535, 65535}, false);
    QTest::newRow("LZW minimum code size 12")
            << sound.left(13 + 12 + 10) + char(12) + sound.mid(13 + 12 + 11);
}

void TestPictureGif::refusesWhatItCannotShow()
{
    QFETCH(QByteArray, bytes);
    QElapsedTimer timer;
    timer.start();
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(!opened.decoder);
    QCOMPARE(opened.failure, picture::RenderOutcome::Undecodable);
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
    QCOMPARE(fixtures::decoded(*opened.decoder).failure, picture::RenderOutcome::Undecodable);
    // The decode stops after the last row asked for, so a view above the damage shows.
    QCOMPARE(fixtures::decoded(*opened.decoder, soundPart).failure, picture::RenderOutcome::Drawn);
}

// The reader itself, over streams written code by code (minimum code size 2: 4 clears, 5 ends,
// 6 is the first string; 3-bit codes until the next free code is 8).
void TestPictureGif::readsLzwStreams_data()
{
    using Codes = QList<QPair<int, int>>;
    using State = picture::raster::GifLzw::State;
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("pixels"); // asked for: those the stream gives, then the rest
    QTest::addColumn<int>("given"); // how many of them it gives
    QTest::addColumn<State>("state");

    // 6 names itself as it is added: 1 and 1's first pixel. 2 adds 7 = 1 1 2, and the next
    // free code is 8: 4-bit codes from there.
    QTest::newRow("a code about to be added, then wider codes")
            << lzwData(2, Codes{{4, 3}, {1, 3}, {6, 3}, {2, 3}, {7, 4}, {5, 4}})
            << QByteArray("\1\1\1\2\1\1\2", 7) << 7 << State::Reading;
    QTest::newRow("the end code before the last pixel")
            << lzwData(2, Codes{{4, 3}, {1, 3}, {2, 3}, {5, 3}}) << QByteArray("\1\2\0", 3) << 2
            << State::Ended;
    QTest::newRow("data cut inside a code") << lzwData(2, Codes{{4, 3}, {3, 3}, {1, 2}})
                                            << QByteArray("\3\0", 2) << 1 << State::Ended;
    QTest::newRow("no clear code first") << lzwData(2, Codes{{2, 3}, {0, 3}, {5, 3}})
                                         << QByteArray("\2\0", 2) << 2 << State::Reading;
    QTest::newRow("a clear code in the middle")
            << lzwData(2, Codes{{4, 3}, {1, 3}, {2, 3}, {4, 3}, {3, 3}, {6, 3}, {5, 3}})
            << QByteArray("\1\2\3\3\3", 5) << 5 << State::Reading;
    QTest::newRow("a code past the next free one") << lzwData(2, Codes{{4, 3}, {1, 3}, {7, 3}})
                                                   << QByteArray("\1\0", 2) << 1 << State::Damaged;
    QTest::newRow("a string right after a clear")
            << lzwData(2, Codes{{4, 3}, {1, 3}, {2, 3}, {4, 3}, {6, 3}}) << QByteArray("\1\2\0", 3)
            << 2 << State::Damaged;
    // What follows the last pixel asked for is not read: a careful decoder stops there.
    QTest::newRow("damage after the last pixel")
            << lzwData(2, Codes{{4, 3}, {1, 3}, {2, 3}, {7, 4}}) << QByteArray("\1\2", 2) << 2
            << State::Reading;
    // 512 clears, 10-bit codes; no colour table has an index of 300.
    QTest::newRow("a literal past 255") << lzwData(9, Codes{{512, 10}, {7, 10}, {300, 10}})
                                        << QByteArray("\7\0", 2) << 1 << State::Damaged;
    // 2 clears, 3 ends, 4 is the first string: 2-bit codes only for the first code.
    QTest::newRow("minimum code size 1")
            << lzwData(1, Codes{{2, 2}, {1, 2}, {4, 3}, {0, 3}, {3, 3}})
            << QByteArray("\1\1\1\0", 4) << 4 << State::Reading;
    QTest::newRow("minimum code size 0")
            << lzwData(0, Codes{{1, 1}, {0, 1}}) << QByteArray("\0", 1) << 0 << State::Damaged;
    QTest::newRow("minimum code size 12") << lzwData(12, Codes{{4096, 13}, {0, 13}})
                                          << QByteArray("\0", 1) << 0 << State::Damaged;
}

void TestPictureGif::readsLzwStreams()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, pixels);
    QFETCH(int, given);
    QFETCH(picture::raster::GifLzw::State, state);

    picture::raster::GifLzw lzw(spanOf(data));
    QByteArray read(pixels.size(), '\x7F');
    const auto count = std::size_t(pixels.size());
    QCOMPARE(lzw.read(count, reinterpret_cast<std::uint8_t *>(read.data()), 0, count),
             given == pixels.size());
    QCOMPARE(lzw.pixelsRead(), std::uint64_t(given));
    QCOMPARE(read.left(given), pixels.left(given));
    QCOMPARE(lzw.state(), state);

    // Only the pixels in the window are written; the check follows the codes alone.
    picture::raster::GifLzw windowed(spanOf(data));
    QByteArray middle(2, '\x7F');
    windowed.read(count, reinterpret_cast<std::uint8_t *>(middle.data()), 1, 3);
    QCOMPARE(middle.left(std::clamp(given - 1, 0, 2)), pixels.mid(1, std::clamp(given - 1, 0, 2)));
    const picture::raster::LzwCheck check = picture::raster::checkLzw(spanOf(data), count);
    QCOMPARE(check.whole, given == pixels.size());
    QCOMPARE(check.pixels, std::uint64_t(given));
}

void TestPictureGif::checksTheWholeFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<picture::RenderOutcome>("verdict");
    QTest::addColumn<picture::RenderOutcome>(
            "wholeScreen"); // what a decode of the whole screen gives

    GifSpec spec = frameOn({300, 200}, {0, 0, 300, 200});
    spec.indexes = noise({300, 200}, 4);
    const QByteArray whole = fixtures::gif(spec);
    QTest::newRow("whole") << whole << picture::RenderOutcome::Drawn
                           << picture::RenderOutcome::Drawn;
    // 70 % of the file: the rows above the cut decode, and a view of them alone shows.
    QTest::newRow("cut at 70 %") << whole.left(whole.size() * 7 / 10)
                                 << picture::RenderOutcome::Undecodable
                                 << picture::RenderOutcome::Undecodable;
    spec.interlaced = true;
    const QByteArray interlaced = fixtures::gif(spec);
    QTest::newRow("interlaced, cut at 70 %")
            << interlaced.left(interlaced.size() * 7 / 10) << picture::RenderOutcome::Undecodable
            << picture::RenderOutcome::Undecodable;
    spec.interlaced = false;

    GifSpec pastTable = spec;
    pastTable.global = Four.mid(0, 2);
    pastTable.indexes = noise({300, 200}, 2);
    pastTable.indexes[pastTable.indexes.size() - 1] = '\3';
    QTest::newRow("its last pixel past the colour table")
            << fixtures::gif(pastTable) << picture::RenderOutcome::Undecodable
            << picture::RenderOutcome::Undecodable;

    // The screen shows the frame's top half; the cut lies in the hidden rows below it.
    GifSpec overhang = spec;
    overhang.screen = QSize(300, 100);
    const QByteArray hidden = fixtures::gif(overhang);
    QTest::newRow("cut where the frame reaches past the screen")
            << hidden.left(hidden.size() * 8 / 10) << picture::RenderOutcome::Undecodable
            << picture::RenderOutcome::Drawn;
}

void TestPictureGif::checksTheWholeFrame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(picture::RenderOutcome, verdict);
    QFETCH(picture::RenderOutcome, wholeScreen);

    QCOMPARE(picture::raster::checkGif(fixtures::bytesOf(bytes)), verdict);
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);
    QCOMPARE(fixtures::decoded(*opened.decoder).failure, wholeScreen);
    // The top rows alone decode whatever lies below them: the check is what sees it.
    QCOMPARE(fixtures::decoded(*opened.decoder, QRect(0, 0, 300, 10)).failure,
             picture::RenderOutcome::Drawn);
}

// A check superseded by another picture ends at once, without a verdict that would stand for the
// frame.
void TestPictureGif::stoppedCheckTellsNothing()
{
    GifSpec spec = frameOn({300, 200}, {0, 0, 300, 200});
    spec.indexes = noise({300, 200}, 4);
    const QByteArray bytes = fixtures::gif(spec);
    std::stop_source stop;
    stop.request_stop();
    QCOMPARE(picture::raster::checkGif(fixtures::bytesOf(bytes), stop.get_token()),
             picture::RenderOutcome::Cancelled);
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);
    QCOMPARE(opened.decoder->check(stop.get_token()), picture::RenderOutcome::Cancelled);
    QCOMPARE(opened.decoder->check({}), picture::RenderOutcome::Drawn);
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
    QVERIFY(opened.decoder);
    const fixtures::Decoded whole = fixtures::decoded(*opened.decoder);
    QCOMPARE(whole.failure, picture::RenderOutcome::Drawn);
    QCOMPARE(whole.image.pixel(0, 0), Four[0]);
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString("took %1 ms").arg(timer.elapsed())));
}

// A wide interlaced frame, read once: its even rows wait as indexes (36 MB) for the odd rows of
// the last pass; the rows still come in order and right.
void TestPictureGif::wideInterlacedFrameInOnePass()
{
    const QSize size(65535, 1100);
    GifSpec spec;
    spec.screen = size;
    spec.global = Four;
    spec.frame = QRect(QPoint(0, 0), size);
    spec.interlaced = true;
    const auto leftIndex = [](int y) { return y / 3 % 4; };
    const auto rightIndex = [](int y) { return (y / 5 + 1) % 4; };
    spec.indexes.reserve(qsizetype(size.width()) * size.height());
    for (int y = 0; y < size.height(); ++y) {
        spec.indexes.append(QByteArray(size.width() / 2, char(leftIndex(y))));
        spec.indexes.append(QByteArray(size.width() - size.width() / 2, char(rightIndex(y))));
    }
    const QByteArray bytes = fixtures::gif(spec);
    spec.indexes.clear();
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);

    class Checker final : public picture::raster::RowSink
    {
    public:
        std::function<bool(int, const std::uint32_t *)> check;
        int next = 0;
        bool right = true;
        void row(int y, const std::uint32_t *pixels) override
        {
            right = right && y == next++ && check(y, pixels);
        }
    } checker;
    checker.check = [&](int y, const std::uint32_t *pixels) {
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
    QCOMPARE(opened.decoder->decode(request, checker), picture::RenderOutcome::Drawn);
    QVERIFY(checker.right);
    QCOMPARE(checker.next, size.height());
}

void TestPictureGif::largeReductionsAverageBoxes_data()
{
    QTest::addColumn<GifSpec>("spec");
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("factor"); // across, down

    GifSpec inside = frameOn({42, 30}, {5, 7, 29, 13}, true);
    inside.transparent = 1;
    QTest::newRow("boxes of 2 x 3, interlaced frame inside the screen")
            << inside << QSize(5, 3) << QSize(2, 3);
    inside.interlaced = false;
    QTest::newRow("boxes of 2 x 3, frame inside the screen")
            << inside << QSize(5, 3) << QSize(2, 3);

    // Interlaced rows reach the boxes out of order: the same averages as rows in order.
    GifSpec tall = frameOn({61, 203}, {0, 0, 61, 203}, true);
    tall.indexes = noise({61, 203}, 4);
    QTest::newRow("boxes of 6 x 5, interlaced") << tall << QSize(3, 12) << QSize(6, 5);
    tall.interlaced = false;
    QTest::newRow("boxes of 6 x 5, rows in order") << tall << QSize(3, 12) << QSize(6, 5);

    // Down, boxes of 63 rows would leave the last one 1 row high: 4 boxes hold 48, 48, 48, 46.
    GifSpec past = frameOn({300, 190}, {40, 30, 300, 200}, true);
    past.indexes = noise({300, 200}, 4);
    past.transparent = 3;
    QTest::newRow("boxes of 100 x 48, interlaced frame reaching past the screen")
            << past << QSize(1, 1) << QSize(100, 48);
}

// Reduced by averaged boxes: transparent around the frame, its rows averaged, the screen's
// blank rows told without pixels.
void TestPictureGif::largeReductionsAverageBoxes()
{
    QFETCH(GifSpec, spec);
    QFETCH(QSize, wanted);
    QFETCH(QSize, factor);
    const QImage full = expectedScreen(spec, Four);
    const QByteArray bytes = fixtures::gif(spec);
    const picture::raster::OpenedDecoder opened =
            picture::raster::openGif(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);
    const picture::raster::Size scaled =
            opened.decoder->scaledSize({wanted.width(), wanted.height()});
    QCOMPARE(scaled.width, (spec.screen.width() + factor.width() - 1) / factor.width());
    QCOMPARE(scaled.height, (spec.screen.height() + factor.height() - 1) / factor.height());
    const QImage expected = fixtures::boxAverage(full, factor);
    const fixtures::Decoded whole = fixtures::decoded(*opened.decoder, {}, scaled);
    QCOMPARE(whole.failure, picture::RenderOutcome::Drawn);
    QVERIFY(whole.inOrder);
    const QString difference = fixtures::firstDifference(whole.image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    const QRect part(1, 1, scaled.width - 1, scaled.height - 1);
    const fixtures::Decoded cut = fixtures::decoded(*opened.decoder, part, scaled);
    QCOMPARE(cut.failure, picture::RenderOutcome::Drawn);
    QVERIFY(cut.inOrder);
    const QString cutDifference = fixtures::firstDifference(cut.image, expected.copy(part));
    QVERIFY2(cutDifference.isEmpty(), qPrintable(cutDifference));
}

QTEST_GUILESS_MAIN(TestPictureGif)
#include "tst_picture_gif.moc"
