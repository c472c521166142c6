#pragma once

#include <cmath>

// The one conversion between twips (1/1440 inch) and logical pixels (1/dpi inch).
namespace toolkit {

inline constexpr double twipsPerInch = 1440.0;

// The whole logical pixels that `twips` cover at `dpi`, rounded to the nearest (halves away from
// zero). A double, so that a caller can refuse what an int or a widget cannot hold.
inline double pixelsFromTwips(float twips, double dpi)
{
    return std::round(double(twips) * dpi / twipsPerInch);
}

// The twips that `pixels` cover at `dpi`, worked out as the 32-bit float a size in twips is.
inline float twipsFromPixels(int pixels, double dpi)
{
    return static_cast<float>(pixels) * static_cast<float>(twipsPerInch) / static_cast<float>(dpi);
}

} // namespace toolkit
