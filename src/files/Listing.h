#pragma once

// One reading of a folder, sorted for the lists, and the stamp that tells whether it is still
// current.

#include "files/NameList.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace files {

// What tells a folder's state without reading it: where it is and when it last changed, in its
// entries or its permissions. Zero for a folder that cannot be stat'ed.
struct FolderStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};

    bool operator==(const FolderStamp &other) const
    {
        return device == other.device && inode == other.inode
                && changed.tv_sec == other.changed.tv_sec
                && changed.tv_nsec == other.changed.tv_nsec;
    }
};

// One reading of a folder, sorted as a person expects: what the folder list and the file list
// show of it.
struct Listing
{
    std::string path;
    std::vector<std::string> folders;
    NameList files;
    std::uint64_t fingerprint = 0; // of the entries as read, before sorting
    FolderStamp stamp; // the folder's, just before it was read
    // Read well after its entries last changed: on a file system with coarse times, a change
    // made after the reading still shows in the stamp.
    bool settled = false;
};

// The folder's stamp as it is now.
FolderStamp stampOf(const std::string &path);

// Reads a folder (see readFolder) and sorts its entries; `stamp` is the folder's, taken just
// before. When `earlier` is a listing of the same folder with the same entries, it is what comes
// back, without sorting anew. Blocks for as long as the file system takes; fails as readFolder
// does.
std::shared_ptr<const Listing> readListing(const std::string &path, const FolderStamp &stamp,
                                           const std::shared_ptr<const Listing> &earlier);

} // namespace files
