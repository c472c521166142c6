#pragma once

// The orientation an EXIF block gives its picture, read by a reader of our own.

#include "RowDecoder.h"

namespace picture::raster {

// The orientation an EXIF block (an APP1 segment's payload, starting at "Exif\0\0") gives its
// picture: 1 to 8, as the TIFF tag numbers them; 1 (upright as stored) when it gives none or
// cannot be read.
int exifOrientation(Bytes exif);

} // namespace picture::raster
