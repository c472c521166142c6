#pragma once

#include "picture/raster/RowDecoder.h"

#include <cstddef>
#include <cstdint>

// What the raster decoders' fuzz targets do with a decoder: ask it for the views the engine asks
// for, and hold it to the seam's contract.
namespace fuzzing {

// Decodes the picture whole (or, when large, its top rows), then a window in its middle, then
// reduced for a small field, and aborts when rows come out of order, too many or too few. 0, as
// libFuzzer wants it.
int decodeViews(const picture::raster::OpenedDecoder &opened);

} // namespace fuzzing
