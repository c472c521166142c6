/*
 * Holds a shape as points, as an ellipse's box or as a painter path, draws it, and estimates how
 * much work drawing it takes. The form is kept so that draw() can use Qt's direct polygon and
 * ellipse calls, while path() turns any of the three into a path where one is needed. The
 * estimates add up edges, leaving out those well above or below the visible area.
 */
#include "picture/wmf/WmfOutline.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace picture::wmf {

namespace {

// The work of one edge from `from` to `to`; see Outline::work.
double edgeWork(QPointF from, QPointF to, const QRectF &visible)
{
    // Normalized because an edge may run up or left, which would give negative sizes. The width is
    // capped, the height is not: with 100 visible across, an edge 30 down and 500 across counts 30
    // + 200 = 230.
    const QRectF span = QRectF(from, to).normalized();
    if (span.bottom() < visible.top() - 1 || span.top() > visible.bottom() + 1)
        return 0;
    return span.height() + std::min(span.width(), 2 * visible.width());
}

} // namespace

Outline::Outline(const QPolygonF &points, bool closed, Qt::FillRule rule)
{
    Polygon polygon{{}, closed, rule};
    polygon.points.reserve(points.size());
    for (const QPointF &p : points) {
        // Compared with the last point kept, so a run of equal points leaves one. Closed, (0,0)
        // (0,0) (5,0) (0,0) ends as (0,0) (5,0).
        if (polygon.points.isEmpty() || polygon.points.constLast() != p)
            polygon.points.append(p);
    }
    // The polygon closes by itself: an end on the start would be an edge of no length.
    if (closed && polygon.points.size() > 1
        && polygon.points.constLast() == polygon.points.constFirst())
        polygon.points.removeLast();
    m_shape = std::move(polygon);
}

Outline Outline::ellipse(const QRectF &box)
{
    Outline outline;
    outline.m_shape = Ellipse{box};
    return outline;
}

QRectF Outline::bounds() const
{
    if (const auto *polygon = std::get_if<Polygon>(&m_shape))
        return polygon->points.boundingRect();
    if (const auto *ellipse = std::get_if<Ellipse>(&m_shape))
        return ellipse->box.normalized();
    // The box of the control points is quicker to find than the curve's own and may be larger,
    // never smaller.
    return std::get<QPainterPath>(m_shape).controlPointRect();
}

qsizetype Outline::points() const
{
    if (const auto *polygon = std::get_if<Polygon>(&m_shape))
        return polygon->points.size();
    if (const auto *path = std::get_if<QPainterPath>(&m_shape))
        return path->elementCount();
    return 0;
}

void Outline::draw(QPainter &painter) const
{
    const QPen &pen = painter.pen();
    // A polygon is drawn directly only with no pen or a solid cosmetic one; with other pens it
    // falls through to the path at the end.
    const bool hairline =
            pen.style() == Qt::NoPen || (pen.style() == Qt::SolidLine && pen.isCosmetic());
    if (const auto *polygon = std::get_if<Polygon>(&m_shape); polygon && hairline) {
        if (polygon->points.size() < 2) // as a path of one point, nothing
            return;
        if (polygon->closed)
            painter.drawPolygon(polygon->points, polygon->rule);
        else
            painter.drawPolyline(polygon->points);
    } else if (const auto *ellipse = std::get_if<Ellipse>(&m_shape)) {
        painter.drawEllipse(ellipse->box);
    } else if (const auto *path = std::get_if<QPainterPath>(&m_shape)) {
        painter.drawPath(*path);
    } else {
        // Qt strokes a wide or dashed pen round a polygon's implicit close unlike round a path's.
        painter.drawPath(this->path());
    }
}

QPainterPath Outline::path() const
{
    if (const auto *polygon = std::get_if<Polygon>(&m_shape)) {
        QPainterPath path;
        path.addPolygon(polygon->points);
        if (polygon->closed)
            path.closeSubpath();
        path.setFillRule(polygon->rule);
        return path;
    }
    if (const auto *ellipse = std::get_if<Ellipse>(&m_shape)) {
        QPainterPath path;
        path.addEllipse(ellipse->box);
        return path;
    }
    return std::get<QPainterPath>(m_shape);
}

double Outline::work(const QRectF &visible) const
{
    double work = 0;
    if (const auto *polygon = std::get_if<Polygon>(&m_shape)) {
        const QPolygonF &points = polygon->points;
        for (qsizetype i = 1; i < points.size(); ++i)
            work += edgeWork(points[i - 1], points[i], visible);
        if (polygon->closed && points.size() > 1)
            work += edgeWork(points.constLast(), points.constFirst(), visible);
        return work;
    }
    const QPainterPath path = this->path();
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF point(e.x, e.y);
        // A move only sets where the next edge starts. Curves are counted along their control
        // points.
        if (!e.isMoveTo())
            work += edgeWork(last, point, visible);
        last = point;
    }
    return work;
}

double Outline::mostWork(const QRectF &visible) const
{
    // Each quarter of an ellipse's curve goes one way across and one way down.
    if (const auto *ellipse = std::get_if<Ellipse>(&m_shape))
        return 2 * (std::abs(ellipse->box.width()) + std::abs(ellipse->box.height()));
    return work(visible);
}

} // namespace picture::wmf
