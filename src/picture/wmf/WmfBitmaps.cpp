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

// A bitmap as a mask for the raster operations files combine to draw with holes: AND keeps the
// dark, OR adds the light.
QImage maskedFor(const QImage &image, quint32 rop)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            if (rop == gdi::SrcAnd) {
                const int dark = 255 - qGray(c);
                line[x] = qRgba(0, 0, 0, dark);
            } else {
                const int light = std::max({qRed(c), qGreen(c), qBlue(c)});
                line[x] = qRgba(qRed(c), qGreen(c), qBlue(c), light);
            }
        }
    }
    return out;
}

} // namespace

std::optional<Bitmap> decodeDib(const unsigned char *data, long length)
{
    if (!data || length < 16)
        return std::nullopt;
    const auto u16 = [&](long at) { return quint32(data[at] | data[at + 1] << 8); };
    const auto u32 = [&](long at) { return u16(at) | u16(at + 2) << 16; };
    const quint32 headerSize = u32(0);
    quint32 bits = 0, colours = 0, masks = 0, entry = 4;
    bool bottomUp = true;
    if (headerSize == 12) {
        bits = u16(10);
        entry = 3;
        bottomUp = qint16(u16(6)) > 0;
        colours = bits <= 8 ? 1u << bits : 0;
    } else if (headerSize >= 40 && length >= 40) {
        bits = u16(14);
        bottomUp = qint32(u32(8)) > 0;
        const quint32 compression = u32(16);
        const quint32 used = u32(32);
        if (headerSize == 40 && (compression == 3 || compression == 6))
            masks = compression == 3 ? 12 : 16;
        colours = used != 0 ? used : (bits <= 8 ? 1u << bits : 0);
    } else {
        return std::nullopt;
    }
    if (colours > 256 && bits <= 8)
        colours = 256;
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
    put32(2, quint32(14 + length));
    put32(10, quint32(offset));
    file.append(reinterpret_cast<const char *>(data), length);
    QImage image = QImage::fromData(file, "BMP");
    if (image.isNull())
        return std::nullopt;
    return Bitmap{image.convertToFormat(QImage::Format_ARGB32_Premultiplied), bottomUp};
}

void drawBitmap(Canvas &canvas, const Metafile &file, const Record &record, const Mapping &m,
                const Bitmap &bitmap, quint32 rop)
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
    painter.save();
    painter.setTransform(place, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    switch (rop) {
    case gdi::SrcAnd:
    case gdi::SrcPaint:
        painter.drawImage(source, maskedFor(image.copy(source.toAlignedRect()), rop),
                          QRectF(QPointF(0, 0), source.size()));
        break;
    case gdi::SrcInvert:
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.drawImage(source, image, source);
        break;
    case gdi::NotSrcCopy: {
        QImage negative = image.copy(source.toAlignedRect());
        negative.invertPixels();
        painter.drawImage(source, negative, QRectF(QPointF(0, 0), source.size()));
        break;
    }
    default:
        painter.drawImage(source, image, source);
        break;
    }
    painter.restore();
}

} // namespace picture::wmf
