#pragma once

// Windows metafiles, drawn from their vectors at whatever size the view has.

#include "error/Result.h"
#include "picture/Picture.h"

#include <QByteArray>

#include <memory>

namespace picture::wmf {

// The largest metafile open() takes; a larger one fails with OutOfMemory.
inline constexpr qsizetype maxFileBytes = qsizetype(64) * 1024 * 1024;

// Whether the first bytes of a file (4 of them suffice) look like a metafile: the placeable key,
// or a standard header of type 1 or 2 that is 9 words long.
bool isWmf(const QByteArray &head);

// Opens a whole metafile. Fails with InvalidPicture or OutOfMemory.
Result<std::shared_ptr<Source>> open(QByteArray bytes);

} // namespace picture::wmf
