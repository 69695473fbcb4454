#include "Receiver/LowBuffer.h"

#include "win/Win32.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{

#ifdef _WIN64
constexpr uintptr_t kAddressLimit = 0x80000000;

/// Walks the free regions below the limit, since VirtualAlloc takes no upper bound.
void* AllocateLow(size_t size)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const uintptr_t granularity = system.dwAllocationGranularity;
    uintptr_t address = granularity;
    while (address < kAddressLimit && kAddressLimit - address >= size)
    {
        MEMORY_BASIC_INFORMATION region;
        if (!VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region))
            return nullptr;
        const auto end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        const uintptr_t start = (address + granularity - 1) / granularity * granularity;
        if (region.State == MEM_FREE && start < end && end - start >= size && kAddressLimit - start >= size)
        {
            // Another thread may take the region first; then look on.
            if (void* block =
                    VirtualAlloc(reinterpret_cast<void*>(start), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
                return block;
        }
        address = std::max(end, address + granularity);
    }
    return nullptr;
}
#else
void* AllocateLow(size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}
#endif

} // namespace

LowBuffer::~LowBuffer()
{
    if (m_data)
        VirtualFree(m_data, 0, MEM_RELEASE);
}

bool LowBuffer::Resize(size_t capacity, size_t keep)
{
    if (capacity == 0)
        return true;
    auto* data = static_cast<uint8_t*>(AllocateLow(capacity));
    if (!data)
        return false;
    if (m_data)
    {
        std::memcpy(data, m_data, std::min({keep, m_capacity, capacity}));
        VirtualFree(m_data, 0, MEM_RELEASE);
    }
    m_data = data;
    m_capacity = capacity;
    return true;
}
