#include "kaer/TickSchedule.h"

#include <gtest/gtest.h>

namespace
{

TEST(TickSchedule, TicksAtOnceThenWaitsOnlyForWhatIsLeftOfThePeriod)
{
    kaer::TickSchedule schedule{5000};
    EXPECT_EQ(schedule.Left(123456), 0u);
    EXPECT_TRUE(schedule.TakeTick(123456)) << "the first tick comes at once, whatever the clock says";
    EXPECT_EQ(schedule.Left(123456), 5000u);
    // A wait that ended a millisecond early leaves a millisecond, not another period.
    EXPECT_FALSE(schedule.TakeTick(128455));
    EXPECT_EQ(schedule.Left(128455), 1u);
    EXPECT_TRUE(schedule.TakeTick(128456));

    // Across the wrap of the clock.
    kaer::TickSchedule wrapping{5000};
    ASSERT_TRUE(wrapping.TakeTick(0xFFFFF000));
    EXPECT_FALSE(wrapping.TakeTick(0x00000387));
    EXPECT_EQ(wrapping.Left(0x00000387), 1u);
    EXPECT_TRUE(wrapping.TakeTick(0x00000388));
}

} // namespace
