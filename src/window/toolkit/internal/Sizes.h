#pragma once

// Sizes set in twips, turned into a widget's pixels and checked.

#include "error/Error.h"
#include "window/toolkit/Form.h"

namespace toolkit {

// The pixels of a size set in twips; refuses what a widget cannot take.
int checkedPixels(const Form &form, float twips);
// The same at `dpi`, for work away from the form's thread.
int checkedPixels(float twips, double dpi);

} // namespace toolkit
