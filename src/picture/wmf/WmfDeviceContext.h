#pragma once

#include "picture/wmf/WmfMapping.h"

#include <QColor>
#include <QtGlobal>

// The drawing state a record is drawn with, as plain values.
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
    bool winding = false;
    quint16 textAlign = 0;
    int charExtra = 0; // in logical units
};

} // namespace picture::wmf
