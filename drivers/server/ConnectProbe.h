#pragma once

#include "win/Socket.h"

#include <optional>
#include <string>

/// Checks that a TCP server can be reached, with a throw-away connection that is closed at once. The server sees it
/// opened and closed before the real one.
class CConnectProbe
{
public:
    /// True when a connection was made within the limit. Resolving the name counts against the limit too.
    bool Run(const std::string& host, uint16_t port, DWORD limitMs);

private:
    win::Winsock m_winsock;
};

/// The first IPv4 address of a host name or dotted address, in network byte order; nothing with the socket error.
std::optional<uint32_t> ResolveHost(const std::string& host, int* error);
