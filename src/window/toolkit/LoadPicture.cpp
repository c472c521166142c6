#include "window/toolkit/LoadPicture.h"

#include "window/toolkit/Error.h"

namespace toolkit {

Picture LoadPicture(const std::string &path)
{
    picture::LoadResult result = picture::load(path);
    if (result.errorNumber != picture::NoError)
        throw Error(result.errorNumber);
    result.picture.setPath(path);
    return std::move(result.picture);
}

} // namespace toolkit
