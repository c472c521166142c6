#pragma once

// The colour profile of the display the pictures are shown on, as the desktop publishes it.

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace platform {

// Hands the pictures the display's profile, from the running Qt application: on X11 the one the
// root window publishes in _ICC_PROFILE (as colour managers such as colord set it); elsewhere,
// or without one, the display counts as sRGB. Once, before the first picture is drawn.
void useDisplayProfile();

// The _ICC_PROFILE property of screen `screen`'s root window; empty when there is none, it is
// no 8-bit data, or it is larger than any profile a display would have.
std::vector<std::uint8_t> rootWindowProfile(xcb_connection_t *connection, int screen);

} // namespace platform
