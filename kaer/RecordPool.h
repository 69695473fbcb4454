#pragma once

#include "win/CriticalSection.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace kaer
{

/// Records made once and reused: taking one normally allocates nothing, and a record is freed only with the pool, so
/// a pointer to it never dangles while the pool lives. The pool grows to the most records ever in use at once.
template <class Record>
class CRecordPool
{
public:
    explicit CRecordPool(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            m_free.push_back(Make());
    }

    /// Throws std::bad_alloc when a record must be made and cannot.
    Record* Take()
    {
        const win::Lock lock{m_lock};
        Record* record = m_free.empty() ? Make() : m_free.back();
        if (!m_free.empty())
            m_free.pop_back();
        m_inUse.push_back(record);
        return record;
    }

    void GiveBack(Record* record)
    {
        const win::Lock lock{m_lock};
        std::erase(m_inUse, record);
        m_free.push_back(record);
    }

    /// A copy of the records in use.
    std::vector<Record*> InUse() const
    {
        const win::Lock lock{m_lock};
        return m_inUse;
    }

private:
    Record* Make()
    {
        m_all.push_back(std::make_unique<Record>());
        return m_all.back().get();
    }

    mutable win::CriticalSection m_lock;
    std::vector<std::unique_ptr<Record>> m_all; ///< under m_lock
    std::vector<Record*> m_free;                ///< under m_lock
    std::vector<Record*> m_inUse;               ///< under m_lock
};

} // namespace kaer
