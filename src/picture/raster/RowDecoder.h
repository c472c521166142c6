#pragma once

// The raster engine's one seam between a format's decoder and what reduces, turns and
// colour-converts its pixels. Plain C++: no Qt here.

#include "picture/RenderOutcome.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace picture::raster {

class Jobs;

using Bytes = std::span<const std::uint8_t>;

struct Size
{
    int width = 0;
    int height = 0;
    friend bool operator==(Size, Size) = default;
};

// Rows or columns [begin, end).
struct Span
{
    int begin = 0;
    int end = 0;
    int size() const { return end - begin; }
    friend bool operator==(Span, Span) = default;
};

// What a format's headers tell before any pixel is decoded.
struct Header
{
    Size size; // as stored, before any turn its metadata asks for; never empty
    // An ICC profile for the RGB pixels the decoder delivers; empty for sRGB or none. (A
    // decoder of other colour models converts to RGB itself.)
    std::vector<std::uint8_t> iccProfile;
    bool hasAlpha = false;
    // How the stored rows turn upright, as EXIF numbers it: 1 (as stored) to 8.
    int orientation = 1;
};

// Takes the decoded rows, top to bottom, each holding the columns asked for as 32-bit
// premultiplied ARGB in native byte order (QImage::Format_ARGB32_Premultiplied's layout).
class RowSink
{
public:
    virtual ~RowSink() = default;

protected:
    RowSink() = default;
    RowSink(const RowSink &) = default;
    RowSink &operator=(const RowSink &) = default;
    RowSink(RowSink &&) = default;
    RowSink &operator=(RowSink &&) = default;

public:
    virtual void row(int y, const std::uint32_t *pixels) = 0;
};

// Takes a picture's rows in bands side by side, each band's rows in order on one thread: what a
// decode that splits the picture across threads gives its rows to where it can, so that what
// is made of the rows is made on the thread that decoded them.
class RowBands
{
public:
    virtual ~RowBands() = default;

protected:
    RowBands() = default;
    RowBands(const RowBands &) = default;
    RowBands &operator=(const RowBands &) = default;
    RowBands(RowBands &&) = default;
    RowBands &operator=(RowBands &&) = default;

public:
    // A sink for the rows `rows`, top to bottom, which may be used while other bands' are. The
    // bands of one decode hold different rows; its rows have all been taken once every row came
    // in and every band's sink has gone.
    virtual std::unique_ptr<RowSink> band(Span rows) = 0;
};

// What one decode is asked for, in the pixels of the picture at the decoder's `scaled` size.
struct DecodeRequest
{
    Size scaled; // one of the sizes scaledSize() offers
    Span rows;
    Span columns;
    std::stop_token stop; // checked between rows
    Jobs *jobs = nullptr; // what may run parts of the decode side by side; none: this thread
    // Where a decode that splits the picture across `jobs` may give its rows, in bands, instead
    // of to the sink in order; none: every row goes to the sink.
    RowBands *bands = nullptr;
};

class RowDecoder;

// The same pixels as a decoder's, from a form of their own that decodes quicker, and the memory
// that form holds.
struct QuickerForm
{
    std::shared_ptr<const RowDecoder> decoder;
    std::int64_t bytes = 0;
};

// One format's decoder over a picture's bytes, which outlive it. Every call decodes afresh,
// so decoders of one picture may run on several threads at once.
class RowDecoder
{
public:
    virtual ~RowDecoder() = default;

protected:
    RowDecoder() = default;
    RowDecoder(const RowDecoder &) = default;
    RowDecoder &operator=(const RowDecoder &) = default;
    RowDecoder(RowDecoder &&) = default;
    RowDecoder &operator=(RowDecoder &&) = default;

public:
    virtual const Header &header() const = 0;
    // The size the decoder produces by itself for a view of `wanted`, at least that on each
    // axis (at most the stored size): libjpeg's DCT scaling, the smallest of its scales that is;
    // for formats without one, the stored size reduced by the boxes BoxReduction.h chooses.
    virtual Size scaledSize(Size wanted) const = 0;
    // Hands the rows `request.rows` of the picture at `request.scaled`, cut to
    // `request.columns`, to `sink` in order; rows above them are skipped as cheaply as the
    // format allows, rows below them are not decoded.
    virtual RenderOutcome decode(const DecodeRequest &request, RowSink &sink) const = 0;

    // Decodes all of the picture's data without delivering it, as cheaply as the format allows:
    // Drawn when every pixel decodes, whatever a view would show of it. Every decode() of a
    // picture that passed gives its rows.
    virtual RenderOutcome check(const std::stop_token &stop) const;
    // Whether decode(request) reads all of the picture's data, and sees whatever check() would.
    virtual bool decodesAllData(const DecodeRequest &request) const
    {
        (void)request;
        return false;
    }

    // How long decode(request) is foreseen to take on one core, from the headers alone; 0 when
    // the format cannot tell.
    virtual double foreseenSeconds(const DecodeRequest &request) const
    {
        (void)request;
        return 0;
    }
    // Whether the format's first scans give the whole picture coarsely on the way to the final
    // rows (a progressive JPEG's), so that decodeInScans() shows it at no extra decode.
    virtual bool decodesInScans() const { return false; }
    // As decode(), but hands `early` first the same rows as decoded from the first scans alone,
    // then calls earlyDone(); a picture whose first scans are all its scans gives only the final
    // rows to `sink`.
    virtual RenderOutcome decodeInScans(const DecodeRequest &request, RowSink &early,
                                        const std::function<void()> &earlyDone, RowSink &sink) const
    {
        (void)early;
        (void)earlyDone;
        return decode(request, sink);
    }

    // Whether quickerForm() can give one: where every render decodes all of the data whatever it
    // shows (a progressive JPEG's).
    virtual bool hasQuickerForm() const { return false; }
    // Decodes all of the data once into a form whose decoder gives the same pixels, decoding
    // only what a request shows, for later renders of the same bytes; nothing when the data are
    // damaged, the stop came or the form would not fit its memory.
    virtual QuickerForm quickerForm(const std::stop_token &stop) const
    {
        (void)stop;
        return {};
    }
};

// Rows that go nowhere: what a check decodes into.
class DiscardedRows final : public RowSink
{
public:
    void row(int, const std::uint32_t *) override { }
};

// Every row at the smallest size the format offers: all of the data, for formats that read
// each row from those before it.
inline RenderOutcome RowDecoder::check(const std::stop_token &stop) const
{
    const Size smallest = scaledSize({1, 1});
    DiscardedRows nowhere;
    return decode({smallest, {0, smallest.height}, {0, smallest.width}, stop}, nowhere);
}

// What a format's factory (openJpeg(), ...) gives for a picture's bytes: a decoder whose header
// was read, or why there is none.
struct OpenedDecoder
{
    std::unique_ptr<RowDecoder> decoder;
    RenderOutcome failure = RenderOutcome::Drawn;
};

} // namespace picture::raster
