#include "tests/player/nimbrel/exports/NimbrelApi.h"

#include <gtest/gtest.h>

namespace test
{
namespace
{

// This program lies in a folder of its own with the player library alone: no codec library can be found.

TEST(PlayerAlone, LeavesEveryStreamOfAMissingCodecLibraryWithoutDecoder)
{
    const NimbrelApi api;
    for (const int type : {2, 10, 100})
    {
        void* const player = api.CreateNimbrel(1, 0);
        ASSERT_EQ(api.StartPlayer(player), 0);
        EXPECT_EQ(api.InitVideoStream(player, type), 0) << type;
        const Bytes chunk(2048 * 400, 0);
        EXPECT_EQ(api.InputVideo(player, chunk.data(), static_cast<int>(chunk.size())), 0) << type;
        EXPECT_EQ(api.InputVideo(player, chunk.data(), 1), -1) << "no decoder empties the ring, type " << type;
        api.DestroyNimbrel(player);
    }
    for (const int type : {2, 3, 100})
    {
        void* const player = api.CreateNimbrel(0, 1);
        ASSERT_EQ(api.StartPlayer(player), 0);
        EXPECT_EQ(api.InitAudioStream(player, type), 0) << type;
        const uint8_t frame[] = {0x00, 0x01, 0x00, 0x00, 0x00};
        EXPECT_EQ(api.InputAudio(player, frame, sizeof frame), -1) << type;
        api.DestroyNimbrel(player);
    }
    // MPEG audio is decoded inside the player library.
    void* const player = api.CreateNimbrel(0, 1);
    api.StartPlayer(player);
    api.InitAudioStream(player, 6);
    const uint8_t byte = 0;
    EXPECT_EQ(api.InputAudio(player, &byte, 1), 0);
    api.DestroyNimbrel(player);
}

} // namespace
} // namespace test
