#include "core/system/SystemClock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

TEST(SystemClock, CounterRisesAndConvertsExactlyWithoutOverflow)
{
    EXPECT_EQ(CounterFrequency(), 1000000000u);
    const uint64_t first = ReadHighResolutionCounter();
    const uint64_t second = ReadHighResolutionCounter();
    EXPECT_LE(first, second);
    struct Case
    {
        uint64_t ticks;
        uint64_t nanoseconds;
    };
    // Nanosecond ticks convert to themselves, also far past the 18 seconds at
    // which ticks x 10^9 would overflow 64 bits.
    for (const Case& c : {Case{0, 0}, Case{999999999, 999999999}, Case{1000000001, 1000000001},
                          Case{UINT64_MAX, UINT64_MAX}, Case{first, first}})
        EXPECT_EQ(CounterTicksToNanoseconds(c.ticks), c.nanoseconds);
}

} // namespace
