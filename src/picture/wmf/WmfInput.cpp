/*
 * Feeds libwmf a stream of bytes and can end it early at a record boundary. start opens a pass;
 * read compares the position with the next boundary, which settle finds after a seek and passed
 * moves on. The boundaries come from the file's records, so the stream must match them in size.
 */
#include "picture/wmf/WmfInput.h"

#include "picture/wmf/WmfRecords.h"

#include <algorithm>

namespace picture::wmf {

namespace {

constexpr unsigned char endRecord[] = {3, 0, 0, 0, 0, 0};

} // namespace

Input::Input(const Metafile &file, const QByteArray &stream) : m_file(file), m_stream(stream) { }

void Input::start(std::chrono::milliseconds time, std::stop_token stop)
{
    m_cut = -1;
    m_deadline = std::chrono::steady_clock::now() + time;
    m_stop = std::move(stop);
    seek(0);
}

long Input::boundary(size_t index) const
{
    // The first record starts after the headers; each later one where the one before ends.
    constexpr long placeableBytes = 22, headerBytes = 18;
    if (index == 0)
        return (m_file.placeable ? placeableBytes : 0) + headerBytes;
    return long(m_file.records[index - 1].end);
}

void Input::settle()
{
    if (m_at <= boundary(0)) {
        m_next = 0;
    } else {
        const auto &records = m_file.records;
        // Needs the ends in rising order. With ends at 28, 40 and 50, position 30 finds record 1,
        // so record 2 is next, at 40.
        const auto it = std::lower_bound(records.begin(), records.end(), m_at,
                                         [](const Record &r, long at) { return long(r.end) < at; });
        m_next = size_t(it - records.begin()) + 1;
    }
    m_nextAt = m_next <= m_file.records.size() ? boundary(m_next) : -1;
}

void Input::passed()
{
    ++m_next;
    m_nextAt = m_next <= m_file.records.size() ? boundary(m_next) : -1;
}

int Input::read()
{
    if (m_cut >= 0 && m_at >= m_cut) {
        const long i = m_at - m_cut;
        if (i >= long(sizeof endRecord))
            return -1;
        ++m_at;
        return endRecord[i];
    }
    // libwmf reads a byte at a time: the next record's start is kept at hand.
    if (m_at == m_nextAt) {
        passed();
        // Checked just at a boundary, so no record is cut in two. The second read then serves the
        // end record.
        if (std::chrono::steady_clock::now() > m_deadline || m_stop.stop_requested()) {
            m_cut = m_at;
            return read();
        }
    }
    if (m_at < 0 || m_at >= long(m_stream.size()))
        return -1;
    // The cast keeps byte 0xFF at 255, apart from the -1 that means the end.
    return static_cast<unsigned char>(m_stream[qsizetype(m_at++)]);
}

int Input::seek(long at)
{
    if (at < 0)
        return -1;
    m_at = at;
    settle();
    return 0;
}

} // namespace picture::wmf
