#pragma once

// Shapes filled with brushes and outlined with pens, under the binary raster operations.

#include <QColor>
#include <QPainterPath>
#include <QtGlobal>

namespace picture::wmf {

class Canvas;
class Outline;
struct Brush;
struct DeviceContext;
struct Mapping;
struct Metafile;
struct Record;

// Sets the painter up for the binary raster operation `rop2` drawing in `colour`, which it may
// change; false when it draws nothing.
bool setRop2(Canvas &canvas, int rop2, QColor &colour);
void resetRop(Canvas &canvas);

void fill(Canvas &canvas, const DeviceContext &dc, const Outline &outline, const Brush &brush);
void stroke(Canvas &canvas, const DeviceContext &dc, const Outline &outline);
// Fills with the brush when `filled`, then outlines with the pen.
void shape(Canvas &canvas, const DeviceContext &dc, const Outline &outline, bool filled);

// An arc, pie or chord (by its record's function) as its record has it; empty when degenerate.
QPainterPath arcPath(const Metafile &file, const Record &record, const Mapping &m);
// The polygons of a PolyPolygon record as one path; empty when the play has no time or memory
// for it.
QPainterPath polyPolygonPath(const Canvas &canvas, const Metafile &file, const Record &record,
                             const Mapping &m);

// A rectangle drawn with a ternary raster operation and the brush (PatBlt).
void patBlt(Canvas &canvas, const DeviceContext &dc, const QRectF &box, quint32 rop);

} // namespace picture::wmf
