#include "decoders/ts/PictureStamps.h"

#include "decoders/ts/StreamClock.h"

#include <algorithm>

void PictureStamps::Add(int64_t stamp)
{
    const win::Lock lock{m_lock};
    if (!m_stamps.empty() &&
        (stamp < m_stamps.front() - StreamClock::kLargestGap || stamp > m_stamps.back() + StreamClock::kLargestGap))
        m_stamps.clear();
    m_stamps.insert(std::ranges::upper_bound(m_stamps, stamp), stamp);
    if (m_stamps.size() > kLimit)
        m_stamps.erase(m_stamps.begin());
}

std::optional<int64_t> PictureStamps::Take()
{
    const win::Lock lock{m_lock};
    if (m_stamps.empty())
        return std::nullopt;
    const int64_t stamp = m_stamps.front();
    m_stamps.erase(m_stamps.begin());
    return stamp;
}

void PictureStamps::Clear()
{
    const win::Lock lock{m_lock};
    m_stamps.clear();
}
