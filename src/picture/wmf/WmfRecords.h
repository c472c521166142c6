#pragma once

// A metafile's bytes, checked and evened out before libwmf sees them. Nothing here knows libwmf:
// the check guards it against what it handles badly, and the stream it gets is one it plays the
// way Windows does.

#include "error/ErrorNumber.h"

#include <QByteArray>
#include <QSizeF>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace picture::wmf {

// Record functions by their numbers in the file.
enum Function : quint16 {
    EofRecord = 0x0000,
    SaveDc = 0x001E,
    RealizePalette = 0x0035,
    SetPalEntries = 0x0037,
    CreatePalette = 0x00F7,
    SetBkMode = 0x0102,
    SetMapMode = 0x0103,
    SetRop2 = 0x0104,
    SetRelAbs = 0x0105,
    SetPolyFillMode = 0x0106,
    SetStretchBltMode = 0x0107,
    SetTextCharExtra = 0x0108,
    RestoreDc = 0x0127,
    InvertRegion = 0x012A,
    PaintRegion = 0x012B,
    SelectClipRegion = 0x012C,
    SelectObject = 0x012D,
    SetTextAlign = 0x012E,
    ResizePalette = 0x0139,
    DibCreatePatternBrush = 0x0142,
    SetLayout = 0x0149,
    DeleteObject = 0x01F0,
    CreatePatternBrush = 0x01F9,
    SetBkColor = 0x0201,
    SetTextColor = 0x0209,
    SetTextJustification = 0x020A,
    SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C,
    SetViewportOrg = 0x020D,
    SetViewportExt = 0x020E,
    OffsetWindowOrg = 0x020F,
    OffsetViewportOrg = 0x0211,
    LineTo = 0x0213,
    MoveTo = 0x0214,
    OffsetClipRgn = 0x0220,
    FillRegion = 0x0228,
    SetMapperFlags = 0x0231,
    SelectPalette = 0x0234,
    CreatePenIndirect = 0x02FA,
    CreateFontIndirect = 0x02FB,
    CreateBrushIndirect = 0x02FC,
    Polygon = 0x0324,
    Polyline = 0x0325,
    ScaleWindowExt = 0x0410,
    ScaleViewportExt = 0x0412,
    ExcludeClipRect = 0x0415,
    IntersectClipRect = 0x0416,
    Ellipse = 0x0418,
    FloodFill = 0x0419,
    Rectangle = 0x041B,
    SetPixel = 0x041F,
    FrameRegion = 0x0429,
    AnimatePalette = 0x0436,
    TextOut = 0x0521,
    PolyPolygon = 0x0538,
    ExtFloodFill = 0x0548,
    RoundRect = 0x061C,
    PatBlt = 0x061D,
    Escape = 0x0626,
    CreateRegion = 0x06FF,
    Arc = 0x0817,
    Pie = 0x081A,
    Chord = 0x0830,
    BitBlt = 0x0922,
    DibBitBlt = 0x0940,
    ExtTextOut = 0x0A32,
    StretchBlt = 0x0B23,
    DibStretchBlt = 0x0B41,
    SetDibToDev = 0x0D33,
    StretchDib = 0x0F43,
};

// Limits that keep a hostile file from taking the machine.
inline constexpr int maxSavedDcs = 1024; // libwmf saves and restores in quadratic time
inline constexpr int maxRecords = 200000; // every render plays them all
// Objects alive at once; real files keep a few dozen. libwmf looks for a free slot from the first
// each time it creates one, so 65 000 brushes took over two seconds a play.
inline constexpr int maxObjects = 4096;

// A font as the file asks for it; libwmf keeps neither the sign of the height nor the width.
struct FontRequest
{
    qint16 height = 0; // < 0: character (em) height; > 0: cell height; in logical units
    qint16 width = 0; // average character width in logical units; 0 for the face's own
    qint16 escapement = 0; // tenths of a degree, counter-clockwise
    quint16 weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    quint8 charset = 0;
    quint8 pitchAndFamily = 0;
    QByteArray face;
};

// One record of the stream libwmf plays, and where its parameters lie in the file as it was.
struct Record
{
    quint32 end = 0; // offset just past the record in `Metafile::stream`
    quint32 source = 0; // offset of its first parameter word in `Metafile::source`
    quint32 words = 0; // parameter words in the file
    quint16 function = 0;
    int font = -1; // index into `Metafile::fonts` for CreateFontIndirect
    int region = -1; // for SelectClipRegion: index of the CreateRegion record it selects
};

struct Metafile
{
    std::optional<ErrorNumber> error; // the rest is valid only without one
    QByteArray source; // the file
    QByteArray stream; // what libwmf plays
    std::vector<Record> records; // of `stream`, in order
    std::vector<FontRequest> fonts;
    bool placeable = false;
    // The natural size at 96 logical pixels to the inch, unrounded; empty when only the drawing
    // can tell (a plain metafile that never sets its window).
    QSizeF size;

    // The record libwmf has just read when its input stands at `end`; null if none.
    const Record *recordEndingAt(quint32 end) const;
    // Parameter `index` of `record` as the file has it; 0 past its end.
    qint16 param(const Record &record, quint32 index) const;
    quint16 uparam(const Record &record, quint32 index) const
    {
        return quint16(param(record, index));
    }
};

// Where the device-dependent bitmap of an old-style BitBlt or StretchBlt record that has one
// begins, in parameter words: after the raster operation and the rectangles.
quint32 bitmap16At(quint16 function);

// Checks `bytes` and builds the stream libwmf is to play. Fails (error > 0) on what is broken
// beyond repair, tolerates what real files commonly get wrong.
Metafile prepare(QByteArray bytes);

// Whether `file` flood-fills what it has drawn.
bool hasFloodFills(const Metafile &file);

} // namespace picture::wmf
