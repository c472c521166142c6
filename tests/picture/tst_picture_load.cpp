/*
 * Feeds picture::load with small files built in memory and checks the natural size, the error
 * number or the render outcome that comes back. The helpers at the top take an encoded picture and
 * overwrite header fields in place, so that a few bytes can claim a huge size or carry one chosen
 * defect. Each _data slot lists rows of a name, bytes and an expected answer; the slot it belongs
 * to prepares that path in the shared folder, loads it and compares. The last part of the contract
 * spans several loads: two tests keep an earlier picture alive while they load the same path
 * again, and the damage test takes care that none is alive.
 */
#include "Fixtures.h"
#include "RasterFixtures.h"
#include "support/SocketFile.h"

#include "picture/Loader.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using fixtures::Folder;

namespace {

QImage filled(QSize size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32);
    // A QImage made from a size and a format starts with uninitialised pixels, so this fill is
    // what makes the encoded bytes the same from run to run.
    image.fill(color);
    return image;
}

QByteArray jpeg(QSize size)
{
    return fixtures::encoded(filled(size, Qt::darkCyan), "jpg");
}

// Where the first segment of the JPEG with one of `markers` starts, -1 if there is none.
qsizetype segmentOf(const QByteArray &jpeg, QByteArrayView markers)
{
    // The walk starts behind the two-byte start marker. A segment's length counts its own two
    // bytes but not the two of the marker, hence the 2 added: a segment at 2 with length 16 is
    // followed by one at 20. The condition keeps the length field inside the array before it is
    // read. Lengths chain the segments only up to the start of scan, after which entropy-coded
    // data follow, so look for markers no later than that one.
    for (qsizetype at = 2; at + 4 <= jpeg.size();
         at += 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2)) {
        // The byte at `at` is the 0xFF that opens a marker; the one after it tells the kind.
        if (markers.contains(jpeg.at(at + 1)))
            return at;
    }
    // The callers below add offsets to the result without testing it, so they need input that does
    // hold the segment.
    return -1;
}

// A Qt-written picture whose header claims another size; the pixel data stay as they were.
QByteArray withClaimedSize(QByteArray bytes, const char *format, int side)
{
    // A BMP keeps width at byte 18 and height at byte 22, as little-endian 32-bit numbers. Four
    // bytes replace four, so nothing behind them moves and the file's own offsets stay right.
    if (qstrcmp(format, "bmp") == 0) {
        const auto le = qToLittleEndian<qint32>(side);
        bytes.replace(18, 4, reinterpret_cast<const char *>(&le), 4);
        bytes.replace(22, 4, reinterpret_cast<const char *>(&le), 4);
    } else {
        // The frame header: marker, length, precision, height, width.
        const qsizetype at = segmentOf(bytes, "\xC0\xC2");
        // The JPEG frame header has 16 bits for a side, so 65535 is the most this branch can
        // claim; 60000 still fits.
        const auto be = qToBigEndian<quint16>(quint16(side));
        // Marker, length and precision take 2 + 2 + 1 bytes, which puts the height at 5 and the
        // width at 7. Both get the same value, as the claimed picture is square.
        bytes.replace(at + 5, 2, reinterpret_cast<const char *>(&be), 2);
        bytes.replace(at + 7, 2, reinterpret_cast<const char *>(&be), 2);
    }
    return bytes;
}

// The writer goes through a QBuffer because the progressive option is set on QImageWriter itself.
// A failed write gives an empty array, in which segmentOf finds no frame header.
QByteArray progressiveJpeg(QSize size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(true);
    return writer.write(filled(size, Qt::darkCyan)) ? bytes : QByteArray();
}

// Chooses how libjpeg is brought to buffer a whole picture. A progressive file needs that as it is
// written. A sequential one needs it once its first scan holds fewer components than the frame,
// since the others must then come in later scans.
enum class Scans { AsWritten, FirstHoldsOneComponent };

