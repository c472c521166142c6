#include "BmpDecoder.h"

#include "BoxReduction.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <optional>

namespace picture::raster {

namespace {

constexpr std::size_t FileHeaderBytes = 14;
constexpr std::int64_t MaxSide = 65535;
// Run-length data may leave any number of pixels out, so their data do not bound their size;
// this does, at what a 32767 x 32767 picture holds.
constexpr std::int64_t MaxRunLengthPixels = std::int64_t(1) << 30;

enum class Coding { Plain, Rle8, Rle4, BitFields };

// One colour channel of a pixel word: where its bits lie and how they widen to 8 bits.
struct Channel
{
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    std::array<std::uint8_t, 256> widened{}; // for bits <= 8

    static Channel of(std::uint32_t mask)
    {
        Channel c;
        c.mask = mask;
        if (mask == 0)
            return c;
        c.shift = std::countr_zero(mask);
        c.bits = std::bit_width(mask >> c.shift);
        if (c.bits <= 8) {
            const std::uint32_t max = std::max(1u, (1u << c.bits) - 1); // a mask has a bit
            for (std::uint32_t v = 0; v <= max; ++v)
                c.widened[v] = std::uint8_t((v * 255 + max / 2) / max);
        }
        return c;
    }

    // The channel of `word` as 0..255; `absent` when the channel has no bits.
    std::uint32_t read(std::uint32_t word, std::uint32_t absent) const
    {
        if (bits == 0)
            return absent;
        const std::uint32_t v = (word & mask) >> shift;
        if (bits <= 8)
            return widened[v];
        const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
        return std::uint32_t((std::uint64_t(v) * 255 + max / 2) / max);
    }
};

std::uint32_t premultiplied(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    if (a == 255)
        return 0xFF000000u | r << 16 | g << 8 | b;
    // Rounded as Qt rounds it (qPremultiply), so that both paths give the same pixels.
    const auto times = [a](std::uint32_t x) {
        const std::uint32_t t = x * a;
        return (t + (t >> 8) + 0x80) >> 8;
    };
    return a << 24 | times(r) << 16 | times(g) << 8 | times(b);
}

// What the headers say, checked against the bytes.
struct Layout
{
    Size size;
    bool topDown = false;
    int bits = 0;
    Coding coding = Coding::Plain;
    std::array<Channel, 4> channels; // red, green, blue, alpha (for 16 and 32 bits)
    bool alpha = false;
    std::array<std::uint32_t, 256> palette{};
    int paletteSize = 0;
    std::size_t pixels = 0; // offset of the pixel data
    std::int64_t stride = 0; // bytes a stored row takes, uncoded
    std::vector<std::uint8_t> profile;
};

class Reader
{
public:
    explicit Reader(Bytes bytes) : m_bytes(bytes) { }
    bool has(std::size_t at, std::size_t count) const
    {
        return at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    std::uint32_t u16(std::size_t at) const
    {
        return m_bytes[at] | std::uint32_t(m_bytes[at + 1]) << 8;
    }
    std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }

private:
    Bytes m_bytes;
};

constexpr std::uint32_t ProfileEmbedded = 0x4D424544; // 'MBED'

bool readPalette(Bytes bytes, std::size_t start, int entrySize, std::uint32_t used, Layout &layout)
{
    const std::uint32_t indexable = 1u << layout.bits;
    if (used > indexable || layout.pixels < start)
        return false; // more colours than the pixels can name: a damaged header
    const std::uint32_t wanted = used == 0 ? indexable : used;
    // Some writers leave the palette short of what the header says: take what lies before the
    // pixels.
    const std::size_t room = (std::min(layout.pixels, bytes.size()) - start) / entrySize;
    layout.paletteSize = int(std::min<std::size_t>(wanted, room));
    for (int i = 0; i < layout.paletteSize; ++i) {
        const std::uint8_t *entry = bytes.data() + start + std::size_t(i) * entrySize;
        layout.palette[i] = 0xFF000000u | std::uint32_t(entry[2]) << 16
                | std::uint32_t(entry[1]) << 8 | entry[0];
    }
    return true;
}

std::optional<Layout> readLayout(Bytes bytes)
{
    const Reader in(bytes);
    if (!in.has(0, FileHeaderBytes + 4) || bytes[0] != 'B' || bytes[1] != 'M')
        return {};
    Layout layout;
    layout.pixels = in.u32(10);
    const std::uint32_t headerSize = in.u32(FileHeaderBytes);
    if (headerSize < 12 || headerSize > 4096 || !in.has(FileHeaderBytes, headerSize))
        return {};
    const std::size_t h = FileHeaderBytes; // fields are read relative to the info header
    const bool core = headerSize == 12;
    const bool windows =
            headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize >= 108;
    if (!core && !windows && headerSize < 16)
        return {};
    const bool os2 = !core && !windows; // OS/2 2.x: 16 to 64 bytes, missing fields are 0
    if (os2 && headerSize > 64)
        return {};
    const auto field = [&](std::size_t at) { return at + 4 <= headerSize ? in.u32(h + at) : 0; };

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t compression = 0;
    if (core) {
        width = in.u16(h + 4);
        height = in.u16(h + 6);
        planes = in.u16(h + 8);
        layout.bits = int(in.u16(h + 10));
    } else {
        width = std::int32_t(in.u32(h + 4));
        height = std::int32_t(in.u32(h + 8));
        planes = in.u16(h + 12);
        layout.bits = int(in.u16(h + 14));
        compression = field(16);
    }
    if (planes != 1 || width <= 0 || height == 0 || height == INT_MIN)
        return {};
    layout.topDown = height < 0;
    height = std::abs(height);
    if (width > MaxSide || height > MaxSide)
        return {};
    layout.size = {int(width), int(height)};

    // Masks: in the header from 52 bytes on, else after a 40-byte header when the compression
    // says so.
    std::size_t afterHeader = h + headerSize;
    std::array<std::uint32_t, 4> masks{};
    const auto readMasks = [&](int count) {
        if (headerSize >= 52) {
            for (int i = 0; i < 4; ++i)
                masks[i] = i < 3 || headerSize >= 56 ? field(40 + 4 * std::size_t(i)) : 0;
            return true;
        }
        if (!in.has(afterHeader, 4 * std::size_t(count)))
            return false;
        for (int i = 0; i < count; ++i)
            masks[i] = in.u32(afterHeader + 4 * std::size_t(i));
        afterHeader += 4 * std::size_t(count);
        return true;
    };

    switch (compression) {
    case 0:
        layout.coding = Coding::Plain;
        break;
    case 1:
        layout.coding = Coding::Rle8;
        break;
    case 2:
        layout.coding = Coding::Rle4;
        break;
    case 3: // OS/2 calls Huffman coding 3
    case 6:
        if (os2 || !readMasks(compression == 6 ? 4 : 3))
            return {};
        layout.coding = Coding::BitFields;
        break;
    default: // JPEG or PNG inside, OS/2's RLE24
        return {};
    }

    const int bits = layout.bits;
    switch (layout.coding) {
    case Coding::Plain:
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24
            && bits != 32)
            return {};
        if (bits == 16)
            masks = {0x7C00, 0x03E0, 0x001F, 0};
        if (bits == 32) {
            masks = {0xFF0000, 0xFF00, 0xFF, 0};
            // Qt 6.4 takes a V4 or V5 header's alpha mask also without bit fields; so do we.
            if (headerSize >= 108 && field(52) == 0xFF000000u)
                masks[3] = 0xFF000000u;
        }
        break;
    case Coding::Rle8:
        if (bits != 8)
            return {};
        break;
    case Coding::Rle4:
        if (bits != 4)
            return {};
        break;
    case Coding::BitFields:
        if (bits != 16 && bits != 32)
            return {};
        break;
    }
    for (int i = 0; i < 4; ++i)
        layout.channels[i] = Channel::of(masks[i]);
    layout.alpha = masks[3] != 0;

