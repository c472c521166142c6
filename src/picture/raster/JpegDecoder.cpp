#include "JpegDecoder.h"

#include "ColourTransform.h"
#include "ExifOrientation.h"
#include "Jobs.h"
#include "JpegEntropyCuts.h"
#include "JpegStripes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <jpeglib.h>
// After jpeglib.h: its configuration decides which messages there are.
#include <jerror.h>

namespace picture::raster {

namespace {

// libjpeg keeps every coefficient of a progressive JPEG (and of one whose first scan holds only
// some components) however little of it is decoded: 2 bytes each, 64 to a block. Up to this much
// a render stays within 1 GiB; four full components at 160 MP would take 1.3 GB.
constexpr std::int64_t CoefficientBudget = std::int64_t(768) << 20;

// Each scan of a multi-scan JPEG walks all blocks of its components, whatever little data it
// holds: an arithmetic-coded scan may hold none at all, so a few kilobytes can ask for minutes.
// Work is counted in block visits of a Huffman scan (some 50 ns each without data); an
// arithmetic-coded scan decodes a decision per coefficient of its band, an eighth of such a
// visit each (measured: 340 ns a block for a full band). libjpeg's own progression takes about
// 5.3 passes at 4:2:0, and Huffman coding needs at least a bit per block in its first DC scan
// (8 passes' worth at 64 visits a byte): a sound file never needs more than these free passes
// plus some visits per byte of data, and a hostile one is stopped within a second of work. What
// such a file costs beyond that is libjpeg's zeroed coefficient memory (0.5 s for 480 MB).
constexpr std::int64_t FreePasses = 4;
constexpr std::int64_t VisitsPerByte = 64;
constexpr std::int64_t MaxVisitsForData = std::int64_t(1) << 24;
constexpr std::int64_t ArithmeticDecisionsPerVisit = 8;

// What a decode costs on one core, measured with libjpeg-turbo 2.1.5 (djpeg -memsrc, best of
// three) on photo-like pictures at quality 90, some 1.4 bits a pixel. A baseline file's entropy
// data take about 14.5 ms a megabyte at any scale, up to the last row decoded (12, 24 and 100 MP:
// 33, 57 and 248 ms at 1/8); the inverse DCT, upsampling and colour conversion add some 1.8 ms a
// megapixel of the stored rows and columns decoded from 1/4 up (24 MP: 94 ms at 1/4, 101 ms at
// 8/8), next to nothing at 1/8. A progressive file walks every block once a scan, whatever is
// shown of it: 24 MP took 252 to 284 ms at every scale, about 10.5 ms a megapixel.
constexpr double EntropySecondsPerByte = 14.5e-9;
constexpr double OutputSecondsPerPixel = 1.8e-9;
constexpr double ProgressiveSecondsPerPixel = 10.5e-9;

// A multi-scan picture decodes all of its data at every render. Up to this much of coefficients
// (a 24 MP picture at full colour resolution, 72 MiB at 4:2:0) they are also written once as one
// sequential scan beside the first render, which later renders of the same bytes decode as
// quickly as a baseline file, cut to what they show; that form is about the file's size.
constexpr std::int64_t QuickerFormCoefficients = std::int64_t(160) << 20;

// Threads from which a walk over the codes of a file without restart markers pays.
constexpr int WalkFromThreads = 4;

constexpr J_COLOR_SPACE NativeArgb =
        std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// One libjpeg decompressor, its error manager and its progress monitor. libjpeg reports a fatal
// error by calling error_exit, which must not return: it jumps back to the one setjmp() of the
// guarded function running, whose frame holds nothing with a destructor.
struct Session
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    bool created = false;
    RenderOutcome failure = RenderOutcome::Drawn; // why it jumped
    bool decodingPixels = false;
    bool damaged = false; // pixels came out missing or wrong
    const std::stop_token *stop = nullptr;
    int scansCharged = 0;
    std::int64_t visits = 0; // of blocks, by the scans read in so far
    std::int64_t visitBudget = 0;
    // From the markers, when the header is read to keep them.
    int orientation = 1;
    bool exifSeen = false;
    std::vector<std::vector<std::uint8_t>> iccChunks; // by sequence number, from 1

    Session()
    {
        cinfo.err = jpeg_std_error(&errors);
        errors.error_exit = &Session::exitOnError;
        errors.emit_message = &Session::noteMessage;
        cinfo.client_data = this;
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    Session(Session &&) = delete; // libjpeg holds its address
    Session &operator=(Session &&) = delete;
    ~Session()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }

    static Session &of(j_common_ptr common) { return *static_cast<Session *>(common->client_data); }

    [[noreturn]] void stopWith(RenderOutcome why)
    {
        failure = why;
        std::longjmp(jump, 1);
    }

    static void exitOnError(j_common_ptr common)
    {
        const int code = common->err->msg_code;
        Session::of(common).stopWith(code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE
                                             ? RenderOutcome::OutOfMemory
                                             : RenderOutcome::Undecodable);
    }

    // Warnings only: libjpeg goes on after each. Those that tell of missing or corrupt entropy
    // data while the pixels decode leave grey or garbage behind, so the picture counts as
    // damaged; an end of file where only the final marker was missing does not.
    static void noteMessage(j_common_ptr common, int level)
    {
        if (level >= 0)
            return; // trace messages
        Session &session = Session::of(common);
        switch (common->err->msg_code) {
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
            if (session.decodingPixels)
                session.damaged = true;
            break;
        default:
            break;
        }
    }

