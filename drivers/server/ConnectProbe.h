#pragma once

#include "win/Socket.h"

#include <optional>
#include <string>

/// Checks that a TCP server can be reached, with a throw-away connection that is closed at once. The server sees it
/// opened and closed before the real one.
class CConnectProbe
{
public:
    /// True when a connection was made within the limit. Resolving the name counts against the limit too. False at
    /// once when `cancel` (an event, or null) is set.
    bool Run(const std::string& host, uint16_t port, DWORD limitMs, HANDLE cancel = nullptr);

private:
    win::Winsock m_winsock;
};

/// The first IPv4 address of a host name or dotted address, in network byte order; nothing with the socket error.
std::optional<uint32_t> ResolveHost(const std::string& host, int* error);

/// Connects a TCP socket within the limit, unless `cancel` (an event, or null) is set first, and leaves it blocking.
/// 0, or the socket error: WSAETIMEDOUT when the limit passed, WSAEINTR when cancelled.
int ConnectWithin(SOCKET socket, uint32_t address, uint16_t port, DWORD limitMs, HANDLE cancel);
