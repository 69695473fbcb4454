#include "tests/support/Support.h"

#include "win/Module.h"

#include <rpc.h>

#include <fstream>
#include <random>

namespace test
{

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds deadline)
{
    for (const auto end = std::chrono::steady_clock::now() + deadline; !condition(); Sleep(1))
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
    }
    return true;
}

std::string BinPath(const std::string& name)
{
    return win::ThisModuleFolder() + name;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream file{path, std::ios::binary | std::ios::ate};
    if (!file)
        throw std::runtime_error{"cannot read " + path};
    Bytes bytes(static_cast<size_t>(file.tellg()));
    file.seekg(0).read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    return bytes;
}

Bytes ReadMedia(const std::string& name)
{
    return ReadFile(BinPath("..\\media\\" + name));
}

Bytes RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random{seed};
    Bytes bytes(size);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<Bytes> DelimitedAccessUnits(const Bytes& stream)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == 9)
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
    starts.push_back(stream.size());
    std::vector<Bytes> units;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        units.emplace_back(stream.begin() + starts[i], stream.begin() + starts[i + 1]);
    return units;
}

GUID Guid(std::string text)
{
    GUID guid;
    if (UuidFromStringA(reinterpret_cast<RPC_CSTR>(text.data()), &guid) != RPC_S_OK)
        throw std::invalid_argument{"not a GUID: " + text};
    return guid;
}

DWORD RunProgram(std::string commandLine)
{
    STARTUPINFOA startup{.cb = sizeof startup};
    PROCESS_INFORMATION started;
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started))
        throw std::runtime_error{"cannot run " + commandLine};
    const win::Handle process{started.hProcess}, thread{started.hThread};
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.Get(), &code);
    return code;
}

UdpSender::UdpSender(const char* address, uint16_t port, const char* localAddress)
    : m_socket{socket(AF_INET, SOCK_DGRAM, 0)}, m_target{win::SocketAddress(inet_addr(address), port)}
{
    if (localAddress)
        win::SetSocketOption(m_socket.Get(), IPPROTO_IP, IP_MULTICAST_IF, inet_addr(localAddress));
}

void UdpSender::Send(std::span<const uint8_t> datagram) const
{
    const int size = static_cast<int>(datagram.size());
    const int sent = sendto(m_socket.Get(), reinterpret_cast<const char*>(datagram.data()), size, 0,
                            reinterpret_cast<const sockaddr*>(&m_target), sizeof m_target);
    EXPECT_EQ(sent, size) << "socket error " << WSAGetLastError();
}

} // namespace test
