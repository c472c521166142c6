#include "window/toolkit/internal/FolderListing.h"

#include "work/Wait.h"

#include <QCoreApplication>
#include <QTimer>

#include <malloc.h>

namespace toolkit {

namespace {

// The listing read last in this user action, with the folder's state when it was read.
struct Recent
{
    std::shared_ptr<const files::Listing> listing;
    files::FolderStamp stamp;
};

Recent recent;

void forgetRecent()
{
    recent = {};
    // A big folder's names were one block each; hand what they held back to the system now,
    // not when glibc next trims on its own.
    malloc_trim(0);
}

} // namespace

std::shared_ptr<const files::Listing>
listFolder(const std::string &path, const std::shared_ptr<const files::Listing> &earlier)
{
    const files::FolderStamp stamp = files::stampOf(path);
    const Recent &last = recent;
    if (last.listing && last.listing->path == path && stamp == last.stamp && stamp.inode != 0)
        return last.listing;
    if (earlier && earlier->path == path && earlier->settled && earlier->stamp == stamp)
        return earlier;

    std::shared_ptr<const files::Listing> result;
    work::keepPaintingWhile([&] { result = files::readListing(path, stamp, earlier); });
    const bool first = !recent.listing;
    recent = {result, stamp};
    // The user's next action reads afresh.
    if (first)
        QTimer::singleShot(0, QCoreApplication::instance(), [] { forgetRecent(); });
    return result;
}

} // namespace toolkit
