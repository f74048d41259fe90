/*
 * Checks how locale names map to language numbers and that new GUIDs differ and carry the version
 * 4 marks.
 */
#include "platform/windows/UserEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(UserEnvironmentTest, LocaleNamesMapToTheLanguageNumbers)
{
    struct Case
    {
        const char* name;
        int32_t language;
    };
    // Region, codeset, modifier and later entries after ":" do not change the result; names
    // without a match, and null, give 42.
    const Case cases[] = {
        {"af_ZA.UTF-8", 0}, {"en_US.UTF-8", 10}, {"de", 15},  {"pt_BR", 28}, {"nb:en", 26},
        {"sv_SE@euro", 35}, {"vi_VN", 39},       {"HR", 31},  {"C", 42},     {"POSIX", 42},
        {"", 42},           {"xx_YY", 42},       {nullptr, 42},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlatformLanguageOfLocaleName(c.name), c.language) << (c.name ? c.name : "null");

    setenv("LANGUAGE", "fr_FR:en", 1);
    EXPECT_EQ(GetPlatformLanguage(), 14);
    unsetenv("LANGUAGE");
}

TEST(UserEnvironmentTest, GuidsAreRandomVersion4)
{
    uint8_t a[16];
    uint8_t b[16];
    ASSERT_TRUE(NativeNewGuid(a));
    ASSERT_TRUE(NativeNewGuid(b));
    EXPECT_NE(std::memcmp(a, b, 16), 0);
    // In a version 4 GUID the top half of byte 6 is 4 and the top two bits of byte 8 are binary
    // 10.
    EXPECT_EQ(a[6] >> 4, 4);
    EXPECT_EQ(a[8] >> 6, 2);
}

} // namespace
