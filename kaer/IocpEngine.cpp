#include "kaer/IocpEngine.h"

#include "kaer/Clock.h"
#include "kaer/Protocol.h"
#include "win/NoThrow.h"

#include <ws2tcpip.h>

#include <cstring>
#include <vector>

namespace kaer
{
namespace
{

constexpr int kLowestPort = 1025;
constexpr int kHighestPort = 60000;
constexpr long kConnectWaitMicroseconds = 500'000;
constexpr int32_t kShortestIdleLimit = 5;
constexpr int32_t kLongestIdleLimit = 600;
/// The completion key of the worker's barrier; its OVERLAPPED pointer is the event to set.
constexpr ULONG_PTR kSyncKey = 1;
constexpr ULONGLONG kSendTurnWait = 500;

void CloseSocket(SOCKET socket)
{
    shutdown(socket, SD_BOTH);
    closesocket(socket);
}

/// True when the connection is made within 500 ms.
bool ConnectWithin(SOCKET socket, const sockaddr_in& address)
{
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
        return false;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return false;
    fd_set writable{1, {socket}};
    fd_set failed{1, {socket}};
    timeval limit{0, kConnectWaitMicroseconds};
    if (select(0, nullptr, &writable, &failed, &limit) != 1 || !FD_ISSET(socket, &writable))
        return false;
    int error = 0;
    int size = sizeof error;
    return getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0;
}

} // namespace

CIocpEngine::CIocpEngine() = default;

CIocpEngine::~CIocpEngine()
{
    Stop();
}

bool CIocpEngine::Start(int /*listenPort*/)
{
    if (m_port)
        return true;
    m_stopping = false;
    m_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!m_port)
        return false;
    if (!m_worker.Start([this] { Worker(); }))
    {
        CloseHandle(std::exchange(m_port, nullptr));
        return false;
    }
    return true;
}

void CIocpEngine::Stop()
{
    if (!m_port)
        return;
    m_stopping = true;
    {
        const win::Lock lock{m_lock};
        for (IocpConnection* connection : m_connections.InUse())
            CloseLocked(*connection);
    }
    PostQueuedCompletionStatus(m_port, 0, 0, nullptr);
    m_worker.Join();
    CloseHandle(std::exchange(m_port, nullptr));

    // No completion can come any more: whatever was still outstanding goes back to the pools.
    const win::Lock lock{m_lock};
    for (IocpConnection* connection : m_connections.InUse())
    {
        for (IocpIoContext* context : {connection->send, connection->receive})
        {
            if (context)
                context->busy = context->handling = false;
        }
        for (IocpIoContext* context : {connection->send, connection->receive})
        {
            if (context)
                ReleaseIfClosed(*context);
        }
    }
}

ConnectionRef CIocpEngine::RefOf(IocpConnection& connection) const
{
    return {&connection, connection.generation};
}

bool CIocpEngine::Validate(ConnectionRef ref) const
{
    return ref && ref.connection->generation == ref.generation && ref.connection->alive;
}

ConnectionRef CIocpEngine::Connect(const char* address, int port)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port));
    if (!address || port < kLowestPort || port > kHighestPort || std::strlen(address) >= sizeof IocpConnection{}.peer ||
        inet_pton(AF_INET, address, &target.sin_addr) != 1 || !m_port)
        return {};

    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (socket == INVALID_SOCKET)
        return {};
    if (!ConnectWithin(socket, target))
    {
        CloseSocket(socket);
        return {};
    }

    const win::Lock lock{m_lock};
    IocpConnection* connection = nullptr;
    IocpIoContext* contexts[2] = {};
    if (!win::NoThrow([&] {
            connection = m_connections.Take();
            contexts[0] = m_contexts.Take();
            contexts[1] = m_contexts.Take();
        }))
    {
        for (IocpIoContext* context : contexts)
        {
            if (context)
                m_contexts.GiveBack(context);
        }
        if (connection)
            m_connections.GiveBack(connection);
        CloseSocket(socket);
        return {};
    }

    ++connection->generation;
    connection->socket = socket;
    connection->alive = 1;
    connection->lastActivity = Clock::Seconds();
    connection->idleLimit = 0;
    std::strcpy(connection->peer, address);
    for (int direction = 0; direction < 2; ++direction)
    {
        IocpIoContext& context = *contexts[direction];
        context.connection = connection;
        context.direction = direction;
        context.done = context.total = 0;
        context.kind = ConnectionKind::None;
        context.deviceIndex = -1;
        context.waiter = nullptr;
        context.expected = kNoExpectedCommand;
        context.busy = context.reposted = false;
    }
    connection->receive = contexts[0];
    connection->send = contexts[1];
    if (!CreateIoCompletionPort(reinterpret_cast<HANDLE>(socket), m_port, reinterpret_cast<ULONG_PTR>(connection), 0))
    {
        CloseLocked(*connection);
        return {};
    }
    return RefOf(*connection);
}