    if (layout.pixels < afterHeader || layout.pixels > bytes.size())
        return {};
    if (bits <= 8 && !readPalette(bytes, afterHeader, core ? 3 : 4, field(32), layout))
        return {};

    if (headerSize >= 124 && field(56) == ProfileEmbedded) {
        const std::uint64_t at = std::uint64_t(h) + field(112);
        const std::uint64_t count = field(116);
        if (at <= bytes.size() && count <= bytes.size() - at)
            layout.profile.assign(bytes.begin() + std::ptrdiff_t(at),
                                  bytes.begin() + std::ptrdiff_t(at + count));
    }

    if (layout.coding == Coding::Rle8 || layout.coding == Coding::Rle4) {
        if (width * height > MaxRunLengthPixels)
            return {};
        return layout;
    }
    // The last row may go without its padding, as some writers leave it.
    layout.stride = (width * bits + 31) / 32 * 4;
    const std::int64_t needed = layout.stride * (height - 1) + (width * bits + 7) / 8;
    if (needed > std::int64_t(bytes.size() - layout.pixels))
        return {};
    return layout;
}

// Where each stored row's run-length commands begin, found in one pass, so that rows can be
// decoded in any order. Rows that no command reaches have no entry.
struct RunRow
{
    std::size_t at = 0;
    std::int64_t x = 0;
    bool reached = false;
};

// What a run-length command did: painted (or moved zero pixels), moved right along the row
// leaving pixels out, moved to a later row, ended the row or ended the bitmap.
enum class Step { Continue, Skip, Jump, NextRow, End };

// One run-length command at `at`; advances `at` and `x`, paints through `paint(x, count, fill)`
// where fill(i) gives the index of the command's i-th pixel.
class RunReader
{
public:
    RunReader(Bytes bytes, bool nibbles) : m_bytes(bytes), m_nibbles(nibbles) { }

