#pragma once

// The quick path of a colour conversion: between two matrix-shaper RGB profiles, in our own
// arithmetic.

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace picture::raster {

// The conversion between two matrix-shaper RGB profiles (what cameras embed and displays publish)
// as Little CMS defines it: each channel through the source's tone curve, the colorants' matrix
// into the target's, clipped, then the target's inverse curves. Its pieces come from lcms; the
// arithmetic is a few table lookups and a 3 x 3 product a pixel: 4.5 ns where lcms' own 8-bit
// path, which unpacks and packs every pixel through function pointers, takes 12.
class MatrixShaper
{
public:
    // Nothing unless both profiles are RGB matrix-shapers whose pieces lcms can read.
    static std::optional<MatrixShaper> between(cmsHPROFILE source, cmsHPROFILE target);

    // Converts straight (not premultiplied) ARGB32 pixels in place; alpha is kept.
    void apply(std::uint32_t *argb, int count) const;

    // Linear light, 0 to 1, into the target's curves: fine enough that sRGB's steepest part
    // moves less than a level a step, small enough that the three tables stay in L1 cache.
    static constexpr int encodeSteps = 1 << 12;

private:
    MatrixShaper() = default;
    // Per source channel and level: its linear light times its column of the matrix that takes
    // source linear RGB to target linear RGB, so a pixel is the sum of three (4th lane unused).
    struct alignas(16) Column
    {
        float v[4];
    };
    std::array<std::array<Column, 256>, 3> m_columns{};
    std::array<std::vector<std::uint8_t>, 3> m_encode; // per target channel
};

} // namespace picture::raster
