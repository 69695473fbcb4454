#pragma once

namespace kaer
{

class KaerClient;

class CConnectionManager
{
public:
    explicit CConnectionManager(KaerClient& /*client*/) {}
};

} // namespace kaer
