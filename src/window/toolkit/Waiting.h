#pragma once

#include <functional>

namespace toolkit {

// Runs `work` on a thread of its own while the user-interface thread keeps the window painting
// and answers everything but the user's input, which waits, in order, until `work` has ended
// and the caller's handler chain has gone on. When it takes longer than `busyPatience`, the
// busy cursor shows until it ends. A failure of `work` passes on to the caller. `work` must not
// touch widgets.
void keepPaintingWhile(const std::function<void()> &work);

} // namespace toolkit
