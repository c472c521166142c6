// A read-only FUSE pass-through that reads no faster than a given rate: a slow medium (an old
// USB stick, a remote share) for tests and the benchmark.
// Usage: zinoskop-slowfs SOURCE MOUNTPOINT BYTES-PER-SECOND [FUSE OPTIONS]

#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set once in main before fuse_main starts, and only read by the handlers after that.
std::string source;
double bytesPerSecond = 0;

// One medium, one head: reads queue behind each other, as on the device itself.
std::mutex medium;
// When the medium will have finished all reads booked so far; guarded by `medium`.
std::chrono::steady_clock::time_point freeAt;

// FUSE paths start with a slash, so joining is enough: "/data" and "/a.bmp" give "/data/a.bmp".
std::string real(const char *path)
{
    return source + path;
}

int slowGetattr(const char *path, struct stat *status, fuse_file_info *)
{
    return ::lstat(real(path).c_str(), status) == 0 ? 0 : -errno;
}

int slowReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
                fuse_readdir_flags)
{
    DIR *folder = ::opendir(real(path).c_str());
    if (!folder)
        return -errno;
    while (const dirent *entry = ::readdir(folder)) {
        struct stat status
        { };
        status.st_ino = entry->d_ino;
        // The directory entry's type is the file-type part of a mode shifted down by 12 bits:
        // DT_REG, 8, becomes 0100000, S_IFREG.
        status.st_mode = mode_t(entry->d_type) << 12;
        // Offset 0 hands over the whole listing in one pass; a nonzero result means the buffer
        // takes no more.
        if (fill(buffer, entry->d_name, &status, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    ::closedir(folder);
    return 0;
}

int slowOpen(const char *path, fuse_file_info *info)
{
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    const int fd = ::open(real(path).c_str(), info->flags);
    if (fd < 0)
        return -errno;
    // slowRead and slowRelease get the descriptor back through this handle.
    info->fh = std::uint64_t(fd);
    // The kernel must not keep the pages: every read goes through the throttle.
    info->direct_io = 1;
    return 0;
}

int slowRead(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *info)
{
    const ssize_t got = ::pread(int(info->fh), buffer, size, offset);
    if (got < 0)
        return -errno;
    std::chrono::steady_clock::time_point until;
    {
        const std::lock_guard lock(medium);
        const auto now = std::chrono::steady_clock::now();
        // Idle time earns no credit: a late read starts its booking now.
        if (freeAt < now)
            freeAt = now;
        // Charged by the bytes got, not those asked for. At 1000000 bytes per second, two
        // simultaneous reads of 100000 end after 0.1 and 0.2 seconds.
        freeAt += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(double(got) / bytesPerSecond));
        until = freeAt;
    }
    // Sleeping outside the lock lets other reads book their turn meanwhile.
    std::this_thread::sleep_until(until);
    return int(got);
}

int slowRelease(const char *, fuse_file_info *info)
{
    ::close(int(info->fh));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT BYTES-PER-SECOND [FUSE OPTIONS]\n",
                     argv[0]);
        return 2;
    }
    char resolved[PATH_MAX];
    // An absolute path keeps working when fuse_main goes to the background and changes the working
    // directory.
    if (!::realpath(argv[1], resolved)) {
        std::perror(argv[1]);
        return 2;
    }
    source = resolved;
    bytesPerSecond = std::atof(argv[3]);
    // Written as a negation so that NaN is refused too; atof gives 0 for text that is no number.
    if (!(bytesPerSecond > 0)) {
        std::fprintf(stderr, "%s: the rate must be above 0\n", argv[0]);
        return 2;
    }
    fuse_operations operations{};
    operations.getattr = slowGetattr;
    operations.readdir = slowReaddir;
    operations.open = slowOpen;
    operations.read = slowRead;
    operations.release = slowRelease;
    // FUSE gets neither the source nor the rate, which it would take for arguments of its own.
    std::vector<char *> args{argv[0], argv[2], const_cast<char *>("-o"), const_cast<char *>("ro")};
    for (int i = 4; i < argc; ++i)
        args.push_back(argv[i]);
    return fuse_main(int(args.size()), args.data(), &operations, nullptr);
}
