#pragma once

#include <chrono>
#include <functional>

namespace toolkit {

// How long work may keep the user waiting before the busy cursor tells them so.
inline constexpr std::chrono::milliseconds busyPatience{100};

// Runs `work` on a thread of its own while the calling user-interface thread waits for it; when
// it takes longer than `busyPatience`, the busy cursor shows until it ends. A failure of `work`
// passes on to the caller. The user-interface thread handles nothing meanwhile, so `work` must
// not need it.
void whileBusy(const std::function<void()> &work);

} // namespace toolkit
