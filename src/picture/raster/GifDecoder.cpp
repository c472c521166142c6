#include "GifDecoder.h"

#include "BoxReduction.h"
#include "GifLzw.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace picture::raster {

namespace {

// LZW cannot expand its data further than this: a code of w bits names a string of at most 2^w
// pixels (the table has no more entries), which is most per bit at giflib's widest code, 12 bits.
constexpr std::int64_t MaxPixelsPerDataBit = 4096 / 12 + 1;

// A picture of more pixels than this is refused: a fit sums every one of them at about 0.45 ns
// (straight from the colour indexes), so a 65535 x 65535 frame would take 2 s, and LZW gives
// such frames to files of under 2 MB. No photograph has that many pixels in a GIF.
constexpr std::int64_t MaxShownPixels = std::int64_t(1) << 31;

// An interlaced frame sends every eighth row first, the odd rows last: what waits for its turn
// (rows as indexes, or the sums of reduced rows) may take this much.
constexpr std::int64_t WaitingBudgetBytes = std::int64_t(256) << 20;

struct ByteReader
{
    Bytes bytes;
    std::size_t at = 0;
};

int readBytes(GifFileType *gif, GifByteType *into, int wanted)
{
    auto &reader = *static_cast<ByteReader *>(gif->UserData);
    const std::size_t count = std::min(reader.bytes.size() - reader.at, std::size_t(wanted));
    std::memcpy(into, reader.bytes.data() + reader.at, count);
    reader.at += count;
    return int(count);
}

struct GifCloser
{
    void operator()(GifFileType *gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The first frame's place and colours, as the records before its pixels give them.
struct Frame
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    bool transparent = false;
    std::array<std::uint32_t, 256> colours{}; // premultiplied; 0 for the transparent index
    // The indexes without a colour, as bits (index i at bit i % 64 of word i / 64).
    std::array<std::uint64_t, 4> unknown{};
    void known(int index) { unknown[std::size_t(index) / 64] &= ~(std::uint64_t(1) << index % 64); }
    std::size_t dataAt = 0; // where its LZW data begin in the bytes: the minimum code size
};

std::uint32_t opaque(const GifColorType &c)
{
    return 0xFF000000u | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
}

// giflib over a picture's bytes, brought to the first frame's descriptor, which is read here:
// giflib reads the descriptor and the frame's LZW code size in one call and refuses code sizes
// above 8, which a table of 256 colours never needs but a valid file may use.
class FrameStream
{
public:
    explicit FrameStream(Bytes bytes) : m_reader{bytes}
    {
        int error = 0;
        m_gif.reset(DGifOpen(&m_reader, &readBytes, &error));
        m_ready = m_gif && findFrame();
    }

    bool ready() const { return m_ready; }
    Size screen() const { return {m_gif->SWidth, m_gif->SHeight}; }
    const Frame &frame() const { return m_frame; }

private:
    bool findFrame()
    {
        int transparentIndex = NO_TRANSPARENT_COLOR;
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(m_gif.get(), &type) != GIF_OK)
                return false;
            if (type == IMAGE_DESC_RECORD_TYPE)
                break;
            if (type != EXTENSION_RECORD_TYPE)
                return false; // the trailer, or no record at all: no frame
            int code = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(m_gif.get(), &code, &block) != GIF_OK)
                return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && block) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparentIndex = control.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(m_gif.get(), &block) != GIF_OK)
                    return false;
            }
        }
        if (!readDescriptor())
            return false;

        m_frame.unknown.fill(~std::uint64_t(0));
        const ColorMapObject *map = m_gif->SColorMap;
        const int globalCount = map ? std::clamp(map->ColorCount, 0, 256) : 0;
        for (int i = 0; i < globalCount; ++i) {
            m_frame.colours[i] = opaque(map->Colors[i]);
            m_frame.known(i);
        }
        if (m_localCount > 0) {
            m_frame.unknown.fill(~std::uint64_t(0));
            const Bytes local = m_reader.bytes.subspan(m_localAt, std::size_t(m_localCount) * 3);
            for (std::size_t i = 0; i < std::size_t(m_localCount); ++i) {
                m_frame.colours[i] = 0xFF000000u | std::uint32_t(local[i * 3]) << 16
                        | std::uint32_t(local[i * 3 + 1]) << 8 | local[i * 3 + 2];
                m_frame.known(int(i));
            }
        }
        if (transparentIndex >= 0 && transparentIndex < 256) {
            m_frame.transparent = true;
            m_frame.colours[transparentIndex] = 0;
            m_frame.known(transparentIndex);
        }
        return true;
    }

    // The image descriptor's nine bytes after its separator, and the frame's own table.
    bool readDescriptor()
    {
        const Bytes bytes = m_reader.bytes;
        std::size_t at = m_reader.at;
        if (bytes.size() - at < 9)
            return false;
        const auto word = [&](std::size_t i) {
            return int(bytes[at + i] | bytes[at + i + 1] << 8);
        };
        m_frame.left = word(0);
        m_frame.top = word(2);
        m_frame.width = word(4);
        m_frame.height = word(6);
        const std::uint8_t flags = bytes[at + 8];
        m_frame.interlaced = (flags & 0x40) != 0;
        at += 9;
        if (flags & 0x80) {
            m_localCount = 2 << (flags & 0x07);
            m_localAt = at;
            at += std::size_t(m_localCount) * 3;
        }
        if (at >= bytes.size())
            return false; // no code size
        m_frame.dataAt = at;
        return true;
    }

    ByteReader m_reader;
    std::unique_ptr<GifFileType, GifCloser> m_gif;
    Frame m_frame;
    int m_localCount = 0;
    std::size_t m_localAt = 0;
    bool m_ready = false;
};

