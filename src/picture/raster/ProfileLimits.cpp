#include "ProfileLimits.h"

#include <algorithm>

namespace picture::raster {

namespace {

constexpr std::uint32_t signature(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16
            | std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// Little CMS reads no more tags than this (MAX_TABLE_TAG) and refuses a profile with more.
constexpr std::uint32_t MaxTags = 100;
constexpr std::size_t HeaderBytes = 128;
// Nor channels than this (cmsMAXCHANNELS).
constexpr std::uint32_t MaxChannels = 16;

// A stretch of the profile, read big-endian; reads past its end give 0.
struct Reader
{
    Bytes bytes;

    std::uint32_t u32(std::size_t at) const
    {
        if (at > bytes.size() || bytes.size() - at < 4)
            return 0;
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16
                | std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    }
    std::uint32_t u16(std::size_t at) const
    {
        if (at > bytes.size() || bytes.size() - at < 2)
            return 0;
        return std::uint32_t(bytes[at]) << 8 | bytes[at + 1];
    }
    // The `size` bytes at `at`, or nothing when they are not all there.
    Reader part(std::uint32_t at, std::uint32_t size) const
    {
        if (at > bytes.size() || bytes.size() - at < size)
            return {};
        return {bytes.subspan(at, size)};
    }
};

// A curve set ('cvst'): a position table of one segmented curve ('curf') a channel, each with
// its count of segments.
bool curvesWithinLimits(const Reader &element)
{
    const std::uint32_t channels = element.u16(8);
    if (channels > MaxChannels)
        return false;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const Reader curve = element.part(element.u32(12 + 8 * std::size_t(c)),
                                          element.u32(16 + 8 * std::size_t(c)));
        if (curve.u32(0) == signature("curf") && curve.u16(8) > MaxCurveSegments)
            return false;
    }
    return true;
}

// A multi-process elements tag ('mpet'): its element count, then a position table of them.
bool pipelineWithinLimits(const Reader &tag)
{
    const std::uint32_t elements = tag.u32(12);
    if (elements > MaxPipelineElements)
        return false;
    for (std::uint32_t e = 0; e < elements; ++e) {
        const Reader element =
                tag.part(tag.u32(16 + 8 * std::size_t(e)), tag.u32(20 + 8 * std::size_t(e)));
        if (element.u32(0) == signature("cvst") && !curvesWithinLimits(element))
            return false;
        if (element.u32(0) == signature("clut") && element.u16(8) > MaxTableInputs)
            return false;
    }
    return true;
}

} // namespace

bool withinProfileLimits(Bytes profile)
{
    const Reader file{profile};
    const std::uint32_t tags = std::min(file.u32(HeaderBytes), MaxTags);
    for (std::uint32_t t = 0; t < tags; ++t) {
        const std::size_t entry = HeaderBytes + 4 + 12 * std::size_t(t);
        const Reader tag = file.part(file.u32(entry + 4), file.u32(entry + 8));
        if (tag.u32(0) == signature("mpet") && !pipelineWithinLimits(tag))
            return false;
    }
    return true;
}

} // namespace picture::raster