    template<typename Paint>
    Step step(std::size_t &at, std::int64_t &x, int &rowsDown, Paint &&paint) const
    {
        if (at + 2 > m_bytes.size())
            return Step::End;
        const std::uint32_t first = m_bytes[at];
        const std::uint32_t second = m_bytes[at + 1];
        at += 2;
        if (first > 0) {
            paint(x, first, [&](std::uint32_t i) {
                return m_nibbles ? (i % 2 == 0 ? second >> 4 : second & 15) : second;
            });
            x += first;
            return Step::Continue;
        }
        switch (second) {
        case 0:
            return Step::NextRow;
        case 1:
            return Step::End;
        case 2:
            if (at + 2 > m_bytes.size())
                return Step::End;
            x += m_bytes[at];
            rowsDown = m_bytes[at + 1];
            at += 2;
            if (rowsDown > 0)
                return Step::Jump;
            return m_bytes[at - 2] > 0 ? Step::Skip : Step::Continue;
        default: {
            const std::size_t count = second;
            const std::size_t length = m_nibbles ? (count + 1) / 2 : count;
            if (at + length > m_bytes.size())
                return Step::End;
            const std::uint8_t *data = m_bytes.data() + at;
            paint(x, second, [&](std::uint32_t i) {
                return m_nibbles ? (i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 15) : data[i];
            });
            x += second;
            at += (length + 1) & ~std::size_t(1);
            return Step::Continue;
        }
        }
    }

private:
    Bytes m_bytes;
    bool m_nibbles;
};

struct RunIndex
{
    std::vector<RunRow> rows; // in stored order
    bool complete = true; // every pixel is painted
};

RunIndex indexRuns(Bytes bytes, const Layout &layout)
{
    const int height = layout.size.height;
    const std::int64_t width = layout.size.width;
    RunIndex index;
    index.rows.resize(std::size_t(height));
    const RunReader reader(bytes, layout.coding == Coding::Rle4);
    std::size_t at = layout.pixels;
    std::int64_t x = 0;
    int row = 0;
    bool contiguous = true;
    index.rows[0] = {at, 0, true};
    const auto endRow = [&] {
        if (!contiguous || x < width)
            index.complete = false;
    };
    const auto ignore = [](std::int64_t, std::uint32_t, auto &&) {};
    for (;;) {
        int rowsDown = 0;
        const Step step = reader.step(at, x, rowsDown, ignore);
        if (step == Step::Skip)
            contiguous = false;
        if (step == Step::Continue || step == Step::Skip)
            continue;
        endRow();
        if (step == Step::End)
            break;
        if (step == Step::Jump)
            index.complete = false;
        row += step == Step::NextRow ? 1 : rowsDown;
        if (step == Step::NextRow)
            x = 0;
        if (row >= height)
            break;
        index.rows[std::size_t(row)] = {at, x, true};
        contiguous = x == 0;
    }
    if (row < height - 1)
        index.complete = false;
    return index;
}

class BmpDecoder final : public RowDecoder
{
public:
    BmpDecoder(Bytes bytes, Layout layout, RunIndex runs)
        : m_bytes(bytes), m_layout(std::move(layout)), m_runs(std::move(runs))
    {
        m_header.size = m_layout.size;
        m_header.iccProfile = m_layout.profile;
        m_header.hasAlpha = m_layout.alpha || !m_runs.complete;
    }

