#include "window/toolkit/LoadPicture.h"

#include "error/Error.h"
#include "picture/Loader.h"
#include "work/Prefetch.h"
#include "work/Wait.h"

#include <chrono>

namespace toolkit {

Picture LoadPicture(const std::string &path)
{
    if (path.empty())
        return {};
    // The file is read whole: from a slow medium that takes seconds, which the window spends
    // painting.
    Result<Picture> result = Picture();
    // A neighbour's picture on its way ahead goes on: the view may wait for it.
    work::holdBackAhead(path);
    work::keepPaintingWhile([&] {
        const auto started = std::chrono::steady_clock::now();
        result = picture::load(path);
        if (result.ok())
            work::readFor(path,
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                                  .count());
    });
    if (!result.ok())
        throw Error(result.error());
    Picture picture = std::move(result).value();
    picture.setPath(path);
    return picture;
}

} // namespace toolkit
