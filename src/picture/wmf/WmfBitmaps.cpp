#include "picture/wmf/WmfBitmaps.h"

#include "picture/wmf/WmfCanvas.h"
#include "picture/wmf/WmfGdi.h"
#include "picture/wmf/WmfMapping.h"
#include "picture/wmf/WmfRecords.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace picture::wmf {

namespace {

// One 8-bit channel of a ternary raster operation: its code's second byte is the truth table
// of pattern, source and destination bits.
inline uint ropChannel(uint table, uint p, uint s, uint d)
{
    // Each set bit of the table adds the positions where p, s and d have that bit's combination.
    // Table 0xCC has bits 2, 3, 6 and 7, the four with the source bit set, so the result is s;
    // 0x88 has bits 3 and 7 and gives s & d.
    uint out = 0;
    for (uint bits = 0; bits < 8; ++bits) {
        if (table >> bits & 1) {
            out |= (bits & 4 ? p : ~p) & (bits & 2 ? s : ~s) & (bits & 1 ? d : ~d);
        }
    }
    // The complements also set the bits above the channel's eight.
    return out & 0xFF;
}

// Draws the `source` part of `image` with `place` (from bitmap pixels to the painter's
// coordinates) and the raster operation `rop`, computed per channel against what is already
// drawn. Where nothing is drawn yet the picture lies on white, as it is shown; a result that
// is white there leaves it transparent, so a file that paints no background keeps none. False
// when the painter draws on something it cannot read.
bool drawWithRop(const Canvas &canvas, const QImage &image, const QRectF &source,
                 const QTransform &place, quint32 rop, QRgb pattern)
{
    QPainter &painter = canvas.painter();
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *target = static_cast<QImage *>(device);
    if (target->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform full = place * painter.transform();
    const QRect area = full.mapRect(source).toAlignedRect() & target->rect();
    if (area.isEmpty())
        return true;
    QImage drawn(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (drawn.isNull())
        return true;
    drawn.fill(Qt::transparent);
    {
        QPainter p(&drawn);
        p.translate(-area.topLeft());
        if (painter.hasClipping())
            p.setClipRegion(painter.transform().map(painter.clipRegion()));
        p.setTransform(full, true);
        // Enlarged, pixel by pixel as Windows stretches, so that a mask and its bitmap meet
        // exactly; reduced, smoothly.
        const bool reduced =
                std::hypot(full.m11(), full.m12()) < 1 && std::hypot(full.m21(), full.m22()) < 1;
        p.setRenderHint(QPainter::SmoothPixmapTransform, reduced);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(source, image, source);
    }
    const uint table = (rop >> 16) & 0xFF;
    // Written in place, as the raster engine does: the view's image is not shared.
    uchar *bits = const_cast<uchar *>(target->constBits());
    // Row by row under the play's clock: a view of bitmap takes a quarter of a second.
    for (int y = 0; y < area.height() && (y % 64 != 0 || !canvas.overTime()); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        auto *to =
                reinterpret_cast<QRgb *>(bits + qsizetype(area.top() + y) * target->bytesPerLine())
                + area.left();
        for (int x = 0; x < area.width(); ++x) {
            const QRgb s = from[x];
            const int cover = qAlpha(s);
            if (cover == 0)
                continue;
            const QRgb sp = qUnpremultiply(s);
            const QRgb d = to[x];
            const int blank = 255 - qAlpha(d); // premultiplied over white
            const uint dr = uint(qRed(d) + blank), dg = uint(qGreen(d) + blank),
                       db = uint(qBlue(d) + blank);
            uint r = ropChannel(table, uint(qRed(pattern)), uint(qRed(sp)), dr);
            uint g = ropChannel(table, uint(qGreen(pattern)), uint(qGreen(sp)), dg);
            uint b = ropChannel(table, uint(qBlue(pattern)), uint(qBlue(sp)), db);
            if (cover < 255) { // an edge of the scaled bitmap
                r = (r * uint(cover) + dr * uint(255 - cover)) / 255;
                g = (g * uint(cover) + dg * uint(255 - cover)) / 255;
                b = (b * uint(cover) + db * uint(255 - cover)) / 255;
            }
            if (qAlpha(d) == 0 && r == 255 && g == 255 && b == 255)
                continue;
            to[x] = qRgb(int(r), int(g), int(b));
        }
    }
    return true;
}

} // namespace

// Replaces the image's alpha by the mask's grey level: white keeps a pixel, black makes it
// transparent, and greys from a smoothly scaled mask give soft edges.
Bitmap maskedBy(const Bitmap &image, const Bitmap &mask)
{
    QImage alpha = mask.image;
    if (alpha.size() != image.image.size())
        alpha = alpha.scaled(image.image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (mask.bottomUp != image.bottomUp)
        alpha.mirror(false, true);
    // Both are taken to unpremultiplied form so that a new alpha can be set beside unchanged
    // colours; the result is premultiplied once at the end.
    alpha = alpha.convertToFormat(QImage::Format_ARGB32);
    QImage out = image.image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const auto *grey = reinterpret_cast<const QRgb *>(alpha.constScanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qGray(grey[x]));
    }
    return {out.convertToFormat(QImage::Format_ARGB32_Premultiplied), image.bottomUp};
}

namespace {

// Parameter words before the bitmap, the raster operation first where there is one.
quint32 placeWords(quint16 function)
{
    // Zero stands for functions not handled here: samePlace() then says no and ropOf() falls back
    // to a source copy.
    switch (function) {
    case DibBitBlt:
        return 8;
    case DibStretchBlt:
        return 10;
    case StretchDib:
        return 11;
    default:
        return 0;
    }
}

} // namespace

// Whether two records of one function have equal placement words. The comparison starts at word 2,
// past the two words of the raster operation, so a pair that differs in its operation alone still
// matches.
bool samePlace(const Metafile &file, const Record &first, const Record &second)
{
    const quint32 words = placeWords(first.function);
    if (words == 0 || second.function != first.function)
        return false;
    for (quint32 i = 2; i < words; ++i) {
        if (file.param(first, i) != file.param(second, i))
            return false;
    }
    return true;
}

quint32 ropOf(const Metafile &file, const Record &record)
{
    // Otherwise the operation lies low word first: 0x0020 then 0x00CC make 0x00CC0020.
    if (placeWords(record.function) == 0)
        return gdi::SrcCopy;
    return file.uparam(record, 0) | quint32(file.uparam(record, 1)) << 16;
}

// Replays how the metafile's object table fills up, as SelectPalette names a palette by slot
// number. A new object takes the lowest free slot, so pens, brushes, fonts and regions must be
// counted too, or later palettes would land in the wrong slots.
Palettes::Palettes(const Metafile &file)
{
    // Windows' default palette, for indices before a palette is selected.
    m_palettes.push_back({0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080,
                          0xFF800080, 0xFF008080, 0xFFC0C0C0, 0xFFC0DCC0, 0xFFA6CAF0,
                          0xFFFFFBF0, 0xFFA0A0A4, 0xFF808080, 0xFFFF0000, 0xFF00FF00,
                          0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF});
    const QByteArray &in = file.source;
    const auto word = [&in](qsizetype at) {
        // Little-endian, and 0 past the end of the data, so the reads below need no checks of
        // their own.
        return at + 2 <= in.size() ? quint16(uchar(in[at]) | uchar(in[at + 1]) << 8) : quint16(0);
    };
    std::vector<int> held; // per object slot: the palette in it, -1 for other objects and free
    std::vector<bool> used;
    // Skips the 22 bytes of a placeable header, where there is one, and the 18 of the standard
    // header.
    qsizetype at = (file.placeable ? 22 : 0) + 18;
    while (at + 6 <= in.size()) {
        const quint32 size = word(at) | quint32(word(at + 2)) << 16;
        const quint16 function = word(at + 4);
        // A record's size counts 16-bit words, its own three header words included. A smaller size
        // could keep the walk from moving on, and a larger one than the data left would lead past
        // the end; either stops the walk and keeps what was found so far.
        if (function == EofRecord || size < 3 || qint64(size) * 2 > in.size() - at)
            break;
        const qsizetype params = at + 6;
        switch (function) {
        case CreatePenIndirect:
        case CreateBrushIndirect:
        case CreateFontIndirect:
        case DibCreatePatternBrush:
        case CreatePatternBrush:
        case CreateRegion:
        case CreatePalette: {
            size_t slot = 0;
            while (slot < used.size() && used[slot])
                ++slot;
            if (slot == used.size()) {
                used.push_back(false);
                held.push_back(-1);
            }
            used[slot] = true;
            // A reused slot must forget the palette it held before.
            held[slot] = -1;
            if (function == CreatePalette) {
                std::vector<QRgb> entries;
                const quint32 count = word(params + 2);
                // The entries follow two words, and both the stated count and the record's length
                // limit them. A record of 9 words has 12 parameter bytes: entry 0 ends at 8 and
                // entry 1 at 12, so a third is not read.
                for (quint32 i = 0; i < count && 4 + 4 * i + 4 <= 2 * (size - 3); ++i) {
                    const qsizetype e = params + 4 + 4 * qsizetype(i);
                    entries.push_back(qRgb(uchar(in[e]), uchar(in[e + 1]), uchar(in[e + 2])));
                }
                // Taken before the push, so it is the new palette's index; index 0 is the default
                // palette.
                held[slot] = int(m_palettes.size());
                m_palettes.push_back(std::move(entries));
            }
            break;
        }
        case DeleteObject:
            // Frees the slot for the next object. The colours stay in m_palettes, since earlier
            // selections still refer to them by index.
            if (const quint16 slot = word(params); slot < used.size())
                used[slot] = false;
            break;
        case SelectPalette:
            // Stored with the byte offset of the record's parameters. The walk runs forward, so
            // m_selected ends up sorted by offset, as the search in at() needs.
            if (const quint16 slot = word(params); slot < used.size() && held[slot] >= 0)
                m_selected.emplace_back(quint32(params), size_t(held[slot]));
            break;
        default:
            break;
        }
        at += qsizetype(size) * 2;
    }
}

// The palette of the last selection at or before byte offset `source`. With selections at 100 and
// 300, offset 200 gets the first one's palette and offset 50 the default.
const std::vector<QRgb> &Palettes::at(quint32 source) const
{
    const auto it = std::upper_bound(m_selected.begin(), m_selected.end(), source,
                                     [](quint32 s, const auto &e) { return s < e.first; });
    return it == m_selected.begin() ? m_palettes.front() : m_palettes[std::prev(it)->second];
}

// Whether the DIB's colour table holds palette indices instead of colours. The word that tells
// sits behind the raster operation in StretchDib, first in SetDibToDev and second in
// DibCreatePatternBrush.
bool usesPaletteColours(const Metafile &file, const Record &record)
{
    constexpr quint16 dibPalColors = 1;
    switch (record.function) {
    case StretchDib:
        return file.uparam(record, 2) == dibPalColors;
    case SetDibToDev:
        return file.uparam(record, 0) == dibPalColors;
    case DibCreatePatternBrush:
        return file.uparam(record, 1) == dibPalColors;
    default:
        return false;
    }
}

// Puts a bitmap file header before the record's DIB and lets Qt decode the result. With `palette`,
// the table of indices is first replaced by colours in a copy, which then goes through the same
// function without a palette.
std::optional<Bitmap> decodeDib(const unsigned char *data, long length,
                                const std::vector<QRgb> *palette)
{
    // Covers the reads of the 12-byte header; the longer headers are checked for 40 bytes before
    // their fields are read.
    if (!data || length < 16)
        return std::nullopt;
    const auto u16 = [&](long at) { return quint32(data[at] | data[at + 1] << 8); };
    const auto u32 = [&](long at) { return u16(at) | u16(at + 2) << 16; };
    const quint32 headerSize = u32(0);
    quint32 bits = 0, colours = 0, masks = 0, entry = 4;
    bool bottomUp = true;
    // The short header has 16-bit sizes and three bytes a colour, and no field for the number of
    // colours.
    if (headerSize == 12) {
        bits = u16(10);
        entry = 3;
        bottomUp = qint16(u16(6)) > 0;
        colours = bits <= 8 ? 1u << bits : 0;
    } else if (headerSize >= 40 && length >= 40) {
        bits = u16(14);
        // A negative height marks rows stored from the top down, so the field has to be read as
        // signed.
        bottomUp = qint32(u32(8)) > 0;
        const quint32 compression = u32(16);
        const quint32 used = u32(32);
        // With a 40-byte header the colour masks follow it as three or four 32-bit values; longer
        // headers have them inside.
        if (headerSize == 40 && (compression == 3 || compression == 6))
            masks = compression == 3 ? 12 : 16;
        // A stated count of 0 means the full table, 256 colours at 8 bits, and none above 8 bits.
        colours = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
    } else {
        return std::nullopt;
    }
    if (colours > 256 && bits <= 8)
        colours = 256;
    if (palette) {
        // Two bytes an index where the colours would be: the colours put in their place.
        const qint64 indices = qint64(headerSize) + masks;
        // Computed in 64 bits, since the colour count comes straight from the data and doubling it
        // could wrap in 32. The copies below rely on this check.
        if (indices + qint64(colours) * 2 > length)
            return std::nullopt;
        QByteArray withColours(reinterpret_cast<const char *>(data), indices);
        for (quint32 i = 0; i < colours; ++i) {
            const quint32 index = u16(long(indices + 2 * qint64(i)));
            // An index past the palette's end gives black.
            const QRgb c = index < palette->size() ? (*palette)[index] : qRgb(0, 0, 0);
            withColours.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            withColours.append('\0');
        }
        withColours.append(reinterpret_cast<const char *>(data) + indices + 2 * qint64(colours),
                           length - indices - 2 * qint64(colours));
        return decodeDib(reinterpret_cast<const unsigned char *>(withColours.constData()),
                         long(withColours.size()));
    }
    // Where the pixels start, counted from the start of the file. A 40-byte header with 8 bits and
    // a full table gives 14 + 40 + 256 * 4 = 1078.
    const qint64 offset = 14 + qint64(headerSize) + masks + qint64(colours) * entry;
    if (offset > 14 + qint64(length))
        return std::nullopt;
    // Qt reads bitmap files: the record holds one without its file header.
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    const auto put32 = [&file](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    // The file header's two fields, little-endian: the whole size at byte 2 and the pixels' offset
    // at byte 10. The bytes between stay zero.
    put32(2, quint32(14 + length));
    put32(10, quint32(offset));
    file.append(reinterpret_cast<const char *>(data), length);
    QImage image = QImage::fromData(file, "BMP");
    if (image.isNull())
        return std::nullopt;
    return Bitmap{image.convertToFormat(QImage::Format_ARGB32_Premultiplied), bottomUp};
}

bool carriesBitmap16(const Record &record)
{
    // The form without a bitmap has exactly the words its function's high byte counts.
    return (record.function == BitBlt || record.function == StretchBlt)
            && record.words != quint32(record.function >> 8);
}

namespace {

// A device-dependent bitmap's colour `index` of `bits` bits a pixel: the static colours of a
// palette device, as Windows' default palette holds them.
QRgb deviceColour(uint index, uint bits)
{
    static const QRgb colours[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                     0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
                                     0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                     0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // 20 stands for no static colour and ends as opaque black. At 4 bits, index 8 skips the
    // palette's four middle entries and becomes 12; at 8 bits the last ten indices follow the
    // first ten, so 250 becomes 14.
    uint entry = 20;
    if (bits == 4) // the 16 colours of VGA: the dark eight, then the bright
        entry = index < 8 ? index : index + 4;
    else if (index < 10)
        entry = index;
    else if (index >= 246)
        entry = index - 236;
    return 0xFF000000 | (entry < 20 ? colours[entry] : 0);
}

} // namespace

std::optional<Bitmap> decodeBitmap16(const Metafile &file, const Record &record, QRgb text,
                                     QRgb background, qint64 mostBytes)
{
    // Type, width, height, bytes a row (Windows pads rows to words, some writers to four bytes),
    // planes and bits a pixel, then the rows.
    const quint32 at = bitmap16At(record.function);
    // The five header words read below must lie within the record.
    if (!carriesBitmap16(record) || record.words < at + 5)
        return std::nullopt;
    const qint64 width = file.uparam(record, at + 1), height = file.uparam(record, at + 2);
    // One word holds both: 0x0801 is one plane of 8 bits.
    const uint planes = file.uparam(record, at + 4) & 0xFF, bits = file.uparam(record, at + 4) >> 8;
    // The limit is on the decoded image's 4 bytes a pixel, checked before it is allocated. In 64
    // bits the product of two 16-bit sizes cannot overflow.
    if (planes != 1
        || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        || width == 0 || height == 0 || width * height * 4 > mostBytes)
        return std::nullopt;
    const qint64 rowBytes = file.uparam(record, at + 3);
    // A row must hold its pixels, so 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes, and all rows
    // together must fit in the words left after the header. The pixel loop depends on both.
    if (rowBytes < (width * bits + 7) / 8
        || rowBytes * height > 2 * (qint64(record.words) - at - 5))
        return std::nullopt;
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    const auto *rows = reinterpret_cast<const uchar *>(file.source.constData()) + record.source
            + 2 * qsizetype(at + 5);
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = rows + y * rowBytes;
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            switch (bits) {
            case 1:
                // The leftmost pixel is the highest bit; a set bit takes the background colour and
                // a clear one the text colour.
                line[x] = row[x / 8] >> (7 - x % 8) & 1 ? background : text;
                break;
            case 4:
                // The left pixel of each pair is in the high half of the byte.
                line[x] = deviceColour(x % 2 ? row[x / 2] & 0xF : row[x / 2] >> 4, bits);
                break;
            case 8:
                line[x] = deviceColour(row[x], bits);
                break;
            case 16: { // five bits each of red, green and blue
                const uchar *p = row + 2 * qsizetype(x);
                const uint v = p[0] | uint(p[1]) << 8;
                // Stretches 0..31 over 0..255: 31 gives 255 and 16 gives 131.
                const auto five = [v](int shift) { return int((v >> shift & 31) * 255 / 31); };
                line[x] = qRgb(five(10), five(5), five(0));
                break;
            }
            default: // blue, green, red, and for 32 bits one unused
                const uchar *p = row + x * qsizetype(bits / 8);
                line[x] = qRgb(p[2], p[1], p[0]);
                break;
            }
        }
    }
    // The rows were read from the top down, so drawBitmap() must not turn the source rectangle
    // over.
    return Bitmap{image, false};
}

void drawBitmap(Canvas &canvas, const Metafile &file, const Record &record, const Mapping &m,
                const Bitmap &bitmap, quint32 rop, QRgb pattern)
{
    const auto p = [&](quint32 i) { return double(file.param(record, i)); };
    // Destination and source rectangles as the record has them, signs and all: a mirrored
    // destination mirrors the picture, as on Windows.
    double x = 0, y = 0, w = 0, h = 0, sx = 0, sy = 0, sw = 0, sh = 0;
    switch (record.function) {
    case DibBitBlt:
        x = p(7), y = p(6), w = p(5), h = p(4), sx = p(3), sy = p(2), sw = w, sh = h;
        break;
    case DibStretchBlt:
        x = p(9), y = p(8), w = p(7), h = p(6), sx = p(5), sy = p(4), sw = p(3), sh = p(2);
        break;
    case StretchDib:
        x = p(10), y = p(9), w = p(8), h = p(7), sx = p(6), sy = p(5), sw = p(4), sh = p(3);
        break;
    case SetDibToDev:
        x = p(8), y = p(7), w = p(6), h = p(5), sx = p(4), sy = p(3), sw = w, sh = h;
        break;
    case BitBlt: // with its bitmap, placed as the DIB forms place theirs
        x = p(7), y = p(6), w = p(5), h = p(4), sx = p(3), sy = p(2), sw = w, sh = h;
        break;
    case StretchBlt:
        x = p(9), y = p(8), w = p(7), h = p(6), sx = p(5), sy = p(4), sw = p(3), sh = p(2);
        break;
    default:
        return;
    }
    const QImage &image = bitmap.image;
    sw = std::abs(sw);
    sh = std::abs(sh);
    if (sw <= 0 || sh <= 0 || w == 0 || h == 0)
        return;
    if (bitmap.bottomUp)
        sy = image.height() - sy - sh;
    const QPointF from = m.logical(x, y), to = m.logical(x + w, y + h);
    QTransform place;
    place.translate(from.x(), from.y());
    place.scale((to.x() - from.x()) / sw, (to.y() - from.y()) / sh);
    place.translate(-sx, -sy);
    const QRectF source = QRectF(sx, sy, sw, sh).intersected(QRectF(image.rect()));
    if (source.isEmpty())
        return;

    QPainter &painter = canvas.painter();
    if (rop == gdi::DstCopy)
        return;
    if (rop != gdi::SrcCopy && drawWithRop(canvas, image, source, place, rop, pattern))
        return;
    painter.save();
    painter.setTransform(place, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(source, image, source);
    painter.restore();
}

bool patternBlt(Canvas &canvas, const QRectF &box, quint32 rop, QRgb pattern)
{
    if (box.isEmpty())
        return true;
    QImage cover(1, 1, QImage::Format_ARGB32_Premultiplied);
    cover.fill(Qt::white);
    QTransform place;
    place.translate(box.left(), box.top());
    place.scale(box.width(), box.height());
    return drawWithRop(canvas, cover, QRectF(0, 0, 1, 1), place, rop, pattern);
}

} // namespace picture::wmf
