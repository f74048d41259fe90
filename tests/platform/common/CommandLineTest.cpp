/*
 * Checks how a stored command line is split into options and values, turned into switch flags and
 * a log detail mode, and written to the log with secrets masked. StoreCommandLine puts the
 * arguments into state shared by the whole process, which the look-ups, the flag getters and
 * LogCommandLine then read, so each test stores its own line first. The mode receiver and the log
 * hook are shared in the same way and are set back to null after use. Their lambdas capture
 * nothing and therefore collect into variables at namespace scope.
 */
#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "core/log/LogRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ValuesOf(const char* name)
{
    std::vector<std::string> out;
    for (const String& value : GetCommandLineOptionValues(name))
        out.emplace_back(value.c_str());
    return out;
}

TEST(CommandLineTest, OptionValuesRunToTheNextOption)
{
    const char* const args[] = {"player", "-name", "a", "b", "-x", "c", "-Lone", "-", "v", "-NAME", "again"};
    StoreCommandLine(11, args);
    // The later -NAME matches as well, yet "again" is not in the list: the values come from the
    // first occurrence only.
    EXPECT_EQ(ValuesOf("name"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ValuesOf("x"), (std::vector<std::string>{"c"}));
    // A lone dash is a value; case is ignored in the option name only.
    EXPECT_EQ(ValuesOf("lone"), (std::vector<std::string>{"-", "v"}));
    EXPECT_TRUE(ValuesOf("missing").empty());
    EXPECT_TRUE(HasCommandLineOption("X"));
    // The whole name has to match, so a prefix of -name does not count.
    EXPECT_FALSE(HasCommandLineOption("nam"));
    EXPECT_STREQ(GetCommandLineOptionValue("name").c_str(), "a");
    EXPECT_TRUE(GetCommandLineOptionValue("missing").empty());
}

std::vector<int> s_Modes;

TEST(CommandLineTest, SwitchesAndLogDetailAreEvaluatedOnceWhenStored)
{
    // The receiver must be in place before the store, since the mode is reported during
    // StoreCommandLine.
    SetLogDetailModeReceiver([](int mode) { s_Modes.push_back(mode); });
    struct Case
    {
        std::vector<const char*> args;
        bool a, b, c;
        std::vector<int> modes;
    };
    // The third row expects the first flag false after the second row set it, so each store must
    // work out the flags afresh. The value of -log-stack-details is case-sensitive: "Full" reports
    // no mode, and neither does a missing value.
    const std::vector<Case> cases = {
        {{"p"}, false, false, false, {}},
        {{"p", "-no-window", "-NO-AUDIO", "-no-splash"}, true, true, true, {}},
        {{"p", "-mute-all-audio"}, false, true, false, {}},
        {{"p", "-log-stack-details", "none"}, false, false, false, {0}},
        {{"p", "-log-stack-details", "scriptonly"}, false, false, false, {1}},
        {{"p", "-log-stack-details", "full"}, false, false, false, {2}},
        {{"p", "-log-stack-details", "Full"}, false, false, false, {}},
        {{"p", "-log-stack-details"}, false, false, false, {}},
    };
    for (const Case& c : cases)
    {
        s_Modes.clear();
        StoreCommandLine(int(c.args.size()), c.args.data());
        EXPECT_EQ(GetSwitchFlagA(), c.a) << c.args.size();
        EXPECT_EQ(GetSwitchFlagB(), c.b);
        EXPECT_EQ(GetSwitchFlagC(), c.c);
        EXPECT_EQ(s_Modes, c.modes);
    }
    SetSwitchFlagA(true);
    EXPECT_TRUE(GetSwitchFlagA());
    SetLogDetailModeReceiver(nullptr);
}

std::string s_Logged;

TEST(CommandLineTest, LogCommandLineMasksTheSecretValues)
{
    // The look-up ignores the letter case of an option, so the mask must too.
    const char* const args[] = {"player", "-password", "hunter2", "-auth-token", "abc", "-name", "visible",
                                "-auth-toKen", "def", "-PASSWORD", "ghi", "-passwords", "shown"};
    StoreCommandLine(13, args);
    // Masking affects the log output only; the look-up still returns the real value.
    ASSERT_STREQ(GetCommandLineOptionValue("auth-token").c_str(), "abc");
    SetLogHook([](int, const char* format, va_list list) {
        char line[256];
        std::vsnprintf(line, sizeof(line), format, list);
        s_Logged += line;
        return false;
    });
    LogCommandLine();
    SetLogHook(nullptr);
    const std::string masked = kSecretPlaceholder;
    // -passwords keeps its value because the mask, too, goes by the whole option name.
    EXPECT_EQ(s_Logged, "player\n-password\n" + masked + "\n-auth-token\n" + masked + "\n-name\nvisible\n" +
                            "-auth-toKen\n" + masked + "\n-PASSWORD\n" + masked + "\n-passwords\nshown\n");
}

} // namespace
