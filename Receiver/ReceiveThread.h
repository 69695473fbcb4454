#pragma once

#include "win/Event.h"
#include "win/Socket.h"
#include "win/Thread.h"

#include <atomic>
#include <string>

/// What a receive thread listens to; copied into it before it starts.
struct CastSettings
{
    std::string destIp; ///< the group, dotted
    int32_t destPort = 0;
    std::string localIp; ///< the interface, dotted; empty for any
    bool zipped = false; ///< each message is one zlib stream
};

/// The worker thread of one started receiver: joins the group, gathers the fragments of each message and hands the
/// message to DataReceived on this thread. The owner speaks to it only through two thread messages, each of which
/// it acknowledges. A socket that cannot be set up ends the thread, silently to the owner, whose calls still work.
class TReceiveThread
{
public:
    static constexpr UINT WM_CAST_START = WM_USER + 10;
    static constexpr UINT WM_CAST_STOP = WM_USER + 11;

    /// Returns once the thread runs and takes requests. Throws when there is no thread or Winsock.
    TReceiveThread();
    virtual ~TReceiveThread() { Terminate(); }
    TReceiveThread(const TReceiveThread&) = delete;
    TReceiveThread& operator=(const TReceiveThread&) = delete;

    /// Before StartReceive only.
    void SetSettings(CastSettings settings) { m_settings = std::move(settings); }

    /// Each returns once the thread has taken the request, or has ended. The socket is made after StartReceive
    /// returned, so that its failures do not reach the owner.
    void StartReceive() { Request(WM_CAST_START); }
    void StopReceive() { Request(WM_CAST_STOP); }

protected:
    /// On this thread; `data` is valid during the call only. A subclass whose override uses its own members must
    /// call Terminate in its destructor.
    virtual void DataReceived(const uint8_t* /*data*/, int32_t /*size*/) {}

    /// Stops and ends the thread; afterwards nothing is delivered.
    void Terminate();

private:
    void Request(UINT message);
    bool SafePostThreadMessage(UINT message) const;
    void Execute();
    void ReceiveLoop();
    /// False, and the failure traced, when a step failed.
    bool SetupSocket(SOCKET socket, HANDLE readable) const;
    /// Sleeps until a datagram or a request comes, or the receive time-out passes.
    void AwaitDatagram(HANDLE readable) const;

    win::Winsock m_winsock;
    win::Event m_acknowledged{win::Event::AutoReset};
    CastSettings m_settings;
    std::atomic<bool> m_running = false;
    win::Socket m_socket; ///< the thread's; kept joined between runs
    win::Thread m_thread;
};
