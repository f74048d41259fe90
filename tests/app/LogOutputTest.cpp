/*
 * Checks how a log call reaches its receivers: the event list, the listeners, the print hook and
 * the entry hook, in that order. Fakes for these write what they get into one global, which the
 * tests compare with exact texts. Further tests take the print hook off and follow the lines to
 * the real log stream, a file or the standard output, up to the error summary that CloseLog
 * writes. Those that redirect the standard streams run in a child process, so the runner's own
 * output is left alone.
 */
#include "app/LogOutput.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/sync/ThreadIdentity.h"
#include "platform/windows/StandardStreams.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Expands a receiver's format and arguments into a string while the va_list is still valid. Texts
// above 4095 characters are cut; the longest piece the tests send here is 1023 characters and a
// newline.
std::string Format(const char* format, va_list args)
{
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

// Reads in binary so that line ends are compared byte for byte. A file that does not exist gives
// an empty string, the same as an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// What the fake receivers got, one list for each kind, plus the order in which the kinds were
// called. A printed entry pairs the level with the text.
struct Seen
{
    std::vector<std::string> order;
    std::vector<std::string> events;
    std::vector<std::string> listened;
    std::vector<std::pair<int, std::string>> printed;
    std::vector<std::string> entries;
    int providerCalls = 0;
};
// The receivers are plain functions that cannot reach the fixture, so they share this global. It
// has no lock: a test that logs from another thread joins that thread before it reads.
Seen g_Seen;

// Joins the four values with bars so that one comparison covers them. An empty stack trace leaves
// two bars side by side, as in "boom||0|main".
void OnLogEvent(const char* message, const char* stackTrace, int type, bool mainThread)
{
    g_Seen.order.push_back("event");
    g_Seen.events.push_back(std::string(message) + "|" + stackTrace + "|" + std::to_string(type) + "|" +
                            (mainThread ? "main" : "other"));
}

void OnListener(LogType, const char* format, va_list args)
{
    g_Seen.order.push_back("listener");
    g_Seen.listened.push_back(Format(format, args));
}

bool OnPrint(int level, const char* format, va_list args)
{
    g_Seen.order.push_back("print");
    g_Seen.printed.push_back({level, Format(format, args)});
    return false;
}

void OnEntry(const char* entryText, int, const char*, int, uint32_t, const SceneObject*, int32_t, uintptr_t)
{
    g_Seen.order.push_back("entry");
    g_Seen.entries.push_back(entryText);
}

// Stands in for the script runtime. The two stack texts differ so that a test can tell which
// receiver gets which, and the file and line differ from those the tests pass to LogMessage, so a
// printed position shows where it came from.
void Provider(const char*, String& stackTrace, String& printedStackTrace, int, String& sourceFile,
              int* sourceLine, uint32_t, const SceneObject*)
{
    ++g_Seen.providerCalls;
    stackTrace = "script stack";
    printedStackTrace = "printed stack";
    sourceFile = "Script.cs";
    *sourceLine = 77;
}

class LogOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Seen = Seen();
        SetMainThreadId(CurrentThreadId());
        InstallLogOutput();
        // The modes outlive a test, so they are saved here and put back in TearDown. In between
        // they are set to none, and a test that wants stack traces turns them on for one type.
        for (int type = 0; type < kStackTraceModeCount; ++type)
            m_SavedModes[type] = GetStackTraceMode(type);
        SetAllStackTraceModes(kStackTraceNone);
        GetEventCallbackLists().lists[46].Register(&OnLogEvent, nullptr);
        AddLogListener(OnListener);
        SetLogHook(OnPrint);
        SetLogEntryHook(OnEntry);
    }
    void TearDown() override
    {
        GetEventCallbackLists().lists[46].Unregister(&OnLogEvent);
        DestroyLogListeners();
        SetLogHook(nullptr);
        SetLogEntryHook(nullptr);
        SetScriptStackTraceProvider(nullptr);
        for (int type = 0; type < kStackTraceModeCount; ++type)
            SetStackTraceMode(type, m_SavedModes[type]);
        // A test puts the address of a local ApplicationSettings into this slot, and that object
        // is gone by the time TearDown runs. The slot is therefore cleared before the log targets
        // are closed.
        SetManager(kApplicationSettingsSlot, nullptr);
        CloseLogTargets();
        SetLogRecordOutput(nullptr);
        SetLogStreamWriter(nullptr);
    }

    // Indexed by message type, the same index that GetStackTraceMode and SetStackTraceMode take.
    int m_SavedModes[kStackTraceModeCount] = {};
};

