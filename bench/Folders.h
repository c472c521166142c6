#pragma once

#include <string>

// Folders of many files: how long the window takes to open one and to refilter it by a type
// box, and what it costs in memory while there and after leaving it.
namespace bench {

// Makes the folders in a temporary folder, measures each in a fresh process of `self`, prints
// a table, and removes them again.
void bigFolders(const std::string &self);

// The fresh process: `root` holds the folder `name`; prints its figures on one line.
int bigFolderChild(const std::string &root, const std::string &name);

} // namespace bench
