#pragma once

// How the player's device coordinates land in the view, and the file's logical coordinates in
// device ones.

#include <QPointF>

namespace picture::wmf {

struct Mapping
{
    double ax = 0, bx = 0, ay = 0, by = 0; // view = a * device + b
    double lx = 0, ox = 0, ly = 0, oy = 0; // device = (logical - o) * l
    bool valid = false;

    QPointF device(double x, double y) const { return {ax * x + bx, ay * y + by}; }
    QPointF logical(double x, double y) const { return device((x - ox) * lx, (y - oy) * ly); }
    // View pixels per logical unit along each axis, signed.
    double unitX() const { return ax * lx; }
    double unitY() const { return ay * ly; }

    bool operator==(const Mapping &) const = default;
};

} // namespace picture::wmf
