#pragma once

#include "window/toolkit/NameList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace toolkit {

// One reading of a folder, sorted as a person expects: what the folder list and the file list
// show of it.
struct Listing
{
    std::string path;
    std::vector<std::string> folders;
    NameList files;
    std::uint64_t fingerprint = 0; // of the entries as read, before sorting
};

// Reads a folder (see readFolder) and sorts its entries, off the window's thread: while that
// takes longer than busyPatience the window keeps painting and shows the busy cursor, and the
// user's input waits for the caller. Within one action of the user a folder is read once, so
// the folder list and the file list that follows it share a listing. When `earlier` is a
// listing of the same folder with the same entries, it is what comes back, without sorting
// anew. Fails as readFolder does.
std::shared_ptr<const Listing> listFolder(const std::string &path,
                                          const std::shared_ptr<const Listing> &earlier = {});

} // namespace toolkit
