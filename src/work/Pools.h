#pragma once

// The program's threads: every job that runs off the window's thread runs on one of these.

#include "picture/Picture.h"
#include "work/Pool.h"

namespace work {

struct Pools
{
    Pool waits; // loads and listings a person waits for, one at a time
    Pool renders; // renders of shown pictures
    Pool renderHelpers; // what those renders borrow to overlap decoding and resampling
    Pool ahead; // work ahead, which gives way to everything else
    Pool aheadHelpers; // what the work ahead borrows, giving way as well
    int cores = 1; // this process may run on
};

// Made on first use, sized by the cores; they end with the program.
Pools &pools();

// A pool's threads as a render's helpers.
class PoolHelpers final : public picture::Helpers
{
public:
    explicit PoolHelpers(Pool &pool) : m_pool(pool) { }
    bool startNow(std::function<void()> &job) override { return m_pool.startNow(job); }
    int most() const override { return m_pool.threads(); }

private:
    Pool &m_pool;
};

} // namespace work
