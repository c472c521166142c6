#include "RasterSource.h"

#include "PngChunks.h"
#include "PngText.h"
#include "Snapshot.h"
#include "raster/DecodeWindow.h"
#include "raster/Orientation.h"
#include "raster/Resampler.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <climits>

namespace picture {

namespace {

using raster::decodeWindow;
using raster::DecodeWindow;
using raster::Orientation;

// The most one decode may allocate for its picture, Qt's guard against absurd headers; the readers
// here decode whole, so this bounds the pictures they take (64 MP). Raised from Qt 6.4's 128 MiB;
// Qt keeps one limit for the whole process, in a plain variable: it is set once, before the first
// reader, never while another thread reads.
constexpr int AllocationLimitMiB = 256;

void limitAllocations()
{
    static const bool limited = [] {
        QImageReader::setAllocationLimit(AllocationLimitMiB);
        return true;
    }();
    Q_UNUSED(limited);
}

qint64 allocationBudget()
{
    // QT_IMAGEIO_MAXALLOC overrides the limit set here; 0 switches Qt's check off.
    const int effective = QImageReader::allocationLimit();
    return qint64(effective > 0 ? std::min(effective, AllocationLimitMiB) : AllocationLimitMiB)
            * 1024 * 1024;
}

// Qt's readers here decode whole, at 4 bytes a pixel, then cut and scale.
bool fitsMemory(QSize stored)
{
    return qint64(stored.width()) * stored.height() * 4 <= allocationBudget();
}

// An icon file holds one picture at several sizes: the largest is the picture itself, where Qt's
// reader would take the first. Leaves the reader at that entry; -1 if it cannot go there.
int jumpToLargestIcon(QImageReader &reader)
{
    int largest = 0;
    qint64 largestArea = -1;
    const int count = reader.imageCount();
    for (int i = 0; i < count && reader.jumpToImage(i); ++i) {
        const QSize size = reader.size();
        const qint64 area = qint64(size.width()) * size.height();
        if (area > largestArea) {
            largest = i;
            largestArea = area;
        }
    }
    return reader.jumpToImage(largest) ? largest : -1;
}

QSize sizeOf(const QImageReader &reader)
{
    const QSize size = reader.size();
    // Qt 6.4's BMP reader gives a top-down bitmap's height as stored, negative.
    if (reader.format() == "bmp" && size.height() < 0)
        return {size.width(), int(std::min<qint64>(-qint64(size.height()), INT_MAX))};
    return size;
}

QImage fastToPaint(QImage image)
{
    const QImage::Format format =
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return std::move(image).convertToFormat(format);
}

// Qt's readers tell no reason for a picture they could not read: when memory for the whole
// picture, which they decode, cannot be had now, memory was short, not the file.
Rendering failedRead(QSize stored)
{
    const QImage room(stored, QImage::Format_ARGB32);
    return Rendering::failed(room.isNull() ? RenderOutcome::OutOfMemory
                                           : RenderOutcome::Undecodable);
}

// An enlargement keeps the raster engine's rule, whatever the format: whole factors as exact
// pixel blocks, others smooth (and a reduction on the other axis, if any, by its filter), at the
// view's own resolution, so that the painter stretches nothing. The reader is set to the picture
// already.
Rendering resampled(QImageReader &reader, const Orientation &orientation, QSize natural,
                    const RenderRequest &request)
{
    const QRect shown = request.visible.intersected(QRect(QPoint(0, 0), request.view));
    raster::Resampler resampler({natural.width(), natural.height()},
                                {request.view.width(), request.view.height()},
                                {shown.x(), shown.y(), shown.width(), shown.height()});
    const raster::Rect cut = resampler.clip();
    if (cut.width <= 0 || cut.height <= 0)
        return {};
    const raster::Span rows = resampler.rows();
    const raster::Span columns = resampler.columns();
    const QRect source(columns.begin, rows.begin, columns.size(), rows.size());
    reader.setClipRect(orientation.storedRect(source, natural));
    QImage image = reader.read();
    if (image.isNull())
        return failedRead(orientation.storedSize(natural));
    if (image.size() != source.size())
        return Rendering::failed(RenderOutcome::Undecodable);
    const bool alpha = image.hasAlphaChannel();
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        resampler.row(rows.begin + y,
                      reinterpret_cast<const std::uint32_t *>(image.constScanLine(y)));
    const raster::ZeroedPixels pixels = resampler.take();
    QImage out(cut.width, cut.height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < cut.height; ++y)
        std::copy_n(pixels.data() + std::size_t(y) * std::size_t(cut.width), cut.width,
                    reinterpret_cast<std::uint32_t *>(out.scanLine(y)));
    if (!alpha)
        out.convertTo(QImage::Format_RGB32);
    return {std::move(out), QRectF(cut.x, cut.y, cut.width, cut.height)};
}

class RasterSource final : public Source
{
public:
    RasterSource(QByteArray snapshot, QByteArray format, int imageIndex, Orientation orientation,
                 QSize natural)
        : m_snapshot(std::move(snapshot))
        , m_format(std::move(format))
        , m_imageIndex(imageIndex)
        , m_orientation(orientation)
        , m_natural(natural)
    { }

