#include "picture/wmf/WmfTextDrawing.h"

#include "picture/wmf/WmfCanvas.h"
#include "picture/wmf/WmfDeviceContext.h"
#include "picture/wmf/WmfGdi.h"
#include "picture/wmf/WmfRecords.h"
#include "picture/wmf/WmfText.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace picture::wmf {

namespace {

// Path elements of one text record: the longest real strings take a few thousand.
constexpr int mostTextElements = 1 << 20;
// Faces kept at once; real files name a handful.
constexpr qsizetype mostFaces = 256;

} // namespace

TextDrawing::Face &TextDrawing::face(const FontRequest &request)
{
    auto it = m_faces.find(&request);
    if (it == m_faces.end()) {
        // Every font record has a face of its own, with its outlines: a file of thousands of
        // them must not keep them all, play after play.
        if (m_faces.size() >= mostFaces)
            m_faces.clear();
        Face f;
        f.font = fontFor(request);
        f.metrics = QFontMetricsF(f.font);
        // Lower-case letters and the space weighted by their use in English: the average width
        // of the faces files name (OS/2 tables before version 3). Liberation's own average is
        // over all its glyphs.
        static constexpr std::pair<char, int> weights[] = {
                {'a', 64}, {'b', 14}, {'c', 27}, {'d', 35}, {'e', 100}, {'f', 20}, {'g', 14},
                {'h', 42}, {'i', 63}, {'j', 3},  {'k', 6},  {'l', 35},  {'m', 20}, {'n', 56},
                {'o', 56}, {'p', 17}, {'q', 4},  {'r', 49}, {'s', 56},  {'t', 71}, {'u', 31},
                {'v', 10}, {'w', 18}, {'x', 3},  {'y', 18}, {'z', 2},   {' ', 166}};
        for (const auto &[c, weight] : weights)
            f.averageWidth += f.metrics.horizontalAdvance(QLatin1Char(c)) * weight / 1000.0;
        it = m_faces.insert(&request, f);
    }
    return *it;
}

double TextDrawing::advance(Face &f, QChar c)
{
    auto it = f.advances.find(c);
    if (it == f.advances.end())
        it = f.advances.insert(c, f.metrics.horizontalAdvance(c));
    return *it;
}

const QPainterPath &TextDrawing::glyph(Face &f, QChar c)
{
    auto it = f.glyphs.find(c);
    if (it == f.glyphs.end()) {
        QPainterPath path;
        path.addText(0, 0, f.font, QString(c));
        it = f.glyphs.insert(c, path);
    }
    return *it;
}

double TextDrawing::emWidth(const FontRequest &request, const QString &text)
{
    return face(request).metrics.horizontalAdvance(text) / outlinePixels;
}

