#pragma once

namespace kaer
{

class KaerClient;

class CUdpChannel
{
public:
    explicit CUdpChannel(KaerClient& /*client*/) {}
    void Stop() {}
};

} // namespace kaer