    QSize naturalSize() const override { return m_natural; }
    std::span<const std::uint8_t> bytes() const override { return bytesOf(m_snapshot); }
    Rendering render(const RenderRequest &request) override;

private:
    QByteArray m_snapshot;
    QByteArray m_format;
    int m_imageIndex;
    Orientation m_orientation;
    QSize m_natural;
};

Rendering RasterSource::render(const RenderRequest &request)
{
    const std::optional<DecodeWindow> window =
            decodeWindow(m_natural, request.view, request.visible);
    if (!window)
        return {};
    // Qt's handlers keep their state in the reader: each decode reads the bytes afresh, through
    // a device and a shallow copy of its own, so renders may run at once.
    QBuffer device;
    device.setData(m_snapshot);
    if (!device.open(QIODevice::ReadOnly))
        return Rendering::failed(RenderOutcome::Undecodable);
    limitAllocations();
    QImageReader reader(&device, m_format);
    reader.setAutoTransform(true);
    if (m_imageIndex > 0 && !reader.jumpToImage(m_imageIndex))
        return Rendering::failed(RenderOutcome::Undecodable);

    if (request.view.width() > m_natural.width() || request.view.height() > m_natural.height())
        return resampled(reader, m_orientation, m_natural, request);
    if (window->resolution == m_natural) {
        reader.setClipRect(m_orientation.storedRect(window->clip, m_natural));
    } else {
        // Qt's readers average when they reduce (libjpeg's DCT scaling, else a smooth scale of
        // the whole); a painter's smooth flag is only bilinear and would alias.
        reader.setScaledSize(m_orientation.storedSize(window->resolution));
        reader.setScaledClipRect(m_orientation.storedRect(window->clip, window->resolution));
    }
    QImage image = reader.read();
    if (image.isNull())
        return failedRead(m_orientation.storedSize(m_natural));
    return {fastToPaint(std::move(image)), window->target};
}

} // namespace

Result<Picture> loadRaster(QByteArray snapshot)
{
    if (!pngChunksIntact(snapshot))
        return ErrorNumber::InvalidPicture;
    snapshot = withoutPngText(snapshot);
    limitAllocations();
    QBuffer device(&snapshot);
    if (!device.open(QIODevice::ReadOnly))
        return ErrorNumber::InvalidPicture;
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return ErrorNumber::InvalidPicture;

    const QByteArray format = reader.format();
    const int imageIndex = format == "ico" ? jumpToLargestIcon(reader) : 0;
    if (imageIndex < 0)
        return ErrorNumber::InvalidPicture;
    const QSize stored = sizeOf(reader);
    if (!stored.isValid() || stored.isEmpty())
        return ErrorNumber::InvalidPicture;
    if (!fitsMemory(stored))
        return ErrorNumber::OutOfMemory;

    const Orientation orientation(reader.transformation());
    const QSize natural = orientation.uprightSize(stored);
    device.close();
    return Picture(std::make_shared<RasterSource>(std::move(snapshot), format, imageIndex,
                                                  orientation, natural));
}

} // namespace picture
