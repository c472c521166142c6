/*
 * Makes picture files as byte arrays and stores them in a test's temporary folder. Qt encodes the
 * plain ones. Others start from Qt's output and are patched, such as the EXIF segment, the flipped
 * BMP and the merged icon, while the GIF is assembled from its first byte to its last. The append
 * helpers write numbers in the byte order each format asks for, and the finished array goes to
 * Folder::write, which hands back a path for the loader.
 */
#include "Fixtures.h"

#include "support/GifBits.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace fixtures {

std::string Folder::path(const QByteArray &name) const
{
    // Joined as bytes, not as QString, because a name that is not UTF-8 would not survive the
    // conversion.
    return (QFile::encodeName(m_dir.path()) + '/' + name).toStdString();
}

std::string Folder::write(const QByteArray &name, const QByteArray &bytes) const
{
    const std::string file = path(name);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    // A short write counts as a failure. Below, close comes first in the condition, so the
    // descriptor is released whether or not the write succeeded.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written ? file : std::string();
}

// A `quality` of -1 leaves the choice to Qt's format handler. A failed write ends the test
// program, so callers need not check for an empty array.
QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("Qt cannot write %s: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

namespace {

// 0x0112 becomes 01 12 here and 12 01 in the little-endian variant below.
void appendBigEndian16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8)).append(char(value & 0xFF));
}

void appendLittleEndian16(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value & 0xFF)).append(char(value >> 8));
}

void appendLittleEndian32(QByteArray &bytes, quint32 value)
{
    appendLittleEndian16(bytes, quint16(value & 0xFFFF));
    appendLittleEndian16(bytes, quint16(value >> 16));
}

} // namespace

// `jpeg` must begin with its two-byte start marker, as the segment goes in at offset 2. Literals
// that contain zero bytes are given with their length, or they would end at the first zero.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation)
{
    // TIFF header (big-endian), then IFD0 with the single entry Orientation (0x0112, SHORT).
    QByteArray tiff("MM\0\x2A\0\0\0\x08", 8);
    appendBigEndian16(tiff, 1);
    appendBigEndian16(tiff, 0x0112);
    appendBigEndian16(tiff, 3);
    tiff.append("\0\0\0\x01", 4);
    // A SHORT fills only the first half of the entry's four-byte value field; the two zeros after
    // it fill the rest.
    appendBigEndian16(tiff, quint16(orientation));
    tiff.append("\0\0", 2);
    tiff.append("\0\0\0\0", 4); // no next IFD

    QByteArray app1("\xFF\xE1", 2);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The length counts its own two bytes: 6 of "Exif" header and 26 of TIFF make 32, stored as
    // 34.
    appendBigEndian16(app1, quint16(payload.size() + 2));
    app1 += payload;
    return QByteArray(jpeg).insert(2, app1); // right after the start-of-image marker
}

QByteArray topDownBmp(const QImage &image)
{
    // Three bytes per pixel, which the stride below relies on.
    QByteArray bmp = encoded(image.convertToFormat(QImage::Format_RGB888), "bmp");
    const auto pixels = qFromLittleEndian<quint32>(bmp.constData() + 10);
    const auto height = qFromLittleEndian<qint32>(bmp.constData() + 22);
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, stored as 16.
    const qsizetype stride = (qsizetype(image.width()) * 3 + 3) / 4 * 4;
    QByteArray rows;
    // Starts with the last stored row, which is the top of the picture in a bottom-up file.
    // Reordering the rows and negating the height belong together: either one alone would turn the
    // picture upside down.
    for (qint32 row = height - 1; row >= 0; --row)
        rows += bmp.mid(pixels + row * stride, stride);
    const auto negative = qToLittleEndian<qint32>(-height);
    bmp.replace(22, 4, reinterpret_cast<const char *>(&negative), 4);
    return bmp.replace(pixels, rows.size(), rows);
}

