#include "plugin/WorkerThread.h"

#include "win/TimerResolution.h"

void CWorkerThread::SetCallback(Callback callback, void* user, int32_t parameter)
{
    m_callback = callback;
    m_user = user;
    m_parameter = parameter;
}

bool CWorkerThread::Start()
{
    if (m_thread.Joinable())
        return true;
    m_stop.Reset();
    return m_thread.Start([this] { Run(); });
}

void CWorkerThread::Stop()
{
    m_stop.Set();
    m_thread.Join();
}

void CWorkerThread::Run()
{
    const win::TimerResolution resolution;
    while (!m_stop.Wait(m_period))
    {
        if (m_callback && m_callback(m_user, m_parameter) != kContinue)
            return;
    }
}