    // Called before each step of work, also while a multi-scan file is read in: each new scan is
    // charged its blocks against the budget when it starts.
    // A damaged scan while a multi-scan file is read in is enough: the rest need not be read.
    static void monitorProgress(j_common_ptr common)
    {
        Session &session = Session::of(common);
        if (session.stop && session.stop->stop_requested())
            session.stopWith(RenderOutcome::Cancelled);
        if (session.damaged)
            session.stopWith(RenderOutcome::Undecodable);
        const j_decompress_ptr cinfo = &session.cinfo;
        if (cinfo->input_scan_number <= session.scansCharged)
            return;
        session.scansCharged = cinfo->input_scan_number;
        std::int64_t blocks = 0;
        for (int i = 0; i < cinfo->comps_in_scan; ++i) {
            const jpeg_component_info *component = cinfo->cur_comp_info[i];
            blocks += std::int64_t(component->width_in_blocks) * component->height_in_blocks;
        }
        const std::int64_t band = std::max(1, cinfo->Se - cinfo->Ss + 1);
        session.visits += cinfo->arith_code
                ? (blocks * band + ArithmeticDecisionsPerVisit - 1) / ArithmeticDecisionsPerVisit
                : blocks;
        if (session.visits > session.visitBudget)
            session.stopWith(RenderOutcome::Undecodable);
    }
};

bool keepsAllCoefficients(const jpeg_decompress_struct &cinfo)
{
    return cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
}

std::int64_t roundedUp(std::int64_t value, std::int64_t step)
{
    return (value + step - 1) / step * step;
}

// What libjpeg allocates for a picture's coefficients when it keeps them all: per component
// its blocks, padded to whole sampling units.
std::int64_t coefficientBytes(const jpeg_decompress_struct &cinfo)
{
    std::int64_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info &c = cinfo.comp_info[i];
        bytes += roundedUp(c.width_in_blocks, c.h_samp_factor)
                * roundedUp(c.height_in_blocks, c.v_samp_factor) * DCTSIZE2
                * std::int64_t(sizeof(JCOEF));
    }
    return bytes;
}

std::int64_t blockCount(const jpeg_decompress_struct &cinfo)
{
    std::int64_t blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks += std::int64_t(cinfo.comp_info[i].width_in_blocks)
                * cinfo.comp_info[i].height_in_blocks;
    return blocks;
}

constexpr int App1 = JPEG_APP0 + 1; // EXIF
constexpr int App2 = JPEG_APP0 + 2; // ICC profile chunks
constexpr std::array<std::uint8_t, 6> ExifTag = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::array<std::uint8_t, 12> IccTag = {'I', 'C', 'C', '_', 'P', 'R',
                                                 'O', 'F', 'I', 'L', 'E', 0};

// The next byte from libjpeg's source, or -1 at its end.
int nextByte(j_decompress_ptr cinfo)
{
    jpeg_source_mgr &source = *cinfo->src;
    if (source.bytes_in_buffer == 0 && !source.fill_input_buffer(cinfo))
        return -1;
    if (source.bytes_in_buffer == 0)
        return -1;
    --source.bytes_in_buffer;
    return *source.next_input_byte++;
}

// Reads an APP1 or APP2 segment as it comes by, instead of libjpeg's saving it: that appends
// each saved marker to its list by walking it (100 000 empty APP1 segments took 7 s). Only the
// first EXIF segment (for its orientation) and the ICC chunks are kept, each at most a
// segment's 64 KB and the profile at most 255 of them; every other one is skipped unread.
boolean readMetadataSegment(j_decompress_ptr cinfo)
{
    Session &session = Session::of(reinterpret_cast<j_common_ptr>(cinfo));
    const int high = nextByte(cinfo);
    const int low = nextByte(cinfo);
    if (high < 0 || low < 0)
        return TRUE;
    long left = (long(high) << 8 | low) - 2;
    const bool exif = cinfo->unread_marker == App1 && !session.exifSeen;
    const bool icc = cinfo->unread_marker == App2;
    std::vector<std::uint8_t> kept;
    try {
        if (exif || icc) {
            // The tag decides; a segment that does not start with it is skipped like any other.
            const std::size_t tagBytes = exif ? ExifTag.size() : IccTag.size();
            const std::uint8_t *tag = exif ? ExifTag.data() : IccTag.data();
            kept.reserve(std::size_t(std::max(left, 0L)));
            while (left > 0 && kept.size() < tagBytes) {
                const int byte = nextByte(cinfo);
                if (byte < 0)
                    return TRUE;
                --left;
                kept.push_back(std::uint8_t(byte));
                if (kept.back() != tag[kept.size() - 1])
                    break;
            }
            const bool tagged =
                    kept.size() == tagBytes && std::equal(kept.begin(), kept.end(), tag);
            while (tagged && left > 0) {
                const int byte = nextByte(cinfo);
                if (byte < 0)
                    return TRUE;
                --left;
                kept.push_back(std::uint8_t(byte));
            }
            if (tagged && exif) {
                session.exifSeen = true;
                session.orientation = exifOrientation(Bytes(kept));
            } else if (tagged && kept.size() >= tagBytes + 2) {
                // Each chunk tells its number (from 1) and how many there are.
                const int number = kept[tagBytes];
                const int count = kept[tagBytes + 1];
                if (session.iccChunks.empty())
                    session.iccChunks.resize(std::size_t(count) + 1);
                if (number >= 1 && std::size_t(number) < session.iccChunks.size()
                    && session.iccChunks.size() == std::size_t(count) + 1
                    && session.iccChunks[std::size_t(number)].empty())
                    session.iccChunks[std::size_t(number)].assign(
                            kept.begin() + std::ptrdiff_t(tagBytes + 2), kept.end());
                else
                    session.iccChunks.assign(1, {}); // inconsistent: no profile
            }
        }
    } catch (const std::bad_alloc &) {
        session.exifSeen = true; // what could not be kept is left out
    }
    if (left > 0)
        cinfo->src->skip_input_data(cinfo, left);
    return TRUE;
}

