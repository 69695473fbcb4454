#pragma once

#include "win/CriticalSection.h"

#include <cstdint>
#include <vector>

/// A circular byte queue under its own re-entrant lock. Every operation returns a count of bytes.
class CRingBuffer
{
public:
    explicit CRingBuffer(uint32_t capacity) : m_storage(capacity) {}

    /// All or nothing. A null source takes the space without filling it.
    uint32_t Write(const uint8_t* source, uint32_t size);
    /// As much as there is, up to `size`. A null destination discards.
    uint32_t Read(uint8_t* destination, uint32_t size);
    uint32_t Peek(uint8_t* destination, uint32_t size) const;
    /// Empties and zeroes the buffer; returns what it held.
    uint32_t Reset();
    /// Adds `extra`, rounded up to 256 KiB, and returns that amount; out of memory, the buffer stays as it is.
    uint32_t Grow(uint32_t extra);

    uint32_t GetFree() const;
    uint32_t GetCount() const;
    uint32_t GetCapacity() const;

    /// Joins several calls into one step, for as long as the result lives.
    [[nodiscard]] win::Lock Lock() const { return win::Lock{m_lock}; }

private:
    size_t Wrap(size_t position) const { return position < m_storage.size() ? position : position - m_storage.size(); }

    mutable win::CriticalSection m_lock; ///< guards all below
    std::vector<uint8_t> m_storage;
    size_t m_readPosition = 0;
    uint32_t m_count = 0;
};
