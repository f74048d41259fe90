/*
 * Exercises the data folder search, the choice of log path, the low-integrity checks and the
 * numeric locale guard, on real files in a temporary folder. Nearly everything tested reads
 * process-wide state: the file system object, the split command line, the token integrity override
 * with its cached answer, and the global locale. Each test therefore sets that state first,
 * queries it, and puts it back, because later tests in the same process read the same state. The
 * log tests share this work through a fixture; the others do it by hand at their end.
 */
#include "app/CommandLineOptions.h"
#include "app/LocaleGuard.h"
#include "app/LogOutput.h"
#include "app/settings/ProcessIntegrity.h"
#include "core/text/PathUtilities.h"
#include "files/FileSystem.h"
#include "platform/windows/ProcessIntegrity.h"
#include "shell/ProgramEntry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(DataFolder, FirstCandidateWithContentWins)
{
    TempDir dir;
    CreateFileSystem();
    const String executable((dir.Path() / "game.x86_64").string().c_str());
    const String application(dir.Path().string().c_str());
    // Runs the whole search again on each call, so every change made to the folder between two
    // expectations is seen. An empty result means no candidate qualified.
    auto find = [&] { return std::string(FindDataFolderFrom(executable, application).c_str()); };

    EXPECT_EQ(find(), "");
    // A folder without the settings file or the archive does not count.
    fs::create_directories(dir.Path() / "game_Data");
    EXPECT_EQ(find(), "");
    // Candidates are added from the lowest priority to the highest, so each new one has to
    // displace the one found before. The last, game_Data, takes its name from the executable:
    // game.x86_64 without its extension.
    Touch(dir.Path() / kSecondDataFolderName / kDataSubfolderName);
    EXPECT_EQ(find(), (dir.Path() / kSecondDataFolderName).string());
    Touch(dir.Path() / kFirstDataFolderName / kGlobalSettingsFileName);
    EXPECT_EQ(find(), (dir.Path() / kFirstDataFolderName).string());
    Touch(dir.Path() / "game_Data" / kGlobalSettingsFileName);
    EXPECT_EQ(find(), (dir.Path() / "game_Data").string());
    DestroyFileSystem();
}

TEST(DataFolder, FoundOnceAndKept)
{
    TempDir dir;
    OverrideDataFolderForTesting(String(dir.Path().string().c_str()));
    EXPECT_STREQ(GetDataFolder().c_str(), dir.Path().string().c_str());
    // The script code folder prefers its nested variant when it exists.
    EXPECT_EQ(std::string(GetScriptRuntimeFolder().c_str()), (dir.Path() / kScriptCodeFolderName).string());
    // The same query gave the plain folder a moment ago, so its answer must not be kept from the
    // first call.
    fs::create_directories(dir.Path() / kScriptCodeFolderName / kScriptCodeNestedFolderName);
    CreateFileSystem();
    EXPECT_EQ(std::string(GetScriptRuntimeFolder().c_str()),
              (dir.Path() / kScriptCodeFolderName / kScriptCodeNestedFolderName).string());
    DestroyFileSystem();
    // The override is process-wide and names a folder that belongs to this test, so it is replaced
    // before the test ends.
    OverrideDataFolderForTesting(String());
}

class LogPathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        // An answer cached by an earlier test would hide the token integrity a test sets here.
        ResetProcessIntegrityCache();
    }
    void TearDown() override
    {
        SplitCommandLine("");
        CloseLogTargets();
        // The override goes before the cache is cleared, so that no query in between can cache the
        // overridden level again. The temporary folder is a member and outlives all of these
        // steps.
        SetTokenIntegrityForTesting(false, 0, 0);
        ResetProcessIntegrityCache();
        DestroyFileSystem();
    }
    String Folder() const { return String(dir.Path().string().c_str()); }
    TempDir dir;
};

TEST_F(LogPathTest, NoLogOptionLogFileOptionOrTheDataFolder)
{
    // Both options are given to show that -nolog wins: the path is empty although a log file is
    // named.
    SplitCommandLine("p -nolog -logfile /tmp/x.log");
    EXPECT_STREQ(ResolveLogFilePath(Folder()).c_str(), "");

    const std::string chosen = dir / "chosen.log";
    SplitCommandLine(("p -logfile " + chosen).c_str());
    // The file must exist before the path is resolved, or its absence afterwards would prove
    // nothing.
    Touch(chosen);
    EXPECT_EQ(std::string(ResolveLogFilePath(Folder()).c_str()), chosen);
    // A log of an earlier run is gone.
    EXPECT_FALSE(fs::exists(chosen));

    SplitCommandLine("p");
    EXPECT_EQ(std::string(ResolveLogFilePath(Folder()).c_str()), dir / kLogFileName);
    // Resolving also records the path, which this getter then returns without being given the
    // folder.
    EXPECT_STREQ(GetLogFilePath(), (dir / kLogFileName).c_str());

    // A log path naming something that is not a file (a pipe, a device such
    // as /dev/null) is written to, never removed.
    const std::string pipe = dir / "pipe";
    // Nothing opens the pipe for reading, so a blocking write-only open while the path is resolved
    // would hang the test here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    SplitCommandLine(("p -logfile " + pipe).c_str());
    EXPECT_EQ(std::string(ResolveLogFilePath(Folder()).c_str()), pipe);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// Only a regular file is an earlier run's log: a folder (and what is in it)
// or a link is left as it is, and a folder is refused aloud.
TEST_F(LogPathTest, ALogPathNamingAFolderOrALinkLeavesItWhole)
{
    const fs::path folder = dir / "Documents";
    Touch(folder / "letter.txt");
    SplitCommandLine(("p -logfile " + folder.string()).c_str());
    // Only one capture of standard error can be active at a time, so each one is closed by
    // GetCapturedStderr before the next begins.
    testing::internal::CaptureStderr();
    const std::string used = ResolveLogFilePath(Folder()).c_str();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::exists(folder / "letter.txt"));
    EXPECT_NE(said.find(folder.string()), std::string::npos) << said;
    EXPECT_NE(said.find("standard output"), std::string::npos) << said;
    EXPECT_EQ(used, kStandardOutputMarker) << "the log goes where the line says";

    const fs::path target = dir / "kept.txt";
    Touch(target);
    const fs::path toFolder = dir / "to-folder";
    const fs::path toFile = dir / "to-file";
    fs::create_directory_symlink(folder, toFolder);
    fs::create_symlink(target, toFile);
    for (const fs::path& link : {toFolder, toFile})
    {
        SplitCommandLine(("p -logfile " + link.string()).c_str());
        testing::internal::CaptureStderr();
        ResolveLogFilePath(Folder());
        testing::internal::GetCapturedStderr();
        // is_symlink looks at the link itself, whereas exists follows it. The targets are
        // therefore checked separately after the loop.
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    }
    EXPECT_TRUE(fs::exists(folder / "letter.txt"));
    EXPECT_TRUE(fs::exists(target));
}

