#include "tests/player/nimbrel/exports/NimbrelApi.h"

#include <gtest/gtest.h>

#include <atomic>

namespace test
{
namespace
{

/// Decoded audio and queue-drained calls, from the caller's and the audio thread.
struct Blocks
{
    static void OnBlock(const DecodedAudio* block, void* self)
    {
        auto& blocks = *static_cast<Blocks*>(self);
        blocks.pcm.insert(blocks.pcm.end(), block->pcm, block->pcm + block->bytes);
    }
    static void OnDrained(int, void* self) { ++static_cast<Blocks*>(self)->drained; }

    Bytes pcm;
    std::atomic<int> drained = 0;
};

TEST(WholeAudioFrames, WaitForTheSoundDeviceAndEveryBlockReachesTheCallbackOnce)
{
    // MPEG-1 layer II at 48 kHz and 192 kbit/s: frames of 576 bytes, 1152 samples each. The FIFO holds 400 ms, so the
    // frames of the whole second are offered again and again until the device has played enough.
    const Bytes stream = ReadMedia("player-tone.mp2");
    const Bytes expected = ReadMedia("player-tone.mp2.pcm");
    const NimbrelApi api;
    void* const player = api.CreateNimbrelEx(2, 0, 1);
    Blocks blocks;
    api.NBSetAudioDecodeCallback(player, Blocks::OnBlock, &blocks);
    api.SetAudioDequeCallback(player, Blocks::OnDrained, &blocks);
    ASSERT_EQ(api.InitAudioStream(player, 6), 0);
    api.SetPlayMode(player, 2);
    ASSERT_EQ(api.StartPlayer(player), 0);
    int refused = 0;
    for (size_t offset = 0; offset + 576 <= stream.size(); offset += 576)
    {
        for (;;)
        {
            const int drained = blocks.drained;
            const int result = api.NBInputAudioFrame(player, stream.data() + offset, 576);
            if (result == 0)
                break;
            ASSERT_EQ(result, -3);
            ++refused;
            ASSERT_TRUE(WaitFor([&] { return blocks.drained > drained; }));
        }
    }
    EXPECT_GT(refused, 0);
    // Each block once (the last may still be pending), as ffmpeg decodes them within rounding.
    ASSERT_LE(blocks.pcm.size(), expected.size());
    ASSERT_GE(blocks.pcm.size(), expected.size() - 4608);
    int worst = 0;
    for (size_t i = 0; i + 1 < blocks.pcm.size(); i += 2)
        worst = std::max(worst, std::abs(int16_t(blocks.pcm[i] | blocks.pcm[i + 1] << 8) -
                                         int16_t(expected[i] | expected[i + 1] << 8)));
    EXPECT_LE(worst, 2);
    api.DestroyNimbrel(player);
}

} // namespace
} // namespace test
