#pragma once

#include "RowDecoder.h"

namespace picture::raster {

// JPEG through libjpeg-turbo, decoding straight from the picture's bytes: DCT-scaled, cut to the
// columns asked for, stopping after the last row asked for. CMYK and YCCK pictures are converted
// to RGB through their embedded profile (or a default one); an RGB or grey picture's profile is
// left in its header for the engine. A header whose pixels cannot fit in the memory a render may
// have (progressive files keep every coefficient) fails with OutOfMemory; one whose data are too
// few to fill its size fails with Undecodable.
OpenedDecoder openJpeg(Bytes bytes);

} // namespace picture::raster
