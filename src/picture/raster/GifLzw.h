#pragma once

// GIF's LZW pixel data, read by a reader of our own: giflib refuses minimum code sizes above 8
// and hands out one pixel at a time. Plain C++: no Qt here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace picture::raster {

// The colour indexes of one frame, from its LZW data: the minimum code size byte and the data
// sub-blocks after it, up to their terminator (or the end of the bytes).
//
// As GIF89a reads it: codes LSB first, one bit wider than the minimum code size (1 to 11) at
// first and after each clear code, a bit wider each time the next free code reaches the next
// power of two, at most 12 bits; a full table stays as it is until a clear code comes (deferred
// clear). The stream is damaged where a code names no string yet (past the next free one, or
// anything but a literal right after a clear) or a literal past 255, which no colour table
// holds; it ends at the end code or where the data end, a code cut by that end not counted.
// Nothing past the last pixel asked for is read, as a careful decoder stops at the frame's end.
//
// Each code's string is kept whole once (a string that extends the newest one shares its
// bytes), so a code costs one copy of its string, and pixels not wanted cost only their codes.
class GifLzw
{
public:
    enum class State {
        Reading, // more pixels may follow
        Ended, // the end code came, or the data ended
        Damaged, // a code that names no string, or the minimum code size is out of range
    };

    // Without `strings`, only the codes are followed (what checkLzw() does): read() then
    // writes nothing.
    explicit GifLzw(std::span<const std::uint8_t> data, bool strings = true);
    ~GifLzw() = default;
    GifLzw(const GifLzw &) = delete;
    GifLzw &operator=(const GifLzw &) = delete;
    GifLzw(GifLzw &&) = delete;
    GifLzw &operator=(GifLzw &&) = delete;

    // Takes the next `count` pixels of the stream and writes those of them in [from, to) to
    // `into` (`into[0]` is pixel `from`; nothing is written when from >= to). False when the
    // stream ended or broke before `count` pixels: state() tells which.
    bool read(std::size_t count, std::uint8_t *into, std::size_t from, std::size_t to);
    bool skip(std::size_t count) { return read(count, nullptr, 0, 0); }

    State state() const { return m_state; }
    // The pixels taken so far.
    std::uint64_t pixelsRead() const { return m_pixelsRead; }
    // Every literal the stream has used so far, as bits (index i at bit i % 64 of word i / 64):
    // every pixel's index is one of them.
    const std::uint64_t *literalsUsed() const { return m_used; }

private:
    bool nextCode(std::uint32_t &code);
    bool nextString();
    void clearTable();
    void addString(std::uint32_t previous, std::uint8_t last);

    // The data sub-blocks.
    std::span<const std::uint8_t> m_data;
    std::size_t m_at = 0; // the next byte of `m_data`
    std::size_t m_blockLeft = 0; // bytes left in the current sub-block
    bool m_dataOver = false;
    std::uint64_t m_bits = 0;
    int m_bitCount = 0;

    std::uint32_t m_clear = 0;
    std::uint32_t m_firstWidth = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_next = 0; // the next free code
    std::int32_t m_previous = -1; // the code before, none after a clear
    State m_state = State::Reading;

    // The strings: where each code's bytes start in `m_strings` and how many there are.
    std::unique_ptr<std::uint32_t[]> m_offset;
    std::unique_ptr<std::uint16_t[]> m_length;
    std::unique_ptr<std::uint8_t[]> m_first; // each string's first byte
    std::vector<std::uint8_t> m_strings;
    std::size_t m_stringsEnd = 0;
    bool m_keepStrings = true;

    // What is left of the last code's string to hand out.
    std::uint32_t m_pendingOffset = 0;
    std::uint32_t m_pendingLength = 0;

    std::uint64_t m_pixelsRead = 0;
    std::uint64_t m_used[4] = {};
};

// How a frame's whole LZW stream ends for `pixels` pixels, without producing them: at the
// speed of the codes alone, the strings' bytes never copied.
struct LzwCheck
{
    bool whole = false; // every pixel came before the stream ended or broke
    bool stopped = false; // `stop` was asked before the check ended; nothing is told then
    std::uint64_t pixels = 0; // how many came (at most the count asked for)
    std::uint64_t literalsUsed[4] = {}; // as GifLzw::literalsUsed(), up to the last pixel
};
LzwCheck checkLzw(std::span<const std::uint8_t> data, std::uint64_t pixels,
                  const std::stop_token &stop = {});

} // namespace picture::raster
