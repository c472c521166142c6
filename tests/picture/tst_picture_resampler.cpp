/*
 * Holds the row-by-row picture resampler to answers that can be worked out without it, such as
 * flat colours, pixel blocks and a ramp, or to its own result reached another way. The usual path
 * is to build a Pixels source, create a Resampler for a target size and a clip, ask which rows and
 * columns it wants, feed exactly those in rising order, then take the result. One helper does this
 * in order; another cuts the rows into bands fed backwards or on threads. Noise pictures bring out
 * shifts and seams, while other tests try senseless sizes, repeated rows and targets near int's
 * limit.
 */
#include "picture/raster/ResampleBands.h"
#include "picture/raster/Resampler.h"
#include "support/ZonePlate.h"

#include <QTest>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <thread>

using picture::raster::Rect;
using picture::raster::ResampleBands;
using picture::raster::Resampler;
using picture::raster::RowSink;
using picture::raster::Size;
using picture::raster::Span;

// Lets Size and Rect be columns of a test table, as hostileSizesGiveNothing() needs. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Size)
Q_DECLARE_METATYPE(Rect)

namespace {

// A picture as the decoders hand it over: premultiplied ARGB32, row-major.
struct Pixels
{
    // Declared before `data` because the helpers build Pixels by position, size first.
    Size size;
    std::vector<std::uint32_t> data;
    // No bounds check: x and y must lie inside `size`. The row is widened before the product, so
    // large pictures don't overflow int. With width 10, at(2, 3) reads element 32.
    std::uint32_t at(int x, int y) const { return data[std::size_t(y) * size.width + x]; }
};

// Nothing is masked, so each part must be 0 to 255, and a premultiplied pixel also needs every
// colour at or below its alpha. argb(255, 200, 60, 40) gives 0xffc83c28.
std::uint32_t argb(int a, int r, int g, int b)
{
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8
            | std::uint32_t(b);
}

Pixels flat(Size size, std::uint32_t pixel)
{
    return {size, std::vector<std::uint32_t>(std::size_t(size.width) * size.height, pixel)};
}

// Every pixel its own, translucent ones included, so a shifted or blurred result shows.
Pixels noise(Size size)
{
    Pixels p = flat(size, 0);
    // A fixed seed keeps a failure repeatable from run to run.
    std::mt19937 random(7);
    for (auto &pixel : p.data) {
        const int a = int(random() % 256);
        // The remainder by a + 1 keeps each colour within 0 to a, so the pixel is validly
        // premultiplied; at alpha 0 all three colours become 0.
        pixel = argb(a, int(random() % (a + 1)), int(random() % (a + 1)), int(random() % (a + 1)));
    }
    return p;
}

// Feeds `source` to a resampler the way a decoder does: only the rows and columns it asks for.
Pixels resample(const Pixels &source, Size target, Rect clip)
{
    Resampler resampler(source.size, target, clip);
    const auto rows = resampler.rows();
    const auto columns = resampler.columns();
    // Holds only the columns asked for. The max() keeps a negative span size from turning into a
    // huge unsigned length.
    std::vector<std::uint32_t> row(std::max(columns.size(), 0));
    for (int y = rows.begin; y < rows.end; ++y) {
        // Skips to the first wanted column, so the resampler gets a pointer to that column and not
        // to column 0, along with the row's number in the whole source. With width 163, row 2 and
        // columns from 10, copying starts at element 336.
        std::copy_n(&source.data[std::size_t(y) * source.size.width + columns.begin],
                    columns.size(), row.begin());
        resampler.row(y, row.data());
    }
    // The result is sized by the clip the resampler reports, not by the argument, so that size and
    // pixels come from the same place.
    const Rect cut = resampler.clip();
    const auto taken = resampler.take();
    return {{cut.width, cut.height}, {taken.begin(), taken.end()}};
}

// As resample(), but the rows go in bands cut before the rows in `cuts` (relative to the first
// row asked for), the bands taken last first or, with `threads`, each on a thread of its own.
std::optional<Pixels> resampleInBands(const Pixels &source, Size target, Rect clip,
                                      const std::vector<int> &cuts, bool threads)
{
    Resampler resampler(source.size, target, clip);
    const std::unique_ptr<ResampleBands> bands = ResampleBands::of(resampler);
    // No bands for this resampler. Callers compare this empty answer with what they expect, so it
    // is a result and not an error.
    if (!bands)
        return std::nullopt;
    const auto rows = resampler.rows();
    const auto columns = resampler.columns();
    std::vector<Span> spans;
    int from = rows.begin;
    for (const int cut : cuts) {
        // Cuts must rise. One that would make an empty band or falls at or beyond the last row is
        // dropped, so a list may be longer than the rows. For rows 10 to 20, the cuts 1, 4, 5 and
        // 17 give 10-11, 11-14, 14-15 and, from the push after the loop, 15-20.
        if (rows.begin + cut > from && rows.begin + cut < rows.end) {
            spans.push_back({from, rows.begin + cut});
            from = rows.begin + cut;
        }
    }
    spans.push_back({from, rows.end});
    // Each call makes its own band and its own row buffer and only reads `source`, so calls can
    // run at once. The band is gone when the call returns, before the result is taken.
    const auto feed = [&](Span span) {
        const std::unique_ptr<RowSink> band = bands->band(span);
        std::vector<std::uint32_t> row(std::size_t(std::max(columns.size(), 0)));
        for (int y = span.begin; y < span.end; ++y) {
            std::copy_n(&source.data[std::size_t(y) * source.size.width + columns.begin],
                        columns.size(), row.begin());
            band->row(y, row.data());
        }
    };
    if (threads) {
        std::vector<std::thread> running;
        for (const Span span : spans)
            running.emplace_back(feed, span);
        // The threads work on locals by reference and fill what take() hands out below, so all of
        // them must end first.
        for (std::thread &thread : running)
            thread.join();
    } else {
        // Backwards, so a band cannot lean on rows that an earlier band should have seen.
        for (auto span = spans.rbegin(); span != spans.rend(); ++span)
            feed(*span);
    }
    const Rect cut = resampler.clip();
    const auto taken = resampler.take();
    return Pixels{{cut.width, cut.height}, {taken.begin(), taken.end()}};
}

Pixels resample(const Pixels &source, Size target)
{
    return resample(source, target, {0, 0, target.width, target.height});
}

Size scaled(Size size, double sx, double sy)
{
    // Halves round away from zero: 163 x 121 at 50 % is 81.5 x 60.5 and becomes 82 x 61.
    return {int(std::lround(size.width * sx)), int(std::lround(size.height * sy))};
}

// Shared by two tests, whose QFETCH names must match these columns. The last three rows scale the
// two axes differently, which catches a mix-up of width and height.
void scaleTable()
{
    QTest::addColumn<double>("sx");
    QTest::addColumn<double>("sy");
    QTest::newRow("42 %") << 0.42 << 0.42;
    QTest::newRow("50 %") << 0.5 << 0.5;
    QTest::newRow("12.5 %") << 0.125 << 0.125;
    QTest::newRow("100 %") << 1.0 << 1.0;
    QTest::newRow("178 %") << 1.78 << 1.78;
    QTest::newRow("200 %") << 2.0 << 2.0;
    QTest::newRow("400 %") << 4.0 << 4.0;
    QTest::newRow("wider 300 %, lower 30 %") << 3.0 << 0.3;
    QTest::newRow("narrower 10 %, taller 178 %") << 0.1 << 1.78;
    QTest::newRow("narrower 5 %, same height") << 0.05 << 1.0;
}

} // namespace

