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

bool CConnectProbe::Run(const std::string& host, uint16_t port, DWORD limitMs)
{
    const ULONGLONG start = GetTickCount64();
    int error = 0;
    const auto address = ResolveHost(host, &error);
    const win::Socket probe{socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
    if (!address || !probe)
        return false;

    // Waiting for a connect that is not blocking keeps the limit without a thread of its own.
    u_long nonBlocking = 1;
    ioctlsocket(probe.Get(), FIONBIO, &nonBlocking);
    const sockaddr_in target = win::SocketAddress(*address, port);
    if (connect(probe.Get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0)
        return true;
    if (WSAGetLastError() != WSAEWOULDBLOCK)
        return false;

    const ULONGLONG spent = GetTickCount64() - start;
    const DWORD left = spent < limitMs ? static_cast<DWORD>(limitMs - spent) : 0;
    fd_set writable{1, {probe.Get()}};
    fd_set failed{1, {probe.Get()}};
    timeval limit{static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
    return select(0, nullptr, &writable, &failed, &limit) > 0 && FD_ISSET(probe.Get(), &writable) &&
           !FD_ISSET(probe.Get(), &failed);
}