// Reads the headers up to the first scan; with `readMetadata`, the orientation and the ICC
// profile from the markers on the way. No marker is saved: libjpeg appends each saved marker to
// its list by walking it, so 100 000 comments would take minutes.
bool readHeader(Session &session, Bytes bytes, bool readMetadata)
{
    if (setjmp(session.jump))
        return false;
    jpeg_create_decompress(&session.cinfo);
    session.created = true;
    jpeg_mem_src(&session.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (readMetadata) {
        jpeg_set_marker_processor(&session.cinfo, App1, &readMetadataSegment);
        jpeg_set_marker_processor(&session.cinfo, App2, &readMetadataSegment);
    }
    jpeg_read_header(&session.cinfo, TRUE);
    return true;
}

// The ICC profile from its chunks, when every one of them came.
std::vector<std::uint8_t> iccProfile(const Session &session)
{
    std::vector<std::uint8_t> profile;
    if (session.iccChunks.size() < 2)
        return profile;
    std::size_t size = 0;
    for (std::size_t i = 1; i < session.iccChunks.size(); ++i) {
        if (session.iccChunks[i].empty())
            return profile;
        size += session.iccChunks[i].size();
    }
    profile.reserve(size);
    for (std::size_t i = 1; i < session.iccChunks.size(); ++i)
        profile.insert(profile.end(), session.iccChunks[i].begin(), session.iccChunks[i].end());
    return profile;
}

bool isCmyk(J_COLOR_SPACE space)
{
    return space == JCS_CMYK || space == JCS_YCCK;
}

// What one decode() asks of libjpeg, worked out before its guarded run.
struct Plan
{
    int scaleNum = 8; // of 8
    Span rows;
    Span columns;
    const ColourTransform *cmyk = nullptr; // for CMYK and YCCK pictures
};

// Skips to the plan's first row, then reads its rows one at a time into `row` and hands each to
// `deliver`; a cancelled request or a row that does not decode stops the session. `deliver` holds
// nothing that needs destroying: a stop leaves through libjpeg's error jump.
template<typename Deliver>
void readRows(Session &session, const Plan &plan, JSAMPARRAY row, const Deliver &deliver)
{
    jpeg_decompress_struct &cinfo = session.cinfo;
    // The scan is charged before any row is skipped: skipping calls no progress monitor, and an
    // arithmetic scan decodes blocks from no data at all (565 bytes claiming 4 gigapixels took
    // 12 s to skip to the rows a turned picture shows at 400 %).
    Session::monitorProgress(reinterpret_cast<j_common_ptr>(&cinfo));
    if (plan.rows.begin > 0
        && jpeg_skip_scanlines(&cinfo, JDIMENSION(plan.rows.begin)) != JDIMENSION(plan.rows.begin))
        session.stopWith(RenderOutcome::Undecodable);
    for (int y = plan.rows.begin; y < plan.rows.end; ++y) {
        if (session.stop && session.stop->stop_requested())
            session.stopWith(RenderOutcome::Cancelled);
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1 || session.damaged)
            session.stopWith(RenderOutcome::Undecodable);
        deliver(y, row[0]);
    }
}

// Asks libjpeg for the picture at scaleNum/8 within the memory budget. Its 1/2 and 1/4 IDCTs
// fold the block's higher frequencies into the pixels they make, which no later filter can take
// out again (a zone plate keeps ghost rings): dequantising those coefficients to zero leaves each
// block what its scaled size can show, at no cost. Call after choosing the output colours.
void askForScale(jpeg_decompress_struct &cinfo, int scaleNum)
{
    cinfo.scale_num = static_cast<unsigned int>(scaleNum);
    cinfo.scale_denom = 8;
    cinfo.mem->max_memory_to_use = CoefficientBudget + (std::int64_t(64) << 20);
    jpeg_calc_output_dimensions(&cinfo);
    std::array<int, NUM_QUANT_TBLS> kept{};
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info &component = cinfo.comp_info[c];
        if (component.quant_tbl_no >= 0 && component.quant_tbl_no < NUM_QUANT_TBLS)
            kept[component.quant_tbl_no] =
                    std::max(kept[component.quant_tbl_no], component.DCT_scaled_size);
    }
    for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
        JQUANT_TBL *table = cinfo.quant_tbl_ptrs[t];
        if (table == nullptr || kept[t] <= 0 || kept[t] >= DCTSIZE)
            continue;
        for (int v = 0; v < DCTSIZE; ++v)
            for (int u = 0; u < DCTSIZE; ++u)
                if (u >= kept[t] || v >= kept[t])
                    table->quantval[v * DCTSIZE + u] = 0;
    }
}

