// Our BMP reader, driven as the engine drives it: every header version and depth, bit fields,
// alpha, run-length data, top-down rows, profiles, and the headers it must refuse.

#include "RasterFixtures.h"
#include "RowDecoding.h"

#include "picture/raster/BmpDecoder.h"

#include <QElapsedTimer>
#include <QTest>

using fixtures::BmpSpec;

// Lets QTest carry a BmpSpec in a data column: showsEveryForm_data stores one in each row and
// showsEveryForm fetches it again.
Q_DECLARE_METATYPE(BmpSpec)

namespace {

// At 24 bits a row is 15 bytes padded to 16, at 16 bits 10 padded to 12, at 1 bit a single byte
// padded to 4; only the 32-bit rows, 20 bytes long, need none.
constexpr QSize Small(5, 3); // odd, so that rows need padding

// The format is the one fixtures::decoded collects into, so that firstDifference can compare the
// two pictures word by word. Black also sets every alpha to 255.
QImage opaqueImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    return image;
}

// Scales a field of `bits` bits to 0 to 255 and rounds to the nearest by adding half the divisor
// first. With 5 bits the maximum is 31: 16 becomes (4080 + 15) / 31 = 132, and 31 becomes 255.
// `bits` must be at least 1, or the division is by zero.
quint32 widened(quint32 value, int bits)
{
    const quint32 max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

// Blue counts down from 255, so no two of the indexes 0 to 255 share a colour and a wrongly read
// index shows as a difference. Index 3 gives (111, 17, 252).
QRgb paletteColour(int i)
{
    return qRgb(i * 37 % 256, i * 91 % 256, 255 - i % 256);
}

// A picture of `Small` at `bits` a pixel, with no bit fields, and the colours it must show.
struct Plain
{
    // Empty above 8 bits, where the pixels hold their colours themselves.
    QList<QRgb> palette;
    // Top down: palette indexes up to 8 bits, whole pixel words above, ready for
    // fixtures::packedRows.
    QList<QList<quint32>> values;
    QImage expected;
};

// Makes the stored values and the picture they must show side by side, from the same formulas, so
// that the expected colours come from no decoder. `bits` is one of the depths in
// showsEveryForm_data; anything above 8 other than 16 is built as 8 bits a channel.
Plain plainPicture(int bits)
{
    Plain p;
    p.expected = opaqueImage(Small);
    // A full palette: 2 colours at 1 bit, 256 at 8 bits.
    const int colours = bits <= 8 ? 1 << bits : 0;
    for (int i = 0; i < colours; ++i)
        p.palette << paletteColour(i);
    for (int y = 0; y < Small.height(); ++y) {
        QList<quint32> row;
        for (int x = 0; x < Small.width(); ++x) {
            quint32 value = 0;
            QRgb colour = 0;
            if (bits <= 8) {
                // The remainder keeps the index inside the palette. At 2 bits the first row is 1,
                // 0, 3, 2, 1, so neighbours differ and a mistake in the order of bits within a
                // byte cannot hide.
                value = quint32(x * 3 + y * 5 + 1) % quint32(colours);
                colour = p.palette[int(value)];
            } else if (bits == 16) {
                // Without bit fields a 16-bit pixel is 5-5-5, so the top bit is masked off. The
                // first pixel is 3 * 1021 = 3063, which splits into red 2, green 31 and blue 23
                // and is expected as (16, 255, 189).
                value = quint32((x * 7 + y * 11 + 3) * 1021) & 0x7FFF;
                colour = qRgb(int(widened(value >> 10, 5)), int(widened((value >> 5) & 31, 5)),
                              int(widened(value & 31, 5)));
            } else {
                // Over the 5 x 3 pixels red stays within 5 to 165, green within 160 to 200 and
                // blue within 0 to 162, so no channel spills into the next when they are shifted
                // together.
                const int r = y * 80 + 5;
                const int g = 200 - x * 10;
                const int b = x * 40 + y;
                // Blue goes in the lowest byte because a bitmap stores blue first and its words
                // are little-endian.
                value = quint32(b | g << 8 | r << 16);
                // The fourth byte of a plain 32-bit pixel is no alpha.
                if (bits == 32)
                    value |= 0x5Au << 24;
                colour = qRgb(r, g, b);
            }
            row << value;
            p.expected.setPixel(x, y, colour);
        }
        p.values << row;
    }
    return p;
}

// Premultiplied, as the decoder delivers.
QRgb pm(int r, int g, int b, int a)
{
    // An alpha of 0 clears the colour too: pm(255, 255, 255, 0) is the same word as pm(0, 0, 0,
    // 0).
    return qPremultiply(qRgba(r, g, b, a));
}

// Takes rows top down, whatever order the file stores them in. The first row sets the width, so
// there must be at least one row and none may be shorter than it. The colours are written as they
// come and must already be premultiplied, which is what pm() is for.
QImage imageOf(const QList<QList<QRgb>> &rows)
{
    QImage image(int(rows.first().size()), int(rows.size()), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            reinterpret_cast<QRgb *>(image.scanLine(y))[x] = rows[y][x];
    return image;
}

} // namespace

// QTest runs each slot once for every row that the slot of the same name ending in _data adds. The
// tests share one path: a BmpSpec becomes file bytes through fixtures::bmp, openBmp either refuses
// them or gives a decoder, and fixtures::decoded collects that decoder's rows into a picture to
// compare with one worked out here. A new form usually needs only a new row.
class TestPictureBmp : public QObject
{
    Q_OBJECT

private slots:
    void showsEveryForm_data();
    void showsEveryForm();
    void embeddedProfile_data();
    void embeddedProfile();
    void refusesWhatItCannotShow_data();
    void refusesWhatItCannotShow();
    void colourPastThePaletteIsNoPicture();
    void largeReductionsAverageBoxes_data();
    void largeReductionsAverageBoxes();
};

// Each row pairs a file's description with the picture it must show. The rows first cross every
// header size with every plain depth, then take single features: row order, short palettes, bit
// fields, alpha and run-length data.
void TestPictureBmp::showsEveryForm_data()
{
    QTest::addColumn<BmpSpec>("spec");
    QTest::addColumn<QImage>("expected");

    const int versions[] = {12, 16, 40, 52, 56, 64, 108, 124};
    const int depths[] = {1, 2, 4, 8, 16, 24, 32};
    // Eight header sizes times seven depths make 56 rows. The masks stay zero here, so the 0x5A in
    // the fourth byte of the 32-bit pixels must not turn into alpha, not even with the headers
    // that have room for an alpha mask.
    for (int version : versions) {
        for (int bits : depths) {
            const Plain p = plainPicture(bits);
            BmpSpec spec;
            spec.headerSize = version;
            spec.size = Small;
            spec.bits = bits;
            spec.palette = p.palette;
            spec.pixels = fixtures::packedRows(p.values, bits);
            QTest::addRow("header of %d bytes, %d bits", version, bits) << spec << p.expected;
        }
    }

    const Plain p24 = plainPicture(24);
    BmpSpec topDown;
    topDown.size = Small;
    topDown.topDown = true;
    // The order is set twice, here for the bytes and in the spec for the sign of the height. If
    // only one of them were set, the picture would come out upside down.
    topDown.pixels = fixtures::packedRows(p24.values, 24, true);
    QTest::newRow("top down") << topDown << p24.expected;

    const Plain p8 = plainPicture(8);
    BmpSpec shortPalette;
    shortPalette.size = Small;
    shortPalette.bits = 8;
    // Palette and count are shortened together: a count of 0 would stand for all 256 entries, and
    // the pixels would then be looked for in the wrong place.
    shortPalette.palette = p8.palette.mid(0, 16);
    shortPalette.colorsUsed = 16;
    QList<QList<quint32>> small = p8.values;
    // Brings the indexes back inside the 16 colours that are left: the last pixel's 4 * 3 + 2 * 5
    // + 1 = 23 becomes 7.
    for (QList<quint32> &row : small)
        for (quint32 &v : row)
            v %= 16;
    shortPalette.pixels = fixtures::packedRows(small, 8);
    QImage shortExpected = opaqueImage(Small);
    for (int y = 0; y < Small.height(); ++y)
        for (int x = 0; x < Small.width(); ++x)
            shortExpected.setPixel(x, y, paletteColour(int(small[y][x])));
    QTest::newRow("palette of fewer colours than 8 bits name") << shortPalette << shortExpected;

    // Bit fields: 2 x 2 pictures of a few telling words.
    const auto fields = [](int header, int bits, int compression, std::array<quint32, 4> masks,
                           QList<QList<quint32>> words, bool topDown = false) {
        BmpSpec spec;
        spec.headerSize = header;
        // The size follows from the words, so a row below may also give a single line or a single
        // pixel.
        spec.size = QSize(int(words.first().size()), int(words.size()));
        spec.bits = bits;
        spec.compression = compression;
        spec.masks = masks;
        spec.topDown = topDown;
        spec.pixels = fixtures::packedRows(words, bits, topDown);
        return spec;
    };
    // The last word, 0x0841, splits into 1, 2 and 1. Red and blue are 1 of 31 and green is 2 of
    // 63, and all three round down to 8.
    QTest::newRow("16 bits 5-6-5, masks after a 40-byte header")
            << fields(40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, {{0xF800, 0x07E0}, {0x001F, 0x0841}})
            << imageOf({{pm(255, 0, 0, 255), pm(0, 255, 0, 255)},
                        {pm(0, 0, 255, 255), pm(8, 8, 8, 255)}});
    // Four bits widen by a factor of 17: the alpha of 0x80F0 is 8 * 17 = 136, and 0xF123 gives 17,
    // 34, 51.
    QTest::newRow("16 bits 4-4-4-4 with alpha, 56-byte header, top down")
            << fields(56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000},
                      {{0xFF00, 0x80F0}, {0x0000, 0xF123}}, true)
            << imageOf({{pm(255, 0, 0, 255), pm(0, 255, 0, 136)},
                        {pm(0, 0, 0, 0), pm(17, 34, 51, 255)}});
    // With one bit of alpha a pixel is either opaque or gone: 0xFC00 has the top bit set, 0x7C00
    // is the same red without it.
    QTest::newRow("16 bits 5-5-5-1 with alpha, V5 header")
            << fields(124, 16, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, {{0xFC00, 0x7C00}})
            << imageOf({{pm(255, 0, 0, 255), pm(255, 0, 0, 0)}});
    // The top two bits are the alpha: 3 of 3 in 0xFFF00000, but 1 of 3 in 0x400FFC00, which makes
    // 85. The ten-bit channels are full and must come down to 255.
    QTest::newRow("32 bits 10-10-10-2, V5 header")
            << fields(124, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                      {{0xFFF00000, 0x400FFC00}})
            << imageOf({{pm(255, 0, 0, 255), pm(0, 255, 0, 85)}});
    // Red is in the lowest byte here, the reverse of the plain order. The 0xFF on top of the
    // second word belongs to no mask and must be ignored.
    QTest::newRow("32 bits in an unusual order, 52-byte header")
            << fields(52, 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000, 0},
                      {{0x00332211, 0xFF000080}})
            << imageOf({{pm(0x11, 0x22, 0x33, 255), pm(0x80, 0, 0, 255)}});
    // Compression 6 puts a fourth mask after the header. Were it skipped, these pixels would be
    // opaque and the pixel data would be read 4 bytes early.
    QTest::newRow("alpha bit fields after a 40-byte header")
            << fields(40, 32, 6, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
                      {{0x80FF0000, 0x00FFFFFF}})
            << imageOf({{pm(255, 0, 0, 128), pm(255, 255, 255, 0)}});
    // A mask of 0 has no maximum to scale by, so the decoder has to treat it apart. Here 0xFF80
    // gives red 255 and green 128.
    QTest::newRow("a channel of no bits is black")
            << fields(40, 16, 3, {0xFF00, 0x00FF, 0, 0}, {{0xFF80}})
            << imageOf({{pm(255, 128, 0, 255)}});
    // Compression 0 says nothing of masks, yet the alpha mask in the header counts. The next row
    // stores the same word with no mask and expects it opaque.
    BmpSpec v5Alpha = fields(124, 32, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {{0x80FF0000}});
    QTest::newRow("plain 32 bits with a V5 header's alpha mask, as Qt reads it")
            << v5Alpha << imageOf({{pm(255, 0, 0, 128)}});
    QTest::newRow("plain 32 bits with a V4 header and no alpha mask")
            << fields(108, 32, 0, {0, 0, 0, 0}, {{0x80FF0000}}) << imageOf({{pm(255, 0, 0, 255)}});

    // Run-length data: 6 x 3, palette of 4; what the runs leave out is transparent.
    const QList<QRgb> four = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
    // `none` is the fully transparent word, in which the colour is 0 as well.
    const QRgb r = four[0], g = four[1], b = four[2], k = four[3], none = 0;
    // The data literals below are given their lengths, 20 and 12 bytes, because they contain zero
    // bytes at which a plain C string would end.
    BmpSpec rle8;
    rle8.size = QSize(6, 3);
    rle8.bits = 8;
    rle8.compression = 1;
    rle8.palette = four;
    // Stored bottom up. Bottom row: a run of 4 red, an absolute run of 3 cut at the row's end;
    // end of line; middle row: 2 green, then a delta of 2 right and 1 down to the top row, where
    // a run of 9 blue is cut at the row's end; end of bitmap.
    rle8.pixels = QByteArray("\x04\x00"
                             "\x00\x03\x01\x02\x03\x00"
                             "\x00\x00"
                             "\x02\x01"
                             "\x00\x02\x02\x01"
                             "\x09\x02"
                             "\x00\x01",
                             20);
    // The pictures are listed top row first, the reverse of the data. In the bottom row the
    // absolute run starts at column 4, so green and blue fit and its third pixel is dropped; the
    // zero after it pads the run to an even number of bytes. The delta moves from column 2 to
    // column 4 of the top row, where two of the nine blue pixels fit.
    QTest::newRow("RLE8 with runs, an absolute run, end of line, a delta, end of bitmap")
            << rle8
            << imageOf({{none, none, none, none, b, b},
                        {g, g, none, none, none, none},
                        {r, r, r, r, g, b}});
    // Keeps the size and the palette of the RLE8 picture and changes only the coding.
    BmpSpec rle4 = rle8;
    rle4.bits = 4;
    rle4.compression = 2;
    // Bottom row: a run of 3 alternating red and green, an absolute run of 3 nibbles (blue, grey,
    // red); end of line; middle row: a run of 1 grey; end of bitmap leaves the rest out.
    rle4.pixels = QByteArray("\x03\x01"
                             "\x00\x03\x23\x00"
                             "\x00\x00"
                             "\x01\x33"
                             "\x00\x01",
                             12);
    // The byte 0x01 alternates its two halves, so a run of 3 is red, green, red. The absolute run
    // takes the halves 2, 3 and 0 from two bytes and leaves the fourth unused; two bytes are even
    // already, so no padding follows.
    QTest::newRow("RLE4 with alternating runs and odd absolute runs")
            << rle4
            << imageOf({{none, none, none, none, none, none},
                        {k, none, none, none, none, none},
                        {r, g, r, b, k, r}});
    // The bytes are unchanged, so the expected rows are those of the RLE8 picture in reverse. The
    // delta still goes on to the next stored row, which now lies below.
    BmpSpec rleTopDown = rle8;
    rleTopDown.topDown = true;
    QTest::newRow("RLE8 stored top down, as Qt reads it")
            << rleTopDown
            << imageOf({{r, r, r, r, g, b},
                        {g, g, none, none, none, none},
                        {none, none, none, none, b, b}});
}

