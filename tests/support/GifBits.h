#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <utility>

namespace testing {

// Packs codes LSB first, as GIF's LZW data wants them; for pictures the tests and the benchmark
// write themselves, since Qt writes no GIF.
class GifBits
{
public:
    void write(quint32 code, int width)
    {
        m_buffer |= quint64(code) << m_used;
        m_used += width;
        for (; m_used >= 8; m_used -= 8, m_buffer >>= 8)
            m_bytes.append(char(m_buffer & 0xFF));
    }

    // The whole bytes written so far, handed over; the bits of a byte not yet full stay.
    QByteArray take() { return std::exchange(m_bytes, {}); }

    // The rest, the byte not yet full included, handed over as take() does.
    QByteArray finish()
    {
        if (m_used > 0)
            m_bytes.append(char(m_buffer & 0xFF));
        m_used = 0;
        m_buffer = 0;
        return take();
    }

private:
    QByteArray m_bytes;
    quint64 m_buffer = 0;
    int m_used = 0;
};

} // namespace testing
