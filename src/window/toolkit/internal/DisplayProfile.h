#pragma once

// The display's colour profile, read at start and handed to the picture engine.

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace toolkit {

// Hands the display's ICC profile to the picture engine, once at start: on X11 the one the root
// window publishes in _ICC_PROFILE (as colour managers such as colord set it); elsewhere, or
// without one, the display counts as sRGB.
void useDisplayProfile();

// The _ICC_PROFILE property of screen `screen`'s root window; empty when there is none, it is
// no 8-bit data, or it is larger than any profile a display would have.
std::vector<std::uint8_t> rootWindowProfile(xcb_connection_t *connection, int screen);

} // namespace toolkit