class TestPictureResampler : public QObject
{
    Q_OBJECT

private slots:
    void flatColourStaysExact_data() { scaleTable(); }
    void flatColourStaysExact();
    void clipPiecesEqualTheWholeRun_data() { scaleTable(); }
    void clipPiecesEqualTheWholeRun();
    void wholeFactorsArePixelBlocks_data();
    void wholeFactorsArePixelBlocks();
    void otherEnlargementsAreSmooth();
    void zonePlateReductionDoesNotAlias_data();
    void zonePlateReductionDoesNotAlias();
    void resultIsPremultiplied();
    void hostileSizesGiveNothing_data();
    void hostileSizesGiveNothing();
    void rowsOutOfOrderAreIgnored();
    void hugeTargetSmallClip();
    void bandsGiveTheSamePixels_data();
    void bandsGiveTheSamePixels();
};

void TestPictureResampler::flatColourStaysExact()
{
    QFETCH(double, sx);
    QFETCH(double, sy);
    const Size source{163, 121};
    // The second colour has blue equal to its alpha, the most a premultiplied pixel allows, so an
    // error of one step upwards would also break that rule. Filter weights that don't add up to
    // one show here as a changed colour.
    for (const std::uint32_t colour : {argb(255, 200, 60, 40), argb(128, 100, 0, 128)}) {
        const Pixels out = resample(flat(source, colour), scaled(source, sx, sy));
        QCOMPARE(out.size, scaled(source, sx, sy));
        for (std::uint32_t pixel : out.data)
            QCOMPARE(QString::number(pixel, 16), QString::number(colour, 16));
    }
}

