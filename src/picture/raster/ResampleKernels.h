#pragma once

// The resampler's inner loops, on SSE2 where the machine has it (every x86-64 does), two or four
// outputs at a time on AVX2 where the processor has that, in plain C++ elsewhere; all give the
// same bits. Pixels are premultiplied ARGB32; filtered rows hold 4 int16 channels a pixel, in the
// pixel's byte order, with 6 bits below a channel's 8; weights are int16 with 14 fractional bits.

#include <cstdint>

namespace picture::raster::kernels {

constexpr int weightBits = 14;
constexpr int rowBits = 6; // below a channel's 8 in filtered rows

// For each of `width` outputs x: the `count` pixels from pixels[first[x]] weighted by
// weights[x * count + k], into out[4 * x ...].
void filterRow(const std::uint32_t *pixels, const int *first, const std::int16_t *weights,
               int count, int width, std::int16_t *out);

// Blends `count` filtered rows by `weights` into `width` pixels of `out`, premultiplied: every
// channel within 0 and 255, every colour within its alpha.
void blendRows(const std::int16_t *const *rows, const std::int16_t *weights, int count, int width,
               std::uint32_t *out);

// sums[i] (= or +=) weight * row[i] for the `values` channels of a filtered row.
void accumulate(const std::int16_t *row, std::int16_t weight, bool first, int values,
                std::int32_t *sums);
// `width` pixels from the sums of accumulate(), as blendRows() makes them.
void packSums(const std::int32_t *sums, int width, std::uint32_t *out);

} // namespace picture::raster::kernels