// A Qt-written JPEG made larger by its headers alone: `side` square, every component at full
// resolution, the way libjpeg must keep a progressive file's coefficients for all of it.
QByteArray withFullResolutionFrame(QByteArray jpeg, int side, Scans scans = Scans::AsWritten)
{
    // 0xC0 marks a baseline frame and 0xC2 a progressive one, so the same patch serves the output
    // of jpeg() and of progressiveJpeg().
    const qsizetype frame = segmentOf(jpeg, "\xC0\xC2");
    const auto be = qToBigEndian<quint16>(quint16(side));
    jpeg.replace(frame + 5, 2, reinterpret_cast<const char *>(&be), 2);
    jpeg.replace(frame + 7, 2, reinterpret_cast<const char *>(&be), 2);
    // Byte 9 of the frame holds the number of components. Three bytes for each follow from byte
    // 10: identifier, sampling factors, table number. So the factors are at 11, 14 and 17 for
    // three components. With 0x11, one by one, in all of them no component is stored reduced:
    // 12000 x 12000 x 3 coefficients of 2 bytes make 864 MB.
    for (qsizetype i = 0; i < uchar(jpeg.at(frame + 9)); ++i)
        jpeg[frame + 11 + 3 * i] = char(0x11);
    if (scans == Scans::FirstHoldsOneComponent) {
        // The scan header is looked up after the frame was patched, which is fine in this order as
        // those edits kept every length.
        const qsizetype scan = segmentOf(jpeg, "\xDA");
        // The old length must be read before the replacement overwrites it. It covers its own two
        // bytes, so replacing `length` bytes from scan + 2 removes exactly the old header: 12
        // bytes for three components, 8 for the one that is put in. The explicit 8 is needed
        // because the literal contains zero bytes.
        const qsizetype length = qFromBigEndian<quint16>(jpeg.constData() + scan + 2);
        // Length, one component with its tables, then the spectral selection of a sequential
        // scan; the entropy-coded data after it no longer fit, which a header does not tell.
        jpeg.replace(scan + 2, length, QByteArray("\0\x08\x01\x01\0\0\x3F\0", 8));
    }
    return jpeg;
}

// An icon whose one entry's bitmap claims to be `side` square; the directory and the pixels stay.
QByteArray withClaimedIconSide(QByteArray icon, qint32 side)
{
    // The icon's header takes 6 bytes, and the offset of an entry's image is at byte 12 of that
    // entry, so the first entry's is at 18. In the bitmap header found there, width and height
    // follow a 4-byte header size. This holds for an entry stored as a bitmap, not as a PNG.
    const auto bitmap = qFromLittleEndian<quint32>(icon.constData() + 6 + 12);
    const auto width = qToLittleEndian<qint32>(side);
    const auto height = qToLittleEndian<qint32>(side * 2); // the colours and then the mask
    icon.replace(bitmap + 4, 4, reinterpret_cast<const char *>(&width), 4);
    icon.replace(bitmap + 8, 4, reinterpret_cast<const char *>(&height), 4);
    return icon;
}

// A JPEG whose one quantisation table is filed under another number than its components ask
// for: the header reads, the decoder fails at the start of the pixels.
QByteArray withUndefinedQuantisationTable(QByteArray bytes)
{
    // The bound is strict, unlike in segmentOf, because the byte at + 4 is changed here. The loop
    // does not stop at the first match, so a file with its tables in separate segments has each of
    // them renumbered.
    for (qsizetype at = 2; at + 4 < bytes.size();
         at += 2 + qFromBigEndian<quint16>(bytes.constData() + at + 2)) {
        // The byte after the length has the precision in its upper half and the table number in
        // its lower. Setting the two lowest bits turns table 0 or 1 into 3 and leaves the
        // precision alone.
        if (bytes.at(at + 1) == '\xDB')
            bytes[at + 4] = char(bytes.at(at + 4) | 0x03); // table 3, which no component uses
    }
    return bytes;
}

// An 8-bit BMP that claims more palette entries than 8 bits can index: Qt reads its size, then
// refuses its pixels.
QByteArray withOversizedPalette(QByteArray bytes)
{
    // Byte 46 of a BMP is the number of palette entries used: 14 bytes of file header and 32 into
    // the info header. 8 bits can index 256 entries, so 1000 is past what the pixels could name.
    // The palette itself does not grow.
    const auto le = qToLittleEndian<quint32>(1000);
    bytes.replace(46, 4, reinterpret_cast<const char *>(&le), 4);
    return bytes;
}

} // namespace

