#include "picture/wmf/WmfTextDrawing.h"

#include "picture/wmf/WmfCanvas.h"
#include "picture/wmf/WmfDeviceContext.h"
#include "picture/wmf/WmfGdi.h"
#include "picture/wmf/WmfRecords.h"
#include "picture/wmf/WmfText.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace picture::wmf {

namespace {

// Qt 6.4 shares one FreeType face among the font engines of a font file, and sizing a raw font
// (QFontEngineFT::cloneWithSize) touches it unlocked: two plays drawing text at once crashed
// there. The window renders on several threads, so text is drawn one play at a time.
std::mutex &fontEngines()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

TextDrawing::Face &TextDrawing::face(const FontRequest &request)
{
    if (const auto known = m_byRequest.find(&request); known != m_byRequest.end())
        return **known;
    // Font records that differ only in size, width or angle share one face: a file of 8 000
    // font records took 2.6 GB with a face each. A file with more faces than these starts
    // afresh now and then.
    constexpr qsizetype mostFaces = 64;
    // What the choice of font depends on: asking fontconfig takes a millisecond.
    const QByteArray key = request.face + '\0' + char(request.pitchAndFamily)
            + char(request.charset) + char(request.italic) + QByteArray::number(request.weight);
    auto it = m_faces.find(key);
    if (it == m_faces.end()) {
        if (m_faces.size() >= mostFaces) {
            m_byRequest.clear();
            m_faces.clear();
        }
        const QFont font = fontFor(request);
        auto f = std::make_shared<Face>();
        f->font = font;
        f->metrics = QFontMetricsF(f->font);
        // Lower-case letters and the space weighted by their use in English: the average width
        // of the faces files name (OS/2 tables before version 3). Liberation's own average is
        // over all its glyphs.
        static constexpr std::pair<char, int> weights[] = {
                {'a', 64}, {'b', 14}, {'c', 27}, {'d', 35}, {'e', 100}, {'f', 20}, {'g', 14},
                {'h', 42}, {'i', 63}, {'j', 3},  {'k', 6},  {'l', 35},  {'m', 20}, {'n', 56},
                {'o', 56}, {'p', 17}, {'q', 4},  {'r', 49}, {'s', 56},  {'t', 71}, {'u', 31},
                {'v', 10}, {'w', 18}, {'x', 3},  {'y', 18}, {'z', 2},   {' ', 166}};
        for (const auto &[c, weight] : weights)
            f->averageWidth += f->metrics.horizontalAdvance(QLatin1Char(c)) * weight / 1000.0;
        f->raw = QRawFont::fromFont(f->font);
        it = m_faces.insert(key, f);
    }
    m_byRequest.insert(&request, *it);
    return **it;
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
        constexpr qsizetype mostGlyphs = 4096; // outlines of a few kilobytes each
        if (f.glyphs.size() >= mostGlyphs)
            f.glyphs.clear();
        QPainterPath path;
        path.addText(0, 0, f.font, QString(c));
        it = f.glyphs.insert(c, path);
    }
    return *it;
}

void TextDrawing::fillOutlines(Canvas &canvas, Face &f, const QString &string,
                               const std::vector<double> &starts, double start, double baseline,
                               double advanceScale, double scale, const QTransform &place,
                               const DeviceContext &dc)
{
    QPainterPath local;
    local.setFillRule(Qt::WindingFill);
    const QTransform glyphSpace = QTransform::fromScale(advanceScale, scale);
    for (qsizetype i = 0; i < string.size(); ++i) {
        const QPainterPath g = glyphSpace.map(glyph(f, string[i]));
        local.addPath(g.translated(start + starts[size_t(i)], baseline));
    }
    if (const QPainterPath glyphs = place.map(local); canvas.afford(glyphs, 1))
        canvas.painter().fillPath(glyphs, dc.textColour);
}