void TestPictureResampler::clipPiecesEqualTheWholeRun()
{
    QFETCH(double, sx);
    QFETCH(double, sy);
    const Pixels source = noise({97, 83});
    const Size target = scaled(source.size, sx, sy);
    const Pixels whole = resample(source, target);
    // Uneven tiles, as a paint of exposed parts asks for them.
    const std::vector<double> cuts{0, 0.13, 0.5, 0.51, 1};
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        for (std::size_t j = 0; j + 1 < cuts.size(); ++j) {
            const int x0 = int(cuts[i] * target.width), x1 = int(cuts[i + 1] * target.width);
            const int y0 = int(cuts[j] * target.height), y1 = int(cuts[j + 1] * target.height);
            // Small targets collapse some tiles: at 42 % the width is 41, and both 0.5 and 0.51 of
            // it truncate to 20. At 400 % the same tile is 3 pixels wide, from 194 to 197.
            if (x0 == x1 || y0 == y1)
                continue;
            const Pixels piece = resample(source, target, {x0, y0, x1 - x0, y1 - y0});
            QCOMPARE(piece.size, (Size{x1 - x0, y1 - y0}));
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (piece.at(x - x0, y - y0) != whole.at(x, y))
                        QFAIL(qPrintable(QStringLiteral("seam at %1,%2").arg(x).arg(y)));
        }
    }
}

void TestPictureResampler::wholeFactorsArePixelBlocks_data()
{
    QTest::addColumn<int>("fx");
    QTest::addColumn<int>("fy");
    QTest::newRow("100 %") << 1 << 1;
    QTest::newRow("200 %") << 2 << 2;
    QTest::newRow("400 %") << 4 << 4;
    QTest::newRow("200 % wide, 400 % high") << 2 << 4;
}

void TestPictureResampler::wholeFactorsArePixelBlocks()
{
    QFETCH(int, fx);
    QFETCH(int, fy);
    const Pixels source = noise({31, 17});
    const Size target{source.size.width * fx, source.size.height * fy};
    // Leaves off 5 columns at the left, 4 at the right, 3 rows at the top and 4 at the bottom, so
    // the clip can begin inside a block. At 400 %, output column 0 is target column 5, the second
    // pixel of source column 1.
    const Rect clip{5, 3, target.width - 9, target.height - 7};
    const Pixels out = resample(source, target, clip);
    for (int y = 0; y < clip.height; ++y)
        for (int x = 0; x < clip.width; ++x)
            QCOMPARE(out.at(x, y), source.at((x + clip.x) / fx, (y + clip.y) / fy));
}

// A ramp enlarged by 178 % follows the line it samples; a nearest-neighbour enlargement would
// be off by up to half a step, in a repeating pattern of short and long steps.
void TestPictureResampler::otherEnlargementsAreSmooth()
{
    // The brightest step is 8 * 29 = 232, so the ramp never reaches 255 and stays a straight line.
    const int steps = 30;
    Pixels ramp = flat({steps, 4}, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < steps; ++x)
            ramp.data[std::size_t(y) * steps + x] = argb(255, 8 * x, 8 * x, 8 * x);
    const Size target = scaled(ramp.size, 1.78, 1.78);
    const Pixels out = resample(ramp, target);
    // The scale really reached, not the one asked for: 30 * 1.78 rounds to 53, which makes it
    // about 1.767. Using 1.78 below would let the expected value drift along the row.
    const double scale = double(target.width) / steps;
    // Away from the clamped edges.
    for (int x = int(3 * scale); x < target.width - int(3 * scale); ++x) {
        // Maps pixel centre to pixel centre. For x = 10 this is 8 * (10.5 / 1.767 - 0.5), about
        // 43.5, so 43 and 44 pass; the nearest source pixel, number 5, would give 40.
        const double expected = 8 * ((x + 0.5) / scale - 0.5);
        const int red = int((out.at(x, 2) >> 16) & 0xff);
        QVERIFY2(std::abs(red - expected) <= 1.0,
                 qPrintable(QStringLiteral("x %1: %2 for %3").arg(x).arg(red).arg(expected)));
    }
}

