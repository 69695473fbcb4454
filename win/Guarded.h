#pragma once

#include "win/CriticalSection.h"

#include <utility>

namespace win
{

/// A value that threads share by copying it in and out under its own lock.
template <class T>
class Guarded
{
public:
    T Get() const
    {
        const Lock lock{m_lock};
        return m_value;
    }

    void Set(T value)
    {
        const Lock lock{m_lock};
        m_value = std::move(value);
    }

private:
    mutable CriticalSection m_lock;
    T m_value{};
};

} // namespace win
