/*
 * Checks two buffers: ShareBuf, a byte queue that is read in any amounts, and SlotRing, a queue of
 * fixed-size slots. ShareBuf takes a write whole or not at all and moves its content when the
 * space at the end is too short. SlotRing is written with GetWriteSlot and CommitSlot and read
 * with PeekSlot and AdvanceSlot; advancing turns the front slot into the shown one, which stays
 * readable until the next advance.
 */
#include "player/nimbrel/ShareBuf.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace test
{
namespace
{

struct FifoDeleter
{
    void operator()(ShareBuf* buf) const { DestroyShareBuf(buf); }
};
struct RingDeleter
{
    void operator()(SlotRing* ring) const { DestroySlotRing(ring); }
};

std::unique_ptr<ShareBuf, FifoDeleter> Fifo(int capacity)
{
    std::unique_ptr<ShareBuf, FifoDeleter> buf{CreateShareBuf()};
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(AllocShareBuf(buf.get(), capacity), 0);
    return buf;
}

// Values go up by one and wrap after 255, so lost or reordered bytes show up in a comparison.
std::vector<uint8_t> Counting(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

int Held(ShareBuf* buf)
{
    int held = -1;
    GetShareBufCount(buf, &held);
    return held;
}

TEST(ShareBuf, WritesAllOrNothingAndTellsTheShortfall)
{
    const auto buf = Fifo(100);
    const auto bytes = Counting(101);
    // 101 bytes miss the capacity by one; the call returns 1 and stores nothing, not even the 100
    // that would fit.
    EXPECT_EQ(WriteShareBuf(buf.get(), bytes.data(), 101), 1);
    EXPECT_EQ(Held(buf.get()), 0);
    EXPECT_EQ(WriteShareBuf(buf.get(), bytes.data(), 100), 0);
    EXPECT_EQ(WriteShareBuf(buf.get(), bytes.data(), 1), 1);
    EXPECT_EQ(Held(buf.get()), 100);
}

TEST(ShareBuf, KeepsTheOrderAcrossCompaction)
{
    const auto buf = Fifo(100);
    const auto first = Counting(80);
    ASSERT_EQ(WriteShareBuf(buf.get(), first.data(), 80), 0);
    std::vector<uint8_t> out(200);
    // The length is the wish on the way in and the amount read on the way out: below, 200 are
    // asked for and 90 come back.
    int length = 60;
    ASSERT_EQ(ReadShareBuf(buf.get(), &length, out.data()), 0);
    EXPECT_EQ(length, 60);
    // 20 held at the end of the storage: 70 more fit only once they move to the front.
    const auto second = Counting(70, 80);
    ASSERT_EQ(WriteShareBuf(buf.get(), second.data(), 70), 0);
    length = 200;
    ASSERT_EQ(ReadShareBuf(buf.get(), &length, out.data()), 0);
    ASSERT_EQ(length, 90);
    // The 20 bytes left over have the values 60 to 79 and the new ones 80 to 149, so one unbroken
    // run from 60 proves the order.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 90), Counting(90, 60));
}

TEST(ShareBuf, RefusesBadSizesAndCounts)
{
    const auto buf = Fifo(100);
    const auto bytes = Counting(10);
    ASSERT_EQ(WriteShareBuf(buf.get(), bytes.data(), 10), 0);
    EXPECT_EQ(ResetShareBuf(buf.get(), 101), -1);
    EXPECT_EQ(ResetShareBuf(buf.get(), -1), -1);
    EXPECT_EQ(Held(buf.get()), 10);
    int length = -1;
    uint8_t out[10];
    EXPECT_EQ(ReadShareBuf(buf.get(), &length, out), -1);
    EXPECT_EQ(ReadShareBuf(nullptr, &length, out), -1);

    // The active size caps what is held.
    ASSERT_EQ(ResetShareBuf(buf.get(), 40), 0);
    // A reset that succeeds also discards the 10 bytes held, whereas the two refused ones left
    // them alone.
    EXPECT_EQ(Held(buf.get()), 0);
    EXPECT_EQ(WriteShareBuf(buf.get(), Counting(41).data(), 41), 1);
    length = 25;
    ASSERT_EQ(WriteShareBuf(buf.get(), Counting(30).data(), 30), 0);
    // Skipping needs no destination; 25 of the 30 bytes go and 5 remain.
    ASSERT_EQ(SkipShareBuf(buf.get(), &length, nullptr, 0), 0);
    EXPECT_EQ(length, 25);
    EXPECT_EQ(Held(buf.get()), 5);
}

TEST(SlotRing, QueuesNSlotsAndKeepsTheShownOneApart)
{
    const std::unique_ptr<SlotRing, RingDeleter> ring{CreateSlotRing(4, 3)};
    ASSERT_TRUE(ring);
    for (uint8_t i = 1; i <= 3; ++i)
    {
        uint8_t* const slot = GetWriteSlot(ring.get());
        ASSERT_NE(slot, nullptr);
        slot[0] = i;
        CommitSlot(ring.get(), i);
    }
    // Three slots are queued, so there is none left to write until the reader advances.
    EXPECT_EQ(GetWriteSlot(ring.get()), nullptr);
    int length = 0;
    const uint8_t* slot = PeekSlot(ring.get(), &length);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot[0], 1);
    EXPECT_EQ(length, 1);
    AdvanceSlot(ring.get());
    EXPECT_EQ(GetShownSlot(ring.get(), &length)[0], 1);

    // A free slot again, and it is not the shown one.
    uint8_t* const fourth = GetWriteSlot(ring.get());
    ASSERT_NE(fourth, nullptr);
    EXPECT_NE(fourth, GetShownSlot(ring.get(), nullptr));
    fourth[0] = 4;
    CommitSlot(ring.get(), 4);

    std::vector<int> order;
    // PeekSlot leaves the slot in the queue, so the loop depends on AdvanceSlot to reach the next
    // one.
    while (const uint8_t* next = PeekSlot(ring.get(), &length))
    {
        order.push_back(next[0]);
        AdvanceSlot(ring.get());
    }
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(GetShownSlot(ring.get(), &length)[0], 4);
}

TEST(SlotRing, AResetKeepsTheShownItemAndEmpties)
{
    const std::unique_ptr<SlotRing, RingDeleter> ring{CreateSlotRing(4, 1)};
    for (uint8_t i = 1; i <= 3; ++i)
    {
        uint8_t* const slot = GetWriteSlot(ring.get());
        ASSERT_NE(slot, nullptr) << int{i};
        slot[0] = i;
        // Length 3 differs from the length 1 of the pending slot, so the last check can tell which
        // of the two survived the reset.
        CommitSlot(ring.get(), 3);
        EXPECT_EQ(GetWriteSlot(ring.get()), nullptr);
        AdvanceSlot(ring.get());
    }
    uint8_t* const pending = GetWriteSlot(ring.get());
    pending[0] = 9;
    CommitSlot(ring.get(), 1);
    ResetSlotRing(ring.get());
    int queued = -1;
    GetSlotCount(ring.get(), &queued);
    EXPECT_EQ(queued, 0);
    int length = 0;
    EXPECT_EQ(PeekSlot(ring.get(), &length), nullptr);
    EXPECT_EQ(GetShownSlot(ring.get(), &length)[0], 3);
    EXPECT_EQ(length, 3);
}

} // namespace
} // namespace test