// The bytes of the data blocks from `at` on, up to their terminator or the end of the file.
std::int64_t dataBytes(Bytes bytes, std::size_t at)
{
    std::int64_t total = 0;
    while (at < bytes.size() && bytes[at] != 0) {
        const std::size_t length = bytes[at];
        total += std::int64_t(std::min(length, bytes.size() - at - 1));
        at += 1 + length;
    }
    return total;
}

// Which frame row the `line`th stored line of an interlaced frame of `height` rows is.
class InterlacedRows
{
public:
    explicit InterlacedRows(int height) : m_height(height) { }
    int next()
    {
        static constexpr int starts[] = {0, 4, 2, 1};
        static constexpr int steps[] = {8, 8, 4, 2};
        while (m_pass < 4) {
            const int row = m_row;
            if (row < m_height) {
                m_row += steps[m_pass];
                return row;
            }
            if (++m_pass < 4)
                m_row = starts[m_pass];
        }
        return -1;
    }

private:
    int m_height;
    int m_pass = 0;
    int m_row = 0;
};

// The frame's stored lines in the order they come, as colour indexes of the columns asked for.
class FrameLines
{
public:
    FrameLines(Bytes bytes, const Frame &frame, Span frameColumns)
        : m_lzw(bytes.subspan(frame.dataAt))
        , m_frame(frame)
        , m_from(std::size_t(frameColumns.begin - frame.left))
        , m_width(std::size_t(std::max(0, frameColumns.size())))
    { }

    // Takes the next stored line, keeping the columns asked for in `into` (nullptr: none);
    // false when the data end or break before it, or when it names a colour the frame lacks.
    bool next(std::uint8_t *into)
    {
        const std::size_t width = into ? m_width : 0;
        if (!m_lzw.read(std::size_t(m_frame.width), into, m_from, m_from + width))
            return false;
        // Every index so far is one of the literals used: checked at a few words a line.
        const std::uint64_t *used = m_lzw.literalsUsed();
        std::uint64_t unknown = 0;
        for (std::size_t i = 0; i < m_frame.unknown.size(); ++i)
            unknown |= used[i] & m_frame.unknown[i];
        return unknown == 0;
    }

private:
    GifLzw m_lzw;
    const Frame &m_frame;
    std::size_t m_from;
    std::size_t m_width;
};

