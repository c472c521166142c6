#pragma once

// The outline of a shape in view pixels, kept in the form QPainter draws most directly: an ellipse
// or polygon drawn as such costs Qt a third less than the same shape as a path.

#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

#include <variant>

class QPainter;

namespace picture::wmf {

class Outline
{
public:
    struct Polygon
    {
        QPolygonF points;
        bool closed = true;
        Qt::FillRule rule = Qt::OddEvenFill;
    };

    explicit Outline(const QPainterPath &path) : m_shape(path) { }
    // A polygon through `points`, closed or not; points repeated one after the other are dropped,
    // as a path drops them, so that they do not turn the joins of a wide pen.
    Outline(const QPolygonF &points, bool closed, Qt::FillRule rule);
    static Outline ellipse(const QRectF &box);

    // A box round the outline's points, curves and all.
    QRectF bounds() const;
    // How many points it has; none for an ellipse.
    qsizetype points() const;
    // Draws it with the painter's pen and brush.
    void draw(QPainter &painter) const;
    QPainterPath path() const;

    // What Qt's antialiasing rasterizer does to fill or stroke it over `visible`, in view pixels:
    // it walks the whole height of every edge that reaches into the rows of `visible`, also where
    // the edge lies far outside them, and sets cells along its width.
    double work(const QRectF &visible) const;
    // At least `work`, without looking at the edges where that is cheaper.
    double mostWork(const QRectF &visible) const;

private:
    Outline() = default;

    struct Ellipse
    {
        QRectF box;
    };
    std::variant<QPainterPath, Polygon, Ellipse> m_shape;
};

} // namespace picture::wmf
