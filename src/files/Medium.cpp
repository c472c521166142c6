#include "files/Medium.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>

namespace files {

namespace {

// The kernel's own file systems of local disks and of memory, by their magic numbers; FUSE,
// NFS, SMB and the other network file systems are not among them.
constexpr std::array<unsigned long, 15> localFileSystems{
        0xEF53, // ext2, ext3, ext4
        0x58465342, // xfs
        0x9123683E, // btrfs
        0xF2F52010, // f2fs
        0x2FC12FC1, // zfs
        0xCA451A4E, // bcachefs
        0x3153464A, // jfs
        0x52654973, // reiserfs
        0x3434, // nilfs2
        0x01021994, // tmpfs
        0x858458F6, // ramfs
        0x794C7630, // overlayfs, over one of these as a rule
        0x4D44, // vfat
        0x2011BAB0, // exfat
        0x5346544E, // ntfs
};

// A block device on a removable medium or behind USB, as sysfs describes it.
bool removable(dev_t device)
{
    const std::string node =
            "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char resolved[PATH_MAX];
    if (!realpath(node.c_str(), resolved))
        return false; // no block device behind it (tmpfs, btrfs subvolumes, overlays)
    const std::string path(resolved);
    if (path.find("/usb") != std::string::npos || path.find("/mmc") != std::string::npos)
        return true;
    // A partition says it of its disk, one level up.
    for (const std::string &flag : {path + "/removable", path + "/../removable"}) {
        std::ifstream file(flag);
        int value = 0;
        if (file >> value)
            return value != 0;
    }
    return false;
}

} // namespace

bool onFixedDisk(const std::string &path)
{
    struct statfs system
    { };
    struct stat status
    { };
    if (statfs(path.c_str(), &system) != 0 || stat(path.c_str(), &status) != 0)
        return false;
    const auto type = static_cast<unsigned long>(system.f_type);
    if (std::find(localFileSystems.begin(), localFileSystems.end(), type) == localFileSystems.end())
        return false;
    return !removable(status.st_dev);
}

} // namespace files
