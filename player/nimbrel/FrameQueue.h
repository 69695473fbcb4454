#pragma once

// Whole-frame video input: each frame is copied once into a block of the player's pool, wrapped as a PooledBuffer,
// paired with the caller's VideoFrameInfo in a FrameRecord and queued in the FrameDeque. The frame player takes the
// records from the front. A block goes back to its pool when the last reference to its PooledBuffer goes, on
// whichever thread that happens.

#include "player/nimbrel/Nimbrel.h"
#include "tarn/memory/mem_block"
#include "tarn/smart_ptr/shared_ptr"
#include "win/CriticalSection.h"

#include <atomic>
#include <deque>

/// A pool block, returned to its pool when this goes. The pool must outlive every PooledBuffer of its blocks.
class PooledBuffer
{
public:
    PooledBuffer(const tarn::shared_ptr<tarn::mem_block>& block, tarn::block_pool* pool) : m_block{block}, m_pool{pool}
    {
    }
    ~PooledBuffer();
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;

    tarn::mem_block& block() const { return *m_block; }

private:
    tarn::shared_ptr<tarn::mem_block> m_block;
    tarn::block_pool* m_pool;
};

/// A buffer of at least `size` bytes from the pool; empty when none can be had.
tarn::shared_ptr<PooledBuffer> CreatePooledBuffer(uint32_t size, tarn::block_pool* pool);

/// One queued frame. The info comes first, so that a record's address is also its VideoFrameInfo's.
struct FrameRecord
{
    VideoFrameInfo info;
    tarn::shared_ptr<PooledBuffer> buffer; ///< empty for a flag record without data

    bool IsFlag() const { return info.words[1] == -1; }
};

/// Empty when out of memory.
tarn::shared_ptr<FrameRecord> CreateFrameRecord(const tarn::shared_ptr<PooledBuffer>& buffer,
                                                const VideoFrameInfo& info);

/// A locked FIFO of frame records with a bound. Every operation but Open, Close and Count answers -1 while the deque is
/// not open. Any thread may call it.
class FrameDeque
{
public:
    FrameDeque() = default;
    ~FrameDeque() { Close(); }
    FrameDeque(const FrameDeque&) = delete;
    FrameDeque& operator=(const FrameDeque&) = delete;

    int Open(int capacity);
    int Close();
    /// -1 when `capacity` records are held already; nothing changes then.
    int PushBack(const tarn::shared_ptr<FrameRecord>& record);
    /// The oldest record; -1 when empty.
    int Front(tarn::shared_ptr<FrameRecord>* out);
    /// Drops the oldest record; 0 also when empty.
    int PopFront();
    /// Read without the lock.
    int Count(int* out) const;
    int Clear();

private:
    bool m_open = false;                               ///< guarded by m_lock
    std::atomic<int> m_count = 0;                      ///< m_queue's size, written under m_lock
    int m_capacity = 0;                                ///< guarded by m_lock
    std::deque<tarn::shared_ptr<FrameRecord>> m_queue; ///< guarded by m_lock
    mutable win::CriticalSection m_lock;
};
