#include "picture/Picture.h"

// Until the raster reader lands, every file fails to load.
namespace picture {

LoadResult load(const std::string &path)
{
    if (path.empty())
        return {};
    return {Picture{}, InvalidPicture};
}

} // namespace picture
