#pragma once

#include "plugin/ByteReader.h"
#include "win/Socket.h"
#include "win/Thread.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kaer
{

class CConnectionManager;

constexpr size_t kMaxDatagramSize = 8192;

/// The client's one UDP socket on port 8000, shared by all devices: broadcasts discovery, receives discovery replies
/// and media (also from the groups 234.0.0.1 and 235.0.0.1), and sends for devices in transport mode 2. Without a
/// socket it still exists: receives fail, sends do nothing.
class CUdpChannel
{
public:
    explicit CUdpChannel(CConnectionManager& manager);
    ~CUdpChannel() { Stop(); }

    /// Closes the socket, which ends the blocking receive, and waits for the receive thread.
    void Stop();

    void SendTo(const char* address, uint16_t port, ByteSpan data);
    void Broadcast(ByteSpan data);
    /// The current group (network order) and port.
    void GetLocalEndpoint(uint32_t& group, uint16_t& port) const;
    void JoinGroup();
    void JoinSecondGroup();

    /// One datagram, on the receive thread.
    void OnDatagram(ByteSpan datagram);

private:
    bool CreateSocket();
    void ReceiveThread();

    CConnectionManager& m_manager;
    win::SharedSocket m_socket;
    uint32_t m_group = 0;
    uint16_t m_port = 0;
    std::atomic<bool> m_groupJoined{false};
    std::atomic<bool> m_secondGroupJoined{false};
    std::atomic<bool> m_stop{false};
    win::Thread m_thread;
};

} // namespace kaer
