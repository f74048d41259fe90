/*
 * Pins down transport arithmetic at its edges: comparisons across a wrapped counter, the refill
 * and limits of a token bucket, and the mapping of delays to timer slots. Times are passed in as
 * plain numbers, so no test waits on a real clock. The bandwidth and timer tests are sequences in
 * which later steps start from the tokens or lists that earlier ones left, so moving a line
 * changes the expected values.
 */
#include "app/transport/TransportServices.h"
#include "app/transport/TimerWheel.h"
#include "app/transport/TransportConnection.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

TEST(TransportServices, WrapAroundComparisons)
{
    // The distance is taken modulo 2^32: from 0xFFFFFFF0 to 5 is 21 steps forward, so 5 counts as
    // later although it is the smaller number.
    EXPECT_TRUE(IsTimeAfter(5, 0xFFFFFFF0u));
    EXPECT_FALSE(IsTimeAfter(0xFFFFFFF0u, 5));
    EXPECT_FALSE(IsTimeAfter(7, 7));
    EXPECT_TRUE(IsTimeAfter(0x7FFFFFFFu, 0));
    EXPECT_TRUE(IsSequenceNewer16(0, 65535));
    EXPECT_FALSE(IsSequenceNewer16(65535, 0));
    EXPECT_FALSE(IsSequenceNewer16(9, 9));
    // A lead below half the range counts as newer: 32767 is the last such lead for 16 bits, and
    // 32768 already reads as older. For 8 bits the same edge lies between 127 and 128.
    EXPECT_TRUE(IsSequenceNewer16(32767, 0));
    EXPECT_FALSE(IsSequenceNewer16(32768, 0));
    EXPECT_TRUE(IsSequenceNewer8(1, 255));
    EXPECT_FALSE(IsSequenceNewer8(255, 1));
    EXPECT_FALSE(IsSequenceNewer8(4, 4));
    EXPECT_TRUE(IsSequenceNewer8(127, 0));
    EXPECT_FALSE(IsSequenceNewer8(128, 0));
}

TEST(TransportServices, BandwidthLimiterRefillsUpToItsCapacity)
{
    BandwidthLimiter open;
    EXPECT_TRUE(open.Take(0, 1000000)) << "capacity 0 never refuses";

    BandwidthLimiter limiter;
    limiter.Set(1000, 10000, 0.5); // 10 000 bytes a second, a burst of 5 000
    EXPECT_EQ(limiter.capacity, 5000u);
    EXPECT_TRUE(limiter.Take(1000, 4000));
    // 1,000 bytes are left after the first take. The refusal must not consume them, because the
    // next take needs those 1,000 plus the 1,000 refilled.
    EXPECT_FALSE(limiter.Take(1000, 1001));
    EXPECT_TRUE(limiter.Take(1100, 2000)) << "100 ms refill 1 000 bytes";
    EXPECT_TRUE(limiter.Take(9000, 5000));
    EXPECT_FALSE(limiter.Take(9000, 1)) << "the refill stops at the capacity";
    limiter.tokens = 10;
    // Charging more than is left stops at zero; an unsigned wrap would turn 10 - 50 into a huge
    // allowance.
    limiter.Charge(50);
    EXPECT_EQ(limiter.tokens, 0u);
    BandwidthLimiter small;
    // A burst factor of 0 would give a bucket that holds nothing, so the minimum factor applies
    // instead.
    small.Set(0, 1000, 0.0);
    EXPECT_EQ(small.capacity, uint32_t(1000 * kMinimumBurstFactor));
}

TEST(TransportServices, RandomDrawsAndOddDraws)
{
    const uint32_t first = RandomU32();
    const uint32_t second = RandomU32();
    EXPECT_NE(first, second);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(RandomOddU32() & 1u, 1u);
}

TEST(TransportServices, TimerWheelSlots)
{
    LogCapture log;
    TimerWheel wheel;
    wheel.Init(10, 100, 1000); // 11 slots of 10 ms
    ASSERT_EQ(wheel.SlotCount(), 11u);
    TransportConnection a, b, c, d;

    EXPECT_TRUE(wheel.ScheduleKeepAlive(&a, 3, 1000)) << "shorter than a slot: one slot ahead";
    EXPECT_EQ(a.timerSlot, 1u);
    EXPECT_EQ(a.timerDue, 1003u);
    EXPECT_FALSE(wheel.ScheduleHandshake(&a, 20, 1000)) << "already in a list";
    EXPECT_TRUE(wheel.ScheduleHandshake(&b, 100, 1000)) << "(slots - 1) x d fits";
    EXPECT_EQ(b.timerSlot, 10u);
    EXPECT_TRUE(LogCapture::Records().size() == 1u);
    // 110 ms is 11 slots of 10 ms, a full turn that would land on the current slot again. The
    // delay is cut to 10 slots, and the false result with its log record reports the cut.
    EXPECT_FALSE(wheel.ScheduleHandshake(&c, 110, 1000)) << "slots x d does not";
    EXPECT_EQ(c.timerSlot, 10u) << "the slot before the next";
    EXPECT_EQ(c.timerList, TimerWheel::kConnectRetry) << "still scheduled";
    EXPECT_EQ(LogCapture::Records().size(), 2u);

    // Slots run once their time has passed, one at a time.
    TimerWheel::DueSlot slot;
    EXPECT_FALSE(wheel.TakeDueSlot(1000, slot));
    // Taking slot 0 moves the wheel on to slot 1, whose time starts at 1010, so a second take at
    // 1001 finds nothing due.
    ASSERT_TRUE(wheel.TakeDueSlot(1001, slot));
    EXPECT_EQ(slot.pings, nullptr);
    EXPECT_FALSE(wheel.TakeDueSlot(1001, slot));
    EXPECT_TRUE(wheel.ScheduleKeepAlive(&d, 1, 1005)) << "scheduled while slot 0 runs";
    EXPECT_EQ(d.timerSlot, 2u) << "never the slot being run";
    ASSERT_TRUE(wheel.TakeDueSlot(1011, slot));
    EXPECT_EQ(slot.pings, &a);
    EXPECT_EQ(a.timerList, TimerWheel::kNone);
    EXPECT_TRUE(wheel.ScheduleKeepAlive(&a, 10, 1011)) << "out of its list it can be scheduled again";
    // Remove unlinks b alone; c and d stay scheduled until Clear empties the lists.
    wheel.Remove(&b);
    EXPECT_EQ(b.timerList, TimerWheel::kNone);
    wheel.Clear();
    EXPECT_EQ(c.timerList, TimerWheel::kNone);
    EXPECT_EQ(d.timerList, TimerWheel::kNone);
}
