#pragma once

#include <cstdint>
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

// The zoom entries from 1 on: 25 %, 50 %, 100 %, 200 %, 400 %, …
double zoomFactor(int16_t index);
double zoomPercent(int16_t index);
float zoomedSize(int16_t index, float size);

// "Darstellung: 241 %": the number in decimal, without fraction digits.
std::string scaleCaption(double number);

} // namespace display