void TestPictureResampler::zonePlateReductionDoesNotAlias_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("42 %") << 0.42;
    // Strong reductions average boxes first; what is left for the filter must stay clean. (At
    // much smaller scales a plate of this size has too few rings left to measure.)
    QTest::newRow("12.5 %, boxes of 2") << 0.125;
}

void TestPictureResampler::zonePlateReductionDoesNotAlias()
{
    QFETCH(double, scale);
    const int n = 2000;
    Pixels plate = flat({n, n}, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const std::uint32_t g = testing::zonePlateGrey(n, x, y);
            plate.data[std::size_t(y) * n + x] = argb(255, g, g, g);
        }
    const Size target = scaled(plate.size, scale, scale);
    const Pixels out = resample(plate, target);
    // The plate is grey, so the blue channel alone stands for the brightness.
    const auto measure =
            testing::measureZonePlate(n, scale, target.width, target.height,
                                      [&](int x, int y) { return int(out.at(x, y) & 0xff); });
    qInfo("zone plate %d at %.1f %%: alias residual %.1f, pass-band %.1f", n, scale * 100,
          measure.aliasResidual, measure.passBand);
    // Both limits are needed: a filter that blurs heavily also gets rid of aliasing, but at the
    // cost of the detail the pass-band should keep.
    QVERIFY(measure.aliasResidual <= 10);
    QVERIFY(measure.passBand >= 85);
}

// Ringing around a hard edge of a translucent picture must not give colours above their alpha.
void TestPictureResampler::resultIsPremultiplied()
{
    Pixels edge = flat({40, 40}, argb(0, 0, 0, 0));
    for (int y = 0; y < 40; ++y)
        for (int x = 20; x < 40; ++x)
            edge.data[std::size_t(y) * 40 + x] = argb(255, 255, 255, 255);
    // One reduction and one enlargement by 1.775, neither a whole factor, so the edge at column 20
    // goes through the filter both ways.
    for (const Size target : {Size{17, 17}, Size{71, 71}}) {
        const Pixels out = resample(edge, target);
        for (std::uint32_t pixel : out.data) {
            const std::uint32_t a = pixel >> 24;
            QVERIFY(((pixel >> 16) & 0xff) <= a && ((pixel >> 8) & 0xff) <= a
                    && (pixel & 0xff) <= a);
        }
    }
}

void TestPictureResampler::hostileSizesGiveNothing_data()
{
    QTest::addColumn<Size>("source");
    QTest::addColumn<Size>("target");
    QTest::addColumn<Rect>("clip");
    QTest::newRow("empty source") << Size{0, 10} << Size{10, 10} << Rect{0, 0, 10, 10};
    QTest::newRow("negative source") << Size{-5, 10} << Size{10, 10} << Rect{0, 0, 10, 10};
    QTest::newRow("empty target") << Size{10, 10} << Size{10, 0} << Rect{0, 0, 10, 10};
    QTest::newRow("clip beside the target") << Size{10, 10} << Size{10, 10} << Rect{10, 0, 5, 5};
    QTest::newRow("clip of negative size") << Size{10, 10} << Size{10, 10} << Rect{2, 2, -3, 4};
    // Here x + width is 4294967200, beyond int's 2147483647, so the clip's end cannot be worked
    // out in int.
    QTest::newRow("clip past int's end")
            << Size{10, 10} << Size{10, 10} << Rect{2147483600, 0, 2147483600, 4};
}

void TestPictureResampler::hostileSizesGiveNothing()
{
    QFETCH(Size, source);
    QFETCH(Size, target);
    QFETCH(Rect, clip);
    Resampler resampler(source, target, clip);
    QCOMPARE(resampler.rows().size(), 0);
    QCOMPARE(resampler.columns().size(), 0);
    // A row is offered although none was asked for. Only one pixel stands behind the pointer, so
    // the resampler must not read a row from it.
    const std::uint32_t pixel = 0;
    resampler.row(0, &pixel);
    QVERIFY(resampler.take().empty());
}

