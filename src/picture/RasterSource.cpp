#include "RasterSource.h"

#include "DecodeWindow.h"
#include "JpegFrame.h"
#include "Orientation.h"

#include <QImageReader>

#include <algorithm>
#include <climits>
#include <mutex>

namespace picture {

namespace {

// The most one decode may allocate for its picture, Qt's guard against absurd headers. Raised
// from Qt 6.4's 128 MiB: reducing a 100 MP JPEG to 50 % or to fit an 8K screen goes through
// libjpeg's 5/8 scaling, which leaves about 160 MB to allocate. Qt keeps one limit for the whole
// process, so every reader sets it again.
constexpr int AllocationLimitMiB = 256;

// A reader that clips and scales as it decodes (JPEG) allocates little more than a render shows,
// so its picture may well exceed the allocation limit. What bounds it is libjpeg's own memory
// for progressive files, which keep every coefficient: about 3 bytes a pixel at 4:2:0 (311 MB
// measured for 100 MP). 160 MP takes the largest camera pictures (151 MP) for about half a
// gigabyte, and its 5/8 scaling on the way to 50 % (250 MB) still passes the allocation limit.
constexpr qint64 PartialDecodePixelLimit = 160'000'000;

// libjpeg keeps every coefficient of a progressive JPEG (and of one whose first scan holds only
// some components) however little of it is decoded, and Qt's allocation limit does not see that
// memory: four full components at 160 MP take 1.3 GB. Up to this much a load stays within 1 GiB.
constexpr qint64 CoefficientBudget = qint64(768) << 20;

void limitAllocations()
{
    QImageReader::setAllocationLimit(AllocationLimitMiB);
}

qint64 allocationBudget()
{
    // QT_IMAGEIO_MAXALLOC overrides the limit set here; 0 switches Qt's check off.
    const int effective = QImageReader::allocationLimit();
    return qint64(effective > 0 ? std::min(effective, AllocationLimitMiB) : AllocationLimitMiB)
            * 1024 * 1024;
}

bool decodesPartially(const QImageReader &reader)
{
    return reader.supportsOption(QImageIOHandler::ClipRect)
            && reader.supportsOption(QImageIOHandler::ScaledSize);
}

bool fitsMemory(QSize stored, bool partial)
{
    const qint64 pixels = qint64(stored.width()) * stored.height();
    // Readers that cannot decode partially decode whole, at 4 bytes a pixel, then cut and scale.
    return partial ? pixels <= PartialDecodePixelLimit : pixels * 4 <= allocationBudget();
}

bool coefficientsFitMemory(QFile &file, const QByteArray &format)
{
    if (format != "jpeg")
        return true;
    const std::optional<JpegFrame> frame = readJpegFrame(file);
    return !frame || !frame->keepsAllCoefficients || frame->coefficientBytes <= CoefficientBudget;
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

// Qt's readers tell a picture's size from its header alone; whether its pixels decode shows only
// when they are read, and a picture that loads but never draws leaves an empty field under a
// scale caption. So the load decodes the picture once, as cheaply as its reader can: JPEG at an
// eighth of its size, the others whole, as each of their renders does. Up to this size that costs
// a load at most some 50 ms (a progressive JPEG); a larger damaged file is left to its renders.
constexpr qint64 ProbePixelLimit = 4'000'000;

bool decodes(QFile &file, const QByteArray &format, int imageIndex, QSize stored, bool partial)
{
    if (qint64(stored.width()) * stored.height() > ProbePixelLimit)
        return true;
    if (!file.seek(0))
        return false;
    QImageReader reader(&file, format);
    if (imageIndex > 0 && !reader.jumpToImage(imageIndex))
        return false;
    if (partial)
        reader.setScaledSize(QSize((stored.width() + 7) / 8, (stored.height() + 7) / 8));
    else
        reader.setClipRect(QRect(0, 0, 1, 1));
    return !reader.read().isNull();
}

QImage fastToPaint(QImage image)
{
    const QImage::Format format =
            image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    return std::move(image).convertToFormat(format);
}

class RasterSource final : public Source
{
public:
    RasterSource(std::unique_ptr<QFile> file, QByteArray format, int imageIndex,
                 Orientation orientation, QSize natural)
        : m_file(std::move(file))
        , m_format(std::move(format))
        , m_imageIndex(imageIndex)
        , m_orientation(orientation)
        , m_natural(natural)
    { }

    QSize naturalSize() const override { return m_natural; }
    Rendering render(const RenderRequest &request) override;

private:
    std::unique_ptr<QFile> m_file;
    QByteArray m_format;
    int m_imageIndex;
    Orientation m_orientation;
    QSize m_natural;
    std::mutex m_reading;
};

Rendering RasterSource::render(const RenderRequest &request)
{
    const std::lock_guard lock(m_reading); // one file position, one decode at a time
    const std::optional<DecodeWindow> window =
            decodeWindow(m_natural, request.view, request.visible);
    if (!window)
        return {};
    // Qt's handlers keep their state in the reader: each decode starts afresh at the file's start.
    if (!m_file->seek(0))
        return Rendering::failed(RenderOutcome::Undecodable);
    limitAllocations();
    QImageReader reader(m_file.get(), m_format);
    reader.setAutoTransform(true);
    if (m_imageIndex > 0 && !reader.jumpToImage(m_imageIndex))
        return Rendering::failed(RenderOutcome::Undecodable);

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
        return Rendering::failed(RenderOutcome::Undecodable);
    return {fastToPaint(std::move(image)), window->target};
}

} // namespace

Result<Picture> loadRaster(std::unique_ptr<QFile> file)
{
    limitAllocations();
    QImageReader reader(file.get());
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
    const bool partial = decodesPartially(reader);
    if (!fitsMemory(stored, partial) || !coefficientsFitMemory(*file, format))
        return ErrorNumber::OutOfMemory;

    const Orientation orientation(reader.transformation());
    if (!decodes(*file, format, imageIndex, stored, partial))
        return ErrorNumber::InvalidPicture;
    const QSize natural = orientation.uprightSize(stored);
    return Picture(std::make_shared<RasterSource>(std::move(file), format, imageIndex, orientation,
                                                  natural));
}

} // namespace picture