TEST_F(LogOutputTest, ReceiversRunInOrderWithTheRecordsValues)
{
    LogMessage("boom", 0, "", 10, 1);
    EXPECT_EQ(g_Seen.order, (std::vector<std::string>{"event", "listener", "print", "entry"}));
    // The event gets the bare message, while the listener and the entry hook get it with a newline
    // added.
    EXPECT_EQ(g_Seen.events, std::vector<std::string>{"boom||0|main"});
    EXPECT_EQ(g_Seen.listened, std::vector<std::string>{"boom\n"});
    EXPECT_EQ(g_Seen.entries, std::vector<std::string>{"boom\n"});

    g_Seen = Seen();
    // Mode 0x20001 arrives as type 4, although its lowest bit alone gives type 0 above. The join
    // makes it valid to read the global here.
    std::thread([] { LogMessage("away", 0, "", 11, 0x20001); }).join();
    EXPECT_EQ(g_Seen.events, std::vector<std::string>{"away||4|other"});
}

// Each row gives the mode bits, the error number and the stack trace mode of type 0, then the
// expected level and texts. 0x201 has the bits of the rows 1 and 0x200 and gets level 2, so 0x200
// decides over 1. The row with error number 5 shows the two layouts: the listener has the number
// behind the text, while the print hook has it in the position line.
TEST_F(LogOutputTest, PrintedFormAndLevelFollowTheModeBits)
{
    struct Case
    {
        uint32_t mode;
        int errorNumber;
        int errorTypeMode;
        int level;
        std::string printed;
        std::string listened;
    } cases[] = {
        {1, 0, 0, 0, "boom\n", "boom\n"},
        {0x200, 0, 0, 2, "boom\n\n(line: 10)\n\n", "boom\n"},
        {0x201, 0, 0, 2, "boom\n\n(line: 10)\n\n", "boom\n"},
        {0x1000, 0, 0, 0, "boom\n", "boom\n"},
        {0x404, 0, 0, 3, "boom\n", "boom\n"},
        {0x2, 0, 0, 1, "boom\n", "boom\n"},
        {1, 5, 1, 0, "boom\n\n(error 5) (line: 10)\n\n", "boom (error 5)\n"},
        {0x40001, 0, 2, 0, "boom\n\n(line: 10)\n\n", "boom\n"},
    };
    for (const Case& c : cases)
    {
        g_Seen = Seen();
        // This sets the mode of type 0 alone. The 0x200 rows belong to another type and print
        // their position although the mode of their own type is none.
        SetStackTraceMode(0, c.errorTypeMode);
        LogMessage("boom", c.errorNumber, "", 10, c.mode);
        // An assertion that ends the test, because the next lines index the first element.
        ASSERT_EQ(g_Seen.printed.size(), 1u) << std::hex << c.mode;
        EXPECT_EQ(g_Seen.printed[0].first, c.level) << std::hex << c.mode;
        EXPECT_EQ(g_Seen.printed[0].second, c.printed) << std::hex << c.mode;
        EXPECT_EQ(g_Seen.listened, std::vector<std::string>{c.listened}) << std::hex << c.mode;
    }
}

TEST_F(LogOutputTest, AnEntryWithoutASourceGetsNoEmptyPosition)
{
    struct Case
    {
        int errorNumber;
        const char* message;
        std::string printed;
    } cases[] = {
        {0, "boom", "boom\n"},
        {5, "boom", "boom (error 5)\n"},
        {0, "two\nlines", "two\nlines\n"},
    };
    for (const Case& c : cases)
    {
        g_Seen = Seen();
        LogMessage(c.message, c.errorNumber, "", -1, 0x200);
        ASSERT_EQ(g_Seen.printed.size(), 1u);
        EXPECT_EQ(g_Seen.printed[0].second, c.printed);
    }
}

