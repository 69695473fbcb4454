#include "kaer/FrameRing.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kaer
{

CFrameRing::CFrameRing(int32_t capacity)
    : m_storage{new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]()}, m_capacity{m_storage ? capacity : 0}
{
}

int32_t CFrameRing::HeldLocked() const
{
    return m_write >= m_read ? m_write - m_read : m_capacity - m_read + m_write;
}

void CFrameRing::CopyOut(int32_t from, uint8_t* out, int32_t size) const
{
    const int32_t first = std::min(size, m_capacity - from);
    std::memcpy(out, m_storage.get() + from, static_cast<size_t>(first));
    std::memcpy(out + first, m_storage.get(), static_cast<size_t>(size - first));
}

uint32_t CFrameRing::HeadWordLocked(int32_t offset) const
{
    uint8_t word[4];
    CopyOut((m_read + offset) % m_capacity, word, 4);
    return uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24;
}

int32_t CFrameRing::Put(const uint8_t* entry, int32_t size)
{
    const win::Lock lock{m_lock};
    if (!m_storage || !entry || size <= 0 || size >= m_capacity - HeldLocked())
        return -1;
    const int32_t first = std::min(size, m_capacity - m_write);
    std::memcpy(m_storage.get() + m_write, entry, static_cast<size_t>(first));
    std::memcpy(m_storage.get(), entry + first, static_cast<size_t>(size - first));
    m_write = (m_write + size) % m_capacity;
    m_entries.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t CFrameRing::Take(uint8_t* out, int32_t room, int32_t* size)
{
    const win::Lock lock{m_lock};
    const int32_t held = m_storage ? HeldLocked() : 0;
    if (held == 0)
        return -1;
    // Checked before anything is read, so that a damaged head can neither overrun `out` nor the held bytes.
    const int64_t length = int64_t{HeadWordLocked(0)} + kHeadSize;
    if (held < kHeadSize || length > held || length > room || !out)
        return -2;
    CopyOut(m_read, out, static_cast<int32_t>(length));
    m_read = static_cast<int32_t>((m_read + length) % m_capacity);
    if (size)
        *size = static_cast<int32_t>(length);
    if (m_entries.load(std::memory_order_relaxed) > 0)
        m_entries.fetch_sub(1, std::memory_order_relaxed);
    return 0;
}

uint32_t CFrameRing::PeekTime()
{
    const win::Lock lock{m_lock};
    if (!m_storage || HeldLocked() < kHeadSize)
        return kNoTime;
    return HeadWordLocked(4);
}

void CFrameRing::Reset()
{
    const win::Lock lock{m_lock};
    m_write = m_read = 0;
    m_entries.store(0, std::memory_order_relaxed);
}

int32_t CFrameRing::Used()
{
    const win::Lock lock{m_lock};
    return m_storage ? HeldLocked() : -1;
}

int32_t CFrameRing::Free()
{
    const win::Lock lock{m_lock};
    return m_storage ? m_capacity - HeldLocked() : -1;
}

} // namespace kaer
