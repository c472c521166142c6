#include "picture/wmf/WmfShapes.h"

#include "picture/wmf/WmfBitmaps.h"
#include "picture/wmf/WmfCanvas.h"
#include "picture/wmf/WmfDeviceContext.h"
#include "picture/wmf/WmfGdi.h"
#include "picture/wmf/WmfOutline.h"
#include "picture/wmf/WmfRecords.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace picture::wmf {

namespace {

QColor inverted(const QColor &c)
{
    return {255 - c.red(), 255 - c.green(), 255 - c.blue()};
}

double angleOf(const QPointF &centre, double rx, double ry, const QPointF &p)
{
    // Where the radial through `p` meets the ellipse, as Qt measures angles on it.
    return std::atan2(-(p.y() - centre.y()) / ry, (p.x() - centre.x()) / rx) * 180.0
            / std::numbers::pi;
}

// Changes the painter's state only where it differs: each change costs the raster engine a
// look at all its state, and most shapes draw in the state the last left.
void setMode(QPainter &painter, QPainter::CompositionMode mode, bool smooth)
{
    if (painter.compositionMode() != mode)
        painter.setCompositionMode(mode);
    if (painter.testRenderHint(QPainter::Antialiasing) != smooth)
        painter.setRenderHint(QPainter::Antialiasing, smooth);
}

} // namespace

bool setRop2(Canvas &canvas, int rop2, QColor &colour)
{
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rop2) {
    case gdi::R2Nop:
        return false;
    case gdi::R2Black:
        colour = Qt::black;
        break;
    case gdi::R2White:
        colour = Qt::white;
        break;
    case gdi::R2NotCopyPen:
        colour = inverted(colour);
        break;
    case gdi::R2XorPen:
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case gdi::R2NotXorPen:
        mode = QPainter::RasterOp_NotSourceXorDestination;
        break;
    case gdi::R2Not:
        mode = QPainter::RasterOp_NotDestination;
        break;
    case gdi::R2MaskPen:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case gdi::R2MergePen:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    case gdi::R2MaskNotPen:
        mode = QPainter::RasterOp_NotSourceAndDestination;
        break;
    case gdi::R2MergeNotPen:
        mode = QPainter::RasterOp_NotSourceOrDestination;
        break;
    default:
        break;
    }
    setMode(canvas.painter(), mode, mode == QPainter::CompositionMode_SourceOver);
    return true;
}

void resetRop(Canvas &canvas)
{
    setMode(canvas.painter(), QPainter::CompositionMode_SourceOver, true);
}

namespace {

// What a point of a path costs while Qt draws it: the path's element, and the outline and edge
// lists the raster engine makes of it.
constexpr qint64 bytesPerPoint = 160;

// Qt draws a shape in one call that no clock stops: half a million crossing edges of one
// PolyPolygon took 15 s to fill. A shape of many edges whose rows cost more than this (see
// Outline::work; the densest real shapes stay far below) is drawn in bands of rows, and the
// play's clock is looked at between them; each band costs Qt a walk over all the edges.
constexpr qsizetype bandedPoints = 20'000;
constexpr double bandWork = 1'000'000;
constexpr int fewestBandRows = 4;

// Draws `outline` with `pen` and `brush`, setting them only where they differ from the
// painter's: each change costs the raster engine a new set-up of its spans.
void draw(Canvas &canvas, const Outline &outline, const QPen &pen, const QBrush &brush)
{
    QPainter &painter = canvas.painter();
    if (painter.pen() != pen)
        painter.setPen(pen);
    if (painter.brush() != brush)
        painter.setBrush(brush);
    const QRect visible = canvas.visible();
    const int wholeBands = visible.height() / fewestBandRows; // of at least that many rows
    const int bands = outline.points() < bandedPoints
            ? 1
            : int(std::clamp(outline.work(QRectF(visible)) / bandWork, 1.0,
                             std::max(1.0, double(wholeBands))));
    if (bands == 1) {
        outline.draw(painter);
        return;
    }
    for (int i = 0; i < bands && !canvas.overTime(); ++i) {
        const int top = visible.top() + int(qint64(visible.height()) * i / bands);
        const int bottom = visible.top() + int(qint64(visible.height()) * (i + 1) / bands);
        painter.save();
        painter.setClipRect(QRect(visible.left(), top, visible.width(), bottom - top),
                            Qt::IntersectClip);
        outline.draw(painter);
        painter.restore();
    }
}

// What a fill with `brush` paints in `colour`, the colour after the raster operation.
QBrush qtBrush(const Brush &brush, const QColor &colour)
{
    QBrush qbrush(colour);
    switch (brush.style) {
    case gdi::BsHatched: {
        static constexpr Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                     Qt::FDiagPattern, Qt::BDiagPattern,
                                                     Qt::CrossPattern, Qt::DiagCrossPattern};
        qbrush.setStyle(brush.hatch < 6 ? hatches[brush.hatch] : Qt::CrossPattern);
        break;
    }
    case gdi::BsPattern:
    case gdi::BsDibPattern:
    case gdi::BsDibPatternPt:
        if (brush.bitmap)
            qbrush = QBrush(brush.bitmap->image);
        break;
    default:
        break;
    }
    return qbrush;
}

