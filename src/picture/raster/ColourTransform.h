#pragma once

#include "RowDecoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace picture::raster {

// A picture's colours converted to what the display shows, by Little CMS: from the picture's
// embedded ICC profile to sRGB, or to the display's own profile when it publishes one. 8 bits a
// channel, perceptual intent (see the .cpp). Transforms are cached per profile pair, and one
// transform may be applied on several threads at once. Copying shares the transform.
class ColourTransform
{
public:
    // An embedded RGB (or grey) profile to sRGB, or to `display` when it is not empty; an empty
    // `profile` stands for sRGB. Nothing when there is nothing to do (sRGB to sRGB) or the
    // profile is unusable (the picture is then shown as stored).
    static std::optional<ColourTransform> fromRgb(Bytes profile, Bytes display);
    // CMYK pixels (`inverted`: Adobe's inverted CMYK/YCCK JPEGs) through `profile`, or through a
    // default CMYK profile (SWOP) when it is empty or unusable.
    static ColourTransform fromCmyk(Bytes profile, bool inverted, Bytes display);

    // Converts premultiplied ARGB32 pixels in place; alpha is kept.
    void apply(std::uint32_t *argb, int count) const;
    // Converts `count` CMYK pixels (4 bytes each, C M Y K) into opaque ARGB32.
    void applyCmyk(const std::uint8_t *cmyk, std::uint32_t *argb, int count) const;

    struct Handle;

private:
    explicit ColourTransform(std::shared_ptr<const Handle> handle);
    std::shared_ptr<const Handle> m_handle;
};

// The display's ICC profile, set once at start by the toolkit; empty for an sRGB display.
void setDisplayProfile(std::vector<std::uint8_t> profile);
std::shared_ptr<const std::vector<std::uint8_t>> displayProfile();

} // namespace picture::raster
