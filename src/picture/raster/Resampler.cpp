#include "Resampler.h"

#include "BoxReduction.h"
#include "ResampleKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace picture::raster {

namespace {

constexpr std::int32_t weightOne = 1 << kernels::weightBits;
// Past this many rows in a vertical window, sums of the unfinished output rows take less memory
// than a ring of the window's source rows.
constexpr int maxGatherRows = 8;

double lanczos3(double t)
{
    t = std::abs(t);
    if (t < 1e-9)
        return 1.0;
    if (t >= 3.0)
        return 0.0;
    const double pt = std::numbers::pi * t;
    return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

double catmullRom(double t)
{
    t = std::abs(t);
    if (t < 1.0)
        return (1.5 * t - 2.5) * t * t + 1.0;
    if (t < 2.0)
        return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
    return 0.0;
}

} // namespace

Resampler::Taps Resampler::taps(int source, int target, int begin, int end)
{
    Taps t;
    const int n = end - begin;
    t.first.resize(n);
    if (target % source == 0) {
        // A whole-factor enlargement (or none): every output pixel is one source pixel.
        const int factor = target / source;
        t.count = 1;
        for (int i = 0; i < n; ++i)
            t.first[i] = (begin + i) / factor;
        t.weights.assign(n, std::int16_t(weightOne));
        return t;
    }

    const double scale = double(target) / source;
    const bool reduce = target < source;
    // In source pixels: Lanczos-3 stretched over the reduction, Catmull-Rom as it is.
    const double support = reduce ? 3.0 / scale : 2.0;
    const auto kernel = [&](double distance) {
        return reduce ? lanczos3(distance * scale) : catmullRom(distance);
    };
    const auto centre = [&](int i) { return (i + 0.5) / scale - 0.5; };
    const auto window = [&](double c) {
        const double lo = std::max(std::floor(c - support) + 1.0, 0.0);
        const double hi = std::min(std::ceil(c + support) - 1.0, double(source - 1));
        return std::pair{static_cast<int>(lo), static_cast<int>(hi)};
    };

    for (int i = 0; i < n; ++i) {
        const auto [lo, hi] = window(centre(begin + i));
        t.count = std::max(t.count, hi - lo + 1);
    }
    t.count = std::clamp(t.count, 1, source);
    t.weights.assign(std::size_t(n) * t.count, 0);

    std::vector<double> w(t.count);
    std::vector<std::int32_t> fixed(t.count);
    for (int i = 0; i < n; ++i) {
        const double c = centre(begin + i);
        const int first = std::clamp(window(c).first, 0, source - t.count);
        t.first[i] = first;
        // Taps beyond an edge fold onto the edge pixel (clamp).
        std::fill(w.begin(), w.end(), 0.0);
        const int from = static_cast<int>(std::floor(c - support)) + 1;
        const int to = static_cast<int>(std::ceil(c + support)) - 1;
        for (int j = from; j <= to; ++j)
            w[std::clamp(j, 0, source - 1) - first] += kernel(j - c);
        double sum = 0;
        for (double v : w)
            sum += v;
        std::int16_t *out = &t.weights[std::size_t(i) * t.count];
        if (!(sum > 1e-9)) {
            out[std::clamp(static_cast<int>(std::lround(c)), first, first + t.count - 1) - first] =
                    std::int16_t(weightOne);
            continue;
        }
        // Rounded to fixed point, with the rounding error on the largest tap, so the weights add
        // up to exactly one and a flat colour stays exact.
        std::int32_t total = 0;
        int largest = 0;
        for (int k = 0; k < t.count; ++k) {
            fixed[k] = static_cast<std::int32_t>(std::lround(w[k] / sum * weightOne));
            total += fixed[k];
            if (fixed[k] > fixed[largest])
                largest = k;
        }
        fixed[largest] += weightOne - total;
        // Lobes and folded edge taps stay well inside int16: the largest is about 1.1.
        for (int k = 0; k < t.count; ++k)
            out[k] = std::int16_t(fixed[k]);
    }
    return t;
}

Resampler::Resampler(Size source, Size target, Rect clip)
{
    if (source.width <= 0 || source.height <= 0 || target.width <= 0 || target.height <= 0)
        return;
    const auto cut = [](int at, int length, int limit) {
        const long long from = std::clamp<long long>(at, 0, limit);
        const long long to = std::clamp<long long>(static_cast<long long>(at) + length, 0, limit);
        return std::pair{static_cast<int>(from), static_cast<int>(std::max(to - from, 0LL))};
    };
    const auto [x, width] = cut(clip.x, clip.width, target.width);
    const auto [y, height] = cut(clip.y, clip.height, target.height);
    if (width == 0 || height == 0)
        return;
    m_clip = {x, y, width, height};

    const BoxFactors factors = boxFactorsFor(source, target);
    m_box.factorX = factors.x;
    m_box.factorY = factors.y;
    m_box.source = source;
    const Size boxed{(source.width + m_box.factorX - 1) / m_box.factorX,
                     (source.height + m_box.factorY - 1) / m_box.factorY};

    m_x = taps(boxed.width, target.width, x, x + width);
    m_y = taps(boxed.height, target.height, y, y + height);
    const Span filterColumns{m_x.first.front(), m_x.first.back() + m_x.count};
    for (int &first : m_x.first)
        first -= filterColumns.begin;
    m_filterRows = {m_y.first.front(), m_y.first.back() + m_y.count};
    m_box.columns = filterColumns;
    m_columns = {filterColumns.begin * m_box.factorX,
                 std::min(filterColumns.end * m_box.factorX, source.width)};
    m_rows = {m_filterRows.begin * m_box.factorY,
              std::min(m_filterRows.end * m_box.factorY, source.height)};
    m_nextRow = m_rows.begin;
    if (m_box.factorX > 1 || m_box.factorY > 1) {
        m_box.sums.resize(std::size_t(filterColumns.size()) * 4);
        m_box.row.resize(filterColumns.size());
    }

    const std::size_t rowValues = std::size_t(width) * 4;
    m_scatter = m_y.count > maxGatherRows;
    if (m_scatter) {
        // The most output rows whose windows share one source row: the rows a sum is kept for.
        int last = 0;
        for (int first = 0; first < height; ++first) {
            const int end = m_y.first[first] + m_y.count - 1;
            last = std::max(last, first);
            while (last + 1 < height && m_y.first[last + 1] <= end)
                ++last;
            m_sumRows = std::max(m_sumRows, last - first + 1);
        }
        m_sums.resize(rowValues * m_sumRows);
        m_ring.resize(rowValues);
    } else {
        m_ring.resize(rowValues * m_y.count);
    }
    m_out = ZeroedPixels(std::size_t(width) * height);
}

Span Resampler::rows() const
{
    return m_rows;
}

Span Resampler::columns() const
{
    return m_columns;
}

void Resampler::row(int y, const std::uint32_t *pixels)
{
    if (m_clip.width == 0 || y != m_nextRow || y >= m_rows.end)
        return;
    ++m_nextRow;
    if (m_box.row.empty())
        filtered(y, pixels);
    else
        boxRow(y, pixels);
}

// Adds a source row to the box sums; once a row of boxes is complete, hands their averages on.
void Resampler::boxRow(int y, const std::uint32_t *pixels)
{
    const int fx = m_box.factorX, fy = m_box.factorY;
    const int boxes = m_box.columns.size();
    if (y % fy == 0)
        std::fill(m_box.sums.begin(), m_box.sums.end(), 0U);
    std::uint32_t *sums = m_box.sums.data();
    const int columns = m_columns.size();
    for (int b = 0; b < boxes; ++b) {
        const int from = b * fx, to = std::min(from + fx, columns);
        std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int i = from; i < to; ++i) {
            const std::uint32_t p = pixels[i];
            s0 += p & 0xffU;
            s1 += (p >> 8) & 0xffU;
            s2 += (p >> 16) & 0xffU;
            s3 += p >> 24;
        }
        std::uint32_t *sum = sums + std::size_t(4) * b;
        sum[0] += s0;
        sum[1] += s1;
        sum[2] += s2;
        sum[3] += s3;
    }
    const bool lastOfBox = (y + 1) % fy == 0 || y + 1 == m_box.source.height;
    if (!lastOfBox)
        return;
    // The last box of a row or column may be cut by the picture's edge.
    const std::uint32_t rowsIn = std::uint32_t(y % fy + 1);
    for (int b = 0; b < boxes; ++b) {
        const std::uint32_t area = std::uint32_t(std::min(fx, columns - b * fx)) * rowsIn;
        m_box.row[b] = boxAverage(sums + std::size_t(4) * b, area);
    }
    filtered(y / fy, m_box.row.data());
}

