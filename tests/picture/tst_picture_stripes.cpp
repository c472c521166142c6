// JPEGs with restart intervals decoded in stripes side by side: the same rows, pixel for pixel,
// and the same verdict on damage as the decode on one thread.

#include "Fixtures.h"
#include "JpegBytes.h"
#include "RowDecoding.h"

#include "picture/raster/Jobs.h"
#include "picture/raster/JpegDecoder.h"
#include "picture/raster/JpegEntropyCuts.h"
#include "picture/raster/JpegStripes.h"
#include "picture/raster/RasterPicture.h"
#include "work/Pool.h"
#include "work/Pools.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include <jpeglib.h>

using namespace picture::raster;

namespace {

// Three threads of the work room's own pool besides the caller, lent as a render's helpers are:
// stripes end in every order.
class PoolJobs final : public Jobs
{
public:
    int width() const override { return m_jobs.width(); }
    void run(int count, const std::function<void(int)> &job) override { m_jobs.run(count, job); }

private:
    // The order matters: the helpers refer to the pool and the jobs to the helpers, so each is
    // built after what it uses and destroyed before it.
    work::Pool m_pool{{3, false}};
    work::PoolHelpers m_helpers{m_pool};
    BorrowedJobs m_jobs{m_helpers};
};

// A pool that counts the jobs it was given: a decode that was cut shows here.
class CountedJobs final : public Jobs
{
public:
    int width() const override { return m_pool.width(); }
    void run(int count, const std::function<void(int)> &job) override
    {
        // Adds the jobs asked for, not the calls to run(), so one call for four stripes counts
        // four.
        m_jobs += count;
        m_pool.run(count, job);
    }
    int jobs() const { return m_jobs; }

private:
    PoolJobs m_pool;
    std::atomic<int> m_jobs = 0;
};

// One JPEG opened twice: `serial` without jobs is the yardstick, and `striped` may cut its
// decodes.
struct Pair
{
    OpenedDecoder serial;
    OpenedDecoder striped;
};

// Every decode of `jpeg`, however small, is cut when it can be.
Pair opened(const QByteArray &jpeg, Jobs &jobs)
{
    // The striped decoder is given the address of `jobs`, so callers declare the jobs before the
    // Pair and thereby destroy them after it.
    return {openJpeg(fixtures::bytesOf(jpeg), nullptr),
            openJpeg(fixtures::bytesOf(jpeg), &jobs, 0)};
}

// The views the engine asks for: whole, a window in the middle, the bottom rows.
QList<QRect> partsOf(Size size)
{
    const int w = size.width;
    const int h = size.height;
    // For 203 x 517 these are the whole, 67 x 129 pixels from (67, 206), and the bottom 73 rows
    // from row 444. The lower bounds of 1 keep parts from being empty in tiny pictures.
    return {QRect(0, 0, w, h), QRect(w / 3, h * 2 / 5, std::max(1, w / 3), std::max(1, h / 4)),
            QRect(0, h - std::max(1, h / 7), w, std::max(1, h / 7))};
}

// The first view of `decoders` where the cut decode differs from the whole one; empty when none.
QString firstDifference(const Pair &decoders)
{
    const RowDecoder &serial = *decoders.serial.decoder;
    const Size stored = serial.header().size;
    for (const int divisor : {1, 2, 4, 8}) {
        // The decoder answers with the size it can really deliver, and both decodes then ask for
        // exactly that size. The lower bound of 1 keeps a narrow picture from asking for nothing
        // at an eighth.
        const Size scaled = serial.scaledSize(
                {std::max(1, stored.width / divisor), std::max(1, stored.height / divisor)});
        for (const QRect &part : partsOf(scaled)) {
            const fixtures::Decoded expected = fixtures::decoded(serial, part, scaled);
            const fixtures::Decoded actual =
                    fixtures::decoded(*decoders.striped.decoder, part, scaled);
            const QString where = QString("at %1 x %2, rows %3 to %4: ")
                                          .arg(scaled.width)
                                          .arg(scaled.height)
                                          .arg(part.top())
                                          .arg(part.bottom());
            // The verdict is compared before the pixels: if one decode fails and the other draws,
            // the images have nothing to say.
            if (actual.failure != expected.failure)
                return where
                        + QString("failure %1, serial %2")
                                  .arg(int(actual.failure))
                                  .arg(int(expected.failure));
            if (!actual.inOrder)
                return where + "rows out of order";
            // Both failed in the same way, so there is no image to compare and the next part is
            // tried.
            if (expected.failure != picture::RenderOutcome::Drawn)
                continue;
            const QString difference = fixtures::firstDifference(actual.image, expected.image);
            if (!difference.isEmpty())
                return where + difference;
        }
    }
    return {};
}

// The restart interval is given either in MCU rows or in MCUs; the tables set the other to 0, and
// 0 for both where they want no restart markers.
QByteArray striped(const QImage &image, QSize sampling, int rows, int mcus)
{
    jpegbytes::Options options;
    options.lumaSampling = sampling;
    options.restartRows = rows;
    options.restartMcus = mcus;
    return jpegbytes::encoded(image, options);
}

// Where the entropy-coded data of a one-scan JPEG begin.
qsizetype dataStart(const QByteArray &jpeg)
{
    const qsizetype scan = jpeg.indexOf("\xFF\xDA");
    // The scan header's length is big-endian and counts its own two bytes but not the marker's.
    // With three components it is 12, so the data begin 14 bytes after the marker's first byte.
    return scan + 2 + ((uchar(jpeg.at(scan + 2)) << 8) | uchar(jpeg.at(scan + 3)));
}

// The `n`-th restart marker (from 0).
qsizetype restartMarker(const QByteArray &jpeg, int n)
{
    qsizetype at = dataStart(jpeg);
    // Counting starts at -1 so that n = 0 finds the first marker. An FF that belongs to the data
    // is followed by 00 and so isn't counted. The result is -1 when there are fewer markers, which
    // callers must not use as a position.
    for (int seen = -1; at + 1 < jpeg.size(); ++at) {
        const auto code = uchar(jpeg.at(at + 1));
        if (uchar(jpeg.at(at)) == 0xFF && code >= 0xD0 && code <= 0xD7 && ++seen == n)
            return at;
    }
    return -1;
}

// Bytes of code without a marker among them, at `fraction` of the way through the data.
QByteArray withGarbage(QByteArray jpeg, double fraction, int length)
{
    const qsizetype start = dataStart(jpeg);
    // The last two bytes, the end marker, are left out of the reckoning. The caller must choose a
    // place with `length` bytes of data after it.
    const auto at = start + qsizetype(double(jpeg.size() - 2 - start) * fraction);
    // Overwrites instead of inserting, so the file keeps its length. The values run from 0x35 to
    // 0x3B and never include 0xFF, so the garbage itself brings in no marker.
    for (qsizetype i = at; i < at + length; ++i)
        jpeg[i] = char(0x35 + i % 7);
    return jpeg;
}

// Every block's quantised coefficients, as libjpeg reads them, per component.
struct Coefficients
{
    struct Component
    {
        int width = 0; // in blocks
        int height = 0;
        // Row by row, DCTSIZE2 (64) values to a block, so block (x, y) begins at (y * width + x) *
        // 64.
        std::vector<JCOEF> blocks;
    };
    std::vector<Component> components;
};

struct LibjpegFailed
{ };

// Reads `jpeg`'s headers into `cinfo`, then hands it to `use`; false when libjpeg fails.
bool withHeader(const QByteArray &jpeg, const std::function<void(jpeg_decompress_struct &)> &use)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    // Set before the decompressor is created, since creating it can already report an error.
    cinfo.err = jpeg_std_error(&errors);
    // libjpeg relies on error_exit not returning, and its default ends the process. Throwing
    // leaves the library and lands in the catch below.
    errors.error_exit = [](j_common_ptr) { throw LibjpegFailed{}; };
    // Silences warnings, so data that libjpeg can patch up still counts as read; only a fatal
    // error makes the function return false.
    errors.emit_message = [](j_common_ptr, int) {};
    jpeg_create_decompress(&cinfo);
    bool read = true;
    try {
        // libjpeg reads straight from these bytes without a copy, so `jpeg` must stay unchanged
        // until the decompressor is destroyed.
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&cinfo, TRUE);
        // Inside the try, so a libjpeg failure in the callback is also reported as false. Whatever
        // the callback wants to keep it must copy, because libjpeg's own memory goes with the
        // destroy call below.
        use(cinfo);
    } catch (const LibjpegFailed &) {
        read = false;
    }
    jpeg_destroy_decompress(&cinfo);
    return read;
}

