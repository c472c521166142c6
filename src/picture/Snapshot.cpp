#include "Snapshot.h"

#include <QScopeGuard>

#include <algorithm>
#include <new>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture {

namespace {

// ENOENT does not tell a missing file from a missing folder on the way to it: the file's
// folder does.
bool folderExists(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return true;
    struct stat status = {};
    return ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &status) == 0
            && S_ISDIR(status.st_mode);
}

ErrorNumber errorForOpen(int error, const std::string &path)
{
    switch (error) {
    case ENOENT:
        return folderExists(path) ? ErrorNumber::FileNotFound : ErrorNumber::PathNotFound;
    case ENOTDIR:
        return ErrorNumber::PathNotFound;
    default:
        return ErrorNumber::PathFileAccessError;
    }
}

// 128 KiB, FUSE's largest read: on a medium of 2 MB/s each takes some 60 ms.
constexpr qsizetype StoppableChunk = qsizetype(128) << 10;

} // namespace

Result<QByteArray> readSnapshot(const std::string &path, const std::stop_token &stop)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. On a regular
    // file the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errorForOpen(errno, path);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });

    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return ErrorNumber::PathFileAccessError;
    // The size told is only a hint (the file may change while it is read), but a file that
    // already claims too much is refused without reading it: a sparse file of holes costs
    // nothing to make and would take minutes to read.
    if (status.st_size > MaxSnapshotBytes)
        return ErrorNumber::OutOfMemory;

    QByteArray bytes;
    try {
        // One byte more than told, so that the read sees the end of a file that did not grow.
        bytes.resize(qsizetype(status.st_size) + 1);
    } catch (const std::bad_alloc &) {
        return ErrorNumber::OutOfMemory;
    }
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > MaxSnapshotBytes)
                return ErrorNumber::OutOfMemory; // it grew past the bound while read
            try {
                bytes.resize(std::min<qsizetype>(bytes.size() * 2, MaxSnapshotBytes + 1));
            } catch (const std::bad_alloc &) {
                return ErrorNumber::OutOfMemory;
            }
        }
        if (stop.stop_requested())
            return ErrorNumber::PathFileAccessError;
        qsizetype wanted = bytes.size() - filled;
        if (stop.stop_possible())
            wanted = std::min(wanted, StoppableChunk);
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(wanted));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ErrorNumber::PathFileAccessError;
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace picture
