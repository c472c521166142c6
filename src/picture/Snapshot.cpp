#include "Snapshot.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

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

// Reads `fd` for as long as it equals `like`, a chunk at a time. True when it ended equal; else
// `bytes` holds what was read so far (at least `filled` of it), with room for one byte more than
// the file was told to be.
Result<bool> readEqual(int fd, const QByteArray &like, qint64 toldSize, QByteArray &bytes,
                       qsizetype &filled)
{
    constexpr qsizetype Chunk = qsizetype(1) << 20;
    std::vector<char> chunk;
    try {
        chunk.resize(std::size_t(Chunk));
    } catch (const std::bad_alloc &) {
        return ErrorNumber::OutOfMemory;
    }
    qsizetype at = 0;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ErrorNumber::PathFileAccessError;
        if (got == 0 && at == like.size())
            return true;
        if (got > 0 && at + got <= like.size()
            && std::memcmp(like.constData() + at, chunk.data(), std::size_t(got)) == 0) {
            at += got;
            continue;
        }
        // From here on it differs: what was equal is copied once, the rest read as ever.
        try {
            bytes.resize(std::max(qsizetype(toldSize) + 1, at + qsizetype(got) + 1));
        } catch (const std::bad_alloc &) {
            return ErrorNumber::OutOfMemory;
        }
        std::memcpy(bytes.data(), like.constData(), std::size_t(at));
        std::memcpy(bytes.data() + at, chunk.data(), std::size_t(got));
        filled = at + qsizetype(got);
        return false;
    }
}

} // namespace

Result<QByteArray> readSnapshot(const std::string &path)
{
    return readSnapshot(path, {});
}

Result<QByteArray> readSnapshot(const std::string &path, const HeldBytes &held)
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
    qsizetype filled = 0;
    if (QByteArray like = held ? held(status.st_size) : QByteArray();
        !like.isEmpty() && like.size() == status.st_size) {
        const Result<bool> equal = readEqual(fd, like, status.st_size, bytes, filled);
        if (!equal.ok())
            return equal.error();
        if (equal.value())
            return like;
    } else {
        try {
            // One byte more than told, so that the read sees the end of a file that did not grow.
            bytes.resize(qsizetype(status.st_size) + 1);
        } catch (const std::bad_alloc &) {
            return ErrorNumber::OutOfMemory;
        }
    }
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
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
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