// Decodes the rows of the plan into `sink`. Everything it allocates comes from libjpeg's pools,
// which go with the decompressor.
bool decodeRows(Session &session, const Plan &plan, RowSink &sink)
{
    if (setjmp(session.jump))
        return false;
    jpeg_decompress_struct &cinfo = session.cinfo;
    const bool cmyk = isCmyk(cinfo.jpeg_color_space);
    cinfo.out_color_space = cmyk ? JCS_CMYK : NativeArgb;
    askForScale(cinfo, plan.scaleNum);
    session.progress.progress_monitor = &Session::monitorProgress;
    cinfo.progress = &session.progress;
    session.decodingPixels = true;
    jpeg_start_decompress(&cinfo);

    // libjpeg takes a crop's edges for the picture's: smoothly upsampled colour would differ
    // there, so the crop reaches a block further than the columns kept on either side (libjpeg
    // widens it to whole blocks on the left besides).
    const int block = cinfo.max_h_samp_factor * cinfo.min_DCT_scaled_size;
    JDIMENSION left = JDIMENSION(std::max(plan.columns.begin - block, 0));
    JDIMENSION width =
            JDIMENSION(std::min<std::int64_t>(plan.columns.end + block, cinfo.output_width) - left);
    if (width < cinfo.output_width)
        jpeg_crop_scanline(&cinfo, &left, &width);
    const int skip = plan.columns.begin - int(left);
    const int count = plan.columns.size();

    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * 4, 1);
    auto *converted = static_cast<std::uint32_t *>(
            (*cinfo.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                      std::size_t(count) * 4));
    readRows(session, plan, row, [&](int y, const JSAMPLE *decoded) {
        const JSAMPLE *pixels = decoded + std::size_t(skip) * 4;
        if (!cmyk) {
            sink.row(y, reinterpret_cast<const std::uint32_t *>(pixels));
            return;
        }
        plan.cmyk->applyCmyk(pixels, converted, count);
        sink.row(y, converted);
    });
    return true;
}

// Every block of every scan, decoded at 1/8 and made into nothing: a multi-scan picture is read in
// whole as it starts, a single-scan one's rows are skipped, which decodes their blocks and drops
// them (some 10 % quicker than reading them at 1/8, and without the memory that reading in every
// coefficient would take), up to its last row, which is read. Skipped a band at a time, so that a
// stop or damage is seen in between.
bool checkAllBlocks(Session &session)
{
    if (setjmp(session.jump))
        return false;
    jpeg_decompress_struct &cinfo = session.cinfo;
    cinfo.out_color_space = isCmyk(cinfo.jpeg_color_space) ? JCS_CMYK : NativeArgb;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.dct_method = JDCT_IFAST;
    askForScale(cinfo, 1);
    session.progress.progress_monitor = &Session::monitorProgress;
    cinfo.progress = &session.progress;
    session.decodingPixels = true;
    jpeg_start_decompress(&cinfo);
    const auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    Session::monitorProgress(common);
    const JDIMENSION band = JDIMENSION(cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size) * 16;
    const JDIMENSION last = cinfo.output_height - 1;
    while (cinfo.output_scanline < last) {
        const JDIMENSION rows = std::min(band, last - cinfo.output_scanline);
        if (jpeg_skip_scanlines(&cinfo, rows) != rows)
            session.stopWith(RenderOutcome::Undecodable);
        Session::monitorProgress(common);
    }
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, cinfo.output_width * 4, 1);
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1 || session.damaged)
        session.stopWith(RenderOutcome::Undecodable);
    return true;
}

// Whether the scans read in so far give every component its DC coefficients: from then on an
// output pass shows the whole picture, coarsely.
bool hasEveryDc(const jpeg_decompress_struct &cinfo)
{
    for (int c = 0; c < cinfo.num_components; ++c) {
        if (cinfo.coef_bits[c][0] < 0)
            return false;
    }
    return true;
}

// One step of reading in a buffered-image decode, watched as libjpeg's own read-in is: each new
// scan is charged, a stop or damaged data ends it.
int consumeInput(Session &session)
{
    const int status = jpeg_consume_input(&session.cinfo);
    Session::monitorProgress(reinterpret_cast<j_common_ptr>(&session.cinfo));
    if (status == JPEG_SUSPENDED) // a memory source never waits for data: it is broken
        session.stopWith(RenderOutcome::Undecodable);
    return status;
}

// An output pass over the coefficients read in so far, delivering the plan's rows. Whole rows
// are decoded (libjpeg cannot crop anew at each pass) and cut to the plan's columns here.
void outputPass(Session &session, const Plan &plan, RowSink &sink, JSAMPARRAY row)
{
    jpeg_decompress_struct &cinfo = session.cinfo;
    jpeg_start_output(&cinfo, cinfo.input_scan_number);
    readRows(session, plan, row, [&](int y, const JSAMPLE *decoded) {
        sink.row(y,
                 reinterpret_cast<const std::uint32_t *>(decoded)
                         + std::size_t(plan.columns.begin));
    });
    jpeg_finish_output(&cinfo);
}

