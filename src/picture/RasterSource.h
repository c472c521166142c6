#pragma once

#include "error/Result.h"
#include "picture/Picture.h"

#include <QFile>

#include <memory>

namespace picture {

// Loads the picture in `file` (open, at its start) with whichever of Qt's image readers
// recognises the content. The picture keeps the file and decodes from it at each render.
Result<Picture> loadRaster(std::unique_ptr<QFile> file);

} // namespace picture
