#pragma once

// The check of a PNG's chunks that keeps libpng from printing about a damaged file.

#include <QByteArrayView>

namespace picture {

// Whether a PNG file has whole chunks of well-formed types whose checksums hold, up to its end
// chunk, and each PNG entry of an icon or cursor up to its pixel data (what Qt's reader reads of
// the entries it does not show): libpng prints to the standard error for what does not, before
// Qt's reader hears of it, so such a file is turned away first. Anything else counts as intact.
bool pngChunksIntact(QByteArrayView bytes);

} // namespace picture