// QTest runs the private slots in the order of their declaration and calls a slot with the suffix
// _data first, to get the rows for the slot of that name.
class TestPictureLoad : public QObject
{
    Q_OBJECT

private slots:
    void emptyPathGivesEmptyPicture();
    void naturalSize_data();
    void naturalSize();
    void failure_data();
    void failure();
    void damageAnywhereIsAVerdictOnTheWhole_data();
    void damageAnywhereIsAVerdictOnTheWhole();
    void theVerdictIsKeptWithTheBytes();
    void everyLoadReadsTheFileAnew();

private:
    // One folder serves all tests, so files of earlier rows are still there unless a test removes
    // them. Rows of failure() therefore need names of their own: mkdir and mkfifo fail on a path
    // that exists, and the missing paths must never have been written.
    Folder m_folder;
};

void TestPictureLoad::emptyPathGivesEmptyPicture()
{
    const Result<picture::Picture> result = picture::load({});
    QVERIFY(result.ok());
    QVERIFY(result.value().isEmpty());
    // No path is a valid request for no picture, not an error. The size is then 0 x 0, which
    // differs from a default QSize of -1 x -1.
    QCOMPARE(result.value().naturalSize(), QSize(0, 0));
}

void TestPictureLoad::naturalSize_data()
{
    // Names are byte arrays, not strings, so that a name that is not valid UTF-8 reaches the file
    // system unchanged.
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("natural");

    const QImage picture = filled({40, 30}, Qt::darkCyan);
    for (const char *format : {"png", "jpg", "bmp", "ppm", "ico"}) {
        QTest::addRow("%s", format) << QByteArray("picture.") + format
                                    << fixtures::encoded(picture, format) << QSize(40, 30);
    }
    QTest::newRow("content decides, not the name")
            << QByteArray("png-with-jpeg-extension.jpg") << fixtures::encoded(picture, "png")
            << QSize(40, 30);
    // 0xE9 is a letter in Latin-1, but in UTF-8 it would have to be followed by continuation
    // bytes, which the hyphen is not.
    QTest::newRow("name that is not UTF-8") << QByteArray("caf\xE9-latin1.png")
                                            << fixtures::encoded(picture, "png") << QSize(40, 30);
    // The two icon rows together rule out a choice by position: here the first and the last entry
    // are wrong, and in the next row the second and the last are.
    QTest::newRow("icon's largest entry, not its first")
            << QByteArray("largest-entry-in-the-middle.ico")
            << fixtures::iconFile({filled({16, 16}, Qt::red), filled({48, 48}, Qt::green),
                                   filled({32, 32}, Qt::blue)})
            << QSize(48, 48);
    QTest::newRow("icon's largest entry first")
            << QByteArray("largest-entry-first.ico")
            << fixtures::iconFile({filled({48, 48}, Qt::green), filled({32, 32}, Qt::blue),
                                   filled({16, 16}, Qt::red)})
            << QSize(48, 48);
    // Only the sides are changed here, and the sampling factors stay as encoded. The same 144 MP
    // with every component at full resolution is expected to run out of memory in failure_data().
    QTest::newRow("progressive JPEG of 144 MP whose coefficients fit")
            << QByteArray("progressive-144-megapixels.jpg")
            << withClaimedSize(progressiveJpeg({16, 16}), "jpg", 12000) << QSize(12000, 12000);
    // Qt's icon reader goes by the directory, which says 16 x 16.
    QTest::newRow("icon entry whose bitmap claims 60000 x 60000")
            << QByteArray("huge-entry-bitmap.ico")
            << withClaimedIconSide(fixtures::iconFile({filled({16, 16}, Qt::red)}), 60000)
            << QSize(16, 16);
    QTest::newRow("top-down BMP") << QByteArray("top-down-negative-height.bmp")
                                  << fixtures::topDownBmp(picture) << QSize(40, 30);
    fixtures::BmpSpec v3;
    v3.headerSize = 56; // Qt 6.4's BMP reader does not read this version
    v3.size = QSize(6, 4);
    v3.bits = 16;
    v3.compression = 3;
    // Four bits each for red, green, blue and alpha. The fourth mask is what a 56-byte header has
    // room for beyond the three colours.
    v3.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    // Six pixels of 2 bytes make rows of 12 bytes. That is a multiple of 4 already, so the four
    // rows need no padding.
    v3.pixels = QByteArray(6 * 2 * 4, '\x7F');
    QTest::newRow("BMP with a 56-byte V3 header")
            << QByteArray("v3-header.bmp") << fixtures::bmp(v3) << QSize(6, 4);
    // 8 MB of 1-bit pixels, but 269 MB decoded whole: Qt's reader would have to.
    fixtures::BmpSpec large;
    large.size = QSize(8200, 8200);
    large.bits = 1;
    large.palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    // BMP rows are padded to 32 bits: (8200 + 31) / 32 gives 257 words, or 1028 bytes a row, and
    // 8200 rows take about 8.4 MB. At 4 bytes a pixel the decoded picture would take 269 MB.
    large.pixels = QByteArray(qsizetype(8200 + 31) / 32 * 4 * 8200, '\x55');
    QTest::newRow("BMP of 8200 x 8200")
            << QByteArray("8200-square.bmp") << fixtures::bmp(large) << QSize(8200, 8200);
    QTest::newRow("GIF screen of 65535 x 65535")
            << QByteArray("huge-screen.gif")
            << fixtures::animatedGif({65535, 65535}, {{QRect(0, 0, 2, 2), Qt::red}})
            << QSize(65535, 65535);
    // The first frame covers 8 x 6 pixels at an offset of (4, 2), so a size taken from the frame
    // and not from the screen would show up here.
    QTest::newRow("animated GIF's logical screen")
            << QByteArray("first-frame-smaller-than-screen.gif")
            << fixtures::animatedGif({20, 12},
                                     {{QRect(4, 2, 8, 6), Qt::red},
                                      {QRect(0, 0, 20, 12), Qt::blue}})
            << QSize(20, 12);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        // Orientations 5 to 8 turn the picture a quarter.
        QTest::addRow("EXIF orientation %d", orientation)
                << QByteArray("exif-orientation.jpg")
                << fixtures::withExifOrientation(jpeg({40, 30}), orientation)
                << (orientation >= 5 ? QSize(30, 40) : QSize(40, 30));
    }
}

