#include "OpenedFile.h"

#include <QScopeGuard>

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

} // namespace

Result<std::unique_ptr<QFile>> openRegularFile(const std::string &path)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. On the regular
    // file we keep, the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errorForOpen(errno, path);
    auto closeFd = qScopeGuard([fd] { ::close(fd); });

    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return ErrorNumber::PathFileAccessError;

    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return ErrorNumber::PathFileAccessError;
    closeFd.dismiss();
    return file;
}

} // namespace picture
