#pragma once

// The formats that Qt's image readers read (icons, PNG, PPM, ...), as pictures.

#include "error/Result.h"
#include "picture/Picture.h"

#include <QByteArray>

namespace picture {

// Loads the picture in `snapshot` (a whole file's bytes) with whichever of Qt's image readers
// recognises the content. The picture keeps the bytes and decodes them afresh at each render.
Result<Picture> loadRaster(QByteArray snapshot);

} // namespace picture
