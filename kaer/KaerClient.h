#pragma once

#include "win/CriticalSection.h"
#include "win/Event.h"

#include <atomic>
#include <memory>
#include <string>

namespace kaer
{

class CConnectionManager;
class CUdpChannel;
class CKaerEngine;

/// The one process-wide state of the Kaer device client, started by AVC_Initialize and ended for every user by
/// AVC_UnInitialize. Every other export runs inside a `Use`, which fails while the client is not initialised, so
/// that no export touches state that is being torn down.
class KaerClient
{
public:
    static KaerClient& Instance();

    /// 0, or 10 when WinSock cannot be started.
    int32_t Initialize();
    /// Always 0. Ends every thread of the client before it returns.
    int32_t UnInitialize();

    /// Keeps the client initialised while it lives. Exports called while the client starts or ends fail at once
    /// rather than wait: a callback thread that the end waits for may be the caller.
    class Use
    {
    public:
        explicit Use(KaerClient& client);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        KaerClient& m_client;
        bool m_entered;
    };

    /// Valid inside a Use; the manager and the UDP channel may be null when their start failed.
    CConnectionManager* Manager() const { return m_manager.get(); }
    CUdpChannel* Udp() const { return m_udp.get(); }
    CKaerEngine& Engine() const { return *m_engine; }

    bool Stopping() const { return m_stopping.load(); }
    /// Signalled when the client ends; the maintenance threads wait on it.
    HANDLE StopEvent() const { return m_stopEvent ? m_stopEvent->Get() : nullptr; }
    /// The folder of this library followed by "\VideoAdapters.ini".
    const std::string& SettingsPath() const { return m_settingsPath; }

private:
    KaerClient();
    ~KaerClient();

    /// Made when the library loads, not at its first use: the C++ runtime guards a function's static with the thread
    /// runtime, which then keeps a record of the thread that came first and never frees it, at every load.
    static KaerClient s_instance;

    win::CriticalSection m_initLock;
    SRWLOCK m_useLock = SRWLOCK_INIT; ///< shared by exports, exclusive while starting and ending
    bool m_initialised = false;       ///< under m_useLock
    std::atomic<bool> m_stopping{false};
    std::unique_ptr<win::Event> m_stopEvent;
    std::string m_settingsPath;
    std::unique_ptr<CKaerEngine> m_engine;
    std::unique_ptr<CConnectionManager> m_manager;
    std::unique_ptr<CUdpChannel> m_udp;
};

/// The play ports' share of the client's start and end; called with the client's start and end.
int32_t InitPlayer();
int32_t ShutdownPlayer();

} // namespace kaer
