#include "Picture.h"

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

LoadResult loadMetafile(const QByteArray &bytes)
{
    if (bytes.size() > wmf::maxFileBytes)
        return {{}, OutOfMemory};
    int errorNumber = NoError;
    std::shared_ptr<Source> source = wmf::open(bytes, errorNumber);
    if (!source)
        return {{}, errorNumber != NoError ? errorNumber : InvalidPicture};
    return {Picture(std::move(source)), NoError};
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

LoadResult loadRasterPicture(QByteArray bytes)
{
    for (const EngineFormat &format : engineFormats) {
        if (!bytes.startsWith(format.magic))
            continue;
        const raster::Bytes view(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                 std::size_t(bytes.size()));
        raster::OpenedDecoder opened = format.open(view);
        if (!opened.decoder)
            return {{},
                    opened.failure == raster::Failure::OutOfMemory ? OutOfMemory : InvalidPicture};
        return {Picture(raster::rasterPicture(std::move(bytes), std::move(opened.decoder))),
                NoError};
    }
    return loadRaster(std::move(bytes));
}

} // namespace

LoadResult load(const std::string &path)
{
    if (path.empty())
        return {};
    Snapshot snapshot = readSnapshot(path);
    if (snapshot.errorNumber != NoError)
        return {{}, snapshot.errorNumber};
    const QByteArrayView head =
            QByteArrayView(snapshot.bytes)
                    .first(std::min(snapshot.bytes.size(), FormatFamilyHeadSize));
    switch (formatFamily(head)) {
    case FormatFamily::Metafile:
        return loadMetafile(snapshot.bytes);
    case FormatFamily::Raster:
        return loadRasterPicture(std::move(snapshot.bytes));
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace picture
