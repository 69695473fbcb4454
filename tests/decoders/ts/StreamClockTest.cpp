#include "decoders/ts/StreamClock.h"
#include "decoders/ts/PictureStamps.h"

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

namespace test
{
namespace
{

TEST(PictureStamps, GiveTheSmallestOfARunAndKeepRunsApart)
{
    PictureStamps stamps;
    // Stream order with B pictures, then the stream starts over from an earlier stamp.
    for (const int64_t picture : {10, 7, 8, 9, 13, 11, 12, -100, -103, -102, -101})
        stamps.Add(picture * kFrame);
    std::vector<int64_t> taken;
    while (const auto stamp = stamps.Take())
        taken.push_back(*stamp / kFrame);
    EXPECT_EQ(taken, (std::vector<int64_t>{7, 8, 9, 10, 11, 12, 13, -103, -102, -101, -100}));

    for (int64_t stamp = 0; stamp < 40; ++stamp)
        stamps.Add(stamp);
    EXPECT_EQ(stamps.Take(), 40 - int64_t{PictureStamps::kLimit}) << "the oldest go first";
}

TEST(PictureStamps, DropTheOldestOfALaterRunOnceAnEarlierRunIsTaken)
{
    // The decoding thread has taken the only stamp of a run when the stream jumps ahead and the input runs ahead of
    // the decoder by more than the limit.
    PictureStamps stamps;
    stamps.Add(0);
    EXPECT_EQ(stamps.Take(), 0);
    const int64_t later = 2 * StreamClock::kLargestGap;
    for (int64_t picture = 0; picture <= int64_t{PictureStamps::kLimit}; ++picture)
        stamps.Add(later + picture * kFrame);
    for (int64_t picture = 1; picture <= int64_t{PictureStamps::kLimit}; ++picture)
        EXPECT_EQ(stamps.Take(), later + picture * kFrame);
    EXPECT_EQ(stamps.Take(), std::nullopt);
}

} // namespace
} // namespace test
