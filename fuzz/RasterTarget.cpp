// Pictures that Qt's image readers take: every raster format they know, not only the four the
// file list offers, since the loader goes by content and not by name.

#include "LoadAndRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzing::loadAndRender(data, size, picture::FormatFamily::Raster);
}
