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
        std::optional<int64_t> time; ///< none: not delivered
    };
    constexpr int64_t kBase = 50'000'000;
    // clang-format off
    const Step steps[] = {
        {kBase, 0},
        {kBase + kFrame, kFrame},                   // one frame on
        {std::nullopt, 2 * kFrame},                 // no stamp: the duration of the one before
        {kBase + 3 * kFrame + 1000, 3 * kFrame},    // jitter within half a frame: no gap
        {kBase + 5 * kFrame + 1000, 5 * kFrame},    // one frame lost: its gap stays
        {kBase + 5 * kFrame + 1000, std::nullopt},  // the same stamp again: not delivered, the clock stays
        {kBase + 4 * kFrame, std::nullopt},         // an earlier one again: likewise
        {kBase + 6 * kFrame + 1000 + kFrame / 2, 6 * kFrame + kFrame / 2}, // half a frame ahead is a gap
        {kBase + 9 * kFrame, 9 * kFrame - 1000},    // two frames lost
        {1'000'000, 10 * kFrame - 1000},            // more than a second back: the new reference
        {1'000'000 + kFrame, 11 * kFrame - 1000},
        {1'000'000 + kFrame + 20 * 10'000'000LL, 12 * kFrame - 1000}, // 20 s ahead: a new reference too
        {1'000'000 + 2 * kFrame + 20 * 10'000'000LL, 13 * kFrame - 1000},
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
    EXPECT_EQ(clock.Next(900'000 + 12 * block, block), 12 * block - 100) << "a lost block leaves its gap";
}

TEST(StreamClock, FirstDeliveredFrameIsTimeZeroWithTheStampWorkedOutFromThoseBefore)
{
    const int64_t block = 240'000;
    {
        // Blocks decoded before the first picture: their stamps carry on to the first delivered block, which has none.
        StreamClock clock;
        clock.Pass(70'000'000, block);
        for (int index = 1; index < 5; ++index)
            clock.Pass(std::nullopt, block);
        EXPECT_EQ(clock.Next(std::nullopt, block), 0);
        EXPECT_EQ(clock.Next(70'000'000 + 6 * block, block), block);
        EXPECT_EQ(clock.Next(70'000'000 + 8 * block, block), 3 * block);
    }
    {
        // Nothing known before: the first stamp is the reference, not a gap from 0.
        StreamClock clock;
        EXPECT_EQ(clock.Next(std::nullopt, block), 0);
        EXPECT_EQ(clock.Next(std::nullopt, block), block);
        EXPECT_EQ(clock.Next(70'000'000, block), 2 * block);
        EXPECT_EQ(clock.Next(70'000'000 + block, block), 3 * block);
    }
    {
        // Another source: its stamps are a new reference, wherever they lie.
        StreamClock clock;
        EXPECT_EQ(clock.Next(70'000'000, block), 0);
        clock.Rebase();
        EXPECT_EQ(clock.Next(71'000'000, block), block);
        EXPECT_EQ(clock.Next(71'000'000 + block, block), 2 * block);
        clock.Rebase();
        EXPECT_EQ(clock.Next(70'000'000, block), 3 * block);
    }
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

TEST(PictureStamps, ComeOutAsTheDecoderHandsOnPictures)
{
    // Stream order I P B B P B B with display stamps 0, 3, 1, 2, 6, 4, 5; a B picture comes out when decoded, a
    // reference when the next reference is.
    PictureStamps stamps;
    const std::pair<int64_t, bool> stream[] = {{0, true}, {3, true},  {1, false}, {2, false},
                                               {6, true}, {4, false}, {5, false}};
    std::vector<int64_t> taken;
    for (const auto& [stamp, reference] : stream)
    {
        stamps.Add(stamp, reference);
        while (const auto out = stamps.Take().stamp)
            taken.push_back(*out);
    }
    EXPECT_EQ(taken, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
    stamps.EndSequence();
    EXPECT_EQ(stamps.Take().stamp, 6) << "the end of the sequence hands on the one held back";

    // The reference between two pairs of B pictures is lost: the B pictures after it come out before the one
    // held back, each with its own stamp.
    stamps.Clear();
    for (const auto& [stamp, reference] : std::initializer_list<std::pair<int64_t, bool>>{
             {0, true}, {3, true}, {1, false}, {2, false}, {4, false}, {5, false}, {9, true}})
        stamps.Add(stamp, reference);
    taken.clear();
    while (const auto out = stamps.Take().stamp)
        taken.push_back(*out);
    EXPECT_EQ(taken, (std::vector<int64_t>{0, 1, 2, 4, 5, 3}));

    // Only the B pictures on both sides of lost references were fed: the reference held back comes out after a
    // later one, late.
    stamps.Clear();
    for (const auto& [stamp, reference] : std::initializer_list<std::pair<int64_t, bool>>{
             {84, true}, {82, false}, {83, false}, {85, false}, {113, false}, {117, true}, {115, false}})
        stamps.Add(stamp, reference);
    std::vector<std::pair<int64_t, bool>> out;
    for (auto one = stamps.Take(); one.stamp; one = stamps.Take())
        out.emplace_back(*one.stamp, one.late);
    EXPECT_EQ(out, (std::vector<std::pair<int64_t, bool>>{
                       {82, false}, {83, false}, {85, false}, {113, false}, {84, true}, {115, false}}));
}

TEST(PictureStamps, TakeBackAPictureThatWasNotFedAndKeepNoMoreThanTheLimit)
{
    PictureStamps stamps;
    stamps.Add(0, true);
    stamps.Add(3, true);
    stamps.Undo();
    stamps.Add(6, true);
    EXPECT_EQ(stamps.Take().stamp, 0);
    EXPECT_EQ(stamps.Take().stamp, std::nullopt);
    stamps.Add(1, false);
    stamps.Undo();
    EXPECT_EQ(stamps.Take().stamp, std::nullopt);

    stamps.Clear();
    const auto added = int64_t{PictureStamps::kLimit} + 24;
    for (int64_t stamp = 0; stamp < added; ++stamp)
        stamps.Add(stamp, false);
    EXPECT_EQ(stamps.Take().stamp, added - int64_t{PictureStamps::kLimit}) << "the oldest go first";
}

} // namespace
} // namespace test
