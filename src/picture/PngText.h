#pragma once

// PNG text chunks, cut out before Qt's reader sees them.

#include <QByteArray>

namespace picture {

// A PNG without its text chunks (tEXt, zTXt, iTXt), which nothing here shows: libpng inflates
// every compressed one on each read, up to 8 MB apiece, so a file of a thousand small ones costs
// seconds per render. Anything else, PNG or not, comes back as it was.
QByteArray withoutPngText(const QByteArray &bytes);

} // namespace picture
