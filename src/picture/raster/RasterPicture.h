#pragma once

#include "RowDecoder.h"

#include "picture/Picture.h"

#include <QByteArray>

#include <memory>

namespace picture::raster {

// A picture drawn by the raster engine: at each render its decoder decodes, from the bytes the
// picture owns, only the rows and columns the view shows, at the coarsest of its own scales that
// is still fine enough; the resampler brings them to the view's resolution, the picture's profile
// to the display's colours, and its orientation upright.
// `decoder` reads `snapshot`'s bytes, which the picture keeps for as long as it lives.
std::shared_ptr<Source> rasterPicture(QByteArray snapshot, std::unique_ptr<RowDecoder> decoder);

} // namespace picture::raster