std::optional<Coefficients> coefficientsOf(const QByteArray &jpeg)
{
    Coefficients coefficients;
    const bool read = withHeader(jpeg, [&](jpeg_decompress_struct &cinfo) {
        // Reads all scans to the end and stops before the inverse transform, so the comparison is
        // free of rounding. The arrays belong to `cinfo`, hence the copying below.
        jvirt_barray_ptr *arrays = jpeg_read_coefficients(&cinfo);
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info &info = cinfo.comp_info[c];
            // Sizes in the component's own blocks, without the filling blocks of the last MCU. A
            // 203 pixel wide 4:2:0 picture has 26 luma blocks across and 13 for each chroma
            // component.
            Coefficients::Component component{int(info.width_in_blocks),
                                              int(info.height_in_blocks),
                                              {}};
            for (int y = 0; y < component.height; ++y) {
                // Asks for one row of blocks at a time, for reading only (FALSE), so row[0] is the
                // block row y.
                JBLOCKARRAY row =
                        (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                         arrays[c], JDIMENSION(y), 1, FALSE);
                for (int x = 0; x < component.width; ++x)
                    component.blocks.insert(component.blocks.end(), row[0][x],
                                            row[0][x] + DCTSIZE2);
            }
            coefficients.components.push_back(std::move(component));
        }
    });
    if (!read)
        return std::nullopt;
    return coefficients;
}