// Opens the built file, checks what its header reports, then decodes it twice with the same
// decoder: whole, and cut to a part. The cut must equal the same part of the expected picture.
void TestPictureBmp::showsEveryForm()
{
    QFETCH(BmpSpec, spec);
    QFETCH(QImage, expected);

    // fixtures::bytesOf only points into this array, so it has to stay alive and unchanged for as
    // long as the decoder is used.
    const QByteArray bytes = fixtures::bmp(spec);
    const picture::raster::OpenedDecoder opened =
            picture::raster::openBmp(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);
    QCOMPARE(opened.decoder->header().size.width, expected.width());
    QCOMPARE(opened.decoder->header().size.height, expected.height());
    // The check goes one way only: a picture with translucent pixels must announce alpha, while an
    // opaque one may announce it or not.
    bool translucent = false;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            translucent |= qAlpha(expected.pixel(x, y)) < 255;
    if (translucent)
        QVERIFY(opened.decoder->header().hasAlpha);

    const fixtures::Decoded whole = fixtures::decoded(*opened.decoder);
    QCOMPARE(whole.failure, picture::RenderOutcome::Drawn);
    QVERIFY(whole.inOrder);
    const QString difference = fixtures::firstDifference(whole.image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // A part, as a zoomed view asks for it: rows and columns cut.
    if (expected.width() > 2 && expected.height() > 1) {
        // Leaves out the first row and a column at either side: of 5 x 3 pixels, the 3 x 2 from
        // (1, 1) on. Pictures two pixels wide are skipped, as nothing would be left of them.
        const QRect part(1, 1, expected.width() - 2, expected.height() - 1);
        const fixtures::Decoded cut = fixtures::decoded(*opened.decoder, part);
        QCOMPARE(cut.failure, picture::RenderOutcome::Drawn);
        QVERIFY(cut.inOrder);
        const QString cutDifference = fixtures::firstDifference(cut.image, expected.copy(part));
        QVERIFY2(cutDifference.isEmpty(), qPrintable(cutDifference));
    }
}

// The colour space field says what the profile bytes are. Only an embedded profile may reach the
// header's iccProfile; a link's bytes are the name of a file.
void TestPictureBmp::embeddedProfile_data()
{
    QTest::addColumn<quint32>("colorSpace");
    QTest::addColumn<bool>("taken");

    QTest::newRow("embedded") << quint32(0x4D424544) << true; // 'MBED'
    QTest::newRow("linked, a file name: ignored") << quint32(0x4C494E4B) << false; // 'LINK'
    QTest::newRow("sRGB") << quint32(0x73524742) << false; // 'sRGB'
}

// The profile is mere text, which shows that the decoder hands the bytes on without parsing them.
void TestPictureBmp::embeddedProfile()
{
    QFETCH(quint32, colorSpace);
    QFETCH(bool, taken);

    BmpSpec spec;
    spec.headerSize = 124;
    spec.size = QSize(2, 1);
    spec.pixels = fixtures::packedRows({{0x112233, 0x445566}}, 24);
    spec.colorSpace = colorSpace;
    spec.profile = QByteArray("profile bytes, handed on as they are");
    const QByteArray bytes = fixtures::bmp(spec);
    const picture::raster::OpenedDecoder opened =
            picture::raster::openBmp(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);
    const std::vector<std::uint8_t> &profile = opened.decoder->header().iccProfile;
    // When the profile is not taken, the vector must be empty, which is compared as an empty
    // array.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(profile.data()), qsizetype(profile.size())),
             taken ? spec.profile : QByteArray());
    const fixtures::Decoded whole = fixtures::decoded(*opened.decoder);
    QCOMPARE(whole.failure, picture::RenderOutcome::Drawn);
    // The pixels must decode in all three cases. The second word is 0x445566, with blue in its
    // lowest byte.
    QCOMPARE(whole.image.pixel(1, 0), qRgb(0x44, 0x55, 0x66));
}