// Sums a reduction's boxes straight from a frame's colour indexes, without painting its rows.
// Keeps the sums of `held` reduced rows, so that an interlaced frame's rows can be summed in the
// order they are stored: each reduced row goes out once its box is complete, in order. The
// boxes and their averages are BoxReduction's. A box's sums take one word of four 16-bit lanes
// where they fit (boxes of up to 257 pixels), else two of two 32-bit lanes: a held row of the
// usual boxes then costs half the memory.
class FrameBoxes
{
public:
    // `rows` and `columns` are of the reduced picture; `frameRows` and `frameColumns` are the
    // stored rows and columns of them that the frame covers (the screen's others are blank).
    FrameBoxes(Size stored, BoxFactors factors, Span rows, Span columns, Span frameRows,
               Span frameColumns, const Frame &frame, int held, RowSink &out)
        : m_factors(factors)
        , m_stored(stored)
        , m_rows(rows)
        , m_columns(columns)
        , m_frameRows(frameRows)
        , m_held(held)
        , m_out(out)
        , m_words(packs(factors) ? 1 : 2)
        , m_sums(std::size_t(held) * std::size_t(columns.size()) * m_words, 0)
        , m_owner(std::size_t(held), -1)
        , m_received(std::size_t(held), 0)
        , m_row(std::size_t(columns.size()), 0)
        , m_nextOut(rows.begin)
    {
        for (std::size_t i = 0; i < frame.colours.size(); ++i) {
            const std::uint32_t p = frame.colours[i];
            m_lanes[i] = (p & 0x00FF00FF) | std::uint64_t((p >> 8) & 0x00FF00FF) << 32;
        }
        const int columnsFrom = columns.begin * factors.x;
        m_from = std::max(0, frameColumns.begin - columnsFrom);
        m_to = std::max(m_from, frameColumns.end - columnsFrom);
    }

    static std::int64_t bytesFor(int held, Span columns, BoxFactors factors)
    {
        return std::int64_t(held) * columns.size() * (packs(factors) ? 8 : 16);
    }

    // Hands out the leading reduced rows that wait for no frame row (all of them when the
    // frame covers none of the rows asked for).
    void start() { emitReady(); }

    // Stored row `y` of the frame: the indexes of the frame's columns asked for.
    void row(int y, const std::uint8_t *indexes)
    {
        const int fx = m_factors.x;
        const int reduced = y / m_factors.y;
        const std::size_t slot = slotOf(reduced);
        std::uint64_t *s = m_sums.data()
                + (slot * std::size_t(m_columns.size()) + std::size_t(m_from / fx)) * m_words;
        // The four channels as 16-bit lanes of one word: a box row sums to no more than
        // MaxBoxFactor x 255 in each.
        const std::uint8_t *in = indexes;
        for (int box = m_from / fx, x = m_from; x < m_to; ++box, s += m_words) {
            const int boxEnd = std::min((box + 1) * fx, m_to);
            std::uint64_t sum = 0;
            for (; x < boxEnd; ++x)
                sum += m_lanes[*in++];
            if (m_words == 1) {
                s[0] += sum;
            } else {
                s[0] += (sum & 0xFFFF) | (sum >> 16 & 0xFFFF) << 32; // blue, red
                s[1] += (sum >> 32 & 0xFFFF) | (sum >> 48) << 32; // green, alpha
            }
        }
        ++m_received[slot];
        emitReady();
    }

    bool done() const { return m_nextOut == m_rows.end; }

private:
    Span sourceRows(int reduced) const
    {
        return {reduced * m_factors.y, std::min((reduced + 1) * m_factors.y, m_stored.height)};
    }
    int frameRowsIn(int reduced) const
    {
        const Span box = sourceRows(reduced);
        return std::max(0,
                        std::min(box.end, m_frameRows.end)
                                - std::max(box.begin, m_frameRows.begin));
    }
    std::size_t slotOf(int reduced)
    {
        const auto slot = std::size_t((reduced - m_rows.begin) % m_held);
        if (m_owner[slot] != reduced) {
            m_owner[slot] = reduced;
            m_received[slot] = 0;
            const std::size_t words = std::size_t(m_columns.size()) * m_words;
            std::fill_n(m_sums.begin() + std::ptrdiff_t(slot * words), words, 0u);
        }
        return slot;
    }

    void emitReady()
    {
        while (m_nextOut < m_rows.end) {
            const int inFrame = frameRowsIn(m_nextOut);
            const auto slot = std::size_t((m_nextOut - m_rows.begin) % m_held);
            const int received = m_owner[slot] == m_nextOut ? m_received[slot] : 0;
            if (received < inFrame)
                return;
            emit(m_nextOut, inFrame > 0 && m_from < m_to ? slot : NoSlot);
            ++m_nextOut;
        }
    }

