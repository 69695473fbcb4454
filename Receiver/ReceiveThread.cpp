#include "Receiver/ReceiveThread.h"

#include "Receiver/CastAssembly.h"
#include "Receiver/Inflate.h"
#include "Receiver/LowBuffer.h"
#include "Receiver/Trace.h"

#include <stdexcept>
#include <vector>

namespace
{

constexpr size_t kDatagramSize = 20480;
constexpr DWORD kReceiveTimeoutMs = 1000;
constexpr DWORD kPostRetryMs = 10;

/// The message that a failed step of the socket's setup leaves in the debugger's output.
void TraceSetupFailure(const wchar_t* text, bool withCode)
{
    std::wstring line = text;
    if (withCode)
        line += std::to_wstring(WSAGetLastError());
    TraceGbk(line);
}

} // namespace

TReceiveThread::TReceiveThread()
{
    if (!m_winsock.Started())
        throw std::runtime_error{"UnitReceive: Winsock 2.2 is not available"};
    if (!m_thread.Start([this] { Execute(); }))
        throw std::runtime_error{"UnitReceive: no thread"};
    // The thread signals once its message queue exists, or it has ended.
    const HANDLE handles[] = {m_acknowledged.Get(), m_thread.NativeHandle()};
    WaitForMultipleObjects(2, handles, FALSE, INFINITE);
}

void TReceiveThread::Terminate()
{
    if (!m_thread.Joinable())
        return;
    StopReceive();
    SafePostThreadMessage(WM_QUIT);
    m_thread.Join();
}

void TReceiveThread::Request(UINT message)
{
    if (!m_thread.Joinable() || !SafePostThreadMessage(message))
        return;
    const HANDLE handles[] = {m_acknowledged.Get(), m_thread.NativeHandle()};
    WaitForMultipleObjects(2, handles, FALSE, INFINITE);
}

bool TReceiveThread::SafePostThreadMessage(UINT message) const
{
    while (!PostThreadMessageA(m_thread.Id(), message, 0, 0))
    {
        if (WaitForSingleObject(m_thread.NativeHandle(), kPostRetryMs) == WAIT_OBJECT_0)
            return false;
    }
    return true;
}

void TReceiveThread::Execute()
{
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    m_acknowledged.Set();
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
    {
        switch (message.message)
        {
        case WM_CAST_START:
            if (m_running.exchange(true))
            {
                m_acknowledged.Set();
                break;
            }
            m_acknowledged.Set();
            ReceiveLoop();
            if (!m_socket)
                return; // the socket could not be set up: the thread ends
            break;
        case WM_CAST_STOP:
            m_running = false;
            m_acknowledged.Set();
            break;
        default:
            break;
        }
    }
}

bool TReceiveThread::SetupSocket(SOCKET socket, HANDLE readable) const
{
    const uint32_t local = m_settings.localIp.empty() ? INADDR_ANY : inet_addr(m_settings.localIp.c_str());
    if (!win::SetSocketOption(socket, SOL_SOCKET, SO_REUSEADDR, BOOL{TRUE}))
    {
        TraceSetupFailure(L"重用失败", false);
        return false;
    }
    if (!win::Bind(socket, local, static_cast<uint16_t>(m_settings.destPort)))
    {
        TraceSetupFailure(L"绑定失败 ：", true);
        return false;
    }
    if (!win::JoinGroup(socket, inet_addr(m_settings.destIp.c_str()), local))
    {
        TraceSetupFailure(L"加入多播组失败：", true);
        return false;
    }
    if (!win::SetSocketOption(socket, SOL_SOCKET, SO_RCVTIMEO, kReceiveTimeoutMs))
    {
        TraceSetupFailure(L"设置超时时间失败:", true);
        return false;
    }
    // Waiting on the socket and the message queue together lets a stop through at once.
    return WSAEventSelect(socket, readable, FD_READ) == 0;
}

void TReceiveThread::AwaitDatagram(HANDLE readable) const
{
    if (MsgWaitForMultipleObjectsEx(1, &readable, kReceiveTimeoutMs, QS_ALLPOSTMESSAGE, MWMO_INPUTAVAILABLE) !=
        WAIT_OBJECT_0)
        return;
    // The event stays signalled until the socket's events are taken, and every later wait would return at once.
    // A datagram that comes after this still signals it, since the receive that failed has re-enabled FD_READ.
    WSANETWORKEVENTS events;
    WSAEnumNetworkEvents(m_socket.Get(), readable, &events);
}

void TReceiveThread::ReceiveLoop()
{
    m_socket.Reset(socket(AF_INET, SOCK_DGRAM, 0));
    const win::Handle readableEvent{WSACreateEvent()};
    const HANDLE readable = readableEvent.Get();
    if (!m_socket || !readable || !SetupSocket(m_socket.Get(), readable))
    {
        m_socket.Reset();
        return;
    }

    std::vector<uint8_t> datagram(kDatagramSize);
    LowBuffer gathered;
    LowBuffer inflated;
    if (!gathered.Resize(kDatagramSize, 0))
        return;
    TCastAssembly assembly{gathered};

    MSG waiting;
    while (!PeekMessageA(&waiting, nullptr, 0, 0, PM_NOREMOVE))
    {
        const int size = recv(m_socket.Get(), reinterpret_cast<char*>(datagram.data()), kDatagramSize, 0);
        if (size <= 0)
        {
            // A datagram too long for any fragment is skipped; otherwise sleep until the next one or a request.
            if (size == 0 || WSAGetLastError() != WSAEMSGSIZE)
                AwaitDatagram(readable);
            continue;
        }

        const CastFeedResult fed = assembly.Feed({datagram.data(), static_cast<size_t>(size)});
        if (fed.previousLost)
            OutputDebugStringA("Receiver.dll -> Previous Packet Loss Data");
        if (fed.outcome == CastFeed::OutOfOrder)
            OutputDebugStringA("Receiver.dll -> Current Packet Loss data");
        if (fed.outcome != CastFeed::Complete)
            continue;

        const ByteSpan message = assembly.Message();
        if (!m_settings.zipped)
        {
            DataReceived(message.data(), static_cast<int32_t>(message.size()));
        }
        else if (const auto inflatedSize = InflateMessage(message, inflated, TCastAssembly::kMaxMessage))
        {
            DataReceived(inflated.Data(), static_cast<int32_t>(*inflatedSize));
        }
    }
}
