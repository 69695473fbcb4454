#include "kaer/StreamAssembler.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes Packet(uint16_t frame, uint16_t packet, uint8_t type, Bytes payload, uint32_t seconds = 7)
{
    Bytes bytes{static_cast<uint8_t>(frame),
                static_cast<uint8_t>(frame >> 8),
                static_cast<uint8_t>(packet),
                static_cast<uint8_t>(packet >> 8),
                static_cast<uint8_t>(seconds),
                static_cast<uint8_t>(seconds >> 8),
                0,
                0,
                42,
                type,
                static_cast<uint8_t>(payload.size()),
                static_cast<uint8_t>(payload.size() >> 8)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes Payload(size_t size, uint8_t nal)
{
    Bytes payload(size, 0xAB);
    payload[0] = payload[1] = payload[2] = 0;
    payload[3] = 1;
    if (size > 4)
        payload[4] = nal;
    return payload;
}

struct Delivered
{
    Bytes data;
    bool key;
    uint8_t type;
};

struct Rig
{
    std::vector<Delivered> out;
    kaer::CStreamAssembler assembler{
        [](void* self, ByteSpan data, bool key, uint8_t type) {
            static_cast<Rig*>(self)->out.push_back({{data.begin(), data.end()}, key, type});
        },
        this};
    Rig() { assembler.Allocate(); }

    void Feed(const Bytes& bytes, std::vector<size_t> cuts = {})
    {
        size_t at = 0;
        for (const size_t cut : cuts)
        {
            assembler.Reassemble({bytes.data() + at, cut - at});
            at = cut;
        }
        assembler.Reassemble({bytes.data() + at, bytes.size() - at});
    }
};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

TEST(StreamAssembler, DeliversAudioPacketsAsTheyAreAndJoinsVideoFrames)
{
    const Bytes audio = Packet(0, 0, 12, Payload(324, 0));
    const Bytes a = Packet(7, 10, 0, Payload(40, 0x67)), b = Packet(7, 11, 0, Payload(30, 0x68)),
                c = Packet(7, 11, 0, Payload(20, 0x65)), next = Packet(8, 12, 0, Payload(50, 0x41));
    // Cut after byte 5 of the audio packet, and inside the second video packet after byte 20.
    const Bytes stream = Join({audio, a, b, c, next});
    for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, {5}, {audio.size() + a.size() + 20}, {1, 2, 3}})
    {
        Rig rig;
        rig.Feed(stream, cuts);
        ASSERT_EQ(rig.out.size(), 2u);
        EXPECT_TRUE(rig.out[0].data == audio);
        EXPECT_FALSE(rig.out[0].key);
        EXPECT_EQ(rig.out[0].type, 12);
        Bytes frame = Packet(7, 7, 0, Join({Payload(40, 0x67), Payload(30, 0x68), Payload(20, 0x65)}));
        EXPECT_TRUE(rig.out[1].data == frame);
        EXPECT_TRUE(rig.out[1].key);
    }
}

TEST(StreamAssembler, ResynchronisesOnTheNextStartCode)
{
    const Bytes audio = Packet(0, 0, 200, Payload(8, 0));
    Rig rig;
    rig.Feed(Join({Bytes{9, 9, 9, 9, 9}, audio}));
    ASSERT_EQ(rig.out.size(), 1u);
    EXPECT_TRUE(rig.out[0].data == audio);
    rig.Feed(Bytes(40, 0x55));
    EXPECT_EQ(rig.out.size(), 1u);
}

