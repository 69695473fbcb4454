#include "kaer/PortThread.h"

#include "win/NoThrow.h"

namespace kaer
{
namespace
{

constexpr DWORD kPauseAfterFailure = 100;

} // namespace

bool CPortThread::Begin()
{
    return m_thread.Start([this] { Loop(); });
}

void CPortThread::RequestStop()
{
    m_stop = true;
    m_stopEvent.Set();
}

void CPortThread::PauseUntil(HANDLE event, DWORD milliseconds) const
{
    const HANDLE handles[] = {m_stopEvent.Get(), event};
    WaitForMultipleObjects(2, handles, FALSE, milliseconds);
}

void CPortThread::Loop()
{
    while (!Stopping())
    {
        if (!win::NoThrow([this] { Pass(); }))
            Pause(kPauseAfterFailure);
    }
}

} // namespace kaer