void TestPictureLoad::naturalSize()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, natural);

    const std::string path = m_folder.write(name, bytes);
    QVERIFY(!path.empty());
    // The file is removed before anything is checked, because a failing QVERIFY returns from the
    // function at once and would leave it behind. The checks below thus also need a picture that
    // can tell its size once its file is gone.
    const Result<picture::Picture> result = picture::load(path);
    ::unlink(path.c_str()); // QTemporaryDir cannot remove names that are not UTF-8
    QVERIFY(result.ok());
    QVERIFY(!result.value().isEmpty());
    QCOMPARE(result.value().naturalSize(), natural);
}

// What failure() puts at the path before it loads it. Nothing also serves for a path that exists
// already, such as the device.
enum class Make { Nothing, File, FileOnTheWay, Folder, Fifo, Socket, Unreadable };

void TestPictureLoad::failure_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Make>("make");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("errorNumber");

    const QByteArray png = fixtures::encoded(filled({4, 4}, Qt::red), "png");
    QTest::newRow("missing file") << QByteArray("missing.jpg") << Make::Nothing << QByteArray()
                                  << int(ErrorNumber::FileNotFound);
    QTest::newRow("missing folder on the way")
            << QByteArray("missing-folder/x.jpg") << Make::Nothing << QByteArray()
            << int(ErrorNumber::PathNotFound);
    QTest::newRow("file on the way") << QByteArray("file-as-folder.png/x.jpg") << Make::FileOnTheWay
                                     << QByteArray() << int(ErrorNumber::PathNotFound);
    QTest::newRow("folder") << QByteArray("folder.jpg") << Make::Folder << QByteArray()
                            << int(ErrorNumber::PathFileAccessError);
    QTest::newRow("FIFO") << QByteArray("fifo.jpg") << Make::Fifo << QByteArray()
                          << int(ErrorNumber::PathFileAccessError);
    QTest::newRow("socket") << QByteArray("socket.jpg") << Make::Socket << QByteArray()
                            << int(ErrorNumber::PathFileAccessError);
    QTest::newRow("device") << QByteArray("/dev/null") << Make::Nothing << QByteArray()
                            << int(ErrorNumber::PathFileAccessError);
    // The bytes are a sound PNG, so the missing permission is the one reason left for the load to
    // fail.
    QTest::newRow("no read permission") << QByteArray("unreadable.png") << Make::Unreadable << png
                                        << int(ErrorNumber::PathFileAccessError);

    QTest::newRow("zero bytes") << QByteArray("empty.jpg") << Make::File << QByteArray()
                                << int(ErrorNumber::InvalidPicture);
    QByteArray random(4096, '\0');
    // The fixed seed gives the same bytes in every run. fillRange counts 32-bit words, hence 4096
    // / 4 = 1024 of them.
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    QTest::newRow("random bytes") << QByteArray("random-bytes.jpg") << Make::File << random
                                  << int(ErrorNumber::InvalidPicture);
    // The signature takes 8 bytes and the first chunk's length, type and width 4 each, so 20 bytes
    // end just before the height.
    QTest::newRow("cut inside the header") << QByteArray("cut-header.png") << Make::File
                                           << png.left(20) << int(ErrorNumber::InvalidPicture);
    QTest::newRow("GIF of zero width")
            << QByteArray("zero-width.gif") << Make::File << fixtures::animatedGif({0, 12}, {})
            << int(ErrorNumber::InvalidPicture);
    // The explicit lengths here and in the next row keep the zero bytes, at the first of which a
    // plain C string would end.
    QTest::newRow("placeable metafile")
            << QByteArray("placeable.wmf") << Make::File
            << QByteArray("\xD7\xCD\xC6\x9A\0\0\0\0\0\0\x40\x01\xF0\0\x60\0\0\0\0\0\0\0", 22)
            << int(ErrorNumber::InvalidPicture);
    QTest::newRow("metafile without placeable header")
            << QByteArray("plain.wmf") << Make::File
            << QByteArray("\x01\0\x09\0\0\x03\x20\0\0\0\0\0\x05\0\0\0\0\0\x03\0\0\0\0\0", 24)
            << int(ErrorNumber::InvalidPicture);

    // Qt refuses BMP sides above 16384 in the header already.
    const QByteArray bmp = fixtures::encoded(filled({8, 8}, Qt::red), "bmp");
    QTest::newRow("BMP header of 60000 x 60000")
            << QByteArray("huge-header.bmp") << Make::File << withClaimedSize(bmp, "bmp", 60000)
            << int(ErrorNumber::InvalidPicture);
    // 10000 is below Qt's limit of 16384, so this header is not refused for its sides; what rules
    // the picture out is that the data hold just 8 x 8 pixels.
    QTest::newRow("BMP header of 10000 x 10000 over 8 x 8 pixels")
            << QByteArray("bmp-larger-than-its-data.bmp") << Make::File
            << withClaimedSize(bmp, "bmp", 10000) << int(ErrorNumber::InvalidPicture);
    // The image is converted to indexed colour first, because the palette count that
    // withOversizedPalette raises matters for an 8-bit BMP.
    QImage indexed = filled({8, 8}, Qt::red).convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("BMP of more palette entries than its pixels can name")
            << QByteArray("oversized-palette.bmp") << Make::File
            << withOversizedPalette(fixtures::encoded(indexed, "bmp"))
            << int(ErrorNumber::InvalidPicture);
    QTest::newRow("GIF frame of 65535 x 65535 over 100 bytes")
            << QByteArray("frame-larger-than-its-data.gif") << Make::File
            << fixtures::gifOfZeroCodes({1, 1}, {65535, 65535}, 100, false)
            << int(ErrorNumber::InvalidPicture);
    // libjpeg keeps every coefficient of these, however little is decoded: 864 MB.
    QTest::newRow("progressive JPEG of 144 MP at full colour resolution")
            << QByteArray("progressive-full-resolution.jpg") << Make::File
            << withFullResolutionFrame(progressiveJpeg({16, 16}), 12000)
            << int(ErrorNumber::OutOfMemory);
    QTest::newRow("JPEG of 144 MP whose first scan holds one component")
            << QByteArray("first-scan-one-component.jpg") << Make::File
            << withFullResolutionFrame(jpeg({16, 16}), 12000, Scans::FirstHoldsOneComponent)
            << int(ErrorNumber::OutOfMemory);
    // Every block takes at least two bits of Huffman code: these few bytes cannot fill it.
    QTest::newRow("JPEG header of 60000 x 60000")
            << QByteArray("huge-header.jpg") << Make::File
            << withClaimedSize(jpeg({8, 8}), "jpg", 60000) << int(ErrorNumber::InvalidPicture);
}

