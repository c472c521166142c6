#include "window/toolkit/LoadPicture.h"

#include "error/Error.h"
#include "picture/Loader.h"
#include "work/Wait.h"

namespace toolkit {

Picture LoadPicture(const std::string &path)
{
    if (path.empty())
        return {};
    // The file is read whole: from a slow medium that takes seconds, which the window spends
    // painting.
    Result<Picture> result = Picture();
    work::keepPaintingWhile([&] { result = picture::load(path); });
    if (!result.ok())
        throw Error(result.error());
    Picture picture = std::move(result).value();
    picture.setPath(path);
    return picture;
}

} // namespace toolkit
