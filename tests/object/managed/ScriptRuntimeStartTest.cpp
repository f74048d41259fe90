/*
 * Drives the script runtime's start and shutdown against a test runtime library whose control
 * object logs the calls it receives. The host hooks note the length of that log when they run, so
 * a test can tell between which two runtime calls a hook fell. The fixture resets the shared
 * record and installs the hooks before a test; Load then performs the start, and the teardown
 * shuts down and unloads. The abort case does its start and its abort in a child process and
 * judges it by its exit status and error output.
 */
#include "object/managed/ScriptRuntimeStart.h"

#include "platform/common/CommandLine.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

// What the host hooks saw, with the length of the runtime's call log at the time.
struct HookRecord
{
    int prompts = 0;
    int registrations = 0;
    // -1 means the hook has not run, since 0 is a real log length: it stands for a hook that ran
    // before any logged call.
    int32_t callsAtRegistration = -1;
    int clears = 0;
    int32_t callsAtClear = -1;
    // What the descriptor hook hands out; 2 is standard error, where the abort test looks for its
    // text.
    int descriptor = 2;
    // Each install (true) or removal (false) with the call log's length then.
    std::vector<std::pair<bool, int32_t>> services;
};
// Global because the hooks are lambdas without captures and cannot reach the fixture.
HookRecord g_Hooks;
// Points into the running test's fixture, so it holds only while that fixture lives. Three hooks
// read through it without a null check, so it has to be set before a start or a shutdown can call
// them.
const TestScriptRuntimeControl* g_Control = nullptr;

// Filled by position: the lambdas have to stay in the order of the struct's members. The first one
// drops its text, and those that matter to the order of calls note the log's length.
const ScriptRuntimeHostHooks kHooks = {
    [](const char*) {},
    [] {
        ++g_Hooks.registrations;
        g_Hooks.callsAtRegistration = g_Control->CallLogSize();
    },
    [] { ++g_Hooks.prompts; },
    [] { return g_Hooks.descriptor; },
    [] {
        ++g_Hooks.clears;
        g_Hooks.callsAtClear = g_Control->CallLogSize();
    },
    [](bool installed) { g_Hooks.services.emplace_back(installed, g_Control->CallLogSize()); },
};

class ScriptRuntimeStartTest : public ::testing::Test
{
protected:
    // The record and the control pointer come before the hooks that use them. The empty command
    // line is what the argument checks of the first test rest on. Only a/b and a/c are made, so
    // a/missing and a/c/etc are not there.
    void SetUp() override
    {
        g_Hooks = HookRecord{};
        g_Control = &runtime.Control();
        SetScriptRuntimeHostHooks(&kHooks);
        StoreCommandLine(0, nullptr);
        std::filesystem::create_directories(temp / "a/b");
        std::filesystem::create_directories(temp / "a/c");
    }
    // The hooks are taken away last because the shutdown still calls them. A test may have shut
    // down already: a repeated shutdown calls nothing.
    void TearDown() override
    {
        ShutdownScriptRuntime();
        UnloadScriptRuntime();
        SetScriptRuntimeHostHooks(nullptr);
    }
    // The configuration folder is a/c/etc whichever search folders are given. Returns whether the
    // start succeeded, so a test has to check it before it looks at results.
    bool Load(const std::vector<std::string>& folders)
    {
        StringArray list;
        for (const std::string& folder : folders)
            list.push_back(String(folder.c_str()));
        return LoadScriptRuntime(list, String((temp / "a/c/etc").c_str()), String(runtime.Path().c_str()));
    }
    // Copies the half-open range [from, to) of the log; a negative end means all there is now.
    // CallLog(0, 12) gives entries 0 to 11.
    std::vector<int32_t> CallLog(int32_t from = 0, int32_t to = -1) const
    {
        std::vector<int32_t> calls;
        const int32_t end = to < 0 ? runtime.Control().CallLogSize() : to;
        for (int32_t i = from; i < end; ++i)
            calls.push_back(runtime.Control().CallLogEntry(i));
        return calls;
    }

    // Declared before the runtime and so destroyed after it: the folders outlive the runtime that
    // was given their paths.
    TempDir temp;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
};

