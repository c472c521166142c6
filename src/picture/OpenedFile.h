#pragma once

#include <QFile>

#include <memory>
#include <string>

namespace picture {

struct OpenedFile
{
    std::unique_ptr<QFile> file; // null on failure
    int errorNumber = 0; // a LoadError
};

// Opens `path` (the file system's own bytes) for reading, only if it names a regular file.
// Never blocks, whatever the name stands for.
OpenedFile openRegularFile(const std::string &path);

} // namespace picture
