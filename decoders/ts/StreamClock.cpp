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
        int64_t step = (stamp90kHz - *m_last) % kStampRange;
        if (step < 0)
            step += kStampRange;
        if (step >= kStampRange / 2)
            step -= kStampRange;
        *m_last += step;
    }
    return *m_last * 1000 / 9;
}

int64_t StreamClock::Next(std::optional<int64_t> stamp, int64_t duration)
{
    if (!m_started)
    {
        m_started = true;
        m_time = 0;
        m_stamp = stamp.value_or(0);
        m_duration = duration;
        return 0;
    }
    const int64_t expected = m_time + m_duration;
    const int64_t expectedStamp = m_stamp + m_duration;
    int64_t time = expected;
    // Within a frame of where the stream should be: there. Further ahead: a gap, which the time keeps. Back, or too
    // far ahead: the stamp is the new reference, and the time goes on.
    if (stamp && *stamp - expectedStamp > m_duration && *stamp - expectedStamp <= kLargestGap)
        time = expected + (*stamp - expectedStamp);
    m_stamp = stamp.value_or(expectedStamp);
    m_time = time;
    m_duration = duration;
    return time;
}
