#include "RasterFixtures.h"

#include "support/GifBits.h"
#include "support/GifLzw.h"

#include <bit>

namespace fixtures {

namespace {

// Low byte first; bits above the lowest 16 are dropped, so 0x12345 is written as 45 23.
void put16(QByteArray &bytes, quint32 value)
{
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

void put32(QByteArray &bytes, quint32 value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

// A colour table's flag bits (its size as a power of two, less one) and entries.
int tableBits(const QList<QRgb> &table)
{
    // 4 colours give bit_width(3) = 2 and 5 give bit_width(4) = 3. An empty or single-colour table
    // counts as two colours, hence 1 bit.
    return std::max(1, int(std::bit_width(quint32(std::max<qsizetype>(2, table.size()) - 1))));
}

void putTable(QByteArray &bytes, const QList<QRgb> &table)
{
    // The header can state a size as a power of two and no other, so the table is filled up with
    // black: 5 colours are written as 8 entries. Fewer bytes would make a reader take the next
    // block for colours.
    for (int i = 0; i < (1 << tableBits(table)); ++i) {
        const QRgb rgb = i < table.size() ? table[i] : qRgb(0, 0, 0);
        bytes.append(char(qRed(rgb))).append(char(qGreen(rgb))).append(char(qBlue(rgb)));
    }
}

// The frame's rows in the order an interlaced frame stores them.
QByteArray interlaced(const QByteArray &indexes, int width, int height)
{
    QByteArray stored;
    constexpr int starts[] = {0, 4, 2, 1};
    constexpr int steps[] = {8, 8, 4, 2};
    // With a height of 5 the passes store rows 0, then 4, then 2, then 1 and 3.
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = starts[pass]; y < height; y += steps[pass])
            stored += indexes.mid(qsizetype(y) * width, width);
    }
    return stored;
}

} // namespace

QByteArray gif(const GifSpec &spec)
{
    QByteArray bytes(spec.transparent >= 0 ? "GIF89a" : "GIF87a");
    put16(bytes, quint32(spec.screen.width()));
    put16(bytes, quint32(spec.screen.height()));
    bytes.append(char(spec.global.isEmpty() ? 0 : 0x80 | (tableBits(spec.global) - 1)));
    bytes.append(char(0)).append(char(0));
    if (!spec.global.isEmpty())
        putTable(bytes, spec.global);
    if (spec.transparent >= 0) {
        bytes.append("\x21\xF9\x04\x01\x00\x00", 6);
        bytes.append(char(spec.transparent)).append(char(0));
    }
    bytes.append(char(0x2C));
    put16(bytes, quint32(spec.frame.x()));
    put16(bytes, quint32(spec.frame.y()));
    put16(bytes, quint32(spec.frame.width()));
    put16(bytes, quint32(spec.frame.height()));
    bytes.append(char((spec.local.isEmpty() ? 0 : 0x80 | (tableBits(spec.local) - 1))
                      | (spec.interlaced ? 0x40 : 0)));
    if (!spec.local.isEmpty())
        putTable(bytes, spec.local);

    const int minCodeSize = spec.minCodeSize > 0
            ? spec.minCodeSize
            : std::max(2, tableBits(spec.local.isEmpty() ? spec.global : spec.local));
    bytes.append(char(minCodeSize));
    testing::GifLzw lzw(minCodeSize, spec.deferredClear);
    const QByteArray stored = spec.interlaced
            ? interlaced(spec.indexes, spec.frame.width(), spec.frame.height())
            : spec.indexes;
    lzw.add(reinterpret_cast<const uchar *>(stored.constData()), stored.size());
    // Two statements: in one expression the order of take() and finish() is unspecified.
    QByteArray data = lzw.take();
    data += lzw.finish();
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        bytes.append(char(block.size())).append(block);
    }
    bytes.append(char(0)).append(char(0x3B));
    return bytes;
}

QByteArray gifOfZeroCodes(QSize screen, QSize frame, int dataBytes, bool interlaced)
{
    GifSpec spec;
    spec.screen = screen;
    spec.global = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
    // One pixel is enough to get a valid head; the real frame size is patched in below, so no
    // index buffer of that size is needed.
    spec.frame = QRect(QPoint(0, 0), QSize(1, 1));
    spec.interlaced = interlaced;
    spec.indexes = QByteArray(1, '\0');
    const QByteArray bytes = gif(spec);
    // Past the screen descriptor and its table of 4: the frame's descriptor.
    const qsizetype descriptor = 13 + 3 * 4;
    // The descriptor's 10 bytes are kept, with width at 5 and height at 7; the flag byte at 9
    // retains the interlace bit. The offset holds because no transparent index is set, which would
    // put an extension before the descriptor.
    QByteArray head = bytes.left(descriptor + 10);
    head[descriptor + 5] = char(frame.width() & 0xFF);
    head[descriptor + 6] = char(frame.width() >> 8);
    head[descriptor + 7] = char(frame.height() & 0xFF);
    head[descriptor + 8] = char(frame.height() >> 8);
    head.append(char(2)); // LZW's minimum code size
    for (int left = dataBytes; left > 0; left -= 255) {
        const int block = std::min(left, 255);
        head.append(char(block)).append(QByteArray(block, '\0'));
    }
    return head.append(char(0)).append(char(0x3B));
}