double penWidth(const DeviceContext &dc)
{
    return std::max(1.0, dc.pen.width * std::abs(dc.mapping.ax));
}

// The pen `dc` outlines with in `colour`, the colour after the raster operation.
QPen qtPen(const Canvas &canvas, const DeviceContext &dc, const QColor &colour)
{
    const Pen &pen = dc.pen;
    // A pen as thin as the device allows stays a hairline at every zoom, as on Windows; Qt's
    // cosmetic stroker draws those many times faster than it outlines a pen of one pixel. A pen
    // thinner than a pixel at this zoom (Inkscape writes its fine strokes so) is that hairline
    // with its share of the pixel as its opacity, where the raster operation lets it blend; one
    // of a single logical unit is the thinnest line its writer could ask for, drawn whole.
    const double width = penWidth(dc);
    const double share = dc.pen.width * std::abs(dc.mapping.ax);
    const bool singleUnit = dc.pen.width <= std::abs(dc.mapping.lx) * 1.001;
    QColor inked = colour;
    if (share > 0 && share < 1 && !singleUnit && dc.rop2 == gdi::R2CopyPen
        && !canvas.wholePixelPens())
        inked.setAlphaF(float(inked.alphaF() * share));
    QPen qpen(inked, width);
    qpen.setCosmetic(width <= 1.0);
    switch (pen.style & gdi::PsEndcapMask) {
    case gdi::PsEndcapSquare:
        qpen.setCapStyle(Qt::SquareCap);
        break;
    case gdi::PsEndcapFlat:
        qpen.setCapStyle(Qt::FlatCap);
        break;
    default:
        qpen.setCapStyle(Qt::RoundCap);
        break;
    }
    switch (pen.style & gdi::PsJoinMask) {
    case gdi::PsJoinBevel:
        qpen.setJoinStyle(Qt::BevelJoin);
        break;
    case gdi::PsJoinMiter:
        qpen.setJoinStyle(Qt::MiterJoin);
        break;
    default:
        qpen.setJoinStyle(Qt::RoundJoin);
        break;
    }
    // Windows' dash lengths in device pixels.
    QList<qreal> dashes;
    switch (pen.style & gdi::PsStyleMask) {
    case gdi::PsDash:
        dashes = {18, 6};
        break;
    case gdi::PsDot:
        dashes = {3, 3};
        break;
    case gdi::PsDashDot:
        dashes = {9, 6, 3, 6};
        break;
    case gdi::PsDashDotDot:
        dashes = {9, 3, 3, 3, 3, 3};
        break;
    default:
        break;
    }
    if (!dashes.isEmpty()) {
        // Qt counts dashes in pen widths. A hairline keeps Windows' lengths in device pixels at
        // every zoom; a wider pen's dashes are those lengths in pixels of the picture at its
        // natural size, so that the pattern keeps its place in the drawing as it is zoomed.
        const double zoom = width / std::max(1e-9, canvas.zoom()) > 1 ? canvas.zoom() : 1.0;
        for (qreal &d : dashes)
            d = std::max(d * zoom / width, 0.5);
        qpen.setDashPattern(dashes);
        qpen.setCapStyle(Qt::FlatCap);
    }
    return qpen;
}

// What a pen's outline costs against a fill: a wide pen's goes round every edge and joint.
double penWeight(const DeviceContext &dc)
{
    return std::max(1.0, penWidth(dc) / 3);
}

bool drawsPen(const DeviceContext &dc)
{
    return (dc.pen.style & gdi::PsStyleMask) != gdi::PsNull;
}

// Whether `outline`, with its outline when `outlined`, may reach into the view's drawn part: at
// 400 % most shapes lie wholly outside it, and Qt looks at each one's edges before it knows.
bool reaches(const Canvas &canvas, const DeviceContext &dc, const Outline &outline, bool outlined)
{
    // Caps, miter joins and antialiasing reach past the points; a miter Qt limits to twice the
    // pen's width.
    const double margin = 2 + (outlined ? 2 * penWidth(dc) : 0);
    return outline.bounds()
            .adjusted(-margin, -margin, margin, margin)
            .intersects(QRectF(canvas.visible()));
}

} // namespace

void fill(Canvas &canvas, const DeviceContext &dc, const Outline &outline, const Brush &brush)
{
    if (brush.style == gdi::BsNull || !reaches(canvas, dc, outline, false))
        return;
    QColor colour = brush.colour;
    if (!setRop2(canvas, dc.rop2, colour))
        return;
    if (dc.aliased)
        canvas.painter().setRenderHint(QPainter::Antialiasing, false);
    if (brush.style == gdi::BsHatched && dc.opaqueBackground && canvas.afford(outline, 1))
        draw(canvas, outline, Qt::NoPen, dc.background);
    if (canvas.afford(outline, 1))
        draw(canvas, outline, Qt::NoPen, qtBrush(brush, colour));
    resetRop(canvas);
}

