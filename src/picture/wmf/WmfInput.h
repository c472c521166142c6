#pragma once

// The prepared stream as libwmf reads it, byte by byte, with a time limit on each pass. Once the
// time is up, the stream ends at the next record: libwmf reads an end record there and finishes
// as after any file, freeing all it holds, where stopping it with an error would leave its
// objects and saved states behind.

#include <QByteArray>

#include <chrono>
#include <cstddef>
#include <stop_token>

namespace picture::wmf {

struct Metafile;

class Input
{
public:
    // `stream` is the one libwmf plays: `file`'s, or one of the same records and sizes.
    Input(const Metafile &file, const QByteArray &stream);

    // Starts a pass (libwmf seeks to the first record itself) that may take `time`, and ends
    // early as well once `stop` is set.
    void start(std::chrono::milliseconds time, std::stop_token stop = {});
    // Ends the pass at the next record, whatever the time.
    void stop() { m_deadline = std::chrono::steady_clock::time_point::min(); }
    // Whether this pass was ended early.
    bool stopped() const { return m_cut >= 0; }

    // As libwmf's input functions: a byte or -1 at the end; 0 or -1; the position.
    int read();
    int seek(long at);
    long tell() const { return m_at; }

private:
    long boundary(size_t index) const; // where record `index` starts
    void settle(); // finds the first record start at or after the position
    void passed(); // the position has reached the next record's start

    const Metafile &m_file;
    const QByteArray &m_stream;
    long m_at = 0;
    long m_cut = -1; // where the stream ends early; -1 when it does not
    size_t m_next = 0; // the first record that starts at or after the position
    long m_nextAt = -1; // where it starts; -1 past the last
    std::chrono::steady_clock::time_point m_deadline;
    std::stop_token m_stop;
};

} // namespace picture::wmf
