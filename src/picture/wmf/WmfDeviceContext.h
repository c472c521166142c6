#pragma once

// The drawing state a record is drawn with, as plain values.

#include "picture/wmf/WmfMapping.h"

#include <QByteArray>
#include <QColor>
#include <QtGlobal>

namespace picture::wmf {

struct Bitmap;
struct FontRequest;

struct Pen
{
    quint16 style = 0; // gdi::PenStyle bits
    double width = 0; // in device units of the player
    QColor colour;
};

struct Brush
{
    quint16 style = 1; // gdi::BrushStyle; none by default
    quint16 hatch = 0;
    QColor colour;
    const Bitmap *bitmap = nullptr; // for pattern brushes, when there is one to draw
};

struct DeviceContext
{
    Mapping mapping;
    Pen pen;
    Brush brush;
    const FontRequest *font = nullptr; // never null while drawing
    QColor textColour;
    QColor background;
    bool opaqueBackground = false;
    int rop2 = 13; // gdi::Rop2
    // Filled pixel for pixel as raster operations fill, without antialiasing.
    bool aliased = false;
    bool winding = false;
    quint16 textAlign = 0;
    int charExtra = 0; // in logical units
    // SetTextJustification: extra logical units spread over so many breaks of the next text.
    int breakExtra = 0;
    int breakCount = 0;
};

} // namespace picture::wmf

#include <vector>

namespace picture::wmf {

struct Metafile;
struct Record;

// The objects a device context has selected, followed from the records as Windows keeps them:
// SaveDC keeps the selected objects themselves, so RestoreDC brings them back even when their
// table slot has since been freed and given to another. libwmf keeps only the slot. Also the
// text justification, which libwmf does not keep at all.
class SelectedObjects
{
public:
    void reset();
    // Takes in record `index` of `file`; records are to come in order, each once.
    void follow(const Metafile &file, size_t index);
    // The creating record of the selected pen, brush and font; -1 while the file has selected
    // none.
    int pen() const { return m_selected.pen; }
    int brush() const { return m_selected.brush; }
    int font() const { return m_selected.font; }
    int breakExtra() const { return m_selected.breakExtra; }
    int breakCount() const { return m_selected.breakCount; }

private:
    struct Selection
    {
        int pen = -1, brush = -1, font = -1;
        int breakExtra = 0, breakCount = 0;
    };
    std::vector<int> m_table; // per slot: the creating record, or -1 when free
    Selection m_selected;
    std::vector<Selection> m_saved;
};

// Word `i` of record `index`'s parameters as libwmf plays them (palette colours looked up);
// 0 past its end.
quint16 playedWord(const Metafile &file, size_t index, quint32 i);

// The stream with the colours of pens, brushes and flood fills taken out: the drawing takes them
// from the records, and libwmf collects every colour it reads in a list it searches one by one,
// which took a third of the time of a file with many brushes.
QByteArray withoutObjectColours(const Metafile &file);

// The function a record had in the file, before any stand-in took its place.
quint16 fileFunction(const Metafile &file, const Record &record);

} // namespace picture::wmf
