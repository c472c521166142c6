#pragma once

// A baseline JPEG decoded in stripes side by side, each one a JPEG of its own to libjpeg, and
// where it can be cut into them.

#include "Jobs.h"
#include "RowDecoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

struct jpeg_decompress_struct;

namespace picture::raster {

// Where a baseline JPEG can be cut across into stripes, each of which libjpeg decodes as a JPEG
// of its own: its headers with the stripe's height, the stripe's share of the data, an end marker.
class StripeCuts
{
public:
    virtual ~StripeCuts() = default;

protected:
    StripeCuts() = default;
    StripeCuts(const StripeCuts &) = default;
    StripeCuts &operator=(const StripeCuts &) = default;
    StripeCuts(StripeCuts &&) = default;
    StripeCuts &operator=(StripeCuts &&) = default;

public:
    // Cut points, each at the start of a row of MCUs: 0 to cuts(), the last the picture's end.
    virtual int cuts() const = 0;
    // The first stored pixel row of cut `cut`, or the height for the end.
    virtual int storedRow(int cut) const = 0;
    // The compressed bytes from cut `from` to cut `to`, about.
    virtual std::size_t bytesBetween(int from, int to) const = 0;
    // The JPEG of the stored rows from cut `from` to cut `to`.
    virtual std::vector<std::uint8_t> stripe(int from, int to) const = 0;
};

// The segments of a JPEG's headers that tell how to decode its scan, from its start up to the
// scan's data (at `scanStart`): the tables, the frame and scan headers, JFIF's and Adobe's
// markers; nothing when they do not follow one another as segments should.
struct StripeHeader
{
    std::vector<std::uint8_t> bytes;
    std::size_t heightAt = 0; // of the frame header's height in `bytes`
    static std::optional<StripeHeader> of(Bytes jpeg, std::size_t scanStart);
    // The headers with `height` as the frame's.
    std::vector<std::uint8_t> withHeight(int height, std::size_t reserve) const;
};

// Where a baseline JPEG's restart intervals let it be cut: its intervals go to the stripes as
// they are, their restart markers numbered from 0.
class RestartStripes final : public StripeCuts
{
public:
    // The layout of a file whose headers `cinfo` has read up to its first scan; nothing unless
    // it is 8-bit sequential Huffman in one scan of every component, with restart intervals that
    // start MCU rows, and its data hold nothing but its restart markers in their order and the
    // end marker after the last interval. (Anything else, damage included, is for the whole
    // decode to judge.)
    static std::optional<RestartStripes> find(Bytes bytes, const jpeg_decompress_struct &cinfo);

    int cuts() const override { return int(m_cuts.size()) - 1; }
    int storedRow(int cut) const override;
    std::size_t bytesBetween(int from, int to) const override
    {
        return m_cuts[std::size_t(to)].end - m_cuts[std::size_t(from)].begin;
    }
    std::vector<std::uint8_t> stripe(int from, int to) const override;

private:
    struct Cut
    {
        std::size_t begin = 0; // the first byte of the interval that starts here
        std::size_t end = 0; // where the interval before it ends: its restart or end marker
    };

    Bytes m_bytes;
    StripeHeader m_header;
    int m_height = 0;
    int m_cutRows = 0; // stored pixel rows between cuts
    int m_intervalsPerCut = 0;
    std::vector<Cut> m_cuts;
};

// Decodes one stripe's JPEG: the rows `rows` of it at the decode's scale, each handed to `sink`
// as a row of the stripe; stops at `stop`.
using StripeDecode = std::function<RenderOutcome(Bytes jpeg, Span rows, const std::stop_token &stop,
                                                 RowSink &sink)>;

// What a decode in stripes is asked for: the rows of the picture at scaleNum/8, which the serial
// decode would give.
struct StripeRequest
{
    int scaleNum = 8;
    int width = 0; // of a row handed over
    Span rows;
    // Whether a row's pixels depend on the stored rows above and below its own MCU row
    // (libjpeg's smooth vertical upsampling of colour): a stripe then reaches a cut further.
    bool context = false;
    std::stop_token stop;
    std::size_t stripedFrom = 0; // compressed bytes up to the last row, for a cut to pay
    // Where each stripe gives its rows, on the thread that decodes it; none: to the sink, in
    // order, the stripes ahead of their turn held meanwhile.
    RowBands *bands = nullptr;
};

// Decodes the request's rows stripe by stripe on `jobs` and hands them to `sink` in order (or to
// the request's bands, a band a stripe), with the verdict of the whole decode: the stripes above
// the rows are read (not shown) as the whole decode skips them, those below are not. Nothing when
// the request is too small to gain by it.
std::optional<RenderOutcome> decodeInStripes(const StripeCuts &stripes,
                                             const StripeRequest &request, Jobs &jobs,
                                             RowSink &sink, const StripeDecode &decode);

} // namespace picture::raster