bool CIocpEngine::Configure(ConnectionRef ref, ConnectionKind kind, int32_t deviceIndex, win::Event* sendWaiter,
                            win::Event* receiveWaiter, int32_t idleLimit)
{
    const win::Lock lock{m_lock};
    if (!Validate(ref))
        return false;
    IocpConnection& connection = *ref.connection;
    connection.idleLimit = idleLimit;
    connection.lastActivity = Clock::Seconds();
    for (IocpIoContext* context : {connection.send, connection.receive})
    {
        context->kind = kind;
        context->deviceIndex = deviceIndex;
    }
    connection.send->waiter = sendWaiter;
    connection.receive->waiter = receiveWaiter;
    IocpIoContext& receive = *connection.receive;
    receive.done = 0;
    receive.total = kCommandHeaderSize;
    const bool posted = PostLocked(receive);
    m_lock.unlock();
    NotifyAborted();
    m_lock.lock();
    return posted;
}

bool CIocpEngine::IsAlive(ConnectionRef ref) const
{
    const win::Lock lock{m_lock};
    return Validate(ref);
}

bool CIocpEngine::Send(ConnectionRef ref, ByteSpan data, Awaited awaited)
{
    // A send waits its turn behind the one in progress on the connection, except on the worker, which is the one
    // that would complete it.
    const ULONGLONG deadline = GetTickCount64() + kSendTurnWait;
    for (;;)
    {
        {
            const win::Lock lock{m_lock};
            if (!Validate(ref) || data.empty() || data.size() > kContextDataSize)
                return false;
            IocpIoContext& context = *ref.connection->send;
            if (!context.busy)
            {
                std::memcpy(context.data, data.data(), data.size());
                context.total = static_cast<int32_t>(data.size());
                context.done = 0;
                if (awaited.completion)
                    context.expected = data[1];
                if (awaited.reply != kNoExpectedCommand)
                    ref.connection->receive->expected = awaited.reply;
                const bool posted = PostLocked(context);
                m_lock.unlock();
                NotifyAborted();
                m_lock.lock();
                return posted;
            }
        }
        if (m_worker.IsCurrent() || GetTickCount64() >= deadline)
            return false;
        Sleep(1);
    }
}

void CIocpEngine::Disarm(ConnectionRef ref)
{
    const win::Lock lock{m_lock};
    if (Validate(ref))
    {
        ref.connection->receive->expected = kNoExpectedCommand;
        ref.connection->send->expected = kNoExpectedCommand;
    }
}

bool CIocpEngine::PostReceiveAt(IocpIoContext& context, uint32_t n, uint32_t offset)
{
    const win::Lock lock{m_lock};
    if (!context.connection->alive || n == 0 || offset + n > kContextDataSize)
        return false;
    context.done = offset;
    context.total = static_cast<int32_t>(offset + n);
    return PostLocked(context);
}

void CIocpEngine::NotifyAborted()
{
    std::vector<std::pair<ConnectionKind, int32_t>> aborted;
    {
        const win::Lock lock{m_lock};
        aborted.swap(m_aborted);
    }
    for (const auto& [kind, index] : aborted)
        OnConnectionClosed(kind, index);
}

bool CIocpEngine::PostLocked(IocpIoContext& context)
{
    IocpConnection& connection = *context.connection;
    if (!connection.alive || context.done >= static_cast<uint32_t>(context.total))
        return false;
    context.overlapped = {};
    context.buffer.buf = reinterpret_cast<char*>(context.data + context.done);
    context.buffer.len = static_cast<ULONG>(context.total - context.done);
    context.busy = context.reposted = true;
    DWORD flags = 0;
    const int posted =
        context.direction == 1
            ? WSASend(connection.socket, &context.buffer, 1, nullptr, 0, &context.overlapped, nullptr)
            : WSARecv(connection.socket, &context.buffer, 1, nullptr, &flags, &context.overlapped, nullptr);
    if (posted == 0 || WSAGetLastError() == WSA_IO_PENDING)
        return true;
    context.busy = context.reposted = false;
    // A failed post aborts the connection; the abort's handler runs once the lock is left.
    m_aborted.emplace_back(context.kind, context.deviceIndex);
    CloseLocked(connection);
    return false;
}

void CIocpEngine::CloseLocked(IocpConnection& connection)
{
    if (!connection.alive)
        return;
    connection.alive = 0;
    CloseSocket(connection.socket);
    connection.socket = INVALID_SOCKET;
    // The record goes back with its last context, once nothing is outstanding on either.
    for (IocpIoContext* context : {connection.send, connection.receive})
    {
        if (context)
            ReleaseIfClosed(*context);
    }
}