QByteArray gifOfLongestStrings(QSize frame, bool interlaced)
{
    GifSpec spec;
    spec.screen = frame;
    spec.global = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
    spec.frame = QRect(QPoint(0, 0), frame);
    spec.interlaced = interlaced;
    QByteArray bytes = gif(spec);
    const qsizetype descriptor = 13 + 3 * 4;
    bytes.truncate(descriptor + 10);
    bytes.append(char(2)); // LZW's minimum code size: 4 is the clear code, 5 the end code

    // A literal, then each time the code about to be added, which names the string before
    // and its first pixel: strings one pixel longer each, until the table is full; then its
    // last and longest string again and again.
    testing::GifBits bits;
    const qint64 pixels = qint64(frame.width()) * frame.height();
    int width = 3;
    bits.write(4, width);
    bits.write(0, width);
    qint64 written = 1;
    for (quint32 next = 6; next < 4096 && written < pixels; ++next) {
        bits.write(next, width);
        written += next - 4;
        if (next + 1 == (1u << width) && width < 12)
            ++width;
    }
    for (; written < pixels; written += 4095 - 4)
        bits.write(4095, 12);
    bits.write(5, width);
    const QByteArray data = bits.finish();
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        bytes.append(char(block.size())).append(block);
    }
    return bytes.append(char(0)).append(char(0x3B));
}

QByteArray bmp(const BmpSpec &spec)
{
    // The 12-byte header has 16-bit sizes, no compression field, and palette entries of three
    // bytes instead of four.
    const bool core = spec.headerSize == 12;
    QByteArray info;
    put32(info, quint32(spec.headerSize));
    if (core) {
        put16(info, quint32(spec.size.width()));
        put16(info, quint32(spec.size.height()));
        put16(info, quint32(spec.planes));
        put16(info, quint32(spec.bits));
    } else {
        put32(info, quint32(spec.size.width()));
        // A negative height becomes its two's complement, so -3 is written as FD FF FF FF.
        put32(info, quint32(spec.topDown ? -spec.size.height() : spec.size.height()));
        put16(info, quint32(spec.planes));
        put16(info, quint32(spec.bits));
        put32(info, quint32(spec.compression));
        put32(info, quint32(spec.pixels.size()));
        put32(info, 2835);
        put32(info, 2835);
        put32(info, spec.colorsUsed);
        put32(info, 0);
        if (spec.headerSize >= 52) {
            for (int i = 0; i < (spec.headerSize >= 56 ? 4 : 3); ++i)
                put32(info, spec.masks[i]);
        }
        if (spec.headerSize >= 108)
            put32(info, spec.colorSpace);
        // Also truncates: a 16-byte header keeps just size, width, height, planes and bits of the
        // 40 bytes written so far. For a 124-byte one the fill stops at 108, so that the next four
        // fields land at 108 to 123.
        info = info.leftJustified(spec.headerSize >= 108 ? 108 : spec.headerSize, '\0', true);
        if (spec.headerSize >= 124) {
            put32(info, 4); // rendering intent: perceptual
            put32(info, 0); // the profile's offset, filled in below
            put32(info, quint32(spec.profile.size()));
            put32(info, 0);
        }
        info = info.leftJustified(spec.headerSize, '\0', true);
    }
    // These masks are not part of the header size, yet they count in info.size() and so move the
    // pixel offset.
    if (spec.headerSize == 40 && (spec.compression == 3 || spec.compression == 6)) {
        for (int i = 0; i < (spec.compression == 6 ? 4 : 3); ++i)
            put32(info, spec.masks[i]);
    }
    for (QRgb rgb : spec.palette) {
        info.append(char(qBlue(rgb))).append(char(qGreen(rgb))).append(char(qRed(rgb)));
        if (!core)
            info.append(char(0));
    }

    constexpr int fileHeader = 14;
    // With a 40-byte header, no masks and no palette this is 54.
    const quint32 pixelsAt = quint32(fileHeader + info.size());
    QByteArray bytes("BM");
    put32(bytes, quint32(pixelsAt + spec.pixels.size() + spec.profile.size()));
    put32(bytes, 0);
    put32(bytes, pixelsAt);
    if (spec.headerSize >= 124 && !spec.profile.isEmpty()) {
        // The profile follows the pixels; its offset counts from the info header.
        const quint32 offset = quint32(info.size() + spec.pixels.size());
        // 112 is the 108 bytes before the intent plus its 4; the zero written there earlier is
        // replaced, since the palette's length was not yet known.
        for (int i = 0; i < 4; ++i)
            info[112 + i] = char((offset >> (8 * i)) & 0xFF);
    }
    return bytes + info + spec.pixels + spec.profile;
}

QByteArray packedRows(const QList<QList<quint32>> &rows, int bits, bool topDown)
{
    QByteArray bytes;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Of three rows stored bottom up, row 2 comes first.
        const QList<quint32> &row = rows[topDown ? r : rows.size() - 1 - r];
        QByteArray packed;
        if (bits < 8) {
            packed.fill('\0', (row.size() * bits + 7) / 8);
            for (qsizetype x = 0; x < row.size(); ++x) {
                const qsizetype bit = x * bits;
                // The leftmost pixel takes the highest bits: at 4 bits, x = 0 is shifted by 4 and
                // x = 1 by 0. Values must fit in `bits`, or they spill into a neighbour.
                packed[bit / 8] = char(uchar(packed[bit / 8]) | row[x] << (8 - bits - bit % 8));
            }
        } else {
            for (quint32 value : row) {
                // Low byte first, so the 24-bit value 0x112233 is stored as 33 22 11: blue, green,
                // red.
                for (int b = 0; b < bits / 8; ++b)
                    packed.append(char((value >> (8 * b)) & 0xFF));
            }
        }
        // Five pixels of 24 bits take 15 bytes and get one more.
        while (packed.size() % 4 != 0)
            packed.append('\0');
        bytes += packed;
    }
    return bytes;
}

} // namespace fixtures
