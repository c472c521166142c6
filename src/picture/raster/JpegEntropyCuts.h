#pragma once

// Cuts into stripes for baseline JPEGs without restart intervals, found by a walk over their
// Huffman codes.

#include "JpegStripes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct jpeg_decompress_struct;

namespace picture::raster {

// Where a baseline JPEG without restart intervals can be cut at the start of any row of MCUs. Its
// data are one stream of Huffman codes, each block's DC coded as the difference to the block
// before; a walk over the codes (not decoding them) finds where each row starts and the DC each
// component has there. A stripe's JPEG is then its rows' codes, with the first block of each
// component coding its DC as the difference to 0, as after a restart.
//
// The walk runs on several threads: each starts at a byte of its share of the data as if an MCU
// started there, and Huffman codes fall into step soon after; the walk coming from the share
// before checks where, and from there on the share's positions hold. Whatever does not walk as
// libjpeg would decode it (a code that is none, data ending before the last MCU, a marker
// before the end, shares out of step) leaves the file uncut, for the decode on one thread.
class EntropyCuts final : public StripeCuts
{
public:
    // The tables and layout of a file whose headers `cinfo` has read up to its first scan;
    // nothing unless it is 8-bit sequential Huffman in one scan of every component, without
    // restart intervals, and libjpeg accepts its Huffman tables.
    static std::optional<EntropyCuts> prepare(Bytes bytes, const jpeg_decompress_struct &cinfo);

    // Walks the data on `jobs`; false when they cannot be cut (then cuts() is 0).
    bool walk(Jobs &jobs);

    int cuts() const override { return int(m_cutRows.size()) - 1; }
    int storedRow(int cut) const override;
    std::size_t bytesBetween(int from, int to) const override;
    std::vector<std::uint8_t> stripe(int from, int to) const override;

    static constexpr int MaxComponents = 4;
    static constexpr int LookBits = 9;
    struct Table
    {
        // By the next LookBits bits: code length << 8 | symbol; 0 for a longer code.
        std::array<std::uint16_t, 1 << LookBits> fast{};
        std::array<std::int32_t, 18> maxCode{};
        std::array<std::int32_t, 18> valueOffset{};
        std::array<std::uint8_t, 256> values{};
        // For writing a DC difference anew: each symbol's code and its length (0: none).
        std::array<std::uint16_t, 256> code{};
        std::array<std::uint8_t, 256> length{};
    };
    struct Block
    {
        int component = 0; // in the scan
        int dc = 0; // tables
        int ac = 0;
        bool first = false; // the first of its component in the MCU
    };
    // Where an MCU starts: its first bit, counted in the file's bytes, and each component's DC
    // before it.
    struct Start
    {
        std::uint64_t bit = 0;
        std::array<std::int32_t, MaxComponents> dc{};
    };

private:
    bool findEnd();

    Bytes m_bytes;
    StripeHeader m_header;
    std::size_t m_dataBegin = 0;
    std::size_t m_dataEnd = 0; // where the end marker is
    int m_height = 0;
    int m_mcuHeight = 0;
    std::int64_t m_mcusPerRow = 0;
    std::int64_t m_mcuRows = 0;
    int m_components = 0;
    std::vector<Table> m_tables;
    std::vector<Block> m_blocks; // of an MCU
    std::vector<Start> m_rowStarts; // of every MCU row, and the end
    std::vector<int> m_cutRows; // the MCU rows a stripe may start at, and the last
};

} // namespace picture::raster
