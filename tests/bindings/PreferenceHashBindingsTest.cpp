#include "ServiceBindingsFixture.h"

#include "app/settings/ApplicationSettings.h"
#include "bindings/Hash128Bindings.h"
#include "bindings/PreferenceBindings.h"
#include "platform/windows/RegistryStore.h"
#include "support/TempDir.h"

#include <cstring>
#include <string>

namespace
{

class PreferenceBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        SetRegistryStoreRoot(dir.Path().c_str());
        application.publisherName = "Maker";
        application.titleName = "Game";
        SetManager(kApplicationSettingsSlot, &application);
    }
    void TearDown() override
    {
        SetManager(kApplicationSettingsSlot, nullptr);
        SetRegistryStoreRoot("");
        ServiceBindingsTest::TearDown();
    }

    TempDir dir;
    ApplicationSettings application;
};

TEST_F(PreferenceBindingsTest, ValuesRoundTripFallBackToDefaultsAndAllCanBeDeleted)
{
    ScriptObject* level = Text("level");
    EXPECT_EQ(PreferencesGetInt(level, 7), 7) << "never set";
    EXPECT_FALSE(PreferencesHasKey(level));
    EXPECT_TRUE(PreferencesSetInt(level, 42));
    EXPECT_EQ(PreferencesGetInt(level, 7), 42);
    EXPECT_TRUE(PreferencesSetFloat(Text("volume"), 0.25f));
    EXPECT_FLOAT_EQ(PreferencesGetFloat(Text("volume"), 1.0f), 0.25f);
    EXPECT_TRUE(PreferencesSetString(Text("name"), Text("Ada")));
    EXPECT_EQ(TextOf(PreferencesGetString(Text("name"), Text("none"))), "Ada");
    EXPECT_EQ(TextOf(PreferencesGetString(Text("missing"), Text("none"))), "none");
    EXPECT_EQ(TextOf(PreferencesGetString(Text("missing"), nullptr)), "") << "a null default is empty";

    PreferencesDeleteKey(level);
    EXPECT_FALSE(PreferencesHasKey(level));
    EXPECT_TRUE(PreferencesHasKey(Text("volume")));
    PreferencesDeleteAll();
    for (const char* key : {"volume", "name"})
        EXPECT_FALSE(PreferencesHasKey(Text(key))) << key;

    // Without application settings there is no key: writes fail, reads default.
    SetManager(kApplicationSettingsSlot, nullptr);
    EXPECT_FALSE(PreferencesSetInt(level, 1));
    EXPECT_EQ(PreferencesGetInt(level, 5), 5);
}

TEST_F(PreferenceBindingsTest, HashesParseInDigitPairsAndPrintAsLowerCaseDigits)
{
    const struct
    {
        const char* text;
        const char* printed;
    } cases[] = {
        {"00112233445566778899AABBCCDDEEFF", "00112233445566778899aabbccddeeff"},
        // A trailing odd digit is ignored: 31 digits fill 15 bytes.
        {"00112233445566778899aabbccddeef", "00112233445566778899aabbccddee00"},
        {"0a0b", "0a0b0000000000000000000000000000"},
        // Digits beyond 32 are not read; a character that is no digit ends the text.
        {"ffffffffffffffffffffffffffffffff12", "ffffffffffffffffffffffffffffffff"},
        {"12zz34", "12000000000000000000000000000000"},
        {"", "00000000000000000000000000000000"},
    };
    for (const auto& c : cases)
    {
        Hash128 hash;
        std::memset(&hash, 0x5A, sizeof hash);
        Hash128ParseText(Text(c.text), &hash);
        EXPECT_EQ(TextOf(Hash128ToScriptText(hash)), c.printed) << c.text;
    }
    Hash128 hash;
    Hash128ParseText(nullptr, &hash);
    EXPECT_EQ(hash.ToText(), std::string(32, '0'));
}

} // namespace