// Whether a picture can be shown is judged over all of its data, whatever a view shows of it:
// damage anywhere fails the load of a picture up to 2048 × 2048, and every render of a larger one,
// at each zoom, whichever part is in view, also when nothing is.
enum class Judged { FailsLoad, FailsEveryRender, ShownInEveryView };
// Makes the enum known to Qt's meta-type system, through which QTest stores column values and
// QFETCH gets them back.
Q_DECLARE_METATYPE(Judged)

void TestPictureLoad::damageAnywhereIsAVerdictOnTheWhole_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Judged>("judged");

    QTest::newRow("JPEG whose header reads, but not its pixels")
            << QByteArray("undefined-quantisation-table.jpg")
            << withUndefinedQuantisationTable(jpeg({40, 30})) << Judged::FailsLoad;
    // 2500 x 1700 is 4 250 000 pixels, just above the 4 194 304 of 2048 x 2048, so damage is
    // reported by the renders and not by the load. Noise compresses badly, which leaves enough
    // data that cutting 2000 bytes touches just the end of the picture.
    const QByteArray large = fixtures::encoded(fixtures::noise({2500, 1700}), "jpg");
    QTest::newRow("JPEG cut in its pixels, larger than 4 MP")
            << QByteArray("cut-in-its-pixels.jpg") << large.chopped(200000)
            << Judged::FailsEveryRender;
    QTest::newRow("JPEG cut in its last row of blocks, larger than 4 MP")
            << QByteArray("cut-in-its-last-blocks.jpg") << large.chopped(2000)
            << Judged::FailsEveryRender;
    // The end marker is two bytes long. Without it all the pixel data are still there, so the
    // picture counts as whole.
    QTest::newRow("JPEG that lacks only its end marker, larger than 4 MP")
            << QByteArray("no-end-marker.jpg") << large.chopped(2) << Judged::ShownInEveryView;
    const QByteArray small = fixtures::encoded(fixtures::noise({300, 200}), "jpg");
    QTest::newRow("JPEG cut in its last row of blocks")
            << QByteArray("small-cut-in-its-last-blocks.jpg") << small.chopped(300)
            << Judged::FailsLoad;
    QTest::newRow("JPEG that lacks only its end marker")
            << QByteArray("small-no-end-marker.jpg") << small.chopped(2)
            << Judged::ShownInEveryView;

    fixtures::BmpSpec pastPalette;
    pastPalette.size = QSize(4, 2);
    pastPalette.bits = 8;
    pastPalette.palette = {qRgb(255, 0, 0), qRgb(0, 255, 0)};
    pastPalette.colorsUsed = 2;
    // Rows of four 8-bit pixels need no padding. The palette has entries 0 and 1, and the 7 is in
    // the second stored row, which is the upper one.
    pastPalette.pixels = QByteArray("\0\1\0\1\1\0\x07\0", 8);
    QTest::newRow("BMP naming a colour past its palette")
            << QByteArray("index-past-the-palette.bmp") << fixtures::bmp(pastPalette)
            << Judged::FailsLoad;
    // Stored bottom up: the bad index is in the picture's last row.
    pastPalette.size = QSize(2100, 2000);
    // The sides 2100 x 2000 give 4 200 000 pixels, again just above the limit for a verdict at
    // load. 2100 is a multiple of 4, so pixel x of stored row y is at 2100 * y + x, and 2099 is
    // the last pixel of the first stored row.
    pastPalette.pixels = QByteArray(2100 * 2000, '\1');
    pastPalette.pixels[2099] = char(7);
    QTest::newRow("BMP naming a colour past its palette in its last row, larger than 4 MP")
            << QByteArray("large-index-past-the-palette.bmp") << fixtures::bmp(pastPalette)
            << Judged::FailsEveryRender;

    fixtures::GifSpec pastTable;
    pastTable.screen = QSize(4, 1);
    pastTable.frame = QRect(0, 0, 4, 1);
    pastTable.global = {qRgb(255, 0, 0), qRgb(0, 255, 0)};
    // Index 3 is past a table of two colours, yet it can be written: GIF data use at least 2 bits
    // for an index, even where 1 would do.
    pastTable.indexes = QByteArray("\0\1\3\0", 4);
    QTest::newRow("GIF naming a colour past its table")
            << QByteArray("index-past-the-table.gif") << fixtures::gif(pastTable)
            << Judged::FailsLoad;
    pastTable.screen = QSize(2100, 2000);
    pastTable.frame = QRect(0, 0, 2100, 2000);
    pastTable.indexes = QByteArray(2100 * 2000, '\1');
    // GIF rows do not start from the bottom as those of the BMP above do, so here the bad index
    // goes to the very end of the data.
    pastTable.indexes[2100 * 2000 - 1] = char(3);
    QTest::newRow("GIF naming a colour past its table in its last row, larger than 4 MP")
            << QByteArray("large-index-past-the-table.gif") << fixtures::gif(pastTable)
            << Judged::FailsEveryRender;
    QTest::newRow("GIF whose data end early")
            << QByteArray("data-end-early.gif")
            << fixtures::animatedGif({64, 64}, {{QRect(0, 0, 64, 64), Qt::red}}).chopped(300)
            << Judged::FailsLoad;
}

