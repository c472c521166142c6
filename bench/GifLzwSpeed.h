#pragma once

#include <string>

namespace bench {

// Prints how fast a GIF's LZW data expand to colour indexes, every pixel of the frame: giflib's
// DGifGetLine (a pixel at a time) beside our reader (a string at a time), in ns a pixel.
void gifLzwSpeed(const std::string &gifPath);

} // namespace bench