// Most rows start from one sound file and spoil a single thing, so that a refusal can have only
// that cause.
void TestPictureBmp::refusesWhatItCannotShow_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("shown");

    // Four 24-bit pixels make rows of 12 bytes, which need no padding: 48 bytes in all. This row
    // must open, or the refusals below would prove nothing.
    BmpSpec sound;
    sound.size = QSize(4, 4);
    sound.pixels = fixtures::packedRows(QList<QList<quint32>>(4, QList<quint32>(4, 0x808080)), 24);
    QTest::newRow("sound, for comparison") << fixtures::bmp(sound) << true;

    // At 3 bytes a pixel this header claims 10.8 GB. It has to be refused by comparing the claim
    // with the bytes at hand, before memory is set aside for it.
    BmpSpec huge = sound;
    huge.size = QSize(60000, 60000);
    QTest::newRow("a header of 60000 x 60000 over 48 bytes of pixels")
            << fixtures::bmp(huge) << false;
    // Leaves 35 of the 48 bytes: two whole rows and 11 bytes of the third.
    BmpSpec rowShort = sound;
    rowShort.pixels.chop(13);
    QTest::newRow("a row's worth of pixels missing") << fixtures::bmp(rowShort) << false;
    BmpSpec palette;
    palette.size = QSize(4, 1);
    palette.bits = 4;
    palette.palette = QList<QRgb>(16, qRgb(1, 2, 3));
    // The count in the header is one more than the 16 indexes that 4 bits can name.
    palette.colorsUsed = 17;
    palette.pixels = QByteArray(4, '\0');
    QTest::newRow("more palette entries than 4 bits name") << fixtures::bmp(palette) << false;
    BmpSpec planes = sound;
    planes.planes = 2;
    QTest::newRow("two planes") << fixtures::bmp(planes) << false;
    BmpSpec noWidth = sound;
    noWidth.size = QSize(0, 4);
    QTest::newRow("no width") << fixtures::bmp(noWidth) << false;
    BmpSpec threeBits = sound;
    threeBits.bits = 3;
    QTest::newRow("3 bits a pixel") << fixtures::bmp(threeBits) << false;
    BmpSpec jpeg = sound;
    jpeg.compression = 4;
    QTest::newRow("JPEG inside") << fixtures::bmp(jpeg) << false;
    BmpSpec rleDepth = sound;
    rleDepth.compression = 1;
    QTest::newRow("RLE8 at 24 bits") << fixtures::bmp(rleDepth) << false;
    // 65535 x 65535 is just under 2^32 pixels. The two bytes of data are a valid end of bitmap,
    // and run-length data may be short for its size, so only the claimed size can lead to the
    // refusal.
    BmpSpec rleHuge;
    rleHuge.size = QSize(65535, 65535);
    rleHuge.bits = 8;
    rleHuge.compression = 1;
    rleHuge.palette = {qRgb(0, 0, 0)};
    rleHuge.pixels = QByteArray("\x00\x01", 2);
    QTest::newRow("run-length data claiming 4 gigapixels") << fixtures::bmp(rleHuge) << false;
    // In a 64-byte OS/2 header compression 3 means Huffman coding, though the same number means
    // bit fields after a 40-byte one.
    BmpSpec os2Huffman = sound;
    os2Huffman.headerSize = 64;
    os2Huffman.compression = 3;
    QTest::newRow("OS/2's Huffman coding") << fixtures::bmp(os2Huffman) << false;
    // Ends after the 14 bytes of the file header and 16 of the 40 that follow.
    QTest::newRow("cut inside the header") << fixtures::bmp(sound).left(30) << false;
    // Bytes 10 to 13 hold the offset of the pixels, lowest byte first. Setting two of them makes
    // it at least 65535, far beyond the end of this small file.
    QByteArray offset = fixtures::bmp(sound);
    offset[10] = char(0xFF);
    offset[11] = char(0xFF);
    QTest::newRow("pixels said to lie past the end") << offset << false;
    // The height is at byte 22, 8 bytes into the header that follows the 14-byte one. The value
    // -2^31 has no positive counterpart in 32 bits, so it cannot simply be negated to get the
    // number of rows.
    QByteArray minHeight = fixtures::bmp(sound);
    minHeight.replace(22, 4, QByteArray("\x00\x00\x00\x80", 4));
    QTest::newRow("height of -2^31") << minHeight << false;
    QTest::newRow("an array of bitmaps (BA), not a bitmap")
            << "BA" + fixtures::bmp(sound).mid(2) << false;
}

