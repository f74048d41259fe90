/*
 * Checks how preferences are stored and read back under a key built from the publisher and title
 * names of the current settings. RegistryPreferences finds those names through the manager slot,
 * hashes the preference name and passes the encoded value to UserKeyStore, which here keeps its
 * files in a temporary directory. The raw helpers go straight to UserKeyStore, so tests can
 * inspect stored bytes or plant values that the setters would not write. The settings must be in
 * the slot and the store root set before a preference is used.
 */
#include "app/settings/RegistryPreferences.h"

#include "app/settings/ApplicationSettings.h"
#include "app/settings/ProcessIntegrity.h"
#include "platform/common/PreferenceValues.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "platform/windows/RegistryStore.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Points the store at a fresh directory and puts settings for "Maker" and "Game" into the slot.
// Tests change the two names directly to move to another key, which works because the path is
// built from the settings in the slot.
class RegistryPreferencesTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        SetRegistryStoreRoot(dir.Path().c_str());
        settings.publisherName = "Maker";
        settings.titleName = "Game";
        SetManager(kApplicationSettingsSlot, &settings);
    }
    void TearDown() override
    {
        // Slot and store root are shared between tests, and both refer to members of this fixture,
        // so they are taken back here while the members still exist.
        SetManager(kApplicationSettingsSlot, nullptr);
        SetRegistryStoreRoot("");
        ObjectSystemTest::TearDown();
    }
    // Asked anew on each call, so the raw helpers follow a change of publisher or title name
    // within a test.
    static std::string Key() { return GetPreferencesKeyPath().c_str(); }
    // Takes the name exactly as stored: pass the result of HashPreferenceKey to see what a setter
    // wrote, or the plain name to look for an unhashed value. The bytes are copied by length, so a
    // terminating zero remains visible.
    static bool Raw(const char* name, uint32_t& type, std::string& bytes)
    {
        String data;
        const bool found = UserKeyStore::ReadValue(Key().c_str(), name, type, data);
        bytes.assign(data.data(), data.size());
        return found;
    }
    static void WriteRaw(const char* name, uint32_t type, const void* data, size_t size)
    {
        // A failure here ends only this helper. The calling test is marked as failed but goes on.
        ASSERT_TRUE(UserKeyStore::WriteValue(Key().c_str(), name, type, data, size));
    }
    // Every file the store holds, relative to its root.
    std::string Files() const
    {
        std::string list;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
        {
            if (entry.is_regular_file() && entry.path().extension() == ".key")
                list += fs::relative(entry.path(), dir.Path()).string() + ";";
        }
        return list;
    }

    TempDir dir;
    ApplicationSettings settings;
};

// The product's key of these preferences and the player's key of the text and
// yes/no values are two functions; a program holds both and each answers its own.
TEST_F(RegistryPreferencesTest, TheProductKeyAndThePlayersTextValueKeyAreDifferentFunctions)
{
    const std::string product = GetPreferencesKeyPath().c_str();
    EXPECT_NE(product.find("Maker"), std::string::npos);
    EXPECT_NE(product.find("Game"), std::string::npos);
    EXPECT_STREQ(GetRegistryStringKeyPath(), kPreferencesKeyPath);
    // If both functions gave the same path, the values of one product would mix with the player's
    // text values.
    EXPECT_NE(product, kPreferencesKeyPath);
}

TEST(HashPreferenceKey, SignExtendedBytesAndUnsignedDecimal)
{
    // The hash starts at 5381; each character multiplies it by 33 and is then combined by
    // exclusive or, in 32 bits. For "a", 5381 * 33 is 177573, and exclusive or with 97 gives
    // 177604. Values stored earlier are found only through these names, so any change to the
    // arithmetic or the suffix loses them.
    const std::pair<const char*, const char*> cases[] = {
        {"", "_k5381"},
        {"a", "a_k177604"},
        // 0xE9 enters as 0xFFFFFFE9, not as 233 (which would give 177484).
        {"\xE9", "\xE9_k4294789708"},
        // A hash of 2^31 and above is written without a sign.
        {"quality", "quality_k2893806632"},
        {"width", "width_k191264035"},
    };
    for (const auto& [name, stored] : cases)
        EXPECT_STREQ(HashPreferenceKey(String(name)).c_str(), stored) << name;
}

