#pragma once

#include "win/Handle.h"

#include <stdexcept>

namespace win
{

/// An unnamed event, not signalled at first. Construction throws when the system has none to give.
class Event
{
public:
    enum Kind
    {
        AutoReset,
        ManualReset
    };

    explicit Event(Kind kind) : m_handle{CreateEventW(nullptr, kind == ManualReset, FALSE, nullptr)}
    {
        if (!m_handle)
            throw std::runtime_error{"CreateEvent failed"};
    }

    void Set() const { SetEvent(Get()); }
    void Reset() const { ResetEvent(Get()); }
    /// True when the event was signalled in time.
    bool Wait(DWORD milliseconds = INFINITE) const { return WaitForSingleObject(Get(), milliseconds) == WAIT_OBJECT_0; }
    HANDLE Get() const { return m_handle.Get(); }

private:
    Handle m_handle;
};

} // namespace win
