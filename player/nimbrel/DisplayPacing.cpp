/*
 * Adapts the frame interval to how full the ring is: OnDueTick moves the high watermark, Choose
 * compares against it.
 */
#include "player/nimbrel/DisplayPacing.h"

#include <algorithm>

namespace
{
constexpr int32_t kFullLevel = 3;
constexpr int32_t kFullTicksPerDrop = 55;
constexpr int32_t kHighestWatermark = 25;
} // namespace

void DisplayPacing::OnDueTick(int32_t queued)
{
    m_emptyStreak = queued == 0 ? m_emptyStreak + 1 : 0;
    m_fullStreak = queued > kFullLevel ? m_fullStreak + 1 : 0;
    if (m_emptyStreak != 0)
        m_high += 2;
    // The first drop comes at the 54th full tick in a row, the next at the 109th.
    if ((m_fullStreak + 1) % kFullTicksPerDrop == 0)
        m_high -= 1;
    m_high = std::clamp(m_high, kFullLevel, kHighestWatermark);
}

int32_t DisplayPacing::Choose(int32_t left)
{
    // With watermarks 0 and 3, 3 frames left give kFast, 1 or 2 kNormal, 0 kSlow.
    m_code = left >= m_high ? kFast : left > m_low ? kNormal : kSlow;
    return m_code;
}

void DisplayPacing::SetWatermarks(int32_t low, int32_t high)
{
    m_low = low < 1 ? 0 : low;
    m_high = high > kHighestWatermark ? kHighestWatermark : high;
}

void DisplayPacing::Restart()
{
    m_code = kNormal;
    m_emptyStreak = 0;
    m_fullStreak = 0;
}
