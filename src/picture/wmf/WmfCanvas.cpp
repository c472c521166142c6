#include "picture/wmf/WmfCanvas.h"

#include "picture/wmf/WmfOutline.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace picture::wmf {

namespace {

// Qt's antialiasing rasterizer slows down by orders of magnitude on long edges that cross each
// other: fifty edges across a 1920 x 880 view take half a second, where drawing them aliased
// takes a millisecond. A play draws antialiased what is cheap and while it has time; the densest
// real files take under 50 ms. Past a second it draws no more.
constexpr double mostSmoothPathWork = 40'000; // see Outline::work
constexpr qint64 smoothMilliseconds = 200;
constexpr qint64 mostMilliseconds = 1000;

} // namespace

void Canvas::start(QPainter &painter, QSizeF view, double zoom, qint64 bytesLeft)
{
    m_painter = &painter;
    m_bytesLeft = bytesLeft;
    m_view = view;
    m_zoom = zoom;
    const QRectF device(0, 0, painter.device()->width(), painter.device()->height());
    m_visible = painter.transform().inverted().mapRect(device).toAlignedRect();
    m_time.start();
}

bool Canvas::afford(const Outline &outline, double weight)
{
    const std::optional<bool> smooth = this->smooth(outline, weight);
    if (smooth && !*smooth)
        m_painter->setRenderHint(QPainter::Antialiasing, false);
    return smooth.has_value();
}

bool Canvas::afford(const QPainterPath &path, double weight)
{
    return afford(Outline(path), weight);
}

std::optional<bool> Canvas::smooth(const Outline &outline, double weight) const
{
    const qint64 elapsed = m_time.elapsed();
    if (elapsed > mostMilliseconds)
        return std::nullopt;
    if (!m_painter->testRenderHint(QPainter::Antialiasing) || elapsed > smoothMilliseconds)
        return false;
    // Most shapes are far below the limit: their bound says so without a look at their edges.
    const QRectF visible(m_visible);
    return outline.mostWork(visible) * weight <= mostSmoothPathWork
            || outline.work(visible) * weight <= mostSmoothPathWork;
}

bool Canvas::overTime() const
{
    return m_time.elapsed() > mostMilliseconds;
}

} // namespace picture::wmf
