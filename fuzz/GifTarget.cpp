// GIF's decoder on its own, from the picture's bytes to rows, as the engine drives it, and the
// check of the whole frame held to what a whole decode finds.

#include "DecodeViews.h"

#include "picture/raster/GifDecoder.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace picture::raster;

// Pictures up to this size are decoded whole once more, to hold the check to the decode.
constexpr std::int64_t ComparedPixels = std::int64_t(1) << 20;

class NoSink final : public RowSink
{
public:
    void row(int, const std::uint32_t *) override { }
};

// A frame the check finds whole decodes whole (where a decode finds damage, so does the
// check, which reads all that the decode reads and more).
void holdCheckToDecode(const OpenedDecoder &opened, picture::RenderOutcome check)
{
    if (!opened.decoder || check != picture::RenderOutcome::Drawn)
        return;
    const Size size = opened.decoder->header().size;
    if (std::int64_t(size.width) * size.height > ComparedPixels)
        return;
    NoSink sink;
    const picture::RenderOutcome failure =
            opened.decoder->decode({size, {0, size.height}, {0, size.width}, {}}, sink);
    if (failure == picture::RenderOutcome::Undecodable) {
        std::fprintf(stderr, "the check found the frame whole, the decode did not\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || data[0] != 'G' || data[1] != 'I' || data[2] != 'F')
        return -1;
    const OpenedDecoder opened = openGif({data, size});
    holdCheckToDecode(opened, checkGif({data, size}));
    return fuzzing::decodeViews(opened);
}
