/*
 * Chooses which mounts to offer a person and finds the mount a path lies on, both by asking
 * QStorageInfo. The list takes each valid mount through pickable(), drops repeated roots and sorts
 * what is left. The lookup for a single path applies none of these filters, so it can return a
 * mount the list leaves out. No state is kept between calls.
 */
#include "files/Volumes.h"

#include <QFile>
#include <QStorageInfo>

#include <algorithm>
#include <array>
#include <string_view>

namespace files {

namespace {

// File systems that hold no files of a person's: kernel interfaces, containers' layers,
// packaged software images.
constexpr std::array pseudoTypes = {
        std::string_view("autofs"),     std::string_view("binfmt_misc"),
        std::string_view("bpf"),        std::string_view("cgroup"),
        std::string_view("cgroup2"),    std::string_view("configfs"),
        std::string_view("debugfs"),    std::string_view("devpts"),
        std::string_view("devtmpfs"),   std::string_view("efivarfs"),
        std::string_view("fusectl"),    std::string_view("fuse.portal"),
        std::string_view("hugetlbfs"),  std::string_view("mqueue"),
        std::string_view("nsfs"),       std::string_view("overlay"),
        std::string_view("proc"),       std::string_view("pstore"),
        std::string_view("ramfs"),      std::string_view("rpc_pipefs"),
        std::string_view("securityfs"), std::string_view("squashfs"),
        std::string_view("sysfs"),      std::string_view("tracefs"),
        std::string_view("tmpfs"),
};

// Where the system keeps its own mounts.
constexpr std::array systemPlaces = {
        std::string_view("/proc"),    std::string_view("/sys"),      std::string_view("/dev"),
        std::string_view("/run"),     std::string_view("/boot"),     std::string_view("/snap"),
        std::string_view("/var/lib"), std::string_view("/var/snap"), std::string_view("/tmp"),
};

// Compares whole path components: "/dev/shm" is below "/dev", but "/device" is not, as an 'i'
// follows the prefix instead of a slash. `place` must therefore end without a slash.
bool below(std::string_view path, std::string_view place)
{
    return path == place
            || (path.size() > place.size() && path.substr(0, place.size()) == place
                && path[place.size()] == '/');
}

// The order of the tests decides. "/" passes before its type is looked at, so a system running
// from an overlay still shows its root. The type comes before the place, so a squashfs below
// /run/media is refused. /run/media comes before systemPlaces, whose "/run" would otherwise refuse
// it.
bool pickable(const QStorageInfo &volume)
{
    const std::string root = QFile::encodeName(volume.rootPath()).toStdString();
    if (root == "/")
        return true;
    const std::string type = volume.fileSystemType().toStdString();
    if (std::find(pseudoTypes.begin(), pseudoTypes.end(), type) != pseudoTypes.end())
        return false;
    // Desktops mount removable media below /run/media.
    if (below(root, "/run/media"))
        return volume.isReady();
    for (std::string_view place : systemPlaces)
        if (below(root, place))
            return false;
    return volume.isReady();
}

} // namespace

std::vector<Volume> pickableVolumes()
{
    std::vector<Volume> volumes;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !pickable(volume))
            continue;
        // The root goes back to the file system's bytes, while the label, meant for display,
        // becomes UTF-8.
        Volume entry{QFile::encodeName(volume.rootPath()).toStdString(),
                     volume.name().toStdString()};
        // A path mounted over twice shows once.
        if (std::none_of(volumes.begin(), volumes.end(),
                         [&](const Volume &v) { return v.root == entry.root; }))
            volumes.push_back(std::move(entry));
    }
    // "/" is a prefix of every other mount path, so it sorts first.
    std::sort(volumes.begin(), volumes.end(),
              [](const Volume &a, const Volume &b) { return a.root < b.root; });
    return volumes;
}

std::string volumeOf(const std::string &path)
{
    const QStorageInfo volume(QFile::decodeName(QByteArray::fromStdString(path)));
    // With no valid volume for the path, the answer falls back to the root, so it is never an
    // error.
    return volume.isValid() ? QFile::encodeName(volume.rootPath()).toStdString() : std::string("/");
}

} // namespace files