TEST_F(LogOutputTest, StackTracesComeFromTheTypesModeUnlessSuppressed)
{
    SetScriptStackTraceProvider(Provider);
    SetStackTraceMode(0, kStackTraceScriptOnly);
    LogMessage("boom", 0, "", 10, 1);
    EXPECT_EQ(g_Seen.providerCalls, 1);
    EXPECT_EQ(g_Seen.entries.back(), "boom\nscript stack");
    EXPECT_EQ(g_Seen.events.back(), "boom|script stack|0|main");
    EXPECT_EQ(g_Seen.printed.back().second, "boom\nprinted stack\n(file: Script.cs, line: 77)\n\n");

    LogMessage("quiet", 0, "", 10, 0x40001);
    EXPECT_EQ(g_Seen.providerCalls, 1) << "0x40000 never attaches a stack trace";
    EXPECT_EQ(g_Seen.entries.back(), "quiet\n");

    // The provider stays registered, so its unchanged call count shows that the mode alone decides
    // which kind of stack is taken.
    SetStackTraceMode(0, kStackTraceNative);
    LogMessage("native", 0, "", 10, 1);
    EXPECT_EQ(g_Seen.providerCalls, 1) << "mode 2 takes the native stack, not the script's";
    // One line per native frame, the logging call among them.
    EXPECT_EQ(g_Seen.entries.back().rfind("native\n0x", 0), 0u) << g_Seen.entries.back();
    EXPECT_NE(g_Seen.entries.back().find("LogMessage"), std::string::npos) << g_Seen.entries.back();
    LogMessage("warned", 0, "", 10, 0x200);
    EXPECT_EQ(g_Seen.providerCalls, 1) << "the warning type's mode is 0";
}

// OutputLogRecord is called without LogMessage, and with null stack texts instead of empty ones.
// The entry hook gets the message untouched, while the printed form loses the carriage return. A
// message that contains a newline has its position on a line of its own followed by a blank line;
// a one-line message has the position directly behind it.
TEST_F(LogOutputTest, DirectRecordsWithoutStackTextsPrintOnOneLine)
{
    const LogRecord record = {"managed\r\nline", nullptr, nullptr, 0, "f.cs", 3, 0x200, nullptr, 0, 0};
    OutputLogRecord(record);
    EXPECT_EQ(g_Seen.entries.back(), "managed\r\nline");
    EXPECT_EQ(g_Seen.printed.back().second, "managed\nline\n(file: f.cs, line: 3)\n\n");
    const LogRecord single = {"one", nullptr, nullptr, 0, "f.cs", 4, 0x200, nullptr, 0, 0};
    OutputLogRecord(single);
    EXPECT_EQ(g_Seen.printed.back().second, "one(file: f.cs, line: 4)\n");
}

// The entry hook logs again in three ways while a record is being handed out: through LogMessage,
// OutputLogRecord and EmitLogRecord. None of them may reach a receiver, or the hook would call
// itself without end. The second outer call shows that the block is lifted once the first has
// finished: two calls give two printed lines and two events.
TEST_F(LogOutputTest, ALogCallFromAReceiverIsDropped)
{
    SetLogEntryHook(
        [](const char*, int, const char*, int, uint32_t, const SceneObject*, int32_t, uintptr_t)
        {
            g_Seen.order.push_back("entry");
            LogMessage("nested", 0, "", 2, 1);
            const LogRecord record = {"nested direct", "", "", 0, "", 3, 1, nullptr, 0, 0};
            OutputLogRecord(record);
            EmitLogRecord(record);
        });
    LogMessage("outer", 0, "", 1, 1);
    LogMessage("again", 0, "", 1, 1);
    EXPECT_EQ(g_Seen.printed.size(), 2u);
    EXPECT_EQ(g_Seen.events, (std::vector<std::string>{"outer||0|main", "again||0|main"}));
}

TEST_F(LogOutputTest, MultilineTextIsCutIntoPiecesAndSkipsEmptyLines)
{
    // The length -1 gives pieces of at most 1023 characters, and each piece gets a newline. So
    // 2500 characters become 1023, 1023 and 454, which with the newline are the sizes 1024, 1024
    // and 455.
    LogMultilineText(std::string(2500, 'x').c_str(), -1);
    ASSERT_EQ(g_Seen.printed.size(), 3u);
    EXPECT_EQ(g_Seen.printed[0], (std::pair<int, std::string>{5, std::string(1023, 'x') + "\n"}));
    EXPECT_EQ(g_Seen.printed[1].second.size(), 1024u);
    EXPECT_EQ(g_Seen.printed[2].second.size(), 455u);

    g_Seen = Seen();
    // With a limit of 3, "cdefg" is cut into "cde" and "fg", while "ab" fits whole. Carriage
    // returns and newlines both end a line, and the empty lines between them print nothing.
    LogMultilineText("\r\n\r\nab\r\n\ncdefg\r", 3);
    std::vector<std::string> lines;
    for (const auto& line : g_Seen.printed)
        lines.push_back(line.second);
    EXPECT_EQ(lines, (std::vector<std::string>{"ab\n", "cde\n", "fg\n"}));
}

