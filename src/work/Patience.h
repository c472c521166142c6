#pragma once

// The one patience of the program: how long work may keep a person waiting before the busy
// cursor says so.

#include <QTimer>

#include <chrono>

namespace work {

inline constexpr std::chrono::milliseconds busyPatience{100};

// Shows the busy cursor once it has been kept waiting longer than busyPatience, until stop()
// or its end. On the window's thread only.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
    BusyCursor(BusyCursor &&) = delete;
    BusyCursor &operator=(BusyCursor &&) = delete;

    // Starts the patience, unless it runs or the cursor shows already.
    void start();
    void stop();

private:
    QTimer m_patience;
    bool m_shown = false;
};

} // namespace work