    // Reduced row `reduced` from the sums in `slot`; all transparent without a slot.
    void emit(int reduced, std::size_t slot)
    {
        if (slot == NoSlot) {
            std::fill(m_row.begin(), m_row.end(), 0u);
        } else {
            const auto rows = std::uint32_t(sourceRows(reduced).size());
            const std::uint64_t *s = m_sums.data() + slot * std::size_t(m_columns.size()) * m_words;
            const int fx = m_factors.x;
            for (int c = 0; c < m_columns.size(); ++c, s += m_words) {
                const int first = (m_columns.begin + c) * fx;
                const int columns = std::min(first + fx, m_stored.width) - first;
                const std::array<std::uint32_t, 4> sums = m_words == 1
                        ? std::array{std::uint32_t(s[0] & 0xFFFF),
                                     std::uint32_t(s[0] >> 32 & 0xFFFF),
                                     std::uint32_t(s[0] >> 16 & 0xFFFF), std::uint32_t(s[0] >> 48)}
                        : std::array{std::uint32_t(s[0]), std::uint32_t(s[1]),
                                     std::uint32_t(s[0] >> 32), std::uint32_t(s[1] >> 32)};
                m_row[std::size_t(c)] = boxAverage(sums.data(), std::uint32_t(columns) * rows);
            }
        }
        m_out.row(reduced, m_row.data());
    }

    static constexpr std::size_t NoSlot = std::size_t(-1);

    static bool packs(BoxFactors factors)
    {
        return std::int64_t(factors.x) * factors.y * 255 <= 0xFFFF;
    }

    BoxFactors m_factors;
    Size m_stored;
    Span m_rows;
    Span m_columns;
    Span m_frameRows;
    int m_held;
    RowSink &m_out;
    int m_from = 0; // the frame's columns in a row's indexes, from the first column asked
    int m_to = 0;
    std::array<std::uint64_t, 256> m_lanes{}; // each colour's blue, red, green, alpha lanes
    std::size_t m_words; // of sums for each reduced pixel
    std::vector<std::uint64_t> m_sums; // the four channels of each reduced pixel of a held row
    std::vector<int> m_owner; // the reduced row a slot holds
    std::vector<int> m_received; // the frame rows summed into it
    std::vector<std::uint32_t> m_row;
    int m_nextOut;
};

class GifDecoder final : public RowDecoder
{
public:
    GifDecoder(Bytes bytes, Header header, Frame frame)
        : m_bytes(bytes), m_header(std::move(header)), m_frame(frame)
    { }

    const Header &header() const override { return m_header; }
    Size scaledSize(Size wanted) const override
    {
        return boxReduced(m_header.size, boxFactorsFor(m_header.size, wanted));
    }
    RenderOutcome decode(const DecodeRequest &request, RowSink &sink) const override;
    // The whole stream code by code, no pixel made.
    RenderOutcome check(const std::stop_token &stop) const override
    {
        return checkGif(m_bytes, stop);
    }

private:
    // Delivers screen rows [rows.begin, rows.end), all inside the frame, unreduced.
    RenderOutcome decodeFrameRows(const DecodeRequest &request, Span rows, Span columns,
                                  RowSink &sink) const;
    // A reduced decode: the frame's indexes summed into boxes in the order they are stored.
    RenderOutcome decodeBoxes(const DecodeRequest &request, BoxFactors factors, RowSink &out) const;

    Span frameColumnsOf(Span columns) const
    {
        return {std::max(columns.begin, m_frame.left),
                std::min(columns.end, m_frame.left + m_frame.width)};
    }

    Bytes m_bytes;
    Header m_header;
    Frame m_frame;
};

Span within(Span span, int size)
{
    return {std::clamp(span.begin, 0, size), std::clamp(span.end, 0, size)};
}

