// Colour conversion from ICC profiles that pictures embed: Little CMS parses them, our code
// picks what it can use and converts pixels. The first byte says how the rest is used: bits 0-1
// as an RGB (0), CMYK (1) or inverted CMYK (2, 3) profile; bit 2 splits the rest in two, the
// second half the display's profile.

#include "picture/raster/ColourTransform.h"

#include <array>
#include <cstddef>
#include <cstdint>

using picture::raster::Bytes;
using picture::raster::ColourTransform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return -1;
    const std::uint8_t mode = data[0];
    Bytes profile(data + 1, size - 1);
    Bytes display;
    if ((mode & 4) != 0) {
        display = profile.subspan(profile.size() / 2);
        profile = profile.first(profile.size() / 2);
    }
    // Every grey level, in every alpha, as pixels of a picture.
    std::array<std::uint32_t, 1024> argb{};
    std::array<std::uint8_t, 4 * argb.size()> cmyk{};
    for (std::size_t i = 0; i < argb.size(); ++i) {
        const std::uint32_t a = i < 512 ? 0xff : std::uint32_t(i * 7 % 256);
        const std::uint32_t v = std::uint32_t(i % 256) * a / 255;
        argb[i] = a << 24 | v << 16 | (a - v) << 8 | v / 2;
        for (std::size_t c = 0; c < 4; ++c)
            cmyk[4 * i + c] = std::uint8_t(i * (c + 3));
    }
    if ((mode & 3) == 0) {
        const auto transform = ColourTransform::fromRgb(profile, display);
        if (!transform)
            return -1;
        transform->apply(argb.data(), int(argb.size()));
    } else {
        const auto transform = ColourTransform::fromCmyk(profile, (mode & 2) != 0, display);
        transform.applyCmyk(cmyk.data(), argb.data(), int(argb.size()));
    }
    // What comes out is premultiplied ARGB32 still.
    for (const std::uint32_t p : argb) {
        const std::uint32_t a = p >> 24;
        if (((p >> 16) & 0xff) > a || ((p >> 8) & 0xff) > a || (p & 0xff) > a)
            __builtin_trap();
    }
    return 0;
}
