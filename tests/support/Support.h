#pragma once

#include "win/Socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace test
{

using Bytes = std::vector<uint8_t>;

/// The launcher's interface besides loopback.
constexpr char kLanAddress[] = "192.0.2.1";

/// Polls until the condition holds; false at the deadline.
[[nodiscard]] bool WaitFor(const std::function<bool()>& condition,
                           std::chrono::seconds deadline = std::chrono::seconds{60});

/// The full path of a built DLL or program.
std::string BinPath(const std::string& name);
Bytes ReadFile(const std::string& path);
/// A file that korvane_media made.
Bytes ReadMedia(const std::string& name);
/// The same bytes for the same seed.
Bytes RandomBytes(size_t size, uint32_t seed);
/// The access units of an H.264 stream that marks each with an access unit delimiter (NAL type 9).
std::vector<Bytes> DelimitedAccessUnits(const Bytes& stream);
/// From the registry notation without braces.
GUID Guid(std::string text);
/// Runs a command line to its end and gives its exit code.
DWORD RunProgram(std::string commandLine);

/// Sends datagrams to one address or group, out of the interface `localAddress` where that is given.
class UdpSender
{
public:
    UdpSender(const char* address, uint16_t port, const char* localAddress = nullptr);
    void Send(std::span<const uint8_t> datagram) const;

private:
    win::Winsock m_winsock;
    win::Socket m_socket;
    sockaddr_in m_target;
};

} // namespace test