bool TextDrawing::drawGlyphs(QPainter &painter, Face &f, const QString &string, double pixels,
                             const std::function<QPointF(qsizetype)> &at, const QColor &colour)
{
    if (!f.raw.isValid())
        return false;
    const QList<quint32> indexes = f.raw.glyphIndexesForString(string);
    if (indexes.size() != string.size()
        || std::any_of(indexes.begin(), indexes.end(), [](quint32 g) { return g == 0; }))
        return false; // letters from other faces: the outlines have them
    // A few sizes of each face: every size is a font engine with a glyph cache of its own.
    const int key = int(std::lround(pixels * 4));
    auto it = std::find_if(f.sized.begin(), f.sized.end(),
                           [key](const auto &entry) { return entry.first == key; });
    if (it == f.sized.end()) {
        constexpr size_t mostSizes = 8;
        if (f.sized.size() >= mostSizes)
            f.sized.erase(f.sized.begin());
        QRawFont sized = f.raw;
        sized.setPixelSize(key / 4.0);
        f.sized.emplace_back(key, sized);
        it = f.sized.end() - 1;
    }
    QList<QPointF> positions;
    positions.reserve(string.size());
    for (qsizetype i = 0; i < string.size(); ++i)
        positions.append(at(i));
    QGlyphRun run;
    run.setRawFont(it->second);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter.setPen(colour);
    painter.drawGlyphRun(QPointF(0, 0), run);
    return true;
}

double TextDrawing::emWidth(const FontRequest &request, const QString &text)
{
    const std::lock_guard lock(fontEngines());
    return face(request).metrics.horizontalAdvance(text) / outlinePixels;
}

void TextDrawing::draw(Canvas &canvas, const Metafile &file, const Record &record,
                       const DeviceContext &dc, QSizeF natural, QPointF &position)
{
    const std::lock_guard lock(fontEngines());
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
    // Justification widens the breaks of text the file leaves Windows to lay out.
    const double perBreak =
            dx.empty() && dc.breakCount > 0 ? double(dc.breakExtra) / dc.breakCount * unitX : 0.0;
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
                                              : advance(f, string[i]) * advanceScale + extra
                            + (string[i] == u' ' ? perBreak : 0.0);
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

    painter.save();
    if (options & gdi::EtoClipped)
        painter.setClipRect(rect, Qt::IntersectClip);
    if (dc.opaqueBackground) {
        QPainterPath box;
        box.addRect(QRectF(start, baseline - ascent, width, ascent + descent));
        if (canvas.afford(place.map(box), 1))
            painter.fillPath(place.map(box), dc.background);
    }
    // Upright text at the face's own proportions goes through Qt's glyph cache; stretched or
    // turned text is drawn from outlines, which the cache would cut.
    const double pixels = em * kx;
    const bool upright = request.escapement == 0 && std::abs(advanceScale / scale - 1) < 0.005
            && std::abs(kx / ky - 1) < 0.005
            && painter.transform().type() <= QTransform::TxTranslate;
    if (perLetter && upright && pixels > 0.5 && pixels < 1024) {
        QRectF box(reference + QPointF(start * kx, (baseline - ascent) * ky),
                   QSizeF(width * kx, (ascent + descent) * ky));
        QPainterPath area;
        area.addRect(box);
        if (canvas.afford(area, 1)
            && !drawGlyphs(
                    painter, f, string, pixels,
                    [&](qsizetype i) {
                        return reference + QPointF((start + starts[size_t(i)]) * kx, baseline * ky);
                    },
                    dc.textColour))
            fillOutlines(canvas, f, string, starts, start, baseline, advanceScale, scale, place,
                         dc);
    } else {
        if (perLetter) {
            fillOutlines(canvas, f, string, starts, start, baseline, advanceScale, scale, place,
                         dc);
        } else {
            QPainterPath g;
            g.addText(0, 0, f.font, string);
            const QTransform glyphSpace = QTransform::fromScale(advanceScale, scale);
            if (const QPainterPath glyphs =
                        place.map(glyphSpace.map(g).translated(start, baseline));
                canvas.afford(glyphs, 1))
                painter.fillPath(glyphs, dc.textColour);
        }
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
