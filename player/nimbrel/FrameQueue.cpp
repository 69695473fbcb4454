/*
 * Implements the pool-backed buffers and the bounded queue that hold whole frames until they are
 * played. The queue's operations take its lock, except Count, which reads a separate counter that
 * each change brings up to date.
 */
#include "player/nimbrel/FrameQueue.h"

#include <new>

PooledBuffer::~PooledBuffer()
{
    if (m_pool && m_block.valid())
        m_pool->release(m_block);
}

tarn::shared_ptr<PooledBuffer> CreatePooledBuffer(uint32_t size, tarn::block_pool* pool)
{
    if (!pool)
        return {};
    const tarn::shared_ptr<tarn::mem_block> block = pool->allocate(size);
    if (!block.valid())
        return {};
    return tarn::shared_ptr<PooledBuffer>{new (std::nothrow) PooledBuffer{block, pool}};
}

tarn::shared_ptr<FrameRecord> CreateFrameRecord(const tarn::shared_ptr<PooledBuffer>& buffer,
                                                const VideoFrameInfo& info)
{
    return tarn::shared_ptr<FrameRecord>{new (std::nothrow) FrameRecord{info, buffer}};
}

int FrameDeque::Open(int capacity)
{
    const win::Lock lock{m_lock};
    // Opening an open deque keeps its first bound: Open(8) after Open(4) leaves 4.
    if (!m_open)
    {
        m_open = true;
        m_capacity = capacity;
    }
    return 0;
}

int FrameDeque::Close()
{
    const win::Lock lock{m_lock};
    if (m_open)
    {
        m_queue.clear();
        m_count = 0;
    }
    m_open = false;
    return 0;
}

int FrameDeque::PushBack(const tarn::shared_ptr<FrameRecord>& record)
{
    const win::Lock lock{m_lock};
    // With a capacity of 4 the fifth record is refused, and the caller keeps its reference.
    if (!m_open || m_count >= m_capacity)
        return -1;
    m_queue.push_back(record);
    m_count = static_cast<int>(m_queue.size());
    return 0;
}

int FrameDeque::Front(tarn::shared_ptr<FrameRecord>* out)
{
    const win::Lock lock{m_lock};
    // Front leaves the record queued; PopFront removes it in a separate locked step, so two
    // consumers could see the same record.
    if (!m_open || m_queue.empty() || !out)
        return -1;
    *out = m_queue.front();
    return 0;
}

int FrameDeque::PopFront()
{
    const win::Lock lock{m_lock};
    if (!m_open)
        return -1;
    if (!m_queue.empty())
        m_queue.pop_front();
    m_count = static_cast<int>(m_queue.size());
    return 0;
}

int FrameDeque::Count(int* out) const
{
    // The value may be out of date as soon as it is read.
    if (out)
        *out = m_count;
    return 0;
}

int FrameDeque::Clear()
{
    const win::Lock lock{m_lock};
    if (!m_open)
        return -1;
    m_queue.clear();
    m_count = 0;
    return 0;
}
