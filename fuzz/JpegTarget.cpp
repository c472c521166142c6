// JPEGs, which the raster engine decodes with libjpeg-turbo: the loader, then the renders at fit
// and at 400 % through the decoder, the resampler and the turn upright.

#include "LoadAndRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // What the loader tells a JPEG by; anything else is another target's.
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return -1;
    // A small field: the engine resamples to the view's own pixels, and under the sanitizers a
    // whole screen's worth of them would take most of each run.
    return fuzzing::loadAndRender(data, size, picture::FormatFamily::Raster, QSize(240, 110));
}
