#include "OpenedFile.h"

#include "Picture.h"

#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture {

namespace {

int errorForErrno(int error)
{
    switch (error) {
    case ENOENT:
        return FileNotFound;
    case ENOTDIR:
        return PathNotFound;
    default:
        return AccessError;
    }
}

} // namespace

OpenedFile openRegularFile(const std::string &path)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. On the regular
    // file we keep, the flag changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {nullptr, errorForErrno(errno)};
    auto closeFd = qScopeGuard([fd] { ::close(fd); });

    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {nullptr, AccessError};

    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {nullptr, AccessError};
    closeFd.dismiss();
    return {std::move(file), NoError};
}

} // namespace picture
