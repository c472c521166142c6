#include "work/Pools.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace work {

namespace {

// The cores this process may run on (taskset, cgroups' cpusets), not all the machine has.
int cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1U, std::thread::hardware_concurrency()));
}

} // namespace

Pools &pools()
{
    // A few render threads, so that a superseded render that has not yet seen its stop token
    // does not hold up the one that replaced it. A render borrows helpers to overlap decoding
    // and resampling and to decode a JPEG's stripes side by side. On one core a
    // helper gains nothing.
    static Pools made = [] {
        const int available = cores();
        const int renders = std::max(2, available / 2);
        // As many as there are cores: the row pipe takes one while the stripes take the rest.
        const int helpers = available >= 2 ? available : 0;
        return Pools{Pool({2, false}),
                     Pool({renders, false}),
                     Pool({helpers, false}),
                     Pool({1, true}),
                     Pool({available >= 2 ? 1 : 0, true}),
                     available};
    }();
    return made;
}

} // namespace work
