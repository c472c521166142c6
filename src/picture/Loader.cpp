#include "Picture.h"

#include "FormatFamily.h"
#include "OpenedFile.h"
#include "RasterSource.h"
#include "wmf/WmfPicture.h"

namespace picture {

namespace {

// A metafile is small and played from memory: read whole, the file can be let go.
LoadResult loadMetafile(QFile &file)
{
    const QByteArray bytes = file.read(wmf::maxFileBytes + 1);
    if (bytes.size() > wmf::maxFileBytes)
        return {{}, OutOfMemory};
    int errorNumber = NoError;
    std::shared_ptr<Source> source = wmf::open(bytes, errorNumber);
    if (!source)
        return {{}, errorNumber != NoError ? errorNumber : InvalidPicture};
    return {Picture(std::move(source)), NoError};
}

// The one place a file goes to the reader of its family.
LoadResult loadFamily(FormatFamily family, std::unique_ptr<QFile> file)
{
    switch (family) {
    case FormatFamily::Metafile:
        return loadMetafile(*file);
    case FormatFamily::Raster:
        return loadRaster(std::move(file));
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace

LoadResult load(const std::string &path)
{
    if (path.empty())
        return {};
    OpenedFile opened = openRegularFile(path);
    if (!opened.file)
        return {{}, opened.errorNumber};

    char head[FormatFamilyHeadSize];
    const qint64 headSize = opened.file->peek(head, sizeof head);
    if (headSize < 0)
        return {{}, AccessError};
    return loadFamily(formatFamily(QByteArrayView(head, headSize)), std::move(opened.file));
}

} // namespace picture