// A progressive RGB or grey picture in libjpeg's buffered-image mode: the scans are read in until
// every component has its DC coefficients, an output pass hands those rows to `early`, and the
// rest is read in for the final pass into `sink`. Reading in is done once: the early pass costs
// one output pass more.
bool decodeScans(Session &session, const Plan &plan, RowSink &early,
                 const std::function<void()> &earlyDone, RowSink &sink)
{
    if (setjmp(session.jump))
        return false;
    jpeg_decompress_struct &cinfo = session.cinfo;
    cinfo.out_color_space = NativeArgb;
    cinfo.buffered_image = TRUE;
    askForScale(cinfo, plan.scaleNum);
    session.decodingPixels = true;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * 4, 1);
    int status = JPEG_SUSPENDED;
    while (status != JPEG_REACHED_EOI && !(status == JPEG_SCAN_COMPLETED && hasEveryDc(cinfo)))
        status = consumeInput(session);
    if (status != JPEG_REACHED_EOI) {
        // Smoothing guesses the missing coefficients from the neighbours' DC: worth its time
        // only where a block covers more than a few pixels.
        const boolean smoothing = cinfo.do_block_smoothing;
        cinfo.do_block_smoothing = plan.scaleNum > 2 ? smoothing : FALSE;
        outputPass(session, plan, early, row);
        cinfo.do_block_smoothing = smoothing;
        earlyDone();
        while (!jpeg_input_complete(&cinfo))
            consumeInput(session);
    }
    outputPass(session, plan, sink, row);
    return true;
}

// Where a compressor writes: a malloc'd buffer that grows by doubling. (libjpeg's own memory
// destination tells its buffer only at the end, so one left half-written cannot be freed.)
struct GrowingDestination
{
    jpeg_destination_mgr manager{}; // first: libjpeg's pointer to it is this one's
    unsigned char *bytes = nullptr;
    std::size_t capacity = 0;

    static void start(j_compress_ptr) { }
    static boolean grow(j_compress_ptr cinfo)
    {
        auto &self = *reinterpret_cast<GrowingDestination *>(cinfo->dest);
        const std::size_t used = self.capacity;
        auto *grown = static_cast<unsigned char *>(std::realloc(self.bytes, used * 2));
        if (grown == nullptr)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        self.bytes = grown;
        self.capacity = used * 2;
        self.manager.next_output_byte = grown + used;
        self.manager.free_in_buffer = used;
        return TRUE;
    }
    static void finish(j_compress_ptr) { }
    std::size_t size() const { return capacity - manager.free_in_buffer; }
};

// A libjpeg compressor writing into memory, its errors going through the session's jump.
struct SequentialWriter
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    GrowingDestination destination;
    bool created = false;

    SequentialWriter() = default;
    SequentialWriter(const SequentialWriter &) = delete;
    SequentialWriter &operator=(const SequentialWriter &) = delete;
    SequentialWriter(SequentialWriter &&) = delete;
    SequentialWriter &operator=(SequentialWriter &&) = delete;
    ~SequentialWriter()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
        std::free(destination.bytes);
    }

    static void watchStop(j_common_ptr common)
    {
        Session &session = Session::of(common);
        if (session.stop && session.stop->stop_requested())
            session.stopWith(RenderOutcome::Cancelled);
    }
};

// Whether every coefficient of every component came to its last bit: libjpeg smooths the blocks of
// a progressive picture that lacks some, which a sequential decode of the same coefficients would
// not.
bool allCoefficientsComplete(const jpeg_decompress_struct &cinfo)
{
    if (!cinfo.progressive_mode)
        return true;
    if (cinfo.coef_bits == nullptr)
        return false;
    for (int c = 0; c < cinfo.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo.coef_bits[c][k] != 0)
                return false;
    return true;
}

// Reads in every coefficient and writes them unchanged as one sequential interleaved scan with
// libjpeg's standard Huffman tables (its optimised ones cost a third more time for 13 % less).
// libjpeg decodes the same coefficients to the same pixels either way.
bool writeSequential(Session &session, SequentialWriter &writer, std::size_t fileBytes)
{
    if (setjmp(session.jump))
        return false;
    jpeg_decompress_struct &cinfo = session.cinfo;
    cinfo.mem->max_memory_to_use = CoefficientBudget + (std::int64_t(64) << 20);
    session.progress.progress_monitor = &Session::monitorProgress;
    cinfo.progress = &session.progress;
    session.decodingPixels = true;
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&cinfo);
    Session::monitorProgress(reinterpret_cast<j_common_ptr>(&cinfo));
    if (session.damaged || !allCoefficientsComplete(cinfo))
        session.stopWith(RenderOutcome::Undecodable);

    writer.cinfo.err = jpeg_std_error(&writer.errors);
    writer.errors.error_exit = &Session::exitOnError;
    writer.errors.emit_message = &Session::noteMessage;
    writer.cinfo.client_data = &session;
    jpeg_create_compress(&writer.cinfo);
    writer.created = true;
    writer.progress.progress_monitor = &SequentialWriter::watchStop;
    writer.cinfo.progress = &writer.progress;
    jpeg_copy_critical_parameters(&cinfo, &writer.cinfo);
    writer.cinfo.optimize_coding = FALSE;
    writer.cinfo.write_JFIF_header = FALSE;
    // About the file's size: the standard tables take some 15 % more than a progressive file.
    GrowingDestination &destination = writer.destination;
    destination.capacity = fileBytes + fileBytes / 4 + (std::size_t(1) << 16);
    destination.bytes = static_cast<unsigned char *>(std::malloc(destination.capacity));
    if (destination.bytes == nullptr)
        session.stopWith(RenderOutcome::OutOfMemory);
    destination.manager.next_output_byte = destination.bytes;
    destination.manager.free_in_buffer = destination.capacity;
    destination.manager.init_destination = &GrowingDestination::start;
    destination.manager.empty_output_buffer = &GrowingDestination::grow;
    destination.manager.term_destination = &GrowingDestination::finish;
    writer.cinfo.dest = &destination.manager;
    jpeg_write_coefficients(&writer.cinfo, coefficients);
    jpeg_finish_compress(&writer.cinfo);
    return true;
}

