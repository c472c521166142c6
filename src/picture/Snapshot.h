#pragma once

// A file's bytes, read whole at a load: what a picture keeps and decodes from.

#include "error/Result.h"

#include <QByteArray>

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

namespace picture {

// The most bytes a picture may own. A 1-gigapixel camera JPEG takes some 300 MB; under a 2 GiB
// address space (the window's hardest memory bound) this much still leaves room for Qt, the
// decoder and a render, where a larger snapshot would fail half-way in some other allocation.
inline constexpr qint64 MaxSnapshotBytes = qint64(512) << 20;

// Reads the file at `path` (the file system's own bytes) whole, only if it names a regular file,
// and closes it again: whatever happens to the file later, the picture keeps these bytes. Never
// blocks, whatever the name stands for. Files over MaxSnapshotBytes fail with OutOfMemory before
// a byte of them is read; the others with FileNotFound, PathNotFound or PathFileAccessError.
// With a stop token that can be asked, it reads in chunks short enough on a slow medium for a
// prompt end once asked, and then fails with PathFileAccessError.
Result<QByteArray> readSnapshot(const std::string &path, const std::stop_token &stop = {});

} // namespace picture