void stroke(Canvas &canvas, const DeviceContext &dc, const Outline &outline)
{
    if (!drawsPen(dc) || !reaches(canvas, dc, outline, true))
        return;
    QColor colour = dc.pen.colour;
    if (!setRop2(canvas, dc.rop2, colour))
        return;
    if (canvas.afford(outline, penWeight(dc)))
        draw(canvas, outline, qtPen(canvas, dc, colour), Qt::NoBrush);
    resetRop(canvas);
}

void shape(Canvas &canvas, const DeviceContext &dc, const Outline &outline, bool filled)
{
    if (!reaches(canvas, dc, outline, drawsPen(dc)))
        return;
    const Brush &brush = dc.brush;
    const bool plainFill = filled && brush.style != gdi::BsNull
            && !(brush.style == gdi::BsHatched && dc.opaqueBackground);
    if (!plainFill || !drawsPen(dc)) {
        if (filled)
            fill(canvas, dc, outline, brush);
        stroke(canvas, dc, outline);
        return;
    }
    // The fill and the outline in one call where they are drawn alike: QPainter draws the one
    // after the other as well, and sets itself up once.
    QColor brushColour = brush.colour, penColour = dc.pen.colour;
    if (!setRop2(canvas, dc.rop2, brushColour) || !setRop2(canvas, dc.rop2, penColour))
        return;
    const std::optional<bool> smoothFill = canvas.smooth(outline, 1);
    if (smoothFill && smoothFill == canvas.smooth(outline, penWeight(dc))) {
        if (!*smoothFill)
            canvas.painter().setRenderHint(QPainter::Antialiasing, false);
        draw(canvas, outline, qtPen(canvas, dc, penColour), qtBrush(brush, brushColour));
        resetRop(canvas);
        return;
    }
    resetRop(canvas);
    fill(canvas, dc, outline, brush);
    stroke(canvas, dc, outline);
}

QPainterPath arcPath(const Metafile &file, const Record &record, const Mapping &m)
{
    // libwmf hands the radial points relative to the centre, swapped and clipped to the bounds:
    // the file's own record says where they are.
    if (record.words < 8)
        return {};
    const auto p = [&](quint32 i) { return double(file.param(record, i)); };
    const QRectF box = QRectF(m.logical(p(7), p(6)), m.logical(p(5), p(4))).normalized();
    if (box.width() <= 0 || box.height() <= 0)
        return {};
    const QPointF centre = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    const double from = angleOf(centre, rx, ry, m.logical(p(3), p(2)));
    const double to = angleOf(centre, rx, ry, m.logical(p(1), p(0)));
    // Counter-clockwise on the screen from start to end; equal radials close the ellipse.
    double sweep = std::fmod(to - from, 360.0);
    if (sweep <= 1e-9)
        sweep += 360.0;
    QPainterPath path;
    if (record.function == Pie) {
        path.moveTo(centre);
        path.arcTo(box, from, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, from);
        path.arcTo(box, from, sweep);
        if (record.function == Chord)
            path.closeSubpath();
    }
    return path;
}

QPainterPath polyPolygonPath(const Canvas &canvas, const Metafile &file, const Record &record,
                             const Mapping &m)
{
    // The polygons' point counts, then all their points.
    const auto p = [&](quint32 i) { return double(file.param(record, i)); };
    const quint32 polygons = file.uparam(record, 0);
    qint64 points = 0;
    for (quint32 i = 0; i < polygons; ++i)
        points += file.uparam(record, 1 + i);
    QPainterPath path;
    if (!canvas.fits(points * bytesPerPoint))
        return path;
    path.reserve(int(std::min<qint64>(points + polygons, qint64(record.words))));
    quint32 at = 1 + polygons;
    for (quint32 i = 0; i < polygons; ++i) {
        const quint32 count = file.uparam(record, 1 + i);
        for (quint32 j = 0; j < count; ++j, at += 2) {
            if (j % 4096 == 0 && canvas.overTime())
                return {};
            const QPointF point = m.logical(p(at), p(at + 1));
            if (j == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        path.closeSubpath();
    }
    return path;
}

void patBlt(Canvas &canvas, const DeviceContext &dc, const QRectF &box, quint32 rop)
{
    QPainterPath path;
    path.addRect(box);
    QPainter &p = canvas.painter();
    switch (rop) {
    case gdi::Blackness:
        p.fillPath(path, Qt::black);
        break;
    case gdi::Whiteness:
        p.fillPath(path, Qt::white);
        break;
    case gdi::DstInvert:
        // Against what is drawn, and white where nothing is: Qt's raster operations keep the
        // blank transparent.
        if (!patternBlt(canvas, box, rop, 0)) {
            p.setCompositionMode(QPainter::RasterOp_NotDestination);
            p.fillPath(path, Qt::white);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        break;
    case gdi::DstCopy:
        break;
    case gdi::PatInvert:
        if (dc.brush.style != gdi::BsNull && !patternBlt(canvas, box, rop, dc.brush.colour.rgb())) {
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.fillPath(path, dc.brush.colour);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        break;
    default:
        fill(canvas, dc, Outline(path), dc.brush);
        break;
    }
}

} // namespace picture::wmf
