#pragma once

#include "picture/Formats.h"

#include <QSize>

#include <cstddef>
#include <cstdint>

// What every fuzz target does with its input: the bytes become a picture file that goes through
// the real loader and is rendered as the window shows it.
namespace fuzzing {

// The display field of a 1920 x 1080 screen.
inline constexpr QSize DisplayField(1920, 880);

// Loads `size` bytes at `data` as a file and renders two views of it: the whole picture fitted
// into `field`, and the top-left `field` of it at 400 %. -1 for bytes of another format family
// than `family`, which the fuzzer then does not keep; 0 otherwise.
int loadAndRender(const uint8_t *data, size_t size, picture::FormatFamily family,
                  QSize field = DisplayField);

} // namespace fuzzing
