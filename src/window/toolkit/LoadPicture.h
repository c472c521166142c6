#pragma once

// Loading a picture from a file, as the window's code asks for one.

#include "picture/Picture.h"

#include <string>

namespace toolkit {

using Picture = picture::Picture;

// The picture in the file at `path`, which it keeps as its path; an empty path gives an empty
// picture. A file that is missing, unreadable or no picture fails with an Error whose number is
// above 0. The file is read off the window's thread while the window keeps painting; the user's
// input waits for the caller (see work::keepPaintingWhile).
Picture LoadPicture(const std::string &path);

} // namespace toolkit
