/*
 * Runs one TCP connection at a time: Connect brings it up and starts the threads, the receive loop
 * hands whole messages to the listener, and commands leave directly or through the queue. The
 * threads share m_linkUp, and whoever turns it from true to false decides how the link's end is
 * told: Fail reports it, Disconnect stays silent. Closing the socket is what releases a thread
 * blocked in send or recv.
 */
#include "drivers/server/SocketClient.h"

#include "drivers/server/ServerProtocol.h"

#include <algorithm>

namespace
{

constexpr size_t kSendChunk = 1 << 20;
constexpr DWORD kSendIdleMs = 1;

} // namespace

CSocketClient::CSocketClient(uint32_t sendQueueCapacity, uint32_t receiveBufferSize, Listener& listener)
    : m_listener{listener}, m_queue{sendQueueCapacity}, m_queued{sendQueueCapacity > 0},
      m_receiveBuffer(receiveBufferSize)
{
}

bool CSocketClient::Connect(const std::string& host, uint16_t port, int32_t& error, HANDLE cancel)
{
    Disconnect();
    // Stays in place when the probe fails; the later steps overwrite it.
    error = -1;
    if (!m_probe.Run(host, port, kProbeLimitMs, cancel))
        return false;
    int resolveError = 0;
    const auto address = ResolveHost(host, &resolveError);
    if (!address)
    {
        error = resolveError;
        return false;
    }

    win::Socket connection{socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
    if (!connection)
    {
        error = WSAGetLastError();
        return false;
    }
    win::SetSocketOption(connection.Get(), IPPROTO_TCP, TCP_NODELAY, BOOL{TRUE});
    win::SetSocketOption(connection.Get(), SOL_SOCKET, SO_DONTLINGER, BOOL{TRUE});
    // The system bounds a connect that gets no answer.
    if (const int failure = ConnectWithin(connection.Get(), *address, port, INFINITE, cancel); failure != 0)
    {
        error = failure;
        return false;
    }

    m_socket.Reset(std::move(connection));
    // Must be true before the threads start: SendLoop would end at once, and Fail would drop an
    // early error. The queue is emptied so that bytes left from the last connection don't open
    // this one.
    m_linkUp = true;
    m_queue.Reset();
    // Disconnect sets this event even when no sender waits on it; a leftover signal would end the
    // new SendLoop at its first idle wait.
    m_stopSending.Reset();
    if ((m_queued && !m_sender.Start([this] { SendLoop(); })) || !m_receiver.Start([this] { ReceiveLoop(); }))
    {
        // Read before Disconnect, whose own calls may change it. Disconnect also joins the sender
        // if only the receiver failed to start.
        error = static_cast<int32_t>(GetLastError());
        Disconnect();
        return false;
    }
    error = 0;
    return true;
}

void CSocketClient::Disconnect()
{
    // Cleared before the close, so that the errors which the close causes find the link already
    // down in Fail and go unreported. The joins come last, once both threads have a reason to
    // return.
    m_linkUp = false;
    m_socket.Close();
    m_stopSending.Set();
    m_sender.Join();
    m_receiver.Join();
}

bool CSocketClient::SendCommand(int32_t number, int32_t p1, int32_t p2, ByteSpan data)
{
    // Keeps the message size, headers included, within the 32 bits used for it below.
    if (data.size() > UINT32_MAX - kOuterHeaderSize - kCommandHeaderSize)
        return false;
    const std::vector<uint8_t> message = EncodeCommand(number, p1, p2, data);
    if (m_queued)
    {
        const auto size = static_cast<uint32_t>(message.size());
        // Held over both the room check and the write, so that a command enters the queue whole or
        // not at all.
        const auto lock = m_queue.Lock();
        return m_linkUp && m_queue.GetFree() >= size && m_queue.Write(message.data(), size) == size;
    }
    // Held until the last byte is out, since one command may take several sends. A failure is
    // therefore reported to the listener with this lock held.
    const win::Lock lock{m_sendLock};
    return m_linkUp && SendAll(message);
}

bool CSocketClient::SendAll(ByteSpan bytes)
{
    while (!bytes.empty())
    {
        const int size = static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
        const int sent = m_socket.Call(
            [&](SOCKET socket) { return send(socket, reinterpret_cast<const char*>(bytes.data()), size, 0); });
        if (sent <= 0)
        {
            Fail(WSAGetLastError());
            return false;
        }
        // send may take less than it was given: of 100 bytes with 60 taken, the last 40 go in the
        // next round.
        bytes = bytes.subspan(static_cast<size_t>(sent));
    }
    return true;
}

bool CSocketClient::ReceiveExact(uint8_t* buffer, size_t size)
{
    // A size of 0 succeeds without touching the socket, which lets messages with no payload
    // through.
    for (size_t received = 0; received < size;)
    {
        const int wanted = static_cast<int>(std::min<size_t>(size - received, INT32_MAX));
        const int got = m_socket.Call(
            [&](SOCKET socket) { return recv(socket, reinterpret_cast<char*>(buffer + received), wanted, 0); });
        if (got <= 0)
        {
            Fail(got == 0 ? 0 : WSAGetLastError()); // a peer that closed in order leaves no error
            return false;
        }
        received += static_cast<size_t>(got);
    }
    return true;
}

void CSocketClient::Fail(int32_t code)
{
    // The exchange lets one caller through when both threads notice the break together.
    if (!m_linkUp.exchange(false))
        return;
    m_socket.Close();
    m_listener.OnError(code);
}

void CSocketClient::ReceiveLoop()
{
    uint8_t headerBytes[kOuterHeaderSize];
    while (ReceiveExact(headerBytes, sizeof headerBytes))
    {
        // Always holds a value, as the buffer has exactly the 24 bytes that the reader consumes.
        const DriverFrameHeader header = *ReadOuterHeader(headerBytes);
        if (header.length > m_receiveBuffer.size())
        {
            Fail(WSAEMSGSIZE);
            return;
        }
        if (!ReceiveExact(m_receiveBuffer.data(), header.length))
            return;
        // The buffer is reused for the next message, which is not read until the listener returns.
        m_listener.OnData(header, {m_receiveBuffer.data(), header.length});
    }
}

void CSocketClient::SendLoop()
{
    std::vector<uint8_t> chunk(kSendChunk);
    while (m_linkUp)
    {
        // A chunk may end in the middle of a command; the rest follows in order, because this
        // thread alone sends when there is a queue.
        const uint32_t size = m_queue.Read(chunk.data(), static_cast<uint32_t>(chunk.size()));
        if (size > 0)
        {
            if (!SendAll({chunk.data(), size}))
                return;
            continue;
        }
        // Looks at the queue again after 1 ms, or returns as soon as Disconnect signals; bytes
        // still queued then are not sent.
        if (m_stopSending.Wait(kSendIdleMs))
            return;
    }
}
