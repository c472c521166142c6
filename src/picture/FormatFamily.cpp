#include "FormatFamily.h"

#include <QtEndian>

namespace picture {

namespace {

quint16 wordAt(QByteArrayView head, qsizetype offset)
{
    return qFromLittleEndian<quint16>(head.data() + offset);
}

bool isMetafile(QByteArrayView head)
{
    if (head.size() >= 4 && qFromLittleEndian<quint32>(head.data()) == 0x9AC6CDD7)
        return true;
    // Without the placeable header a metafile starts with its own header: type 1 (memory) or
    // 2 (disk), then the header's size in 16-bit words, always 9.
    return head.size() >= 4 && (wordAt(head, 0) == 1 || wordAt(head, 0) == 2)
            && wordAt(head, 2) == 9;
}

} // namespace

FormatFamily formatFamily(QByteArrayView head)
{
    return isMetafile(head) ? FormatFamily::Metafile : FormatFamily::Raster;
}

} // namespace picture
