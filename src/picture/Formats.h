#pragma once

// The formats the loader reads: one table, each format told by its first bytes beside the reader
// that opens it, asked in turn by the loader and by the work ahead.

#include "error/Result.h"
#include "picture/Picture.h"

#include <QByteArray>
#include <QByteArrayView>

#include <span>

namespace picture {

// Which kind of reader a file goes to, told from its content alone, never from its name.
enum class FormatFamily {
    Raster, // the raster engine's, or whatever Qt's image plugins may read
    Metafile, // a Windows metafile, with or without the placeable header
};

struct Format
{
    const char *name;
    // Whether a file's first bytes (at most FormatHeadSize of them) are this format's.
    bool (*sniff)(QByteArrayView head);
    // Opens a whole file's bytes; the picture keeps them.
    Result<Picture> (*open)(QByteArray snapshot);
    FormatFamily family;
    // Whether the work ahead renders it. A metafile draws its text through Qt's font machinery,
    // whose locks the window's own painting shares: a nice thread holding them stalls the
    // picture a person clicked next (a 12 MP JPEG beside a text-heavy metafile took 1.3 times
    // as long). Metafiles draw fast enough on demand.
    bool drawnAhead;
};

// The most bytes a sniffer looks at.
inline constexpr qsizetype FormatHeadSize = 4;

// Every format, in the order they are asked; the last, Qt's image readers, takes whatever the
// others do not, and has the last word on it.
std::span<const Format> formats();
// The format of the file whose first bytes are `head`.
const Format &formatOf(QByteArrayView head);
FormatFamily formatFamily(QByteArrayView head);

} // namespace picture
