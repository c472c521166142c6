#pragma once

#include <QImage>

namespace bench {

// The textbook Lanczos-3 reduction of `image` to `size`, each axis on its own, in double
// precision with edges clamped: what a fitted picture is held against. Slow and plain on
// purpose: it shares no code with the resampler it checks.
QImage lanczos3Reference(const QImage &image, QSize size);

// Peak signal-to-noise ratio of `a` against `b` over their red, green and blue, in dB.
double psnr(const QImage &a, const QImage &b);

} // namespace bench
