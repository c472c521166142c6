#pragma once

// How the list boxes read a folder: once per user action, off the window's thread.

#include "files/Listing.h"

#include <memory>
#include <string>

namespace toolkit {

// Reads and sorts a folder while the window keeps painting: the busy cursor shows once it takes
// longer than the patience, and the user's input waits for the caller. Within one action of the
// user a folder is read once, so the folder list and the file list that follows it share a
// listing. When `earlier` is a listing of the same folder with the same entries, it is what
// comes back, without sorting anew; and without reading, when the folder's stamp shows that
// nothing changed since. Fails as files::readFolder does.
std::shared_ptr<const files::Listing>
listFolder(const std::string &path, const std::shared_ptr<const files::Listing> &earlier = {});

} // namespace toolkit
