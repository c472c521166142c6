#pragma once

#include "picture/FormatFamily.h"

#include <cstddef>
#include <cstdint>

// What every fuzz target does with its input: the bytes become a picture file that goes through
// the real loader and is rendered as the window shows it.
namespace fuzzing {

// The views rendered: the whole picture fitted into the display field of a 1920 x 1080 screen,
// and the top-left of it at 400 %.
inline constexpr int ViewWidth = 1920;
inline constexpr int ViewHeight = 880;

// Loads `size` bytes at `data` as a file and renders both views. -1 for bytes of another format
// family than `family`, which the fuzzer then does not keep; 0 otherwise.
int loadAndRender(const uint8_t *data, size_t size, picture::FormatFamily family);

} // namespace fuzzing