void TestPictureLoad::damageAnywhereIsAVerdictOnTheWhole()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Judged, judged);
    const std::string path = m_folder.write(name, bytes);

    // Only the size is to outlive the block below. The picture loaded there has to be gone before
    // the loop starts, or a verdict kept with it could fail the later loads, as
    // theVerdictIsKeptWithTheBytes() shows.
    QSize natural;
    {
        const Result<picture::Picture> result = picture::load(path);
        QCOMPARE(result.ok(), judged != Judged::FailsLoad);
        if (!result.ok()) {
            QCOMPARE(int(result.error()), int(ErrorNumber::InvalidPicture));
            return;
        }
        natural = result.value().naturalSize();
    }
    const QRect field(0, 0, 1920, 880);
    const QSize fit = natural.scaled(field.size(), Qt::KeepAspectRatio);
    // Fitted, 25 %, 100 % and 400 % from the top left, then 400 % further in, then no visible part
    // at all. For the small picture of 300 x 200 the fifth view is empty too: at 400 % it is 1200
    // x 800, and the field starts at 4000.
    const std::vector<std::pair<QSize, QRect>> views = {{fit, field},
                                                        {natural / 4, field},
                                                        {natural, field},
                                                        {natural * 4, field},
                                                        {natural * 4, field.translated(4000, 4000)},
                                                        {fit, QRect()}};
    for (const auto &[view, seenPart] : views) {
        // Loaded anew, with no earlier load alive to tell the verdict.
        const Result<picture::Picture> result = picture::load(path);
        QVERIFY(result.ok());
        // Clips the field to the view, as a small view does not fill 1920 x 880. An empty part
        // stays empty.
        const QRect visible = seenPart & QRect(QPoint(0, 0), view);
        const picture::Rendering rendering = result.value().render(view, visible);
        const std::string seen = QString("%1 × %2 at %3 × %4")
                                         .arg(visible.width())
                                         .arg(visible.height())
                                         .arg(view.width())
                                         .arg(view.height())
                                         .toStdString();
        QVERIFY2(rendering.outcome
                         == (judged == Judged::ShownInEveryView
                                     ? picture::RenderOutcome::Drawn
                                     : picture::RenderOutcome::Undecodable),
                 seen.c_str());
        // The outcome speaks for the whole picture and the image for the visible part, so a sound
        // picture with nothing in view is Drawn and still has a null image.
        QCOMPARE(rendering.image.isNull(), judged != Judged::ShownInEveryView || visible.isEmpty());
    }
}

