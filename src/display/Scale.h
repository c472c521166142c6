#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The arithmetic of fitting and zooming a picture, in the window's own number types: 32-bit
// floats for sizes in twips, a 16-bit integer for percentages.
namespace display {

// The largest whole percentage at which `natural` fits into `field` on one axis: field × 100
// (a float) over natural (a float), rounded down. Fails with DivisionByZero when natural is 0,
// and with Overflow when the result lies outside the 16-bit range.
int16_t fitPercentage(float field, float natural);

// `size` at `percent` %: product and quotient in double precision, rounded once to a float.
float fittedSize(int16_t percent, float size);

// The zoom list's entries, by their index: the first fits the picture to the field, the others
// zoom it by their percentage.
struct ZoomEntry
{
    const char *caption;
    double percent; // 0 for the field's size
};
inline constexpr ZoomEntry zoomEntries[] = {
        {"Bildfeldgröße", 0}, {"25 %", 25},   {"50 %", 50},
        {"100 %", 100},       {"200 %", 200}, {"400 %", 400},
};

// The zoom entries from 1 on. Fail with InvalidPropertyValue for an index with no such entry.
double zoomFactor(int16_t index);
double zoomPercent(int16_t index);
float zoomedSize(int16_t index, float size);

// A size in twips.
struct Size
{
    float width;
    float height;
};

// The view the zoom entry `index` gives a picture of `natural` size in a field of `field`, as
// BildAnpassen's steps 7 to 9 compute it (index -1, no entry: the natural size); nothing where
// those steps fail. For what is rendered ahead; a test holds it to BildAnpassen's own.
std::optional<Size> zoomedView(int16_t index, Size field, Size natural);

// "Darstellung: 241 %": the number in decimal, without fraction digits.
std::string scaleCaption(double number);

} // namespace display
