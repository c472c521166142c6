#pragma once

#include <QImage>

#include <optional>

// The bitmaps of a metafile, and how they are drawn under the raster operations.
namespace picture::wmf {

class Canvas;
struct Mapping;
struct Metafile;
struct Record;

struct Bitmap
{
    QImage image; // premultiplied ARGB
    bool bottomUp = true; // rows stored bottom first, so source rectangles count from the bottom
};

// A device-independent bitmap as a record holds it: header, colours, pixels.
std::optional<Bitmap> decodeDib(const unsigned char *data, long length);

// Draws `bitmap` as the DIB `record` places it, with the ternary raster operation `rop` and
// `pattern` as the brush's colour.
void drawBitmap(Canvas &canvas, const Metafile &file, const Record &record, const Mapping &m,
                const Bitmap &bitmap, quint32 rop, QRgb pattern);

} // namespace picture::wmf
