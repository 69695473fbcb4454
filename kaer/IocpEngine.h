#pragma once

#include "kaer/RecordPool.h"
#include "plugin/ByteReader.h"
#include "win/Event.h"
#include "win/Thread.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace kaer
{

constexpr size_t kContextDataSize = 4096;
constexpr int32_t kNoExpectedCommand = 0xFFFF;

enum class ConnectionKind : int32_t
{
    None = -1,
    Command = 0,
    Media = 1
};

struct IocpConnection;

/// One direction of one connection. Busy from the post of an operation until the worker has finished with its
/// completion: only then can it go back to the pool, so that a late completion never lands in a reused record.
struct IocpIoContext
{
    OVERLAPPED overlapped{};
    WSABUF buffer{};
    uint32_t done = 0;
    IocpConnection* connection = nullptr;
    int32_t direction = 0; ///< 0 receive, 1 send
    uint8_t data[kContextDataSize]{};
    int32_t total = 0;
    ConnectionKind kind = ConnectionKind::None;
    int32_t deviceIndex = -1;
    win::Event* waiter = nullptr;
    std::atomic<int32_t> expected{kNoExpectedCommand};
    bool busy = false;     ///< under the engine's lock
    bool reposted = false; ///< under the engine's lock: the worker's handler posted the next operation
    bool handling = false; ///< under the engine's lock: the worker is inside the receive handler
};

struct IocpConnection
{
    SOCKET socket = INVALID_SOCKET;
    std::atomic<int32_t> lastActivity{0};
    std::atomic<int32_t> idleLimit{0};
    IocpIoContext* send = nullptr;
    IocpIoContext* receive = nullptr;
    std::atomic<int32_t> alive{0};
    char peer[40]{};
    uint32_t generation = 0; ///< under the engine's lock; changes whenever the record is reused
};

/// Names one opening of a connection. Records are reused, so a holder's reference goes stale when the connection it
/// named is closed, and every operation on a stale reference fails.
struct ConnectionRef
{
    IocpConnection* connection = nullptr;
    uint32_t generation = 0;
    explicit operator bool() const { return connection != nullptr; }
};

/// What a send arms when it is posted: its own completion and the reply it awaits, for the connection's waiters.
struct Awaited
{
    bool completion = false;
    int32_t reply = kNoExpectedCommand;
};

/// TCP connections over one completion port and one worker thread, which runs every completion and handler.
/// Senders are serialised by the connection's one send context: a send waits up to 500 ms for the previous one to
/// complete (the worker does not wait). Handlers never wait for a completion: the worker would be waiting for itself.
class CIocpEngine
{
public:
    CIocpEngine();
    virtual ~CIocpEngine();
    CIocpEngine(const CIocpEngine&) = delete;
    CIocpEngine& operator=(const CIocpEngine&) = delete;

    /// The client passes 0: no listening socket.
    bool Start(int listenPort);
    /// Closes every connection without OnConnectionClosed and ends the worker. The engine can start again.
    void Stop();

    /// Dotted IPv4 address and a port of 1025 to 60000; waits at most 500 ms for the connection.
    ConnectionRef Connect(const char* address, int port);
    /// Ties a new connection to its owner and posts the first header receive.
    bool Configure(ConnectionRef ref, ConnectionKind kind, int32_t deviceIndex, win::Event* sendWaiter,
                   win::Event* receiveWaiter, int32_t idleLimit);
    bool IsAlive(ConnectionRef ref) const;
    /// 1 to 4096 bytes. False when the connection is gone or its previous send did not complete in time; a failing
    /// post aborts it. The waiters are armed together with the post, under the lock that the worker takes for each
    /// completion: an earlier send's completion, which must come before this post can start, never wakes them.
    bool Send(ConnectionRef ref, ByteSpan data, Awaited awaited = {});
    /// Disarms both waiters of the connection.
    void Disarm(ConnectionRef ref);
    void Close(ConnectionRef ref);
    /// OnConnectionClosed, then Close.
    void Abort(ConnectionRef ref);
    /// Aborts the connections that have been silent beyond their idle limit (kept within 5 to 600 s).
    void ReapIdle();
    /// Closes every connection and returns once the worker has left every handler it was in.
    void CloseAllAndSync();

protected:
    virtual void OnReceiveComplete(IocpIoContext& /*context*/) {}
    virtual void OnConnectionClosed(ConnectionKind /*kind*/, int32_t /*deviceIndex*/) {}

    /// For the receive handler, on the worker: receive n bytes at data + offset.
    bool PostReceiveAt(IocpIoContext& context, uint32_t n, uint32_t offset);
    /// Aborts the connection of a context that the worker is handling.
    void AbortFromWorker(IocpIoContext& context);

private:
    void Worker();
    bool Validate(ConnectionRef ref) const;
    bool PostLocked(IocpIoContext& context);
    void CloseLocked(IocpConnection& connection);
    void ReleaseIfClosed(IocpIoContext& context);
    /// True when a whole received header or message waits for the handler.
    bool TakeCompletion(IocpConnection& connection, IocpIoContext& context, bool ok, DWORD bytes);
    void HandleCompletion(IocpConnection& connection, IocpIoContext& context, bool ok, DWORD bytes);
    ConnectionRef RefOf(IocpConnection& connection) const;
    /// Runs OnConnectionClosed for the connections that a failed post aborted; without the lock.
    void NotifyAborted();

    HANDLE m_port = nullptr;
    mutable win::CriticalSection m_lock; ///< the connection list and every record's busy state
    CRecordPool<IocpIoContext> m_contexts{100};
    CRecordPool<IocpConnection> m_connections{100};
    std::vector<std::pair<ConnectionKind, int32_t>> m_aborted; ///< under m_lock
    std::atomic<bool> m_stopping{false};
    win::Thread m_worker;
};

} // namespace kaer
