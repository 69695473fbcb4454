#include "player/nimbrel/ShareBuf.h"

#include "player/nimbrel/DebugLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

void Empty(ShareBuf& buf)
{
    buf.read = buf.write = buf.storage;
    buf.held = 0;
    buf.free = buf.activeSize;
}

void Remove(ShareBuf& buf, int count)
{
    buf.read += count;
    buf.held -= count;
    buf.free += count;
}

SlotRing::Entry* Advanced(const SlotRing& ring, SlotRing::Entry* entry)
{
    return entry + 1 > ring.last ? ring.table : entry + 1;
}

} // namespace

ShareBuf* CreateShareBuf()
{
    return new (std::nothrow) ShareBuf;
}

int AllocShareBuf(ShareBuf* buf, int capacity)
{
    if (!buf || capacity < 0)
        return -1;
    const win::Lock lock{buf->lock};
    if (buf->allocated && buf->capacity == capacity)
    {
        Empty(*buf);
        return 0;
    }
    std::free(buf->storage);
    buf->storage = static_cast<uint8_t*>(std::malloc(std::max(capacity, 1)));
    buf->allocated = buf->storage ? 1 : 0;
    buf->capacity = buf->activeSize = buf->storage ? capacity : 0;
    buf->end = buf->storage + buf->activeSize;
    Empty(*buf);
    return buf->storage ? 0 : -1;
}

int FreeShareBuf(ShareBuf* buf)
{
    if (!buf)
        return -1;
    const win::Lock lock{buf->lock};
    std::free(buf->storage);
    buf->allocated = 0;
    buf->storage = buf->end = buf->read = buf->write = nullptr;
    buf->capacity = buf->activeSize = buf->held = buf->free = 0;
    return 0;
}

int DestroyShareBuf(ShareBuf* buf)
{
    if (!buf)
        return -1;
    if (buf->allocated)
        FreeShareBuf(buf);
    delete buf;
    return 0;
}

int ResetShareBuf(ShareBuf* buf, int size)
{
    if (!buf || size < 0 || size > buf->capacity)
        return -1;
    {
        const win::Lock lock{buf->lock};
        buf->activeSize = size;
        buf->end = buf->storage + size;
        Empty(*buf);
    }
    DebugLog("[share_buf][ResetShareBuf] reset size to %d\n", size);
    return 0;
}

int ClearShareBuf(ShareBuf* buf)
{
    if (!buf)
        return -1;
    const win::Lock lock{buf->lock};
    Empty(*buf);
    return 0;
}

int GetShareBufCount(ShareBuf* buf, int* held)
{
    if (!buf || !held)
        return -1;
    *held = buf->held;
    return 0;
}

int WriteShareBuf(ShareBuf* buf, const void* data, int length)
{
    if (!buf || length < 0 || (!data && length > 0))
        return -1;
    const win::Lock lock{buf->lock};
    if (buf->free < length)
        return length - buf->free;
    if (buf->write + length >= buf->end && buf->read != buf->storage)
    {
        std::memmove(buf->storage, buf->read, buf->held);
        buf->read = buf->storage;
        buf->write = buf->storage + buf->held;
    }
    if (length > 0)
        std::memcpy(buf->write, data, length);
    buf->write += length;
    buf->held += length;
    buf->free -= length;
    return 0;
}

int ReadShareBuf(ShareBuf* buf, int* length, void* dst)
{
    if (!buf || !length || !dst || *length < 0)
        return -1;
    const win::Lock lock{buf->lock};
    const int count = std::min(*length, buf->held.load());
    if (count > 0)
        std::memcpy(dst, buf->read, count);
    Remove(*buf, count);
    *length = count;
    return 0;
}

int SkipShareBuf(ShareBuf* buf, int* length, void* dst, int dst_size)
{
    if (!buf || !length)
        return -1;
    const win::Lock lock{buf->lock};
    const int count = std::clamp(*length, 0, buf->held.load());
    if (dst && dst_size > 0)
        std::memcpy(dst, buf->read, std::min(dst_size, count));
    Remove(*buf, count);
    *length = count;
    return 0;
}

SlotRing* CreateSlotRing(int slot_size, int count)
{
    if (slot_size < 1 || count < 1 || static_cast<int64_t>(slot_size) * (count + 1) > INT32_MAX)
        return nullptr;
    auto* const ring = new (std::nothrow) SlotRing;
    if (!ring)
        return nullptr;
    ring->slotCount = count;
    ring->slotSize = slot_size;
    ring->storageSize = slot_size * (count + 1);
    ring->storage = static_cast<uint8_t*>(std::malloc(ring->storageSize));
    ring->table = static_cast<SlotRing::Entry*>(std::calloc(count + 1, sizeof(SlotRing::Entry)));
    if (!ring->storage || !ring->table)
    {
        DestroySlotRing(ring);
        return nullptr;
    }
    for (int i = 0; i <= count; ++i)
        ring->table[i] = {ring->storage + static_cast<size_t>(i) * slot_size, 0};
    ring->last = ring->table + count;
    ring->shown = ring->table;
    ring->next = ring->write = ring->table + 1;
    return ring;
}

int DestroySlotRing(SlotRing* ring)
{
    if (!ring)
        return -1;
    std::free(ring->storage);
    std::free(ring->table);
    delete ring;
    return 0;
}

int ResetSlotRing(SlotRing* ring)
{
    if (!ring)
        return -1;
    const win::Lock lock{ring->lock};
    if (ring->shown != ring->table)
    {
        std::memcpy(ring->table[0].slot, ring->shown->slot, ring->slotSize);
        ring->table[0].length = ring->shown->length;
    }
    ring->shown = ring->table;
    ring->queued = 0;
    ring->next = ring->write = ring->table + 1;
    return 0;
}

uint8_t* GetShownSlot(SlotRing* ring, int* length)
{
    if (!ring)
        return nullptr;
    SlotRing::Entry* const shown = ring->shown;
    if (length)
        *length = shown->length;
    return shown->slot;
}

uint8_t* PeekSlot(SlotRing* ring, int* length)
{
    if (!ring)
        return nullptr;
    {
        const win::Lock lock{ring->lock};
        if (ring->queued == 0)
            return nullptr;
    }
    // Only the consumer moves `next`, so it holds still outside the lock.
    if (length)
        *length = ring->next->length;
    return ring->next->slot;
}

int AdvanceSlot(SlotRing* ring)
{
    if (!ring)
        return -1;
    const win::Lock lock{ring->lock};
    if (ring->queued > 0)
    {
        --ring->queued;
        ring->shown = Advanced(*ring, ring->shown);
        ring->next = Advanced(*ring, ring->next);
    }
    return 0;
}

uint8_t* GetWriteSlot(SlotRing* ring)
{
    if (!ring)
        return nullptr;
    const win::Lock lock{ring->lock};
    return ring->queued < ring->slotCount ? ring->write->slot : nullptr;
}

int CommitSlot(SlotRing* ring, int length)
{
    if (!ring || length < 0 || length > ring->slotSize)
        return -1;
    const win::Lock lock{ring->lock};
    if (ring->queued < ring->slotCount)
    {
        ring->write->length = length;
        ++ring->queued;
        ring->write = Advanced(*ring, ring->write);
    }
    return 0;
}

int GetSlotCount(SlotRing* ring, int* queued)
{
    if (!ring || !queued)
        return -1;
    *queued = ring->queued;
    return 0;
}
