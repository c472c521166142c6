#include "picture/Loader.h"

#include "Formats.h"
#include "Snapshot.h"
#include "raster/JudgedSnapshot.h"

#include <fcntl.h>
#include <unistd.h>

namespace picture {

Result<Picture> load(const std::string &path, const std::stop_token &stop)
{
    if (path.empty())
        return Picture();
    // A file read anew whose bytes a picture still holds (a zoom step's) is compared with them
    // instead of copied.
    Result<QByteArray> snapshot = readSnapshot(path, stop, raster::JudgedSnapshot::heldOfSize);
    if (!snapshot.ok())
        return snapshot.error();
    QByteArray bytes = std::move(snapshot).value();
    const Format &format = formatOf(bytes);
    return format.open(std::move(bytes));
}

bool drawnAhead(const std::string &path)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[FormatHeadSize];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    return got >= 0 && formatOf(QByteArrayView(head, got)).drawnAhead;
}

} // namespace picture