// Where the coefficients of each stripe `cuts` makes of `jpeg` differ from the whole file's;
// empty when none do.
QString coefficientDifference(const QByteArray &jpeg, const picture::raster::StripeCuts &cuts,
                              const std::vector<int> &verticalSampling, int mostVertical)
{
    const std::optional<Coefficients> whole = coefficientsOf(jpeg);
    if (!whole)
        return "the whole file does not read";
    for (int cut = 0; cut < cuts.cuts(); ++cut) {
        // One stripe at a time, as a complete JPEG that libjpeg must be able to read on its own.
        const std::vector<std::uint8_t> stripe = cuts.stripe(cut, cut + 1);
        const std::optional<Coefficients> part =
                coefficientsOf(QByteArray(reinterpret_cast<const char *>(stripe.data()),
                                          qsizetype(stripe.size())));
        if (!part || part->components.size() != whole->components.size())
            return QString("stripe %1 does not read").arg(cut);
        for (std::size_t c = 0; c < whole->components.size(); ++c) {
            const Coefficients::Component &all = whole->components[c];
            const Coefficients::Component &some = part->components[c];
            // Turns the stripe's first pixel row into a block row of this component. At 4:2:0,
            // pixel row 32 is luma block row 32 * 2 / 16 = 4 and chroma block row 32 * 1 / 16 = 2.
            const int first = cuts.storedRow(cut) * verticalSampling[c] / (8 * mostVertical);
            // A stripe's header may state more rows than the picture has left, so only rows that
            // both have are compared. None at all means the stripe starts beyond the component and
            // is reported.
            const int rows = std::min(some.height, all.height - first);
            if (some.width != all.width || rows <= 0)
                return QString("stripe %1, component %2: %3 x %4 blocks")
                        .arg(cut)
                        .arg(c)
                        .arg(some.width)
                        .arg(some.height);
            // Counts single coefficients: with 26 blocks across, block row 4 begins at 4 * 26 * 64
            // = 6656.
            const auto offset = std::size_t(first) * std::size_t(all.width) * DCTSIZE2;
            const std::size_t count = std::size_t(rows) * std::size_t(all.width) * DCTSIZE2;
            if (!std::equal(some.blocks.begin(), some.blocks.begin() + std::ptrdiff_t(count),
                            all.blocks.begin() + std::ptrdiff_t(offset)))
                return QString("stripe %1, component %2: other coefficients").arg(cut).arg(c);
        }
    }
    return {};
}

} // namespace

class tst_picture_stripes : public QObject
{
    Q_OBJECT

private slots:
    void sameRowsAsTheWholeDecode_data();
    void sameRowsAsTheWholeDecode();
    void damageGetsTheSameVerdict_data();
    void damageGetsTheSameVerdict();
    void stopEndsTheStripes();
    void renderLentHelpersDrawsTheSame_data();
    void renderLentHelpersDrawsTheSame();
    void corpusInStripes();
    void corpusCoefficientsInStripes();
};

