#include "picture/wmf/WmfFloodFill.h"

#include "picture/wmf/WmfCanvas.h"
#include "picture/wmf/WmfDeviceContext.h"
#include "picture/wmf/WmfOutline.h"
#include "picture/wmf/WmfShapes.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace picture::wmf {

namespace {

// The drawing is smoothed where Windows draws hard edges: colours this close count as one, and
// a border is where a pixel lies nearer the border's colour than half the way from the start.
constexpr int sameColour = 16;

enum Pixel : uchar { Open, Closed, Filled };

// A drawn pixel as it shows, over white.
QRgb shown(QRgb p)
{
    const int blank = 255 - qAlpha(p);
    return qRgb(qRed(p) + blank, qGreen(p) + blank, qBlue(p) + blank);
}

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

// The filled pixels as bands of one row each, as QRegion takes them.
QRegion regionOf(const std::vector<uchar> &state, int width, int top, int bottom)
{
    std::vector<QRect> rects;
    for (int y = top; y <= bottom; ++y) {
        const uchar *row = state.data() + qsizetype(y) * width;
        for (int x = 0; x < width; ++x) {
            if (row[x] != Filled)
                continue;
            const int from = x;
            while (x + 1 < width && row[x + 1] == Filled)
                ++x;
            rects.emplace_back(from, y, x - from + 1, 1);
        }
    }
    QRegion region;
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

} // namespace

void floodFill(Canvas &canvas, const DeviceContext &dc, QPointF at, QRgb colour, bool surface)
{
    if (canvas.overTime())
        return;
    QPainter &painter = canvas.painter();
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return;
    const auto *target = static_cast<const QImage *>(device);
    if (target->format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const QPointF start = painter.transform().map(at);
    const QPoint seed(int(std::floor(start.x())), int(std::floor(start.y())));
    if (!target->rect().contains(seed))
        return;
    const int width = target->width(), height = target->height();
    std::vector<uchar> state(size_t(width) * size_t(height), Open);
    if (painter.hasClipping()) {
        std::fill(state.begin(), state.end(), Closed);
        const QRegion clip = painter.transform().map(painter.clipRegion()) & target->rect();
        for (const QRect &r : clip) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::fill_n(state.begin() + qsizetype(y) * width + r.left(), r.width(), Open);
        }
    }

    const QRgb edge = colour | 0xFF000000;
    const int reach = distance(shown(target->pixel(seed)), edge);
    if (surface ? reach > sameColour : reach <= sameColour)
        return; // the start is not on the surface, or on the border itself
    // Most of what a fill spreads over is one colour: the last pixel's answer is kept.
    QRgb last = ~target->pixel(seed);
    bool lastInside = false;
    const auto inside = [&](QRgb p) {
        if (p != last) {
            const int d = distance(shown(p), edge);
            last = p;
            lastInside = surface ? d <= sameColour : 2 * d > reach;
        }
        return lastInside;
    };
    // Whether pixel (x, y) is still to be filled; one found outside is not looked at again.
    const uchar *bits = target->constBits();
    const qsizetype stride = target->bytesPerLine();
    const auto open = [&](int x, int y) {
        uchar &s = state[size_t(y) * size_t(width) + size_t(x)];
        if (s != Open)
            return false;
        if (inside(reinterpret_cast<const QRgb *>(bits + y * stride)[x]))
            return true;
        s = Closed;
        return false;
    };

    // Scan lines: each run is filled whole, and the runs above and below it wait on a stack.
    std::vector<QPoint> waiting{seed};
    int top = seed.y(), bottom = seed.y(), left = seed.x(), right = seed.x();
    for (qint64 runs = 0; !waiting.empty(); ++runs) {
        if (runs % 64 == 0 && canvas.overTime())
            return;
        const QPoint p = waiting.back();
        waiting.pop_back();
        const int y = p.y();
        if (!open(p.x(), y))
            continue;
        int from = p.x(), to = p.x();
        while (from > 0 && open(from - 1, y))
            --from;
        while (to + 1 < width && open(to + 1, y))
            ++to;
        std::fill_n(state.begin() + qsizetype(y) * width + from, to - from + 1, Filled);
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, from), right = std::max(right, to);
        for (const int next : {y - 1, y + 1}) {
            if (next < 0 || next >= height)
                continue;
            bool run = false;
            for (int x = from; x <= to; ++x) {
                const bool o = open(x, next);
                if (o && !run)
                    waiting.emplace_back(x, next);
                run = o;
            }
        }
    }

    // The brush fills the pixels found, clipped to them in the device's own pixels.
    const QRegion filled = regionOf(state, width, top, bottom);
    const QTransform view = painter.transform();
    painter.save();
    painter.resetTransform();
    painter.setClipRegion(filled, Qt::IntersectClip);
    painter.setTransform(view);
    const QRectF box =
            view.inverted().mapRect(QRectF(QRect(QPoint(left, top), QPoint(right, bottom))));
    fill(canvas, dc, Outline(QPolygonF(box), true, Qt::OddEvenFill), dc.brush);
    painter.restore();
}

} // namespace picture::wmf
