#include "picture/Loader.h"

#include "FormatFamily.h"
#include "RasterSource.h"
#include "Snapshot.h"
#include "raster/BmpDecoder.h"
#include "raster/GifDecoder.h"
#include "raster/JpegDecoder.h"
#include "raster/RasterPicture.h"
#include "wmf/WmfPicture.h"

#include <algorithm>

namespace picture {

namespace {

Result<Picture> loadMetafile(const QByteArray &bytes)
{
    Result<std::shared_ptr<Source>> source = wmf::open(bytes);
    if (!source.ok())
        return source.error();
    return Picture(std::move(source).value());
}

// The formats the raster engine decodes with their own libraries, told by their first bytes (as
// Qt's readers tell them); every other raster format goes to Qt's readers.
struct EngineFormat
{
    QByteArrayView magic;
    raster::OpenedDecoder (*open)(raster::Bytes);
};
const EngineFormat engineFormats[] = {
        {QByteArrayView("\xFF\xD8", 2), raster::openJpeg},
        {QByteArrayView("GIF8"), raster::openGif},
        {QByteArrayView("BM"), raster::openBmp},
};

Result<Picture> loadRasterPicture(QByteArray bytes)
{
    for (const EngineFormat &format : engineFormats) {
        if (!bytes.startsWith(format.magic))
            continue;
        // The decoder reads the bytes the picture will own: moving them keeps them in place.
        raster::OpenedDecoder opened = format.open(bytesOf(bytes));
        if (!opened.decoder)
            return opened.failure == raster::Failure::OutOfMemory ? ErrorNumber::OutOfMemory
                                                                  : ErrorNumber::InvalidPicture;
        return Picture(raster::rasterPicture(std::move(bytes), std::move(opened.decoder)));
    }
    return loadRaster(std::move(bytes));
}

} // namespace

Result<Picture> load(const std::string &path, const std::stop_token &stop)
{
    if (path.empty())
        return Picture();
    Result<QByteArray> snapshot = readSnapshot(path, stop);
    if (!snapshot.ok())
        return snapshot.error();
    QByteArray bytes = std::move(snapshot).value();
    const QByteArrayView head =
            QByteArrayView(bytes).first(std::min(bytes.size(), FormatFamilyHeadSize));
    switch (formatFamily(head)) {
    case FormatFamily::Metafile:
        return loadMetafile(bytes);
    case FormatFamily::Raster:
        return loadRasterPicture(std::move(bytes));
    }
    Q_UNREACHABLE();
    return ErrorNumber::InvalidPicture;
}

} // namespace picture
