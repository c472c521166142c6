#include "picture/wmf/WmfDrawer.h"

#include "picture/wmf/WmfBitmaps.h"
#include "picture/wmf/WmfDeviceContext.h"
#include "picture/wmf/WmfGdi.h"
#include "picture/wmf/WmfRecords.h"
#include "picture/wmf/WmfShapes.h"

#include <QPainter>

#include <cmath>

namespace picture::wmf {

namespace {

QPainterPath pathThrough(const QPolygonF &points)
{
    // lineTo, not addPolygon: it drops repeated points, which would turn the joins of a wide pen.
    QPainterPath path;
    if (points.isEmpty())
        return path;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

} // namespace

Drawer::Drawer(std::shared_ptr<const Metafile> file, QSizeF natural)
    : m_file(std::move(file)), m_natural(natural)
{ }

void Drawer::start(QPainter &painter, QSizeF view)
{
    m_canvas.start(painter, view, view.width() / m_natural.width());
}

void Drawer::restart()
{
    m_lastText = 0;
    m_clip.reset(m_canvas.visible());
    m_followed = 0;
    m_position = QPointF();
    m_objects.reset();
    if (m_canvas.active())
        m_canvas.painter().setClipRegion(QRegion(), Qt::NoClip); // see Clip::apply
}

bool Drawer::begin(const Record *record, DeviceContext &dc)
{
    if (!m_canvas.active())
        return false;
    const Mapping &m = dc.mapping;
    if (!record || !m.valid)
        return m.valid;
    const size_t index = size_t(record - m_file->records.data());
    bool changed = false;
    for (; m_followed <= index && m_followed < m_file->records.size(); ++m_followed) {
        // Records that only change the state may pile up by the hundred thousand before a
        // drawing; following them comes under the play's time too.
        if (m_followed % 1024 == 0 && m_canvas.overTime())
            return false;
        const Record &r = m_file->records[m_followed];
        if (r.function == MoveTo || r.function == LineTo)
            m_position = QPointF(m_file->param(r, 1), m_file->param(r, 0));
        changed |= m_clip.follow(*m_file, r, m);
        m_objects.follow(*m_file, m_followed);
    }
    changed |= m_clip.takeExcluded();
    if (changed)
        m_clip.apply(m_canvas.painter());
    select(dc);
    return true;
}

void Drawer::select(DeviceContext &dc) const
{
    const Metafile &file = *m_file;
    const auto word = [&file](int record, quint32 i) {
        return playedWord(file, size_t(record), i);
    };
    const auto colour = [&](int record, quint32 i) {
        const quint16 rg = word(record, i), b = word(record, i + 1);
        return QColor(rg & 0xFF, rg >> 8, b & 0xFF);
    };
    if (const int pen = m_objects.pen(); pen >= 0) {
        dc.pen.style = word(pen, 0);
        dc.pen.width = std::max<quint16>(1, word(pen, 1)) * std::abs(dc.mapping.lx);
        dc.pen.colour = colour(pen, 3);
    }
    if (const int brush = m_objects.brush(); brush >= 0) {
        if (file.records[size_t(brush)].function == DibCreatePatternBrush) {
            // libwmf frees the bitmap when the brush is deleted; then its own brush stays.
            if (const auto it = m_patterns.find(size_t(brush)); it != m_patterns.end()) {
                dc.brush.style = gdi::BsDibPattern;
                dc.brush.bitmap = it->second;
            }
        } else {
            dc.brush.style = word(brush, 0);
            dc.brush.colour = colour(brush, 1);
            dc.brush.hatch = word(brush, 3);
            dc.brush.bitmap = nullptr;
        }
    }
    if (const int font = m_objects.font(); font >= 0 && file.records[size_t(font)].font >= 0)
        dc.font = &file.fonts[size_t(file.records[size_t(font)].font)];
}

void Drawer::patternMade(const Record *record, const Bitmap *bitmap)
{
    if (record && record->function == DibCreatePatternBrush)
        m_patterns[size_t(record - m_file->records.data())] = bitmap;
}

void Drawer::patternFreed(const Bitmap *bitmap)
{
    std::erase_if(m_patterns, [bitmap](const auto &entry) { return entry.second == bitmap; });
}

void Drawer::pixel(const Record *record, DeviceContext dc, QPointF at, QSizeF size,
                   const QColor &colour)
{
    if (begin(record, dc))
        m_canvas.painter().fillRect(QRectF(at, size), colour);
}

void Drawer::arc(const Record *record, DeviceContext dc)
{
    if (!begin(record, dc) || !record)
        return;
    const QPainterPath path = arcPath(*m_file, *record, dc.mapping);
    if (!path.isEmpty())
        shape(m_canvas, dc, path, record->function != Arc);
}

void Drawer::ellipse(const Record *record, DeviceContext dc, const QRectF &box)
{
    if (!begin(record, dc))
        return;
    QPainterPath path;
    path.addEllipse(box);
    shape(m_canvas, dc, path, true);
}

void Drawer::line(const Record *record, DeviceContext dc, QPointF from, QPointF to)
{
    if (!begin(record, dc))
        return;
    QPainterPath path(from);
    path.lineTo(to);
    stroke(m_canvas, dc, path);
}

void Drawer::polyline(const Record *record, DeviceContext dc, const QPolygonF &points)
{
    if (!begin(record, dc) || points.size() < 2)
        return;
    stroke(m_canvas, dc, pathThrough(points));
}

void Drawer::polygon(const Record *record, DeviceContext dc, const QPolygonF &points)
{
    if (!begin(record, dc) || points.size() < 2)
        return;
    QPainterPath path;
    if (record && record->function == PolyPolygon) {
        path = polyPolygonPath(*m_file, *record, dc.mapping);
    } else {
        path = pathThrough(points);
        path.closeSubpath();
    }
    path.setFillRule(dc.winding ? Qt::WindingFill : Qt::OddEvenFill);
    shape(m_canvas, dc, path, true);
}

void Drawer::rectangle(const Record *record, DeviceContext dc, const QRectF &box, QSizeF corner)
{
    if (!begin(record, dc))
        return;
    QPainterPath path;
    if (corner.width() > 0 && corner.height() > 0)
        path.addRoundedRect(box, corner.width() / 2, corner.height() / 2);
    else
        path.addRect(box);
    shape(m_canvas, dc, path, true);
}

void Drawer::patBlt(const Record *record, DeviceContext dc, const QRectF &box, quint32 rop)
{
    if (begin(record, dc))
        wmf::patBlt(m_canvas, dc, box, rop);
}

void Drawer::bitmap(const Record *record, DeviceContext dc, const Bitmap *bitmap, quint32 rop)
{
    if (begin(record, dc) && bitmap && record)
        drawBitmap(m_canvas, *m_file, *record, dc.mapping, *bitmap, rop, dc.brush.colour.rgb());
}

void Drawer::text(const Record *record, DeviceContext dc)
{
    // libwmf splits text with spacing into one call a letter; the record is drawn whole once.
    if (!m_canvas.active() || !record || record->end == m_lastText)
        return;
    m_lastText = record->end;
    if (begin(record, dc))
        m_text.draw(m_canvas, *m_file, *record, dc, m_natural, m_position);
}

void Drawer::regionPaint(const Record *record, DeviceContext dc, const std::vector<QRectF> &rects)
{
    if (!begin(record, dc))
        return;
    QPainterPath path;
    for (const QRectF &r : rects)
        path.addRect(r);
    fill(m_canvas, dc, path, dc.brush);
}

void Drawer::regionFrame(const Record *record, DeviceContext dc, const std::vector<QRectF> &rects,
                         QSizeF frame)
{
    if (!begin(record, dc))
        return;
    QPainterPath outer;
    for (const QRectF &r : rects)
        outer.addRect(r);
    const double w = frame.width(), h = frame.height();
    QPainterPath inner = outer;
    for (const QPointF shift : {QPointF(w, 0), QPointF(-w, 0), QPointF(0, h), QPointF(0, -h)})
        inner = inner.intersected(outer.translated(shift));
    fill(m_canvas, dc, outer.subtracted(inner), dc.brush);
}

void Drawer::regionClip(const Record *record, DeviceContext dc)
{
    begin(record, dc); // the clip follows the records themselves
}

double Drawer::emWidth(const FontRequest &request, const QString &text)
{
    return m_text.emWidth(request, text);
}

} // namespace picture::wmf
