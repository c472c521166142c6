/*
 * Times the expansion of one GIF frame's LZW data three ways over the same bytes in memory: giflib
 * line by line, GifLzw line by line, and checkLzw without pixels. In each run the giflib pass has
 * to come first, as it parses the headers and fills the Frame that tells the other two where the
 * data begin and how large the frame is. Each timing function returns seconds, or -1 on failure,
 * and one failure ends the section with a "not read" line. The runs become nanoseconds a pixel,
 * printed as median, least and most.
 */
#include "GifLzwSpeed.h"

#include "picture/raster/GifLzw.h"

#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// A cursor over the file's bytes that giflib gets back as its user data. It does not own them, so
// both it and the vector have to outlive the GifFileType opened on them.
struct Reader
{
    const std::vector<std::uint8_t> *bytes;
    std::size_t at = 0;
};

// giflib's read callback. It hands out no more than is left: with 10 bytes, `at` 8 and 5 wanted,
// it copies 2 and moves to 10. A count below `wanted` is how giflib learns that the data ran out.
int readBytes(GifFileType *gif, GifByteType *into, int wanted)
{
    auto &reader = *static_cast<Reader *>(gif->UserData);
    const std::size_t count =
            std::min(reader.bytes->size() - reader.at, static_cast<std::size_t>(wanted));
    std::memcpy(into, reader.bytes->data() + reader.at, count);
    reader.at += count;
    return static_cast<int>(count);
}

struct Frame
{
    int width = 0;
    int height = 0;
    std::size_t dataAt = 0; // the minimum code size
};

// giflib brought to the first frame's pixels (no extensions in the benchmark's GIFs).
GifFileType *openAtFrame(Reader &reader, Frame &frame)
{
    int error = 0;
    GifFileType *gif = DGifOpen(&reader, &readBytes, &error);
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (!gif || DGifGetRecordType(gif, &type) != GIF_OK || type != IMAGE_DESC_RECORD_TYPE) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    if (DGifGetImageDesc(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    frame.width = gif->Image.Width;
    frame.height = gif->Image.Height;
    // With the code size at offset 800 the cursor stands at 801 here, so dataAt becomes 800, where
    // GifLzw and checkLzw start.
    frame.dataAt = reader.at - 1; // giflib has read the code size
    return gif;
}

double giflibSeconds(const std::vector<std::uint8_t> &bytes, Frame &frame)
{
    Reader reader{&bytes};
    GifFileType *gif = openAtFrame(reader, frame);
    if (!gif)
        return -1;
    std::vector<GifByteType> line(static_cast<std::size_t>(frame.width));
    // Opening, header parsing and the line buffer lie before the clock, so only the expansion of
    // the pixels is timed.
    const auto start = Clock::now();
    bool ok = true;
    for (int y = 0; y < frame.height && ok; ++y)
        ok = DGifGetLine(gif, line.data(), frame.width) == GIF_OK;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    int error = 0;
    DGifCloseFile(gif, &error);
    return ok ? seconds : -1;
}

double oursSeconds(const std::vector<std::uint8_t> &bytes, const Frame &frame)
{
    std::vector<std::uint8_t> line(static_cast<std::size_t>(frame.width));
    const auto start = Clock::now();
    // Built after the clock has started, so the reader's own set-up counts in its time.
    picture::raster::GifLzw lzw(std::span<const std::uint8_t>(bytes).subspan(frame.dataAt));
    const auto width = static_cast<std::size_t>(frame.width);
    bool ok = true;
    for (int y = 0; y < frame.height && ok; ++y)
        ok = lzw.read(width, line.data(), 0, width);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return ok ? seconds : -1;
}

// The check of the whole frame, which follows the codes and produces no pixel.
double checkSeconds(const std::vector<std::uint8_t> &bytes, const Frame &frame)
{
    const auto start = Clock::now();
    // The pixel count is multiplied in 64 bits: a frame of 65535 × 65535 has 4,294,836,225 pixels,
    // which an int cannot hold.
    const picture::raster::LzwCheck check =
            picture::raster::checkLzw(std::span<const std::uint8_t>(bytes).subspan(frame.dataAt),
                                      std::uint64_t(frame.width) * std::uint64_t(frame.height));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return check.whole ? seconds : -1;
}

// "2.51 [2.48–2.60]": median, least and most.
std::string text(std::vector<double> values)
{
    // Sorting a copy puts the median of five values at index 2. The list must not be empty, as its
    // front and back are read.
    std::sort(values.begin(), values.end());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f [%.2f–%.2f]", values[values.size() / 2],
                  values.front(), values.back());
    return buffer;
}

} // namespace

void gifLzwSpeed(const std::string &gifPath)
{
    std::ifstream in(gifPath, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    std::printf("## LZW expansion of a GIF\n\n");
    Frame frame;
    std::vector<double> giflib;
    std::vector<double> ours;
    std::vector<double> checked;
    for (int run = 0; run < 5; ++run) {
        const double theirs = giflibSeconds(bytes, frame);
        const double mine = oursSeconds(bytes, frame);
        const double check = checkSeconds(bytes, frame);
        if (theirs < 0 || mine < 0 || check < 0) {
            std::printf("%s: not read\n\n", gifPath.c_str());
            return;
        }
        const double pixels = double(frame.width) * frame.height;
        // 0.05 s for 24,000,000 pixels gives 0.05 × 1e9 / 24e6, about 2.08 ns a pixel.
        giflib.push_back(theirs * 1e9 / pixels);
        ours.push_back(mine * 1e9 / pixels);
        checked.push_back(check * 1e9 / pixels);
    }
    std::printf("Every pixel of the %d × %d frame to colour indexes, one core, median [min–max] "
                "of 5 runs.\n\n",
                frame.width, frame.height);
    std::printf("| reader | ns a pixel |\n|---|---|\n");
    std::printf("| giflib 5.2 `DGifGetLine`, a pixel at a time | %s |\n", text(giflib).c_str());
    std::printf("| ours (`GifLzw`), a string at a time | %s |\n", text(ours).c_str());
    std::printf("| ours, the check of the whole frame (`checkLzw`, no pixels) | %s |\n\n",
                text(checked).c_str());
    std::fflush(stdout);
}

} // namespace bench