TEST_F(ScriptRuntimeStartTest, TheStartCallsTheRuntimeInItsOrderWithItsValues)
{
    PrintCapture prints;
    const std::string b = temp / "a/b", c = temp / "a/c";
    ASSERT_TRUE(Load({b, c}));

    // The default is fetched before ConfigureStartupC because it is passed on there: the middle
    // value checked below equals kTestStartupDefault.
    const std::vector<int32_t> expected = {
        kScriptRuntimeEntry_SetRuntimeFolders,  kScriptRuntimeEntry_SetAssemblySearchPath,
        kScriptRuntimeEntry_ConfigureStartupA,  kScriptRuntimeEntry_ConfigureStartupB,
        kScriptRuntimeEntry_GetStartupDefault,  kScriptRuntimeEntry_ConfigureStartupC,
        kScriptRuntimeEntry_SetCommandLineArguments, kScriptRuntimeEntry_InitializeRuntime,
        kScriptRuntimeEntry_GetCurrentThread,   kScriptRuntimeEntry_SetMainThread,
        kScriptRuntimeEntry_SetHostNamespace,   kScriptRuntimeEntry_ConfigureStartupE};
    // Compares just the first twelve entries, so calls logged after the start's settings do not
    // matter here.
    EXPECT_EQ(CallLog(0, int32_t(expected.size())), expected);
    EXPECT_EQ(g_Hooks.prompts, 1);
    EXPECT_EQ(g_Hooks.registrations, 1);
    EXPECT_EQ(g_Hooks.callsAtRegistration, int32_t(expected.size())) << "the bindings come right after the last setting";
    EXPECT_EQ(g_Hooks.services, (std::vector<std::pair<bool, int32_t>>{{true, int32_t(expected.size())}}));

    const TestScriptRuntimeControl& control = runtime.Control();
    EXPECT_EQ(control.FirstSearchFolder(), b);
    EXPECT_EQ(control.ConfigFolder(), c + "/etc");
    EXPECT_EQ(control.AssemblySearchPath(), b + kScriptSearchPathSeparator + c);
    EXPECT_EQ(control.StartupSetting(kTestStartupA), 0);
    EXPECT_EQ(control.StartupSetting(kTestStartupB), 1);
    EXPECT_EQ(control.StartupSetting(kTestStartupCFirst), 0);
    EXPECT_EQ(control.StartupSetting(kTestStartupCValue), kTestStartupDefault);
    EXPECT_EQ(control.StartupSetting(kTestStartupCLast), 0);
    EXPECT_EQ(control.StartupSetting(kTestStartupE), 0);
    // No arguments: still an array of one empty text, with the count 0.
    EXPECT_EQ(control.StartupSetting(kTestStartupArgumentCount), 0);
    EXPECT_EQ(control.StartupSetting(kTestStartupArgumentFlags), 0);
    EXPECT_EQ(control.StartupSetting(kTestStartupFirstArgumentEmpty), 1);
    EXPECT_STREQ(control.HostNamespace(), kEngineScriptNamespace);

    // One line per search folder with its index, then the configuration folder.
    ASSERT_GE(prints.Lines().size(), 3u);
    EXPECT_NE(prints.Lines()[0].find("0: " + b), std::string::npos) << prints.Lines()[0];
    EXPECT_NE(prints.Lines()[1].find("1: " + c), std::string::npos) << prints.Lines()[1];
    EXPECT_NE(prints.Lines()[2].find(c + "/etc"), std::string::npos) << prints.Lines()[2];
}

TEST_F(ScriptRuntimeStartTest, SearchFoldersAreKeptAbsoluteAndAFolderThatDoesNotResolveIsEmpty)
{
    // Before a start there is no list at all, which differs from a list without entries.
    EXPECT_EQ(GetAbsoluteSearchFolders(), nullptr);
    // The temporary folder may itself lie behind a symbolic link, so the expected paths are built
    // from its resolved form.
    const std::string canonical = std::filesystem::canonical(temp.Path()).string();
    // Relative to the current folder, through a "..", and one that is not there.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The current folder belongs to the whole process. It is put back before the first assertion
    // that could leave the test, or later tests would run in a folder that is gone.
    std::filesystem::current_path(temp.Path());
    const bool loaded = Load({"a/b", temp / "a/c/../c", temp / "a/missing"});
    std::filesystem::current_path(previous);
    ASSERT_TRUE(loaded);
    const StringArray* folders = GetAbsoluteSearchFolders();
    ASSERT_NE(folders, nullptr);
    ASSERT_EQ(folders->size(), 3u);
    EXPECT_EQ((*folders)[0].c_str(), canonical + "/a/b");
    EXPECT_EQ((*folders)[1].c_str(), canonical + "/a/c");
    // The unresolved folder keeps its place as an empty entry, so the indices still match those of
    // the list given.
    EXPECT_TRUE((*folders)[2].empty());
    // The question is asked with a trailing slash, and the folder still matches the entry kept
    // without one.
    EXPECT_TRUE(IsSearchFolder(String((temp / "a/b/").c_str())));
    EXPECT_FALSE(IsSearchFolder(String((temp / "a").c_str())));
    EXPECT_FALSE(IsSearchFolder(String((temp / "a/missing").c_str()))) << "an empty entry matches nothing";
}

