#pragma once

// The raster engine's picture: the decoder, the resampler, the colour conversion and the turn
// upright, put together for each render.

#include "JudgedSnapshot.h"
#include "RowDecoder.h"

#include "picture/Picture.h"

#include <QByteArray>

#include <memory>

namespace picture::raster {

// A picture drawn by the raster engine: at each render its decoder decodes, from the bytes the
// picture owns, only the rows and columns the view shows, at the coarsest of its own scales that
// is still fine enough; the resampler brings them to the view's resolution, the picture's profile
// to the display's colours, and its orientation upright.
// Whether it can be shown at all is judged once over all of its data (by its first render that
// decodes them all, or by a check beside it) and kept with the snapshot: damage anywhere makes
// every render fail, whatever part it shows.
// `decoder` reads `snapshot`'s bytes, which the picture keeps for as long as it lives.
std::shared_ptr<Source> rasterPicture(std::shared_ptr<JudgedSnapshot> snapshot,
                                      std::unique_ptr<RowDecoder> decoder);
std::shared_ptr<Source> rasterPicture(QByteArray snapshot, std::unique_ptr<RowDecoder> decoder);

} // namespace picture::raster