TEST_F(LogPathTest, LowIntegrityFolderNameIsOnePathComponent)
{
    SetTokenIntegrityForTesting(true, kIntegrityLevelLow, 0);
    // Only the first line counts, without its carriage return, and each slash becomes an
    // underscore: "../../evil/name" ends up as ".._.._evil_name". Left as it stands, the name
    // would climb two folders above the root.
    std::ofstream(dir / kLowIntegrityNameFile) << "../../evil/name\r\nsecond line\n";
    SplitCommandLine("p");
    const std::string path = ResolveLogFilePath(Folder()).c_str();
    const std::string root = GetLowIntegrityDataFolder().c_str();
    // This has to stop the test, because the remove_all below would otherwise work on a path
    // relative to the current directory.
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(path, (fs::path(root) / ".._.._evil_name" / kLowIntegrityLogFolderText / kLogFileName).string());
    EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
    fs::remove_all(fs::path(root) / ".._.._evil_name");

    // "." and ".." come out empty because as whole components they name a folder or its parent;
    // dots inside a longer name, as in "x..y", are kept.
    const std::pair<const char*, const char*> names[] = {
        {"plain", "plain"}, {"a/b", "a_b"}, {"..", ""}, {".", ""}, {"", ""}, {"a\\b", "a_b"}, {"x..y", "x..y"}};
    for (const auto& [in, out] : names)
        EXPECT_STREQ(ToSinglePathComponent(String(in)).c_str(), out) << in;
}

TEST(ProcessIntegrity, LowOnlyAtLowLevelAndFailuresAreAskedAgain)
{
    ResetProcessIntegrityCache();
    String path;
    SetTokenIntegrityForTesting(true, kIntegrityLevelMedium, 0);
    EXPECT_FALSE(IsLowIntegrityProcess());
    BuildPreferencesKeyPath(path, String("Maker"), String("Game"));
    EXPECT_EQ(std::string(path.c_str()), std::string(kPreferencesRoot) + "Maker/Game");

    ResetProcessIntegrityCache();
    // The third argument makes the query fail. Until a query succeeds, the process counts as not
    // low.
    SetTokenIntegrityForTesting(true, 0, 5);
    EXPECT_FALSE(IsLowIntegrityProcess());
    // The failure is not cached: the next query answers.
    SetTokenIntegrityForTesting(true, kIntegrityLevelLow, 0);
    EXPECT_TRUE(IsLowIntegrityProcess());
    // With an empty second name the path ends after "Maker", with no trailing separator.
    BuildPreferencesKeyPath(path, String("Maker"), String());
    EXPECT_EQ(std::string(path.c_str()), std::string(kLowIntegrityPreferencesRoot) + "Maker");
    // Cached now.
    SetTokenIntegrityForTesting(true, kIntegrityLevelMedium, 0);
    EXPECT_TRUE(IsLowIntegrityProcess());
    SetTokenIntegrityForTesting(false, 0, 0);
    // Dropping the override alone would not change the answer, since the low level is still
    // cached.
    ResetProcessIntegrityCache();
    EXPECT_FALSE(IsLowIntegrityProcess());
}

struct CommaPoint : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};

TEST(NumericLocale, NumbersUseAPointWhileTheGuardLivesAndTheLocaleComesBack)
{
    // The locale owns the facet and deletes it with its last copy, so the bare new needs no
    // matching delete.
    const std::locale comma(std::locale::classic(), new CommaPoint);
    const std::locale before = std::locale::global(comma);
    auto format = [] {
        // A stream takes the global locale when it is constructed, so a new one is made for each
        // call.
        std::ostringstream out;
        out << 0.5;
        return out.str();
    };
    EXPECT_EQ(format(), "0,5");
    {
        ScopedNumericLocale guard;
        EXPECT_EQ(format(), "0.5");
        char text[16];
        // snprintf follows the C library's locale, which is separate from the C++ one the streams
        // use, so it is checked on its own.
        std::snprintf(text, sizeof text, "%g", 0.5);
        EXPECT_STREQ(text, "0.5");
    }
    EXPECT_EQ(format(), "0,5");
    {
        ScopedNumericLocale guard;
        // Restoring early brings the comma back inside the scope. The destructor still runs
        // afterwards and must leave it in place, which the check after the block shows.
        guard.Restore();
        EXPECT_EQ(format(), "0,5");
    }
    EXPECT_EQ(format(), "0,5");
    std::locale::global(before);
}

} // namespace
