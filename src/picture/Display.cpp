/*
 * Passes the display's ICC profile on to the raster engine.
 */
#include "picture/Display.h"

#include "raster/ColourTransform.h"

namespace picture {

void setDisplayProfile(std::vector<std::uint8_t> profile)
{
    raster::setDisplayProfile(std::move(profile));
}

} // namespace picture
