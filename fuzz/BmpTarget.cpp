// Our BMP reader on its own, from the picture's bytes to rows, as the engine drives it.

#include "DecodeViews.h"

#include "picture/raster/BmpDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || data[0] != 'B' || data[1] != 'M')
        return -1;
    return fuzzing::decodeViews(picture::raster::openBmp({data, size}));
}
