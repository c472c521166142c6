#include "DecodeViews.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

namespace {

using namespace picture::raster;

// A decode of more pixels than this is cut to its top rows: enough to reach every path, and
// quick enough for the fuzzer.
constexpr std::int64_t WholePixels = std::int64_t(1) << 20;

[[noreturn]] void broken(const char *what, int y)
{
    std::fprintf(stderr, "decoder broke the row contract: %s (row %d)\n", what, y);
    std::abort();
}

class CheckingSink final : public RowSink
{
public:
    explicit CheckingSink(const DecodeRequest &request) : m_request(request) { }

    void row(int y, const std::uint32_t *pixels) override
    {
        if (y != m_request.rows.begin + m_rows)
            broken("out of order", y);
        ++m_rows;
        // Reads every pixel, so that a row shorter than its columns shows under ASan.
        std::uint32_t sum = 0;
        for (int i = 0; i < m_request.columns.size(); ++i)
            sum += pixels[i];
        m_checksum ^= sum;
    }

    int rows() const { return m_rows; }

private:
    const DecodeRequest &m_request;
    int m_rows = 0;
    std::uint32_t m_checksum = 0;
};

// `checked`: what the decoder's check of all of its data found.
void decode(const RowDecoder &decoder, picture::RenderOutcome checked, Size scaled, Span rows,
            Span columns)
{
    const DecodeRequest request{scaled, rows, columns, {}};
    CheckingSink sink(request);
    const picture::RenderOutcome failure = decoder.decode(request, sink);
    if (checked == picture::RenderOutcome::Drawn && failure == picture::RenderOutcome::Undecodable)
        broken("a decode failed where the check of all data passed", rows.begin + sink.rows());
    if (failure == picture::RenderOutcome::Drawn && sink.rows() != rows.size())
        broken("rows missing from a decode that succeeded", rows.begin + sink.rows());
    if (sink.rows() > rows.size())
        broken("more rows than asked for", rows.end);
}

} // namespace

int decodeViews(const OpenedDecoder &opened)
{
    if (!opened.decoder)
        return 0;
    const RowDecoder &decoder = *opened.decoder;
    const Size size = decoder.header().size;
    if (size.width <= 0 || size.height <= 0)
        broken("empty size", 0);
    const picture::RenderOutcome checked = decoder.check({});
    const std::int64_t rowsWhole = std::max<std::int64_t>(1, WholePixels / size.width);
    decode(decoder, checked, size, {0, int(std::min<std::int64_t>(size.height, rowsWhole))},
           {0, size.width});
    const int top = size.height / 2;
    const int left = size.width / 3;
    decode(decoder, checked, size, {top, std::min(size.height, top + 64)},
           {left, std::min(size.width, left + 97)});
    // Fitted into a small field: a reduced size, where the decoder offers one.
    const Size reduced =
            decoder.scaledSize({std::max(1, size.width / 20), std::max(1, size.height / 20)});
    if (reduced.width <= 0 || reduced.height <= 0 || reduced.width > size.width
        || reduced.height > size.height)
        broken("a scaled size outside the picture", 0);
    if (std::int64_t(size.width) * size.height <= 16 * WholePixels)
        decode(decoder, checked, reduced, {0, reduced.height}, {0, reduced.width});
    return 0;
}

} // namespace fuzzing
