#include "Receiver/CastAssembly.h"
#include "Receiver/Inflate.h"
#include "tests/support/FragmentSender.h"

#include <optional>

namespace test
{
namespace
{

class VectorBuffer final : public MessageBuffer
{
public:
    explicit VectorBuffer(size_t capacity) : m_bytes(capacity) {}

    bool Resize(size_t capacity, size_t keep) override
    {
        if (outOfMemory)
            return false;
        Bytes bytes(capacity);
        std::copy_n(m_bytes.begin(), std::min({keep, capacity, m_bytes.size()}), bytes.begin());
        m_bytes = std::move(bytes);
        ++resizes;
        return true;
    }
    uint8_t* Data() override { return m_bytes.data(); }
    size_t Capacity() const override { return m_bytes.size(); }

    int resizes = 0;
    bool outOfMemory = false; ///< every Resize fails

private:
    Bytes m_bytes;
};

const Bytes kSmall = RandomBytes(300, 1);
const Bytes kNext = RandomBytes(50, 2);

std::vector<Bytes> Cut(uint32_t id, const Bytes& message, size_t piece = 100)
{
    return CastFragments(id, message, piece);
}

std::vector<Bytes> Join(std::initializer_list<std::vector<Bytes>> parts)
{
    std::vector<Bytes> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

struct Case
{
    const char* name;
    std::vector<Bytes> datagrams;
    std::vector<Bytes> delivered;
};

std::vector<Case> Cases()
{
    const auto small = Cut(1, kSmall); // three of 100 bytes
    const auto next = Cut(2, kNext);
    const Bytes large = RandomBytes(50000, 3);
    std::vector<Case> cases = {
        {"three fragments in order", small, {kSmall}},
        {"a single fragment", next, {kNext}},
        {"a message larger than a datagram", Cut(3, large, 8000), {large}},
        {"an empty message", {CastFragment(4, 0, 0, 1, {})}, {Bytes{}}},
        {"a lost fragment costs its message", Join({{small[0], small[2]}, next}), {kNext}},
        {"a repeated fragment is dropped", Join({{small[0], small[1], small[1], small[2]}, next}), {kSmall, kNext}},
        {"a repeated first fragment starts afresh", Join({{small[0], small[1]}, small, next}), {kSmall, kNext}},
        {"reordered fragments cost their message", Join({{small[0], small[2], small[1]}, next}), {kNext}},
        {"another message's fragment is dropped",
         Join({{small[0], small[1], CastFragment(9, 300, 2, 3, kNext), small[2]}}),
         {kSmall}},
        {"datagrams under 12 bytes change nothing",
         Join({{small[0], Bytes(11, 0xFF), small[1], Bytes{}, small[2]}}),
         {kSmall}},
        {"fragments that fall short of the total are dropped",
         Join(
             {{CastFragment(5, 301, 0, 3, {kSmall.data(), 100}), CastFragment(5, 301, 1, 3, {kSmall.data() + 100, 100}),
               CastFragment(5, 301, 2, 3, {kSmall.data() + 200, 100})},
              next}),
         {kNext}},
        {"a fragment past the total is dropped",
         Join({{CastFragment(6, 150, 0, 2, {kSmall.data(), 100}), CastFragment(6, 150, 1, 2, kSmall)}, next}),
         {kNext}},
        {"a count of 0 never completes", Join({{CastFragment(7, 10, 0, 0, Bytes(10, 1))}, next}), {kNext}},
        {"a total over 64 MiB is refused with its fragments",
         Join({{CastFragment(8, (64u << 20) + 1, 0, 2, Bytes(100, 1)), CastFragment(8, (64u << 20) + 1, 1, 2, {})},
               next}),
         {kNext}},
    };
    return cases;
}

TEST(CastAssembly, DeliversWholeMessagesOnlyAndRecoversAtTheNextFirstFragment)
{
    for (const Case& testCase : Cases())
    {
        VectorBuffer buffer{20480};
        TCastAssembly assembly{buffer};
        std::vector<Bytes> delivered;
        for (const Bytes& datagram : testCase.datagrams)
        {
            if (assembly.Feed(datagram).outcome == CastFeed::Complete)
                delivered.emplace_back(assembly.Message().begin(), assembly.Message().end());
        }
        EXPECT_EQ(delivered, testCase.delivered) << testCase.name;
    }
}

TEST(CastAssembly, ReportsLossesAsTheyHappen)
{
    VectorBuffer buffer{20480};
    TCastAssembly assembly{buffer};
    const auto small = Cut(1, kSmall);
    EXPECT_EQ(assembly.Feed(small[0]).outcome, CastFeed::Appended);
    const CastFeedResult gap = assembly.Feed(small[2]);
    EXPECT_EQ(gap.outcome, CastFeed::OutOfOrder);
    EXPECT_FALSE(gap.previousLost);
    const CastFeedResult restart = assembly.Feed(small[0]);
    EXPECT_TRUE(restart.previousLost);
    EXPECT_EQ(restart.outcome, CastFeed::Appended);
    EXPECT_EQ(assembly.Feed(small[1]).outcome, CastFeed::Appended);
    EXPECT_EQ(assembly.Feed(small[2]).outcome, CastFeed::Complete);
    EXPECT_FALSE(assembly.Feed(Cut(2, kNext)[0]).previousLost);
    EXPECT_EQ(assembly.Feed(Bytes(11)).outcome, CastFeed::TooShort);
    EXPECT_EQ(assembly.Feed(CastFragment(3, 64u << 20, 0, 2, kNext)).outcome, CastFeed::Appended) << "64 MiB fit";
    EXPECT_EQ(assembly.Feed(CastFragment(4, 301, 0, 1, kSmall)).outcome, CastFeed::Short);
}

TEST(CastAssembly, GrowsItsBufferToTheLargestMessageAndKeepsIt)
{
    VectorBuffer buffer{20480};
    TCastAssembly assembly{buffer};
    for (const size_t size : {30000, 100, 25000, 30000})
    {
        for (const Bytes& datagram : Cut(static_cast<uint32_t>(size), RandomBytes(size, 4), 8000))
            assembly.Feed(datagram);
    }
    EXPECT_EQ(buffer.resizes, 1);
    EXPECT_EQ(buffer.Capacity(), 30000u);
}

TEST(CastAssembly, DropsAMessageThatItHasNoMemoryForAndTakesTheNextThatFits)
{
    VectorBuffer buffer{20480};
    buffer.outOfMemory = true;
    TCastAssembly assembly{buffer};
    const Bytes large = RandomBytes(30000, 6);
    std::vector<Bytes> delivered;
    for (const Bytes& datagram : Join({Cut(1, large, 8000), Cut(2, kSmall)}))
    {
        if (assembly.Feed(datagram).outcome == CastFeed::Complete)
            delivered.emplace_back(assembly.Message().begin(), assembly.Message().end());
    }
    EXPECT_EQ(delivered, std::vector<Bytes>{kSmall});
    EXPECT_EQ(buffer.Capacity(), 20480u);
}

TEST(Inflate, GivesTheWholeStreamOrNothing)
{
    const Bytes plain = RandomBytes(200000, 5);
    Bytes compressible(1 << 20, 'k');
    const Bytes zipped = Zip(plain);
    Bytes corrupt = zipped;
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() / 2 + 1] ^= 0xAA;
    Bytes trailing = Zip(kSmall);
    trailing.push_back(7);

    const struct
    {
        const char* name;
        Bytes stream;
        size_t limit;
        std::optional<Bytes> inflated;
    } cases[] = {
        {"random bytes", zipped, 64u << 20, plain},
        {"a stream that grows the buffer many times", Zip(compressible), 64u << 20, compressible},
        {"exactly the limit", Zip(kSmall), kSmall.size(), kSmall},
        {"one byte over the limit", Zip(kSmall), kSmall.size() - 1, std::nullopt},
        {"bytes after the stream's end", trailing, 64u << 20, kSmall},
        {"a corrupt stream", corrupt, 64u << 20, std::nullopt},
        {"a stream cut short", Bytes(zipped.begin(), zipped.end() - 10), 64u << 20, std::nullopt},
        {"no stream", {}, 64u << 20, std::nullopt},
        {"plain bytes", kSmall, 64u << 20, std::nullopt},
    };
    for (const auto& [name, stream, limit, inflated] : cases)
    {
        VectorBuffer output{0};
        const auto size = InflateMessage(stream, output, limit);
        ASSERT_EQ(size.has_value(), inflated.has_value()) << name;
        if (size)
        {
            EXPECT_TRUE(Bytes(output.Data(), output.Data() + *size) == *inflated) << name;
        }
    }
    VectorBuffer noMemory{0};
    noMemory.outOfMemory = true;
    EXPECT_FALSE(InflateMessage(Zip(kSmall), noMemory, 64u << 20)) << "no memory for the output";
}

} // namespace
} // namespace test
