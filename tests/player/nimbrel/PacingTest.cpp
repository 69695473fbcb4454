#include "player/nimbrel/AudioRefill.h"
#include "player/nimbrel/DisplayPacing.h"
#include "player/nimbrel/Osd.h"

#include <gtest/gtest.h>

#include <limits>

namespace test
{
namespace
{

TEST(DisplayPacing, AnEmptyRingRaisesTheHighWatermarkByTwoUpToTwentyFive)
{
    DisplayPacing pacing;
    int32_t expected = 3;
    for (int tick = 0; tick < 20; ++tick)
    {
        pacing.OnDueTick(0);
        expected = std::min(expected + 2, 25);
        EXPECT_EQ(pacing.High(), expected) << "tick " << tick;
    }
    EXPECT_EQ(pacing.Choose(0), DisplayPacing::kSlow);
    EXPECT_EQ(DisplayPacing::IntervalOf(pacing.Code()), 45);
}

TEST(DisplayPacing, ARingThatStaysFullLowersItEveryFiftyFiveTicks)
{
    DisplayPacing pacing;
    pacing.SetWatermarks(0, 10);
    for (int tick = 1; tick <= 120; ++tick)
    {
        pacing.OnDueTick(4);
        const int32_t expected = tick < 54 ? 10 : tick < 109 ? 9 : 8;
        ASSERT_EQ(pacing.High(), expected) << "tick " << tick;
    }
    pacing.OnDueTick(0);
    EXPECT_EQ(pacing.High(), 10) << "an empty tick ends the streak";
    DisplayPacing floor;
    for (int tick = 0; tick < 200; ++tick)
        floor.OnDueTick(5);
    EXPECT_EQ(floor.High(), 3);
}

TEST(DisplayPacing, ChoosesTheIntervalByTheFramesLeft)
{
    DisplayPacing pacing;
    pacing.SetWatermarks(2, 6);
    struct Case
    {
        int32_t left, code, interval;
    };
    for (const Case c :
         {Case{6, DisplayPacing::kFast, 35}, Case{9, DisplayPacing::kFast, 35}, Case{5, DisplayPacing::kNormal, 40},
          Case{3, DisplayPacing::kNormal, 40}, Case{2, DisplayPacing::kSlow, 45}, Case{0, DisplayPacing::kSlow, 45}})
    {
        EXPECT_EQ(pacing.Choose(c.left), c.code) << c.left;
        EXPECT_EQ(DisplayPacing::IntervalOf(pacing.Code()), c.interval) << c.left;
    }
    pacing.Restart();
    EXPECT_EQ(pacing.Code(), DisplayPacing::kNormal);
    pacing.SetWatermarks(-5, 40);
    EXPECT_EQ(pacing.Low(), 0);
    EXPECT_EQ(pacing.High(), 25);
}

TEST(FrameInterval, FollowsRateAndSpeedAndRefusesWhatHasNoInterval)
{
    EXPECT_EQ(FrameInterval(25, 1.0f), 40);
    EXPECT_EQ(FrameInterval(30, 1.0f), 33);
    EXPECT_EQ(FrameInterval(30, 2.0f), 16);
    EXPECT_EQ(FrameInterval(25, 0.5f), 80);
    EXPECT_EQ(FrameInterval(5000, 1.0f), 1);
    EXPECT_FALSE(FrameInterval(0, 1.0f));
    EXPECT_FALSE(FrameInterval(-25, 1.0f));
    EXPECT_FALSE(FrameInterval(25, 0.0f));
    EXPECT_FALSE(FrameInterval(25, -1.0f));
    EXPECT_FALSE(FrameInterval(25, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(FrameInterval(25, std::numeric_limits<float>::infinity()));
    // Below about 1.86e-8 at 25 frames a second the interval would not fit 32 bits.
    EXPECT_TRUE(FrameInterval(25, 2e-8f));
    EXPECT_FALSE(FrameInterval(25, 1.8e-8f));
    EXPECT_FALSE(FrameInterval(25, std::numeric_limits<float>::denorm_min()));
}

TEST(RefillAmount, PlaysHalfABufferPerHalfPeriodAtTheSpeedAskedInWholeSampleFrames)
{
    struct Case
    {
        int32_t half, frameBytes;
        float speed;
        int64_t elapsed;
        int32_t read, skip;
    };
    const Case cases[] = {
        // 8000 Hz, 16-bit mono: a 6400-byte buffer, halves of 3200 bytes.
        {3200, 2, 1.0f, 0, 3200, 0},                               // at 1.0 the elapsed time plays no part
        {3200, 2, 1.0f, 100000, 3200, 0},                          //
        {3200, 2, 0.5f, 200, 1600, 0},                             // half a region of audio, then silence
        {3200, 2, 2.0f, 200, 3200, 3200},                          // one half played, as much again discarded
        {3200, 2, 1.5f, 200, 3200, 1600},                          //
        {3200, 2, 2.0f, 60000, 3200, 1916800},                     // a first refill after a long time discards all
        {3200, 2, 2.0f, int64_t{1} << 33, 3200, INT32_MAX - 3201}, // so does one after months, beyond 32 bits
        {3200, 2, 1e30f, 200, 3200, INT32_MAX - 3201},             //
        // Amounts that are no whole sample frame are cut to one: 10665.6 bytes of 44.1 kHz stereo, 9583.2 of 22.05 kHz
        // mono; 513.6 bytes of 8-bit mono, one byte a frame, are 513.
        {35200, 4, 0.3f, 202, 10664, 0},
        {8800, 2, 1.1f, 198, 8800, 782},
        {1600, 1, 0.3f, 214, 513, 0},
    };
    for (const Case& c : cases)
    {
        const RefillAmount amount = RefillAmountFor(c.half, c.speed, c.elapsed, c.frameBytes);
        EXPECT_EQ(amount.read, c.read) << c.speed << " after " << c.elapsed << " ms of half " << c.half;
        EXPECT_EQ(amount.skip, c.skip) << c.speed << " after " << c.elapsed << " ms of half " << c.half;
    }
    EXPECT_EQ(SilenceByte(16), 0xFF);
    EXPECT_EQ(SilenceByte(8), 0x80);
}

TEST(OsdPosition, ResolvesPercentagesOffsetsAndCountsFromTheFarEdge)
{
    struct Case
    {
        int32_t code, extent, position;
    };
    const Case cases[] = {
        {10, 400, 10},          {-20, 300, 280}, {0x7F320000, 400, 200}, // 50 percent
        {0x7F32FFF6, 400, 190},                                          // 50 percent, offset -10
        {0x7F64000A, 333, 343},                                          // 100 percent, offset 10
        {0x7F210000, 100, 33},                                           // 33 percent, truncated
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveOsdCoordinate(c.code, c.extent), c.position) << std::hex << c.code;
}

TEST(DisplayPacing, AFullStreakNeedsMoreThanThreeFramesAndEndsAtARestart)
{
    DisplayPacing three;
    three.SetWatermarks(0, 10);
    for (int tick = 0; tick < 120; ++tick)
        three.OnDueTick(3);
    EXPECT_EQ(three.High(), 10) << "three frames are not above three";

    DisplayPacing restarted;
    restarted.SetWatermarks(0, 10);
    for (int tick = 0; tick < 50; ++tick)
        restarted.OnDueTick(4);
    restarted.Restart();
    for (int tick = 1; tick <= 54; ++tick)
    {
        restarted.OnDueTick(4);
        ASSERT_EQ(restarted.High(), tick < 54 ? 10 : 9) << "tick " << tick << " after the restart";
    }
}

} // namespace
} // namespace test
