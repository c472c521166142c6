#include "DecodeWindow.h"

#include <algorithm>

namespace picture::raster {

namespace {

struct Span
{
    qint64 begin;
    qint64 end;
};

// The decoded pixels [begin, end) that cover the view's pixels [viewBegin, viewEnd), when
// `resolution` pixels span `view` of them. 64 bits: 400 % of a large picture overflows int.
Span coveringSpan(qint64 viewBegin, qint64 viewEnd, qint64 view, qint64 resolution)
{
    return {viewBegin * resolution / view, (viewEnd * resolution + view - 1) / view};
}

} // namespace

std::optional<DecodeWindow> decodeWindow(QSize natural, QSize view, QRect visible)
{
    const QRect shown = visible.intersected(QRect(QPoint(0, 0), view));
    if (natural.isEmpty() || shown.isEmpty())
        return std::nullopt;

    const QSize resolution = natural.boundedTo(view);
    const Span x = coveringSpan(shown.left(), shown.right() + 1, view.width(), resolution.width());
    const Span y =
            coveringSpan(shown.top(), shown.bottom() + 1, view.height(), resolution.height());
    const QRect clip(QPoint(int(x.begin), int(y.begin)), QPoint(int(x.end - 1), int(y.end - 1)));

    const double scaleX = double(view.width()) / resolution.width();
    const double scaleY = double(view.height()) / resolution.height();
    const QRectF target(clip.x() * scaleX, clip.y() * scaleY, clip.width() * scaleX,
                        clip.height() * scaleY);
    return DecodeWindow{resolution, clip, target};
}

} // namespace picture::raster
