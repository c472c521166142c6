/*
 * Resizes a picture with a Lanczos-3 filter and measures how far two pictures differ.
 * lanczos3Reference() has weightsFor() work out one table per axis, filters the rows into a buffer
 * of doubles, then filters that buffer's columns into the result, so values are rounded once, at
 * the very end. The tables may name source pixels beyond the edges; the two passes clamp those
 * indices. psnr() works on its own and takes any two pictures.
 */
#include "LanczosReference.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace bench {

namespace {

// The product of sinc(t) and sinc(t / 3), written as one fraction. It is 1 at 0 and crosses zero
// at the other whole numbers up to 3.
double lanczos3(double t)
{
    t = std::abs(t);
    // At 0 the fraction below would be 0 / 0, which is NaN and would spoil the whole sum.
    if (t < 1e-12)
        return 1;
    if (t >= 3)
        return 0;
    const double p = std::numbers::pi * t;
    return 3 * std::sin(p) * std::sin(p / 3) / (p * p);
}

// For each output index, the source indices and normalised weights of a reduction from `from`
// to `to` pixels (or an enlargement, where the kernel keeps its width).
struct Weights
{
    // The source index that the first weight of the same output pixel belongs to; negative near
    // the left or top edge.
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

Weights weightsFor(int from, int to)
{
    const double scale = double(to) / from;
    // A reduction widens the kernel by its factor: at scale 0.25 the support is 12 source pixels
    // to each side. An enlargement keeps it at 3.
    const double stretch = std::min(scale, 1.0);
    const double support = 3 / stretch;
    Weights w;
    for (int i = 0; i < to; ++i) {
        // Pixels are measured at their centres: at scale 0.5, output 0 lies at source 0.5, midway
        // between pixels 0 and 1.
        const double centre = (i + 0.5) / scale - 0.5;
        // The whole numbers strictly inside the support, as the kernel is 0 at its ends. With
        // centre 0.5 and support 6 they run from -5 to 6, twelve taps.
        const int lo = int(std::floor(centre - support)) + 1;
        const int hi = int(std::ceil(centre + support)) - 1;
        std::vector<double> taps(std::size_t(hi - lo + 1));
        double sum = 0;
        for (int j = lo; j <= hi; ++j)
            sum += taps[std::size_t(j - lo)] = lanczos3((j - centre) * stretch);
        // Brings the sum to exactly one share, so a flat area keeps its level.
        for (double &t : taps)
            t /= sum;
        w.first.push_back(lo);
        w.weights.push_back(std::move(taps));
    }
    return w;
}

} // namespace

QImage lanczos3Reference(const QImage &image, QSize size)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const int sw = source.width(), sh = source.height();
    const Weights wx = weightsFor(sw, size.width());
    const Weights wy = weightsFor(sh, size.height());
    // Horizontally first, into doubles.
    std::vector<double> across(std::size_t(size.width()) * sh * 3);
    for (int y = 0; y < sh; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            double r = 0, g = 0, b = 0;
            const auto &taps = wx.weights[std::size_t(x)];
            for (std::size_t k = 0; k < taps.size(); ++k) {
                // Taps beyond the edge repeat the edge pixel.
                const QRgb p = line[std::clamp(wx.first[std::size_t(x)] + int(k), 0, sw - 1)];
                r += taps[k] * qRed(p);
                g += taps[k] * qGreen(p);
                b += taps[k] * qBlue(p);
            }
            // Three doubles a pixel, in rows of the new width but still as many rows as the source
            // has.
            double *out = &across[(std::size_t(y) * size.width() + x) * 3];
            out[0] = r, out[1] = g, out[2] = b;
        }
    }
    QImage result(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        const auto &taps = wy.weights[std::size_t(y)];
        for (int x = 0; x < size.width(); ++x) {
            double c[3] = {0, 0, 0};
            for (std::size_t k = 0; k < taps.size(); ++k) {
                const int row = std::clamp(wy.first[std::size_t(y)] + int(k), 0, sh - 1);
                const double *in = &across[(std::size_t(row) * size.width() + x) * 3];
                for (int i = 0; i < 3; ++i)
                    c[i] += taps[k] * in[i];
            }
            // The kernel has negative lobes, so sums next to hard edges can leave 0 to 255 and
            // would wrap without the clamp.
            const auto level = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
            line[x] = qRgb(level(c[0]), level(c[1]), level(c[2]));
        }
    }
    return result;
}

double psnr(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return std::nan("");
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double squares = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int i = 0; i < x.width(); ++i) {
            const double dr = qRed(p[i]) - qRed(q[i]);
            const double dg = qGreen(p[i]) - qGreen(q[i]);
            const double db = qBlue(p[i]) - qBlue(q[i]);
            squares += dr * dr + dg * dg + db * db;
        }
    }
    // The mean over the three channels of each pixel. A difference of 1 everywhere gives 1, and so
    // about 48.1 dB; equal pictures give infinity.
    const double mse = squares / (3.0 * x.width() * x.height());
    return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace bench
