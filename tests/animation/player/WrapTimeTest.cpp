#include "animation/player/WrapTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

TEST(WrapTime, TimesAtBelowAndAboveTheRangeFollowTheWrapMode)
{
    struct Case
    {
        int32_t mode;
        double t;
        float expected;
    };
    // The range [1, 3].
    const Case cases[] = {
        {kClipWrapLoop, 3.5, 1.5f},          {kClipWrapLoop, 3.0, 1.0f},        {kClipWrapLoop, 0.5, 2.5f},
        {kClipWrapLoop, -3.5, 2.5f},         {kClipWrapLoop, 2.0, 2.0f},        {kClipWrapOnce, 4.0, 3.0f},
        {kClipWrapOnce, 3.0, 3.0f},          {kClipWrapOnce, 0.0, 1.0f},        {kClipWrapClampForever, 9.0, 3.0f},
        {kClipWrapClampForever, 0.0, 1.0f},  {kClipWrapPingPong, 3.5, 2.5f},    {kClipWrapPingPong, 5.5, 1.5f},
        {kClipWrapPingPong, 0.5, 1.5f},      {kClipWrapPingPong, 3.0, 3.0f},    {kClipWrapDefault, 7.0, 7.0f},
        {kClipWrapDefault, -7.0, -7.0f},     {3, 7.0, 7.0f},                    {kClipWrapOnce, 2.0, 2.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(WrapTime(c.t, 1.0f, 3.0f, c.mode), c.expected, 1e-6f) << c.mode << " " << c.t;
}

// A time far from the start keeps its fraction: the remainder is taken in double precision.
TEST(WrapTime, LongRunningTimesKeepTheirFraction)
{
    const double t = 1.0e7 + 0.25;
    EXPECT_FLOAT_EQ(WrapTime(t, 0.0f, 1.0f, kClipWrapLoop), 0.25f);
    EXPECT_FLOAT_EQ(WrapTime(t, 0.0f, 1.0f, kClipWrapPingPong), 0.25f);
    EXPECT_NEAR(RepeatTime(t, 0.0, 1.0), 0.25, 1e-9);
}

// A clip with one key, or edited down to one time, has no length to wrap by:
// every mode gives its start, never a NaN, and the pass count stays 0.
TEST(WrapTime, AnEmptyRangeGivesItsStartInEveryMode)
{
    for (int32_t mode : {kClipWrapDefault, kClipWrapOnce, kClipWrapLoop, kClipWrapPingPong, kClipWrapClampForever})
        for (double t : {-1.0, 0.5, 2.0, 100.0})
        {
            const float wrapped = WrapTime(t, 2.0f, 2.0f, mode);
            EXPECT_EQ(wrapped, 2.0f) << mode << " " << t;
        }
    EXPECT_EQ(RepeatTime(5.0, 2.0, 2.0), 2.0);
    EXPECT_EQ(PingPongTime(5.0, 2.0, 2.0), 2.0);
    EXPECT_EQ(WrapPassNumber(5.0, 2.0f, 2.0f), 0.0);
    EXPECT_EQ(WrapTime(1.0, 3.0f, 1.0f, kClipWrapLoop), 3.0f) << "a reversed range is empty too";
    EXPECT_EQ(WrapTime(1.0, 0.0f, std::nanf(""), kClipWrapLoop), 0.0f);
}

// Just below the start the remainder rounds up to the whole period in single
// precision; the time then wraps to the start, not to the stop.
TEST(WrapTime, RepeatBelowTheStartStaysInsideTheRange)
{
    const double t = -1.0e-12;
    EXPECT_EQ(RepeatTimeBelow(t, 0.0, 1.0), 0.0);
    EXPECT_LT(WrapTime(t, 0.0f, 1.0f, kClipWrapLoop), 1.0f);
    EXPECT_EQ(WrapPassNumber(-0.5, 0.0f, 1.0f), -1.0);
    EXPECT_TRUE(IsOddWrapPass(-1.0));
    EXPECT_FALSE(IsOddWrapPass(2.0));
}

} // namespace
