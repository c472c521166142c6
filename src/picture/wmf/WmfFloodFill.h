#pragma once

// Flood fills: an area of what is already drawn, found from a point, filled with the brush.

#include <QColor>
#include <QPointF>

namespace picture::wmf {

class Canvas;
struct DeviceContext;

// Fills with `dc`'s brush the area around `at` (in the painter's coordinates) that `colour`
// bounds (`surface` false) or that has `colour` (`surface` true), as far as the canvas holds it
// at its own resolution and inside its clip. A start outside them fills nothing.
void floodFill(Canvas &canvas, const DeviceContext &dc, QPointF at, QRgb colour, bool surface);

} // namespace picture::wmf
