#include "window/toolkit/LoadPicture.h"

#include "window/toolkit/Busy.h"
#include "window/toolkit/Error.h"

namespace toolkit {

Picture LoadPicture(const std::string &path)
{
    if (path.empty())
        return {};
    // Opening reads little, but a slow disk or a reader that scans the file can take a while.
    picture::LoadResult result;
    whileBusy([&] { result = picture::load(path); });
    if (result.errorNumber != picture::NoError)
        throw Error(result.errorNumber);
    result.picture.setPath(path);
    return std::move(result.picture);
}

} // namespace toolkit
