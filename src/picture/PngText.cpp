#include "PngText.h"

#include <QtEndian>

namespace picture {

namespace {

constexpr QByteArrayView Signature("\x89PNG\r\n\x1A\n", 8);

bool isText(QByteArrayView type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

} // namespace

QByteArray withoutPngText(const QByteArray &bytes)
{
    if (!bytes.startsWith(Signature))
        return bytes;
    QByteArray kept;
    qsizetype at = Signature.size();
    qsizetype copiedTo = 0; // bytes before this are in `kept` or dropped
    // Each chunk: its length, its type, its data and a CRC of 4 bytes.
    while (bytes.size() - at >= 12) {
        const qint64 length = qFromBigEndian<quint32>(bytes.constData() + at);
        if (length > bytes.size() - at - 12)
            break; // cut short: the reader says what it makes of that
        const qsizetype end = at + 12 + qsizetype(length);
        if (isText(QByteArrayView(bytes).sliced(at + 4, 4))) {
            kept += QByteArrayView(bytes).sliced(copiedTo, at - copiedTo);
            copiedTo = end;
        }
        at = end;
    }
    if (copiedTo == 0)
        return bytes; // no text chunk: the bytes stay shared
    kept += QByteArrayView(bytes).sliced(copiedTo);
    return kept;
}

} // namespace picture
