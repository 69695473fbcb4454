#pragma once

#include "win/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kaer
{

/// The locked queue between a play port's input and its threads: entries of {uint32 length L, uint32 time, L bytes}
/// back to back in one circular buffer, an entry wrapping anywhere, also inside its head. One thread puts, one takes,
/// either may reset. A put always leaves a byte free, so equal positions mean empty.
class CFrameRing
{
public:
    static constexpr int32_t kHeadSize = 8;
    static constexpr uint32_t kNoTime = 0xFFFFFFFF;

    /// A ring without storage (when it cannot be allocated) stores nothing and reports -1 for Used and Free.
    explicit CFrameRing(int32_t capacity);
    CFrameRing(const CFrameRing&) = delete;
    CFrameRing& operator=(const CFrameRing&) = delete;

    /// 0, or -1 when the whole entry (head included, as the caller built it) does not fit with a byte to spare.
    int32_t Put(const uint8_t* entry, int32_t size);
    /// Copies the oldest entry, head included, to `out` of `room` bytes. 0; -1 when empty; -2 when the oldest
    /// entry's length is more than is held or than `room`, which sticks until Reset.
    int32_t Take(uint8_t* out, int32_t room, int32_t* size);
    /// The time of the oldest entry, which stays; kNoTime when empty.
    uint32_t PeekTime();
    void Reset();

    /// Entries held, read without the lock for threshold tests.
    int32_t Count() const { return m_entries.load(std::memory_order_relaxed); }
    int32_t Used();
    int32_t Free();
    bool IsEmpty() { return Used() <= 0; }
    bool HasStorage() const { return m_storage != nullptr; }

private:
    int32_t HeldLocked() const;
    void CopyOut(int32_t from, uint8_t* out, int32_t size) const;
    uint32_t HeadWordLocked(int32_t offset) const;

    const std::unique_ptr<uint8_t[]> m_storage;
    const int32_t m_capacity;
    win::CriticalSection m_lock; ///< guards the positions and the bytes
    int32_t m_write = 0;
    int32_t m_read = 0;
    std::atomic<int32_t> m_entries = 0; ///< changed under the lock
};

} // namespace kaer
