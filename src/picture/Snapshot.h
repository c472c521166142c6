#pragma once

#include "error/Result.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <span>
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
Result<QByteArray> readSnapshot(const std::string &path);

// Bytes already held that a file of `size` bytes may equal, or none.
using HeldBytes = std::function<QByteArray(qint64 size)>;

// As above; while the file equals what `held` gives for its size it is compared a chunk at a time
// instead of being copied, and when it ends equal those bytes are returned, shared: reading a file
// anew whose bytes a picture holds takes no second copy of them.
Result<QByteArray> readSnapshot(const std::string &path, const HeldBytes &held);

// A snapshot's bytes, as the decoders read them.
inline std::span<const std::uint8_t> bytesOf(const QByteArray &snapshot)
{
    return {reinterpret_cast<const std::uint8_t *>(snapshot.constData()),
            std::size_t(snapshot.size())};
}

} // namespace picture
