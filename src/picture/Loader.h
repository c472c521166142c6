#pragma once

#include "error/Result.h"
#include "picture/Picture.h"

#include <string>

namespace picture {

// Opens the file at `path` (the file system's own bytes) and reads what its natural size needs.
// An empty path gives an empty picture and no failure. Each call opens the file anew. Like
// render(), it may run on a thread other than the one that uses the picture. Fails with
// FileNotFound, PathNotFound, PathFileAccessError, InvalidPicture or OutOfMemory.
Result<Picture> load(const std::string &path);

} // namespace picture