// Bytes malloc'd by libjpeg, owned.
struct MallocBytes
{
    unsigned char *data = nullptr;
    std::size_t size = 0;
    MallocBytes(unsigned char *taken, std::size_t bytes) : data(taken), size(bytes) { }
    MallocBytes(const MallocBytes &) = delete;
    MallocBytes &operator=(const MallocBytes &) = delete;
    MallocBytes(MallocBytes &&) = delete;
    MallocBytes &operator=(MallocBytes &&) = delete;
    ~MallocBytes() { std::free(data); }
};

class JpegDecoder final : public RowDecoder
{
public:
    JpegDecoder(Bytes bytes, Header header, std::optional<ColourConversion> cmyk,
                std::int64_t visitBudget)
        : m_bytes(bytes)
        , m_header(std::move(header))
        , m_cmyk(std::move(cmyk))
        , m_visitBudget(visitBudget)
    { }
    JpegDecoder(const JpegDecoder &) = delete;
    JpegDecoder &operator=(const JpegDecoder &) = delete;
    JpegDecoder(JpegDecoder &&) = delete;
    JpegDecoder &operator=(JpegDecoder &&) = delete;
    ~JpegDecoder() override = default;

    const Header &header() const override { return m_header; }
    Size scaledSize(Size wanted) const override { return scaled(scaleFor(wanted)); }
    RenderOutcome decode(const DecodeRequest &request, RowSink &sink) const override;
    RenderOutcome check(const std::stop_token &stop) const override;
    bool decodesAllData(const DecodeRequest &request) const override;
    double foreseenSeconds(const DecodeRequest &request) const override;
    bool decodesInScans() const override { return m_progressive && !m_isCmyk; }
    RenderOutcome decodeInScans(const DecodeRequest &request, RowSink &early,
                                const std::function<void()> &earlyDone,
                                RowSink &sink) const override;
    bool hasQuickerForm() const override
    {
        return m_keepsAll && m_coefficientBytes <= QuickerFormCoefficients;
    }
    QuickerForm quickerForm(const std::stop_token &stop) const override;

    // Set once after construction, from the frame header.
    void setScanLayout(bool progressive, bool keepsAll, bool cmyk, std::int64_t coefficientBytes)
    {
        m_progressive = progressive;
        m_keepsAll = keepsAll;
        m_isCmyk = cmyk;
        m_coefficientBytes = coefficientBytes;
    }
    // The bytes it reads, when it holds them itself.
    void own(std::shared_ptr<const MallocBytes> bytes) { m_owned = std::move(bytes); }
    // Set once after construction, for a file that can be cut into stripes: by its restart
    // intervals, or by a walk over its codes.
    void setStripes(std::optional<RestartStripes> stripes, std::optional<EntropyCuts> walkable,
                    Jobs *jobs, bool colourRowsShared, std::size_t stripedFrom)
    {
        m_stripes = std::move(stripes);
        m_walkable = std::move(walkable);
        m_jobs = jobs;
        m_colourRowsShared = colourRowsShared;
        m_stripedFrom = stripedFrom;
    }

private:
    // Decodes the plan's rows of the JPEG `bytes` (the picture's, or a stripe's of it).
    RenderOutcome decodeFrom(Bytes bytes, const Plan &plan, const std::stop_token &stop,
                             RowSink &sink) const;
    std::optional<RenderOutcome> decodeInStripes(const Plan &plan, const DecodeRequest &request,
                                                 Jobs *jobs, RowSink &sink) const;
    // libjpeg's size at scale_num/8: each side rounded up.
    Size scaled(int scaleNum) const
    {
        const auto side = [&](int stored) {
            return int((std::int64_t(stored) * scaleNum + 7) / 8);
        };
        return {side(m_header.size.width), side(m_header.size.height)};
    }
    // The scale at which the decoder makes `size`; 8 (none) for a size it does not offer.
    int scaleOf(Size size) const
    {
        int num = 1;
        while (num < 8 && !(scaled(num) == size))
            ++num;
        return num;
    }
    // What decoding `request` asks of libjpeg, its rows and columns cut to the scaled picture;
    // nothing when the decoder does not offer the size asked for.
    std::optional<Plan> planFor(const DecodeRequest &request, const ColourTransform *cmyk) const
    {
        const int scaleNum = scaleOf(request.scaled);
        const Size size = scaled(scaleNum);
        if (!(size == request.scaled))
            return std::nullopt;
        return Plan{scaleNum,
                    {std::max(request.rows.begin, 0), std::min(request.rows.end, size.height)},
                    {std::max(request.columns.begin, 0), std::min(request.columns.end, size.width)},
                    cmyk};
    }
    // Only the scales with SIMD IDCTs in libjpeg-turbo: 3/8 costs more than 4/8, and 5/8 to
    // 7/8 about as much as 8/8, all without SIMD.
    int scaleFor(Size wanted) const
    {
        for (const int num : {1, 2, 4}) {
            const Size size = scaled(num);
            if (size.width >= wanted.width && size.height >= wanted.height)
                return finerPays(num, wanted) ? 2 * num : num;
        }
        return 8;
    }
    // A reduced IDCT lets a block's finer detail leak into the frequencies it keeps, and where
    // the view takes most of them, the leak shows as rings that are not in the picture (a zone
    // plate's alias residual 11.9 at 42 %, against 8.2 from twice the scale). Twice the scale is
    // taken where it makes few pixels, so that it costs a few milliseconds more, not a fifth of
    // a big picture's decode.
    bool finerPays(int num, Size wanted) const
    {
        constexpr std::int64_t MostFinerPixels = std::int64_t(4608) << 10;
        const Size size = scaled(num);
        const bool mostOfIt = std::int64_t(wanted.width) * 4 > std::int64_t(size.width) * 3
                || std::int64_t(wanted.height) * 4 > std::int64_t(size.height) * 3;
        const Size finer = scaled(2 * num);
        return mostOfIt && std::int64_t(finer.width) * finer.height <= MostFinerPixels;
    }

