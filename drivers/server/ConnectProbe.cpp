#include "drivers/server/ConnectProbe.h"

#include <cstring>

std::optional<uint32_t> ResolveHost(const std::string& host, int* error)
{
    const hostent* entry = gethostbyname(host.c_str());
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0])
    {
        *error = WSAGetLastError();
        return std::nullopt;
    }
    uint32_t address;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return address;
}

int ConnectWithin(SOCKET socket, uint32_t address, uint16_t port, DWORD limitMs, HANDLE cancel)
{
    const win::Handle connected{WSACreateEvent()};
    if (!connected || WSAEventSelect(socket, connected.Get(), FD_CONNECT) != 0)
        return WSAGetLastError();
    const sockaddr_in target = win::SocketAddress(address, port);
    int error = 0;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 &&
        (error = WSAGetLastError()) == WSAEWOULDBLOCK)
    {
        const HANDLE handles[] = {connected.Get(), cancel};
        switch (WaitForMultipleObjects(cancel ? 2 : 1, handles, FALSE, limitMs))
        {
        case WAIT_OBJECT_0:
        {
            WSANETWORKEVENTS events{};
            error = WSAEnumNetworkEvents(socket, connected.Get(), &events) == 0 ? events.iErrorCode[FD_CONNECT_BIT]
                                                                                : WSAGetLastError();
            break;
        }
        case WAIT_OBJECT_0 + 1:
            error = WSAEINTR;
            break;
        default:
            error = WSAETIMEDOUT;
            break;
        }
    }
    // The threads that take the socket over block on it.
    WSAEventSelect(socket, nullptr, 0);
    u_long blocking = 0;
    ioctlsocket(socket, FIONBIO, &blocking);
    return error;
}

bool CConnectProbe::Run(const std::string& host, uint16_t port, DWORD limitMs, HANDLE cancel)
{
    const ULONGLONG start = GetTickCount64();
    int error = 0;
    const auto address = ResolveHost(host, &error);
    const win::Socket probe{socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
    if (!address || !probe)
        return false;
    const ULONGLONG spent = GetTickCount64() - start;
    const DWORD left = spent < limitMs ? static_cast<DWORD>(limitMs - spent) : 0;
    return ConnectWithin(probe.Get(), *address, port, left, cancel) == 0;
}
