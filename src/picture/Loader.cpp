#include "picture/Loader.h"

#include "FormatFamily.h"
#include "OpenedFile.h"
#include "RasterSource.h"
#include "wmf/WmfPicture.h"

namespace picture {

namespace {

// A metafile is small and played from memory: read whole, the file can be let go.
Result<Picture> loadMetafile(QFile &file)
{
    const QByteArray bytes = file.read(wmf::maxFileBytes + 1);
    if (bytes.size() > wmf::maxFileBytes)
        return ErrorNumber::OutOfMemory;
    Result<std::shared_ptr<Source>> source = wmf::open(bytes);
    if (!source.ok())
        return source.error();
    return Picture(std::move(source).value());
}

// The one place a file goes to the reader of its family.
Result<Picture> loadFamily(FormatFamily family, std::unique_ptr<QFile> file)
{
    switch (family) {
    case FormatFamily::Metafile:
        return loadMetafile(*file);
    case FormatFamily::Raster:
        return loadRaster(std::move(file));
    }
    Q_UNREACHABLE();
    return ErrorNumber::InvalidPicture;
}

} // namespace

Result<Picture> load(const std::string &path)
{
    if (path.empty())
        return Picture();
    Result<std::unique_ptr<QFile>> opened = openRegularFile(path);
    if (!opened.ok())
        return opened.error();

    char head[FormatFamilyHeadSize];
    const qint64 headSize = opened.value()->peek(head, sizeof head);
    if (headSize < 0)
        return ErrorNumber::PathFileAccessError;
    return loadFamily(formatFamily(QByteArrayView(head, headSize)), std::move(opened).value());
}

} // namespace picture
