#include "decoders/ts/PictureStamps.h"

#include "decoders/ts/StreamClock.h"

#include <algorithm>

void PictureStamps::Add(int64_t stamp)
{
    if (m_runs.empty() || !m_last || stamp < *m_last - kLargestStepBack || stamp > *m_last + StreamClock::kLargestGap)
        m_runs.emplace_back();
    m_last = stamp;
    auto& run = m_runs.back();
    run.insert(std::ranges::upper_bound(run, stamp), stamp);
    if (++m_count > kLimit)
    {
        m_runs.front().erase(m_runs.front().begin());
        --m_count;
        if (m_runs.front().empty())
            m_runs.pop_front();
    }
}

std::optional<int64_t> PictureStamps::Take()
{
    if (m_runs.empty())
        return std::nullopt;
    auto& run = m_runs.front();
    const int64_t stamp = run.front();
    run.erase(run.begin());
    --m_count;
    // No run is left empty, so that the oldest stamp is always the front of the first.
    if (run.empty())
        m_runs.pop_front();
    return stamp;
}

void PictureStamps::Clear()
{
    m_runs.clear();
    m_last.reset();
    m_count = 0;
}
