/*
 * Checks the path from a raw command line to the start-up options. Split tests the tokenizer alone
 * on a private buffer, while the fixture goes through SplitCommandLine, which stores the arguments
 * for the process, and then ParseCommandLineOptions, which reads them into the shared start-up
 * options. The order matters: a line has to be stored before it is parsed. The parse also answers
 * whether the program may start, which the single-instance test uses with a second guard.
 */
#include "app/CommandLineOptions.h"
#include "app/SingleInstanceGuard.h"
#include "files/FileConveniences.h"
#include "platform/windows/InstanceChannel.h"
#include "shell/ProgramEntry.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& line)
{
    // The splitter takes a writable, null-terminated buffer, so the line is copied first. The
    // arguments are copied into strings before the array is freed and the buffer goes away.
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    DynamicArray<const char*> arguments(MemoryCategory::Temporary);
    SplitCommandLineText(text.data(), arguments);
    std::vector<std::string> result(arguments.begin(), arguments.end());
    arguments.Free();
    return result;
}

TEST(SplitCommandLine, ArgumentsAfterTheEmptyFirstEntry)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> expected;
    };
    // The expected lists begin with an empty entry, even for a blank line, so the program path is
    // at index 1.
    const Case cases[] = {
        {"", {""}},
        {"   \t ", {""}},
        {"player -a b", {"", "player", "-a", "b"}},
        // The program path loses its quotes, spaces and all.
        {"\"/opt/My Game/player\" -x", {"", "/opt/My Game/player", "-x"}},
        // A quote inside the path's quotes ends them; the rest stays unquoted.
        {"\"/opt/a b\"c d", {"", "/opt/a bc", "d"}},
        // Later quoted arguments keep backslash-quote as two characters.
        {"p \"say \\\" hi\" x", {"", "p", "say \\\" hi", "x"}},
        {"p \"two words\"", {"", "p", "two words"}},
        // Empty arguments are not kept.
        {"p \"\" x", {"", "p", "x"}},
        {"p\r\n-a\v\f1", {"", "p", "-a", "1"}},
        // An unterminated quote keeps what it holds.
        {"p \"open", {"", "p", "open"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.line), c.expected) << c.line;
}

// The stored arguments, the options, the shell state and the instance guard outlive a test, so
// TearDown puts them back for the next one.
class CommandLineOptionsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SplitCommandLine("");
        GetCommandLineStartupOptions() = CommandLineStartupOptions();
        GetShellState().windowless = false;
        DeleteSingleInstanceGuard();
    }
    static bool Parse(const char* line)
    {
        // Options the line does not mention keep their old value, so without this reset a case
        // would see the values of the one before.
        GetCommandLineStartupOptions() = CommandLineStartupOptions();
        SplitCommandLine(line);
        return ParseCommandLineOptions();
    }
};

TEST_F(CommandLineOptionsTest, StoringSetsTheSwitches)
{
    SplitCommandLine("player -NO-WINDOW -mute-all-audio");
    // Four entries: the empty one, the program and two switches. The upper-case switch must still
    // match.
    EXPECT_EQ(GetCommandLineCount(), 4);
    EXPECT_STREQ(GetCommandLineVector()[0], "");
    EXPECT_STREQ(GetCommandLineVector()[1], "player");
    EXPECT_TRUE(IsBatchMode());
    EXPECT_TRUE(IsSecondBatchMode());
    EXPECT_FALSE(IsInteractiveRun());
    SplitCommandLine("player -no-splash");
    EXPECT_FALSE(IsBatchMode());
    EXPECT_FALSE(IsSecondBatchMode());
    // Both batch modes are off again, yet -no-splash alone makes the run count as not interactive.
    EXPECT_FALSE(IsInteractiveRun());
    const char* argv[] = {"/bin/player", "-x"};
    StoreProgramArguments(2, argv);
    EXPECT_EQ(GetCommandLineCount(), 3);
    EXPECT_STREQ(GetCommandLineVector()[1], "/bin/player");
}

