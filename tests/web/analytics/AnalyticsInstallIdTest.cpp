#include "web/analytics/AnalyticsManager.h"

#include "app/ApplicationFolders.h"
#include "app/settings/ApplicationSettings.h"
#include "app/settings/RegistryPreferences.h"
#include "files/FileSystem.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "platform/windows/RegistryStore.h"
#include "support/TempDir.h"
#include "web/analytics/AnalyticsDispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Parse(const std::string& bytes)
{
    return ParseLegacyInstallId(bytes.data(), bytes.size()).c_str();
}

TEST(LegacyInstallId, TheTextAfterTheMarkerIsTakenOnlyWhenItLooksLikeAnIdentifier)
{
    const std::string longest(kLegacyInstallIdMaxLength, 'a');
    const struct
    {
        std::string bytes;
        std::string id;
    } cases[] = {
        {"installId=0f3a-B9\n", "0f3a-B9"},
        {"head\ninstallId=abc\nrest=1\n", "abc"},
        {"", ""},
        {"no marker here\n", ""},
        {"installId=abc", ""},                   // no terminator
        {"installId=\n", ""},                    // empty
        {"installId=a&b=c\n", ""},               // would split a request body
        {"installId=ab\r\n", ""},
        {"installId=" + longest + "\n", longest},
        {"installId=" + longest + "b\n", ""},    // too long
        {std::string(kLegacyInstallIdFileLimit, 'x') + "installId=abc\n", ""}, // beyond the read limit
        {std::string(kLegacyInstallIdFileLimit - 14, 'x') + "installId=abc\n", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.bytes), c.id) << c.bytes.substr(0, 40);
}

TEST(LegacyInstallId, TheFirstFolderIsReadBeforeTheSecond)
{
    CreateFileSystem();
    TempDir dir;
    const String base(dir.Path().string().c_str());
    const fs::path fileA = dir.Path() / "Analytics" / "proj" / kLegacyInstallIdFileName;
    const fs::path fileB = dir.Path() / "proj" / kLegacyInstallIdFileName;
    EXPECT_TRUE(ReadLegacyInstallIdFrom(base, "proj").empty());
    WriteFile(fileB, "installId=second\n");
    EXPECT_EQ(std::string(ReadLegacyInstallIdFrom(base, "proj").c_str()), "second");
    WriteFile(fileA, "installId=first\n");
    EXPECT_EQ(std::string(ReadLegacyInstallIdFrom(base, "proj").c_str()), "first");
    // An opened file decides, even when it holds no identifier.
    WriteFile(fileA, "");
    EXPECT_TRUE(ReadLegacyInstallIdFrom(base, "proj").empty());
}

// The per-user data folder is looked up once per process: it is set before any test uses it.
const fs::path& DataHome()
{
    static const fs::path folder = [] {
        fs::path path = FreshProcessFolder("analytics-data-home");
        setenv("XDG_DATA_HOME", path.string().c_str(), 1);
        return path;
    }();
    return folder;
}

class InstallIdTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        CreateFileSystem();
        DataHome();
        SetRegistryStoreRoot(preferences.Path().c_str());
        application.publisherName = "Maker";
        application.titleName = "Game";
        application.serviceIdentifier = "project-7";
        SetManager(kApplicationSettingsSlot, &application);
        RegisterClass<AnalyticsManager>({kAnalyticsManagerClassId, kAnalyticsManagerTypeName});
        GetTypeRegistry()->BuildIdTables();
        dataFolder = GetPersistentDataFolder().c_str();
        ASSERT_FALSE(dataFolder.empty());
        fs::remove_all(LegacyFile().parent_path());
    }
    void TearDown() override
    {
        fs::remove_all(LegacyFile().parent_path());
        SetManager(kApplicationSettingsSlot, nullptr);
        SetRegistryStoreRoot("");
        DestroyAnalyticsDispatcher();
        ObjectSystemTest::TearDown();
    }
    fs::path LegacyFile() const { return fs::path(dataFolder) / "Analytics" / "project-7" / kLegacyInstallIdFileName; }
    AnalyticsManager* Make()
    {
        return static_cast<AnalyticsManager*>(
            CreateObjectOfType(AnalyticsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    static std::string Stored() { return RegistryPreferences::GetString(kInstallIdPreferenceKey, "").c_str(); }

    TempDir preferences;
    ApplicationSettings application;
    std::string dataFolder;
};

bool IsNewIdentifier(const std::string& id)
{
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos &&
           id != kInstallIdPlaceholder;
}

TEST_F(InstallIdTest, ANewIdentifierIsMadeOnceAndKept)
{
    AnalyticsManager* manager = Make();
    const std::string id = manager->GetInstallId().c_str();
    EXPECT_TRUE(IsNewIdentifier(id)) << id;
    EXPECT_EQ(Stored(), id);
    RegistryPreferences::SetString(kInstallIdPreferenceKey, "changed");
    EXPECT_EQ(std::string(manager->GetInstallId().c_str()), id) << "the cached copy answers";
    AnalyticsManager* later = Make();
    EXPECT_EQ(std::string(later->GetInstallId().c_str()), "changed") << "a new manager reads the preference";
    DestroySceneObject(manager);
    DestroySceneObject(later);
}

TEST_F(InstallIdTest, ThePlaceholderIsReplacedByTheLegacyFileOrANewIdentifier)
{
    for (const char* stored : {kInstallIdPlaceholder, ""})
    {
        SCOPED_TRACE(stored);
        RegistryPreferences::SetString(kInstallIdPreferenceKey, stored);
        WriteFile(LegacyFile(), "installId=legacy-1\n");
        AnalyticsManager* manager = Make();
        EXPECT_EQ(std::string(manager->GetInstallId().c_str()), "legacy-1");
        EXPECT_EQ(Stored(), "legacy-1");
        DestroySceneObject(manager);

        RegistryPreferences::SetString(kInstallIdPreferenceKey, stored);
        WriteFile(LegacyFile(), "installId=not valid\n");
        manager = Make();
        const std::string id = manager->GetInstallId().c_str();
        EXPECT_TRUE(IsNewIdentifier(id)) << id;
        EXPECT_EQ(Stored(), id);
        DestroySceneObject(manager);
    }
}

TEST_F(InstallIdTest, AStoredIdentifierIsTakenAsItIs)
{
    RegistryPreferences::SetString(kInstallIdPreferenceKey, "kept");
    WriteFile(LegacyFile(), "installId=legacy\n");
    AnalyticsManager* manager = Make();
    EXPECT_EQ(std::string(manager->GetInstallId().c_str()), "kept");
    DestroySceneObject(manager);
}

} // namespace
