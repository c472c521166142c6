#pragma once

#include "error/Result.h"
#include "picture/Picture.h"

#include <stop_token>
#include <string>

// The picture loader: a file's bytes in, an opened picture out.
namespace picture {

// Reads the file at `path` (the file system's own bytes) whole into a snapshot the picture
// keeps, closes it, and opens the picture from those bytes: its format, its natural size. An
// empty path gives an empty picture and no failure. Each call reads the file anew. Like
// render(), it may run on a thread other than the one that uses the picture. Fails with
// FileNotFound, PathNotFound, PathFileAccessError, InvalidPicture or OutOfMemory; once `stop`
// is asked, soon, with PathFileAccessError.
Result<Picture> load(const std::string &path, const std::stop_token &stop = {});

// Whether the work ahead renders the file at `path`, told by its first bytes as load() tells its
// format; false when they cannot be read.
bool drawnAhead(const std::string &path);

} // namespace picture
