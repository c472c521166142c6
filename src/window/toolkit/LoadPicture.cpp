#include "window/toolkit/LoadPicture.h"

#include "error/Error.h"
#include "window/toolkit/Busy.h"

#include "picture/Loader.h"

namespace toolkit {

Picture LoadPicture(const std::string &path)
{
    if (path.empty())
        return {};
    // Opening reads little, but a slow disk or a reader that scans the file can take a while.
    Result<Picture> result = Picture();
    whileBusy([&] { result = picture::load(path); });
    if (!result.ok())
        throw Error(result.error());
    Picture picture = std::move(result).value();
    picture.setPath(path);
    return picture;
}

} // namespace toolkit