TEST_F(LogOutputTest, TheCommandLineLogFileGetsEveryRecord)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    AddLogFileListener(file);
    LogMessage("to the file", 0, "", 1, 4);
    LogMessage("numbered", 7, "", 1, 1);
    // A C stream that was written must be repositioned before it is read. This also moves back to
    // the start, so the read sees both records.
    std::rewind(file);
    char buffer[256] = {};
    const size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
    EXPECT_EQ(std::string(buffer, read), "to the file\nnumbered (error 7)\n");
    std::fclose(file);
}

// A value in the environment variable wins over the path passed in, but an empty value counts as
// not set. A null path becomes an empty string. The variable is removed at the end because later
// tests in this process would otherwise inherit it.
TEST_F(LogOutputTest, SetLogFilePathHonoursTheEnvironmentOverride)
{
    unsetenv(kLogFileEnvironmentVariable);
    EXPECT_STREQ(SetLogFilePath("a/run.log").c_str(), "a/run.log");
    EXPECT_STREQ(SetLogFilePath(nullptr).c_str(), "");
    setenv(kLogFileEnvironmentVariable, "", 1);
    EXPECT_STREQ(SetLogFilePath("b.log").c_str(), "b.log") << "an empty value overrides nothing";
    setenv(kLogFileEnvironmentVariable, "/elsewhere/c.log", 1);
    EXPECT_STREQ(SetLogFilePath("b.log").c_str(), "/elsewhere/c.log");
    EXPECT_STREQ(GetLogFilePath(), "/elsewhere/c.log");
    unsetenv(kLogFileEnvironmentVariable);
}

TEST_F(LogOutputTest, TheStreamIsChosenOnlyOnceTheSettingsExist)
{
    // SetUp's print hook is taken off here and in the tests below that look at what reaches the
    // real stream.
    SetLogHook(nullptr);
    LogFormat("before the settings\n");
    EXPECT_EQ(GetLogStream(), nullptr) << "chosen again at the next line";
    ApplicationSettings settings;
    SetManager(kApplicationSettingsSlot, &settings);
    LogFormat("after the settings\n");
    EXPECT_EQ(GetLogStream(), stdout);
}

// Runs body in a child process with its own standard streams; passes when the
// body returns true. The child runs the whole test again, so it makes its own
// folder, which it removes itself: it ends without running destructors.
#define EXPECT_IN_CHILD(folder, body)                                                                        \
    do                                                                                                       \
    {                                                                                                        \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(                                                                                         \
            {                                                                                                \
                const bool passed = [&]() -> bool body();                                                    \
                std::error_code ignored;                                                                     \
                std::filesystem::remove_all((folder).Path(), ignored);                                      \
                std::_Exit(passed ? 0 : 1);                                                                  \
            },                                                                                               \
            ::testing::ExitedWithCode(0), "");                                                               \
    } while (0)

// The body writes to the log, to stderr and to stdout, and expects the three lines in that order
// in one file. It reads the file while the log is still open, so the lines must arrive without a
// flush by the test. After CloseLog the standard output no longer leads to the file, and both the
// stream and the path are reset.
TEST_F(LogOutputTest, LogToFileReopensBothStandardStreamsOnTheFile)
{
    TempDir folder;
    const std::string path = folder / "player.log";
    EXPECT_IN_CHILD(folder, {
        SetLogHook(nullptr);
        unsetenv(kLogFileEnvironmentVariable);
        ApplicationSettings settings;
        settings.writeLogFile = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetLogFilePath(path.c_str());
        LogFormat("first\n");
        std::fputs("second\n", stderr);
        std::fputs("third\n", stdout);
        const bool chosen = GetLogStream() == stdout;
        const std::string whileOpen = ReadFile(path);
        CloseLog();
        std::fputs("not in the file\n", stdout);
        std::fflush(stdout);
        return chosen && whileOpen == "first\nsecond\nthird\n" && ReadFile(path) == whileOpen &&
               GetLogStream() == nullptr && *GetLogFilePath() == '\0';
    });
}

