// Windows metafiles, through our checks in front of libwmf, libwmf's player and our back end
// that draws with QPainter.

#include "LoadAndRender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Drawing vectors costs by the area drawn, and a field a quarter as wide and high runs the
    // same code several times as often.
    return fuzzing::loadAndRender(data, size, picture::FormatFamily::Metafile,
                                  fuzzing::DisplayField / 4);
}
