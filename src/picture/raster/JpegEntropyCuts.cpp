#include "JpegEntropyCuts.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include <jpeglib.h>

namespace picture::raster {

namespace {

constexpr std::uint8_t Marker = 0xFF;
constexpr std::uint8_t Eoi = 0xD9;

// Shares of the data each walker takes: at least this much, so that falling into step (a few
// dozen bits, measured on photos) costs next to nothing. The decoder walks no file below
// StripedFromBytes: this cuts only small files (the tests', the fuzzer's) into several shares.
constexpr std::size_t SmallestShare = std::size_t(8) << 10;
constexpr int SharesPerThread = 2;
// Each walker keeps the first MCU starts it meets, where the walk coming from the share before
// falls into step with it (within a few MCUs, measured on photos), and from then on every
// Spacing-th one, from which any row's start is walked to again: up to this much of those
// (1 GP at 4:2:0 takes 6 MiB).
constexpr std::size_t EarlyStarts = 4096;
constexpr std::int64_t Spacing = 16;
constexpr std::size_t MostSpacedBytes = std::size_t(32) << 20;

using Table = EntropyCuts::Table;
using Block = EntropyCuts::Block;
using Start = EntropyCuts::Start;
using Quick = EntropyCuts::Table::Quick;

int extended(std::uint32_t value, int size)
{
    if (size == 0)
        return 0;
    return value < (std::uint32_t(1) << (size - 1)) ? int(value) - (1 << size) + 1 : int(value);
}

// libjpeg's own derivation (jdhuff.c, jpeg_make_d_derived_tbl), refusing what it refuses.
bool derive(const JHUFF_TBL *source, bool dc, Table &table)
{
    if (!source)
        return false;
    std::array<std::uint8_t, 257> sizes{};
    std::array<std::uint32_t, 257> codes{};
    int count = 0;
    for (int l = 1; l <= 16; ++l) {
        const int n = source->bits[l];
        if (count + n > 256)
            return false;
        for (int i = 0; i < n; ++i)
            sizes[std::size_t(count++)] = std::uint8_t(l);
    }
    sizes[std::size_t(count)] = 0;
    std::uint32_t code = 0;
    int size = sizes[0];
    for (int p = 0; sizes[std::size_t(p)];) {
        while (sizes[std::size_t(p)] == size)
            codes[std::size_t(p++)] = code++;
        if (code >= (std::uint32_t(1) << size))
            return false;
        code <<= 1;
        ++size;
    }
    int p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (source->bits[l]) {
            table.valueOffset[std::size_t(l)] = p - std::int32_t(codes[std::size_t(p)]);
            p += source->bits[l];
            table.maxCode[std::size_t(l)] = std::int32_t(codes[std::size_t(p - 1)]);
        } else {
            table.maxCode[std::size_t(l)] = -1;
        }
    }
    table.maxCode[17] = 0xFFFFF;
    for (int i = 0; i < 256; ++i)
        table.values[std::size_t(i)] = source->huffval[i];
    for (int i = 0; i < count; ++i) {
        const std::uint8_t symbol = source->huffval[i];
        if (dc && symbol > 15)
            return false;
        const int l = sizes[std::size_t(i)];
        if (table.length[symbol] == 0) {
            table.code[symbol] = std::uint16_t(codes[std::size_t(i)]);
            table.length[symbol] = std::uint8_t(l);
        }
        if (l <= EntropyCuts::LookBits) {
            const int spare = EntropyCuts::LookBits - l;
            const std::uint32_t first = codes[std::size_t(i)] << spare;
            for (std::uint32_t j = 0; j < (std::uint32_t(1) << spare); ++j)
                table.fast[first | j] = std::uint16_t(l << 8 | symbol);
        }
        // A code and the bits that follow it, when both fit in QuickBits.
        const int extra = dc ? symbol : symbol & 15;
        const int spare = EntropyCuts::QuickBits - l - extra;
        if (spare < 0)
            continue;
        const std::uint32_t first = codes[std::size_t(i)] << (EntropyCuts::QuickBits - l);
        for (std::uint32_t j = 0; j < (std::uint32_t(1) << (EntropyCuts::QuickBits - l)); ++j) {
            const std::uint32_t bits = j >> spare;
            if (dc) {
                const int difference = extended(bits, extra);
                table.quickDc[first | j] =
                        std::uint16_t(std::uint32_t(difference) << 4 | (l + extra));
            } else {
                const int run = symbol >> 4;
                const int on = extra ? run + 1 : run == 15 ? 16 : 0;
                table.quickAc[first | j] = std::uint32_t(on << Quick::FirstOn | (l + extra));
            }
        }
    }
    if (!dc) {
        // Then as many codes after the first as fit, up to one that ends the block or moves on
        // past it from anywhere.
        constexpr std::uint32_t Mask = (1U << EntropyCuts::QuickBits) - 1;
        for (std::uint32_t j = 0; j <= Mask; ++j) {
            const std::uint32_t one = table.quickAc[j];
            if (one == 0)
                continue;
            int length = 0;
            int on = 0;
            bool ends = false;
            for (;;) {
                const std::uint32_t next = table.quickAc[(j << length) & Mask];
                const int size = int(next & 31);
                const int moves = int(next >> Quick::FirstOn & 31);
                if (next == 0 || length + size > EntropyCuts::QuickBits)
                    break;
                length += size;
                on += moves;
                if (moves == 0 || on >= 64) {
                    ends = moves == 0;
                    break;
                }
            }
            table.quickAc[j] = one | std::uint32_t(length) << Quick::AllLength
                    | std::uint32_t(on) << Quick::AllOn | std::uint32_t(ends) << Quick::Ends;
        }
    }
    return true;
}

// Whether any of the eight bytes of `word` is 0xFF.
bool hasMarker(std::uint64_t word)
{
    const std::uint64_t inverted = ~word;
    return ((inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL) != 0;
}

std::uint64_t bigEndian(const std::uint8_t *bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// Reads the data's bits as libjpeg does: stuffed zero bytes dropped, zeros once the data end.
// Positions count bits of the file's bytes, so that readers started apart can compare them.
class BitReader
{
public:
    BitReader(Bytes bytes, std::size_t end, std::uint64_t bit) : m_data(bytes.data()), m_end(end)
    {
        m_next = std::size_t(bit >> 3);
        fill();
        skip(int(bit & 7));
    }

    // The next bit's position.
    std::uint64_t position() const
    {
        // The bytes in the buffer lie within the 16 before the next to read: unless a stuffed
        // zero was among those, they follow one another in the file.
        if (m_next >= m_stuffedEnd + 16)
            return std::uint64_t(m_next) * 8 - std::uint64_t(m_bits);
        std::size_t at = m_next;
        for (int n = (m_bits + 7) >> 3; n > 0; --n) {
            --at;
            if (at < m_end && m_data[at] == 0 && m_data[at - 1] == Marker)
                --at;
        }
        return std::uint64_t(at) * 8 + std::uint64_t((8 - (m_bits & 7)) & 7);
    }

    // At least `n` bits in the buffer, n ≤ 32.
    void need(int n)
    {
        if (m_bits < n)
            fill();
    }
    void ensure() { need(32); }
    std::uint32_t peek(int n) const { return std::uint32_t(m_buffer >> (64 - n)); }
    void skip(int n)
    {
        m_buffer <<= n;
        m_bits -= n;
    }
    std::uint32_t take(int n)
    {
        const std::uint32_t value = n ? peek(n) : 0;
        skip(n);
        return value;
    }

    // A symbol of `table`, or -1 for bits that are no code of it.
    int decode(const Table &table)
    {
        const std::uint16_t fast = table.fast[peek(EntropyCuts::LookBits)];
        if (fast) {
            skip(fast >> 8);
            return fast & 0xFF;
        }
        int l = EntropyCuts::LookBits + 1;
        auto code = std::int32_t(peek(l));
        while (code > table.maxCode[std::size_t(l)]) {
            ++l;
            code = std::int32_t(peek(l));
        }
        if (l > 16)
            return -1;
        skip(l);
        return table.values[std::size_t(code + table.valueOffset[std::size_t(l)]) & 0xFF];
    }

private:
    void fill()
    {
        // Eight bytes at once where none of them is 0xFF: the most of the data.
        if (m_next + 8 <= m_end) {
            const std::uint64_t word = bigEndian(m_data + m_next);
            if (!hasMarker(word)) {
                const int n = (64 - m_bits) >> 3;
                m_buffer |= (word >> (64 - 8 * n)) << (64 - 8 * n - m_bits);
                m_next += std::size_t(n);
                m_bits += 8 * n;
                return;
            }
        }
        while (m_bits <= 56) {
            std::uint8_t byte = 0;
            if (m_next < m_end) {
                byte = m_data[m_next];
                if (byte == Marker) {
                    m_next += 2; // its stuffed zero
                    m_stuffedEnd = m_next;
                } else {
                    ++m_next;
                }
            } else {
                ++m_next; // past the data: zeros, at positions of their own
            }
            m_buffer |= std::uint64_t(byte) << (56 - m_bits);
            m_bits += 8;
        }
    }

    const std::uint8_t *m_data;
    std::size_t m_end;
    std::size_t m_next = 0;
    std::size_t m_stuffedEnd = 0; // just past the last stuffed zero read
    std::uint64_t m_buffer = 0;
    int m_bits = 0;
};

// Walks one MCU; false at bits that are no code.
bool walkMcu(BitReader &walked, const std::vector<Table> &tables, const std::vector<Block> &blocks,
             Start &state)
{
    // A copy of its own, which the compiler keeps in registers.
    BitReader reader = walked;
    for (const Block &block : blocks) {
        const Table &dc = tables[std::size_t(block.dc)];
        const Table &ac = tables[std::size_t(block.ac)];
        std::int32_t &value = state.dc[std::size_t(block.component)];
        reader.ensure();
        if (const std::uint16_t quick = dc.quickDc[reader.peek(EntropyCuts::QuickBits)]) {
            reader.skip(quick & 15);
            value += std::int16_t(quick) >> 4;
        } else {
            const int size = reader.decode(dc);
            if (size < 0)
                return false;
            value += extended(reader.take(size), size);
        }
        // Only how far each AC code moves on in the block matters, not its value.
        for (int k = 1;;) {
            reader.need(EntropyCuts::QuickBits);
            const std::uint32_t quick = ac.quickAc[reader.peek(EntropyCuts::QuickBits)];
            const int all = int(quick >> Quick::AllOn & 0xFF);
            if (quick != 0 && k + all < 64) {
                // Every code in it is of this block.
                reader.skip(int(quick >> Quick::AllLength & 31));
                k += all;
                if (quick >> Quick::Ends)
                    break;
                continue;
            }
            int on = 0;
            if (quick != 0) {
                reader.skip(int(quick & 31));
                on = int(quick >> Quick::FirstOn & 31);
            } else {
                reader.ensure();
                const int symbol = reader.decode(ac);
                if (symbol < 0)
                    return false;
                const int run = symbol >> 4;
                const int bits = symbol & 15;
                reader.skip(bits);
                on = bits ? run + 1 : run == 15 ? 16 : 0;
            }
            k += on;
            if (on == 0 || k >= 64)
                break;
        }
    }
    walked = reader;
    return true;
}

// One walker's share: the MCU starts it met, from its first byte on, as if an MCU started
// there; after bits that are no code, it starts again at the next byte.
struct Share
{
    std::size_t begin = 0; // bytes
    std::size_t end = 0;
    std::vector<Start> early; // the first starts met, in order; DC relative to the walk's start
    std::vector<std::size_t> restarts; // in `early`: the first start after bits that were no code
    std::size_t chainFrom = 0; // in `early`: where the last walk began
    // The last walk's starts 0, Spacing, 2 Spacing, ..., counted from its first.
    std::vector<Start> spaced;
    std::int64_t met = 0; // starts of the last walk
    bool lost = false; // it met bits that are no code once `early` was full
    // The walk as it stood at the first MCU start at or past `end`, to go on from.
    std::optional<BitReader> reader;
    Start state;
};

void walkShare(Bytes bytes, std::size_t dataEnd, const std::vector<Table> &tables,
               const std::vector<Block> &blocks, std::int64_t most, Share &share)
{
    const std::uint64_t endBit = std::uint64_t(share.end) * 8;
    std::uint64_t from = std::uint64_t(share.begin) * 8;
    for (;;) {
        BitReader reader(bytes, dataEnd, from);
        Start state;
        if (!share.early.empty())
            share.restarts.push_back(share.early.size());
        share.chainFrom = share.early.size();
        share.spaced.clear();
        share.met = 0;
        for (;;) {
            state.bit = reader.position();
            if (state.bit >= endBit || share.met > most) {
                share.reader = reader;
                share.state = state;
                return;
            }
            if (share.early.size() < EarlyStarts)
                share.early.push_back(state);
            if (share.met % Spacing == 0)
                share.spaced.push_back(state);
            ++share.met;
            if (!walkMcu(reader, tables, blocks, state))
                break;
        }
        if (share.early.size() >= EarlyStarts) {
            share.lost = true;
            return;
        }
        // Start again at the next whole byte that is not a stuffed zero.
        std::size_t next = std::size_t(reader.position() >> 3) + 1;
        if (next < bytes.size() && bytes[next - 1] == Marker)
            ++next;
        from = std::uint64_t(next) * 8;
    }
}

// Writes bits, stuffing a zero after each 0xFF byte.
class BitWriter
{
public:
    explicit BitWriter(std::vector<std::uint8_t> &out) : m_out(out) { }
    int pending() const { return m_bits; }
    // The bits not yet written, to be written by the caller; then restorePending().
    std::uint32_t takePending()
    {
        const auto bits = std::uint32_t(m_buffer & ((1U << m_bits) - 1));
        m_bits = 0;
        m_buffer = 0;
        return bits;
    }
    void restorePending(std::uint32_t bits, int n)
    {
        m_buffer = bits;
        m_bits = n;
    }
    void put(std::uint32_t value, int n)
    {
        m_buffer = m_buffer << n | (value & ((std::uint64_t(1) << n) - 1));
        m_bits += n;
        while (m_bits >= 8) {
            m_bits -= 8;
            const auto byte = std::uint8_t(m_buffer >> m_bits);
            m_out.push_back(byte);
            if (byte == Marker)
                m_out.push_back(0);
        }
    }
    // Pads the last byte with ones, as encoders do.
    void finish()
    {
        if (m_bits)
            put((1U << (8 - m_bits)) - 1, 8 - m_bits);
    }

private:
    std::vector<std::uint8_t> &m_out;
    std::uint64_t m_buffer = 0;
    int m_bits = 0;
};

// Copies the data's bits from position `from` to `to`.
void copyBits(Bytes bytes, std::uint64_t from, std::uint64_t to, BitWriter &writer,
              std::vector<std::uint8_t> &out)
{
    std::size_t at = std::size_t(from >> 3);
    int skip = int(from & 7);
    const std::size_t last = std::size_t(to >> 3);
    if (at < last) {
        const std::uint8_t byte = bytes[at];
        writer.put(byte & (0xFFU >> skip), 8 - skip);
        skip = 0;
        at += byte == Marker ? 2 : 1;
    }
    if (at < last) {
        const int pending = writer.pending();
        if (pending == 0) {
            // In step: the bytes as they are, stuffed zeros and all.
            out.insert(out.end(), bytes.begin() + std::ptrdiff_t(at),
                       bytes.begin() + std::ptrdiff_t(last));
        } else {
            // Each byte written takes the writer's pending bits and the start of the next.
            const std::size_t begin = out.size();
            out.resize(begin + 2 * (last - at));
            std::uint8_t *write = out.data() + begin;
            std::uint32_t carry = writer.takePending();
            const std::uint32_t low = (1U << pending) - 1;
            while (at < last) {
                // Eight bytes at once where neither they nor those written hold 0xFF.
                if (at + 8 <= last) {
                    const std::uint64_t word = bigEndian(bytes.data() + at);
                    const std::uint64_t shifted =
                            std::uint64_t(carry) << (64 - pending) | word >> pending;
                    if (!hasMarker(word) && !hasMarker(shifted)) {
                        const std::uint64_t stored = std::endian::native == std::endian::little
                                ? __builtin_bswap64(shifted)
                                : shifted;
                        std::memcpy(write, &stored, 8);
                        write += 8;
                        at += 8;
                        carry = std::uint32_t(word & low);
                        continue;
                    }
                }
                const std::uint8_t byte = bytes[at];
                at += byte == Marker ? 2 : 1;
                const auto next = std::uint8_t(carry << (8 - pending) | byte >> pending);
                carry = byte & low;
                *write++ = next;
                if (next == Marker)
                    *write++ = 0;
            }
            out.resize(std::size_t(write - out.data()));
            writer.restorePending(carry, pending);
        }
        at = last;
    }
    const int tail = int(to & 7);
    if (at == last && tail > skip)
        writer.put(std::uint32_t(bytes[at]) >> (8 - tail), tail - skip);
}

// The category of a DC difference and its bits.
int categoryOf(int value)
{
    int size = 0;
    for (unsigned magnitude = unsigned(value < 0 ? -value : value); magnitude; magnitude >>= 1)
        ++size;
    return size;
}

// Past a block's AC codes, one at a time; false at bits that are no code.
bool skipAcCodes(BitReader &reader, const Table &ac)
{
    for (int k = 1; k < 64; ++k) {
        reader.ensure();
        const int symbol = reader.decode(ac);
        if (symbol < 0)
            return false;
        if (symbol & 15) {
            k += symbol >> 4;
            reader.skip(symbol & 15);
        } else if ((symbol >> 4) == 15) {
            k += 15;
        } else {
            break;
        }
    }
    return true;
}

// Whether the first MCU of a stripe starting at `start` can code its DC anew.
bool codable(const std::vector<Table> &tables, const std::vector<Block> &blocks, const Bytes bytes,
             std::size_t dataEnd, const Start &start)
{
    BitReader reader(bytes, dataEnd, start.bit);
    for (const Block &block : blocks) {
        const Table &dc = tables[std::size_t(block.dc)];
        const Table &ac = tables[std::size_t(block.ac)];
        reader.ensure();
        const int size = reader.decode(dc);
        if (size < 0)
            return false;
        reader.ensure();
        const int difference = extended(reader.take(size), size);
        if (block.first) {
            const std::int64_t value =
                    std::int64_t(difference) + start.dc[std::size_t(block.component)];
            if (value < -32767 || value > 32767)
                return false;
            const int category = categoryOf(int(value));
            if (category > 15 || dc.length[std::size_t(category)] == 0)
                return false;
        }
        if (!skipAcCodes(reader, ac))
            return false;
    }
    return true;
}

} // namespace

std::optional<EntropyCuts> EntropyCuts::prepare(Bytes bytes, const jpeg_decompress_struct &cinfo)
{
    if (cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8
        || cinfo.restart_interval != 0 || cinfo.comps_in_scan != cinfo.num_components
        || cinfo.num_components < 1 || cinfo.num_components > MaxComponents || cinfo.src == nullptr
        || cinfo.max_v_samp_factor < 1 || cinfo.max_h_samp_factor < 1)
        return std::nullopt;
    const JOCTET *next = cinfo.src->next_input_byte;
    if (next < bytes.data() || next > bytes.data() + bytes.size())
        return std::nullopt;
    EntropyCuts cuts;
    cuts.m_bytes = bytes;
    cuts.m_dataBegin = std::size_t(next - bytes.data());
    std::optional<StripeHeader> header = StripeHeader::of(bytes, cuts.m_dataBegin);
    if (!header)
        return std::nullopt;
    cuts.m_header = std::move(*header);

    const bool single = cinfo.num_components == 1;
    const std::int64_t mcuWidth = single ? 8 : 8 * cinfo.max_h_samp_factor;
    cuts.m_mcuHeight = single ? 8 : 8 * cinfo.max_v_samp_factor;
    cuts.m_mcusPerRow = (std::int64_t(cinfo.image_width) + mcuWidth - 1) / mcuWidth;
    cuts.m_mcuRows = (std::int64_t(cinfo.image_height) + cuts.m_mcuHeight - 1) / cuts.m_mcuHeight;
    cuts.m_height = int(cinfo.image_height);
    cuts.m_components = cinfo.num_components;
    if (cuts.m_mcuRows < 2)
        return std::nullopt;

    // A DC and an AC table for each component, in the scan's order.
    cuts.m_tables.resize(2 * std::size_t(cinfo.comps_in_scan));
    for (int i = 0; i < cinfo.comps_in_scan; ++i) {
        const jpeg_component_info *component = cinfo.cur_comp_info[i];
        if (!component || component->dc_tbl_no < 0 || component->dc_tbl_no >= NUM_HUFF_TBLS
            || component->ac_tbl_no < 0 || component->ac_tbl_no >= NUM_HUFF_TBLS)
            return std::nullopt;
        if (!derive(cinfo.dc_huff_tbl_ptrs[component->dc_tbl_no], true,
                    cuts.m_tables[2 * std::size_t(i)])
            || !derive(cinfo.ac_huff_tbl_ptrs[component->ac_tbl_no], false,
                       cuts.m_tables[2 * std::size_t(i) + 1]))
            return std::nullopt;
    }
    for (int i = 0; i < cinfo.comps_in_scan; ++i) {
        const jpeg_component_info *component = cinfo.cur_comp_info[i];
        const int count = single ? 1 : component->h_samp_factor * component->v_samp_factor;
        for (int b = 0; b < count; ++b)
            cuts.m_blocks.push_back({i, 2 * i, 2 * i + 1, b == 0});
    }
    if (cuts.m_blocks.size() > 10)
        return std::nullopt;

    return cuts;
}

// The data end at the first marker, which must be the end of the picture.
bool EntropyCuts::findEnd()
{
    std::size_t at = m_dataBegin;
    for (;;) {
        const void *found = std::memchr(m_bytes.data() + at, Marker, m_bytes.size() - at);
        if (!found)
            return false;
        at = std::size_t(static_cast<const std::uint8_t *>(found) - m_bytes.data());
        if (at + 1 >= m_bytes.size())
            return false;
        if (m_bytes[at + 1] == 0) {
            at += 2;
            continue;
        }
        if (m_bytes[at + 1] != Eoi)
            return false;
        m_dataEnd = at;
        return true;
    }
}

bool EntropyCuts::walk(Jobs &jobs)
{
    m_rowStarts.clear();
    m_cutRows.clear();
    if (!findEnd())
        return false;
    const std::size_t length = m_dataEnd - m_dataBegin;
    const std::int64_t total = m_mcusPerRow * m_mcuRows;
    if (std::uint64_t(total / Spacing + 1) * sizeof(Start) > MostSpacedBytes)
        return false;
    const int count = int(std::clamp<std::size_t>(length / SmallestShare, 1,
                                                  std::size_t(jobs.width()) * SharesPerThread));
    std::vector<Share> shares(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Share &share = shares[std::size_t(i)];
        share.begin = m_dataBegin + length * std::size_t(i) / std::size_t(count);
        if (i > 0 && m_bytes[share.begin - 1] == Marker)
            ++share.begin; // not at a stuffed zero
        share.end = i + 1 < count ? m_dataBegin + length * std::size_t(i + 1) / std::size_t(count)
                                  : m_dataEnd + 1; // the last walks into the zeros past the end
    }
    for (int i = 0; i + 1 < count; ++i)
        shares[std::size_t(i)].end = shares[std::size_t(i) + 1].begin;
    try {
        jobs.run(count, [&](int i) {
            walkShare(m_bytes, m_dataEnd, m_tables, m_blocks, total, shares[std::size_t(i)]);
        });
    } catch (const std::bad_alloc &) {
        return false;
    }

    // In turn, each share's walk goes on into the next until it meets one of that share's early
    // starts: from there on the next share's walk is the true one. The rows' starts met on the
    // way are kept; those in a share's own walk are found again from its spaced starts.
    const std::uint64_t endBit = std::uint64_t(m_dataEnd) * 8;
    std::vector<Start> rows(std::size_t(m_mcuRows) + 1);
    std::vector<char> found(rows.size(), 0);
    std::int64_t mcu = 0; // the true index of the next start
    const auto met = [&](const Start &start) {
        if (mcu % m_mcusPerRow == 0 && mcu <= total) {
            rows[std::size_t(mcu / m_mcusPerRow)] = start;
            found[std::size_t(mcu / m_mcusPerRow)] = 1;
        }
        ++mcu;
    };
    const auto shifted = [&](Start start, const std::array<std::int32_t, MaxComponents> &offset) {
        for (int c = 0; c < m_components; ++c)
            start.dc[std::size_t(c)] += offset[std::size_t(c)];
        return start;
    };
    // The true starts [first, last) a share's last walk holds, its local index of the first.
    struct Walked
    {
        const Share *share = nullptr;
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::int64_t local = 0;
        std::array<std::int32_t, MaxComponents> offset{};
    };
    std::vector<Walked> walked;
    std::array<std::int32_t, MaxComponents> offset{}; // of DC, share's to true
    for (int i = 0; i < count; ++i) {
        Share &share = shares[std::size_t(i)];
        std::size_t from = 0; // the first of its early starts that is true
        if (i > 0) {
            Share &before = shares[std::size_t(i - 1)];
            if (!before.reader)
                return false;
            BitReader &reader = *before.reader;
            Start state = shifted(before.state, offset);
            for (;;) {
                state.bit = reader.position();
                while (from < share.early.size() && share.early[from].bit < state.bit)
                    ++from;
                if (from < share.early.size() && share.early[from].bit == state.bit)
                    break;
                if (from >= share.early.size() || mcu >= total)
                    return false; // out of step through the early starts
                met(state);
                if (!walkMcu(reader, m_tables, m_blocks, state))
                    return false;
            }
            for (int c = 0; c < m_components; ++c)
                offset[std::size_t(c)] =
                        state.dc[std::size_t(c)] - share.early[from].dc[std::size_t(c)];
        } else if (share.early.empty()) {
            return false;
        }
        // The true walk must not meet bits that are no code before the end.
        const auto restart = std::ranges::upper_bound(share.restarts, from);
        if (restart != share.restarts.end()) {
            // An earlier walk of the share, which met them after `*restart - 1 - from` starts.
            if (mcu + std::int64_t(*restart - 1 - from) < total)
                return false;
            for (std::size_t s = from; mcu <= total; ++s)
                met(shifted(share.early[s], offset));
            break;
        }
        const std::int64_t local = std::int64_t(from - share.chainFrom);
        const std::int64_t next = mcu + share.met - local; // the true index of its last start
        walked.push_back({&share, mcu, std::min(next, total + 1), local, offset});
        mcu = next;
        if (mcu > total)
            break;
        if (share.lost || i + 1 == count)
            return false; // the data end before the last MCU
    }
    if (mcu <= total)
        return false;

    // Each row's start in the shares' own walks, walked to from the spaced start before it, and
    // whether a stripe can start there.
    std::atomic<bool> lost = false;
    std::vector<char> cuttable(rows.size(), 0);
    const auto judge = [&](std::int64_t row) {
        if (row > 0 && row < m_mcuRows)
            cuttable[std::size_t(row)] =
                    codable(m_tables, m_blocks, m_bytes, m_dataEnd, rows[std::size_t(row)]);
    };
    const auto rowStarts = [&](const Walked &part) {
        for (std::int64_t row = (part.first + m_mcusPerRow - 1) / m_mcusPerRow;
             row * m_mcusPerRow < part.last; ++row) {
            const std::int64_t local = part.local + row * m_mcusPerRow - part.first;
            const Start &spaced = part.share->spaced[std::size_t(local / Spacing)];
            BitReader reader(m_bytes, m_dataEnd, spaced.bit);
            Start state = shifted(spaced, part.offset);
            for (std::int64_t n = local % Spacing; n > 0; --n) {
                if (!walkMcu(reader, m_tables, m_blocks, state))
                    lost = true;
            }
            state.bit = reader.position();
            rows[std::size_t(row)] = state;
            found[std::size_t(row)] = 2;
            judge(row);
        }
    };
    try {
        jobs.run(int(walked.size()), [&](int i) { rowStarts(walked[std::size_t(i)]); });
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (lost || std::ranges::find(found, 0) != found.end() || rows.back().bit > endBit)
        return false; // past the last MCU libjpeg would have run out
    for (std::int64_t row = 1; row < m_mcuRows; ++row) {
        if (found[std::size_t(row)] == 1)
            judge(row); // met on the way from one share into the next
    }
    m_rowStarts = std::move(rows);
    m_cutRows.push_back(0);
    for (std::int64_t r = 1; r < m_mcuRows; ++r) {
        if (cuttable[std::size_t(r)])
            m_cutRows.push_back(int(r));
    }
    m_cutRows.push_back(int(m_mcuRows));
    return m_cutRows.size() > 2;
}

int EntropyCuts::storedRow(int cut) const
{
    return int(std::min<std::int64_t>(std::int64_t(m_cutRows[std::size_t(cut)]) * m_mcuHeight,
                                      m_height));
}

std::size_t EntropyCuts::bytesBetween(int from, int to) const
{
    return std::size_t((m_rowStarts[std::size_t(m_cutRows[std::size_t(to)])].bit
                        - m_rowStarts[std::size_t(m_cutRows[std::size_t(from)])].bit)
                       >> 3);
}

std::vector<std::uint8_t> EntropyCuts::stripe(int from, int to) const
{
    const Start &first = m_rowStarts[std::size_t(m_cutRows[std::size_t(from)])];
    const Start &last = m_rowStarts[std::size_t(m_cutRows[std::size_t(to)])];
    std::vector<std::uint8_t> jpeg =
            m_header.withHeight(storedRow(to) - storedRow(from), bytesBetween(from, to) + 64);
    BitWriter writer(jpeg);
    std::uint64_t copied = first.bit;
    if (from > 0) {
        // The first MCU: each component's first DC coded anew, against 0.
        BitReader reader(m_bytes, m_dataEnd, first.bit);
        for (const Block &block : m_blocks) {
            const Table &dc = m_tables[std::size_t(block.dc)];
            const Table &ac = m_tables[std::size_t(block.ac)];
            reader.ensure();
            const std::uint64_t dcAt = reader.position();
            const int size = reader.decode(dc);
            reader.ensure();
            const int difference = extended(reader.take(size), size);
            if (block.first) {
                copyBits(m_bytes, copied, dcAt, writer, jpeg);
                const int value = difference + first.dc[std::size_t(block.component)];
                const int category = categoryOf(value);
                writer.put(dc.code[std::size_t(category)], dc.length[std::size_t(category)]);
                writer.put(std::uint32_t(value < 0 ? value - 1 : value), category);
                copied = reader.position();
            }
            (void)skipAcCodes(reader, ac); // walked already: every code is one
        }
    }
    copyBits(m_bytes, copied, last.bit, writer, jpeg);
    writer.finish();
    jpeg.push_back(Marker);
    jpeg.push_back(Eoi);
    return jpeg;
}

} // namespace picture::raster
