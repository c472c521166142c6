#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

// Text records laid out as Windows does, letter by letter, and drawn as outlines.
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
    };
    Face &face(const FontRequest &request);
    static double advance(Face &f, QChar c);
    static const QPainterPath &glyph(Face &f, QChar c);

    QHash<const FontRequest *, Face> m_faces;
};

} // namespace picture::wmf
