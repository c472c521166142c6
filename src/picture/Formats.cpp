#include "Formats.h"

#include "RasterSource.h"
#include "raster/BmpDecoder.h"
#include "raster/GifDecoder.h"
#include "raster/JpegDecoder.h"
#include "raster/RasterPicture.h"
#include "wmf/WmfPicture.h"

namespace picture {

namespace {

// The formats the raster engine decodes with their own libraries, told by their first bytes as
// Qt's readers tell them.
template<raster::OpenedDecoder (*openDecoder)(raster::Bytes)>
Result<Picture> openInEngine(QByteArray bytes)
{
    // The decoder reads the bytes the picture will own: moving them keeps them in place.
    raster::OpenedDecoder opened = openDecoder(bytesOf(bytes));
    if (!opened.decoder)
        return opened.failure == raster::Failure::OutOfMemory ? ErrorNumber::OutOfMemory
                                                              : ErrorNumber::InvalidPicture;
    return Picture(raster::rasterPicture(std::move(bytes), std::move(opened.decoder)));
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
