#pragma once

#include <cstdint>

namespace kaer
{

/// When the maintenance thread's ticks are due on a millisecond clock that may wrap: the first at once, then each
/// one period after the one before. Between ticks the thread waits only for what is left of the period, so that a
/// wait that ends a little early does not cost a whole period.
class TickSchedule
{
public:
    explicit TickSchedule(uint32_t period) : m_period{period} {}

    /// True when a tick is due at `now`; it is then taken as run at `now`.
    bool TakeTick(uint32_t now)
    {
        if (m_started && now - m_last < m_period)
            return false;
        m_started = true;
        m_last = now;
        return true;
    }

    /// What is left of the period at `now`: how long to wait for the next tick.
    uint32_t Left(uint32_t now) const
    {
        const uint32_t passed = now - m_last;
        return !m_started || passed >= m_period ? 0 : m_period - passed;
    }

private:
    const uint32_t m_period;
    uint32_t m_last = 0;
    bool m_started = false;
};

} // namespace kaer
