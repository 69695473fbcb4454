#pragma once

// Two locked buffers between the player's calls and its threads. Each function takes the buffer first and answers
// 0, or -1 for a null buffer or a bad argument, unless it says otherwise.

#include "win/CriticalSection.h"

#include <atomic>
#include <cstdint>

/// A byte FIFO of fixed capacity: decoded PCM from the audio input calls (one writer) to the audio thread (one
/// reader). Writes are all or nothing. The readable size (active size) may be set below the capacity.
struct ShareBuf
{
    int32_t allocated = 0;
    uint8_t* storage = nullptr;
    uint8_t* end = nullptr; ///< storage + active size
    int32_t capacity = 0;
    int32_t activeSize = 0;
    uint8_t* read = nullptr;       ///< first held byte
    std::atomic<int32_t> held = 0; ///< also read without the lock
    uint8_t* write = nullptr;
    int32_t free = 0;          ///< active size - held
    win::CriticalSection lock; ///< taken by every operation but GetShareBufCount
};

/// No storage yet; NULL when out of memory.
ShareBuf* CreateShareBuf();
/// Storage of `capacity` bytes, empty; with the same capacity only empties. -1 and no storage when out of memory.
int AllocShareBuf(ShareBuf* buf, int capacity);
int FreeShareBuf(ShareBuf* buf);
int DestroyShareBuf(ShareBuf* buf);
/// Active size = size (0 to capacity), and empty.
int ResetShareBuf(ShareBuf* buf, int size);
int ClearShareBuf(ShareBuf* buf);
/// Bytes held, read without the lock.
int GetShareBufCount(ShareBuf* buf, int* held);
/// 0 when all `length` bytes were taken; otherwise nothing is written and the answer is the shortfall (> 0).
int WriteShareBuf(ShareBuf* buf, const void* data, int length);
/// Up to *length bytes into dst; *length = bytes read.
int ReadShareBuf(ShareBuf* buf, int* length, void* dst);
/// Removes up to *length bytes, copying at most dst_size of them when dst is not NULL; *length = bytes removed.
int SkipShareBuf(ShareBuf* buf, int* length, void* dst, int dst_size);

/// A ring of fixed-size slots, each with a length, between one producer and one consumer. One more slot than can be
/// queued always holds the item taken out last (the shown slot), which the producer never overwrites.
struct SlotRing
{
    struct Entry
    {
        uint8_t* slot;
        int32_t length;
    };

    int32_t slotCount = 0; ///< N, the slots that can be queued
    int32_t slotSize = 0;
    uint8_t* storage = nullptr; ///< slotSize * (N + 1) bytes
    int32_t storageSize = 0;
    Entry* table = nullptr;          ///< N + 1 entries
    Entry* last = nullptr;           ///< entry N
    Entry* shown = nullptr;          ///< the slot taken out last
    Entry* next = nullptr;           ///< the oldest queued slot
    Entry* write = nullptr;          ///< where the next item goes
    std::atomic<int32_t> queued = 0; ///< also read without the lock
    win::CriticalSection lock;       ///< guards the positions and the queued count
};

/// NULL, with nothing kept, when out of memory or for a size or count below 1.
SlotRing* CreateSlotRing(int slot_size, int count);
int DestroySlotRing(SlotRing* ring);
/// Empties the queue; the shown slot's bytes move to slot 0, which stays the shown slot. Consumer side.
int ResetSlotRing(SlotRing* ring);
/// The slot taken out last and its length.
uint8_t* GetShownSlot(SlotRing* ring, int* length);
/// The oldest queued slot and its length; NULL when none is queued. Consumer side.
uint8_t* PeekSlot(SlotRing* ring, int* length);
/// Releases the slot of PeekSlot, which becomes the shown slot. Consumer side.
int AdvanceSlot(SlotRing* ring);
/// The slot for the next item, NULL when all N are queued. Producer side.
uint8_t* GetWriteSlot(SlotRing* ring);
/// Queues the write slot with its length. Producer side.
int CommitSlot(SlotRing* ring, int length);
int GetSlotCount(SlotRing* ring, int* queued);
