#pragma once

// How far ahead of a held key the next picture is rendered.

#include <chrono>
#include <optional>
#include <string>

namespace display {

// How far ahead of a held key the next picture is rendered: so far ahead that the render,
// started now, ends before the key gets there. Without it, a key repeating faster than a large
// picture renders supersedes every render, and the field stays empty for the whole hold.
class HoldAhead
{
public:
    using Clock = std::chrono::steady_clock;

    // Steps further apart than this are a person's own: the neighbours rendered once a picture
    // is on show serve them. (X repeats a held key 25 to 30 times a second.) A hold is told from
    // two quick clicks by this many quick steps in a row.
    static constexpr std::chrono::milliseconds heldPace{250};
    static constexpr int heldSteps = 2;
    static constexpr int maxLead = 8;
    // The most rows a held key's step may move: a window kept busy handles the repeats queued
    // meanwhile in one go.
    static constexpr int maxStep = 64;

    // A step to another picture: `direction` +1 down the list, -1 up.
    void stepped(Clock::time_point at, int direction);
    // A move to a picture further off than a key steps (a click elsewhere): no hold goes on.
    void jumped(Clock::time_point at);
    int direction() const { return m_direction; }
    // 0 while no key is held; else how many steps ahead a render that takes `renderSeconds`
    // is to aim so that it is ready when the key gets there.
    int lead(double renderSeconds) const;

    std::string target; // the picture rendered ahead for the hold; empty when none

private:
    std::optional<Clock::time_point> m_last;
    std::optional<Clock::duration> m_interval;
    int m_quickSteps = 0; // in a row, in one direction
    int m_direction = 1;
};

} // namespace display
