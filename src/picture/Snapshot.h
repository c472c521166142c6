#pragma once

// A file's bytes, read whole at a load: what a picture keeps and decodes from.

#include "error/Result.h"

#include <QByteArray>

#include <functional>
#include <stop_token>
#include <string>

namespace picture {

// The most bytes a picture may own now: half of what the memory available and the address space
// left still hold, so that Qt, the decoder and a render keep room beside it where a larger
// snapshot would fail half-way in some other allocation. (A 1-gigapixel camera JPEG takes some
// 300 MB, a 20000 x 20000 BMP at 24 bits 1.2 GB.)
qint64 maxSnapshotBytes();

// Reads the file at `path` (the file system's own bytes) whole, only if it names a regular file,
// and closes it again: whatever happens to the file later, the picture keeps these bytes. Never
// blocks, whatever the name stands for. Files over maxSnapshotBytes(), and files of holes (a
// sparse file that stores a small part of its size), fail with OutOfMemory before a byte of them
// is read; the others with FileNotFound, PathNotFound or PathFileAccessError. With a stop token
// that can be asked, it reads in chunks short enough on a slow medium for a prompt end once
// asked, and then fails with PathFileAccessError.
Result<QByteArray> readSnapshot(const std::string &path, const std::stop_token &stop = {});

// Bytes already held that a file of `size` bytes may equal, or none.
using HeldBytes = std::function<QByteArray(qint64 size)>;

// As above; while the file equals what `held` gives for its size it is compared a chunk at a time
// instead of being copied, and when it ends equal those bytes are returned, shared: reading a file
// anew whose bytes a picture holds takes no second copy of them, nor room under
// maxSnapshotBytes() until it turns out different.
Result<QByteArray> readSnapshot(const std::string &path, const std::stop_token &stop,
                                const HeldBytes &held);

} // namespace picture