    Bytes m_bytes;
    Header m_header;
    std::optional<ColourConversion> m_cmyk; // CMYK and YCCK pictures only
    std::int64_t m_visitBudget;
    bool m_progressive = false;
    bool m_keepsAll = false; // every coefficient is read in before the first row comes out
    bool m_isCmyk = false; // CMYK or YCCK: converted row by row, not in scans
    std::int64_t m_coefficientBytes = 0;
    std::shared_ptr<const MallocBytes> m_owned;
    std::optional<RestartStripes> m_stripes;
    // Walked once, by the first decode that reaches far enough down for a walk to pay.
    mutable std::optional<EntropyCuts> m_walkable;
    mutable std::once_flag m_walked;
    mutable bool m_walkedWell = false;
    Jobs *m_jobs = nullptr; // for the stripes of every decode; else a decode's own
    bool m_colourRowsShared = false; // colour has fewer rows than luminance
    std::size_t m_stripedFrom = 0;
};

RenderOutcome JpegDecoder::decode(const DecodeRequest &request, RowSink &sink) const
{
    const std::optional<ColourTransform> cmyk =
            m_cmyk ? m_cmyk->transform() : std::optional<ColourTransform>();
    const std::optional<Plan> plan = planFor(request, cmyk ? &*cmyk : nullptr);
    if (!plan)
        return RenderOutcome::Undecodable; // not a size this decoder offers
    if (plan->rows.size() <= 0 || plan->columns.size() <= 0)
        return RenderOutcome::Drawn;
    Jobs *jobs = m_jobs ? m_jobs : request.jobs;
    if (const std::optional<RenderOutcome> striped = decodeInStripes(*plan, request, jobs, sink))
        return *striped;
    return decodeFrom(m_bytes, *plan, request.stop, sink);
}

RenderOutcome JpegDecoder::decodeFrom(Bytes bytes, const Plan &plan, const std::stop_token &stop,
                                      RowSink &sink) const
{
    Session session;
    if (!readHeader(session, bytes, false))
        return session.failure;
    session.stop = &stop;
    session.visitBudget = m_visitBudget;
    return decodeRows(session, plan, sink) ? RenderOutcome::Drawn : session.failure;
}

std::optional<RenderOutcome> JpegDecoder::decodeInStripes(const Plan &plan,
                                                          const DecodeRequest &asked, Jobs *jobs,
                                                          RowSink &sink) const
{
    if (!jobs || jobs->width() < 2)
        return std::nullopt;
    const StripeCuts *cuts = m_stripes ? &*m_stripes : nullptr;
    // A walk over the codes costs about as much as libjpeg's decode of them (24 MP: 45 ms beside
    // djpeg's 61 ms at 1/4, on one core), split over the threads as the decode is: worth it from
    // four threads on, and for views that reach most of the way down.
    if (!cuts && m_walkable && jobs->width() >= WalkFromThreads
        && std::int64_t(plan.rows.end) * 4 >= std::int64_t(scaled(plan.scaleNum).height) * 3
        && m_bytes.size() >= m_stripedFrom) {
        std::call_once(m_walked, [&] {
            try {
                m_walkedWell = m_walkable->walk(*jobs);
            } catch (const std::bad_alloc &) {
                m_walkedWell = false;
            }
        });
        if (m_walkedWell)
            cuts = &*m_walkable;
    }
    if (!cuts)
        return std::nullopt;
    // libjpeg smooths colour between rows only where a block spans more than a pixel.
    const StripeRequest request{plan.scaleNum, plan.columns.size(),
                                plan.rows,     m_colourRowsShared && plan.scaleNum > 1,
                                asked.stop,    m_stripedFrom,
                                asked.bands};
    return raster::decodeInStripes(*cuts, request, *jobs, sink,
                                   [&](Bytes stripe, Span rows, const std::stop_token &stripeStop,
                                       RowSink &rowSink) {
                                       Plan part = plan;
                                       part.rows = rows;
                                       return decodeFrom(stripe, part, stripeStop, rowSink);
                                   });
}

RenderOutcome JpegDecoder::check(const std::stop_token &stop) const
{
    Session session;
    if (!readHeader(session, m_bytes, false))
        return session.failure;
    session.stop = &stop;
    session.visitBudget = m_visitBudget;
    return checkAllBlocks(session) ? RenderOutcome::Drawn : session.failure;
}

// A multi-scan picture is read in whole before its first row comes out; a single-scan one's
// blocks are all decoded by the time its last row is.
bool JpegDecoder::decodesAllData(const DecodeRequest &request) const
{
    const std::optional<Plan> plan = planFor(request, nullptr);
    if (!plan || plan->rows.size() <= 0 || plan->columns.size() <= 0)
        return false;
    return m_keepsAll || plan->rows.end >= request.scaled.height;
}