TEST_F(LogOutputTest, NoPathTheMarkerOrAFailureLeaveTheStandardOutput)
{
    TempDir folder;
    const std::string console = folder / "console.txt";
    // The folder "missing" is never created, so opening this path for writing fails.
    const std::string unreachable = folder / "missing/player.log";
    EXPECT_IN_CHILD(folder, {
        SetLogHook(nullptr);
        unsetenv(kLogFileEnvironmentVariable);
        // The child's standard output goes to a file that the test can read.
        std::fflush(stdout);
        if (!SystemReplaceDescriptorWithFile(console.c_str(), "w", kStandardOutputDescriptor))
            return false;
        ApplicationSettings settings;
        settings.writeLogFile = true;
        SetManager(kApplicationSettingsSlot, &settings);
        bool ok = true;
        for (const char* path :
             {static_cast<const char*>(nullptr), kStandardOutputMarker, unreachable.c_str()})
        {
            // Each pass sets its path before the first line, since that line is what makes the log
            // choose its stream. The console file must end up with one line from each of the three
            // passes.
            SetLogFilePath(path);
            LogFormat("line %s\n", path ? path : "none");
            ok = ok && GetLogStream() == stdout;
            // Drops the chosen stream so that the next pass chooses again from its own path.
            CloseLogTargets();
        }
        std::fputs("standard error still works\n", stderr);
        return ok && !std::filesystem::exists(unreachable) &&
               !std::filesystem::exists(kStandardOutputMarker) &&
               ReadFile(console) == "line none\nline -\nline " + unreachable + "\n";
    });
}

TEST_F(LogOutputTest, ALogFileThatCannotBeOpenedIsSaidOnceOnStandardError)
{
    TempDir folder;
    const std::string console = folder / "console.txt";
    const std::string terminal = folder / "terminal.txt";
    const std::string unreachable = folder / "missing/player.log";
    // Both descriptors lead to files so that the two outputs can be told apart. The log lines fall
    // back to the standard output, and the standard error gets a notice with the path, the
    // system's reason and the place the log goes instead. Two lines are logged but one newline is
    // counted, so the notice is not repeated.
    EXPECT_IN_CHILD(folder, {
        SetLogHook(nullptr);
        unsetenv(kLogFileEnvironmentVariable);
        std::fflush(stdout);
        std::fflush(stderr);
        if (!SystemReplaceDescriptorWithFile(console.c_str(), "w", kStandardOutputDescriptor) ||
            !SystemReplaceDescriptorWithFile(terminal.c_str(), "w", kStandardErrorDescriptor))
            return false;
        ApplicationSettings settings;
        settings.writeLogFile = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetLogFilePath(unreachable.c_str());
        LogFormat("first\n");
        LogFormat("second\n");
        CloseLogTargets();
        const std::string said = ReadFile(terminal);
        return ReadFile(console) == "first\nsecond\n" && std::count(said.begin(), said.end(), '\n') == 1 &&
               said.find(unreachable) != std::string::npos && said.find("No such file") != std::string::npos &&
               said.find("standard output") != std::string::npos;
    });
}

// On Linux /dev/full opens without an error and fails each write for lack of space, so this covers
// a failure after the log file was opened, unlike the test above. Three lines and an error record
// go there. The second search starts just behind the first hit and must find nothing, which shows
// that the notice came once.
TEST_F(LogOutputTest, AFullDiskIsSaidOnceOnTheTerminalsStandardError)
{
    TempDir folder;
    const std::string terminal = folder / "terminal.txt";
    EXPECT_IN_CHILD(folder, {
        SetLogHook(nullptr);
        unsetenv(kLogFileEnvironmentVariable);
        std::fflush(stderr);
        if (!SystemReplaceDescriptorWithFile(terminal.c_str(), "w", kStandardErrorDescriptor))
            return false;
        ApplicationSettings settings;
        settings.writeLogFile = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetLogFilePath("/dev/full");
        for (int i = 0; i < 3; ++i)
            LogFormat("line %d\n", i);
        LogMessage("an error record", 0, "", 5, 1);
        CloseLog();
        // Besides the error record's own line and the closing count, which
        // the terminal gets of every run whose log goes to a file.
        const std::string said = ReadFile(terminal);
        const size_t failure = said.find("could not be written to /dev/full");
        return failure != std::string::npos && said.find("could not be written", failure + 1) == std::string::npos &&
               said.find("No space left") != std::string::npos;
    });
}

