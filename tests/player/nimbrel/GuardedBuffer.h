#pragma once

#include "win/Win32.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace test
{

/// `size` bytes that end where an inaccessible page begins, so that reading or writing one byte too far faults.
class GuardedBuffer
{
public:
    explicit GuardedBuffer(size_t size) : m_size{size}
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const size_t page = system.dwPageSize;
        const size_t pages = (size + page - 1) / page;
        m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE, PAGE_NOACCESS));
        if (!m_base || !VirtualAlloc(m_base, pages * page, MEM_COMMIT, PAGE_READWRITE))
            throw std::runtime_error{"no memory"};
        m_data = m_base + pages * page - size;
    }
    ~GuardedBuffer() { VirtualFree(m_base, 0, MEM_RELEASE); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    size_t m_size;
    uint8_t* m_base = nullptr;
    uint8_t* m_data = nullptr;
};

} // namespace test
