#pragma once

// Places and sizes of controls, in twips.

namespace toolkit {

// Places and sizes are 32-bit floats in twips, 1/1440 inch.
struct Bounds
{
    float Left = 0;
    float Top = 0;
    float Width = 0;
    float Height = 0;
};

struct Extent
{
    float Width = 0;
    float Height = 0;
};

struct Color
{
    int red = 0;
    int green = 0;
    int blue = 0;
};

} // namespace toolkit
