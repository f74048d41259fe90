/*
 * Checks small stateless conversions and look-ups at their limits: file times to Unix time, bit
 * counts to words, language numbers to names, a type range and a pointer exchange.
 */
#include "platform/common/CoreHelpers.h"
#include "core/text/FileTime.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CoreHelpersTest, FileTimeCountsFrom1601)
{
    FileTime time;
    // 1970-01-01 plus 1.5 s.
    FileTimeToUnixTime(11644473600ull * 10000000ull + 15000000ull, time);
    // The input counts 100 ns ticks, so 15000000 ticks past 1970 are one whole second and 5000000
    // ticks left over.
    EXPECT_EQ(time.Seconds(), 1);
    // Only the low 16 bits are kept: 5000000 becomes 19264.
    EXPECT_EQ(time.subSecond, uint16_t(5000000u)); // the truncated remainder
    // Before 1970 the seconds are negative; the fields keep their bits.
    FileTimeToUnixTime(0, time);
    // The two fields together hold 48 bits, so the negative value is cut to that width before
    // comparing.
    EXPECT_EQ(int64_t(uint64_t(time.secondsHigh) << 32 | time.secondsLow), int64_t(-11644473600ll) & 0xFFFFFFFFFFFFll);
    ClearTimeValue(time);
    EXPECT_TRUE(time.IsZero());
}

TEST(CoreHelpersTest, SmallHelpers)
{
    EXPECT_EQ(BitCountToWords(0), 0u);
    EXPECT_EQ(BitCountToWords(1), 1u);
    EXPECT_EQ(BitCountToWords(32), 1u);
    EXPECT_EQ(BitCountToWords(33), 2u);
    // Adding 31 before dividing would wrap around in 32 bits here and give 0.
    EXPECT_EQ(BitCountToWords(0xFFFFFFFFu), 0x8000000u);

    EXPECT_STREQ(SystemLanguageName(0).c_str(), "Afrikaans");
    EXPECT_STREQ(SystemLanguageName(10).c_str(), "English");
    EXPECT_STREQ(SystemLanguageName(39).c_str(), "Vietnamese");
    for (int language = 0; language < 40; ++language)
        EXPECT_FALSE(SystemLanguageName(language).empty()) << language;
    EXPECT_TRUE(SystemLanguageName(40).empty());
    EXPECT_TRUE(SystemLanguageName(-1).empty());
    EXPECT_STREQ(SystemLanguageName(42).c_str(), "Unknown") << "the number of a language the platform cannot map";
    EXPECT_TRUE(SystemLanguageName(41).empty());
    EXPECT_TRUE(SystemLanguageName(43).empty());
    EXPECT_FALSE(DefaultLanguageName().empty());

    EXPECT_EQ(GetCachedDefaultMode(), 2);
    EXPECT_EQ(GetCachedDefaultMode(), 2);
    EXPECT_FALSE(IsTypeInRange3To5(2));
    EXPECT_TRUE(IsTypeInRange3To5(3));
    EXPECT_TRUE(IsTypeInRange3To5(5));
    EXPECT_FALSE(IsTypeInRange3To5(6));

    int a = 1, b = 2;
    int* slot = &a;
    // The old pointer is returned while the slot takes the new one.
    EXPECT_EQ(ExchangePointer(slot, &b), &a);
    EXPECT_EQ(slot, &b);
}

} // namespace
