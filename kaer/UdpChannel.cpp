/*
 * Runs the shared UDP socket and its receive thread. The constructor starts the thread, then opens
 * the socket and joins both groups; the thread checks each datagram and passes media or discovery
 * replies to the manager. Senders on other threads use the same m_socket. Stop closes the socket
 * and waits for the thread to end.
 */
#include "kaer/UdpChannel.h"

#include "kaer/ConnectionManager.h"
#include "kaer/Protocol.h"
#include "kaer/Wait.h"

#include <ws2tcpip.h>

namespace kaer
{
namespace
{

constexpr char kGroup[] = "234.0.0.1";
constexpr char kSecondGroup[] = "235.0.0.1";

uint32_t Ipv4(const char* text)
{
    // The result is in network order; text that is not a dotted IPv4 address gives 0, which SendTo
    // takes as no target.
    in_addr value{};
    return inet_pton(AF_INET, text, &value) == 1 ? value.s_addr : 0;
}

} // namespace

CUdpChannel::CUdpChannel(CConnectionManager& manager) : m_manager{manager}
{
    // The thread may run before the socket exists: its receives then fail and it retries every
    // millisecond. If it cannot start, no socket is opened, and the group and port stay 0.
    if (!m_thread.Start([this] { ReceiveThread(); }))
        return;
    m_group = Ipv4(kGroup);
    m_port = kClientUdpPort;
    CreateSocket();
    JoinSecondGroup();
    JoinGroup();
}

bool CUdpChannel::CreateSocket()
{
    win::Socket created{socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
    // Address reuse must be set before the bind to have effect, and sending to the broadcast
    // address needs SO_BROADCAST. The socket is shared through m_socket only once every step has
    // succeeded.
    if (!created || !win::SetSocketOption(created.Get(), SOL_SOCKET, SO_REUSEADDR, TRUE) ||
        !win::Bind(created.Get(), INADDR_ANY, m_port) ||
        !win::SetSocketOption(created.Get(), SOL_SOCKET, SO_BROADCAST, TRUE))
        return false;
    m_socket.Reset(std::move(created));
    return true;
}

void CUdpChannel::Stop()
{
    // Closing comes first because the thread may be blocked in recvfrom, where it cannot see
    // m_stop. The wait dispatches messages, so a caller that owns windows stays responsive.
    m_socket.Close();
    m_stop = true;
    if (m_thread.Joinable())
        WaitWithMessages(m_thread.NativeHandle(), INFINITE);
    m_thread.Join();
}

void CUdpChannel::JoinGroup()
{
    // The flag is set only on success, so a failed join can be tried again and a repeated one does
    // nothing.
    if (!m_groupJoined && m_socket.Call([&](SOCKET s) { return win::JoinGroup(s, m_group, INADDR_ANY); }))
        m_groupJoined = true;
}

void CUdpChannel::JoinSecondGroup()
{
    if (!m_secondGroupJoined &&
        m_socket.Call([&](SOCKET s) { return win::JoinGroup(s, Ipv4(kSecondGroup), INADDR_ANY); }))
        m_secondGroupJoined = true;
}

void CUdpChannel::SendTo(const char* address, uint16_t port, ByteSpan data)
{
    const uint32_t target = Ipv4(address);
    if (target == 0)
        return;
    const sockaddr_in to = win::SocketAddress(target, port);
    m_socket.Call([&](SOCKET s) {
        return sendto(s, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
    });
}

void CUdpChannel::Broadcast(ByteSpan data)
{
    const sockaddr_in to = win::SocketAddress(INADDR_BROADCAST, kDevicePort);
    m_socket.Call([&](SOCKET s) {
        return sendto(s, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0,
                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
    });
}

void CUdpChannel::GetLocalEndpoint(uint32_t& group, uint16_t& port) const
{
    group = m_group;
    port = m_port;
}

void CUdpChannel::ReceiveThread()
{
    std::vector<uint8_t> buffer(kMaxDatagramSize);
    while (!m_stop)
    {
        const int size = m_socket.Call([&](SOCKET s) {
            return s == INVALID_SOCKET ? -1
                                       : recvfrom(s, reinterpret_cast<char*>(buffer.data()),
                                                  static_cast<int>(buffer.size()), 0, nullptr, nullptr);
        });
        // Covers failed receives (-1) as well as short datagrams. A datagram longer than the
        // buffer also fails in recvfrom and is dropped here.
        if (size < 14 || buffer[0] != kLeadByte)
        {
            // Without a socket the receive returns at once, so this pause keeps the loop from
            // using a whole core.
            Sleep(1);
            continue;
        }
        const ByteSpan datagram{buffer.data(), static_cast<size_t>(size)};
        if (IsValidDatagram(datagram))
            OnDatagram(datagram);
    }
}

void CUdpChannel::OnDatagram(ByteSpan datagram)
{
    const uint8_t code = CommandOf(datagram);
    if (code == command::kMediaFirst || code == command::kMediaSecond)
        m_manager.OnMediaMessage(m_manager.FindBySession(SessionOf(datagram)), datagram);
    else if (const std::optional<DiscoveryReply> reply = ReadDiscoveryReply(datagram))
        m_manager.OnDiscoveryReply(reply->address, reply->session);
}

} // namespace kaer
