#include "JpegFrame.h"

#include <QScopeGuard>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace picture {

namespace {

constexpr qint64 MaxStrayBytes = 1 << 16;

struct Component
{
    qint64 horizontal; // sampling factors
    qint64 vertical;
};

qint64 roundedUp(qint64 value, qint64 step)
{
    return (value + step - 1) / step * step;
}

// libjpeg's coefficient arrays: per component its 8 x 8 blocks, padded to whole MCUs, of 64
// coefficients of 2 bytes.
qint64 coefficientBytes(qint64 width, qint64 height, const std::vector<Component> &components)
{
    qint64 maxHorizontal = 1;
    qint64 maxVertical = 1;
    for (const Component &c : components) {
        maxHorizontal = std::max(maxHorizontal, c.horizontal);
        maxVertical = std::max(maxVertical, c.vertical);
    }
    qint64 bytes = 0;
    for (const Component &c : components) {
        const qint64 blocksAcross =
                roundedUp(width * c.horizontal, 8 * maxHorizontal) / (8 * maxHorizontal);
        const qint64 blocksDown =
                roundedUp(height * c.vertical, 8 * maxVertical) / (8 * maxVertical);
        bytes += roundedUp(blocksAcross, c.horizontal) * roundedUp(blocksDown, c.vertical) * 64 * 2;
    }
    return bytes;
}

bool isFrameMarker(uchar marker)
{
    // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isProgressive(uchar frameMarker)
{
    return (frameMarker & 0x03) == 0x02; // SOF2, SOF6, SOF10, SOF14
}

} // namespace

std::optional<JpegFrame> readJpegFrame(QIODevice &device)
{
    const qint64 start = device.pos();
    auto back = qScopeGuard([&] { device.seek(start); });
    if (!device.seek(0) || device.read(2) != "\xFF\xD8")
        return std::nullopt;

    std::optional<uchar> frameMarker;
    qint64 width = 0;
    qint64 height = 0;
    std::vector<Component> components;
    for (qint64 stray = 0;;) {
        char byte = 0;
        if (!device.getChar(&byte))
            return std::nullopt;
        if (uchar(byte) != 0xFF) {
            // Bytes between segments, which libjpeg passes over too; but not for ever.
            if (++stray > MaxStrayBytes)
                return std::nullopt;
            continue;
        }
        uchar marker = 0xFF;
        while (marker == 0xFF) { // fill bytes before the marker
            if (!device.getChar(&byte))
                return std::nullopt;
            marker = uchar(byte);
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // no segment follows these
        if (marker == 0xD9)
            return std::nullopt; // the end, before any scan

        const QByteArray lengthBytes = device.read(2);
        if (lengthBytes.size() != 2)
            return std::nullopt;
        const int length = qFromBigEndian<quint16>(lengthBytes.constData()) - 2;
        if (length < 0)
            return std::nullopt;
        if (!(isFrameMarker(marker) || marker == 0xDA)) {
            if (device.skip(length) != length)
                return std::nullopt;
            continue;
        }
        const QByteArray segment = device.read(length);
        const auto at = [&](qsizetype i) { return i < segment.size() ? uchar(segment[i]) : 0; };
        if (marker != 0xDA) {
            if (frameMarker)
                continue; // libjpeg takes the first frame
            frameMarker = marker;
            height = qint64(at(1)) << 8 | at(2);
            width = qint64(at(3)) << 8 | at(4);
            for (int i = 0; i < at(5); ++i) {
                const uchar sampling = at(6 + 3 * i + 1);
                components.push_back({std::max(1, sampling >> 4), std::max(1, sampling & 0x0F)});
            }
            continue;
        }
        if (!frameMarker || components.empty())
            return std::nullopt;
        // In the first scan's header, the number of components it holds comes first.
        const bool someComponents = components.size() > 1 && size_t(at(0)) < components.size();
        return JpegFrame{isProgressive(*frameMarker) || someComponents,
                         coefficientBytes(width, height, components)};
    }
}

} // namespace picture
