#include "display/Scale.h"

#include "error/Error.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace display {

int16_t fitPercentage(float field, float natural)
{
    if (natural == 0)
        throw Error(ErrorNumber::DivisionByZero);
    const float scaled = field * 100.0f;
    const float quotient = scaled / natural;
    const float whole = std::floor(quotient);
    // NaN fails the range test as well.
    if (!(whole >= std::numeric_limits<int16_t>::min()
          && whole <= std::numeric_limits<int16_t>::max()))
        throw Error(ErrorNumber::Overflow);
    return static_cast<int16_t>(whole);
}

float fittedSize(int16_t percent, float size)
{
    return static_cast<float>(double(float(percent)) * double(size) / 100.0);
}

double zoomFactor(int16_t index)
{
    return std::ldexp(0.25, index - 1);
}

double zoomPercent(int16_t index)
{
    return std::ldexp(25.0, index - 1);
}

float zoomedSize(int16_t index, float size)
{
    return static_cast<float>(zoomFactor(index) * double(size));
}

std::string scaleCaption(double number)
{
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0f", number);
    return std::string("Darstellung: ") + digits + " %";
}

} // namespace display
