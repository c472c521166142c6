/*
 * Process-wide atomic counts, raised through the probes functions and PendingWork and read by the
 * plain getters, from any thread without a lock.
 */
#include "work/Probes.h"

#include <atomic>

namespace work {

namespace {

std::atomic<int> pending{0};
std::atomic<int> otherWork{0};
std::atomic<int> drawn{0};
std::atomic<int> drawnAhead{0};
std::atomic<int> heldInput{0};

} // namespace

int rendersPending()
{
    return pending.load();
}

int workPending()
{
    // Two separate loads, not one snapshot; one render pending and two PendingWork alive give 3.
    return pending.load() + otherWork.load();
}

int rendersDrawn()
{
    return drawn.load();
}

int aheadDrawn()
{
    return drawnAhead.load();
}

int inputHeld()
{
    return heldInput.load();
}

namespace probes {

void renderAsked()
{
    ++pending;
}

void renderSettled()
{
    --pending;
}

void renderDrew()
{
    ++drawn;
}

void aheadDrew()
{
    ++drawnAhead;
}

void inputHeld(int change)
{
    // Signed: HeldInputCount adds 1 when made and -1 when destroyed.
    heldInput += change;
}

} // namespace probes

PendingWork::PendingWork()
{
    ++otherWork;
}

PendingWork::~PendingWork()
{
    // Copy and move are deleted, so each increment is undone once.
    --otherWork;
}

} // namespace work
