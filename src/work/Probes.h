#pragma once

// Counters over the work off the window's thread, of the whole process, for the drivers and
// tests that wait for it; the program itself never reads them.

namespace work {

// Renders of shown pictures asked for and not yet delivered or dropped: until it is 0, what the
// window shows is not final.
int rendersPending();
// Besides those, the work a shown picture leads to (rendering its neighbours ahead, the call
// that tells the window it was shown): until it is 0, the window is not idle.
int workPending();
// Renders of shown pictures that ran to the end and drew their picture, delivered or not.
int rendersDrawn();
// Pictures rendered ahead to the end.
int aheadDrawn();
// Input that a program posted while the window waited, held and not yet handled: until it is
// 0, what the window shows may still change.
int inputHeld();

// What the counters are told, by the work room alone.
namespace probes {
void renderAsked();
void renderSettled(); // delivered or dropped
void renderDrew();
void aheadDrew();
void inputHeld(int change);
} // namespace probes

// Counts as work pending for as long as it lives.
class PendingWork
{
public:
    PendingWork();
    ~PendingWork();
    PendingWork(const PendingWork &) = delete;
    PendingWork &operator=(const PendingWork &) = delete;
    PendingWork(PendingWork &&) = delete;
    PendingWork &operator=(PendingWork &&) = delete;
};

} // namespace work
