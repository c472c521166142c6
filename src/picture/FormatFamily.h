#pragma once

#include <QByteArrayView>

namespace picture {

// Which reader a file goes to, told from its content alone, never from its name.
enum class FormatFamily {
    Raster, // whatever Qt's image plugins may read; they have the last word
    Metafile, // a Windows metafile, with or without the placeable header
};

// The most bytes formatFamily() looks at.
inline constexpr qsizetype FormatFamilyHeadSize = 4;

FormatFamily formatFamily(QByteArrayView head);

} // namespace picture
