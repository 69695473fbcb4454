// The audio inputs as a client drives them, with streams that a well-behaved sender would not send. There is no sound
// device here, so the playing queue takes nothing: a block that it refuses in wait play stays pending.

#include "tests/player/nimbrel/decode/CodecFraming.h"
#include "tests/player/nimbrel/exports/NimbrelApi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test
{
namespace
{

/// The decoded blocks that reach the audio callback, in order.
struct Blocks
{
    static void OnBlock(const DecodedAudio* block, void* self)
    {
        auto& blocks = *static_cast<Blocks*>(self);
        blocks.sizes.push_back(block->bytes);
        blocks.pcm.insert(blocks.pcm.end(), block->pcm, block->pcm + block->bytes);
    }

    std::vector<int32_t> sizes;
    Bytes pcm;
};

/// One player with an audio part, started, its blocks collected.
class AudioInput : public testing::Test
{
protected:
    void Open(int inputMode, int type, int playMode)
    {
        m_player = std::make_unique<Player>(api, inputMode, 0, 1);
        ASSERT_EQ(api.NBSetAudioDecodeCallback(Get(), Blocks::OnBlock, &blocks), 0);
        ASSERT_EQ(api.InitAudioStream(Get(), type), 0);
        ASSERT_EQ(api.SetPlayMode(Get(), playMode), 0);
        ASSERT_EQ(api.StartPlayer(Get()), 0);
    }
    void* Get() const { return m_player->Get(); }

    int Frame(const Bytes& frame) { return api.NBInputAudioFrame(Get(), frame.data(), static_cast<int>(frame.size())); }
    /// The packets in order; false at the first that is refused.
    bool Stream(const std::vector<Bytes>& packets)
    {
        for (const Bytes& packet : packets)
            if (api.InputAudio(Get(), packet.data(), static_cast<int>(packet.size())) != 0)
                return false;
        return true;
    }

    NimbrelApi api;
    Blocks blocks;

private:
    std::unique_ptr<Player> m_player;
};

/// A-law samples that the codec library's algorithm 0 decodes: `count` bytes from `offset` of the tone.
Bytes Alaw(size_t offset, size_t count)
{
    static const Bytes tone = ReadMedia("voice-tone.al");
    return Bytes(tone.begin() + offset, tone.begin() + offset + count);
}

Bytes AudioFrame(const Bytes& payload, uint8_t algorithm = 0)
{
    return CodecFrame(2, algorithm, 0, payload);
}

std::vector<Bytes> Join(std::vector<Bytes> first, const std::vector<Bytes>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TEST_F(AudioInput, AWholeFrameLongerThanTheDecoderEverHoldsIsABadArgumentAndTheNextGoesOn)
{
    struct Row
    {
        const char* name;
        int type;
        size_t tooLong; ///< one more than the decoder's input buffer
        Bytes good;
    };
    const Bytes mp2 = ReadMedia("player-tone.mp2");
    Bytes voice{0x00, 0x01, 80, 0x00};
    const Bytes samples = Alaw(0, 160);
    voice.insert(voice.end(), samples.begin(), samples.end());
    const Row rows[] = {
        {"MPEG audio", 6, 0x2000 + 1, Bytes(mp2.begin(), mp2.begin() + 576 * 3)},
        {"voice", 2, 0x4000 + 1, voice},
        {"codec library", 100, 0x40000 + 1, AudioFrame(Alaw(0, 400))},
    };
    for (const Row& row : rows)
    {
        blocks = {};
        Open(2, row.type, 2);
        const Bytes tooLong(row.tooLong, 0);
        EXPECT_EQ(Frame(tooLong), -1) << row.name << ": offering it again would never help";
        EXPECT_EQ(Frame(Bytes(row.tooLong - 1, 0)), 0) << row.name << ": a full buffer's worth is taken";
        // Its bytes form no block; the frame behind them is taken all the same and decodes. MPEG audio is given as
        // three frames at once, of which the decoder gives the first.
        EXPECT_EQ(Frame(row.good), 0) << row.name;
        EXPECT_EQ(blocks.sizes.size(), 1u) << row.name;
    }
}

TEST_F(AudioInput, AWholeFrameGetsInWhenWhatTheDecoderHoldsCanNeverBecomeABlock)
{
    // A header that claims all but the last 32 bytes of the 256 KiB the decoder holds: the frames behind it wait for
    // its end until one no longer fits.
    Bytes liar = AudioFrame(Bytes(300, 0xD5));
    const uint32_t claim = 0x40000 - 24 - 32;
    liar[9] = static_cast<uint8_t>(claim >> 16);
    liar[10] = static_cast<uint8_t>(claim >> 8);
    liar[11] = static_cast<uint8_t>(claim);
    const Bytes good = AudioFrame(Alaw(0, 400));
    Open(2, 100, 2);
    ASSERT_EQ(Frame(liar), 0);
    int result = 0;
    for (int call = 0; call < 1000 && result == 0; ++call)
        result = Frame(good);
    EXPECT_EQ(result, -3) << "a block waits for the queue, which has no device to drain it";
    EXPECT_EQ(blocks.sizes, std::vector<int32_t>{800}) << "the frame that no longer fitted was taken and decoded";
}

TEST_F(AudioInput, ABlockLongerThanThePlayingQueueEverHoldsIsReportedAndDroppedAndTheNextGoesOn)
{
    // 400 ms of 8000 Hz mono are 6400 bytes. G.726 at 16 kbit/s (algorithm 3) gives 8 bytes of PCM a byte: 1000 bytes
    // decode to 8000, which could never be queued.
    const Bytes tooLong = AudioFrame(Bytes(1000, 0x5A), 3);
    const Bytes next = AudioFrame(Alaw(0, 400));
    Open(2, 100, 2);
    ASSERT_EQ(Frame(tooLong), 0);
    EXPECT_EQ(Frame(next), 0) << "the frame ahead no longer holds it up";
    EXPECT_EQ(Frame(next), -3) << "the next one waits for the queue, which has no device to drain it";
    EXPECT_EQ(blocks.sizes, (std::vector<int32_t>{8000, 800}));

    // The same in the byte stream.
    blocks = {};
    Open(1, 100, 2);
    uint32_t sequence = 0;
    EXPECT_TRUE(Stream(Join(Packets(tooLong, 300, &sequence), Packets(next, 300, &sequence))));
    EXPECT_EQ(blocks.sizes, (std::vector<int32_t>{8000, 800}));
}

TEST_F(AudioInput, APendingBlockIsReportedOnceWhateverComesBeforeItIsTaken)
{
    Bytes voice{0x00, 0x01, 80, 0x00};
    const Bytes samples = Alaw(0, 160);
    voice.insert(voice.end(), samples.begin(), samples.end());
    for (const int inputMode : {1, 2})
    {
        blocks = {};
        Open(inputMode, 2, 2);
        const auto offer = [&] {
            return inputMode == 2 ? Frame(voice) : api.InputAudio(Get(), voice.data(), static_cast<int>(voice.size()));
        };
        ASSERT_EQ(offer(), 0);
        ASSERT_EQ(blocks.sizes.size(), 1u);
        // The same type keeps the decoder and its pending block, which was reported already.
        ASSERT_EQ(api.InitAudioStream(Get(), 2), 0);
        offer();
        offer();
        EXPECT_EQ(blocks.sizes.size(), 1u) << "input mode " << inputMode;
    }

    // A packet lost after the pending block: the block stays, and the next block is a new one that is reported.
    blocks = {};
    Open(1, 100, 2);
    uint32_t sequence = 0;
    ASSERT_TRUE(Stream(Packets(AudioFrame(Alaw(0, 400)), 300, &sequence)));
    ASSERT_EQ(blocks.sizes.size(), 1u);
    const Bytes lost = Packet(sequence + 3, samples.data(), 100);
    sequence += 4;
    ASSERT_EQ(api.InputAudio(Get(), lost.data(), static_cast<int>(lost.size())), 0);
    // Real-time play drops the pending block that the queue refuses, then decodes on.
    ASSERT_EQ(api.SetPlayMode(Get(), 1), 0);
    ASSERT_TRUE(Stream(Packets(AudioFrame(Alaw(400, 480)), 300, &sequence)));
    EXPECT_EQ(blocks.sizes, (std::vector<int32_t>{800, 960}));
}

TEST_F(AudioInput, ALostPacketCostsOnlyTheFrameItBelongsTo)
{
    // Wait play: the first block stays pending, and the frames behind it wait whole in the decoder.
    Open(1, 100, 2);
    uint32_t sequence = 0;
    ASSERT_TRUE(Stream(Packets(AudioFrame(Alaw(0, 400)), 300, &sequence)));
    ASSERT_TRUE(Stream(Packets(AudioFrame(Alaw(400, 480)), 300, &sequence)));
    EXPECT_EQ(blocks.sizes.size(), 1u) << "the second frame waits behind the first";
    // A packet is lost after the second frame was complete, then one of the third: only the third goes.
    ++sequence;
    std::vector<Bytes> third = Packets(AudioFrame(Alaw(880, 560)), 300, &sequence);
    third.erase(third.begin() + 1);
    ASSERT_TRUE(Stream(third));
    EXPECT_EQ(blocks.sizes.size(), 1u);

    // Real-time play decodes all that is held. The first packet of a frame is lost, and with it the end of the frame
    // before: the bytes after the loss must not complete that frame.
    ASSERT_EQ(api.SetPlayMode(Get(), 1), 0);
    std::vector<Bytes> fourth = Packets(AudioFrame(Alaw(1440, 400)), 300, &sequence);
    std::vector<Bytes> fifth = Packets(AudioFrame(Alaw(1840, 900)), 300, &sequence);
    fourth.pop_back();
    fifth.erase(fifth.begin());
    ASSERT_TRUE(Stream(Join(fourth, fifth)));
    ASSERT_TRUE(Stream(Packets(AudioFrame(Alaw(2740, 640)), 300, &sequence)));
    EXPECT_EQ(blocks.sizes, (std::vector<int32_t>{800, 960, 1280}));
}

TEST_F(AudioInput, AHeaderThatLiesAboutItsLengthCostsOnlyItself)
{
    // Real-time play: every block is reported as soon as it is whole. Each good frame is 1 KiB of A-law.
    struct Row
    {
        const char* name;
        Bytes liar;
        size_t filler; ///< bytes in packets of its own after it, as if they were its own
    };
    // It claims 192 KiB, which a stream of good frames would take 25 seconds to fill.
    Bytes claim = AudioFrame(Bytes(300, 0xD5));
    claim[9] = 0x03;
    // A video frame in the audio stream, whole by its own header, that holds an audio header claiming as much.
    Bytes nested = CodecFrame(1, 0, 0, Bytes(80, 0));
    std::copy(claim.begin(), claim.begin() + 24, nested.begin() + 24 + 20);
    // More than the decoder could ever hold, with as much behind it: it would fill the decoder for good.
    Bytes huge = claim;
    huge[9] = 0xFF;
    const Row rows[] = {
        {"a frame's own header", claim, 0},
        {"a header inside another frame", nested, 0},
        {"a header claiming more than could be held", huge, 0x40000},
    };
    for (const Row& row : rows)
    {
        blocks = {};
        Open(1, 100, 1);
        uint32_t sequence = 0;
        std::vector<Bytes> packets = Packets(row.liar, 200, &sequence);
        for (size_t filled = 0; filled < row.filler; filled += 1400)
            packets.push_back(Packet(sequence++, Bytes(1400, 0x55).data(), 1400));
        for (size_t offset = 0; offset < 7 * 1024; offset += 1024)
            packets = Join(packets, Packets(AudioFrame(Alaw(offset, 1024)), 300, &sequence));
        ASSERT_TRUE(Stream(packets)) << row.name;
        const Bytes decoded = ReadMedia("voice-tone.al.pcm");
        EXPECT_TRUE(blocks.pcm == Bytes(decoded.begin(), decoded.begin() + 14 * 1024)) << row.name;
    }

    // Whole frames: one that brings less than it claims is over when the next one comes.
    blocks = {};
    Open(2, 100, 1);
    ASSERT_EQ(Frame(claim), 0);
    ASSERT_EQ(Frame(AudioFrame(Alaw(0, 1024))), 0);
    const Bytes decoded = ReadMedia("voice-tone.al.pcm");
    EXPECT_TRUE(blocks.pcm == Bytes(decoded.begin(), decoded.begin() + 2 * 1024));
}

} // namespace
} // namespace test