// Three equal errors and one other give two lines on the terminal as they arrive, and CloseLog
// then adds the total of 3 + 1 = 4 with a count for each text. An error of two lines is shown by
// its first line; the warning and the plain line are left out. In the second half the terminal
// file begins empty again and must stay so, because there the log itself is the standard output.
TEST_F(LogOutputTest, EachErrorTextReachesTheTerminalOnceAsItComesAndWithItsCountAtTheEnd)
{
    TempDir folder;
    const std::string terminal = folder / "terminal.txt";
    const std::string path = folder / "player.log";
    EXPECT_IN_CHILD(folder, {
        SetLogHook(nullptr);
        unsetenv(kLogFileEnvironmentVariable);
        std::fflush(stderr);
        if (!SystemReplaceDescriptorWithFile(terminal.c_str(), "w", kStandardErrorDescriptor))
            return false;
        ApplicationSettings settings;
        settings.writeLogFile = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetLogFilePath(path.c_str());
        LogFormat("a plain line\n");
        for (int i = 0; i < 3; ++i)
            LogMessage("the first error", 0, "", 7, 1);
        LogMessage("a warning", 0, "", 8, 0x200);
        LogMessage("the second error\nits second line", 0, "", 9, 1);
        const bool asTheyCame = ReadFile(terminal) == "the first error\nthe second error\n";
        CloseLog();
        const std::string said = ReadFile(terminal);
        const bool counted = said == "the first error\nthe second error\nThe run logged 4 error lines; its log is " +
                                         path + ":\n  3 x the first error\n  1 x the second error\n";
        // A log on the standard output shows its errors there already.
        std::fflush(stderr);
        if (!SystemReplaceDescriptorWithFile(terminal.c_str(), "w", kStandardErrorDescriptor))
            return false;
        SetLogFilePath(kStandardOutputMarker);
        LogMessage("an error on the standard output", 0, "", 10, 1);
        CloseLog();
        return asTheyCame && counted && ReadFile(terminal).empty();
    });
}

// No settings object ever exists here, so the lines wait until CloseLog, which still writes them
// to the file named by the path. The console must stay empty. With a single error the closing text
// uses the singular and ends after the path, without a list.
TEST_F(LogOutputTest, AStartUpThatEndsBeforeTheSettingsLogsIntoItsFileAndTellsItsErrorOnTheTerminal)
{
    TempDir folder;
    const std::string console = folder / "console.txt";
    const std::string terminal = folder / "terminal.txt";
    const std::string path = folder / "player.log";
    EXPECT_IN_CHILD(folder, {
        SetLogHook(nullptr);
        unsetenv(kLogFileEnvironmentVariable);
        std::fflush(stdout);
        std::fflush(stderr);
        if (!SystemReplaceDescriptorWithFile(console.c_str(), "w", kStandardOutputDescriptor) ||
            !SystemReplaceDescriptorWithFile(terminal.c_str(), "w", kStandardErrorDescriptor))
            return false;
        SetManager(kApplicationSettingsSlot, nullptr);
        SetLogFilePath(path.c_str());
        LogFormat("before the settings\n");
        LogMessage("the settings file is damaged", 0, "", 414, 1);
        CloseLog();
        const std::string log = ReadFile(path);
        return ReadFile(console).empty() && log.find("before the settings\n") == 0 &&
               log.find("the settings file is damaged") != std::string::npos &&
               ReadFile(terminal) ==
                   "the settings file is damaged\nThe run logged 1 error line; its log is " + path + ".\n";
    });
}

