#pragma once

#include "win/Handle.h"

#include <ws2tcpip.h>

#include <atomic>
#include <cstdint>

namespace win
{

/// Keeps Winsock started while it lives; declare it before the sockets.
class Winsock
{
public:
    explicit Winsock(WORD version = MAKEWORD(2, 2));
    ~Winsock();
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;

    bool Started() const { return m_started; }

private:
    bool m_started;
};

struct SocketTraits
{
    using Type = SOCKET;
    static SOCKET None() { return INVALID_SOCKET; }
    static void Close(SOCKET socket) { closesocket(socket); }
};

using Socket = Unique<SocketTraits>;

/// `address` is in network byte order, as inet_addr gives it; `port` in the host's.
sockaddr_in SocketAddress(uint32_t address, uint16_t port);

bool Bind(SOCKET socket, uint32_t address, uint16_t port);
bool JoinGroup(SOCKET socket, uint32_t group, uint32_t localAddress);

template <class T>
bool SetSocketOption(SOCKET socket, int level, int name, const T& value)
{
    return setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

/// A socket that any thread may close while others are blocked in it. It is closed once, and only after they have
/// left it, so that none of them can touch another socket that was given the same handle.
class SharedSocket
{
public:
    ~SharedSocket() { Close(); }

    /// Takes a socket over, closing the present one.
    void Reset(Socket socket);
    /// Makes the calls in progress fail, then closes. Not to be called from inside `Call`.
    void Close() { Reset({}); }
    bool IsOpen() const { return m_socket != INVALID_SOCKET; }

    /// Returns `function(socket)`, which should be one Winsock call. A closed socket is passed as INVALID_SOCKET.
    template <class Function>
    auto Call(Function&& function)
    {
        const Use use{m_users};
        return function(m_socket.load());
    }

private:
    struct Use
    {
        explicit Use(std::atomic<int>& count) : users{count} { ++users; }
        ~Use() { --users; }
        std::atomic<int>& users;
    };

    std::atomic<SOCKET> m_socket = INVALID_SOCKET;
    std::atomic<int> m_users = 0;
};

} // namespace win
