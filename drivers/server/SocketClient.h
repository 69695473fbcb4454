#pragma once

#include "drivers/base/RingBuffer.h"
#include "drivers/server/ConnectProbe.h"
#include "plugin/ByteReader.h"
#include "plugin/FrameHeader.h"
#include "win/CriticalSection.h"
#include "win/Event.h"
#include "win/Thread.h"

#include <atomic>
#include <vector>

/// The TCP transport to a streaming server: receives framed messages on its own thread, and sends commands straight
/// to the socket or through a queue that a second thread drains. Commands from several threads never interleave.
/// A broken link closes the socket once and is reported once, by whichever thread notices it.
class CSocketClient
{
public:
    /// Called on the receive thread, and OnError also on the sending thread or a caller of SendCommand.
    class Listener
    {
    public:
        /// The payload is valid during the call only.
        virtual void OnData(const DriverFrameHeader& header, ByteSpan payload) = 0;
        /// The socket error that broke the link; not called when Disconnect closed it.
        virtual void OnError(int32_t code) = 0;

    protected:
        ~Listener() = default;
    };

    static constexpr DWORD kProbeLimitMs = 3000;

    /// A queue capacity of 0 sends straight from the caller's thread; a larger one queues up to that many bytes.
    CSocketClient(uint32_t sendQueueCapacity, uint32_t receiveBufferSize, Listener& listener);
    ~CSocketClient() { Disconnect(); }
    CSocketClient(const CSocketClient&) = delete;
    CSocketClient& operator=(const CSocketClient&) = delete;

    /// Ends any earlier connection, probes the server for up to 3 s, connects and starts the threads. `error`
    /// receives 0, −1 when the probe failed, or the socket error. Once `cancel` (an event, or null) is set it gives
    /// up at once, though a name lookup under way still ends first. Connect and Disconnect are called by one thread
    /// at a time, and never by this client's own threads.
    bool Connect(const std::string& host, uint16_t port, int32_t& error, HANDLE cancel = nullptr);
    /// Closes the socket and joins the threads; a link failure that this causes is not reported.
    void Disconnect();
    bool IsConnected() const { return m_socket.IsOpen(); }

    /// Sends or queues one command whole; false when the queue has no room for it or the link failed.
    bool SendCommand(int32_t number, int32_t p1, int32_t p2, ByteSpan data = {});

private:
    bool SendAll(ByteSpan bytes);
    bool ReceiveExact(uint8_t* buffer, size_t size);
    void Fail(int32_t code);
    void ReceiveLoop();
    void SendLoop();

    Listener& m_listener;
    win::Winsock m_winsock;
    CConnectProbe m_probe;
    win::SharedSocket m_socket;
    std::atomic<bool> m_linkUp = false; ///< true from Connect until the first failure or Disconnect
    win::CriticalSection m_sendLock;    ///< keeps each command's bytes together on the direct path
    CRingBuffer m_queue;
    const bool m_queued;
    std::vector<uint8_t> m_receiveBuffer; ///< the receive thread's
    win::Event m_stopSending{win::Event::AutoReset};
    win::Thread m_sender;
    win::Thread m_receiver;
};
