#pragma once

// The painter a play draws on, and the time it may take.

#include <QElapsedTimer>
#include <QRect>
#include <QSizeF>

#include <optional>

class QPainter;
class QPainterPath;

namespace picture::wmf {

class Outline;

class Canvas
{
public:
    // Starts a play over a view of `view` pixels, `zoom` times the picture's natural size, with
    // `bytesLeft` of the play's memory budget for what a record builds to be drawn.
    void start(QPainter &painter, QSizeF view, double zoom, qint64 bytesLeft);
    // Pens are drawn as Windows draws them, never thinner than a whole pixel: a file that flood
    // fills counts on outlines that close.
    void setWholePixelPens(bool whole) { m_wholePixelPens = whole; }
    bool wholePixelPens() const { return m_wholePixelPens; }
    void finish() { m_painter = nullptr; }

    bool active() const { return m_painter; }
    QPainter &painter() const { return *m_painter; }
    QSizeF view() const { return m_view; }
    double zoom() const { return m_zoom; }
    // The part of the view that is drawn, in the painter's coordinates.
    QRect visible() const { return m_visible; }

    // Whether the play can still afford to draw `outline`, whose outline costs `weight` times its
    // length, and how: sets the painter's antialiasing for it. Call after setting the raster
    // operation.
    bool afford(const Outline &outline, double weight);
    bool afford(const QPainterPath &path, double weight);
    // Whether `outline` at `weight` would be drawn antialiased, as afford would set it; none when
    // the play cannot afford it.
    std::optional<bool> smooth(const Outline &outline, double weight) const;
    // Whether the play has used its time.
    bool overTime() const;
    // Whether what a record builds to be drawn may take `bytes`.
    bool fits(qint64 bytes) const { return bytes <= m_bytesLeft; }

private:
    QPainter *m_painter = nullptr;
    QSizeF m_view;
    double m_zoom = 1;
    QRect m_visible;
    qint64 m_bytesLeft = 0;
    bool m_wholePixelPens = false;
    QElapsedTimer m_time;
};

} // namespace picture::wmf
