#pragma once

#include "error/Result.h"

#include <QFile>

#include <memory>
#include <string>

namespace picture {

// Opens `path` (the file system's own bytes) for reading, only if it names a regular file.
// Never blocks, whatever the name stands for.
Result<std::unique_ptr<QFile>> openRegularFile(const std::string &path);

} // namespace picture