void TestPictureResampler::rowsOutOfOrderAreIgnored()
{
    const Pixels source = noise({20, 20});
    const Size target{10, 10};
    const Pixels expected = resample(source, target);
    Resampler resampler(source.size, target, {0, 0, 10, 10});
    const auto rows = resampler.rows();
    // All 20 columns are wanted, which is why the rows below are passed from their first pixel
    // without an offset.
    QCOMPARE(resampler.columns(), (picture::raster::Span{0, 20}));
    // A decoder that repeats a row or jumps ahead is not trusted.
    resampler.row(rows.begin + 3, &source.data[std::size_t(3) * 20]);
    // Each right row is followed by the same number with the first row's pixels. Were the repeat
    // taken too, the result would differ from `expected`.
    for (int y = rows.begin; y < rows.end; ++y) {
        resampler.row(y, &source.data[std::size_t(y) * 20]);
        resampler.row(y, &source.data[0]);
    }
    resampler.row(rows.end, &source.data[0]);
    QVERIFY(std::ranges::equal(resampler.take(), expected.data));
}

// A view of any size costs only its clip, up to the end of int's range.
void TestPictureResampler::hugeTargetSmallClip()
{
    const std::uint32_t colour = argb(200, 150, 100, 50);
    const Pixels source = flat({10, 7}, colour);
    // 2147483001 is 646 short of int's maximum, so products of positions and sizes overflow int at
    // once. The clip sits in the far corner, where positions are largest, and the flat source
    // makes the expected pixels known.
    for (const Size target : {Size{2147483001, 7}, Size{10, 2147483001}, Size{2147483001, 3}}) {
        const Rect clip{target.width - 5, target.height - 3, 5, 3};
        const Pixels out = resample(source, target, clip);
        QCOMPARE(out.size, (Size{5, 3}));
        for (std::uint32_t pixel : out.data)
            QCOMPARE(pixel, colour);
    }
}

void TestPictureResampler::bandsGiveTheSamePixels_data()
{
    QTest::addColumn<double>("sx");
    QTest::addColumn<double>("sy");
    QTest::addColumn<bool>("banded");
    QTest::newRow("90 %, windows of a few rows") << 0.9 << 0.9 << true;
    QTest::newRow("42 %, long windows") << 0.42 << 0.42 << true;
    QTest::newRow("178 %") << 1.78 << 1.78 << true;
    QTest::newRow("200 %") << 2.0 << 2.0 << true;
    QTest::newRow("wider 300 %, lower 30 %") << 3.0 << 0.3 << true;
    // Boxes may span bands: a resampler that averages them first takes its rows in order.
    QTest::newRow("12.5 %, boxes first") << 0.125 << 0.125 << false;
}

// Whatever the bands, bit for bit the pixels of the rows taken in order: cut into bands of a
// row, of a few rows (less than a window), unevenly, and taken on threads at once.
void TestPictureResampler::bandsGiveTheSamePixels()
{
    QFETCH(double, sx);
    QFETCH(double, sy);
    QFETCH(bool, banded);
    const Pixels source = noise({97, 83});
    const Size target = scaled(source.size, sx, sy);
    // With all 83 rows asked for, `single` gives bands of one row; its last cut, 83, falls on the
    // end and is dropped. `uneven` gives bands of 1, 3, 1, 12, 23, 1, 29 and 13 rows.
    std::vector<int> single(83), pairs, uneven{1, 4, 5, 17, 40, 41, 70};
    std::iota(single.begin(), single.end(), 1);
    for (int cut = 2; cut < 83; cut += 2)
        pairs.push_back(cut);
    const Rect whole{0, 0, target.width, target.height};
    // Starts away from the corner, so the rows asked for need not begin at 0 and the cuts have to
    // count from the first one wanted.
    const Rect piece{target.width / 5, target.height / 3, target.width / 2, target.height / 2};
    for (const Rect clip : {whole, piece}) {
        const Pixels expected = resample(source, target, clip);
        // The empty list makes one band of everything, the plainest case of the band path.
        for (const std::vector<int> &cuts : {single, pairs, uneven, std::vector<int>{}}) {
            for (const bool threads : {false, true}) {
                const std::optional<Pixels> bands =
                        resampleInBands(source, target, clip, cuts, threads);
                // Checked in both directions: a scale that should be banded must not quietly fall
                // back, and one that averages boxes first must refuse.
                QCOMPARE(bands.has_value(), banded);
                if (!bands)
                    continue;
                QCOMPARE(bands->size, expected.size);
                QVERIFY(bands->data == expected.data);
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestPictureResampler)
#include "tst_picture_resampler.moc"
