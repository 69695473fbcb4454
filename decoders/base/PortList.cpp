#include "decoders/base/PortList.h"

#include <algorithm>

int32_t PortList::Allocate()
{
    const win::Lock lock{m_lock};
    int32_t port = 0;
    while (Contains(port))
        ++port;
    m_ports.push_back(port);
    return port;
}

void PortList::Release(int32_t port)
{
    const win::Lock lock{m_lock};
    std::erase(m_ports, port);
}

bool PortList::Contains(int32_t port) const
{
    return std::ranges::find(m_ports, port) != m_ports.end();
}

namespace
{

PortList g_portList;

} // namespace

PortList& ThePortList()
{
    return g_portList;
}