void TextDrawing::draw(Canvas &canvas, const Metafile &file, const Record &record,
                       const DeviceContext &dc, QSizeF natural, QPointF &position)
{
    const Mapping &m = dc.mapping;
    const FontRequest &request = *dc.font;
    const auto p = [&](quint32 i) { return file.param(record, i); };
    const auto up = [&](quint32 i) { return file.uparam(record, i); };
    QPainter &painter = canvas.painter();

    const bool ext = record.function == ExtTextOut;
    const quint32 length = ext ? up(2) : up(0);
    const quint16 options = ext ? up(3) : 0;
    const bool hasRect = options & (gdi::EtoOpaque | gdi::EtoClipped);
    const quint32 stringAt = ext ? (hasRect ? 8 : 4) : 1;
    const quint32 stringWords = (length + 1) / 2;
    const QRectF rect =
            hasRect ? QRectF(m.logical(p(4), p(5)), m.logical(p(6), p(7))).normalized() : QRectF();
    if (options & gdi::EtoOpaque)
        painter.fillRect(rect, dc.background);
    if (length == 0)
        return;
    const QByteArray bytes =
            file.source.mid(qsizetype(record.source) + 2 * qsizetype(stringAt), length);
    const QString string = decodeText(bytes, request);
    std::vector<double> dx;
    if (ext && record.words >= stringAt + stringWords + length && !isMultiByte(request)) {
        for (quint32 i = 0; i < length; ++i)
            dx.push_back(std::abs(double(p(stringAt + stringWords + i))));
    }

    const quint16 align = dc.textAlign;
    Face &f = face(request);
    // Sizes along the text in pixels of the picture at its natural size; the view stretches them.
    const double kx = canvas.view().width() / natural.width();
    const double ky = canvas.view().height() / natural.height();
    const double unitX = std::abs(m.unitX()) / kx;
    const double unitY = std::abs(m.unitY()) / ky;
    const double cell = f.metrics.ascent() + f.metrics.descent();
    double em = 12.0;
    if (request.height < 0)
        em = -request.height * unitY;
    else if (request.height > 0 && cell > 0)
        em = request.height * unitY * outlinePixels / cell; // a cell height, leading included
    const double scale = em / outlinePixels;
    double stretch = 1.0;
    if (request.width != 0 && f.averageWidth > 0)
        stretch = std::abs(request.width) * unitX / (f.averageWidth * scale);
    const double advanceScale = scale * stretch;

    // Where each letter starts along the baseline.
    std::vector<double> starts;
    double width = 0;
    const double extra = dc.charExtra * unitX;
    // Letters one by one from outlines made once: Windows neither kerns nor joins them, except
    // in scripts that join, which are laid out whole.
    const bool joining = std::any_of(string.begin(), string.end(), [](QChar c) {
        return c.unicode() >= 0x0590 && c.unicode() < 0x1000;
    });
    const bool perLetter = !joining;
    if (perLetter) {
        for (qsizetype i = 0; i < string.size(); ++i) {
            starts.push_back(width);
            width += i < qsizetype(dx.size()) ? dx[size_t(i)] * unitX
                                              : advance(f, string[i]) * advanceScale + extra;
        }
    } else {
        width = f.metrics.horizontalAdvance(string) * advanceScale;
    }

    const quint32 at = ext ? 0 : 1 + stringWords;
    const QPointF reference = align & gdi::TaUpdateCp ? m.logical(position.x(), position.y())
                                                      : m.logical(p(at + 1), p(at));

    double start = 0;
    if ((align & gdi::TaCenter) == gdi::TaCenter)
        start = -width / 2;
    else if (align & gdi::TaRight)
        start = -width;
    const double ascent = f.metrics.ascent() * scale, descent = f.metrics.descent() * scale;
    double baseline = ascent; // TA_TOP
    if ((align & gdi::TaBaseline) == gdi::TaBaseline)
        baseline = 0;
    else if (align & gdi::TaBottom)
        baseline = -descent;

    QTransform place;
    place.translate(reference.x(), reference.y());
    place.scale(kx, ky);
    place.rotate(-request.escapement / 10.0);

    // Only letters that reach into the view are outlined, while the play has time, and no more
    // than a path can hold: a record may hold 32 000 letters, and mapping a path of millions of
    // elements takes gigabytes.
    const QRectF seen =
            place.inverted().mapRect(QRectF(canvas.visible())).adjusted(-em, -em, em, em);
    const auto outOfSight = [&](double from, double to) {
        return to < seen.left() || from > seen.right() || baseline + descent < seen.top()
                || baseline - ascent > seen.bottom();
    };
    QPainterPath local;
    local.setFillRule(Qt::WindingFill);
    const QTransform glyphSpace = QTransform::fromScale(advanceScale, scale);
    if (perLetter) {
        for (qsizetype i = 0; i < string.size(); ++i) {
            const double from = start + starts[size_t(i)];
            const double to = i + 1 < string.size() ? start + starts[size_t(i) + 1] : start + width;
            if (outOfSight(std::min(from, to), std::max(from, to)))
                continue;
            if ((i % 256 == 0 && canvas.overTime()) || local.elementCount() > mostTextElements)
                break;
            const QPainterPath g = glyphSpace.map(glyph(f, string[i]));
            local.addPath(g.translated(start + starts[size_t(i)], baseline));
        }
    } else {
        QPainterPath g;
        g.addText(0, 0, f.font, string);
        local.addPath(glyphSpace.map(g).translated(start, baseline));
    }
    QPainterPath lines;
    if (request.underline) {
        lines.addRect(QRectF(start, baseline + f.metrics.underlinePos() * scale, width,
                             std::max(f.metrics.lineWidth() * scale, 0.5)));
    }
    if (request.strikeOut) {
        lines.addRect(QRectF(start, baseline - f.metrics.strikeOutPos() * scale, width,
                             std::max(f.metrics.lineWidth() * scale, 0.5)));
    }

    painter.save();
    if (options & gdi::EtoClipped)
        painter.setClipRect(rect, Qt::IntersectClip);
    if (dc.opaqueBackground) {
        QPainterPath box;
        box.addRect(QRectF(start, baseline - ascent, width, ascent + descent));
        if (canvas.afford(place.map(box), 1))
            painter.fillPath(place.map(box), dc.background);
    }
    if (const QPainterPath glyphs = place.map(local); canvas.afford(glyphs, 1))
        painter.fillPath(glyphs, dc.textColour);
    if (const QPainterPath strokes = place.map(lines);
        !lines.isEmpty() && canvas.afford(strokes, 1))
        painter.fillPath(strokes, dc.textColour);
    painter.restore();

    // Windows moves the current position past left-aligned text and back before right-aligned.
    if (align & gdi::TaUpdateCp && (align & gdi::TaCenter) != gdi::TaCenter) {
        const QPointF advance =
                place.map(QPointF(align & gdi::TaRight ? -width : width, 0)) - place.map(QPointF());
        position += QPointF(advance.x() / m.unitX(), advance.y() / m.unitY());
    }
}

} // namespace picture::wmf