TEST_F(RegistryPreferencesTest, FlagsAreTheTwoTextsAndAnythingElseReadsAsTheDefault)
{
    // Asked with both defaults, so that a fixed answer cannot pass for the default.
    EXPECT_TRUE(ReadRegistryFlag("flag", true));
    EXPECT_FALSE(ReadRegistryFlag("flag", false));
    EXPECT_TRUE(WriteRegistryFlag("flag", false));
    EXPECT_STREQ(RegistryPreferences::GetString("flag", "").c_str(), "no");
    EXPECT_FALSE(ReadRegistryFlag("flag", true));
    EXPECT_TRUE(WriteRegistryFlag("flag", true));
    EXPECT_STREQ(RegistryPreferences::GetString("flag", "").c_str(), "yes");
    EXPECT_TRUE(ReadRegistryFlag("flag", false));
    // The comparison is exact: a capital letter or another common spelling of true is not taken as
    // a yes, and the caller's default decides.
    for (const char* other : {"Yes", "1", "true", ""})
    {
        RegistryPreferences::SetString("flag", other);
        EXPECT_TRUE(ReadRegistryFlag("flag", true)) << other;
        EXPECT_FALSE(ReadRegistryFlag("flag", false)) << other;
    }
}

TEST_F(RegistryPreferencesTest, EachKindIsStoredInItsEncodingUnderTheHashedName)
{
    EXPECT_TRUE(RegistryPreferences::SetInt("width", -1280));
    EXPECT_TRUE(RegistryPreferences::SetFloat("volume", 0.25f));
    EXPECT_TRUE(RegistryPreferences::SetString("player", "Anna"));
    EXPECT_EQ(Key(), std::string(kPreferencesRoot) + "Maker/Game");

    uint32_t type = 0;
    std::string bytes;
    ASSERT_TRUE(Raw(HashPreferenceKey("width").c_str(), type, bytes));
    int32_t number = 0;
    // The size is checked before the copy, which would otherwise read past the end of a shorter
    // value.
    ASSERT_EQ(bytes.size(), 4u);
    std::memcpy(&number, bytes.data(), 4);
    EXPECT_EQ(type, kPreferenceTypeNumber);
    EXPECT_EQ(number, -1280);
    ASSERT_TRUE(Raw(HashPreferenceKey("volume").c_str(), type, bytes));
    // A float is stored widened to a double. 0.25 is exact in both formats, so the comparison can
    // be exact too.
    double wide = 0;
    ASSERT_EQ(bytes.size(), 8u);
    std::memcpy(&wide, bytes.data(), 8);
    EXPECT_EQ(type, kPreferenceTypeNumber);
    EXPECT_EQ(wide, 0.25);
    ASSERT_TRUE(Raw(HashPreferenceKey("player").c_str(), type, bytes));
    EXPECT_EQ(type, kPreferenceTypeBytes);
    // Five bytes: the four letters and the terminating zero, which is stored with the text.
    EXPECT_EQ(bytes, std::string("Anna", 5));
    // Nothing goes under the plain names.
    EXPECT_FALSE(Raw("width", type, bytes));

    EXPECT_EQ(RegistryPreferences::GetInt("width", 7), -1280);
    EXPECT_EQ(RegistryPreferences::GetFloat("volume", 7), 0.25f);
    EXPECT_STREQ(RegistryPreferences::GetString("player", "x").c_str(), "Anna");
    // The size tells int and float apart.
    EXPECT_EQ(RegistryPreferences::GetFloat("width", 7.5f), 7.5f);
    EXPECT_EQ(RegistryPreferences::GetInt("volume", 9), 9);
    EXPECT_EQ(RegistryPreferences::GetInt("player", 9), 9);
    EXPECT_EQ(RegistryPreferences::GetInt("absent", 9), 9);
    EXPECT_STREQ(RegistryPreferences::GetString("width", "d").c_str(), "d");
}