/// Gives a context of a closed connection back once nothing is outstanding on it, and the record with the last one.
void CIocpEngine::ReleaseIfClosed(IocpIoContext& context)
{
    if (!context.connection || context.busy || context.handling || context.connection->alive)
        return;
    IocpConnection& connection = *context.connection;
    (context.direction == 1 ? connection.send : connection.receive) = nullptr;
    context.connection = nullptr;
    context.waiter = nullptr;
    context.expected = kNoExpectedCommand;
    m_contexts.GiveBack(&context);
    if (!connection.send && !connection.receive)
    {
        ++connection.generation;
        m_connections.GiveBack(&connection);
    }
}

void CIocpEngine::Close(ConnectionRef ref)
{
    const win::Lock lock{m_lock};
    if (Validate(ref))
        CloseLocked(*ref.connection);
}

void CIocpEngine::Abort(ConnectionRef ref)
{
    ConnectionKind kind;
    int32_t index;
    {
        const win::Lock lock{m_lock};
        if (!Validate(ref))
            return;
        kind = ref.connection->receive->kind;
        index = ref.connection->receive->deviceIndex;
    }
    OnConnectionClosed(kind, index);
    Close(ref);
}

void CIocpEngine::AbortFromWorker(IocpIoContext& context)
{
    ConnectionRef ref;
    {
        const win::Lock lock{m_lock};
        ref = RefOf(*context.connection);
    }
    Abort(ref);
}

void CIocpEngine::ReapIdle()
{
    std::vector<ConnectionRef> silent;
    {
        const win::Lock lock{m_lock};
        const int32_t now = Clock::Seconds();
        for (IocpConnection* connection : m_connections.InUse())
        {
            if (!connection->alive)
                continue;
            const int32_t limit = std::clamp(connection->idleLimit.load(), kShortestIdleLimit, kLongestIdleLimit);
            connection->idleLimit = limit;
            if (std::abs(now - connection->lastActivity.load()) > limit)
                silent.push_back(RefOf(*connection));
        }
    }
    for (const ConnectionRef ref : silent)
        Abort(ref);
}

void CIocpEngine::CloseAllAndSync()
{
    {
        const win::Lock lock{m_lock};
        for (IocpConnection* connection : m_connections.InUse())
            CloseLocked(*connection);
    }
    if (!m_port || m_worker.IsCurrent())
        return;
    win::Event done{win::Event::ManualReset};
    if (PostQueuedCompletionStatus(m_port, 0, kSyncKey, reinterpret_cast<OVERLAPPED*>(&done)))
        done.Wait();
}

void CIocpEngine::Worker()
{
    for (;;)
    {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(m_port, &bytes, &key, &overlapped, INFINITE);
        if (m_stopping)
            return;
        if (key == kSyncKey && overlapped)
        {
            reinterpret_cast<win::Event*>(overlapped)->Set();
            continue;
        }
        if (!overlapped || !key)
            continue;
        auto& context = *CONTAINING_RECORD(overlapped, IocpIoContext, overlapped);
        HandleCompletion(*reinterpret_cast<IocpConnection*>(key), context, ok, bytes);
    }
}

bool CIocpEngine::TakeCompletion(IocpConnection& connection, IocpIoContext& context, bool ok, DWORD bytes)
{
    const win::Lock lock{m_lock};
    context.reposted = false;
    const bool wanted = ok && bytes > 0 && context.connection == &connection && connection.alive;
    if (!wanted)
    {
        // A failed or empty completion (a peer that closed shows so) is dropped; the connection stays until
        // it is reaped or an operation on it fails.
        context.busy = false;
        ReleaseIfClosed(context);
        return false;
    }
    connection.lastActivity = Clock::Seconds();
    context.done += bytes;
    if (context.done < static_cast<uint32_t>(context.total))
    {
        PostLocked(context);
        if (!context.reposted)
        {
            context.busy = false;
            ReleaseIfClosed(context);
        }
        return false;
    }
    if (context.direction == 1)
    {
        context.busy = false;
        // The send is complete: wake the exchange that awaits it.
        if (context.kind == ConnectionKind::Command && context.expected == context.data[1] && context.waiter)
        {
            context.expected = kNoExpectedCommand;
            context.waiter->Set();
        }
        return false;
    }
    context.handling = true;
    return true;
}

void CIocpEngine::HandleCompletion(IocpConnection& connection, IocpIoContext& context, bool ok, DWORD bytes)
{
    if (TakeCompletion(connection, context, ok, bytes))
    {
        // A whole header or message: handled without the lock; the context stays the worker's meanwhile.
        win::NoThrow([&] { OnReceiveComplete(context); });
        const win::Lock lock{m_lock};
        context.handling = false;
        if (!context.reposted)
            context.busy = false;
        ReleaseIfClosed(context);
    }
    NotifyAborted();
}

} // namespace kaer
