#pragma once

// What kind of medium a file lies on, for work that only pays where reading is cheap.

#include <string>

namespace files {

// Whether the file system that holds `path` lies on a disk built into the machine: a local
// file system of the kernel's own (not a network's, not FUSE) on no removable or USB device.
// False when it cannot be told.
bool onFixedDisk(const std::string &path);

} // namespace files