void Resampler::filtered(int y, const std::uint32_t *pixels)
{
    const std::size_t slot = m_scatter ? 0 : std::size_t((y - m_filterRows.begin) % m_y.count);
    kernels::filterRow(pixels, m_x.first.data(), m_x.weights.data(), m_x.count, m_clip.width,
                       &m_ring[slot * m_clip.width * 4]);
    if (m_scatter)
        scatter(y);
    else
        gather(y);
}

// Keeps the last window of filtered rows and computes each output row when its window's last
// row came in: for enlargements and mild reductions, whose windows are short.
void Resampler::gather(int y)
{
    const int count = m_y.count;
    const std::size_t rowValues = std::size_t(m_clip.width) * 4;
    std::array<const std::int16_t *, maxGatherRows> window{};
    while (m_nextOutput < m_clip.height && m_y.first[m_nextOutput] + count - 1 <= y) {
        const int first = m_y.first[m_nextOutput];
        for (int k = 0; k < count; ++k)
            window[k] = &m_ring[std::size_t((first + k - m_filterRows.begin) % count) * rowValues];
        kernels::blendRows(window.data(), &m_y.weights[std::size_t(m_nextOutput) * count], count,
                           m_clip.width, &m_out[std::size_t(m_nextOutput) * m_clip.width]);
        ++m_nextOutput;
    }
}

// Adds each filtered row into the sums of every output row whose window holds it: for strong
// reductions, whose windows are long but meet only a few output rows at a time.
void Resampler::scatter(int y)
{
    const int count = m_y.count;
    const std::size_t rowValues = std::size_t(m_clip.width) * 4;
    for (int o = m_nextOutput; o < m_clip.height && m_y.first[o] <= y; ++o) {
        const int k = y - m_y.first[o];
        std::int32_t *sums = &m_sums[std::size_t(o % m_sumRows) * rowValues];
        kernels::accumulate(m_ring.data(), m_y.weights[std::size_t(o) * count + k], k == 0,
                            int(rowValues), sums);
        if (k == count - 1) {
            kernels::packSums(sums, m_clip.width, &m_out[std::size_t(o) * m_clip.width]);
            ++m_nextOutput;
        }
    }
}

ZeroedPixels Resampler::take()
{
    return std::move(m_out);
}

} // namespace picture::raster
