#pragma once

#include "win/Event.h"
#include "win/Thread.h"

#include <atomic>

namespace kaer
{

/// One worker thread of a play port: `Run` loops until a stop is asked for. Every pause of the loop wakes at once
/// for the stop, so that the client's end never waits out a sleep. A derived class calls `End` first thing in its
/// destructor, so that the loop never outlives the members it uses.
class CPortThread
{
public:
    virtual ~CPortThread() { End(); }
    CPortThread(const CPortThread&) = delete;
    CPortThread& operator=(const CPortThread&) = delete;

    /// False when no thread could be made.
    bool Begin();
    void RequestStop();
    /// Waits for the loop's end. Not on the thread itself.
    void Join() { m_thread.Join(); }
    void End()
    {
        RequestStop();
        Join();
    }

    HANDLE ThreadHandle() const { return m_thread.NativeHandle(); }
    bool IsCurrent() const { return m_thread.IsCurrent(); }

protected:
    CPortThread() = default;

    /// One pass of the loop. An exception costs the pass and 100 ms.
    virtual void Pass() = 0;

    bool Stopping() const { return m_stop.load(); }
    /// Sleeps up to `milliseconds`, less when a stop is asked for.
    void Pause(DWORD milliseconds) const { m_stopEvent.Wait(milliseconds); }
    /// The same, also ending when `event` is signalled.
    void PauseUntil(HANDLE event, DWORD milliseconds) const;

private:
    void Loop();

    std::atomic<bool> m_stop{false};
    win::Event m_stopEvent{win::Event::ManualReset};
    win::Thread m_thread;
};

} // namespace kaer