RenderOutcome GifDecoder::decode(const DecodeRequest &request, RowSink &out) const
{
    const std::optional<BoxFactors> factors = boxFactorsOf(m_header.size, request.scaled);
    if (!factors)
        return RenderOutcome::Undecodable; // a size it does not offer
    if (factors->any())
        return decodeBoxes(request, *factors, out);
    const Span rows = within(request.rows, m_header.size.height);
    const Span columns = within(request.columns, m_header.size.width);
    if (rows.size() <= 0 || columns.size() <= 0)
        return RenderOutcome::Drawn;

    const Span frameColumns = frameColumnsOf(columns);
    Span frameRows{std::max(rows.begin, m_frame.top),
                   std::min(rows.end, m_frame.top + m_frame.height)};
    if (frameColumns.size() <= 0 || frameRows.size() <= 0)
        frameRows = {rows.end, rows.end}; // nothing of the frame is asked for: all transparent

    const std::vector<std::uint32_t> blank(std::size_t(columns.size()), 0);
    for (int y = rows.begin; y < frameRows.begin; ++y) {
        if (request.stop.stop_requested())
            return RenderOutcome::Cancelled;
        out.row(y, blank.data());
    }
    if (frameRows.size() > 0) {
        if (const RenderOutcome failure = decodeFrameRows(request, frameRows, columns, out);
            failure != RenderOutcome::Drawn)
            return failure;
    }
    for (int y = std::max(frameRows.end, rows.begin); y < rows.end; ++y) {
        if (request.stop.stop_requested())
            return RenderOutcome::Cancelled;
        out.row(y, blank.data());
    }
    return RenderOutcome::Drawn;
}

RenderOutcome GifDecoder::decodeFrameRows(const DecodeRequest &request, Span rows, Span columns,
                                          RowSink &sink) const
{
    const Span frameColumns = frameColumnsOf(columns);
    const auto width = std::size_t(frameColumns.size());
    std::vector<std::uint32_t> painted(std::size_t(columns.size()), 0);
    std::uint32_t *framePart = painted.data() + (frameColumns.begin - columns.begin);
    std::vector<std::uint8_t> line(width);
    // Frame rows, not screen rows, from here on.
    const int first = rows.begin - m_frame.top;
    const int last = rows.end - m_frame.top;
    const auto deliver = [&](int frameRow, const std::uint8_t *indexes) {
        for (std::size_t i = 0; i < width; ++i)
            framePart[i] = m_frame.colours[indexes[i]];
        sink.row(m_frame.top + frameRow, painted.data());
    };
    FrameLines lines(m_bytes, m_frame, frameColumns);

    if (!m_frame.interlaced) {
        for (int row = 0; row < last; ++row) {
            if (request.stop.stop_requested())
                return RenderOutcome::Cancelled;
            if (!lines.next(row < first ? nullptr : line.data()))
                return RenderOutcome::Undecodable;
            if (row >= first)
                deliver(row, line.data());
        }
        return RenderOutcome::Drawn;
    }

    // Interlaced, rows as stored: every eighth row first, the odd rows last and in order. The
    // even rows asked for that come before their turn wait as indexes: at most half the rows.
    const auto waitingRows = std::size_t(last - first) / 2 + 1;
    if (std::int64_t(waitingRows) * std::int64_t(width) > WaitingBudgetBytes)
        return RenderOutcome::OutOfMemory;
    std::vector<std::uint8_t> waiting(waitingRows * width);
    std::vector<std::uint8_t> isWaiting(std::size_t(last - first), 0);
    const auto slot = [&](int row) {
        return waiting.data() + std::size_t(row - first) / 2 * width;
    };
    int next = first;
    InterlacedRows order(m_frame.height);
    while (next < last) {
        if (request.stop.stop_requested())
            return RenderOutcome::Cancelled;
        const int row = order.next();
        if (row < 0)
            return RenderOutcome::Undecodable;
        const bool wanted = row >= next && row < last;
        std::uint8_t *into = !wanted ? nullptr : row == next ? line.data() : slot(row);
        if (!lines.next(into))
            return RenderOutcome::Undecodable;
        if (!wanted)
            continue;
        if (row > next) {
            isWaiting[std::size_t(row - first)] = 1;
            continue;
        }
        deliver(row, line.data());
        for (++next; next < last && isWaiting[std::size_t(next - first)]; ++next)
            deliver(next, slot(next));
    }
    return RenderOutcome::Drawn;
}

