#pragma once

#include "tests/support/Host.h"

#include <thread>

namespace test
{

/// A multicast group that a driver can open.
class MulticastSource : public UdpSender
{
public:
    static constexpr char kGroup[] = "239.1.2.3";

    explicit MulticastSource(uint16_t port) : UdpSender{kGroup, port}, m_port{port} {}

    /// Open wants to see traffic; empty datagrams give it that and add nothing to the stream.
    [[nodiscard]] bool OpenWith(const Plugin& driver) const
    {
        const std::jthread traffic{[this](std::stop_token stop) {
            for (; !stop.stop_requested(); Sleep(10))
                Send({});
        }};
        // Only the port's low 16 bits count.
        return WaitFor([&] { return driver.Open(Connection(kGroup, 0x10000 + m_port)) == PLUGIN_OK; });
    }

private:
    uint16_t m_port;
};

} // namespace test
