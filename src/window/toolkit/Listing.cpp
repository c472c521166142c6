#include "window/toolkit/Listing.h"

#include "window/toolkit/Folder.h"
#include "window/toolkit/Names.h"
#include "window/toolkit/Waiting.h"

#include <QCoreApplication>
#include <QTimer>

#include <malloc.h>
#include <string_view>
#include <sys/stat.h>

namespace toolkit {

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

// FAT keeps times to 2 s; a listing read later than that after the folder's last change sees
// any change after it in the stamp.
bool settledAt(const FolderStamp &stamp, const timespec &now)
{
    constexpr time_t coarsest = 2;
    return stamp.inode != 0 && stamp.changed.tv_sec + coarsest < now.tv_sec;
}

// The listing read last in this user action, with the folder's state when it was read.
struct Recent
{
    std::shared_ptr<const Listing> listing;
    FolderStamp stamp;
};

Recent &recent()
{
    static Recent last;
    return last;
}

void forgetRecent()
{
    recent() = {};
    // A big folder's names were one block each; hand what they held back to the system now,
    // not when glibc next trims on its own.
    malloc_trim(0);
}

} // namespace

std::shared_ptr<const Listing> listFolder(const std::string &path,
                                          const std::shared_ptr<const Listing> &earlier)
{
    const FolderStamp stamp = stampOf(path);
    const Recent &last = recent();
    if (last.listing && last.listing->path == path && stamp == last.stamp && stamp.inode != 0)
        return last.listing;
    if (earlier && earlier->path == path && earlier->settled && earlier->stamp == stamp)
        return earlier;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);

    std::shared_ptr<Listing> listing;
    std::shared_ptr<const Listing> same;
    keepPaintingWhile([&] {
        FolderEntries entries = readFolder(path);
        const std::uint64_t fingerprint = fingerprintOf(entries);
        if (earlier && earlier->path == path && earlier->fingerprint == fingerprint) {
            same = earlier;
            return;
        }
        listing = std::make_shared<Listing>();
        listing->path = path;
        listing->fingerprint = fingerprint;
        listing->stamp = stamp;
        listing->settled = settledAt(stamp, now);
        sortForPeople(entries.folders);
        listing->folders = std::move(entries.folders);
        listing->files = sortedForPeople(entries.files);
    });
    std::shared_ptr<const Listing> result = same ? same : std::move(listing);
    const bool first = !recent().listing;
    recent() = {result, stamp};
    // The user's next action reads afresh.
    if (first)
        QTimer::singleShot(0, QCoreApplication::instance(), [] { forgetRecent(); });
    return result;
}

} // namespace toolkit
