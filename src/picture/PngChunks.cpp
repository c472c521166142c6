#include "PngChunks.h"

#include <QtEndian>

#include <zlib.h>

namespace picture {

namespace {

constexpr QByteArrayView Signature("\x89PNG\r\n\x1A\n", 8);

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// `upTo` stops the walk at the first chunk of that type, where what is read of it ends.
bool chunksIntact(QByteArrayView png, QByteArrayView upTo = "IEND")
{
    qsizetype at = Signature.size();
    // Each chunk: its length, its type, its data and a CRC of type and data.
    while (png.size() - at >= 12) {
        const qint64 length = qFromBigEndian<quint32>(png.data() + at);
        if (length > png.size() - at - 12)
            return false;
        const QByteArrayView type = png.sliced(at + 4, 4);
        for (const char c : type) {
            if (!isLetter(c))
                return false;
        }
        if (type == upTo)
            return true;
        const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(type.data()),
                                uInt(4 + length));
        if (crc != qFromBigEndian<quint32>(png.data() + at + 8 + length))
            return false;
        if (type == "IEND")
            return true;
        at += 12 + qsizetype(length);
    }
    return false;
}

// An icon's or cursor's directory: 6 bytes, then 16 for each entry, whose last 8 give the size
// and place of its picture.
bool iconEntriesIntact(QByteArrayView bytes)
{
    const int count = qFromLittleEndian<quint16>(bytes.data() + 4);
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + qsizetype(i) * 16;
        if (bytes.size() - entry < 16)
            return true; // Qt's reader refuses what is left
        const quint32 offset = qFromLittleEndian<quint32>(bytes.data() + entry + 12);
        if (offset >= quint64(bytes.size()))
            continue;
        const QByteArrayView picture = bytes.sliced(offset);
        // Qt's reader reads each entry's header for its size, and only the largest whole.
        if (picture.startsWith(Signature) && !chunksIntact(picture, "IDAT"))
            return false;
    }
    return true;
}

} // namespace

bool pngChunksIntact(QByteArrayView bytes)
{
    if (bytes.startsWith(Signature))
        return chunksIntact(bytes);
    const bool iconOrCursor = bytes.size() >= 6 && bytes[0] == 0 && bytes[1] == 0
            && (bytes[2] == 1 || bytes[2] == 2) && bytes[3] == 0;
    return !iconOrCursor || iconEntriesIntact(bytes);
}

} // namespace picture
