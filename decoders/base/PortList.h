#pragma once

#include "win/CriticalSection.h"

#include <cstdint>
#include <vector>

/// The port numbers of the process that decoders over one play library hold. For any thread.
class PortList
{
public:
    /// The lowest number that nobody holds, now held by the caller.
    int32_t Allocate();
    /// Gives the number back; one that is not held changes nothing.
    void Release(int32_t port);

private:
    bool Contains(int32_t port) const;

    win::CriticalSection m_lock; ///< guards the list
    std::vector<int32_t> m_ports;
};

/// The one list of the process, made when the module is loaded.
PortList& ThePortList();
