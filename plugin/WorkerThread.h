#pragma once

#include "win/Event.h"
#include "win/Thread.h"

#include <cstdint>

/// A thread that calls one function after every period, until it is stopped or the function returns other than 1.
/// Callback and period are set while it does not run.
class CWorkerThread
{
public:
    using Callback = int32_t(__stdcall*)(void* user, int32_t parameter);
    static constexpr int32_t kContinue = 1;
    static constexpr int32_t kFinish = 0;

    ~CWorkerThread() { Stop(); }

    void SetCallback(Callback callback, void* user, int32_t parameter);
    /// 1 ms at first; 0 suits a callback that blocks by itself.
    void SetPeriod(uint32_t milliseconds) { m_period = milliseconds; }

    /// False when no thread could be made. Does nothing more until the next Stop.
    bool Start();
    /// Waits for the callback's current call, so the owner must unblock it. Not to be called by the callback.
    void Stop();

private:
    void Run();

    Callback m_callback = nullptr;
    void* m_user = nullptr;
    int32_t m_parameter = 0;
    uint32_t m_period = 1;
    win::Event m_stop{win::Event::AutoReset};
    win::Thread m_thread;
};
