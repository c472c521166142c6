// JPEGs decoded in stripes side by side, held against the same decode on one thread: the same
// verdict when opened, and for each view the same failure or the same rows.

#include "Feedback.h"

#include "picture/raster/Jobs.h"
#include "picture/raster/JpegDecoder.h"
#include "work/Pool.h"
#include "work/Pools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace picture::raster;

// A decode of more pixels than this is cut to its top rows, as the other decoders' targets do.
constexpr std::int64_t WholePixels = std::int64_t(1) << 20;

[[noreturn]] void differs(const char *what, const DecodeRequest &request)
{
    std::fprintf(stderr, "stripes differ from the whole decode: %s (%d x %d, rows %d to %d)\n",
                 what, request.scaled.width, request.scaled.height, request.rows.begin,
                 request.rows.end);
    std::abort();
}

// What a decode gave: its rows in order and a hash of their pixels.
class HashingSink final : public RowSink
{
public:
    explicit HashingSink(const DecodeRequest &request) : m_request(request) { }
    void row(int y, const std::uint32_t *pixels) override
    {
        if (y != m_request.rows.begin + m_rows)
            differs("a row out of order", m_request);
        ++m_rows;
        for (int i = 0; i < m_request.columns.size(); ++i)
            m_hash = (m_hash ^ pixels[i]) * 0x100000001B3ULL;
    }
    int rows() const { return m_rows; }
    std::uint64_t hash() const { return m_hash; }

private:
    const DecodeRequest &m_request;
    int m_rows = 0;
    std::uint64_t m_hash = 0xCBF29CE484222325ULL;
};

void compare(const RowDecoder &serial, const RowDecoder &striped, Size scaled, Span rows,
             Span columns)
{
    const DecodeRequest request{scaled, rows, columns, {}};
    HashingSink expected(request);
    HashingSink actual(request);
    const picture::RenderOutcome failure = serial.decode(request, expected);
    fuzzing::note(fuzzing::Feature::Rendered, std::uint64_t(failure));
    if (striped.decode(request, actual) != failure)
        differs("another failure", request);
    if (failure == picture::RenderOutcome::Drawn
        && (actual.rows() != expected.rows() || actual.hash() != expected.hash()))
        differs("other rows", request);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return -1;
    // Three threads besides the caller, lent as a render's helpers are: stripes end in every
    // order.
    static work::Pool threads({3, false});
    static work::PoolHelpers helpers(threads);
    static BorrowedJobs pool(helpers);
    const Bytes bytes(data, size);
    const OpenedDecoder serial = openJpeg(bytes, nullptr);
    const OpenedDecoder striped = openJpeg(bytes, &pool, 0);
    if (bool(serial.decoder) != bool(striped.decoder) || serial.failure != striped.failure) {
        std::fprintf(stderr, "opened differently in stripes\n");
        std::abort();
    }
    fuzzing::note(fuzzing::Feature::LoadError, std::uint64_t(serial.failure));
    if (!serial.decoder)
        return 0;
    const Size stored = serial.decoder->header().size;
    fuzzing::note(fuzzing::Feature::Natural,
                  fuzzing::sizeClass(QSize(stored.width, stored.height)));
    const int top =
            int(std::min<std::int64_t>(stored.height,
                                       std::max<std::int64_t>(1, WholePixels / stored.width)));
    compare(*serial.decoder, *striped.decoder, stored, {0, top}, {0, stored.width});
    const int middle = stored.height / 2;
    const int left = stored.width / 3;
    compare(*serial.decoder, *striped.decoder, stored,
            {middle, std::min(stored.height, middle + 48)},
            {left, std::min(stored.width, left + 97)});
    if (std::int64_t(stored.width) * stored.height > 16 * WholePixels)
        return 0;
    for (const int divisor : {2, 8}) {
        const Size reduced = serial.decoder->scaledSize(
                {std::max(1, stored.width / divisor), std::max(1, stored.height / divisor)});
        compare(*serial.decoder, *striped.decoder, reduced, {reduced.height / 3, reduced.height},
                {0, reduced.width});
    }
    return 0;
}
