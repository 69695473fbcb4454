/*
 * Keeps a byte queue in circular storage, described by a read position and a count from which the
 * write position follows. Each method takes the lock itself and some call others while holding it,
 * so the lock must let its own thread enter again.
 */
#include "drivers/base/RingBuffer.h"

#include "win/NoThrow.h"

#include <algorithm>
#include <utility>

namespace
{

constexpr uint64_t kGrowStep = 0x40000;

} // namespace

uint32_t CRingBuffer::Write(const uint8_t* source, uint32_t size)
{
    const auto lock = Lock();
    // All or nothing: a block that does not fit whole is refused with 0.
    if (size > GetFree())
        return 0;
    if (source)
    {
        // With 10 bytes of storage, read position 7 and count 2, writing 4 puts 1 byte at 9 and 3
        // at the start.
        const size_t position = Wrap(m_readPosition + m_count);
        const size_t first = std::min<size_t>(size, m_storage.size() - position);
        std::copy_n(source, first, m_storage.data() + position);
        std::copy_n(source + first, size - first, m_storage.data());
    }
    m_count += size;
    return size;
}

uint32_t CRingBuffer::Read(uint8_t* destination, uint32_t size)
{
    const auto lock = Lock();
    size = Peek(destination, size);
    m_readPosition = Wrap(m_readPosition + size);
    m_count -= size;
    return size;
}

uint32_t CRingBuffer::Peek(uint8_t* destination, uint32_t size) const
{
    const auto lock = Lock();
    size = std::min(size, m_count);
    if (destination)
    {
        const size_t first = std::min<size_t>(size, m_storage.size() - m_readPosition);
        std::copy_n(m_storage.data() + m_readPosition, first, destination);
        std::copy_n(m_storage.data(), size - first, destination + first);
    }
    return size;
}

uint32_t CRingBuffer::Reset()
{
    const auto lock = Lock();
    std::ranges::fill(m_storage, 0);
    m_readPosition = 0;
    return std::exchange(m_count, 0);
}

uint32_t CRingBuffer::Grow(uint32_t extra)
{
    const auto lock = Lock();
    // Rounded up to whole steps: 1 gives 0x40000, 0x40001 gives 0x80000.
    const uint64_t rounded = (extra + kGrowStep - 1) / kGrowStep * kGrowStep;
    const uint64_t capacity = m_storage.size() + rounded;
    std::vector<uint8_t> storage;
    if (capacity <= UINT32_MAX && win::NoThrow([&] { storage.resize(static_cast<size_t>(capacity)); }))
    {
        // Peek lays wrapped bytes out in order from index 0, so it must run before the old storage
        // is replaced.
        Peek(storage.data(), m_count);
        m_storage = std::move(storage);
        m_readPosition = 0;
    }
    return static_cast<uint32_t>(rounded);
}

uint32_t CRingBuffer::GetFree() const
{
    const auto lock = Lock();
    return GetCapacity() - m_count;
}

uint32_t CRingBuffer::GetCount() const
{
    const auto lock = Lock();
    return m_count;
}

uint32_t CRingBuffer::GetCapacity() const
{
    const auto lock = Lock();
    return static_cast<uint32_t>(m_storage.size());
}
