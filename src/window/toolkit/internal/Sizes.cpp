/*
 * Turns sizes in twips into whole pixels, throwing InvalidPropertyValue for negative, non-finite
 * or oversized ones.
 */
#include "window/toolkit/internal/Sizes.h"

#include "window/toolkit/internal/Twips.h"

#include <QWidget>

#include <cmath>

namespace toolkit {

int checkedPixels(const Form &form, float twips)
{
    return checkedPixels(twips, form.dpi());
}

int checkedPixels(float twips, double dpi)
{
    if (!std::isfinite(twips) || twips < 0)
        throw Error(ErrorNumber::InvalidPropertyValue);
    const double pixels = pixelsFromTwips(twips, dpi);
    // Checked while still a double, since casting one beyond int's range would be undefined.
    if (pixels > QWIDGETSIZE_MAX)
        throw Error(ErrorNumber::InvalidPropertyValue);
    return static_cast<int>(pixels);
}

} // namespace toolkit
