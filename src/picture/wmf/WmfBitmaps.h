#pragma once

// The bitmaps of a metafile, and how they are drawn under the raster operations.

#include <QImage>

#include <optional>
#include <vector>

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

// A device-independent bitmap as a record holds it: header, colours, pixels. With `palette`,
// its colours are 16-bit indices into that palette (DIB_PAL_COLORS).
std::optional<Bitmap> decodeDib(const unsigned char *data, long length,
                                const std::vector<QRgb> *palette = nullptr);

// The device-dependent bitmap an old-style BitBlt or StretchBlt `record` carries, rows top first:
// a monochrome one in `text` (clear bits) and `background` (set bits), as Windows draws those
// onto colour; none when the record cannot hold its bits or the image would take more than
// `mostBytes`.
std::optional<Bitmap> decodeBitmap16(const Metafile &file, const Record &record, QRgb text,
                                     QRgb background, qint64 mostBytes);
// Whether `record` is an old-style blit that carries a bitmap, rather than a pattern blit.
bool carriesBitmap16(const Record &record);

// The logical palettes a file selects, followed through its own records: the record checks
// look colours up in them but keep no SelectPalette for the player.
class Palettes
{
public:
    explicit Palettes(const Metafile &file);
    // The palette in use at `source` (a record's first parameter in the file).
    const std::vector<QRgb> &at(quint32 source) const;

private:
    std::vector<std::vector<QRgb>> m_palettes; // the first is Windows' default
    std::vector<std::pair<quint32, size_t>> m_selected; // from offset on, palette index
};

// Whether a bitmap record's colours are palette indices.
bool usesPaletteColours(const Metafile &file, const Record &record);

// `image` with the grey levels of `mask` as its opacity: how LibreOffice writes a bitmap with
// transparency, as a SRCPAINT of the mask and a SRCAND of the image over the same place. For a
// mask of black and white, with the image white where the mask is black, this is what the two
// raster operations give; for a grey mask it is what the writer meant.
Bitmap maskedBy(const Bitmap &image, const Bitmap &mask);

// Whether `second` draws a bitmap to the same place as `first`, which comes just before it.
bool samePlace(const Metafile &file, const Record &first, const Record &second);

// The ternary raster operation of a bitmap record; SRCCOPY for those without one.
quint32 ropOf(const Metafile &file, const Record &record);

// Draws `bitmap` as the DIB `record` places it, with the ternary raster operation `rop` and
// `pattern` as the brush's colour.
void drawBitmap(Canvas &canvas, const Metafile &file, const Record &record, const Mapping &m,
                const Bitmap &bitmap, quint32 rop, QRgb pattern);

// Fills `box` (in the painter's coordinates) by the ternary raster operation `rop` of the brush
// colour `pattern` against what is drawn, which is white where nothing is drawn yet; false when
// the painter draws on something it cannot read.
bool patternBlt(Canvas &canvas, const QRectF &box, quint32 rop, QRgb pattern);

} // namespace picture::wmf
