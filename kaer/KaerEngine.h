#pragma once

namespace kaer
{

class CKaerEngine
{
public:
    bool Start(int /*listenPort*/) { return true; }
    void Stop() {}
};

} // namespace kaer
