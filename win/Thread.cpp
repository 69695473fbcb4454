#include "win/Thread.h"

#include "win/NoThrow.h"

#include <process.h>

namespace win
{

bool Thread::Start(std::function<void()> body)
{
    if (m_handle)
        return false;
    m_body = std::move(body);
    // Suspended at first, so that the body sees its own handle and id.
    m_handle.Reset(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Enter, this, CREATE_SUSPENDED, &m_id)));
    if (!m_handle)
        return false;
    ResumeThread(m_handle.Get());
    return true;
}

void Thread::Join()
{
    if (!m_handle)
        return;
    WaitForSingleObject(m_handle.Get(), INFINITE);
    m_handle.Reset();
    m_id = 0;
    m_body = nullptr;
}

unsigned __stdcall Thread::Enter(void* self)
{
    NoThrow(static_cast<Thread*>(self)->m_body);
    return 0;
}

} // namespace win