double JpegDecoder::foreseenSeconds(const DecodeRequest &request) const
{
    const double width = m_header.size.width;
    const double height = m_header.size.height;
    if (m_progressive)
        return ProgressiveSecondsPerPixel * width * height;
    const int scaleNum = scaleOf(request.scaled);
    const double stored = 8.0 / scaleNum; // stored pixels to one decoded
    const double lastRow = std::min(height, request.rows.end * stored);
    const double entropy =
            EntropySecondsPerByte * double(m_bytes.size()) * (m_keepsAll ? 1.0 : lastRow / height);
    const double output = scaleNum == 1 ? 0.0
                                        : OutputSecondsPerPixel * request.rows.size() * stored
                    * std::min(width, request.columns.size() * stored);
    return entropy + output;
}

RenderOutcome JpegDecoder::decodeInScans(const DecodeRequest &request, RowSink &early,
                                         const std::function<void()> &earlyDone,
                                         RowSink &sink) const
{
    if (!decodesInScans())
        return decode(request, sink);
    const std::optional<Plan> plan = planFor(request, nullptr);
    if (!plan)
        return RenderOutcome::Undecodable; // not a size this decoder offers
    if (plan->rows.size() <= 0 || plan->columns.size() <= 0)
        return RenderOutcome::Drawn;

    Session session;
    if (!readHeader(session, m_bytes, false))
        return session.failure;
    session.stop = &request.stop;
    session.visitBudget = m_visitBudget;
    return decodeScans(session, *plan, early, earlyDone, sink) ? RenderOutcome::Drawn
                                                               : session.failure;
}

// The kept form keeps this picture's header: its profile, orientation and CMYK conversion come
// from markers the sequential copy does not carry.
QuickerForm JpegDecoder::quickerForm(const std::stop_token &stop) const
{
    if (!hasQuickerForm())
        return {};
    Session session;
    if (!readHeader(session, m_bytes, false))
        return {};
    session.stop = &stop;
    session.visitBudget = m_visitBudget;
    SequentialWriter writer;
    if (!writeSequential(session, writer, m_bytes.size()))
        return {};
    const std::size_t size = writer.destination.size();
    auto owned =
            std::make_shared<const MallocBytes>(std::exchange(writer.destination.bytes, nullptr),
                                                size);
    auto sequential = std::make_shared<JpegDecoder>(Bytes(owned->data, owned->size), m_header,
                                                    m_cmyk, m_visitBudget);
    sequential->setScanLayout(false, false, m_isCmyk, m_coefficientBytes);
    sequential->own(owned);
    return {std::move(sequential), std::int64_t(owned->size)};
}

} // namespace

OpenedDecoder openJpeg(Bytes bytes)
{
    return openJpeg(bytes, nullptr, StripedFromBytes);
}

OpenedDecoder openJpeg(Bytes bytes, Jobs *jobs, std::size_t stripedFrom)
{
    Session session;
    if (!readHeader(session, bytes, true))
        return {nullptr, session.failure};
    const jpeg_decompress_struct &cinfo = session.cinfo;
    if (cinfo.image_width == 0 || cinfo.image_height == 0)
        return {nullptr, RenderOutcome::Undecodable};

    const std::int64_t blocks = blockCount(cinfo);
    const auto size = std::int64_t(bytes.size());
    if (keepsAllCoefficients(cinfo)) {
        if (coefficientBytes(cinfo) > CoefficientBudget)
            return {nullptr, RenderOutcome::OutOfMemory};
    } else if (!cinfo.arith_code && blocks > 4 * size) {
        // A Huffman code takes at least one bit for a block's DC and one for the end of its AC
        // coefficients: a header that claims more blocks than that can fill is refused at once.
        return {nullptr, RenderOutcome::Undecodable};
    }
    const std::int64_t visitBudget =
            FreePasses * blocks + std::min(VisitsPerByte * size, MaxVisitsForData);

    Header header;
    header.size = {int(cinfo.image_width), int(cinfo.image_height)};
    header.orientation = session.orientation;
    std::vector<std::uint8_t> profile = iccProfile(session);
    const bool inverted = cinfo.saw_Adobe_marker;
    std::optional<ColourConversion> cmyk;
    if (isCmyk(cinfo.jpeg_color_space)) {
        cmyk = ColourConversion::cmyk(std::move(profile), inverted);
    } else {
        header.iccProfile = std::move(profile);
    }
    auto decoder =
            std::make_unique<JpegDecoder>(bytes, std::move(header), std::move(cmyk), visitBudget);
    decoder->setScanLayout(cinfo.progressive_mode != 0, keepsAllCoefficients(cinfo),
                           isCmyk(cinfo.jpeg_color_space), coefficientBytes(cinfo));
    if (!jobs || jobs->width() > 1) {
        std::optional<RestartStripes> stripes = RestartStripes::find(bytes, cinfo);
        std::optional<EntropyCuts> walkable =
                stripes ? std::nullopt : EntropyCuts::prepare(bytes, cinfo);
        bool shared = false;
        for (int c = 0; c < cinfo.num_components; ++c)
            shared = shared || cinfo.comp_info[c].v_samp_factor < cinfo.max_v_samp_factor;
        if (stripes || walkable)
            decoder->setStripes(std::move(stripes), std::move(walkable), jobs, shared, stripedFrom);
    }
    return {std::move(decoder), RenderOutcome::Drawn};
}

} // namespace picture::raster
