#include "GifLzw.h"

#include <algorithm>
#include <cstring>

namespace picture::raster {

namespace {

constexpr std::uint32_t MaxCodes = 4096;
constexpr std::uint32_t MaxWidth = 12;
constexpr std::uint32_t Literals = 256; // a string holds bytes; no colour table has more

// The k-th string a table adds is at most k + 1 long (it extends a shorter one by a byte), and
// keeping it costs at most that many bytes: a table's strings take at most some 8 MB, the
// literals first. A photo's take a few kilobytes: the store starts small and grows.
constexpr std::size_t FirstStringBytes = std::size_t(64) << 10;

// Strings up to this long are copied as one fixed-size block: the short strings of a photo cost
// no call and no loop. The store keeps as many spare bytes after its strings, so that such a
// copy never reads or writes past it.
constexpr std::size_t Block = 16;

// The first `count` (at most Block) bytes of `from` to `to`, through a block that may read past
// them (into bytes of no meaning) and, where `room` allows, write past them.
inline void copyShort(std::uint8_t *to, const std::uint8_t *from, std::size_t count,
                      std::size_t room)
{
    if (room >= Block) {
        std::uint8_t block[Block];
        std::memcpy(block, from, Block);
        std::memcpy(to, block, Block);
    } else {
        std::memcpy(to, from, count);
    }
}

} // namespace

GifLzw::GifLzw(std::span<const std::uint8_t> data, bool strings) : m_keepStrings(strings)
{
    const int minimum = data.empty() ? 0 : data[0];
    if (minimum < 1 || minimum > 11) {
        m_state = State::Damaged;
        return;
    }
    m_data = data.subspan(1);
    m_clear = 1u << minimum;
    m_firstWidth = std::uint32_t(minimum) + 1;
    m_offset = std::make_unique_for_overwrite<std::uint32_t[]>(MaxCodes);
    m_length = std::make_unique_for_overwrite<std::uint16_t[]>(MaxCodes);
    m_first = std::make_unique_for_overwrite<std::uint8_t[]>(MaxCodes);
    if (m_keepStrings)
        m_strings.resize(FirstStringBytes);
    for (std::uint32_t i = 0; i < std::min(m_clear, Literals); ++i) {
        m_offset[i] = i;
        m_length[i] = 1;
        m_first[i] = std::uint8_t(i);
        if (m_keepStrings)
            m_strings[i] = std::uint8_t(i);
    }
    clearTable();
}

void GifLzw::clearTable()
{
    m_next = m_clear + 2;
    m_width = m_firstWidth;
    m_previous = -1;
    m_stringsEnd = Literals;
}

bool GifLzw::nextCode(std::uint32_t &code)
{
    if (m_bitCount < int(m_width) && m_blockLeft >= 4 && m_data.size() - m_at >= 4) {
        // Four bytes at once, inside the sub-block and the data.
        std::uint32_t word = 0;
        std::memcpy(&word, m_data.data() + m_at, 4);
        m_bits |= std::uint64_t(word) << m_bitCount; // little-endian, as GIF packs its codes
        m_bitCount += 32;
        m_at += 4;
        m_blockLeft -= 4;
    }
    while (m_bitCount < int(m_width)) {
        if (m_at >= m_data.size())
            return false;
        if (m_blockLeft == 0) {
            m_blockLeft = m_data[m_at++];
            if (m_blockLeft == 0) {
                m_at = m_data.size(); // the terminator: nothing after it is data
                return false;
            }
            continue;
        }
        m_bits |= std::uint64_t(m_data[m_at++]) << m_bitCount;
        m_bitCount += 8;
        --m_blockLeft;
    }
    code = std::uint32_t(m_bits) & ((1u << m_width) - 1);
    m_bits >>= m_width;
    m_bitCount -= int(m_width);
    return true;
}

void GifLzw::addString(std::uint32_t previous, std::uint8_t last)
{
    const std::uint32_t length = m_length[previous];
    m_length[m_next] = std::uint16_t(length + 1);
    m_first[m_next] = m_first[previous];
    if (m_keepStrings) {
        if (m_stringsEnd + length + 1 + Block > m_strings.size())
            m_strings.resize(std::max(m_strings.size() * 2, m_stringsEnd + length + 1 + Block));
        if (m_offset[previous] + length == m_stringsEnd) {
            m_offset[m_next] = m_offset[previous]; // extends the newest string in place
        } else {
            m_offset[m_next] = std::uint32_t(m_stringsEnd);
            std::uint8_t *to = m_strings.data() + m_stringsEnd;
            const std::uint8_t *from = m_strings.data() + m_offset[previous];
            if (length <= Block)
                copyShort(to, from, length, Block); // the spare bytes take what is past it
            else
                std::memcpy(to, from, length);
            m_stringsEnd += length;
        }
        m_strings[m_stringsEnd++] = last;
    }
    ++m_next;
}

bool GifLzw::nextString()
{
    for (;;) {
        std::uint32_t code = 0;
        if (!nextCode(code)) {
            m_state = State::Ended;
            return false;
        }
        if (code == m_clear) {
            clearTable();
            continue;
        }
        if (code == m_clear + 1) {
            m_state = State::Ended;
            return false;
        }
        const bool literal = code < m_clear;
        if ((m_previous < 0 && !literal) || code > m_next || (literal && code >= Literals)) {
            m_state = State::Damaged;
            return false;
        }
        if (literal)
            m_used[code / 64] |= std::uint64_t(1) << (code % 64);
        if (m_previous >= 0 && m_next < MaxCodes) {
            // A code not yet in the table is the one about to be: the string before and its
            // own first byte.
            const auto previous = std::uint32_t(m_previous);
            addString(previous, code == m_next ? m_first[previous] : m_first[code]);
        }
        if (m_next == (1u << m_width) && m_width < MaxWidth)
            ++m_width;
        m_previous = std::int32_t(code);
        m_pendingOffset = m_offset[code];
        m_pendingLength = m_length[code];
        return true;
    }
}

bool GifLzw::read(std::size_t count, std::uint8_t *into, std::size_t from, std::size_t to)
{
    if (!m_keepStrings || from >= to)
        to = from = 0;
    std::size_t done = 0;
    while (done < count) {
        if (m_pendingLength == 0 && (m_state != State::Reading || !nextString())) {
            m_pixelsRead += done;
            return false;
        }
        const std::size_t n = std::min<std::size_t>(m_pendingLength, count - done);
        const std::size_t begin = std::max(done, from);
        const std::size_t end = std::min(done + n, to);
        if (begin < end) {
            const std::uint8_t *string = m_strings.data() + m_pendingOffset + (begin - done);
            std::uint8_t *out = into + (begin - from);
            if (end - begin <= Block)
                copyShort(out, string, end - begin, to - begin);
            else
                std::memcpy(out, string, end - begin);
        }
        m_pendingOffset += std::uint32_t(n);
        m_pendingLength -= std::uint32_t(n);
        done += n;
    }
    m_pixelsRead += done;
    return true;
}

LzwCheck checkLzw(std::span<const std::uint8_t> data, std::uint64_t pixels,
                  const std::stop_token &stop)
{
    // A few milliseconds of codes between looks at `stop`.
    constexpr std::uint64_t PixelsBetweenLooks = std::uint64_t(1) << 22;
    GifLzw lzw(data, false);
    LzwCheck check;
    check.whole = true;
    for (std::uint64_t left = pixels; left > 0 && check.whole;) {
        if (stop.stop_requested()) {
            check.whole = false;
            check.stopped = true;
            break;
        }
        const std::uint64_t step = std::min(left, PixelsBetweenLooks);
        check.whole = lzw.skip(std::size_t(step));
        left -= step;
    }
    check.pixels = lzw.pixelsRead();
    std::copy_n(lzw.literalsUsed(), 4, check.literalsUsed);
    return check;
}

} // namespace picture::raster
