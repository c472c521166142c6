#include "picture/wmf/WmfCanvas.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace picture::wmf {

namespace {

// Qt's antialiasing rasterizer slows down by orders of magnitude on long edges that cross each
// other: fifty edges across a 1920 x 880 view take half a second, where drawing them aliased
// takes a millisecond. A play draws antialiased what is cheap and while it has time; the densest
// real files take under 50 ms. Past a second it draws no more.
constexpr double mostSmoothPathWork = 40'000; // see rasterWork
constexpr qint64 smoothMilliseconds = 200;
constexpr qint64 mostMilliseconds = 1000;

// What Qt's antialiasing rasterizer does to fill or stroke `path`, in view pixels: it walks the
// whole height of every edge that reaches into the rows of `visible`, also where the edge lies
// far outside them, and sets cells along its width.
double rasterWork(const QPainterPath &path, const QRectF &visible)
{
    double work = 0;
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF point(e.x, e.y);
        const QRectF span = QRectF(last, point).normalized();
        if (!e.isMoveTo() && span.bottom() >= visible.top() - 1
            && span.top() <= visible.bottom() + 1)
            work += span.height() + std::min(span.width(), 2 * visible.width());
        last = point;
    }
    return work;
}

} // namespace

void Canvas::start(QPainter &painter, QSizeF view, double zoom)
{
    m_painter = &painter;
    m_view = view;
    m_zoom = zoom;
    const QRectF device(0, 0, painter.device()->width(), painter.device()->height());
    m_visible = painter.transform().inverted().mapRect(device).toAlignedRect();
    m_time.start();
}

bool Canvas::afford(const QPainterPath &path, double weight)
{
    const qint64 elapsed = m_time.elapsed();
    if (elapsed > mostMilliseconds)
        return false;
    if (elapsed > smoothMilliseconds || rasterWork(path, m_visible) * weight > mostSmoothPathWork)
        m_painter->setRenderHint(QPainter::Antialiasing, false);
    return true;
}

bool Canvas::overTime() const
{
    return m_time.elapsed() > mostMilliseconds;
}

} // namespace picture::wmf
