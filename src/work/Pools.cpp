#include "work/Pools.h"

#include <algorithm>
#include <thread>

namespace work {

Pools &pools()
{
    // A few render threads, so that a superseded render that has not yet seen its stop token
    // does not hold up the one that replaced it; each may borrow a helper. On one core a helper
    // gains nothing.
    static Pools made = [] {
        const int cores = int(std::max(1U, std::thread::hardware_concurrency()));
        const int renders = std::max(2, cores / 2);
        const int helpers = cores >= 2 ? renders : 0;
        return Pools{Pool({2, false}), Pool({renders, false}), Pool({helpers, false}),
                     Pool({1, true}), Pool({cores >= 2 ? 1 : 0, true})};
    }();
    return made;
}

} // namespace work