TEST_F(ScriptRuntimeStartTest, ARefusedInitialisationEndsTheStartAndUndoesNothing)
{
    runtime.Control().RefuseInitialize(1);
    EXPECT_FALSE(Load({temp / "a/b"}));
    EXPECT_EQ(g_Hooks.registrations, 0);
    EXPECT_TRUE(g_Hooks.services.empty()) << "a runtime that did not start offers nothing";
    ASSERT_NE(GetAbsoluteSearchFolders(), nullptr) << "the folders the start kept stay";
    EXPECT_EQ(GetAbsoluteSearchFolders()->size(), 1u);
    const std::vector<int32_t> calls = CallLog();
    ASSERT_FALSE(calls.empty());
    // InitializeRuntime is the last entry, so neither a later setting nor a shutdown call follows
    // the refusal.
    EXPECT_EQ(calls.back(), kScriptRuntimeEntry_InitializeRuntime);
}

TEST_F(ScriptRuntimeStartTest, ShutdownClearsTheLogHooksThenStopsTheRuntimeInOrderAndForgetsTheFolders)
{
    ASSERT_TRUE(Load({temp / "a/b"}));
    // Empties the call log too, so the lengths and entries below count from the shutdown alone.
    runtime.Control().ResetCallCounts();
    ShutdownScriptRuntime();
    EXPECT_EQ(g_Hooks.clears, 1);
    EXPECT_EQ(g_Hooks.callsAtClear, 0) << "the log hooks go before any shutdown call";
    // Entry 0 is the installation from the start, entry 1 the removal.
    ASSERT_EQ(g_Hooks.services.size(), 2u);
    EXPECT_EQ(g_Hooks.services[1], std::make_pair(false, 0)) << "the services go before the runtime stops";
    const std::vector<int32_t> expected = {kScriptRuntimeEntry_ShutdownStepOne, kScriptRuntimeEntry_ShutdownStepTwo,
                                           kScriptRuntimeEntry_ShutdownStepThree, kScriptRuntimeEntry_ShutdownStepFour,
                                           kScriptRuntimeEntry_GetRootDomain, kScriptRuntimeEntry_CleanupDomain};
    EXPECT_EQ(CallLog(), expected);
    EXPECT_EQ(GetAbsoluteSearchFolders(), nullptr);
    ShutdownScriptRuntime();
    EXPECT_EQ(CallLog(), expected) << "nothing is called after the shutdown";
    EXPECT_EQ(g_Hooks.clears, 1);
}

// The handler an earlier owner of the abort signal (the crash reporter) installed.
int g_ReporterFd = -1;
// Runs inside a signal handler, so it keeps to write, which is allowed there, unlike stream or
// printf output. The length leaves out the closing zero: 9 of the array's 10 bytes.
void ReporterHandler(int, siginfo_t*, void*)
{
    const char text[] = "reporter\n";
    [[maybe_unused]] const ssize_t n = write(g_ReporterFd, text, sizeof text - 1);
}

// The text as a pattern that matches it literally.
std::string LiteralPattern(const std::string& text)
{
    std::string pattern;
    for (char c : text)
    {
        // A backslash goes before each character with a meaning in a pattern: "a.b" becomes
        // "a\.b".
        if (std::strchr(".[]()*+?{}|^$\\", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The abort line's handler is installed once per process and passes the signal
// to the handler it found then: the earlier owner has to be in place before the
// process's first start, so the start and the abort run in a process of their
// own (one made from a fork would inherit an earlier case's installation).
TEST_F(ScriptRuntimeStartTest, AnAbortWritesTheFixedLineThenTheEarlierHandlerRunsAndTheProcessDiesOfIt)
{
    // The threadsafe style runs the test program anew for the child instead of going on from a
    // fork, so the child passes through SetUp itself and has had no earlier start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both descriptors are 2 because the pattern is matched against the child's error output. The
    // pattern joins the two lines, so the reporter's text must follow the fixed line directly. A
    // failed start leaves with code 3, which cannot pass for a death by SIGABRT. The reporter's
    // handler returns, and abort still ends the process.
    EXPECT_EXIT(
        {
            g_ReporterFd = 2;
            struct sigaction reporter = {};
            reporter.sa_sigaction = ReporterHandler;
            reporter.sa_flags = SA_SIGINFO;
            sigaction(SIGABRT, &reporter, nullptr);
            g_Hooks.descriptor = 2;
            if (!Load({temp / "a/b"}))
                _exit(3);
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), LiteralPattern(std::string(kScriptAbortLine) + "reporter\n"));
}

} // namespace
