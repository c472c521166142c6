#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace testing {

// An N x N zone plate of grey rings with phase pi * rho^2 / N (rho the distance from the centre
// in pixels): the local frequency rho / N reaches the picture's Nyquist limit at its edge. The
// reducer's harshest test: whatever lies above the output's Nyquist limit must come out grey.
inline std::uint8_t zonePlateGrey(int n, int x, int y)
{
    const double dx = x + 0.5 - n / 2.0;
    const double dy = y + 0.5 - n / 2.0;
    const double phase = std::numbers::pi * (dx * dx + dy * dy) / n;
    return static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * std::cos(phase)));
}

// How well a zone plate of size n survived a reduction to `scale`, given the grey of each output
// pixel (`grey(x, y)` over `width` x `height`).
struct ZonePlateMeasure
{
    // The standard deviation of grey where the source's rings lie above the output's Nyquist limit
    // (source radii from 1.25 * scale * n / 2 to 0.9 * n / 2): what aliased. Ideally 0.
    double aliasResidual = 0;
    // The standard deviation of grey well below the limit (source radii under 0.5 * scale * n / 2):
    // the rings' kept contrast. Ideally about 90, a full-contrast cosine's.
    double passBand = 0;
};

inline ZonePlateMeasure measureZonePlate(int n, double scale, int width, int height,
                                         const std::function<int(int, int)> &grey)
{
    struct Moments
    {
        double sum = 0, squares = 0, count = 0;
        void add(double v)
        {
            sum += v;
            squares += v * v;
            ++count;
        }
        double deviation() const
        {
            if (count == 0)
                return 0;
            const double mean = sum / count;
            return std::sqrt(std::max(squares / count - mean * mean, 0.0));
        }
    };
    Moments alias, pass;
    const double half = n / 2.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The output pixel's centre in the source's pixels.
            const double sx = (x + 0.5) * n / width - half;
            const double sy = (y + 0.5) * n / height - half;
            const double rho = std::sqrt(sx * sx + sy * sy);
            if (rho >= 1.25 * scale * half && rho <= 0.9 * half)
                alias.add(grey(x, y));
            else if (rho < 0.5 * scale * half)
                pass.add(grey(x, y));
        }
    }
    return {alias.deviation(), pass.deviation()};
}

} // namespace testing