    const Header &header() const override { return m_header; }
    Size scaledSize(Size wanted) const override
    {
        return boxReduced(m_header.size, boxFactorsFor(m_header.size, wanted));
    }
    RenderOutcome decode(const DecodeRequest &request, RowSink &sink) const override;
    // Only a palette shorter than its indices can reach leaves pixels that do not decode.
    RenderOutcome check(const std::stop_token &stop) const override
    {
        const int indices = m_layout.coding == Coding::Rle4 ? 16
                : m_layout.coding == Coding::Rle8           ? 256
                : m_layout.bits <= 8                        ? 1 << m_layout.bits
                                                            : 0;
        return m_layout.paletteSize >= indices ? RenderOutcome::Drawn : RowDecoder::check(stop);
    }

private:
    // One picture row, `stored` in the file's order, into `out` for `columns`; false when it
    // names a colour the palette lacks.
    bool plainRow(int stored, Span columns, std::uint32_t *out) const;
    // `painted` holds the columns of `out` the last row painted, cleared here first, and then
    // those this row paints.
    bool runRow(int stored, Span columns, std::uint32_t *out, Span &painted) const;

    Bytes m_bytes;
    Layout m_layout;
    RunIndex m_runs;
    Header m_header;
};

RenderOutcome BmpDecoder::decode(const DecodeRequest &request, RowSink &out) const
{
    const Size size = m_layout.size;
    const std::optional<BoxFactors> factors = boxFactorsOf(size, request.scaled);
    if (!factors)
        return RenderOutcome::Undecodable; // a size it does not offer
    BoxReduction sink(size, *factors, request, out);
    const Span rows = sink.rows();
    const Span columns = sink.columns();
    if (rows.size() <= 0 || columns.size() <= 0)
        return RenderOutcome::Drawn;
    const bool runs = m_layout.coding == Coding::Rle8 || m_layout.coding == Coding::Rle4;
    std::vector<std::uint32_t> pixels(std::size_t(columns.size()), 0);
    Span painted{columns.begin, columns.begin}; // of `pixels`, by run-length data
    for (int y = rows.begin; y < rows.end; ++y) {
        if (request.stop.stop_requested())
            return RenderOutcome::Cancelled;
        const int stored = m_layout.topDown ? y : size.height - 1 - y;
        if (runs && !m_runs.rows[std::size_t(stored)].reached) {
            sink.blankRow(y);
            continue;
        }
        if (!runs) {
            if (!plainRow(stored, columns, pixels.data()))
                return RenderOutcome::Undecodable;
            sink.row(y, pixels.data());
            continue;
        }
        if (!runRow(stored, columns, pixels.data(), painted))
            return RenderOutcome::Undecodable;
        sink.row(y, pixels.data(), painted);
    }
    return RenderOutcome::Drawn;
}

bool BmpDecoder::plainRow(int stored, Span columns, std::uint32_t *out) const
{
    const Layout &l = m_layout;
    const std::uint8_t *row =
            m_bytes.data() + l.pixels + std::size_t(std::int64_t(stored) * l.stride);
    const int count = columns.size();
    if (l.bits <= 8) {
        const int bits = l.bits;
        const std::uint32_t valueMask = (1u << bits) - 1;
        bool known = true;
        for (int i = 0; i < count; ++i) {
            const std::size_t bit = std::size_t(columns.begin + i) * std::size_t(bits);
            const std::uint32_t index = (row[bit / 8] >> (8 - bits - int(bit % 8))) & valueMask;
            known &= int(index) < l.paletteSize;
            out[i] = l.palette[index];
        }
        return known;
    }
    if (l.bits == 24) {
        const std::uint8_t *p = row + std::size_t(columns.begin) * 3;
        for (int i = 0; i < count; ++i, p += 3)
            out[i] = 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        return true;
    }
    const auto &[red, green, blue, alpha] = l.channels;
    const bool wide = l.bits == 32;
    const std::uint8_t *p = row + std::size_t(columns.begin) * (wide ? 4 : 2);
    for (int i = 0; i < count; ++i) {
        std::uint32_t word = p[0] | std::uint32_t(p[1]) << 8;
        if (wide)
            word |= std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        p += wide ? 4 : 2;
        out[i] = premultiplied(alpha.read(word, 255), red.read(word, 0), green.read(word, 0),
                               blue.read(word, 0));
    }
    return true;
}

bool BmpDecoder::runRow(int stored, Span columns, std::uint32_t *out, Span &painted) const
{
    // Pixels the runs leave out are transparent; a row of few runs costs few pixels.
    std::fill(out + (painted.begin - columns.begin), out + (painted.end - columns.begin), 0u);
    painted = {columns.end, columns.begin};
    const RunRow &start = m_runs.rows[std::size_t(stored)];
    if (!start.reached) {
        painted = {columns.begin, columns.begin};
        return true;
    }
    const Layout &l = m_layout;
    bool known = true;
    const auto paint = [&](std::int64_t x, std::uint32_t length, auto &&indexAt) {
        // Runs that reach past the row are cut there.
        const std::int64_t from = std::max<std::int64_t>(x, columns.begin);
        const std::int64_t to = std::min<std::int64_t>(x + length, columns.end);
        if (from >= to)
            return;
        painted = {std::min(painted.begin, int(from)), std::max(painted.end, int(to))};
        for (std::int64_t c = from; c < to; ++c) {
            const std::uint32_t index = indexAt(std::uint32_t(c - x));
            known &= int(index) < l.paletteSize;
            out[c - columns.begin] = l.palette[index & 255];
        }
    };
    const RunReader reader(m_bytes, l.coding == Coding::Rle4);
    std::size_t at = start.at;
    std::int64_t x = start.x;
    for (;;) {
        int rowsDown = 0;
        const Step step = reader.step(at, x, rowsDown, paint);
        if ((step != Step::Continue && step != Step::Skip) || x >= columns.end)
            break;
    }
    if (painted.begin >= painted.end)
        painted = {columns.begin, columns.begin};
    return known;
}

} // namespace

OpenedDecoder openBmp(Bytes bytes)
{
    std::optional<Layout> layout = readLayout(bytes);
    if (!layout)
        return {nullptr, RenderOutcome::Undecodable};
    RunIndex runs;
    if (layout->coding == Coding::Rle8 || layout->coding == Coding::Rle4)
        runs = indexRuns(bytes, *layout);
    return {std::make_unique<BmpDecoder>(bytes, std::move(*layout), std::move(runs)),
            RenderOutcome::Drawn};
}

} // namespace picture::raster