TEST_F(CommandLineOptionsTest, ValuesAreTakenOnlyWithinTheirBounds)
{
    struct Case
    {
        const char* line;
        int32_t width, height, quality, fullScreen;
    };
    // The lower bounds are inclusive: width 300, height 200 and quality 1 pass, while 299, 199 and
    // 0 leave the options at -1. The full-screen number has no such bound, so 7 is kept as given.
    const Case cases[] = {
        {"p -screen-width 300 -screen-height 200 -screen-quality 1 -screen-fullscreen 0", 300, 200, 1, 0},
        {"p -screen-width 299 -screen-height 199 -screen-quality 0 -screen-fullscreen 7", -1, -1, -1, 7},
        // A value that starts with a dash is the next option.
        {"p -screen-fullscreen -5", -1, -1, -1, 0},
        // Not a number reads 0; the options compare without case.
        {"p -SCREEN-WIDTH wide -Screen-Quality 3 -screen-fullscreen yes", -1, -1, 3, 0},
        // A repeated option: the values after its first occurrence.
        {"p -screen-width 640 -screen-width 1024", 640, -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Parse(c.line));
        const CommandLineStartupOptions& options = GetCommandLineStartupOptions();
        EXPECT_EQ(options.screenWidth, c.width) << c.line;
        EXPECT_EQ(options.screenHeight, c.height) << c.line;
        EXPECT_EQ(options.qualityLevel, c.quality) << c.line;
        EXPECT_EQ(options.fullScreen, c.fullScreen) << c.line;
    }
}

TEST_F(CommandLineOptionsTest, MonitorDisplayDialogsPopupAndBatch)
{
    EXPECT_TRUE(Parse("p -monitor 2 -display 3 -no-dialogs -popupwindow -no-window"));
    const CommandLineStartupOptions& options = GetCommandLineStartupOptions();
    EXPECT_EQ(options.monitor, 2);
    // The display is given counting from one and stored counting from zero, so 3 becomes 2, while
    // the monitor number is stored as it is.
    EXPECT_EQ(options.displayIndex, 2);
    EXPECT_TRUE(options.suppressDialogs);
    EXPECT_TRUE(AreDialogsSuppressed());
    EXPECT_TRUE(options.popupWindowStyle);
    EXPECT_TRUE(GetShellState().windowless);
    EXPECT_TRUE(Parse("p -suppress-popup"));
    EXPECT_TRUE(AreDialogsSuppressed());
    EXPECT_EQ(GetCommandLineStartupOptions().monitor, kOptionNotGiven);
}

TEST_F(CommandLineOptionsTest, LoneDashIsAValue)
{
    // A single dash is taken as the value, while -x starts a new option and ends the list.
    SplitCommandLine("p -logfile - -x");
    const StringArray values = GetCommandLineOptionValues(kOptionLogFile);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_STREQ(values[0].c_str(), "-");
}

TEST_F(CommandLineOptionsTest, OnlyARunningInstanceRefusesTheStart)
{
    TempDir runtime;
    SetInstanceRuntimeFolder(runtime.Path().c_str());
    EXPECT_TRUE(Parse("p -single-instance"));
    // The parse above may leave a guard of its own, which would count as the other instance in the
    // block below.
    DeleteSingleInstanceGuard();
    {
        // Another copy of this executable runs and answers.
        SingleInstanceGuard running(GetExecutablePath());
        ASSERT_FALSE(running.FindOtherInstance());
        // Another running instance matters only when the line asks for a single one.
        EXPECT_TRUE(Parse("p -screen-width 800"));
        EXPECT_FALSE(Parse("p -single-instance"));
        DeleteSingleInstanceGuard();
    }
    // The other guard ended with its block, so the same line is accepted again.
    EXPECT_TRUE(Parse("p -single-instance"));
    DeleteSingleInstanceGuard();
    SetInstanceRuntimeFolder("");
}

TEST_F(CommandLineOptionsTest, FullScreenModeWordsAreExact)
{
    // The mode words are compared with case and in full, unlike the option names, and a near miss
    // leaves the style as not given.
    const std::pair<const char*, int32_t> cases[] = {
        {"p -window-mode exclusive", 0},
        {"p -window-mode borderless", 1},
        {"p -window-mode Exclusive", kOptionNotGiven},
        {"p -window-mode exclusiv", kOptionNotGiven},
        {"p", kOptionNotGiven},
    };
    for (const auto& [line, style] : cases)
    {
        // ApplyFullScreenModeOption is called directly here, without Parse, so the reset is done
        // by hand.
        GetCommandLineStartupOptions() = CommandLineStartupOptions();
        SplitCommandLine(line);
        ApplyFullScreenModeOption();
        EXPECT_EQ(GetCommandLineStartupOptions().fullScreenStyle, style) << line;
    }
}

} // namespace