RenderOutcome GifDecoder::decodeBoxes(const DecodeRequest &request, BoxFactors factors,
                                      RowSink &out) const
{
    const Size reduced = boxReduced(m_header.size, factors);
    const Span rows = within(request.rows, reduced.height);
    const Span columns = within(request.columns, reduced.width);
    if (rows.size() <= 0 || columns.size() <= 0)
        return RenderOutcome::Drawn;

    // The stored rows and columns asked for, and the frame's part of them.
    const Span storedRows{rows.begin * factors.y,
                          std::min(rows.end * factors.y, m_header.size.height)};
    const Span storedColumns{columns.begin * factors.x,
                             std::min(columns.end * factors.x, m_header.size.width)};
    const Span frameColumns = frameColumnsOf(storedColumns);
    Span frameRows{std::max(storedRows.begin, m_frame.top),
                   std::min(storedRows.end, m_frame.top + m_frame.height)};
    if (frameColumns.size() <= 0 || frameRows.size() <= 0)
        frameRows = {storedRows.end, storedRows.end};

    // Rows in order complete one box after the other; an interlaced frame's complete only with
    // its last pass.
    const int held = m_frame.interlaced ? rows.size() : 1;
    if (FrameBoxes::bytesFor(held, columns, factors) > WaitingBudgetBytes)
        return RenderOutcome::OutOfMemory;
    FrameBoxes boxes(m_header.size, factors, rows, columns, frameRows, frameColumns, m_frame, held,
                     out);
    boxes.start();
    if (frameRows.size() <= 0)
        return RenderOutcome::Drawn;

    std::vector<std::uint8_t> line(std::size_t(frameColumns.size()));
    FrameLines lines(m_bytes, m_frame, frameColumns);
    InterlacedRows order(m_frame.height);
    for (int stored = 0; !boxes.done(); ++stored) {
        if (request.stop.stop_requested())
            return RenderOutcome::Cancelled;
        const int row = m_frame.interlaced ? order.next() : stored;
        if (row < 0 || row >= m_frame.height)
            return RenderOutcome::Undecodable;
        const int y = m_frame.top + row;
        const bool wanted = y >= frameRows.begin && y < frameRows.end;
        if (!lines.next(wanted ? line.data() : nullptr))
            return RenderOutcome::Undecodable;
        if (wanted)
            boxes.row(y, line.data());
    }
    return RenderOutcome::Drawn;
}

} // namespace

OpenedDecoder openGif(Bytes bytes)
{
    FrameStream stream(bytes);
    if (!stream.ready())
        return {nullptr, RenderOutcome::Undecodable};
    const Size screen = stream.screen();
    if (screen.width <= 0 || screen.height <= 0)
        return {nullptr, RenderOutcome::Undecodable};
    const Frame &frame = stream.frame();
    if (const int codeSize = bytes[frame.dataAt]; codeSize < 1 || codeSize > 11)
        return {nullptr, RenderOutcome::Undecodable}; // a clear code past 12 bits, or none
    const std::int64_t framePixels = std::int64_t(frame.width) * frame.height;
    if (framePixels > dataBytes(bytes, frame.dataAt + 1) * 8 * MaxPixelsPerDataBit)
        return {nullptr, RenderOutcome::Undecodable};

    const std::int64_t shown =
            std::int64_t(std::max(0, std::min(frame.left + frame.width, screen.width) - frame.left))
            * std::max(0, std::min(frame.top + frame.height, screen.height) - frame.top);
    if (shown > MaxShownPixels)
        return {nullptr, RenderOutcome::Undecodable};

    Header header;
    header.size = screen;
    const bool coversScreen = frame.left == 0 && frame.top == 0 && frame.width >= screen.width
            && frame.height >= screen.height;
    header.hasAlpha = frame.transparent || !coversScreen;
    return {std::make_unique<GifDecoder>(bytes, std::move(header), frame), RenderOutcome::Drawn};
}

RenderOutcome checkGif(Bytes bytes, const std::stop_token &stop)
{
    FrameStream stream(bytes);
    if (!stream.ready())
        return RenderOutcome::Undecodable;
    const Frame &frame = stream.frame();
    const LzwCheck check = checkLzw(bytes.subspan(frame.dataAt),
                                    std::uint64_t(frame.width) * std::uint64_t(frame.height), stop);
    if (check.stopped)
        return RenderOutcome::Cancelled;
    std::uint64_t unknown = 0;
    for (std::size_t i = 0; i < frame.unknown.size(); ++i)
        unknown |= check.literalsUsed[i] & frame.unknown[i];
    return check.whole && unknown == 0 ? RenderOutcome::Drawn : RenderOutcome::Undecodable;
}

} // namespace picture::raster
