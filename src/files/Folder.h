#pragma once

// Reading a folder's entries, and the folders a window's lists start on.

#include "files/NameList.h"

#include <string>
#include <vector>

// Reading folders for the directory and file lists. Names and paths are the file system's own
// bytes; they need not be valid UTF-8.
namespace files {

struct FolderEntries
{
    std::vector<std::string> folders; // subfolders, also through links
    NameList files; // regular files, also through links
};

// The entries of a folder, hidden ones (a leading dot) left out, in no particular order.
// Fails with PathNotFound or PathFileAccessError, with a German sentence naming the folder.
FolderEntries readFolder(const std::string &path);

// An absolute, lexically normal path without a trailing separator (but for the root).
std::string normalFolderPath(const std::string &path);

// Where a window's lists start: the current folder, or the home folder when that cannot be
// read, or the root.
std::string findStartFolder();

} // namespace files