void tst_picture_stripes::sameRowsAsTheWholeDecode_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    // Neither side is a multiple of 8 or 16, so the last MCU of a row and the last row are partly
    // filled. At 4:2:0 this makes 13 MCUs across and 33 MCU rows.
    const QImage noise = fixtures::noise({203, 517});
    QTest::newRow("4:2:0, a restart each MCU row") << striped(noise, {2, 2}, 1, 0);
    QTest::newRow("4:2:2, a restart every 3 MCU rows") << striped(noise, {2, 1}, 3, 0);
    QTest::newRow("4:4:4, a restart each MCU row") << striped(noise, {1, 1}, 1, 0);
    QTest::newRow("4:4:0, a restart each MCU row") << striped(noise, {1, 2}, 1, 0);
    // 13 MCUs a row: a row starts an interval every 5 rows, and the markers' numbers wrap
    // elsewhere than at a row's start.
    QTest::newRow("4:2:0, a restart every 5 MCUs") << striped(noise, {2, 2}, 0, 5);
    // 26 MCUs are two whole rows, so only every second row starts an interval.
    QTest::newRow("4:2:0, a restart every 26 MCUs") << striped(noise, {2, 2}, 0, 26);
    QTest::newRow("grey, a restart each MCU row")
            << striped(noise.convertToFormat(QImage::Format_Grayscale8), {1, 1}, 1, 0);
    jpegbytes::Options cmyk;
    cmyk.cmyk = true;
    cmyk.restartRows = 1;
    QTest::newRow("CMYK, a restart each MCU row") << jpegbytes::encoded(noise, cmyk);
    // A single MCU row leaves nothing to cut; the test expects no jobs for it.
    QTest::newRow("4:2:0, one MCU row high") << striped(fixtures::noise({203, 16}), {2, 2}, 1, 0);
    // Without restart markers: cut where a walk over the codes finds the rows' starts.
    QTest::newRow("4:2:0, no restarts") << striped(noise, {2, 2}, 0, 0);
    QTest::newRow("4:2:2, no restarts") << striped(noise, {2, 1}, 0, 0);
    QTest::newRow("4:4:4, no restarts") << striped(noise, {1, 1}, 0, 0);
    QTest::newRow("grey, no restarts")
            << striped(noise.convertToFormat(QImage::Format_Grayscale8), {1, 1}, 0, 0);
    // Reuses the options above, which were already encoded into their own table row.
    cmyk.restartRows = 0;
    QTest::newRow("CMYK, no restarts") << jpegbytes::encoded(noise, cmyk);
    // Few bits a block, so that a row's first DC, coded against 0, takes more bits than before.
    QTest::newRow("4:2:0 checkerboard, no restarts")
            << striped(fixtures::checkerboard({203, 517}), {2, 2}, 0, 0);
}

void tst_picture_stripes::sameRowsAsTheWholeDecode()
{
    QFETCH(QByteArray, jpeg);
    CountedJobs jobs;
    const Pair decoders = opened(jpeg, jobs);
    QVERIFY(decoders.serial.decoder && decoders.striped.decoder);
    const QString difference = firstDifference(decoders);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    const bool cuttable = decoders.serial.decoder->header().size.height > 16;
    // Equal pixels alone would also pass if nothing were ever cut. In this table only the picture
    // 16 rows high has to stay whole; the others are 517 rows high and must reach the jobs.
    QCOMPARE(jobs.jobs() > 0, cuttable);
}

