/*
 * Checks how the company and title names in the application settings become folder names, and how
 * those folders are searched for and created under a base folder. The fixture registers its own
 * settings object in the manager slot, and the folder functions read the names from there, so a
 * test changes a field of m_Settings and calls again. A temp folder serves as the base. The
 * remaining tests cover small text getters, the audio module query and the log detail mode, which
 * rest on process-wide state too.
 */
#include "app/ApplicationFolders.h"
#include "app/LogOutput.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "files/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class ApplicationFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        m_Settings.publisherName = "A.B";
        m_Settings.titleName = "C";
        SetManager(kApplicationSettingsSlot, &m_Settings);
    }
    void TearDown() override
    {
        // The slot holds a pointer to a member of this fixture, so it is cleared before the
        // fixture is destroyed.
        SetManager(kApplicationSettingsSlot, nullptr);
        DestroyFileSystem();
    }
    String Base() const { return String(m_Dir.Path().c_str()); }

    ApplicationSettings m_Settings;
    TempDir m_Dir;
};

TEST_F(ApplicationFoldersTest, NameVariants)
{
    EXPECT_STREQ(BuildApplicationFolderName(0).c_str(), "A._/C");
    EXPECT_STREQ(BuildApplicationFolderName(1).c_str(), "A_B/C");
    EXPECT_STREQ(BuildApplicationFolderName(2).c_str(), "A_B/C");
    EXPECT_STREQ(BuildApplicationFolderName(3).c_str(), "A_B/C");

    struct Case
    {
        const char* name;
        int variant;
        bool isCompany;
        const char* expected;
    };
    // Variant 0 keeps the offending character and replaces the one after it: "a:b/c d" gives
    // "a:_/_ d", and "x." stays since nothing follows the dot. The later variants replace the
    // character itself, except that variant 2 leaves a title alone. Replacement goes byte by byte,
    // so a two-byte UTF-8 letter becomes two underscores.
    const Case cases[] = {
        {"a:b/c d", 0, true, "a:_/_ d"},  {"a:b/c d", 1, true, "a_b_c d"},  {"a:b/c d", 2, true, "a_b_c d"},
        {"a:b/c d", 2, false, "a:b/c d"}, {"a:b/c d", 3, false, "a_b_c d"}, {"x.", 0, true, "x."},
        {"\xC3\xA9t\xC3\xA9", 1, true, "__t__"},   {"<>?|*%\"\\", 3, true, "________"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(SanitizeApplicationName(String(c.name), c.variant, c.isCompany).c_str(), c.expected)
            << c.name << " " << c.variant;
}

TEST_F(ApplicationFoldersTest, AnExistingVariantIsFoundOtherwiseTheLastIsCreated)
{
    String path;
    EXPECT_FALSE(FindApplicationFolder(Base(), path));
    // Even when nothing is found, the path comes back filled with the last candidate.
    EXPECT_STREQ(path.c_str(), (m_Dir / "A_B/C").c_str());

    // Only variant 1 exists (product "C+" makes it differ from the others).
    m_Settings.titleName = "C+";
    std::filesystem::create_directories(m_Dir / "A_B/C_");
    EXPECT_TRUE(FindApplicationFolder(Base(), path));
    EXPECT_STREQ(path.c_str(), (m_Dir / "A_B/C_").c_str());

    m_Settings.titleName = "Fresh";
    const String created = FindOrCreateApplicationFolder(Base());
    EXPECT_STREQ(created.c_str(), (m_Dir / "A_B/Fresh").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(created.c_str()));
    // The search must not leave the folders of the variants it merely tried.
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "A._"));
    EXPECT_TRUE(FindOrCreateApplicationFolder(String()).empty());
}

TEST_F(ApplicationFoldersTest, PersistentFolderUnderTheLocalDataFolder)
{
    // The persistent folder is built on XDG_DATA_HOME, so this keeps the test out of the user's
    // real data folder.
    setenv("XDG_DATA_HOME", m_Dir.Path().c_str(), 1);
    const String folder = GetPersistentDataFolder();
    EXPECT_STREQ(folder.c_str(), (m_Dir / "A_B/C").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(folder.c_str()));
    EXPECT_FALSE(GetTemporaryCacheFolder().empty());
}

TEST_F(ApplicationFoldersTest, SmallTextsAndModules)
{
    m_Settings.packageIdentifier = "first";
    m_Settings.versionText = "second";
    EXPECT_STREQ(GetApplicationSettingsTextA().c_str(), "first");
    EXPECT_STREQ(GetApplicationSettingsTextB().c_str(), "second");
    // The cache name joins the same two names with a dash where the folder name has a slash.
    EXPECT_STREQ(BuildApplicationCacheName(0).c_str(), "A._-C");
    EXPECT_STREQ(FindApplicationCacheName().c_str(), "A_B-C");
    EXPECT_STREQ(AppendPath(String("a/"), String("b")).c_str(), "a/b");
    EXPECT_FALSE(GetDataFolderFile().empty());
    SetManager(kApplicationSettingsSlot, nullptr);
    EXPECT_TRUE(GetApplicationSettingsTextA().empty());

    EXPECT_EQ(GetAudioModule(), nullptr);
    EXPECT_FALSE(AudioModuleQuery());
    struct Answering : AudioModuleInterface
    {
        bool IsAudioDisabled() override { return disabled; }
        bool disabled = true;
    } module;
    SetAudioModule(&module);
    EXPECT_FALSE(AudioModuleQuery()) << "audio disabled";
    module.disabled = false;
    EXPECT_TRUE(AudioModuleQuery());
    // The module is a local object, so its pointer is withdrawn before the test ends.
    SetAudioModule(nullptr);
}

TEST(LogDetailModeTest, ModeSetBeforeTheOutputIsHandedOver)
{
    // Without a receiver the mode set next has nowhere to go yet. Installing the output must hand
    // it over to each log type, and a later change must arrive directly.
    SetLogDetailModeReceiver(nullptr);
    SetLogDetailMode(kStackTraceNative);
    InstallLogOutput();
    for (int type = 0; type < kStackTraceModeCount; ++type)
        EXPECT_EQ(GetStackTraceMode(type), kStackTraceNative) << type;
    SetLogDetailMode(kStackTraceNone);
    for (int type = 0; type < kStackTraceModeCount; ++type)
        EXPECT_EQ(GetStackTraceMode(type), kStackTraceNone) << type;
}

} // namespace
