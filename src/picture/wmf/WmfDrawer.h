#pragma once

// What the player draws, call by call, in Qt's terms: each call names the record being played
// (null when unknown) and the drawing state, with points already in view pixels. Keeps the
// state that follows the records themselves and hands each call to the room that draws it.

#include "picture/wmf/WmfBitmaps.h"
#include "picture/wmf/WmfCanvas.h"
#include "picture/wmf/WmfClip.h"
#include "picture/wmf/WmfDeviceContext.h"
#include "picture/wmf/WmfGdi.h"
#include "picture/wmf/WmfTextDrawing.h"

#include <QPolygonF>
#include <QRectF>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace picture::wmf {

class Outline;
struct FontRequest;
struct Metafile;
struct Record;

class Drawer
{
public:
    Drawer(std::shared_ptr<const Metafile> file, QSizeF natural);

    // Starts a play; see Canvas::start.
    void start(QPainter &painter, QSizeF view, qint64 bytesLeft);
    void finish() { m_canvas.finish(); }
    bool active() const { return m_canvas.active(); }
    // Whether the play has used its time.
    bool overTime() const { return m_canvas.overTime(); }
    // Whether what a record builds to be drawn may take `bytes`.
    bool fits(qint64 bytes) const { return m_canvas.fits(bytes); }
    // The play begins again from its first record.
    void restart();

    void pixel(const Record *record, DeviceContext dc, QPointF at, QSizeF size,
               const QColor &colour);
    void arc(const Record *record, DeviceContext dc);
    void ellipse(const Record *record, DeviceContext dc, const QRectF &box);
    void line(const Record *record, DeviceContext dc, QPointF from, QPointF to);
    void polyline(const Record *record, DeviceContext dc, const QPolygonF &points);
    void polygon(const Record *record, DeviceContext dc, const QPolygonF &points);
    void rectangle(const Record *record, DeviceContext dc, const QRectF &box, QSizeF corner);
    void patBlt(const Record *record, DeviceContext dc, const QRectF &box, quint32 rop);
    void bitmap(const Record *record, DeviceContext dc, const Bitmap *bitmap, quint32 rop);
    // An old-style blit's own bitmap.
    void blit(const Record *record, DeviceContext dc, const Bitmap &bitmap, quint32 rop);
    // A flood fill from `at`, as its record asks.
    void floodFill(const Record *record, DeviceContext dc, QPointF at);
    void text(const Record *record, DeviceContext dc);
    void regionPaint(const Record *record, DeviceContext dc, const std::vector<QRectF> &rects);
    void regionFrame(const Record *record, DeviceContext dc, const std::vector<QRectF> &rects,
                     QSizeF frame);
    void regionClip(const Record *record, DeviceContext dc);

    // The width of `text` in ems of `request`'s font, for the player's own measures.
    double emWidth(const FontRequest &request, const QString &text);

    // The bitmap libwmf has made for the pattern brush `record` creates, and its end.
    void patternMade(const Record *record, const Bitmap *bitmap);
    void patternFreed(const Bitmap *bitmap);

private:
    // Brings the state that follows the records up to `record` and into `dc`; false when
    // nothing is to be drawn.
    bool begin(const Record *record, DeviceContext &dc);
    // The selected objects as Windows has them, in place of libwmf's.
    void select(DeviceContext &dc);
    // Whether `record` draws the black mask between two passes of XOR strips, as LibreOffice
    // writes gradients and transparent fills.
    bool isMaskBetweenXors(const Record &record, const DeviceContext &dc) const;
    // Draws `outline` with the state of `dc`, as `record` has it drawn.
    void drawShape(const Record *record, DeviceContext dc, const Outline &outline);
    // The old-style pattern brush `index` creates, in the colours of `dc`; null when it is of a
    // kind we cannot colour.
    const Bitmap *oldPattern(size_t index, const DeviceContext &dc);

    std::shared_ptr<const Metafile> m_file;
    QSizeF m_natural;
    Canvas m_canvas;
    Clip m_clip;
    SelectedObjects m_objects;
    std::map<size_t, const Bitmap *> m_patterns; // by the record that creates the brush
    Bitmap m_oldPattern; // the one being drawn with
    std::optional<std::pair<size_t, Bitmap>> m_mask; // a SRCPAINT mask and its record, waiting
    TextDrawing m_text;
    size_t m_followed = 0; // records before this one have had their say
    int m_rop2 = gdi::R2CopyPen, m_rop2Before = gdi::R2CopyPen; // as the last two SetROP2 set
    quint32 m_lastText = 0;
    QPointF m_position; // the current position, in logical units: libwmf does not move it on
};

} // namespace picture::wmf