// Only opening is tested: a refusal must give no decoder and the outcome Undecodable, and it must
// come quickly, so that large claims cost no work. The sound row is held to the same time.
void TestPictureBmp::refusesWhatItCannotShow()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, shown);
    QElapsedTimer timer;
    timer.start();
    const picture::raster::OpenedDecoder opened =
            picture::raster::openBmp(fixtures::bytesOf(bytes));
    QCOMPARE(bool(opened.decoder), shown);
    QCOMPARE(opened.failure,
             shown ? picture::RenderOutcome::Drawn : picture::RenderOutcome::Undecodable);
    QVERIFY2(timer.elapsed() < 500, "a refusal must not take its time");
}

// A wrong index can only be found by reading the pixels, so the file opens and it is the decoding
// that fails.
void TestPictureBmp::colourPastThePaletteIsNoPicture()
{
    BmpSpec spec;
    spec.size = QSize(4, 2);
    spec.bits = 8;
    spec.palette = {qRgb(255, 0, 0), qRgb(0, 255, 0)};
    spec.colorsUsed = 2;
    // The 7 in the second row is past the palette of two colours; the first row uses 0 and 1 only.
    spec.pixels = fixtures::packedRows({{0, 1, 0, 1}, {1, 0, 7, 0}}, 8);
    const QByteArray bytes = fixtures::bmp(spec);
    const picture::raster::OpenedDecoder opened =
            picture::raster::openBmp(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);
    QCOMPARE(fixtures::decoded(*opened.decoder).failure, picture::RenderOutcome::Undecodable);
    // The rows above it are sound, and a view of them shows.
    QCOMPARE(fixtures::decoded(*opened.decoder, QRect(0, 0, 4, 1)).failure,
             picture::RenderOutcome::Drawn);
}

