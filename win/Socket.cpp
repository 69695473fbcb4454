#include "win/Socket.h"

namespace win
{

Winsock::Winsock(WORD version)
{
    WSADATA data;
    m_started = WSAStartup(version, &data) == 0;
}

Winsock::~Winsock()
{
    if (m_started)
        WSACleanup();
}

sockaddr_in SocketAddress(uint32_t address, uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

bool Bind(SOCKET socket, uint32_t address, uint16_t port)
{
    const sockaddr_in local = SocketAddress(address, port);
    return bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

bool JoinGroup(SOCKET socket, uint32_t group, uint32_t localAddress)
{
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = localAddress;
    return SetSocketOption(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, request);
}

void SharedSocket::Reset(Socket socket)
{
    // A provider that cannot cancel still wakes its callers when the socket closes, so the wait has an end.
    constexpr ULONGLONG kCancelLimitMs = 1000;

    if (const Socket old{m_socket.exchange(INVALID_SOCKET)})
    {
        for (const auto start = GetTickCount64(); m_users > 0 && GetTickCount64() - start < kCancelLimitMs; Sleep(1))
            CancelIoEx(reinterpret_cast<HANDLE>(old.Get()), nullptr);
    }
    if (socket)
        m_socket = socket.Release();
}

} // namespace win
