#pragma once

// Counts how often a file is opened, as the kernel reports it: each picture load opens the
// file anew, so this tells how many loads an action caused.

#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

namespace testing {

class OpenCounter
{
public:
    explicit OpenCounter(const QString &path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            // Closes are watched too: the kernel merges identical events in a row, and a load
            // closes the file the picture before it held.
            inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE);
    }
    OpenCounter(const OpenCounter &) = delete;
    OpenCounter &operator=(const OpenCounter &) = delete;
    ~OpenCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }

    bool isValid() const { return m_fd >= 0; }

    // The opens since the last call.
    int take()
    {
        int opens = 0;
        alignas(inotify_event) std::array<char, 4096> buffer;
        for (ssize_t got; (got = read(m_fd, buffer.data(), buffer.size())) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
                opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int m_fd;
};

} // namespace testing
