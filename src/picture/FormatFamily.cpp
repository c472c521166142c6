/*
 * Sorts by leading bytes alone; whatever isWmf() declines counts as Raster.
 */
#include "FormatFamily.h"

#include "wmf/WmfPicture.h"

namespace picture {

FormatFamily formatFamily(QByteArrayView head)
{
    return wmf::isWmf(head.toByteArray()) ? FormatFamily::Metafile : FormatFamily::Raster;
}

} // namespace picture
