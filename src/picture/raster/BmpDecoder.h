#pragma once

// The BMP decoder: Windows and OS/2 bitmaps, read by a reader of our own.

#include "RowDecoder.h"

namespace picture::raster {

// A Windows or OS/2 bitmap, read by our own code straight from the picture's bytes: every header
// version (OS/2's 12- and 16-to-64-byte ones, Windows' 40-byte one with bit fields, the 52- and
// 56-byte ones, V4 and V5 with an embedded profile), 1 to 32 bits a pixel, RLE4 and RLE8, bottom
// up or top down. Rows are delivered top down, cut to the columns asked for. Fails with
// Undecodable for what it does not read and for a header whose pixels the data cannot fill
// (run-length data excepted, which may leave pixels out: those are transparent).
OpenedDecoder openBmp(Bytes bytes);

} // namespace picture::raster