QByteArray iconFile(const QList<QImage> &entries)
{
    constexpr int headerSize = 6;
    constexpr int entrySize = 16;
    QByteArray directory;
    appendLittleEndian16(directory, 0);
    appendLittleEndian16(directory, 1); // icon
    appendLittleEndian16(directory, quint16(entries.size()));
    QByteArray images;
    for (const QImage &entry : entries) {
        // Qt's single-entry icon: its directory entry and its image, taken over as they are.
        const QByteArray single = encoded(entry, "ico");
        const auto *singleEntry = single.constData() + headerSize;
        const quint32 size = qFromLittleEndian<quint32>(singleEntry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(singleEntry + 12);
        // Size, colour and depth fields stay as Qt wrote them; only the offset has to change.
        directory.append(singleEntry, 8);
        appendLittleEndian32(directory, size);
        // Images follow the complete directory. With two entries the first starts at 6 + 2 * 16 =
        // 38, and if it is 1000 bytes long, the second starts at 1038.
        appendLittleEndian32(directory,
                             quint32(headerSize + entrySize * entries.size() + images.size()));
        images += single.mid(offset, size);
    }
    return directory + images;
}

namespace {

// A colour's position here is its index in the pixel data.
constexpr std::array<QRgb, 4> gifPalette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                            qRgb(255, 255, 255)};

// LZW data without compression: a clear code before every pair of literals keeps the decoder's
// table from growing, so every code stays 3 bits wide.
QByteArray lzwOfSolidColour(int pixels, unsigned colorIndex)
{
    // With a minimum code size of 2 the literals are 0 to 3, so clear is 4, end is 5 and codes
    // start 3 bits wide. Three pixels of colour c become 4 c c 4 c 5.
    constexpr unsigned clear = 4;
    constexpr unsigned end = 5;
    testing::GifBits bits;
    for (int i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            bits.write(clear, 3);
        bits.write(colorIndex, 3);
    }
    bits.write(end, 3);
    return bits.finish();
}

} // namespace

QByteArray animatedGif(QSize screen, const QList<GifFrame> &frames)
{
    QByteArray gif("GIF89a");
    appendLittleEndian16(gif, quint16(screen.width()));
    appendLittleEndian16(gif, quint16(screen.height()));
    // The top bit announces the palette; the low three bits hold 1, for 2^(1+1) = 4 entries.
    gif.append(char(0x81)); // global palette of 4 colours
    gif.append(char(0)).append(char(0));
    for (QRgb rgb : gifPalette)
        gif.append(char(qRed(rgb))).append(char(qGreen(rgb))).append(char(qBlue(rgb)));
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19); // loop forever

    for (const GifFrame &frame : frames) {
        gif.append("\x21\xF9\x04\x00\x0A\x00\x00\x00", 8); // 0.1 s, no transparency
        gif.append(char(0x2C));
        appendLittleEndian16(gif, quint16(frame.rect.x()));
        appendLittleEndian16(gif, quint16(frame.rect.y()));
        appendLittleEndian16(gif, quint16(frame.rect.width()));
        appendLittleEndian16(gif, quint16(frame.rect.height()));
        gif.append(char(0));
        // Matches exactly. A colour outside the palette would give 4, the value of the clear code,
        // so callers must keep to the four.
        const auto colorIndex =
                unsigned(std::find(gifPalette.begin(), gifPalette.end(), frame.color.rgb())
                         - gifPalette.begin());
        Q_ASSERT(colorIndex < gifPalette.size());
        gif.append(char(2)); // LZW minimum code size
        const QByteArray data =
                lzwOfSolidColour(frame.rect.width() * frame.rect.height(), colorIndex);
        // A length byte goes up to 255, so 600 bytes are split into 255, 255 and 90. A block of
        // length 0 then ends the frame's data.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            gif.append(char(block.size())).append(block);
        }
        gif.append(char(0));
    }
    gif.append(char(0x3B));
    return gif;
}

QImage checkerboard(QSize size)
{
    QImage image(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        // Fetched per row because QImage pads its rows to 4 bytes. The top-left pixel is black.
        uchar *line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            line[x] = (x + y) % 2 ? 255 : 0;
    }
    return image;
}

QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed gives the same picture on every run, so that results can be compared.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xFF000000;
    }
    return image;
}

} // namespace fixtures
