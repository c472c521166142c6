#pragma once

// The display the pictures are drawn for.

#include <cstdint>
#include <vector>

namespace picture {

// The ICC profile of the display the pictures are shown on (empty: sRGB); every render after it
// converts the pictures' colours to it. From any thread.
void setDisplayProfile(std::vector<std::uint8_t> profile);

} // namespace picture
