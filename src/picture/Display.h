#pragma once

// The display the pictures are drawn for, and how its colour profile is found.

#include <cstdint>
#include <vector>

struct xcb_connection_t;

namespace picture {

// The ICC profile of the display the pictures are shown on (empty: sRGB); every render after it
// converts the pictures' colours to it. From any thread.
void setDisplayProfile(std::vector<std::uint8_t> profile);

// Sets the display's profile once at start, from the running Qt application: on X11 the one the
// root window publishes in _ICC_PROFILE (as colour managers such as colord set it); elsewhere,
// or without one, the display counts as sRGB.
void useDisplayProfile();

// The _ICC_PROFILE property of screen `screen`'s root window; empty when there is none, it is
// no 8-bit data, or it is larger than any profile a display would have.
std::vector<std::uint8_t> rootWindowProfile(xcb_connection_t *connection, int screen);

} // namespace picture
