#pragma once

#include "RowDecoder.h"

namespace picture::raster {

// A GIF's first frame through giflib, on its logical screen: the screen is the picture, the frame
// is cut to it, and what the frame leaves of the screen is transparent. Rows are decoded one by
// one (interlaced frames too, delivered in order) and only as far down as the rows asked for.
// Fails with Undecodable when there is no frame, when a frame claims more pixels than its data
// could hold, or when the pixels do not decode or name colours their table does not have.
OpenedDecoder openGif(Bytes bytes);

} // namespace picture::raster
