#pragma once

#include "win/Handle.h"

#include <functional>

namespace win
{

/// One Win32 thread, joined at destruction. Unlike std::thread it leaves nothing behind in a DLL that is unloaded.
class Thread
{
public:
    Thread() = default;
    ~Thread() { Join(); }

    /// Runs `body` on a new thread; an exception that escapes it ends only that thread.
    /// False when no thread could be made, or when the last one has not been joined.
    bool Start(std::function<void()> body);

    /// Waits for the thread's end, if there is a thread. Not to be called by the thread itself.
    void Join();

    bool Joinable() const { return static_cast<bool>(m_handle); }
    bool IsCurrent() const { return m_id == GetCurrentThreadId(); }
    DWORD Id() const { return m_id; }
    HANDLE NativeHandle() const { return m_handle.Get(); }

private:
    static unsigned __stdcall Enter(void* self);

    std::function<void()> m_body;
    Handle m_handle;
    unsigned m_id = 0;
};

} // namespace win