TEST_F(RegistryPreferencesTest, ReadsAcceptOnlyTheExpectedTypesAndSizes)
{
    ASSERT_TRUE(RegistryPreferences::SetInt("seed", 1));
    const int32_t four = 44;
    const double eight = 2.5;
    const char ascii[] = "plain";
    const char high[] = "caf\xE9";
    // One value planted past the setters: its name before hashing, its stored type, and the bytes
    // with their exact length.
    struct Case
    {
        const char* name;
        uint32_t type;
        const void* data;
        size_t size;
    } stored[] = {
        {"bytes4", kPreferenceTypeBytes, &four, 4},  {"number2", kPreferenceTypeNumber, &four, 2},
        {"text4", kPreferenceTypeText, &four, 4},    {"bytes8", kPreferenceTypeBytes, &eight, 8},
        {"ascii", kPreferenceTypeText, ascii, 5},    {"high", kPreferenceTypeText, high, 4},
        {"empty", kPreferenceTypeBytes, "", 1},      {"nothing", kPreferenceTypeBytes, nullptr, 0},
        {"binary", kPreferenceTypeNumber, ascii, 6},
    };
    // Stored under the hashed names, where the getters look.
    for (const Case& c : stored)
        WriteRaw(HashPreferenceKey(c.name).c_str(), c.type, c.data, c.size);

    // An integer needs exactly four bytes of the number or the bytes type. Two bytes are too few,
    // and the text type is refused even at the right size.
    EXPECT_EQ(RegistryPreferences::GetInt("bytes4", -1), 44);
    EXPECT_EQ(RegistryPreferences::GetInt("number2", -1), -1);
    EXPECT_EQ(RegistryPreferences::GetInt("text4", -1), -1);
    EXPECT_EQ(RegistryPreferences::GetFloat("bytes8", -1), 2.5f);
    // Stored as five letters without a terminating zero; the length alone marks the end.
    EXPECT_STREQ(RegistryPreferences::GetString("ascii", "d").c_str(), "plain");
    // Text from elsewhere with bytes of 0x80 and above is ignored.
    EXPECT_STREQ(RegistryPreferences::GetString("high", "d").c_str(), "d");
    // One byte, the terminating zero, is a stored empty text. A value of no bytes at all is not a
    // text and gives the default.
    EXPECT_STREQ(RegistryPreferences::GetString("empty", "d").c_str(), "");
    EXPECT_STREQ(RegistryPreferences::GetString("nothing", "d").c_str(), "d");
    EXPECT_STREQ(RegistryPreferences::GetString("binary", "d").c_str(), "d");
    // A rejected value stays stored.
    uint32_t type = 0;
    std::string bytes;
    // Reading only ignores the value and does not clean it up, so whoever wrote it can still find
    // it.
    EXPECT_TRUE(Raw(HashPreferenceKey("high").c_str(), type, bytes));
}

TEST_F(RegistryPreferencesTest, PlainNamesAreReadThenReplacedAndDeletedWithTheHashedOne)
{
    const int32_t old = 800;
    // Written under the plain name, not the hashed one. The getters fall back to such a value as
    // long as no hashed one exists.
    WriteRaw("height", kPreferenceTypeNumber, &old, 4);
    EXPECT_TRUE(RegistryPreferences::HasKey("height"));
    EXPECT_EQ(RegistryPreferences::GetInt("height", 0), 800);
    ASSERT_TRUE(RegistryPreferences::SetInt("height", 600));
    EXPECT_EQ(RegistryPreferences::GetInt("height", 0), 600);
    uint32_t type = 0;
    std::string bytes;
    // The write added the hashed value and left the plain 800 in place; it is merely hidden behind
    // the 600.
    EXPECT_TRUE(Raw("height", type, bytes));

    // Both values have to go. If only the hashed one were deleted, the old 800 would come back on
    // the next read.
    RegistryPreferences::DeleteKey("height");
    EXPECT_FALSE(RegistryPreferences::HasKey("height"));
    EXPECT_FALSE(Raw("height", type, bytes));
    EXPECT_EQ(RegistryPreferences::GetInt("height", 5), 5);
}

TEST_F(RegistryPreferencesTest, WithoutSettingsReadsDefaultAndWritesFail)
{
    // Stored while the settings are still there, as the value that the calls without settings must
    // not touch.
    ASSERT_TRUE(RegistryPreferences::SetInt("width", 3));
    SetManager(kApplicationSettingsSlot, nullptr);
    EXPECT_FALSE(RegistryPreferences::HasKey("width"));
    EXPECT_EQ(RegistryPreferences::GetInt("width", 9), 9);
    EXPECT_FALSE(RegistryPreferences::SetInt("width", 4));
    EXPECT_FALSE(RegistryPreferences::SetFloat("width", 4));
    EXPECT_FALSE(RegistryPreferences::SetString("width", "4"));
    // Neither call can report a result. That they deleted nothing shows at the end, when the 3 is
    // still there.
    RegistryPreferences::DeleteKey("width");
    RegistryPreferences::DeleteAll();
    SetManager(kApplicationSettingsSlot, &settings);
    EXPECT_EQ(RegistryPreferences::GetInt("width", 9), 3);
}

