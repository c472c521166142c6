#include "GifDecoder.h"

#include "BoxReduction.h"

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

// An interlaced frame sends every eighth row first, the odd rows last. Rows that come before
// their turn are kept as colour indexes up to this much; a larger field is decoded in bands,
// each band a pass over the frame's data.
constexpr std::int64_t InterlaceBudgetBytes = std::int64_t(32) << 20;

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
    std::array<std::uint8_t, 256> unknown{}; // 1 where an index has no colour
};

std::uint32_t opaque(const GifColorType &c)
{
    return 0xFF000000u | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
}

// giflib over a picture's bytes, brought to the first frame's pixel data.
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
    // Where the frame's data blocks begin in the bytes.
    std::size_t dataOffset() const { return m_dataOffset; }
    // The frame's next line as stored (interlaced frames store their rows out of order).
    bool nextLine(std::uint8_t *line)
    {
        return DGifGetLine(m_gif.get(), line, m_frame.width) == GIF_OK;
    }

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
        if (DGifGetImageDesc(m_gif.get()) != GIF_OK)
            return false;
        m_dataOffset = m_reader.at;

        const GifImageDesc &image = m_gif->Image;
        m_frame.left = image.Left;
        m_frame.top = image.Top;
        m_frame.width = image.Width;
        m_frame.height = image.Height;
        m_frame.interlaced = image.Interlace;
        m_frame.unknown.fill(1);
        const ColorMapObject *map = image.ColorMap ? image.ColorMap : m_gif->SColorMap;
        const int count = map ? std::clamp(map->ColorCount, 0, 256) : 0;
        for (int i = 0; i < count; ++i) {
            m_frame.colours[i] = opaque(map->Colors[i]);
            m_frame.unknown[i] = 0;
        }
        if (transparentIndex >= 0 && transparentIndex < 256) {
            m_frame.transparent = true;
            m_frame.colours[transparentIndex] = 0;
            m_frame.unknown[transparentIndex] = 0;
        }
        return true;
    }

    ByteReader m_reader;
    std::unique_ptr<GifFileType, GifCloser> m_gif;
    Frame m_frame;
    std::size_t m_dataOffset = 0;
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

class GifDecoder final : public RowDecoder
{
public:
    GifDecoder(Bytes bytes, Header header, Frame frame)
        : m_bytes(bytes), m_header(std::move(header)), m_frame(frame)
    { }

    const Header &header() const override { return m_header; }
    Size scaledSize(Size wanted) const override
    {
        return boxReduced(m_header.size, boxFactorFor(m_header.size, wanted));
    }
    Failure decode(const DecodeRequest &request, RowSink &sink) const override;

private:
    // Delivers screen rows [rows.begin, rows.end), all inside the frame.
    Failure decodeFrameRows(const DecodeRequest &request, Span rows, Span columns,
                            BoxReduction &sink) const;

    Bytes m_bytes;
    Header m_header;
    Frame m_frame;
};

// Turns stored lines of the frame into rows of the picture cut to the columns asked for.
class RowPainter
{
public:
    RowPainter(const Frame &frame, Span columns, Span frameColumns)
        : m_frame(frame)
        , m_row(std::size_t(columns.size()), 0)
        , m_into(frameColumns.begin - columns.begin)
        , m_count(frameColumns.size())
    { }

    // `in` holds the indexes of the frame's columns asked for. False when one of them names a
    // colour the frame has no entry for.
    bool paint(const std::uint8_t *in)
    {
        std::uint32_t *out = m_row.data() + m_into;
        std::uint8_t unknown = 0;
        for (int i = 0; i < m_count; ++i) {
            out[i] = m_frame.colours[in[i]];
            unknown |= m_frame.unknown[in[i]];
        }
        return unknown == 0;
    }
    const std::uint32_t *row() const { return m_row.data(); }

private:
    const Frame &m_frame;
    std::vector<std::uint32_t> m_row;
    int m_into;
    int m_count;
};

Failure GifDecoder::decode(const DecodeRequest &request, RowSink &out) const
{
    const int factor = boxFactorOf(m_header.size, request.scaled);
    if (factor == 0)
        return Failure::Undecodable; // a size it does not offer
    BoxReduction sink(m_header.size, factor, request, out);
    const Span rows = sink.rows();
    const Span columns = sink.columns();
    if (rows.size() <= 0 || columns.size() <= 0)
        return Failure::None;

    const Span frameColumns{std::max(columns.begin, m_frame.left),
                            std::min(columns.end, m_frame.left + m_frame.width)};
    Span frameRows{std::max(rows.begin, m_frame.top),
                   std::min(rows.end, m_frame.top + m_frame.height)};
    if (frameColumns.size() <= 0 || frameRows.size() <= 0)
        frameRows = {rows.end, rows.end}; // nothing of the frame is asked for: all transparent

    for (int y = rows.begin; y < frameRows.begin; ++y) {
        if (request.stop.stop_requested())
            return Failure::Cancelled;
        sink.blankRow(y);
    }
    if (frameRows.size() > 0) {
        if (const Failure failure = decodeFrameRows(request, frameRows, columns, sink);
            failure != Failure::None)
            return failure;
    }
    for (int y = std::max(frameRows.end, rows.begin); y < rows.end; ++y) {
        if (request.stop.stop_requested())
            return Failure::Cancelled;
        sink.blankRow(y);
    }
    return Failure::None;
}

