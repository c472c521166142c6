#include "Picture.h"

#include "FormatFamily.h"
#include "OpenedFile.h"
#include "RasterSource.h"

namespace picture {

namespace {

// The one place a file goes to the reader of its family.
LoadResult loadFamily(FormatFamily family, std::unique_ptr<QFile> file)
{
    switch (family) {
    case FormatFamily::Metafile: // no reader of its own yet: Qt's refuse it as no picture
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
