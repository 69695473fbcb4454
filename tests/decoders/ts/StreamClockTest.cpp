#include "decoders/ts/StreamClock.h"

#include <gtest/gtest.h>

namespace test
{
namespace
{

constexpr int64_t kFrame = 400'000; // 40 ms
constexpr int64_t kWrap = int64_t{1} << 33;

TEST(StreamClock, StartsAtZeroFollowsStampsAndNeverGoesBack)
{
    struct Step
    {
        std::optional<int64_t> stamp;
        int64_t time;
    };
    // clang-format off
    const Step steps[] = {
        {5'000'000, 0},
        {5'400'000, kFrame},                  // one frame on
        {std::nullopt, 2 * kFrame},           // no stamp: the duration of the one before
        {5'000'000 + 3 * kFrame + 1000, 3 * kFrame}, // within a frame: no gap
        {5'000'000 + 6 * kFrame + 1000, 6 * kFrame}, // two frames lost: the gap stays
        {1'000'000, 7 * kFrame},              // back: the new reference
        {1'000'000 + kFrame, 8 * kFrame},
        {1'000'000 + kFrame + 20 * 10'000'000LL, 9 * kFrame}, // 20 s ahead: a new reference too
        {1'000'000 + 2 * kFrame + 20 * 10'000'000LL, 10 * kFrame},
    };
    // clang-format on
    StreamClock clock;
    for (const Step& step : steps)
        EXPECT_EQ(clock.Next(step.stamp, kFrame), step.time) << (step.stamp ? *step.stamp : -1);
}

TEST(StreamClock, SoundBlocksWithoutStampsFollowEachOtherWithoutGaps)
{
    StreamClock clock;
    const int64_t block = 240'000; // 1152 samples at 48 kHz
    EXPECT_EQ(clock.Next(900'000, block), 0);
    for (int index = 1; index < 10; ++index)
        EXPECT_EQ(clock.Next(std::nullopt, block), index * block);
    EXPECT_EQ(clock.Next(900'000 + 10 * block + 100, block), 10 * block) << "a stamp that agrees leaves no gap";
}

TEST(StampUnwrapper, CarriesOnAcrossTheWrapOfThirtyThreeBits)
{
    StampUnwrapper stamps;
    EXPECT_EQ(stamps.Unwrap(kWrap - 3600), (kWrap - 3600) * 1000 / 9);
    EXPECT_EQ(stamps.Unwrap(0), kWrap * 1000 / 9);
    EXPECT_EQ(stamps.Unwrap(3600), (kWrap + 3600) * 1000 / 9);
    EXPECT_EQ(stamps.Unwrap(0), kWrap * 1000 / 9) << "a step back stays a step back";
    EXPECT_EQ(stamps.Unwrap(kWrap + 7200), (kWrap + 7200) * 1000 / 9) << "only 33 bits count";
}

} // namespace
} // namespace test
