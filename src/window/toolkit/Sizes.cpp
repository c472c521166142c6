/*
 * Converts twips to whole pixels at the form's dpi.
 */
#include "window/toolkit/Sizes.h"

#include "window/toolkit/Twips.h"

#include <QWidget>

#include <cmath>

namespace toolkit {

int checkedPixels(const Form &form, float twips)
{
    if (!std::isfinite(twips) || twips < 0)
        throw Error(ErrorNumber::InvalidPropertyValue);
    const double pixels = pixelsFromTwips(twips, form.dpi());
    // Compared as a double, because casting an out-of-range value to int is undefined.
    if (pixels > QWIDGETSIZE_MAX)
        throw Error(ErrorNumber::InvalidPropertyValue);
    return static_cast<int>(pixels);
}

} // namespace toolkit