TEST(StreamAssembler, AGapDropsVideoUntilTheNextKeyFrameWhileAudioFlows)
{
    Rig rig;
    rig.Feed(Join({Packet(1, 0, 0, Payload(20, 0x67)), Packet(3, 1, 0, Payload(20, 0x41)),
                   Packet(4, 2, 0, Payload(20, 0x41)), Packet(0, 0, 11, Payload(8, 0)),
                   Packet(5, 3, 0, Payload(20, 0x67)), Packet(6, 4, 0, Payload(20, 0x41))}));
    ASSERT_EQ(rig.out.size(), 2u);
    EXPECT_EQ(rig.out[0].type, 11);
    EXPECT_TRUE(rig.out[1].data == Packet(5, 5, 0, Payload(20, 0x67)));
    // A packet number that restarts at 0 after a frame of several packets is a gap too.
    rig.Feed(Join({Packet(7, 0, 0, Payload(20, 0x41)), Packet(8, 1, 0, Payload(20, 0x41))}));
    EXPECT_EQ(rig.out.size(), 2u);
    EXPECT_TRUE(rig.assembler.WaitingForKey());

    // A key frame whose first packet reveals the gap is not lost with the frame in progress.
    Rig restart;
    restart.Feed(Join({Packet(1, 0, 0, Payload(20, 0x67)), Packet(2, 1, 0, Payload(20, 0x41)),
                       Packet(1, 0, 0, Payload(30, 0x67)), Packet(1, 1, 0, Payload(30, 0x68)),
                       Packet(2, 2, 0, Payload(20, 0x41))}));
    ASSERT_EQ(restart.out.size(), 2u);
    EXPECT_TRUE(restart.out[0].data == Packet(1, 1, 0, Payload(20, 0x67)));
    EXPECT_TRUE(restart.out[1].data == Packet(1, 1, 0, Join({Payload(30, 0x67), Payload(30, 0x68)})));
}

TEST(StreamAssembler, FrameNumbersWrapAndFramesStopAt64KiB)
{
    Rig rig;
    rig.Feed(Join({Packet(65535, 65535, 0, Payload(100, 0x67)), Packet(0, 0, 0, Payload(100, 0x41)),
                   Packet(1, 1, 0, Payload(100, 0x41))}));
    ASSERT_EQ(rig.out.size(), 2u);
    EXPECT_EQ(rig.out[1].data[0], 0);

    // 12 + 65524 payload bytes fill the frame buffer exactly; one byte more is refused.
    Rig full;
    const size_t first = 60000, second = 65536 - 12 - first;
    full.Feed(Join({Packet(1, 0, 0, Payload(first, 0x67)), Packet(1, 1, 0, Payload(second, 0x41)),
                    Packet(2, 2, 0, Payload(10, 0x41))}));
    ASSERT_EQ(full.out.size(), 1u);
    EXPECT_EQ(full.out[0].data.size(), 65536u);
    Rig over;
    over.Feed(Join({Packet(1, 0, 0, Payload(first, 0x67)), Packet(1, 1, 0, Payload(second + 1, 0x41)),
                    Packet(2, 2, 0, Payload(10, 0x41))}));
    EXPECT_TRUE(over.out.empty());
    EXPECT_TRUE(over.assembler.WaitingForKey());
}

TEST(StreamAssembler, NeverReadsPastShortOrOversizedPackets)
{
    // Payloads shorter than a start code and its NAL byte, and a split packet that would not fit the buffer.
    for (const Bytes& stream : {Join({Packet(1, 0, 0, Payload(4, 0)), Packet(2, 1, 0, Payload(4, 0))}),
                                Join({Packet(1, 0, 0, Bytes{0, 0}), Packet(2, 1, 0, Payload(5, 0x67))}),
                                Packet(1, 0, 0, Payload(65535, 0x67))})
    {
        Rig rig;
        rig.Feed(stream, {stream.size() / 2});
        for (const Delivered& item : rig.out)
            EXPECT_LE(item.data.size(), 65536u);
    }
    Rig freed;
    freed.assembler.Reassemble(ByteSpan{Packet(1, 0, 12, Payload(100, 0)).data(), 30});
    freed.assembler.Free();
    freed.assembler.Allocate();
    freed.Feed(Packet(1, 0, 12, Payload(10, 0)));
    ASSERT_EQ(freed.out.size(), 1u) << "nothing held survives the buffers";
    EXPECT_EQ(freed.out[0].data.size(), 22u);
}

} // namespace
