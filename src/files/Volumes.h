#pragma once

// The mounted volumes a person picks from, and the volume a path lies on.

#include <string>
#include <vector>

namespace files {

// A mounted volume a person would pick: the root, separate home or data volumes, removable
// and network media.
struct Volume
{
    std::string root; // the mount path, the file system's own bytes
    std::string label; // the volume's name, empty when it has none
};

// The volumes of the system, the root first, then by mount path; never pseudo file systems.
std::vector<Volume> pickableVolumes();

// The mount path of the volume that holds `path`.
std::string volumeOf(const std::string &path);

} // namespace files