// The factors follow from 21 x 13 pixels divided by three times the wanted size, rounded down and
// at least 1. For 2 x 1 that is 21 / 6 = 3 across and 13 / 3 = 4 down.
void TestPictureBmp::largeReductionsAverageBoxes_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("factor"); // across, down

    // A box only where it leaves the resampler at least 3 times the view, each axis on its own.
    QTest::newRow("to a third: no box") << QSize(7, 4) << QSize(1, 1);
    QTest::newRow("to a quarter: no box") << QSize(5, 3) << QSize(1, 1);
    QTest::newRow("to a tenth: boxes of 3 x 4") << QSize(2, 1) << QSize(3, 4);
    QTest::newRow("to a twentieth: boxes of 7 x 4") << QSize(1, 1) << QSize(7, 4);
}

// Compares the decoder's reduced picture with fixtures::boxAverage over the full one, first whole,
// then cut.
void TestPictureBmp::largeReductionsAverageBoxes()
{
    QFETCH(QSize, wanted);
    QFETCH(QSize, factor);

    // 21 x 13: the boxes at the right and bottom edges are smaller.
    const QSize size(21, 13);
    QList<QList<quint32>> words;
    QImage full(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        QList<quint32> row;
        for (int x = 0; x < size.width(); ++x) {
            // The alpha differs from pixel to pixel, so averaging the colours before
            // premultiplying them would give another result.
            const int a = (x * 29 + y * 53) % 256;
            const QRgb colour = qRgba(x * 12, y * 19, (x * y) % 256, a);
            // The file stores the plain colour while `full` holds the premultiplied one, so the
            // boxes are expected to average premultiplied values.
            row << (quint32(a) << 24 | (colour & 0xFFFFFF));
            reinterpret_cast<QRgb *>(full.scanLine(y))[x] = qPremultiply(colour);
        }
        words << row;
    }
    BmpSpec spec;
    spec.headerSize = 56;
    spec.size = size;
    spec.bits = 32;
    spec.compression = 3;
    spec.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    spec.pixels = fixtures::packedRows(words, 32);
    const QByteArray bytes = fixtures::bmp(spec);
    const picture::raster::OpenedDecoder opened =
            picture::raster::openBmp(fixtures::bytesOf(bytes));
    QVERIFY(opened.decoder);

    const picture::raster::Size scaled =
            opened.decoder->scaledSize({wanted.width(), wanted.height()});
    // Rounded up, so that the smaller edge boxes count: 13 rows in boxes of 4 make 4 rows, the
    // last of them from a single row.
    QCOMPARE(scaled.width, (size.width() + factor.width() - 1) / factor.width());
    QCOMPARE(scaled.height, (size.height() + factor.height() - 1) / factor.height());
    const QImage expected = fixtures::boxAverage(full, factor);
    const fixtures::Decoded whole = fixtures::decoded(*opened.decoder, {}, scaled);
    QCOMPARE(whole.failure, picture::RenderOutcome::Drawn);
    QVERIFY(whole.inOrder);
    QString difference = fixtures::firstDifference(whole.image, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    if (scaled.width > 1 && scaled.height > 1) {
        // The part is given in pixels of the reduced picture. It must match the whole, so the
        // boxes have to stay aligned to the picture's corner and not to the part's.
        const QRect part(1, 1, scaled.width - 1, scaled.height - 1);
        const fixtures::Decoded cut = fixtures::decoded(*opened.decoder, part, scaled);
        QCOMPARE(cut.failure, picture::RenderOutcome::Drawn);
        difference = fixtures::firstDifference(cut.image, expected.copy(part));
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

// Runs without a GUI application, as QImage needs none. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPictureBmp)
#include "tst_picture_bmp.moc"