// The first line is held back until the settings decide on a target, then written ahead of the
// next one so that the order is kept. The second half has neither settings nor a path, since
// CloseLog has cleared it, and there the held line goes to the standard output.
TEST_F(LogOutputTest, LinesBeforeTheSettingsGoWhereTheLogGoes)
{
    TempDir folder;
    const std::string console = folder / "console.txt";
    const std::string path = folder / "player.log";
    EXPECT_IN_CHILD(folder, {
        SetLogHook(nullptr);
        unsetenv(kLogFileEnvironmentVariable);
        std::fflush(stdout);
        if (!SystemReplaceDescriptorWithFile(console.c_str(), "w", kStandardOutputDescriptor))
            return false;
        SetLogFilePath(path.c_str());
        LogFormat("before the settings\n");
        const bool heldBack = ReadFile(console).empty();
        ApplicationSettings settings;
        settings.writeLogFile = true;
        SetManager(kApplicationSettingsSlot, &settings);
        LogFormat("after them\n");
        CloseLog();
        const bool inTheFile = ReadFile(path) == "before the settings\nafter them\n";
        // A start-up that ends before the settings still shows its lines.
        SetManager(kApplicationSettingsSlot, nullptr);
        LogFormat("never chosen\n");
        CloseLog();
        return heldBack && inTheFile && ReadFile(console) == "never chosen\n";
    });
}

// Six records count: "an error" three times, the assert, the exception and the error that starts
// alike. The list joins the three by their first line, although one has another file and one a
// second line, but it compares that line in full, so the longer text gets its own entry. Entries
// stand in the order of first appearance. Just the end of the file is compared, because the
// records themselves are printed before it. The second run shows that the count and the file both
// start afresh.
TEST_F(LogOutputTest, TheLastLineCountsTheErrorRecords)
{
    TempDir folder;
    const std::string path = folder / "player.log";
    EXPECT_IN_CHILD(folder, {
        SetLogHook(nullptr);
        unsetenv(kLogFileEnvironmentVariable);
        ApplicationSettings settings;
        settings.writeLogFile = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetLogFilePath(path.c_str());
        // Plain lines, messages and warnings are not counted; errors,
        // asserts and exceptions are.
        LogFormat("a plain line\n");
        LogMessage("a message", 0, "", 1, 4);
        LogMessage("a warning", 0, "", 1, 0x200);
        LogMessage("an error", 0, "", 1, 1);
        LogMessage("an assert", 0, "", 1, 2);
        LogMessage("an exception", 0, "", 1, 0x20000);
        // Before the count, each error text once with how often it came, by
        // its first line, whatever its kind, file and line.
        LogMessage("an error", 0, "Other.cpp", 9, 1);
        LogMessage("an error\nwith a second line", 0, "", 1, 1);
        LogMessage("an error that starts alike", 0, "", 1, 1);
        CloseLog();
        const std::string first = ReadFile(path);
        // A run without errors ends without the list and the line.
        SetLogFilePath(path.c_str());
        LogFormat("clean\n");
        CloseLog();
        const std::string last = "\nError line, 3 times: an error\nError line, 1 time: an assert\n"
                                 "Error line, 1 time: an exception\nError line, 1 time: an error that starts alike\n"
                                 "The run logged 6 error lines.\n";
        return first.size() > last.size() && first.substr(first.size() - last.size()) == last &&
               ReadFile(path) == "clean\n";
    });
}

// Past the list's room, the further texts are counted in one line, not lost.
TEST_F(LogOutputTest, TheErrorListSaysHowManyRecordsItCouldNotName)
{
    // The 35 different texts are more than the list holds: 0 to 31 get a place, and 32, 33 and 34
    // are the 3 records reported as not listed. The repeat of "error 0" comes when the list is
    // full and still raises its count to 2. The total covers them all: 35 + 1 = 36.
    TempDir folder;
    const std::string path = folder / "player.log";
    EXPECT_IN_CHILD(folder, {
        SetLogHook(nullptr);
        unsetenv(kLogFileEnvironmentVariable);
        ApplicationSettings settings;
        settings.writeLogFile = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetLogFilePath(path.c_str());
        for (int i = 0; i < 35; ++i)
            LogMessage(("error " + std::to_string(i)).c_str(), 0, "", 1, 1);
        LogMessage("error 0", 0, "", 1, 1);
        CloseLog();
        const std::string text = ReadFile(path);
        return text.find("Error line, 2 times: error 0\n") != std::string::npos &&
               text.find("Error line, 1 time: error 31\n") != std::string::npos &&
               text.find("error 32\nError line") == std::string::npos &&
               text.find("Error line, 1 time: error 32") == std::string::npos &&
               text.find("Error lines of 3 more records are not listed") != std::string::npos &&
               text.find("The run logged 36 error lines.\n") != std::string::npos;
    });
}

