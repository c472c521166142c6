#pragma once

// How the window waits for work a person is waiting for: a load, a listing.

#include <functional>

namespace work {

// Runs `work` on the waits' pool while the window's thread keeps painting and answers
// everything but the user's input, which waits, in order, until `work` has ended and the
// caller's handler chain has gone on; messages that run window logic are held as long (see
// deliver). When it takes longer than busyPatience, the busy cursor shows until it ends. A
// failure of `work` passes on to the caller. `work` must not touch widgets. Without a thread to
// be had, `work` runs here, with the window still.
void keepPaintingWhile(const std::function<void()> &work);

} // namespace work
