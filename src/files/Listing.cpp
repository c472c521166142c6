#include "files/Listing.h"

#include "files/Folder.h"
#include "files/Names.h"

#include <string_view>
#include <sys/stat.h>

namespace files {

namespace {

// FNV-1a over the names as read, each with its end: equal entries read in the same order give
// equal fingerprints.
std::uint64_t fingerprintOf(const FolderEntries &entries)
{
    std::uint64_t hash = 14695981039346656037ULL;
    auto add = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ULL;
        }
        hash ^= 0xff; // no name holds this byte: it ends each one
        hash *= 1099511628211ULL;
    };
    for (const std::string &folder : entries.folders)
        add(folder);
    hash ^= 0x2f; // between folders and files, as no name holds a '/' either
    for (std::size_t i = 0; i < entries.files.size(); ++i)
        add(entries.files[i]);
    return hash;
}

// FAT keeps times to 2 s; a listing read later than that after the folder's last change sees
// any change after it in the stamp.
bool settledAt(const FolderStamp &stamp, const timespec &now)
{
    constexpr time_t coarsest = 2;
    return stamp.inode != 0 && stamp.changed.tv_sec + coarsest < now.tv_sec;
}

} // namespace

FolderStamp stampOf(const std::string &path)
{
    struct stat status
    { };
    if (stat(path.c_str(), &status) != 0)
        return {};
    // The status change time: it moves with every entry added, removed or renamed, and also
    // with a change of permissions, and no program can set it back.
    return {status.st_dev, status.st_ino, status.st_ctim};
}

std::shared_ptr<const Listing> readListing(const std::string &path, const FolderStamp &stamp,
                                           const std::shared_ptr<const Listing> &earlier)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    FolderEntries entries = readFolder(path);
    const std::uint64_t fingerprint = fingerprintOf(entries);
    if (earlier && earlier->path == path && earlier->fingerprint == fingerprint)
        return earlier;
    auto listing = std::make_shared<Listing>();
    listing->path = path;
    listing->fingerprint = fingerprint;
    listing->stamp = stamp;
    listing->settled = settledAt(stamp, now);
    sortForPeople(entries.folders);
    listing->folders = std::move(entries.folders);
    listing->files = sortedForPeople(entries.files);
    return listing;
}

} // namespace files