// Folding applies while it is switched on and goes by text, file and line. Two errors come 33
// times each, so each is printed once and 32 more are reported. The closing list goes by text
// alone and joins them to 66, which with the two earlier records makes 68. The entry hook gets 2 +
// 3 * 33 = 101 records, as folding affects the printed lines and not the receivers.
TEST_F(LogOutputTest, WhileFramesRunARepeatedErrorIsPrintedOnceAndCountedAtTheEnd)
{
    TempDir folder;
    const std::string path = folder / "player.log";
    EXPECT_IN_CHILD(folder, {
        unsetenv(kLogFileEnvironmentVariable);
        ApplicationSettings settings;
        settings.writeLogFile = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetLogFilePath(path.c_str());
        SetLogHook(nullptr);
        // Before the frames run every record is printed.
        LogMessage("before", 0, "Agent.cpp", 7, 1);
        LogMessage("before", 0, "Agent.cpp", 7, 1);
        SetRepeatedErrorFolding(true);
        for (int frame = 0; frame < 33; ++frame)
        {
            // The first pass prints this record; the other 32 are added to its count.
            LogMessage("per frame", 0, "Agent.cpp", 47, 1);
            // The same text from another line is another error.
            LogMessage("per frame", 0, "Agent.cpp", 48, 1);
            LogMessage("a warning", 0, "Agent.cpp", 9, 0x200);
        }
        const size_t receivedWhileFolding = g_Seen.entries.size();
        SetRepeatedErrorFolding(false);
        CloseLog();
        const std::string text = ReadFile(path);
        // The lines that begin with the text (a record's printed line).
        auto count = [&text](const std::string& what) {
            size_t n = 0;
            // A hit counts at the start of the text or right after a newline. The closing list
            // also contains "per frame" at the end of a line, but in the middle of it, and must
            // not be taken for a printed record.
            for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
                n += at == 0 || text[at - 1] == '\n' ? 1 : 0;
            return n;
        };
        // Warnings are not folded; the entry hook still saw every record.
        return count("before\n") == 2 && count("per frame\n") == 2 && count("a warning\n") == 33 &&
               receivedWhileFolding == 2 + 3 * 33 &&
               text.find("The error \"per frame\" (file: Agent.cpp, line: 47) came 32 more times.\n") !=
                   std::string::npos &&
               text.find("The error \"per frame\" (file: Agent.cpp, line: 48) came 32 more times.\n") !=
                   std::string::npos &&
               text.find("Error line, 2 times: before\nError line, 66 times: per frame\n") != std::string::npos &&
               text.find("The run logged 68 error lines.\n") != std::string::npos;
    });
}

TEST_F(LogOutputTest, TheViewerGetsTheLogPathAsOneArgument)
{
    TempDir folder;
    const std::string opener = folder / "xdg-open";
    const std::string record = folder / "arguments.txt";
    {
        // A script takes the place of the system's opener and writes each argument followed by a
        // bar. It writes to a second name and then renames it, so the file the test waits for is
        // complete when it appears. The inner scope closes the stream first, because Linux refuses
        // to run a file that is still open for writing.
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << record << ".part'\nmv '" << record << ".part' '"
               << record << "'\n";
    }
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The folder goes in front of the search path so that the script is found before an installed
    // opener. The old value is put back before the assertion, which could otherwise leave the test
    // with the changed path.
    setenv("PATH", (folder.Path().string() + ":" + savedPath).c_str(), 1);
    unsetenv(kLogFileEnvironmentVariable);
    const std::string marker = folder / "ran";
    // The name holds a space, quotes and semicolons. If a shell were to parse it, the touch
    // command would create the marker file; passed as one argument, it comes back unchanged with a
    // single bar behind it.
    const std::string hostile = folder / "a b.log\"; touch " + marker + "; echo \"";
    SetLogFilePath(hostile.c_str());
    const bool opened = OpenLogFileInViewer();
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(opened);
    // The viewer runs as a process of its own and may finish after the call has returned, so the
    // test waits up to 10 seconds for its file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ReadFile(record), hostile + "|");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

} // namespace
