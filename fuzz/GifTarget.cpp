// GIF's decoder on its own, from the picture's bytes to rows, as the engine drives it.

#include "DecodeViews.h"

#include "picture/raster/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F')
        return -1;
    return fuzzing::decodeViews(picture::raster::openGif({data, size}));
}
