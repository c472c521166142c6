#pragma once

// The bounds an ICC profile must keep before Little CMS is given it to build.

#include "RowDecoder.h"

#include <cstdint>

namespace picture::raster {

// The longest float pipeline (multi-process elements, the D2Bx and B2Dx tags) a profile may
// hold, the most segments a curve of one may have and the most inputs a table of one may take.
// Real profiles have a handful of elements and segments, and tables from the 3 or 4 channels of
// a picture. Little CMS builds a pipeline in time that grows with the square of its elements
// (20 000 took 7 s), evaluates a segmented curve by walking its segments and a table by visiting
// 2^inputs corners, and samples the whole pipeline at some 36 000 to 84 000 points: at these
// bounds a picture with 16 tables in its profile took 0.1 s to show.
inline constexpr std::uint32_t MaxPipelineElements = 16;
inline constexpr std::uint32_t MaxCurveSegments = 16;
inline constexpr std::uint32_t MaxTableInputs = 4;

// Whether an ICC profile's pipelines stay within those bounds, read from its tag table without
// parsing the rest: what Little CMS may be given to build. Says yes to what is no profile at
// all, which lcms refuses by itself and at once.
bool withinProfileLimits(Bytes profile);

} // namespace picture::raster
