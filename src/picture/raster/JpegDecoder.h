#pragma once

// The JPEG decoder, through libjpeg-turbo.

#include "RowDecoder.h"

#include <cstddef>

namespace picture::raster {

class Jobs;

// Below this much compressed data (some 4 ms of Huffman decoding) a decode is not cut.
inline constexpr std::size_t StripedFromBytes = std::size_t(256) << 10;

// A JPEG decoded straight from the picture's bytes: DCT-scaled, cut to the columns asked for,
// stopping after the last row asked for. CMYK and YCCK pictures are converted to RGB through
// their embedded profile (or a default one); an RGB or grey picture's profile is left in its
// header for the engine. A header whose pixels cannot fit in the memory a render may have
// (progressive files keep every coefficient) fails with OutOfMemory; one whose data are too few
// to fill its size fails with Undecodable.
// Baseline files decode in stripes side by side (cut at their restart intervals, or where a walk
// over their codes finds the rows' starts) on `jobs` when given, else on the jobs each decode
// brings in its request (on the calling thread alone without), when the rows asked for take at
// least `stripedFrom` bytes of compressed data (the tests cut smaller ones too).
OpenedDecoder openJpeg(Bytes bytes);
OpenedDecoder openJpeg(Bytes bytes, Jobs *jobs, std::size_t stripedFrom = StripedFromBytes);

} // namespace picture::raster