// Found once, the verdict goes with the bytes: a load of the same bytes while an earlier one lives
// fails at once; the file rewritten is judged anew.
void TestPictureLoad::theVerdictIsKeptWithTheBytes()
{
    const QByteArray sound = fixtures::encoded(fixtures::noise({2500, 1700}), "jpg");
    const std::string path = m_folder.write("judged.jpg", sound.chopped(2000));
    // The size to which 2500 x 1700 fits into 1920 x 880: 880 * 2500 / 1700 is 1294.
    const QSize fit(1294, 880);
    const picture::Picture first = picture::load(path).value();
    // Above 2048 x 2048 the load does not look for damage in the pixels, so nothing is known yet.
    // The render that follows finds it, and the picture remembers.
    QVERIFY(!first.foundDamaged());
    QCOMPARE(first.render(fit, QRect(QPoint(0, 0), fit)).outcome,
             picture::RenderOutcome::Undecodable);
    QVERIFY(first.foundDamaged());

    // `first` must still be alive here, since the verdict is expected to be shared with a living
    // picture of the same bytes. This is why a load that succeeded above now fails.
    const Result<picture::Picture> again = picture::load(path);
    QVERIFY(!again.ok());
    QCOMPARE(again.error(), ErrorNumber::InvalidPicture);

    // The path is the same and `first` still lives, so a verdict tied to the path would wrongly
    // fail this load; the changed bytes have to decide.
    QVERIFY(!m_folder.write("judged.jpg", sound).empty());
    const picture::Picture rewritten = picture::load(path).value();
    QVERIFY(!rewritten.foundDamaged());
    QCOMPARE(rewritten.render(fit, QRect(QPoint(0, 0), fit)).outcome,
             picture::RenderOutcome::Drawn);
}

