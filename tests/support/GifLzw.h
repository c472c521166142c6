#pragma once

#include "GifBits.h"

#include <QByteArray>

#include <array>
#include <cstdint>

namespace testing {

// GIF's LZW over colour indexes below 2^minCodeSize, the table restarted when full (or, with
// `deferredClear`, kept as it is to the end, at 12-bit codes). Fed in pieces, so that pictures
// of any size can be written without holding them.
class GifLzw
{
public:
    explicit GifLzw(int minCodeSize, bool deferredClear = false)
        : m_clear(1u << minCodeSize)
        , m_end(m_clear + 1)
        , m_firstWidth(minCodeSize + 1)
        , m_deferredClear(deferredClear)
    {
        restart();
    }

    void add(const uchar *indexes, qsizetype count)
    {
        for (qsizetype i = 0; i < count; ++i) {
            const quint32 symbol = indexes[i];
            if (m_prefix < 0) {
                m_prefix = qint32(symbol);
                continue;
            }
            const quint32 key = quint32(m_prefix) << 8 | symbol;
            if (const qint32 code = find(key); code >= 0) {
                m_prefix = code;
                continue;
            }
            m_bits.write(quint32(m_prefix), m_width);
            if (m_next == 4096 && m_deferredClear) {
                // The table stays full: no entry is added, no clear sent.
            } else if (m_next == 4096) {
                m_bits.write(m_clear, m_width);
                restart();
            } else {
                insert(key, m_next);
                if (m_next == (1u << m_width) && m_width < 12)
                    ++m_width;
                ++m_next;
            }
            m_prefix = qint32(symbol);
        }
    }

    // The whole bytes of data so far, handed over.
    QByteArray take() { return m_bits.take(); }

    // The rest of the data, end code included.
    QByteArray finish()
    {
        if (m_prefix >= 0)
            m_bits.write(quint32(m_prefix), m_width);
        m_bits.write(m_end, m_width);
        return m_bits.finish();
    }

private:
    static constexpr int Slots = 1 << 13; // twice the table, for short probes

    void restart()
    {
        // A new generation empties the table without touching the arrays, as slots with older
        // stamps count as free.
        if (m_started)
            ++m_generation;
        else
            m_bits.write(m_clear, m_firstWidth);
        m_started = true;
        m_next = m_end + 1;
        m_width = m_firstWidth;
    }
    qint32 find(quint32 key) const
    {
        // A free slot ends the search; codes stay below 4096, so at least half the slots are free.
        for (quint32 at = hash(key);; at = (at + 1) % Slots) {
            if (m_stamps[at] != m_generation)
                return -1;
            if (m_keys[at] == key)
                return m_codes[at];
        }
    }
    void insert(quint32 key, quint32 code)
    {
        quint32 at = hash(key);
        while (m_stamps[at] == m_generation)
            at = (at + 1) % Slots;
        m_stamps[at] = m_generation;
        m_keys[at] = key;
        m_codes[at] = qint32(code);
    }
    static quint32 hash(quint32 key) { return (key * 2654435761u) >> (32 - 13); }

    GifBits m_bits;
    quint32 m_clear;
    quint32 m_end;
    int m_firstWidth;
    bool m_deferredClear;
    int m_width = 0;
    quint32 m_next = 0;
    qint32 m_prefix = -1;
    bool m_started = false;
    quint32 m_generation = 1;
    std::array<quint32, Slots> m_stamps{};
    std::array<quint32, Slots> m_keys{};
    std::array<qint32, Slots> m_codes{};
};

} // namespace testing
