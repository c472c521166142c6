#pragma once

// Colour management: a picture's colours converted to the display's by Little CMS, and the
// display's profile they are converted to.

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
    // profile is unusable (the picture is then shown as stored). A profile is unusable, and a
    // display profile counts as sRGB, when it breaks the bounds of ProfileLimits.h or its build
    // passes its time or memory budget (see the .cpp). Builds outside any lock: two threads
    // may build the same transform at once.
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

// What a picture's colours need, told at load by its profile's bytes alone: the transform is
// built where it is first applied, on a render's thread (never at load on the window's), and
// kept. Copies share it.
class ColourConversion
{
public:
    // As ColourTransform::fromRgb() and fromCmyk(), into the display's profile as it is then.
    static ColourConversion rgb(std::vector<std::uint8_t> profile);
    static ColourConversion cmyk(std::vector<std::uint8_t> profile, bool inverted);

    // The transform, built at the first call; nothing where fromRgb() gives nothing. Threads
    // asking at once may each build it: none waits for another's build.
    std::optional<ColourTransform> transform() const;

private:
    ColourConversion() = default;
    struct State;
    std::shared_ptr<State> m_state;
};

// The display's ICC profile, set once at start through the picture facade (picture/Display.h);
// empty for an sRGB display.
void setDisplayProfile(std::vector<std::uint8_t> profile);
std::shared_ptr<const std::vector<std::uint8_t>> displayProfile();

} // namespace picture::raster
