/*
 * Turns the player's drawing calls into painting on a canvas, with the clip, the selected objects
 * and the current position taken from the metafile's own records. A drawing call goes through
 * begin(), which follows the records up to the one being played and lets select() write pen, brush
 * and font into that call's copy of the device context. The outline or bitmap is then built and
 * handed to the canvas functions. State carries over between calls in m_followed, the clip, the
 * objects and a mask that may wait for its bitmap, so records have to be played in file order and
 * restart() has to come before they are played again.
 */
#include "picture/wmf/WmfDrawer.h"

#include "picture/wmf/WmfBitmaps.h"
#include "picture/wmf/WmfDeviceContext.h"
#include "picture/wmf/WmfFloodFill.h"
#include "picture/wmf/WmfGdi.h"
#include "picture/wmf/WmfOutline.h"
#include "picture/wmf/WmfRecords.h"
#include "picture/wmf/WmfShapes.h"

#include <QPainter>

#include <cmath>
#include <utility>

namespace picture::wmf {

Drawer::Drawer(std::shared_ptr<const Metafile> file, QSizeF natural)
    : m_file(std::move(file)), m_natural(natural)
{
    // A flood fill finds its area from pixels already drawn, so whether the file holds one has to
    // be known before the first stroke.
    m_canvas.setWholePixelPens(hasFloodFills(*m_file));
}

void Drawer::start(QPainter &painter, QSizeF view, qint64 bytesLeft)
{
    // The scale comes from the widths alone: a view 400 wide for a natural width of 200 gives 2.
    // The natural width must not be 0.
    m_canvas.start(painter, view, view.width() / m_natural.width(), bytesLeft);
}

void Drawer::restart()
{
    // text() skips a record whose end equals this. Left as it was, a file with a single text
    // record would lose its text in the second pass.
    m_lastText = 0;
    m_clip.reset(m_canvas.visible());
    // The next begin() follows the records from the first again, so all that they build up has to
    // go back to its start together with this index. m_patterns stays: its entries leave through
    // patternFreed().
    m_followed = 0;
    m_rop2 = m_rop2Before = gdi::R2CopyPen;
    m_position = QPointF();
    m_objects.reset();
    m_mask.reset();
    // begin() sets the painter's clip only when a record changes it, so one left from the pass
    // before would otherwise hold until the first clip record.
    if (m_canvas.active())
        m_canvas.painter().setClipRegion(QRegion(), Qt::NoClip); // see Clip::apply
}

// Each record is followed once between restarts. With m_followed at 5, a call for record 8 follows
// 5 to 8 and leaves 9; a second call for record 8 follows none and only selects the objects again.
bool Drawer::begin(const Record *record, DeviceContext &dc)
{
    if (!m_canvas.active())
        return false;
    const Mapping &m = dc.mapping;
    // Without a record there is nothing to follow, and the call is drawn with the state the player
    // gave. With an invalid mapping the records are left unfollowed, for a later call to catch up
    // on.
    if (!record || !m.valid)
        return m.valid;
    // The index is the distance from the start of the vector, so `record` must point into
    // m_file->records, not at a copy.
    const size_t index = size_t(record - m_file->records.data());
    bool changed = false;
    for (; m_followed <= index && m_followed < m_file->records.size(); ++m_followed) {
        // Records that only change the state may pile up by the hundred thousand before a
        // drawing; following them comes under the play's time too.
        if (m_followed % 1024 == 0 && m_canvas.overTime())
            return false;
        const Record &r = m_file->records[m_followed];
        // The records hold y before x. The position is kept up to date here because text is placed
        // from it.
        if (r.function == MoveTo || r.function == LineTo)
            m_position = QPointF(m_file->param(r, 1), m_file->param(r, 0));
        // exchange() hands back the mode being replaced. After XOR (7) and then copy (13), m_rop2
        // is 13 and m_rop2Before 7, the pair isMaskBetweenXors() looks for.
        if (r.function == SetRop2)
            m_rop2Before = std::exchange(m_rop2, playedWord(*m_file, m_followed, 0));
        changed |= m_clip.follow(*m_file, r, m);
        m_objects.follow(*m_file, m_followed);
    }
    changed |= m_clip.takeExcluded();
    // Set once after the loop, so a long row of clip records costs the painter a single change.
    if (changed)
        m_clip.apply(m_canvas.painter());
    select(dc);
    return true;
}

// `dc` is the drawing call's own copy, so what is overwritten here never reaches the player's
// state.
void Drawer::select(DeviceContext &dc)
{
    const Metafile &file = *m_file;
    const auto word = [&file](int record, quint32 i) {
        return playedWord(file, size_t(record), i);
    };
    const auto colour = [&](int record, quint32 i) {
        // Red is the low byte of the first word, green its high byte, blue the low byte of the
        // second: 0x8040 and 0x0020 give 64, 128, 32.
        const quint16 rg = word(record, i), b = word(record, i + 1);
        return QColor(rg & 0xFF, rg >> 8, b & 0xFF);
    };
    // Until the file selects its own, Windows' stock black pen and white brush.
    dc.pen = {gdi::PsSolid, 0, Qt::black};
    if (const int pen = m_objects.pen(); pen >= 0) {
        dc.pen.style = word(pen, 0);
        // A mirrored axis has a negative lx, but a width may not be negative: 3 units at -0.5 make
        // 1.5 device units.
        dc.pen.width = word(pen, 1) * std::abs(dc.mapping.lx);
        dc.pen.colour = colour(pen, 3);
    }
    // Kept before the default overwrites it, since a DIB pattern brush may have to fall back on
    // it.
    const Brush played = dc.brush;
    dc.brush = {gdi::BsSolid, 0, Qt::white, nullptr};
    if (const int brush = m_objects.brush(); brush >= 0) {
        if (file.records[size_t(brush)].function == DibCreatePatternBrush) {
            // libwmf frees the bitmap when the brush is deleted; then its own brush is drawn.
            dc.brush = played;
            if (const auto it = m_patterns.find(size_t(brush)); it != m_patterns.end()) {
                dc.brush.style = gdi::BsDibPattern;
                dc.brush.bitmap = it->second;
            }
        } else if (fileFunction(file, file.records[size_t(brush)]) == CreatePatternBrush) {
            if (const Bitmap *pattern = oldPattern(size_t(brush), dc)) {
                dc.brush.style = gdi::BsPattern;
                dc.brush.bitmap = pattern;
            } else {
                // The style is still solid from the default above, so a pattern that cannot be
                // coloured becomes flat grey.
                dc.brush.colour = Qt::gray;
            }
        } else {
            dc.brush.style = word(brush, 0);
            dc.brush.colour = colour(brush, 1);
            dc.brush.hatch = word(brush, 3);
            dc.brush.bitmap = nullptr;
        }
    }
    dc.breakExtra = m_objects.breakExtra();
    dc.breakCount = m_objects.breakCount();
    if (const int font = m_objects.font(); font >= 0 && file.records[size_t(font)].font >= 0)
        dc.font = &file.fonts[size_t(file.records[size_t(font)].font)];
}

// The result points at m_oldPattern and lasts until the next call. It is built anew for each
// drawing because the text and background colours may have changed since the last.
const Bitmap *Drawer::oldPattern(size_t index, const DeviceContext &dc)
{
    // A device-dependent bitmap of Windows 3: type, width, height, bytes a row, planes and bits
    // a pixel, a pointer, 18 bytes kept free, then the rows top first. Only the monochrome kind
    // has colours without the device's palette: its clear bits take the text colour, its set
    // bits the background, as on Windows.
    const Metafile &file = *m_file;
    const Record &record = file.records[index];
    const quint32 width = file.uparam(record, 1), height = file.uparam(record, 2);
    const quint32 rowBytes = file.uparam(record, 3);
    const quint16 planesAndBits = file.uparam(record, 4);
    constexpr quint32 bitsAt = 16; // in words
    constexpr quint32 mostSide = 256; // Windows itself uses the first 8 x 8
    // The row must hold the width (10 pixels need 2 bytes) and the record all rows: 8 rows of 2
    // bytes need 16 + 8 = 24 words. An odd byte count is rounded up to a whole word.
    if ((planesAndBits & 0xFF) != 1 || (planesAndBits >> 8) != 1 || width == 0 || height == 0
        || width > mostSide || height > mostSide || rowBytes * 8 < width
        || record.words < bitsAt + (rowBytes * height + 1) / 2)
        return nullptr;
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    const auto byteAt = [&](quint32 at) {
        const quint16 w = file.uparam(record, bitsAt + at / 2);
        return at % 2 ? w >> 8 : w & 0xFF;
    };
    const QRgb clear = dc.textColour.rgb(), set = dc.background.rgb();
    for (quint32 y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted down by
        // 5.
        for (quint32 x = 0; x < width; ++x)
            line[x] = byteAt(y * rowBytes + x / 8) >> (7 - x % 8) & 1 ? set : clear;
    }
    m_oldPattern = Bitmap{image, false};
    return &m_oldPattern;
}

void Drawer::patternMade(const Record *record, const Bitmap *bitmap)
{
    // The map does not own the bitmap, so patternFreed() has to be called before the bitmap goes;
    // select() would otherwise draw with a dead pointer.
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

bool Drawer::isMaskBetweenXors(const Record &record, const DeviceContext &dc) const
{
    // XOR strips over the shape's box, the shape in black, the same strips again: where the
    // shape is, the strips stay; around it, what was there. The mask is drawn with whatever pen
    // RestoreDC brought back, whose outline the second pass cannot take away.
    if (dc.rop2 != gdi::R2CopyPen || m_rop2 != gdi::R2CopyPen || m_rop2Before != gdi::R2XorPen
        || dc.brush.style != gdi::BsSolid || dc.brush.colour != Qt::black)
        return false;
    // The next raster operation, past the few records that only tidy the objects up.
    const std::vector<Record> &records = m_file->records;
    const size_t index = size_t(&record - records.data());
    // The first SetRop2 decides either way. For a shape at record 20, only 21 to 24 are looked at.
    // In numbers, a background of 0x30 under a strip of 0x50 becomes 0x60, and the second pass
    // brings 0x30 back; where the mask put 0, it leaves 0x50.
    for (size_t next = index + 1; next < records.size() && next <= index + 4; ++next) {
        switch (records[next].function) {
        case SetRop2:
            return playedWord(*m_file, next, 0) == gdi::R2XorPen;
        case DeleteObject:
        case SelectObject:
        case SaveDc:
            continue;
        default:
            return false;
        }
    }
    return false;
}

void Drawer::drawShape(const Record *record, DeviceContext dc, const Outline &outline)
{
    if (record && isMaskBetweenXors(*record, dc)) {
        dc.pen.style = gdi::PsNull;
        // A smoothed edge pixel would be neither black nor untouched, and the second XOR pass
        // would leave a fringe there.
        dc.aliased = true; // on the strips' own pixels
    }
    shape(m_canvas, dc, outline, true);
}

void Drawer::arc(const Record *record, DeviceContext dc)
{
    if (!begin(record, dc) || !record)
        return;
    const QPainterPath path = arcPath(*m_file, *record, dc.mapping);
    if (!path.isEmpty())
        shape(m_canvas, dc, Outline(path), record->function != Arc);
}

void Drawer::ellipse(const Record *record, DeviceContext dc, const QRectF &box)
{
    if (!begin(record, dc))
        return;
    drawShape(record, dc, Outline::ellipse(box));
}

void Drawer::line(const Record *record, DeviceContext dc, QPointF from, QPointF to)
{
    if (!begin(record, dc))
        return;
    stroke(m_canvas, dc, Outline(QPolygonF{from, to}, false, Qt::OddEvenFill));
}

void Drawer::polyline(const Record *record, DeviceContext dc, const QPolygonF &points)
{
    if (!begin(record, dc) || points.size() < 2)
        return;
    stroke(m_canvas, dc, Outline(points, false, Qt::OddEvenFill));
}

void Drawer::polygon(const Record *record, DeviceContext dc, const QPolygonF &points)
{
    if (!begin(record, dc))
        return;
    const Qt::FillRule rule = dc.winding ? Qt::WindingFill : Qt::OddEvenFill;
    if (record && record->function == PolyPolygon) {
        // All rings go into one path, so the fill rule sees them together and an inner ring can be
        // a hole.
        QPainterPath path = polyPolygonPath(m_canvas, *m_file, *record, dc.mapping);
        path.setFillRule(rule);
        if (!path.isEmpty())
            drawShape(record, dc, Outline(path));
    } else if (points.size() >= 2) {
        drawShape(record, dc, Outline(points, true, rule));
    }
}

void Drawer::rectangle(const Record *record, DeviceContext dc, const QRectF &box, QSizeF corner)
{
    if (!begin(record, dc))
        return;
    QPainterPath path;
    // `corner` is the whole corner ellipse, while Qt wants radii: 20 x 10 gives 10 and 5. If
    // either side is 0, the corners are square.
    if (corner.width() > 0 && corner.height() > 0)
        path.addRoundedRect(box, corner.width() / 2, corner.height() / 2);
    else
        path.addRect(box);
    drawShape(record, dc, Outline(path));
}

void Drawer::patBlt(const Record *record, DeviceContext dc, const QRectF &box, quint32 rop)
{
    if (begin(record, dc))
        wmf::patBlt(m_canvas, dc, box, rop);
}

void Drawer::bitmap(const Record *record, DeviceContext dc, const Bitmap *bitmap, quint32 rop)
{
    if (!begin(record, dc) || !bitmap || !record)
        return;
    const size_t index = size_t(record - m_file->records.data());
    const std::vector<Record> &records = m_file->records;
    // A mask and its bitmap, one after the other over the same place: drawn as one bitmap with
    // transparency.
    if (rop == gdi::SrcPaint && index + 1 < records.size()
        && ropOf(*m_file, records[index + 1]) == gdi::SrcAnd
        && samePlace(*m_file, *record, records[index + 1])) {
        // Nothing is drawn yet. If this is record 12, only record 13 can take the mask up; m_mask
        // keeps a Bitmap of its own, not the caller's pointer.
        m_mask = {index, *bitmap};
        return;
    }
    if (rop == gdi::SrcAnd && m_mask && m_mask->first + 1 == index) {
        const Bitmap combined = maskedBy(*bitmap, m_mask->second);
        m_mask.reset();
        drawBitmap(m_canvas, *m_file, *record, dc.mapping, combined, gdi::SrcCopy, 0);
        return;
    }
    m_mask.reset();
    drawBitmap(m_canvas, *m_file, *record, dc.mapping, *bitmap, rop, dc.brush.colour.rgb());
}

void Drawer::blit(const Record *record, DeviceContext dc, const Bitmap &bitmap, quint32 rop)
{
    if (begin(record, dc) && record) {
        m_mask.reset();
        drawBitmap(m_canvas, *m_file, *record, dc.mapping, bitmap, rop, dc.brush.colour.rgb());
    }
}

void Drawer::floodFill(const Record *record, DeviceContext dc, QPointF at)
{
    if (!begin(record, dc) || !record)
        return;
    // The mode and colour as played: a FloodFill is played in ExtFloodFill's form.
    const size_t index = size_t(record - m_file->records.data());
    const quint16 rg = playedWord(*m_file, index, 1), b = playedWord(*m_file, index, 2);
    constexpr quint16 floodFillSurface = 1;
    // The wmf:: is needed: inside the class, the plain name finds this method.
    wmf::floodFill(m_canvas, dc, at, qRgb(rg & 0xFF, rg >> 8, b & 0xFF),
                   playedWord(*m_file, index, 0) == floodFillSurface);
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
    // The path keeps Qt's odd-even rule, so the rectangles must not overlap: an area covered twice
    // would stay empty.
    QPainterPath path;
    for (const QRectF &r : rects)
        path.addRect(r);
    fill(m_canvas, dc, Outline(path), dc.brush);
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
    // What remains lies at least the frame's size inside on each side. A region of 100 x 50 with a
    // 10 x 5 frame keeps 10 to 90 across and 5 to 45 down, and the rest is painted. A frame too
    // large for the region leaves no inside, so all of it is filled.
    for (const QPointF shift : {QPointF(w, 0), QPointF(-w, 0), QPointF(0, h), QPointF(0, -h)})
        inner = inner.intersected(outer.translated(shift));
    fill(m_canvas, dc, Outline(outer.subtracted(inner)), dc.brush);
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
