#include "display/HoldAhead.h"

#include <algorithm>
#include <cmath>

namespace display {

void HoldAhead::stepped(Clock::time_point at, int direction)
{
    if (m_last)
        m_interval = at - *m_last;
    m_last = at;
    if (direction != m_direction)
        m_interval.reset(); // a turn starts a new hold
    m_direction = direction;
    m_quickSteps = m_interval && *m_interval <= heldPace ? m_quickSteps + 1 : 0;
}

void HoldAhead::jumped(Clock::time_point at)
{
    m_last = at;
    m_interval.reset();
    m_quickSteps = 0;
}

int HoldAhead::lead(double renderSeconds) const
{
    if (m_quickSteps < heldSteps)
        return 0;
    const double step = std::max(1e-3, std::chrono::duration<double>(*m_interval).count());
    // Half a step to spare for the load and the paint.
    const double steps = std::ceil(renderSeconds / step + 0.5);
    return int(std::clamp(steps, 1.0, double(maxLead)));
}

} // namespace display
