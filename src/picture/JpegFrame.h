#pragma once

#include <QIODevice>

#include <optional>

namespace picture {

// What a JPEG's headers say about the memory its decoder takes.
struct JpegFrame
{
    // A progressive file, or one whose first scan holds only some of the components: libjpeg
    // keeps the coefficients of the whole picture for either, however little of it is decoded.
    bool keepsAllCoefficients = false;
    qint64 coefficientBytes = 0; // what libjpeg then allocates for them
};

// Reads the headers of the JPEG in `device` from its start, up to the first scan, and leaves
// the device where it was. Nothing when they cannot be read that far.
std::optional<JpegFrame> readJpegFrame(QIODevice &device);

} // namespace picture
