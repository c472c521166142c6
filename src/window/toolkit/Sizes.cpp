#include "window/toolkit/Sizes.h"

#include <QWidget>

#include <cmath>

namespace toolkit {

int checkedPixels(const Form &form, float twips)
{
    if (!std::isfinite(twips) || twips < 0)
        throw Error(ErrorNumber::InvalidPropertyValue);
    const double pixels = std::round(double(twips) * form.dpi() / 1440.0);
    if (pixels > QWIDGETSIZE_MAX)
        throw Error(ErrorNumber::InvalidPropertyValue);
    return static_cast<int>(pixels);
}

} // namespace toolkit