Failure GifDecoder::decodeFrameRows(const DecodeRequest &request, Span rows, Span columns,
                                    BoxReduction &sink) const
{
    const Span frameColumns{std::max(columns.begin, m_frame.left),
                            std::min(columns.end, m_frame.left + m_frame.width)};
    RowPainter painter(m_frame, columns, frameColumns);
    std::vector<std::uint8_t> line(std::size_t(m_frame.width));
    const int from = frameColumns.begin - m_frame.left;
    // Frame rows, not screen rows, from here on.
    const int first = rows.begin - m_frame.top;
    const int last = rows.end - m_frame.top;
    const auto deliver = [&](int frameRow, const std::uint8_t *indexes) {
        if (!painter.paint(indexes))
            return false;
        sink.row(m_frame.top + frameRow, painter.row(), frameColumns);
        return true;
    };

    if (!m_frame.interlaced) {
        FrameStream stream(m_bytes);
        if (!stream.ready())
            return Failure::Undecodable;
        for (int row = 0; row < last; ++row) {
            if (request.stop.stop_requested())
                return Failure::Cancelled;
            if (!stream.nextLine(line.data()))
                return Failure::Undecodable;
            if (row >= first && !deliver(row, line.data() + from))
                return Failure::Undecodable;
        }
        return Failure::None;
    }

    // Interlaced: a band's rows that come before their turn wait as indexes; odd rows come last
    // and in order, so at most the band's even rows wait.
    const std::int64_t width = frameColumns.size();
    const int bandRows = int(std::clamp<std::int64_t>(InterlaceBudgetBytes / width * 2, 2,
                                                      std::max(2, last - first)));
    const std::size_t waitingRows = std::size_t(bandRows) / 2 + 1;
    std::vector<std::uint8_t> waiting(waitingRows * std::size_t(width));
    std::vector<int> slotOf(static_cast<std::size_t>(bandRows));

    for (int bandStart = first; bandStart < last; bandStart += bandRows) {
        const int bandEnd = std::min(last, bandStart + bandRows);
        std::fill(slotOf.begin(), slotOf.end(), -1);
        std::size_t slots = 0;
        int next = bandStart;
        FrameStream stream(m_bytes);
        if (!stream.ready())
            return Failure::Undecodable;
        InterlacedRows order(m_frame.height);
        while (next < bandEnd) {
            if (request.stop.stop_requested())
                return Failure::Cancelled;
            const int row = order.next();
            if (row < 0 || !stream.nextLine(line.data()))
                return Failure::Undecodable;
            if (row < next || row >= bandEnd)
                continue;
            if (row > next) {
                if (slots == waitingRows)
                    return Failure::Undecodable; // cannot happen with GIF's pass order
                std::uint8_t *slot = waiting.data() + slots * std::size_t(width);
                std::memcpy(slot, line.data() + from, std::size_t(width));
                slotOf[std::size_t(row - bandStart)] = int(slots++);
                continue;
            }
            if (!deliver(row, line.data() + from))
                return Failure::Undecodable;
            for (++next; next < bandEnd && slotOf[std::size_t(next - bandStart)] >= 0; ++next) {
                const std::uint8_t *slot = waiting.data()
                        + std::size_t(slotOf[std::size_t(next - bandStart)]) * std::size_t(width);
                if (!deliver(next, slot))
                    return Failure::Undecodable;
            }
        }
    }
    return Failure::None;
}

} // namespace

OpenedDecoder openGif(Bytes bytes)
{
    FrameStream stream(bytes);
    if (!stream.ready())
        return {nullptr, Failure::Undecodable};
    const Size screen = stream.screen();
    if (screen.width <= 0 || screen.height <= 0)
        return {nullptr, Failure::Undecodable};
    const Frame &frame = stream.frame();
    const std::int64_t framePixels = std::int64_t(frame.width) * frame.height;
    if (framePixels > dataBytes(bytes, stream.dataOffset()) * 8 * MaxPixelsPerDataBit)
        return {nullptr, Failure::Undecodable};

    Header header;
    header.size = screen;
    const bool coversScreen = frame.left == 0 && frame.top == 0 && frame.width >= screen.width
            && frame.height >= screen.height;
    header.hasAlpha = frame.transparent || !coversScreen;
    return {std::make_unique<GifDecoder>(bytes, std::move(header), frame), Failure::None};
}

} // namespace picture::raster