void tst_picture_stripes::damageGetsTheSameVerdict_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    // A marker between each two of the 33 MCU rows, 32 in all, so damage can be aimed at a single
    // interval.
    const QByteArray good = striped(fixtures::noise({203, 517}), {2, 2}, 1, 0);
    QTest::newRow("undamaged") << good;
    QTest::newRow("garbage near the top") << withGarbage(good, 0.05, 40);
    QTest::newRow("garbage in the middle") << withGarbage(good, 0.5, 40);
    QTest::newRow("garbage near the bottom") << withGarbage(good, 0.95, 40);
    // The thirteenth marker, well inside the picture. Marker numbers run from 0 to 7 and start
    // again, so this one is 12 % 8 = 4, an FF D4.
    const qsizetype marker = restartMarker(good, 12);
    // Takes the 200 bytes just before the marker, so the interval ends early while the marker
    // itself stays in place.
    QTest::newRow("an interval cut short") << QByteArray(good).remove(marker - 200, 200);
    QTest::newRow("an interval too long")
            << QByteArray(good).insert(marker, QByteArray(50, '\x11'));
    // Changes only the marker's number, from 4 to 6, and leaves the codes around it alone.
    QTest::newRow("a restart marker out of turn")
            << QByteArray(good).replace(marker + 1, 1, "\xD6");
    // Without its two bytes, two intervals run into each other and all later markers come one
    // number too early.
    QTest::newRow("a restart marker missing") << QByteArray(good).remove(marker, 2);
    // A comment segment of length 2, that is, an empty one. The length 4 is passed because the
    // literal holds a zero byte.
    QTest::newRow("another marker in the data")
            << QByteArray(good).insert(marker, QByteArray("\xFF\xFE\x00\x02", 4));
    QTest::newRow("cut off in the middle") << good.first(good.size() / 2);
    QTest::newRow("no end marker") << good.first(good.size() - 2);

    const QByteArray plain = striped(fixtures::noise({203, 517}), {2, 2}, 0, 0);
    QTest::newRow("no restarts, undamaged") << plain;
    QTest::newRow("no restarts, garbage near the top") << withGarbage(plain, 0.05, 40);
    QTest::newRow("no restarts, garbage in the middle") << withGarbage(plain, 0.5, 40);
    QTest::newRow("no restarts, garbage near the bottom") << withGarbage(plain, 0.95, 40);
    // A restart marker in a file that has announced no restart interval.
    QTest::newRow("no restarts, a marker in the data")
            << QByteArray(plain).insert(plain.size() / 2, QByteArray("\xFF\xD3", 2));
    QTest::newRow("no restarts, some data missing")
            << QByteArray(plain).remove(plain.size() / 2, 300);
    // Loses the end marker along with the last codes.
    QTest::newRow("no restarts, cut off near the end") << plain.first(plain.size() - 40);
    // Inserted before the two-byte end marker, so the extra bytes follow codes that are already
    // complete.
    QTest::newRow("no restarts, bytes after the last MCU")
            << QByteArray(plain).insert(plain.size() - 2, QByteArray(30, '\x42'));
}

