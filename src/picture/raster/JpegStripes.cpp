#include "JpegStripes.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>

#include <jpeglib.h>

namespace picture::raster {

namespace {

constexpr std::uint8_t Marker = 0xFF;
constexpr std::uint8_t Soi = 0xD8;
constexpr std::uint8_t Eoi = 0xD9;
constexpr std::uint8_t Rst0 = 0xD0;
constexpr std::uint8_t Rst7 = 0xD7;
constexpr std::uint8_t Sos = 0xDA;
constexpr std::uint8_t Sof0 = 0xC0; // baseline
constexpr std::uint8_t Sof1 = 0xC1; // extended sequential, Huffman
constexpr std::uint8_t Dht = 0xC4;
constexpr std::uint8_t Dqt = 0xDB;
constexpr std::uint8_t Dri = 0xDD;
constexpr std::uint8_t App0 = 0xE0; // JFIF: tells YCbCr
constexpr std::uint8_t App14 = 0xEE; // Adobe: tells the colour transform

// The compressed data a stripe holds at most, when there are more stripes than threads anyway:
// its copy and its decoded rows waiting for their turn are what a decode in stripes costs.
constexpr std::size_t StripeBytes = std::size_t(2) << 20;
// Stripes for each thread: uneven pictures (sky above, leaves below) balance out.
constexpr int StripesPerThread = 3;
// Where stripes hold no rows (each gives them to a band of its own) and reach no further than
// their own cuts, finer ones cost nothing more and even out a thread that starts late: 100 MP at
// 1/8 on 4 CPUs came some 7 ms sooner.
constexpr int FineStripesPerThread = 6;

bool keptSegment(std::uint8_t marker)
{
    switch (marker) {
    case Sof0:
    case Sof1:
    case Dht:
    case Dqt:
    case Dri:
    case Sos:
    case App0:
    case App14:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<StripeHeader> StripeHeader::of(Bytes bytes, std::size_t scanStart)
{
    StripeHeader header;
    header.bytes = {Marker, Soi};
    bool frame = false;
    std::size_t at = 2;
    while (at < scanStart) {
        if (at + 4 > scanStart || bytes[at] != Marker)
            return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        const std::size_t length = std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const std::size_t end = at + 2 + length;
        if (length < 2 || end > scanStart || (marker == Sos) != (end == scanStart))
            return std::nullopt;
        if (marker == Sof0 || marker == Sof1) {
            if (length < 8 || frame)
                return std::nullopt;
            frame = true;
            header.heightAt = header.bytes.size() + 5;
        }
        if (keptSegment(marker))
            header.bytes.insert(header.bytes.end(), bytes.begin() + std::ptrdiff_t(at),
                                bytes.begin() + std::ptrdiff_t(end));
        at = end;
    }
    if (!frame || at != scanStart)
        return std::nullopt;
    return header;
}

std::vector<std::uint8_t> StripeHeader::withHeight(int height, std::size_t reserve) const
{
    std::vector<std::uint8_t> jpeg;
    jpeg.reserve(bytes.size() + reserve);
    jpeg = bytes;
    jpeg[heightAt] = std::uint8_t(height >> 8);
    jpeg[heightAt + 1] = std::uint8_t(height);
    return jpeg;
}

std::optional<RestartStripes> RestartStripes::find(Bytes bytes, const jpeg_decompress_struct &cinfo)
{
    if (cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8
        || cinfo.restart_interval == 0 || cinfo.comps_in_scan != cinfo.num_components
        || cinfo.num_components < 1 || cinfo.src == nullptr || cinfo.max_v_samp_factor < 1
        || cinfo.max_h_samp_factor < 1)
        return std::nullopt;
    const JOCTET *next = cinfo.src->next_input_byte;
    if (next < bytes.data() || next > bytes.data() + bytes.size())
        return std::nullopt;
    const auto scanStart = std::size_t(next - bytes.data());

    RestartStripes layout;
    layout.m_bytes = bytes;
    std::optional<StripeHeader> header = StripeHeader::of(bytes, scanStart);
    if (!header)
        return std::nullopt;
    layout.m_header = std::move(*header);

    // One scan of every component: MCUs of one block for a single component, of every
    // component's sampling units together otherwise.
    const bool single = cinfo.num_components == 1;
    const std::int64_t mcuWidth = single ? 8 : 8 * cinfo.max_h_samp_factor;
    const std::int64_t mcuHeight = single ? 8 : 8 * cinfo.max_v_samp_factor;
    const std::int64_t mcusPerRow = (std::int64_t(cinfo.image_width) + mcuWidth - 1) / mcuWidth;
    const std::int64_t mcuRows = (std::int64_t(cinfo.image_height) + mcuHeight - 1) / mcuHeight;
    const std::int64_t interval = cinfo.restart_interval;
    const std::int64_t common = std::gcd(interval, mcusPerRow);
    const std::int64_t rowsPerCut = interval / common;
    const std::int64_t intervalsPerCut = mcusPerRow / common;
    const std::int64_t intervals = (mcusPerRow * mcuRows + interval - 1) / interval;
    const std::int64_t cuts = (mcuRows + rowsPerCut - 1) / rowsPerCut;
    if (cuts < 2 || rowsPerCut * mcuHeight > cinfo.image_height)
        return std::nullopt;
    layout.m_height = int(cinfo.image_height);
    layout.m_cutRows = int(rowsPerCut * mcuHeight);
    layout.m_intervalsPerCut = int(intervalsPerCut);
    layout.m_cuts.reserve(std::size_t(cuts) + 1);
    layout.m_cuts.push_back({scanStart, scanStart});

    // The data: stuffed zero bytes after each 0xFF of code, a restart marker after each interval
    // but the last, numbered in turn; then the end. Anything else leaves the file to the serial
    // decode, which judges it as it always has.
    std::int64_t markers = 0;
    std::size_t at = scanStart;
    for (;;) {
        const void *found = std::memchr(bytes.data() + at, Marker, bytes.size() - at);
        if (!found)
            return std::nullopt;
        at = std::size_t(static_cast<const std::uint8_t *>(found) - bytes.data());
        if (at + 1 >= bytes.size())
            return std::nullopt;
        const std::uint8_t code = bytes[at + 1];
        if (code == 0) {
            at += 2;
            continue;
        }
        if (code == Eoi) {
            if (markers != intervals - 1)
                return std::nullopt;
            layout.m_cuts.push_back({at, at});
            break;
        }
        if (code < Rst0 || code > Rst7 || code != Rst0 + (markers & 7) || ++markers >= intervals)
            return std::nullopt;
        if (markers % intervalsPerCut == 0)
            layout.m_cuts.push_back({at + 2, at});
        at += 2;
    }
    if (std::int64_t(layout.m_cuts.size()) != cuts + 1)
        return std::nullopt;
    return layout;
}

int RestartStripes::storedRow(int cut) const
{
    return int(std::min<std::int64_t>(std::int64_t(cut) * m_cutRows, m_height));
}

std::vector<std::uint8_t> RestartStripes::stripe(int from, int to) const
{
    const int height = storedRow(to) - storedRow(from);
    const std::size_t begin = m_cuts[std::size_t(from)].begin;
    const std::size_t end = m_cuts[std::size_t(to)].end;
    std::vector<std::uint8_t> jpeg = m_header.withHeight(height, end - begin + 2);
    const std::size_t data = jpeg.size();
    jpeg.insert(jpeg.end(), m_bytes.begin() + std::ptrdiff_t(begin),
                m_bytes.begin() + std::ptrdiff_t(end));
    // The stripe's first restart marker becomes RST0, the rest follow in turn.
    const int shift = int((std::int64_t(from) * m_intervalsPerCut) & 7);
    if (shift != 0) {
        // memchr between the few 0xFF bytes: a loop over each of a stripe's megabytes cost a few
        // per cent of decoding it, on the stripe's thread before its first row.
        std::uint8_t *const end = jpeg.data() + jpeg.size();
        for (std::uint8_t *at = jpeg.data() + data; at + 1 < end; at += 2) {
            at = static_cast<std::uint8_t *>(std::memchr(at, Marker, std::size_t(end - at - 1)));
            if (at == nullptr)
                break;
            const std::uint8_t code = at[1];
            if (code >= Rst0 && code <= Rst7)
                at[1] = std::uint8_t(Rst0 + ((code - Rst0 - shift) & 7));
        }
    }
    jpeg.push_back(Marker);
    jpeg.push_back(Eoi);
    return jpeg;
}

namespace {

// A stripe's rows, given to the decode's sink where they belong in the picture.
class PlacedSink final : public RowSink
{
public:
    PlacedSink(RowSink &target, int offset) : m_target(target), m_offset(offset) { }
    void row(int y, const std::uint32_t *pixels) override { m_target.row(y + m_offset, pixels); }

private:
    RowSink &m_target;
    int m_offset;
};

// A stripe's rows kept until the rows above them have gone to the decode's sink.
class HeldSink final : public RowSink
{
public:
    HeldSink(std::vector<std::uint32_t> &rows, int width) : m_rows(rows), m_width(width) { }
    void row(int, const std::uint32_t *pixels) override
    {
        m_rows.insert(m_rows.end(), pixels, pixels + m_width);
    }

private:
    std::vector<std::uint32_t> &m_rows;
    int m_width;
};

class DroppedSink final : public RowSink
{
public:
    void row(int, const std::uint32_t *) override { }
};

struct Stripe
{
    int from = 0; // cuts
    int to = 0;
    Span shown; // of the picture's rows at the decode's scale: empty for a stripe above them
    std::vector<std::uint32_t> held;
    RenderOutcome failure = RenderOutcome::Drawn;
    bool ended = false;
    std::stop_source stop;
};

// The stripes of a decode, taken by jobs in order and handed over in order: the stripe next in
// turn goes to the sink as it decodes, the others wait, as few at a time as the threads need.
// Where the request has bands, each stripe goes to a band of its own as it decodes instead.
class StripeRun
{
public:
    StripeRun(const StripeCuts &stripes, const StripeRequest &request, std::vector<Stripe> &&parts,
              int ahead, RowSink &sink, const StripeDecode &decode)
        : m_stripes(stripes)
        , m_request(request)
        , m_parts(std::move(parts))
        , m_ahead(ahead)
        , m_sink(sink)
        , m_decode(decode)
    { }

    int count() const { return int(m_parts.size()); }
    void job(int index);
    // The verdict: the first stripe's that failed, as the serial decode would meet it first.
    RenderOutcome failure() const;
    void stop()
    {
        for (Stripe &part : m_parts)
            part.stop.request_stop();
    }

private:
    int rowOf(int cut) const
    {
        const std::int64_t stored = m_stripes.storedRow(cut);
        return int((stored * m_request.scaleNum + 7) / 8);
    }
    RenderOutcome decodePart(Stripe &part, bool streamed);
    void handOver(std::unique_lock<std::mutex> &lock);
    void fail(std::unique_lock<std::mutex> &lock, int index);

    const StripeCuts &m_stripes;
    const StripeRequest &m_request;
    std::vector<Stripe> m_parts;
    int m_ahead; // stripes that may be decoded beyond the one next in turn
    RowSink &m_sink;
    const StripeDecode &m_decode;

    std::mutex m_mutex;
    std::condition_variable m_turned;
    int m_next = 0; // the stripe next in turn for the sink
    bool m_handing = false; // a thread is giving rows to the sink
    int m_firstFailed = -1; // none yet
    std::exception_ptr m_exception;
};

RenderOutcome StripeRun::decodePart(Stripe &part, bool streamed)
{
    // The stripe's JPEG reaches a cut further each way where rows depend on their neighbours:
    // libjpeg then decodes, of those, what the whole decode would.
    const int reach = m_request.context ? 1 : 0;
    const int from = std::max(part.from - reach, 0);
    const int to = std::min(part.to + reach, m_stripes.cuts());
    const int offset = rowOf(from);
    std::vector<std::uint8_t> jpeg;
    try {
        jpeg = m_stripes.stripe(from, to);
    } catch (const std::bad_alloc &) {
        return RenderOutcome::OutOfMemory;
    }
    const Bytes bytes(jpeg.data(), jpeg.size());
    const std::stop_token stop = part.stop.get_token();
    if (part.shown.size() <= 0) {
        // Above the rows asked for: read as the whole decode skips them, to the last row.
        DroppedSink dropped;
        const int last = rowOf(part.to) - 1 - offset;
        return m_decode(bytes, {last, last + 1}, stop, dropped);
    }
    const Span rows{part.shown.begin - offset, part.shown.end - offset};
    if (m_request.bands) {
        const std::unique_ptr<RowSink> band = m_request.bands->band(part.shown);
        PlacedSink placed(*band, offset);
        return m_decode(bytes, rows, stop, placed);
    }
    if (streamed) {
        PlacedSink placed(m_sink, offset);
        return m_decode(bytes, rows, stop, placed);
    }
    try {
        part.held.reserve(std::size_t(rows.size()) * std::size_t(m_request.width));
    } catch (const std::bad_alloc &) {
        return RenderOutcome::OutOfMemory;
    }
    HeldSink held(part.held, m_request.width);
    return m_decode(bytes, rows, stop, held);
}

void StripeRun::fail(std::unique_lock<std::mutex> &, int index)
{
    if (m_firstFailed < 0 || index < m_firstFailed)
        m_firstFailed = index;
    for (std::size_t i = std::size_t(index) + 1; i < m_parts.size(); ++i)
        m_parts[i].stop.request_stop();
    m_turned.notify_all();
}

// Gives the sink the rows of the stripes that have ended, in turn, unless another thread does.
void StripeRun::handOver(std::unique_lock<std::mutex> &lock)
{
    while (!m_request.bands && !m_handing && !m_exception && m_next < count()
           && m_parts[std::size_t(m_next)].ended
           && m_parts[std::size_t(m_next)].failure == RenderOutcome::Drawn) {
        Stripe &part = m_parts[std::size_t(m_next)];
        m_handing = true;
        lock.unlock();
        const std::vector<std::uint32_t> held = std::move(part.held);
        const auto width = std::size_t(m_request.width);
        for (int y = part.shown.begin; y < part.shown.end && width > 0; ++y)
            m_sink.row(y, held.data() + std::size_t(y - part.shown.begin) * width);
        lock.lock();
        m_handing = false;
        ++m_next;
        m_turned.notify_all();
    }
}

void StripeRun::job(int index)
{
    Stripe &part = m_parts[std::size_t(index)];
    std::unique_lock lock(m_mutex);
    try {
        // Stripes that give their rows to bands hold none: they need not wait for their turn.
        m_turned.wait(lock, [&] {
            return m_request.bands || index <= m_next + m_ahead || m_exception
                    || (m_firstFailed >= 0 && m_firstFailed < index);
        });
        if (m_exception || (m_firstFailed >= 0 && m_firstFailed < index)) {
            part.ended = true;
            part.failure = RenderOutcome::Cancelled;
            return;
        }
        const bool streamed = !m_request.bands && index == m_next && !m_handing;
        if (streamed)
            m_handing = true;
        lock.unlock();
        const RenderOutcome failure = decodePart(part, streamed);
        lock.lock();
        part.ended = true;
        part.failure = failure;
        if (failure != RenderOutcome::Drawn)
            fail(lock, index);
        if (streamed) {
            part.held.clear();
            m_handing = false;
            if (failure == RenderOutcome::Drawn)
                ++m_next;
            m_turned.notify_all();
        }
        handOver(lock);
    } catch (...) {
        if (!lock.owns_lock())
            lock.lock();
        if (!m_exception)
            m_exception = std::current_exception();
        part.ended = true;
        m_handing = false;
        stop();
        m_turned.notify_all();
        lock.unlock();
        throw;
    }
}

RenderOutcome StripeRun::failure() const
{
    if (m_firstFailed >= 0)
        return m_parts[std::size_t(m_firstFailed)].failure;
    return RenderOutcome::Drawn;
}

} // namespace

std::optional<RenderOutcome> decodeInStripes(const StripeCuts &stripes,
                                             const StripeRequest &request, Jobs &jobs,
                                             RowSink &sink, const StripeDecode &decode)
{
    const int threads = jobs.width();
    if (threads < 2 || request.rows.size() <= 0 || request.scaleNum < 1)
        return std::nullopt;
    const auto rowOf = [&](int cut) {
        return int((std::int64_t(stripes.storedRow(cut)) * request.scaleNum + 7) / 8);
    };
    // Every cut down to the one past the last row asked for.
    int last = 1;
    while (last < stripes.cuts() && rowOf(last) < request.rows.end)
        ++last;
    const std::size_t bytes = stripes.bytesBetween(0, last);
    if (bytes < request.stripedFrom || last < 2)
        return std::nullopt;

    // Stripes of about equal data, each of whole cuts.
    const int perThread =
            request.bands && !request.context ? FineStripesPerThread : StripesPerThread;
    const auto wanted = std::max<std::size_t>(std::size_t(threads) * perThread,
                                              (bytes + StripeBytes - 1) / StripeBytes);
    const int count = int(std::min<std::size_t>(wanted, std::size_t(last)));
    std::vector<Stripe> parts(static_cast<std::size_t>(count));
    int from = 0;
    for (int i = 0; i < count; ++i) {
        int to = from + 1;
        const std::size_t goal = bytes * std::size_t(i + 1) / std::size_t(count);
        while (to < last - (count - 1 - i) && stripes.bytesBetween(0, to) < goal)
            ++to;
        if (i == count - 1)
            to = last;
        Stripe &part = parts[std::size_t(i)];
        part.from = from;
        part.to = to;
        part.shown = {std::max(rowOf(from), request.rows.begin),
                      std::min(rowOf(to), request.rows.end)};
        from = to;
    }

    StripeRun run(stripes, request, std::move(parts), threads, sink, decode);
    const std::stop_callback forwarded(request.stop, [&run] { run.stop(); });
    jobs.run(run.count(), [&run](int index) { run.job(index); });
    return run.failure();
}

} // namespace picture::raster
