#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace picture::raster {

namespace {

constexpr int weightBits = 14;
constexpr std::int32_t weightOne = 1 << weightBits;
// Filtered rows keep 6 bits below the 8 of a channel: enough that a flat colour comes out exact
// and ringing still fits an int16 (at most about 1.3 x 255 x 64).
constexpr int rowShift = 8;
constexpr int sumShift = 2 * weightBits - rowShift;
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

int channel(std::uint32_t pixel, int c)
{
    return static_cast<int>((pixel >> (8 * c)) & 0xffU);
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
        t.weights.assign(n, weightOne);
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
        std::int32_t *fixed = &t.weights[std::size_t(i) * t.count];
        if (!(sum > 1e-9)) {
            fixed[std::clamp(static_cast<int>(std::lround(c)), first, first + t.count - 1)
                  - first] = weightOne;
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

    m_x = taps(source.width, target.width, x, x + width);
    m_y = taps(source.height, target.height, y, y + height);
    m_columns = {m_x.first.front(), m_x.first.back() + m_x.count};
    m_rows = {m_y.first.front(), m_y.first.back() + m_y.count};
    m_nextRow = m_rows.begin;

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
        m_filtered.resize(rowValues);
    } else {
        m_ring.resize(rowValues * m_y.count);
        m_gathered.resize(rowValues);
    }
    m_out.assign(std::size_t(width) * height, 0);
}

Span Resampler::rows() const
{
    return m_rows;
}

Span Resampler::columns() const
{
    return m_columns;
}

void Resampler::filterRow(const std::uint32_t *pixels, std::int16_t *out) const
{
    const int width = m_clip.width;
    const int count = m_x.count;
    const int offset = m_columns.begin;
    if (count == 1) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[m_x.first[x] - offset];
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] =
                        static_cast<std::int16_t>(channel(p, c) << (weightBits - rowShift));
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const std::uint32_t *p = pixels + (m_x.first[x] - offset);
        const std::int32_t *w = &m_x.weights[std::size_t(x) * count];
        std::int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int k = 0; k < count; ++k) {
            const std::uint32_t v = p[k];
            s0 += w[k] * channel(v, 0);
            s1 += w[k] * channel(v, 1);
            s2 += w[k] * channel(v, 2);
            s3 += w[k] * channel(v, 3);
        }
        constexpr std::int32_t half = 1 << (rowShift - 1);
        out[4 * x + 0] = static_cast<std::int16_t>((s0 + half) >> rowShift);
        out[4 * x + 1] = static_cast<std::int16_t>((s1 + half) >> rowShift);
        out[4 * x + 2] = static_cast<std::int16_t>((s2 + half) >> rowShift);
        out[4 * x + 3] = static_cast<std::int16_t>((s3 + half) >> rowShift);
    }
}

void Resampler::emitRow(int outputRow, const std::int32_t *sums)
{
    std::uint32_t *out = &m_out[std::size_t(outputRow) * m_clip.width];
    constexpr std::int32_t half = 1 << (sumShift - 1);
    for (int x = 0; x < m_clip.width; ++x) {
        const std::int32_t *s = sums + std::size_t(4) * x;
        // Ringing may overshoot: keep alpha in range and every colour within its alpha, as
        // premultiplied pixels must be.
        const int a = std::clamp((s[3] + half) >> sumShift, 0, 255);
        std::uint32_t pixel = std::uint32_t(a) << 24;
        for (int c = 0; c < 3; ++c)
            pixel |= std::uint32_t(std::clamp((s[c] + half) >> sumShift, 0, a)) << (8 * c);
        out[x] = pixel;
    }
}

void Resampler::row(int y, const std::uint32_t *pixels)
{
    if (m_clip.width == 0 || y != m_nextRow || y >= m_rows.end)
        return;
    ++m_nextRow;
    if (m_scatter)
        scatter(y, pixels);
    else
        gather(y, pixels);
}

// Keeps the last window of filtered source rows and computes each output row when its window's
// last row came in: for enlargements and mild reductions, whose windows are short.
void Resampler::gather(int y, const std::uint32_t *pixels)
{
    const int count = m_y.count;
    const std::size_t rowValues = std::size_t(m_clip.width) * 4;
    const auto slot = [&](int sourceRow) {
        return &m_ring[std::size_t((sourceRow - m_rows.begin) % count) * rowValues];
    };
    filterRow(pixels, slot(y));
    while (m_nextOutput < m_clip.height && m_y.first[m_nextOutput] + count - 1 <= y) {
        const int first = m_y.first[m_nextOutput];
        const std::int32_t *w = &m_y.weights[std::size_t(m_nextOutput) * count];
        std::int32_t *sums = m_gathered.data();
        std::fill(m_gathered.begin(), m_gathered.end(), 0);
        for (int k = 0; k < count; ++k) {
            const std::int16_t *filtered = slot(first + k);
            const std::int32_t weight = w[k];
            if (weight == 0)
                continue;
            for (std::size_t i = 0; i < rowValues; ++i)
                sums[i] += weight * filtered[i];
        }
        emitRow(m_nextOutput, sums);
        ++m_nextOutput;
    }
}

// Adds each filtered source row into the sums of every output row whose window holds it: for
// strong reductions, whose windows are long but meet only a few output rows at a time.
void Resampler::scatter(int y, const std::uint32_t *pixels)
{
    const int count = m_y.count;
    const std::size_t rowValues = std::size_t(m_clip.width) * 4;
    filterRow(pixels, m_filtered.data());
    const std::int16_t *filtered = m_filtered.data();
    for (int o = m_nextOutput; o < m_clip.height && m_y.first[o] <= y; ++o) {
        const int k = y - m_y.first[o];
        const std::int32_t weight = m_y.weights[std::size_t(o) * count + k];
        std::int32_t *sums = &m_sums[std::size_t(o % m_sumRows) * rowValues];
        if (k == 0) {
            for (std::size_t i = 0; i < rowValues; ++i)
                sums[i] = weight * filtered[i];
        } else {
            for (std::size_t i = 0; i < rowValues; ++i)
                sums[i] += weight * filtered[i];
        }
        if (k == count - 1) {
            emitRow(o, sums);
            ++m_nextOutput;
        }
    }
}

std::vector<std::uint32_t> Resampler::take()
{
    return std::move(m_out);
}

} // namespace picture::raster