void TestPictureLoad::failure()
{
    QFETCH(QByteArray, name);
    QFETCH(Make, make);
    QFETCH(QByteArray, bytes);
    QFETCH(int, errorNumber);

    // An absolute name, as that of the device, is used as it is; the others are placed in the
    // test's folder.
    const std::string path = name.startsWith('/') ? name.toStdString() : m_folder.path(name);
    switch (make) {
    case Make::Nothing:
        break;
    case Make::FileOnTheWay:
        // Writes a file under the part before the slash, so that the rest of the path would have
        // to lie inside a file.
        QVERIFY(!m_folder.write(name.left(name.indexOf('/')), bytes).empty());
        break;
    case Make::File:
        QVERIFY(!m_folder.write(name, bytes).empty());
        break;
    case Make::Folder:
        QCOMPARE(::mkdir(path.c_str(), 0755), 0);
        break;
    case Make::Fifo:
        QCOMPARE(::mkfifo(path.c_str(), 0644), 0); // a blocking open would hang here
        break;
    case Make::Socket:
        QVERIFY(testing::makeSocket(QByteArray::fromStdString(path)));
        break;
    case Make::Unreadable:
        // Permission bits do not keep root from reading, so the load would succeed there. QSKIP
        // leaves the function before anything is written.
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QVERIFY(!m_folder.write(name, bytes).empty());
        // The permission is taken away after the write, which could not open the file otherwise.
        QCOMPARE(::chmod(path.c_str(), 0), 0);
        break;
    }

    const Result<picture::Picture> result = picture::load(path);
    QVERIFY(!result.ok());
    QCOMPARE(int(result.error()), errorNumber);
}

void TestPictureLoad::everyLoadReadsTheFileAnew()
{
    // The name has no extension, so the JPEG and the BMP that replaces it are told apart by
    // content alone.
    const std::string path = m_folder.write("changing-picture", jpeg({40, 30}));
    QVERIFY(!path.empty());
    const picture::Picture first = picture::load(path).value();
    QCOMPARE(first.naturalSize(), QSize(40, 30));

    // Comparing the returned path makes sure that the second load opens the very file the first
    // one did.
    QCOMPARE(m_folder.write("changing-picture", fixtures::encoded(filled({7, 9}, Qt::red), "bmp")),
             path);
    const picture::Picture second = picture::load(path).value();
    QCOMPARE(second.naturalSize(), QSize(7, 9));
    // A new load of changed content has another identity, while the picture loaded before keeps
    // its size although its file was overwritten.
    QVERIFY(second.identity() != first.identity());
    QCOMPARE(first.naturalSize(), QSize(40, 30));
}

// The class is declared in a source file and not in a header, so the moc output has to be included
// below it.
QTEST_MAIN(TestPictureLoad)
#include "tst_picture_load.moc"
