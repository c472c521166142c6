/*
 * Works out the size at which a picture is shown, fitted to a field or zoomed by a list entry. The
 * percentage functions throw Error on bad input; zoomedView chains them and turns that into an
 * empty result. Fitting rounds to a whole percentage first, so the picture may fall slightly short
 * of the field.
 */
#include "display/Scale.h"

#include "error/Error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace display {

int16_t fitPercentage(float field, float natural)
{
    // Float division by zero would not throw; its infinity or NaN would end as Overflow below.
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

double zoomPercent(int16_t index)
{
    // Entry 0 is refused too: its percentage of 0 would shrink the picture to nothing.
    if (index < 1 || index >= int16_t(std::size(zoomEntries)))
        throw Error(ErrorNumber::InvalidPropertyValue);
    return zoomEntries[index].percent;
}

double zoomFactor(int16_t index)
{
    return zoomPercent(index) / 100.0;
}

float zoomedSize(int16_t index, float size)
{
    return static_cast<float>(zoomFactor(index) * double(size));
}

std::optional<Size> zoomedView(int16_t index, Size field, Size natural)
{
    try {
        if (index == -1)
            return natural;
        if (index == 0) {
            // The tighter axis decides: 400 by 400 in a field of 300 by 200 gives 75 and 50, so
            // 200 by 200.
            const int16_t percent = std::min(fitPercentage(field.width, natural.width),
                                             fitPercentage(field.height, natural.height));
            return Size{fittedSize(percent, natural.width), fittedSize(percent, natural.height)};
        }
        return Size{zoomedSize(index, natural.width), zoomedSize(index, natural.height)};
    } catch (const Error &) {
        return std::nullopt;
    }
}

std::string scaleCaption(double number)
{
    // Holds even the largest double: 309 digits, sign and terminator.
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0f", number);
    return std::string("Darstellung: ") + digits + " %";
}

} // namespace display
