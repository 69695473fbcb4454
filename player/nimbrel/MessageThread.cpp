#include "player/nimbrel/MessageThread.h"

bool MessageThread::Start(std::function<void()> body, int priority)
{
    if (m_thread.Joinable())
        return false;
    win::Event ready{win::Event::ManualReset};
    const bool started = m_thread.Start([&ready, body = std::move(body)] {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
        ready.Set();
        body();
    });
    if (!started)
        return false;
    if (priority != THREAD_PRIORITY_NORMAL)
        SetThreadPriority(m_thread.NativeHandle(), priority);
    ready.Wait();
    return true;
}

void MessageThread::Quit()
{
    if (!m_thread.Joinable())
        return;
    // A thread whose queue is full would miss the message; it is retried until it lands.
    while (!PostThreadMessageA(m_thread.Id(), WM_QUIT, 0, 0))
    {
        if (WaitForSingleObject(m_thread.NativeHandle(), 10) == WAIT_OBJECT_0)
            break;
    }
    m_thread.Join();
}

bool MessageThread::Post(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_thread.Joinable() && PostThreadMessageA(m_thread.Id(), message, wParam, lParam);
}
