#include "Snapshot.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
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

// Where the memory cannot be told, the bound of old: what a 2 GiB address space leaves room for.
constexpr qint64 UntoldSnapshotBytes = qint64(512) << 20;

// A file of more than this that stores less than an eighth of its size is mostly holes.
constexpr qint64 HolesFrom = qint64(64) << 20;

// The kernel's estimate of the memory that can be had without swapping, in bytes; -1 untold.
qint64 availableMemory()
{
    std::FILE *meminfo = std::fopen("/proc/meminfo", "re");
    if (!meminfo)
        return -1;
    char line[256];
    qint64 kib = -1;
    while (std::fgets(line, sizeof line, meminfo)) {
        long long value = 0;
        if (std::sscanf(line, "MemAvailable: %lld kB", &value) == 1) {
            kib = value;
            break;
        }
    }
    std::fclose(meminfo);
    return kib < 0 ? -1 : kib * 1024;
}

// What the address space limit leaves beside what the process has mapped, in bytes; -1 without
// a limit.
qint64 addressSpaceLeft()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    std::FILE *statm = std::fopen("/proc/self/statm", "re");
    long long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%lld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const qint64 mapped = qint64(pages) * ::sysconf(_SC_PAGESIZE);
    return std::max<qint64>(0, qint64(limit.rlim_cur) - mapped);
}

// Reading into fresh memory costs more in page faults than in copying: a 381 MB file took 0.39 s
// in 4 KiB pages and 0.08 s in 2 MiB ones. The kernel gives huge pages where it is asked to.
void askForHugePages(QByteArray &bytes)
{
    constexpr std::size_t HugePage = std::size_t(2) << 20;
    const auto size = std::size_t(bytes.size());
    if (size < 2 * HugePage)
        return;
    char *const data = bytes.data();
    const std::size_t past = reinterpret_cast<std::uintptr_t>(data) % HugePage;
    const std::size_t lead = past == 0 ? 0 : HugePage - past;
    (void)::madvise(data + lead, (size - lead) / HugePage * HugePage, MADV_HUGEPAGE);
}

// The kernel copies a read several times slower to an address off a 64-byte boundary (381 MB
// from the page cache: 0.17 s against 0.045 s), and a QByteArray's bytes start past its header.
constexpr std::uintptr_t CopyAlignment = 64;

// How much of `wanted` to read into `to`: up to the next boundary first, then whole reads.
std::size_t alignedRead(const char *to, std::size_t wanted)
{
    const std::uintptr_t off = reinterpret_cast<std::uintptr_t>(to) % CopyAlignment;
    return off == 0 ? wanted : std::min<std::size_t>(wanted, CopyAlignment - off);
}

// 128 KiB, FUSE's largest read: on a medium of 2 MB/s each takes some 60 ms.
constexpr qsizetype StoppableChunk = qsizetype(128) << 10;

// Reads `fd` for as long as it equals `like`, a chunk at a time. True when it ended equal; else
// `bytes` holds what was read so far (`filled` of it), with room for one byte more than the file
// was told to be.
Result<bool> readEqual(int fd, const QByteArray &like, qint64 toldSize, qint64 most,
                       const std::stop_token &stop, QByteArray &bytes, qsizetype &filled)
{
    const qsizetype chunkBytes = stop.stop_possible() ? StoppableChunk : qsizetype(1) << 20;
    std::vector<char> buffer;
    try {
        buffer.resize(std::size_t(chunkBytes) + CopyAlignment);
    } catch (const std::bad_alloc &) {
        return ErrorNumber::OutOfMemory;
    }
    void *start = buffer.data();
    std::size_t room = buffer.size();
    const std::span<char> chunk(
            static_cast<char *>(std::align(CopyAlignment, std::size_t(chunkBytes), start, room)),
            std::size_t(chunkBytes));
    qsizetype at = 0;
    for (;;) {
        if (stop.stop_requested())
            return ErrorNumber::PathFileAccessError;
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
        if (toldSize > most)
            return ErrorNumber::OutOfMemory;
        try {
            bytes.resize(std::max(qsizetype(toldSize) + 1, at + qsizetype(got) + 1));
        } catch (const std::bad_alloc &) {
            return ErrorNumber::OutOfMemory;
        }
        askForHugePages(bytes);
        std::memcpy(bytes.data(), like.constData(), std::size_t(at));
        std::memcpy(bytes.data() + at, chunk.data(), std::size_t(got));
        filled = at + qsizetype(got);
        return false;
    }
}

} // namespace

qint64 maxSnapshotBytes()
{
    const qint64 available = availableMemory();
    const qint64 left = addressSpaceLeft();
    if (available < 0 && left < 0)
        return UntoldSnapshotBytes;
    const qint64 room = available < 0 ? left : left < 0 ? available : std::min(available, left);
    return room / 2;
}

Result<QByteArray> readSnapshot(const std::string &path, const std::stop_token &stop)
{
    return readSnapshot(path, stop, {});
}

Result<QByteArray> readSnapshot(const std::string &path, const std::stop_token &stop,
                                const HeldBytes &held)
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
    const qint64 most = maxSnapshotBytes();
    if (status.st_size > HolesFrom && qint64(status.st_blocks) * 512 < status.st_size / 8)
        return ErrorNumber::OutOfMemory;
    // Bytes held already take no room more; the bound holds once the file turns out different.
    QByteArray like = held ? held(status.st_size) : QByteArray();
    if (like.size() != status.st_size)
        like = QByteArray();
    if (status.st_size > most && like.isEmpty())
        return ErrorNumber::OutOfMemory;

    QByteArray bytes;
    qsizetype filled = 0;
    if (!like.isEmpty()) {
        const Result<bool> equal = readEqual(fd, like, status.st_size, most, stop, bytes, filled);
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
        askForHugePages(bytes);
    }
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > most)
                return ErrorNumber::OutOfMemory; // it grew past the bound while read
            try {
                bytes.resize(std::min<qsizetype>(bytes.size() * 2, most + 1));
            } catch (const std::bad_alloc &) {
                return ErrorNumber::OutOfMemory;
            }
            askForHugePages(bytes);
        }
        if (stop.stop_requested())
            return ErrorNumber::PathFileAccessError;
        qsizetype wanted = bytes.size() - filled;
        if (stop.stop_possible())
            wanted = std::min(wanted, StoppableChunk);
        const ssize_t got = ::read(fd, bytes.data() + filled,
                                   alignedRead(bytes.data() + filled, std::size_t(wanted)));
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
