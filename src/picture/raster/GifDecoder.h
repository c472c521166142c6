#pragma once

// The GIF decoder: a GIF's first frame, and the check of all of its pixel data.

#include "RowDecoder.h"

#include <stop_token>

namespace picture::raster {

// A GIF's first frame on its logical screen: the screen is the picture, the frame is cut to it,
// and what the frame leaves of the screen is transparent. giflib reads the records up to the
// frame; its pixels come from our own LZW reader (GifLzw.h), row by row and only as far down as
// the rows asked for. An interlaced frame is read once, its rows delivered in order (those that
// come before their turn wait as indexes, or reduced as the sums of their boxes). Fails with
// Undecodable when there is no frame, when a frame claims more pixels than its data could hold
// or shows more than 2^31 of them (no photograph; summing them would take longer than a file
// may), or when the pixels do not decode or name colours their table does not have.
OpenedDecoder openGif(Bytes bytes);

// The verdict on the whole first frame, for a check kept with the picture's bytes: Drawn when
// every pixel of the frame (also where it reaches past the screen) comes from its LZW data
// before they end or break, and each names a colour the frame has; Undecodable otherwise, and
// where there is no frame (openGif() may still refuse a whole frame: one of too many pixels).
// Follows the whole stream code by code without producing a pixel: some 5 ns a code, 1.6 ns a
// pixel of a 24 MP photo, about a millisecond for a gigapixel of the longest strings. Cancelled
// once `stop` is asked.
RenderOutcome checkGif(Bytes bytes, const std::stop_token &stop = {});

} // namespace picture::raster
