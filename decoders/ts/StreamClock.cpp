/*
 * Unwraps 33-bit stamps and derives a stream's output time from stamps. StreamClock works out the
 * stamp it expects from the last stamp and duration, and Next compares the real one with it to go
 * on, leave a gap or refuse the frame.
 */
#include "decoders/ts/StreamClock.h"

namespace
{

constexpr int64_t kStampRange = int64_t{1} << 33;

} // namespace

int64_t StampUnwrapper::Unwrap(int64_t stamp90kHz)
{
    stamp90kHz &= kStampRange - 1;
    if (!m_last)
    {
        m_last = stamp90kHz;
    }
    else
    {
        // Takes the shorter way round the 33-bit circle: from 8589934590 to a stamp of 3 the step
        // is 5, not almost the whole range back.
        int64_t step = (stamp90kHz - *m_last) % kStampRange;
        if (step < 0)
            step += kStampRange;
        if (step >= kStampRange / 2)
            step -= kStampRange;
        *m_last += step;
    }
    // 90000 ticks, one second, give 10'000'000 units.
    return *m_last * 1000 / 9;
}

std::optional<int64_t> StreamClock::ExpectedStamp() const
{
    if (!m_stamp)
        return std::nullopt;
    return *m_stamp + m_duration;
}

void StreamClock::Pass(std::optional<int64_t> stamp, int64_t duration)
{
    if (m_started)
        return;
    m_stamp = stamp ? stamp : ExpectedStamp();
    m_duration = duration;
}

void StreamClock::Rebase()
{
    m_stamp.reset();
}

std::optional<int64_t> StreamClock::Next(std::optional<int64_t> stamp, int64_t duration)
{
    const std::optional<int64_t> expectedStamp = ExpectedStamp();
    if (!m_started)
    {
        m_started = true;
        m_time = 0;
        m_stamp = stamp ? stamp : expectedStamp;
        m_duration = duration;
        return 0;
    }
    const int64_t expected = m_time + m_duration;
    int64_t time = expected;
    if (stamp && expectedStamp)
    {
        const int64_t offset = *stamp - *expectedStamp;
        const int64_t half = m_duration / 2;
        if (offset < 0 && -offset >= half && -offset < kRepeatWindow)
            return std::nullopt;
        // With a duration of 400000, an offset of 150000 adds nothing, while one of 400000 moves
        // the time on by 800000 in all.
        if (offset > 0 && offset >= half && offset <= kLargestGap)
            time = expected + offset;
    }
    m_stamp = stamp ? stamp : expectedStamp;
    m_time = time;
    m_duration = duration;
    return time;
}