TEST_F(RegistryPreferencesTest, KeyNamesStayOneComponentEachAndDeleteAllTakesOneProduct)
{
    // An empty title adds no component, so the values lie directly in the publisher's key. The 1
    // stored here is looked up again at the end of the test.
    settings.titleName = "";
    EXPECT_EQ(Key(), std::string(kPreferencesRoot) + "Maker");
    ASSERT_TRUE(RegistryPreferences::SetInt("n", 1));

    // A crafted settings file cannot place the key outside the store.
    settings.publisherName = "..";
    EXPECT_FALSE(RegistryPreferences::SetInt("n", 2));
    settings.publisherName = "../../..";
    settings.titleName = "a/../../b";
    // Slashes within a name become underscores, so "a/../../b" turns into the single component
    // "a_.._.._b" and cannot climb out of its parent.
    ASSERT_TRUE(RegistryPreferences::SetInt("n", 2));
    EXPECT_EQ(Key(), std::string(kPreferencesRoot) + ".._.._../a_.._.._b");
    settings.titleName = "..";
    EXPECT_FALSE(RegistryPreferences::SetInt("n", 3)) << "a title reduced to nothing names no key";

    settings.publisherName = "Maker";
    settings.titleName = "Game";
    // The same preference name under two titles: 4 belongs to "Game" and 5 to "Other".
    ASSERT_TRUE(RegistryPreferences::SetInt("n", 4));
    settings.titleName = "Other";
    ASSERT_TRUE(RegistryPreferences::SetInt("n", 5));
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
    {
        // Iterating over a path yields its components one by one, so names that merely contain two
        // dots, such as ".._.._..", pass.
        for (const fs::path& part : fs::relative(entry.path(), dir.Path()))
            EXPECT_NE(part, "..") << entry.path();
    }

    // The title is still "Other", so only the 5 may go. The 4 of "Game" and the 1 directly under
    // the publisher have to survive.
    RegistryPreferences::DeleteAll();
    EXPECT_EQ(RegistryPreferences::GetInt("n", -1), -1);
    EXPECT_FALSE(RegistryPreferences::HasKey("n"));
    settings.titleName = "Game";
    EXPECT_EQ(RegistryPreferences::GetInt("n", -1), 4);
    settings.titleName = "";
    EXPECT_EQ(RegistryPreferences::GetInt("n", -1), 1);
}

TEST_F(RegistryPreferencesTest, UnconvertibleNamesOpenNothingAndDeleteAllSaysWhy)
{
    // Must exist before the first call that may log, so that its records can be counted below.
    LogCapture log;
    // The byte 0xFF does not occur in valid UTF-8, so a name with it cannot be converted.
    settings.titleName = "G\xFF";
    EXPECT_FALSE(RegistryPreferences::SetInt("n", 1));
    EXPECT_EQ(RegistryPreferences::GetInt("n", 6), 6);
    RegistryPreferences::DeleteAll();
    settings.titleName = "Game";
    settings.publisherName = "M\xFF";
    RegistryPreferences::DeleteAll();
    // One record for each DeleteAll. The failed write and the read that fell back to its default
    // add none.
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kPreferencesTitleUnconvertibleLine);
    EXPECT_EQ(LogCapture::Records()[1].line, kPreferencesKeyPathUnconvertibleLine);
    EXPECT_EQ(LogCapture::Records()[1].mode, 1u);
}

TEST_F(RegistryPreferencesTest, DamagedKeyFilesGiveDefaultsAndAreRepairedByTheNextWrite)
{
    ASSERT_TRUE(RegistryPreferences::SetString("name", "kept"));
    // The store keeps one file per key, at the key's own path with ".key" added. The test has to
    // know this place to damage the file from outside.
    const fs::path file = dir.Path() / "gannet-registry" / "80000001" / (Key() + ".key");
    ASSERT_TRUE(fs::exists(file)) << Files();
    const std::string cases[] = {
        "garbage without a header",
        "gannet-registry 1\n3 6e616d65 fffffffffff",  // truncated, odd hex
        "gannet-registry 1\n3 zz 00\n4",                // bad digits, a line cut short
    };
    for (const std::string& content : cases)
    {
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before the next read. That read has to look at the file again: a remembered value
        // would still give "kept".
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        EXPECT_STREQ(RegistryPreferences::GetString("name", "d").c_str(), "d") << content;
        EXPECT_EQ(RegistryPreferences::GetInt("name", 3), 3);
    }
    // The file still holds the last damaged content here, so the write has to succeed without
    // being able to read what was there.
    ASSERT_TRUE(RegistryPreferences::SetString("name", "again"));
    EXPECT_STREQ(RegistryPreferences::GetString("name", "d").c_str(), "again");
}

} // namespace
