#include "kaer/PlayRules.h"
#include "kaer/FrameRing.h"
#include "kaer/PortInput.h"
#include "tests/support/Support.h"

#include <numeric>

namespace test
{
namespace
{

Bytes Entry(uint32_t time, size_t length, uint8_t fill = 0x5A)
{
    Bytes entry(8 + length, fill);
    for (int i = 0; i < 4; ++i)
    {
        entry[i] = static_cast<uint8_t>(length >> (8 * i));
        entry[4 + i] = static_cast<uint8_t>(time >> (8 * i));
    }
    return entry;
}

Bytes Take(kaer::CFrameRing& ring, int32_t room = 4096)
{
    Bytes out(static_cast<size_t>(room));
    int32_t size = 0;
    if (ring.Take(out.data(), room, &size) != 0)
        return {};
    out.resize(static_cast<size_t>(size));
    return out;
}

TEST(FrameRing, KeepsEntriesInOrderAcrossTheEnd)
{
    kaer::CFrameRing ring{64};
    EXPECT_EQ(ring.Used(), 0);
    EXPECT_EQ(ring.Free(), 64);
    EXPECT_EQ(ring.PeekTime(), kaer::CFrameRing::kNoTime);
    EXPECT_TRUE(Take(ring).empty());

    // 53 bytes in and out leave the next entry's head split 3 + 5 across the end.
    const Bytes first = Entry(1, 45), second = Entry(2, 20), third = Entry(3, 4);
    ASSERT_EQ(ring.Put(first.data(), 53), 0);
    EXPECT_EQ(Take(ring), first);
    ASSERT_EQ(ring.Put(second.data(), 28), 0);
    ASSERT_EQ(ring.Put(third.data(), 12), 0);
    EXPECT_EQ(ring.Count(), 2);
    EXPECT_EQ(ring.PeekTime(), 2u);
    EXPECT_EQ(Take(ring), second);
    EXPECT_EQ(ring.PeekTime(), 3u);
    EXPECT_EQ(Take(ring), third);
    EXPECT_TRUE(ring.IsEmpty());
}

TEST(FrameRing, LeavesAByteFreeAndRefusesWhatDoesNotFit)
{
    kaer::CFrameRing ring{64};
    const Bytes full = Entry(0, 56), almost = Entry(0, 55);
    EXPECT_EQ(ring.Put(full.data(), 64), -1);
    ASSERT_EQ(ring.Put(almost.data(), 63), 0);
    EXPECT_EQ(ring.Free(), 1);
    ring.Reset();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_EQ(ring.Used(), 0);

    // A take into too small a buffer, and an impossible length, take nothing and stick until a reset.
    ASSERT_EQ(ring.Put(almost.data(), 63), 0);
    int32_t size = 0;
    Bytes small(32);
    EXPECT_EQ(ring.Take(small.data(), 32, &size), -2);
    ring.Reset();
    Bytes lying = Entry(0, 4);
    lying[0] = 200;
    ASSERT_EQ(ring.Put(lying.data(), 12), 0);
    EXPECT_TRUE(Take(ring).empty());
    EXPECT_EQ(ring.Count(), 1);
    ring.Reset();
    ASSERT_EQ(ring.Put(almost.data(), 63), 0);
    EXPECT_EQ(Take(ring), almost);
}

TEST(PlayRules, PacingFollowsTheTimeStampsAndTheCushion)
{
    struct Case
    {
        int32_t taken, next, cushion, queued, delay;
    };
    const Case cases[] = {
        {12341, 12345, 5, 5, 40},       {12341, 12345, 5, 3, 60}, {12341, 12345, 5, 9, 0}, {12341, 12345, 5, 7, 20},
        {12341, 12345, 5, 10, -10},     {0, 4, 5, 0, 90},         {6553590, 2, 5, 5, 120}, {6553590, 10, 5, 5, 40},
        {6553596, 0, 5, 5, 40},         {100, 120, 5, 5, 40},     {100, 350, 5, 5, 40},    {100, -1, 5, 0, 90},
        {100, 119, 10, 0, 190 * 7 / 2}, {100, 104, 10, 10, 40},   {100, 90, 5, 5, 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kaer::ReleaseDelay(c.taken, c.next, c.cushion, c.queued), c.delay)
            << c.taken << " -> " << c.next << ", cushion " << c.cushion << ", queued " << c.queued;
}

TEST(PlayRules, PacingSleepsItsDelayAndNeverSpinsWithNothingToRelease)
{
    using kaer::PacingWait;
    using kaer::Release;
    const std::tuple<Release, int32_t, PacingWait> cases[] = {
        {Release::Done, 40, {PacingWait::Sleep, 40}},     {Release::Empty, 90, {PacingWait::Sleep, 90}},
        {Release::Done, 999, {PacingWait::Sleep, 999}},   {Release::Done, 0, {PacingWait::None, 0}},
        {Release::Done, -10, {PacingWait::None, 0}},      {Release::Done, 1000, {PacingWait::None, 0}},
        {Release::Empty, 0, {PacingWait::ForFrame, 100}}, {Release::Empty, -150, {PacingWait::ForFrame, 100}},
        {Release::NoRoom, -10, {PacingWait::Sleep, 10}},  {Release::NoRoom, 60, {PacingWait::Sleep, 60}},
    };
    for (const auto& [release, delay, wait] : cases)
        EXPECT_TRUE(kaer::NextPacingWait(release, delay) == wait) << static_cast<int>(release) << ", " << delay;
}

TEST(PlayRules, TheCushionSettingIsTwoToTen)
{
    const std::pair<const char*, int32_t> cases[] = {{"5", 5},   {"2", 2},   {"10", 10}, {"7 frames", 7}, {"1", 10},
                                                     {"11", 10}, {"12", 10}, {"x", 10},  {"", 10},        {"-3", 10}};
    for (const auto& [text, cushion] : cases)
        EXPECT_EQ(kaer::CushionFromSetting(text), cushion) << '"' << text << '"';
}

TEST(PlayRules, AudioPausesByTheQueue)
{
    EXPECT_EQ(kaer::AudioPause(3), 40);
    EXPECT_EQ(kaer::AudioPause(8), 20);
    EXPECT_EQ(kaer::AudioPause(20), 5);
}

/// A picture whose every sample tells its plane, line and column.
struct TestPicture
{
    TestPicture(int32_t width, int32_t height, int32_t field, int32_t stride) : record{}
    {
        for (int plane = 0; plane < 3; ++plane)
        {
            const int32_t lines = plane == 0 ? height : height / 2;
            const int32_t planeStride = plane == 0 ? stride : stride / 2;
            planes[plane].resize(static_cast<size_t>(planeStride) * lines);
            for (int32_t line = 0; line < lines; ++line)
                for (int32_t column = 0; column < planeStride; ++column)
                    planes[plane][line * planeStride + column] = Sample(plane, line, column, field);
        }
        record = {planes[0].data(), planes[1].data(), planes[2].data(), width, height, stride, stride / 2};
        record.field = field;
    }

    static uint8_t Sample(int plane, int32_t line, int32_t column, int32_t field)
    {
        return static_cast<uint8_t>(plane * 64 + (line * 7 + column * 3) % 31 + (field == 2 ? 32 : 0));
    }

    Bytes planes[3];
    H264DecPicture record;
};

TEST(PlayRules, AFramePutsOutYThenVThenU)
{
    for (const auto& [width, height] : {std::pair{352, 288}, std::pair{176, 144}})
    {
        const TestPicture picture{width, height, 0, width + 32};
        ASSERT_EQ(kaer::PictureBytes(picture.record), static_cast<size_t>(width * height * 3 / 2));
        Bytes out(kaer::PictureBytes(picture.record));
        EXPECT_TRUE(kaer::CopyPictureOut(out.data(), picture.record));
        Bytes expected;
        for (const int plane : {0, 2, 1})
        {
            const int32_t w = plane == 0 ? width : width / 2, h = plane == 0 ? height : height / 2;
            for (int32_t line = 0; line < h; ++line)
                for (int32_t column = 0; column < w; ++column)
                    expected.push_back(TestPicture::Sample(plane, line, column, 0));
        }
        EXPECT_EQ(out, expected) << width << "x" << height;
    }
}

TEST(PlayRules, AFieldPairInterleavesItsFields)
{
    const TestPicture first{704, 288, 1, 720}, second{704, 288, 2, 720};
    ASSERT_EQ(kaer::PictureBytes(first.record), 608256u);
    Bytes out(608256, 0xEE);
    EXPECT_FALSE(kaer::CopyPictureOut(out.data(), first.record));
    EXPECT_TRUE(kaer::CopyPictureOut(out.data(), second.record));
    size_t at = 0;
    for (const int plane : {0, 2, 1})
    {
        const int32_t width = plane == 0 ? 704 : 352, lines = plane == 0 ? 576 : 288;
        for (int32_t line = 0; line < lines; ++line)
            for (int32_t column = 0; column < width; ++column, ++at)
                ASSERT_EQ(out[at], TestPicture::Sample(plane, line / 2, column, line % 2 ? 2 : 1))
                    << "plane " << plane << " line " << line << " column " << column;
    }
}

/// A packet as a device sends it: the header, then a payload behind its start code.
Bytes Packet(uint16_t frame, uint16_t packet, uint32_t seconds, uint8_t hundredths, uint8_t type, const Bytes& body)
{
    Bytes bytes{static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(packet),
                static_cast<uint8_t>(packet >> 8)};
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(seconds >> (8 * i)));
    const size_t payload = body.size() + 4;
    bytes.insert(bytes.end(), {hundredths, type, static_cast<uint8_t>(payload), static_cast<uint8_t>(payload >> 8)});
    bytes.insert(bytes.end(), {0, 0, 0, 1});
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes KeyBody(size_t size = 20)
{
    Bytes body(size, 0x11);
    body[0] = 0x67;
    return body;
}

Bytes SliceBody(size_t size = 20)
{
    Bytes body(size, 0x22);
    body[0] = 0x41;
    return body;
}

struct QueuedFrame
{
    uint32_t time;
    Bytes frame;
};

class FakePort : public kaer::PortInputTarget
{
public:
    bool IsLive() const override { return live; }
    int32_t FramesQueued() const override { return static_cast<int32_t>(frames.size()); }
    bool IsSoundOn() const override { return soundOn; }
    void EnqueueAudio(ByteSpan samples, uint32_t time) override
    {
        audio.push_back({time, {samples.begin(), samples.end()}});
    }
    void QueueFrame(const uint8_t* entry, size_t size) override
    {
        const uint32_t length = entry[0] | entry[1] << 8 | entry[2] << 16 | uint32_t{entry[3]} << 24;
        EXPECT_EQ(length + 8, size);
        frames.push_back(
            {entry[4] | entry[5] << 8 | entry[6] << 16 | uint32_t{entry[7]} << 24, Bytes(entry + 8, entry + size)});
    }

    bool live = true;
    bool soundOn = true;
    std::vector<QueuedFrame> frames;
    std::vector<QueuedFrame> audio;
};

Bytes Payload(const Bytes& packet)
{
    return {packet.begin() + 12, packet.end()};
}

TEST(PortInput, QueuesEachFrameWhenTheNextBeginsWithTheNextFramesTime)
{
    kaer::CPortInput input;
    FakePort port;
    const Bytes frames[] = {Packet(1, 1, 10, 0, 0, SliceBody()), Packet(2, 2, 10, 4, 0, KeyBody()),
                            Packet(3, 3, 10, 8, 0, SliceBody(40)), Packet(4, 4, 10, 12, 0, SliceBody())};
    for (const Bytes& frame : frames)
        input.Input(frame, port);
    // The port waits for a key frame, and each frame waits for its successor.
    ASSERT_EQ(port.frames.size(), 2u);
    EXPECT_EQ(port.frames[0].frame, Payload(frames[1]));
    EXPECT_EQ(port.frames[0].time, 1008u);
    EXPECT_EQ(port.frames[1].frame, Payload(frames[2]));
    EXPECT_EQ(port.frames[1].time, 1012u);

    // Packets of one frame are joined, without their headers; seconds count modulo 65,536.
    kaer::CPortInput joined;
    FakePort second;
    const Bytes parts[] = {Packet(7, 20, 65537, 5, 1, KeyBody()), Packet(7, 21, 65537, 5, 1, SliceBody()),
                           Packet(7, 21, 65537, 5, 1, SliceBody(3)), Packet(8, 22, 65537, 9, 1, SliceBody())};
    Bytes stream;
    for (const Bytes& part : parts)
        stream.insert(stream.end(), part.begin(), part.end());
    joined.Input(stream, second);
    ASSERT_EQ(second.frames.size(), 1u);
    Bytes expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), parts[i].begin() + 12, parts[i].end());
    EXPECT_EQ(second.frames[0].frame, expected);
    EXPECT_EQ(second.frames[0].time, 109u);
}

TEST(PortInput, APacketCutAnywhereIsDeliveredOnce)
{
    const Bytes stream = [] {
        Bytes bytes;
        for (uint16_t frame = 0; frame < 6; ++frame)
        {
            const Bytes packet =
                Packet(frame, frame, 1, static_cast<uint8_t>(frame), 0, frame % 3 ? SliceBody() : KeyBody());
            bytes.insert(bytes.end(), packet.begin(), packet.end());
            const Bytes sound = Packet(0, 0, 1, static_cast<uint8_t>(frame), 20, Bytes(160, 0xFF));
            bytes.insert(bytes.end(), sound.begin(), sound.end());
        }
        return bytes;
    }();
    for (const size_t cut : {size_t{5}, size_t{20}, size_t{33}, size_t{1}})
    {
        kaer::CPortInput input;
        FakePort port;
        for (size_t offset = 0; offset < stream.size(); offset += cut)
            input.Input({stream.data() + offset, std::min(cut, stream.size() - offset)}, port);
        EXPECT_EQ(port.frames.size(), 5u) << "cut every " << cut;
        ASSERT_EQ(port.audio.size(), 6u) << "cut every " << cut;
        EXPECT_EQ(port.audio[5].frame, Bytes(160, 0xFF));
        EXPECT_EQ(port.audio[5].time, 105u);
    }
}

TEST(PortInput, DropsWhatItsRulesDrop)
{
    kaer::CPortInput input;
    FakePort port;
    input.Input(Packet(1, 1, 0, 0, 0, KeyBody()), port);
    input.Input(Packet(2, 2, 0, 4, 0, SliceBody()), port);
    ASSERT_EQ(port.frames.size(), 1u);

    // An overloaded live port drops video whole and waits for a key frame; audio passes.
    port.frames.resize(25);
    input.Input(Packet(3, 3, 0, 8, 0, SliceBody()), port);
    input.Input(Packet(0, 0, 0, 8, 10, Bytes(10, 1)), port);
    input.Input(Packet(0, 0, 0, 8, 11, Bytes(10, 1)), port);
    EXPECT_EQ(port.audio.size(), 1u) << "type 10 is video";
    port.frames.clear();
    input.Input(Packet(3, 3, 0, 8, 0, SliceBody()), port);
    input.Input(Packet(4, 4, 0, 12, 0, SliceBody()), port);
    EXPECT_TRUE(port.frames.empty());
    EXPECT_TRUE(input.WaitingForKey());

    // Audio: at most 640 bytes after the start code, nothing while the sound is off; type 200 is audio.
    port.audio.clear();
    input.Input(Packet(0, 0, 0, 0, 200, Bytes(640, 2)), port);
    input.Input(Packet(0, 0, 0, 0, 200, Bytes(641, 2)), port);
    port.soundOn = false;
    input.Input(Packet(0, 0, 0, 0, 200, Bytes(160, 2)), port);
    ASSERT_EQ(port.audio.size(), 2u);
    EXPECT_EQ(port.audio[1].frame.size(), 641u) << "the port's queue refuses it, not the input";

    // Bytes without a start code are lost, and the next packet is found.
    port.frames.clear();
    Bytes noisy(30, 0x33);
    const Bytes key = Packet(9, 9, 0, 0, 0, KeyBody()), next = Packet(10, 10, 0, 0, 0, SliceBody());
    noisy.insert(noisy.end(), key.begin(), key.end());
    noisy.insert(noisy.end(), next.begin(), next.end());
    input.Input(noisy, port);
    ASSERT_EQ(port.frames.size(), 1u);
    EXPECT_EQ(port.frames[0].frame, Payload(key));
}

TEST(PortInput, AGapOrAnOversizedFrameWaitsForTheNextKeyFrame)
{
    struct Case
    {
        const char* what;
        uint16_t frame, packet;
    };
    for (const Case& gap : {Case{"frame jump", 5, 3}, Case{"packet jump", 4, 5}, Case{"restart at 0", 4, 0}})
    {
        kaer::CPortInput input;
        FakePort port;
        input.Input(Packet(1, 1, 0, 0, 0, KeyBody()), port);
        input.Input(Packet(1, 2, 0, 0, 0, SliceBody()), port);
        input.Input(Packet(gap.frame, gap.packet, 0, 4, 0, SliceBody()), port);
        input.Input(
            Packet(static_cast<uint16_t>(gap.frame + 1), static_cast<uint16_t>(gap.packet + 1), 0, 8, 0, SliceBody()),
            port);
        EXPECT_TRUE(port.frames.empty()) << gap.what;
        EXPECT_TRUE(input.WaitingForKey()) << gap.what;
    }

    // A key frame right after a gap is not lost with the frame in progress.
    kaer::CPortInput afterGap;
    FakePort keyAfterGap;
    afterGap.Input(Packet(1, 1, 0, 0, 0, KeyBody()), keyAfterGap);
    afterGap.Input(Packet(8, 8, 0, 4, 0, KeyBody(30)), keyAfterGap);
    afterGap.Input(Packet(9, 9, 0, 8, 0, SliceBody()), keyAfterGap);
    ASSERT_EQ(keyAfterGap.frames.size(), 1u);
    EXPECT_EQ(keyAfterGap.frames[0].frame, Payload(Packet(8, 8, 0, 4, 0, KeyBody(30))));

    // Wrapping numbers are no gap.
    kaer::CPortInput wrapping;
    FakePort port;
    wrapping.Input(Packet(65535, 65535, 0, 0, 0, KeyBody()), port);
    wrapping.Input(Packet(0, 0, 0, 4, 0, SliceBody()), port);
    EXPECT_EQ(port.frames.size(), 1u);

    // 131,072 bytes make a frame; one more byte does not.
    for (const size_t extra : {size_t{0}, size_t{1}})
    {
        kaer::CPortInput input;
        FakePort big;
        uint16_t number = 0;
        size_t joined = 0;
        while (joined + 60004 <= kaer::kPortFrameCapacity)
        {
            input.Input(Packet(1, number, 0, 0, 0, number == 0 ? KeyBody(60000) : SliceBody(60000)), big);
            ++number;
            joined += 60004;
        }
        input.Input(Packet(1, number++, 0, 0, 0, SliceBody(kaer::kPortFrameCapacity - joined - 4 + extra)), big);
        input.Input(Packet(2, number, 0, 4, 0, KeyBody()), big);
        ASSERT_EQ(big.frames.size(), extra == 0 ? 1u : 0u) << "extra " << extra;
        if (extra == 0)
        {
            EXPECT_EQ(big.frames[0].frame.size(), kaer::kPortFrameCapacity);
        }
    }
}

} // namespace
} // namespace test