void tst_picture_stripes::damageGetsTheSameVerdict()
{
    QFETCH(QByteArray, jpeg);
    // The count isn't checked here, because damage may be a reason not to cut; only the agreement
    // with the serial decode matters.
    CountedJobs jobs;
    const Pair decoders = opened(jpeg, jobs);
    QCOMPARE(bool(decoders.striped.decoder), bool(decoders.serial.decoder));
    QCOMPARE(decoders.striped.failure, decoders.serial.failure);
    // Both refused the file, and for the same reason as just compared, so there are no decodes to
    // compare.
    if (!decoders.serial.decoder)
        return;
    const QString difference = firstDifference(decoders);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_picture_stripes::stopEndsTheStripes()
{
    const QByteArray jpeg = striped(fixtures::noise({203, 517}), {2, 2}, 1, 0);
    CountedJobs jobs;
    const OpenedDecoder opened = openJpeg(fixtures::bytesOf(jpeg), &jobs, 0);
    QVERIFY(opened.decoder);
    const Size size = opened.decoder->header().size;

    // The stop comes while the rows come: from the sink, after the tenth.
    class Stopping final : public RowSink
    {
    public:
        explicit Stopping(std::stop_source &source) : m_source(source) { }
        void row(int, const std::uint32_t *) override
        {
            // Asks exactly once, at the tenth row. Further rows may still arrive, and the plain
            // int is enough as long as rows reach the sink one at a time.
            if (++m_rows == 10)
                m_source.request_stop();
        }
        int rows() const { return m_rows; }

    private:
        std::stop_source &m_source;
        int m_rows = 0;
    };
    std::stop_source source;
    Stopping sink(source);
    // The whole picture at its stored size, so without the stop all 517 rows would come.
    const DecodeRequest request{size, {0, size.height}, {0, size.width}, source.get_token()};
    QCOMPARE(opened.decoder->decode(request, sink), picture::RenderOutcome::Cancelled);
    // Makes sure the stop met a decode that had been cut, not a serial one.
    QVERIFY(jobs.jobs() > 1);
    // The outcome alone would not show it if all rows had still been delivered before the stop
    // took effect.
    QVERIFY(sink.rows() < size.height);
}

void tst_picture_stripes::renderLentHelpersDrawsTheSame_data()
{
    QTest::addColumn<QSize>("sampling");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QRect>("visible");
    // Of a 1224 x 1000 picture: reductions with short and with long filter windows, enlargements
    // smooth and by a whole factor, and a part of one (decoded beside a check of the rest); at
    // 4:4:4 no stripe reaches beyond its own rows, and the stripes are finer.
    const QSize halved(2, 2);
    // Luma sampling factors: 2 x 2 gives chroma at half size both ways (4:2:0), 1 x 1 gives it at
    // full size (4:4:4).
    const QSize full(1, 1);
    QTest::newRow("90 %") << halved << QSize(1102, 900) << QRect(0, 0, 1102, 900);
    QTest::newRow("52 %") << halved << QSize(640, 523) << QRect(0, 0, 640, 523);
    QTest::newRow("150 %") << halved << QSize(1836, 1500) << QRect(0, 0, 1836, 1500);
    QTest::newRow("200 %") << halved << QSize(2448, 2000) << QRect(0, 0, 2448, 2000);
    // The visible 1500 of 2000 rows come from the upper 750 of the 1000 stored ones.
    QTest::newRow("200 %, the top three quarters")
            << halved << QSize(2448, 2000) << QRect(0, 0, 2448, 1500);
    QTest::newRow("4:4:4, 90 %") << full << QSize(1102, 900) << QRect(0, 0, 1102, 900);
    QTest::newRow("4:4:4, 52 %") << full << QSize(640, 523) << QRect(0, 0, 640, 523);
}

// A render that decodes in stripes on the helpers it is lent, each stripe's rows resampled on
// its own thread, draws what a render alone draws, bit for bit.
void tst_picture_stripes::renderLentHelpersDrawsTheSame()
{
    QFETCH(QSize, sampling);
    QFETCH(QSize, view);
    QFETCH(QRect, visible);
    const QByteArray jpeg = striped(fixtures::noise({1224, 1000}), sampling, 1, 0);
    // Counts the threads lent: a render that was cut shows here.
    class CountedHelpers final : public picture::Helpers
    {
    public:
        bool startNow(std::function<void()> &job) override
        {
            const bool started = m_helpers.startNow(job);
            // Only jobs that really got a thread count; a refusal, with all threads busy, leaves
            // the number alone.
            m_started += started ? 1 : 0;
            return started;
        }
        int most() const override { return m_helpers.most(); }
        int started() const { return m_started; }

    private:
        work::Pool m_pool{{4, false}};
        work::PoolHelpers m_helpers{m_pool};
        std::atomic<int> m_started = 0;
    };
    CountedHelpers helpers;
    // Opens the JPEG anew for each render, so the second cannot profit from anything the first
    // left in its picture. No jobs are given to the decoder, so the threads can come only through
    // the render request.
    const auto pictureOf = [&] {
        return rasterPicture(jpeg, openJpeg(fixtures::bytesOf(jpeg), nullptr, 0).decoder);
    };
    const picture::Rendering alone = pictureOf()->render(view, visible);
    const picture::Rendering lent =
            pictureOf()->render(picture::RenderRequest{view, visible, {}, {}, &helpers});
    QCOMPARE(alone.outcome, picture::RenderOutcome::Drawn);
    QCOMPARE(lent.outcome, picture::RenderOutcome::Drawn);
    // Without this a render that never used its helpers would pass as equal to itself.
    QVERIFY(helpers.started() > 1);
    QCOMPARE(lent.target, alone.target);
    const QString difference = fixtures::firstDifference(lent.image, alone.image);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Every JPEG of the shared corpus that libjpeg reads, its coefficients written anew with a restart
// marker after each MCU row, and those that have restart intervals of their own as they are.
void tst_picture_stripes::corpusInStripes()
{
    const QDir corpus(ZINOSKOP_CORPUS_DIR);
    QFile manifest(corpus.filePath("MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        QSKIP("no shared corpus beside the clone");
    int compared = 0;
    int cut = 0;
    QStringList differences;
    while (!manifest.atEnd()) {
        const QList<QByteArray> fields = manifest.readLine().split('\t');
        // The first field is the path, the second the type. readLine() keeps the line break, so
        // the type matches only if another field follows it.
        if (fields.size() < 2 || fields[1] != "jpg")
            continue;
        QFile file(corpus.filePath(QString::fromUtf8(fields[0])));
        // A file that is listed but cannot be opened is passed over and counts neither as compared
        // nor as different.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray original = file.readAll();
        const QByteArray versions[] = {original, jpegbytes::withRestarts(original, 1)};
        for (const QByteArray &jpeg : versions) {
            // New for each version, so the count below speaks of this decode alone.
            CountedJobs jobs;
            const Pair decoders = opened(jpeg, jobs);
            if (!decoders.serial.decoder) {
                // The serial decoder refused the file; the striped one has to give the same
                // reason.
                if (decoders.striped.failure != decoders.serial.failure)
                    differences << QString::fromUtf8(fields[0]) + ": opened differently";
                continue;
            }
            const QString difference = firstDifference(decoders);
            if (!difference.isEmpty())
                differences << QString::fromUtf8(fields[0]) + ": " + difference;
            // Counts versions, not files: a file that opens both ways adds two.
            ++compared;
            cut += jobs.jobs() > 0 ? 1 : 0;
        }
    }
    qInfo("%d decoders compared, %d of them cut into stripes", compared, cut);
    // Differences are gathered and shown together, so one run names all the files concerned.
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    // Guards against a run that compares much but cuts next to nothing, which would prove little
    // about stripes.
    QVERIFY(cut > 50);
}

// Every baseline JPEG of the shared corpus, and each with a restart marker after every MCU row:
// each stripe libjpeg reads on its own has the coefficients of its rows in the whole file.
void tst_picture_stripes::corpusCoefficientsInStripes()
{
    const QDir corpus(ZINOSKOP_CORPUS_DIR);
    QFile manifest(corpus.filePath("MANIFEST.tsv"));
    if (!manifest.open(QIODevice::ReadOnly))
        QSKIP("no shared corpus beside the clone");
    // One pool serves all the walks, so its threads are started once and not for each file.
    PoolJobs pool;
    int walked = 0;
    int restarted = 0;
    QStringList differences;
    while (!manifest.atEnd()) {
        const QList<QByteArray> fields = manifest.readLine().split('\t');
        if (fields.size() < 2 || fields[1] != "jpg")
            continue;
        QFile file(corpus.filePath(QString::fromUtf8(fields[0])));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray original = file.readAll();
        for (const QByteArray &jpeg : {original, jpegbytes::withRestarts(original, 1)}) {
            std::unique_ptr<picture::raster::StripeCuts> cuts;
            std::vector<int> sampling;
            int most = 1;
            // The result isn't needed: if the header can't be read, `cuts` stays null and the file
            // is skipped below.
            withHeader(jpeg, [&](jpeg_decompress_struct &cinfo) {
                const picture::raster::Bytes bytes = fixtures::bytesOf(jpeg);
                for (int c = 0; c < cinfo.num_components; ++c)
                    sampling.push_back(cinfo.comp_info[c].v_samp_factor);
                most = cinfo.max_v_samp_factor;
                // Restart intervals come first, as their markers can be searched for; only without
                // them are the codes walked.
                if (auto stripes = picture::raster::RestartStripes::find(bytes, cinfo)) {
                    // Moved to the heap so that the cuts outlive this callback and both kinds can
                    // be used through StripeCuts.
                    cuts = std::make_unique<picture::raster::RestartStripes>(std::move(*stripes));
                    ++restarted;
                } else if (auto entropy = picture::raster::EntropyCuts::prepare(bytes, cinfo)) {
                    // A failed walk leaves `cuts` null, and the file is then not compared.
                    if (entropy->walk(pool)) {
                        cuts = std::make_unique<picture::raster::EntropyCuts>(std::move(*entropy));
                        ++walked;
                    }
                }
            });
            if (!cuts)
                continue;
            const QString difference = coefficientDifference(jpeg, *cuts, sampling, most);
            if (!difference.isEmpty())
                differences << QString::fromUtf8(fields[0]) + ": " + difference;
        }
    }
    qInfo("%d files cut by restart intervals, %d by a walk over their codes", restarted, walked);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join('\n')));
    // Both ways of cutting need enough files of their own, or one could stop working unnoticed
    // behind the other.
    QVERIFY(restarted > 50 && walked > 30);
}

QTEST_GUILESS_MAIN(tst_picture_stripes)
#include "tst_picture_stripes.moc"
