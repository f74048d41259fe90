/*
 * Checks how preferences are stored and read back through the registry store, whose root is moved
 * into a temporary folder for the test. The fixture sets that root before the body writes
 * anything, and string and yes/no values then share one key path.
 */
#include "platform/common/PreferenceValues.h"
#include "platform/windows/RegistryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

class PreferenceValuesTest : public ::testing::Test
{
protected:
    // m_Dir is a fixture member, so the folder exists before SetUp and outlasts TearDown.
    void SetUp() override { SetRegistryStoreRoot(m_Dir.Path().c_str()); }
    void TearDown() override { SetRegistryStoreRoot(""); }
    TempDir m_Dir;
};

TEST_F(PreferenceValuesTest, StringsAndYesNoWordsUnderTheChosenKey)
{
    EXPECT_STREQ(GetRegistryStringKeyPath(), kPreferencesKeyPath);
    EXPECT_TRUE(GetRegistryString("missing").empty());

    SetRegistryString("name", "first");
    SetRegistryString("other", "kept");
    SetRegistryString("name", "second");
    EXPECT_STREQ(GetRegistryString("name").c_str(), "second");
    EXPECT_STREQ(GetRegistryString("other").c_str(), "kept");
    EXPECT_STREQ(ReadRegistryValue(kRegistryCurrentUser, kPreferencesKeyPath, "name", "").c_str(), "second");

    SetRegistryBool("on", true);
    SetRegistryBool("off", false);
    EXPECT_STREQ(GetRegistryString("on").c_str(), kPreferenceYes);
    EXPECT_STREQ(GetRegistryString("off").c_str(), kPreferenceNo);
    EXPECT_EQ(std::strlen(kPreferenceYes), 3u);
    EXPECT_EQ(std::strlen(kPreferenceNo), 2u);

    // This text is neither of the two stored words, so reading it as a bool must give the caller's
    // default; the table asks with both defaults.
    SetRegistryString("odd", "maybe");
    struct Case
    {
        const char* name;
        bool defaultValue;
        bool expected;
    };
    const Case cases[] = {
        {"on", false, true},   {"off", true, false},  {"odd", true, true},
        {"odd", false, false}, {"absent", true, true}, {"absent", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetRegistryBool(c.name, c.defaultValue), c.expected) << c.name << " " << c.defaultValue;
}

} // namespace
