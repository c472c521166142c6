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
#include <cstdint>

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
// Up to this many pixels (a 2048 × 2048 picture; 7 ms for a JPEG's blocks, 10 ms for a GIF's
// codes) all of the data are checked as the picture loads, so that a damaged one fails the load
// itself; a larger one is checked beside its first render.
constexpr std::int64_t CheckedOnLoadPixels = std::int64_t(2048) * 2048;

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

ErrorNumber errorOf(raster::Failure failure)
{
    return failure == raster::Failure::OutOfMemory ? ErrorNumber::OutOfMemory
                                                   : ErrorNumber::InvalidPicture;
}

Result<Picture> loadRasterPicture(QByteArray bytes)
{
    for (const EngineFormat &format : engineFormats) {
        if (!bytes.startsWith(format.magic))
            continue;
        // The same bytes loaded before and still in use bring their verdict along.
        std::shared_ptr<raster::JudgedSnapshot> snapshot =
                raster::JudgedSnapshot::of(std::move(bytes));
        // The decoder reads the bytes the picture will own.
        raster::OpenedDecoder opened = format.open(bytesOf(snapshot->bytes()));
        if (!opened.decoder)
            return errorOf(opened.failure);
        const raster::Size stored = opened.decoder->header().size;
        if (snapshot->verdict() == raster::Verdict::Unknown
            && std::int64_t(stored.width) * stored.height <= CheckedOnLoadPixels) {
            const raster::Failure checked = opened.decoder->check({});
            if (checked == raster::Failure::Undecodable)
                snapshot->judge(raster::Verdict::Damaged);
            else if (checked == raster::Failure::None)
                snapshot->judge(raster::Verdict::Sound);
            else
                return errorOf(checked);
        }
        if (snapshot->verdict() == raster::Verdict::Damaged)
            return ErrorNumber::InvalidPicture;
        return Picture(raster::rasterPicture(std::move(snapshot), std::move(opened.decoder)));
    }
    return loadRaster(std::move(bytes));
}

} // namespace

Result<Picture> load(const std::string &path)
{
    if (path.empty())
        return Picture();
    Result<QByteArray> snapshot = readSnapshot(path);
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
