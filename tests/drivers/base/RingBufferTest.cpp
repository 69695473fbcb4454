#include "drivers/base/RingBuffer.h"
#include "tests/support/Support.h"

namespace test
{
namespace
{

Bytes Read(CRingBuffer& ring, uint32_t size)
{
    Bytes bytes(size);
    bytes.resize(ring.Read(bytes.data(), size));
    return bytes;
}

TEST(RingBuffer, WritesAllOrNothingAndReadsWhatItHas)
{
    CRingBuffer ring{10};
    EXPECT_EQ(ring.Write(Bytes(11, 1).data(), 11), 0u);
    EXPECT_EQ(ring.GetCount(), 0u);
    EXPECT_EQ(ring.Write(Bytes{1, 2, 3, 4, 5, 6, 7}.data(), 7), 7u);
    EXPECT_EQ(ring.Write(Bytes(4, 9).data(), 4), 0u);
    EXPECT_EQ(Read(ring, 5), (Bytes{1, 2, 3, 4, 5}));
    // Across the end of the storage, both ways.
    EXPECT_EQ(ring.Write(Bytes{8, 9, 10, 11, 12, 13, 14, 15}.data(), 8), 8u);
    EXPECT_EQ(ring.GetFree(), 0u);
    Bytes peeked(20);
    EXPECT_EQ(ring.Peek(peeked.data(), 20), 10u);
    EXPECT_EQ(ring.Peek(peeked.data(), 20), 10u);
    EXPECT_EQ(Read(ring, 20), (Bytes{6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(Read(ring, 1), Bytes{});
    EXPECT_EQ(ring.Write(nullptr, 3), 3u) << "a null source takes the space";
    EXPECT_EQ(ring.Read(nullptr, 2), 2u) << "a null destination discards";
    EXPECT_EQ(ring.GetCount(), 1u);
}

TEST(RingBuffer, GrowsKeepingWrappedBytesInOrder)
{
    CRingBuffer ring{0x100000};
    const Bytes first = RandomBytes(0xC0000, 1), second = RandomBytes(0x80000, 2);
    ASSERT_EQ(ring.Write(first.data(), 0xC0000), 0xC0000u);
    ASSERT_EQ(ring.Read(nullptr, 0x80000), 0x80000u);
    ASSERT_EQ(ring.Write(second.data(), 0x80000), 0x80000u); // wraps
    EXPECT_EQ(ring.Grow(1), 0x40000u);
    EXPECT_EQ(ring.GetCapacity(), 0x140000u);
    Bytes expected(first.begin() + 0x80000, first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Read(ring, 0x140000), expected);
}

TEST(RingBuffer, ResetEmptiesAndZeroesAndAnEmptyRingTakesNothing)
{
    CRingBuffer ring{8};
    ring.Write(Bytes(6, 0xAA).data(), 6);
    EXPECT_EQ(ring.Reset(), 6u);
    EXPECT_EQ(ring.Write(nullptr, 8), 8u);
    EXPECT_EQ(Read(ring, 8), Bytes(8, 0));

    CRingBuffer none{0};
    EXPECT_EQ(none.Write(Bytes{1}.data(), 1), 0u);
    EXPECT_EQ(none.Write(nullptr, 0), 0u);
    EXPECT_EQ(Read(none, 4), Bytes{});
}

} // namespace
} // namespace test
