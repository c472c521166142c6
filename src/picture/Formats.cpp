#include "Formats.h"

#include "RasterSource.h"
#include "raster/BmpDecoder.h"
#include "raster/GifDecoder.h"
#include "raster/JpegDecoder.h"
#include "raster/RasterPicture.h"
#include "wmf/WmfPicture.h"

#include <cstdint>

namespace picture {

namespace {

// Up to this many pixels (a 2048 × 2048 picture; 7 ms for a JPEG's blocks, 10 ms for a GIF's
// codes) all of the data are checked as the picture loads, so that a damaged one fails the load
// itself; a larger one is checked beside its first render.
constexpr std::int64_t CheckedOnLoadPixels = std::int64_t(2048) * 2048;

ErrorNumber errorOf(RenderOutcome failure)
{
    return failure == RenderOutcome::OutOfMemory ? ErrorNumber::OutOfMemory
                                                 : ErrorNumber::InvalidPicture;
}

// The formats the raster engine decodes with their own libraries, told by their first bytes as
// Qt's readers tell them.
template<raster::OpenedDecoder (*openDecoder)(raster::Bytes)>
Result<Picture> openInEngine(QByteArray bytes)
{
    // The same bytes loaded before and still in use bring their verdict along.
    std::shared_ptr<raster::JudgedSnapshot> snapshot = raster::JudgedSnapshot::of(std::move(bytes));
    // The decoder reads the bytes the picture will own.
    raster::OpenedDecoder opened = openDecoder(bytesOf(snapshot->bytes()));
    if (!opened.decoder)
        return errorOf(opened.failure);
    const raster::Size stored = opened.decoder->header().size;
    if (snapshot->verdict() == raster::Verdict::Unknown
        && std::int64_t(stored.width) * stored.height <= CheckedOnLoadPixels) {
        const RenderOutcome checked = opened.decoder->check({});
        if (checked == RenderOutcome::Undecodable)
            snapshot->judge(raster::Verdict::Damaged);
        else if (checked == RenderOutcome::Drawn)
            snapshot->judge(raster::Verdict::Sound);
        else
            return errorOf(checked);
    }
    if (snapshot->verdict() == raster::Verdict::Damaged)
        return ErrorNumber::InvalidPicture;
    return Picture(raster::rasterPicture(std::move(snapshot), std::move(opened.decoder)));
}

Result<Picture> openMetafile(QByteArray bytes)
{
    Result<std::shared_ptr<Source>> source = wmf::open(std::move(bytes));
    if (!source.ok())
        return source.error();
    return Picture(std::move(source).value());
}

bool isJpeg(QByteArrayView head)
{
    return head.startsWith(QByteArrayView("\xFF\xD8", 2));
}

bool isGif(QByteArrayView head)
{
    return head.startsWith(QByteArrayView("GIF8"));
}

bool isBmp(QByteArrayView head)
{
    return head.startsWith(QByteArrayView("BM"));
}

bool isWmf(QByteArrayView head)
{
    return wmf::isWmf(head.toByteArray());
}

bool anything(QByteArrayView)
{
    return true;
}

const Format table[] = {
        {"jpeg", isJpeg, openInEngine<raster::openJpeg>, FormatFamily::Raster, true},
        {"gif", isGif, openInEngine<raster::openGif>, FormatFamily::Raster, true},
        {"bmp", isBmp, openInEngine<raster::openBmp>, FormatFamily::Raster, true},
        {"wmf", isWmf, openMetafile, FormatFamily::Metafile, false},
        {"qt", anything, loadRaster, FormatFamily::Raster, true},
};

} // namespace

std::span<const Format> formats()
{
    return table;
}

const Format &formatOf(QByteArrayView head)
{
    head = head.first(std::min(head.size(), FormatHeadSize));
    for (const Format &format : table)
        if (format.sniff(head))
            return format;
    return std::end(table)[-1];
}

FormatFamily formatFamily(QByteArrayView head)
{
    return formatOf(head).family;
}

} // namespace picture
