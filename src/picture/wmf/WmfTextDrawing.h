#pragma once

// Text records laid out as Windows does, letter by letter, and drawn as outlines.

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QRawFont>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QTransform;

namespace picture::wmf {

class Canvas;
struct DeviceContext;
struct FontRequest;
struct Metafile;
struct Record;

class TextDrawing
{
public:
    // Draws the TextOut or ExtTextOut `record`; moves `position` (in logical units) when the
    // text says so. `natural` is the picture's size at 100 %.
    void draw(Canvas &canvas, const Metafile &file, const Record &record, const DeviceContext &dc,
              QSizeF natural, QPointF &position);
    // The width of `text` in ems of `request`'s font.
    double emWidth(const FontRequest &request, const QString &text);

private:
    struct Face
    {
        QFont font;
        QFontMetricsF metrics{QFont()};
        double averageWidth = 0; // as Windows has it, in outline pixels
        QHash<QChar, QPainterPath> glyphs;
        QHash<QChar, double> advances;
        QRawFont raw; // for upright text through Qt's glyph cache
        std::vector<std::pair<int, QRawFont>> sized; // by quarter pixels
    };
    Face &face(const FontRequest &request);
    static double advance(Face &f, QChar c);
    static const QPainterPath &glyph(Face &f, QChar c);
    static void fillOutlines(Canvas &canvas, Face &f, const QString &string,
                             const std::vector<double> &starts, double start, double baseline,
                             double advanceScale, double scale, const QTransform &place,
                             const DeviceContext &dc);
    // Draws the letters of `string` at `at(i)` in view pixels; false when the face lacks one.
    static bool drawGlyphs(QPainter &painter, Face &f, const QString &string, double pixels,
                           const std::function<QPointF(qsizetype)> &at, const QColor &colour);

    QHash<QByteArray, std::shared_ptr<Face>> m_faces; // by what the choice of font depends on
    QHash<const FontRequest *, std::shared_ptr<Face>> m_byRequest;
};

} // namespace picture::wmf
