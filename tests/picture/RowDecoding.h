#pragma once

#include "picture/raster/RowDecoder.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

// Drives a raster decoder as the engine does and collects its rows into a picture.
namespace fixtures {

struct Decoded
{
    QImage image; // premultiplied ARGB32, the part asked for
    picture::RenderOutcome failure = picture::RenderOutcome::Drawn;
    bool inOrder = true; // every row came once, top down
};

inline picture::raster::Bytes bytesOf(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
}

// Decodes `part` of the picture (the whole when null) at `scaled`, one of the sizes the decoder
// offers (its stored size when empty).
inline Decoded decoded(const picture::raster::RowDecoder &decoder, QRect part = {},
                       picture::raster::Size scaled = {})
{
    using namespace picture::raster;
    const Size size = scaled.width > 0 ? scaled : decoder.header().size;
    if (part.isNull())
        part = QRect(0, 0, size.width, size.height);

    class Sink final : public RowSink
    {
    public:
        Sink(Decoded &into, QRect part) : m_into(into), m_part(part), m_next(part.top()) { }
        void row(int y, const std::uint32_t *pixels) override
        {
            if (y != m_next++ || y > m_part.bottom()) {
                m_into.inOrder = false;
                return;
            }
            std::copy(pixels, pixels + m_part.width(),
                      reinterpret_cast<std::uint32_t *>(m_into.image.scanLine(y - m_part.top())));
        }
        bool complete() const { return m_next == m_part.bottom() + 1; }

    private:
        Decoded &m_into;
        QRect m_part;
        int m_next;
    };

    Decoded result;
    result.image = QImage(part.size(), QImage::Format_ARGB32_Premultiplied);
    result.image.fill(qRgba(1, 2, 3, 4)); // shows rows that never came
    Sink sink(result, part);
    const DecodeRequest request{size,
                                {part.top(), part.bottom() + 1},
                                {part.left(), part.right() + 1},
                                {}};
    result.failure = decoder.decode(request, sink);
    if (result.failure == picture::RenderOutcome::Drawn && !sink.complete())
        result.inOrder = false;
    return result;
}

// `image` (premultiplied) reduced by averaging boxes of `factor` (width x height) pixels, the
// edge boxes smaller.
inline QImage boxAverage(const QImage &image, QSize factor)
{
    const int fx = factor.width();
    const int fy = factor.height();
    const QSize size((image.width() + fx - 1) / fx, (image.height() + fy - 1) / fy);
    QImage reduced(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            int sums[4] = {};
            int count = 0;
            for (int sy = y * fy; sy < std::min(image.height(), (y + 1) * fy); ++sy) {
                for (int sx = x * fx; sx < std::min(image.width(), (x + 1) * fx); ++sx) {
                    const QRgb p = reinterpret_cast<const QRgb *>(image.constScanLine(sy))[sx];
                    sums[0] += qAlpha(p);
                    sums[1] += qRed(p);
                    sums[2] += qGreen(p);
                    sums[3] += qBlue(p);
                    ++count;
                }
            }
            const auto mean = [count](int sum) { return (sum + count / 2) / count; };
            reinterpret_cast<QRgb *>(reduced.scanLine(y))[x] =
                    qRgba(mean(sums[1]), mean(sums[2]), mean(sums[3]), mean(sums[0]));
        }
    }
    return reduced;
}

// Where two pictures differ first, as a sentence for a failed check; empty when they do not.
inline QString firstDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QString("size %1 x %2, expected %3 x %4")
                .arg(actual.width())
                .arg(actual.height())
                .arg(expected.width())
                .arg(expected.height());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = reinterpret_cast<const QRgb *>(actual.constScanLine(y))[x];
            const QRgb e = reinterpret_cast<const QRgb *>(expected.constScanLine(y))[x];
            if (a != e)
                return QString("at %1,%2: %3, expected %4")
                        .arg(x)
                        .arg(y)
                        .arg(a, 8, 16, QChar('0'))
                        .arg(e, 8, 16, QChar('0'));
        }
    }
    return {};
}

} // namespace fixtures
