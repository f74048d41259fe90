/*
 * Runs messages through the logging calls and checks what reaches two callbacks: the record
 * output, which gets each message with its line and mode, and the hook, which gets a level, a
 * format and its arguments. The fixture installs both before each test and stores what they see in
 * two global lists that the tests then read. A table test of the mode bits needs no callbacks and
 * stands outside the fixture.
 */
#include "core/log/LogMessage.h"
#include "core/log/LogRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Captured
{
    std::string message;
    int line;
    uint32_t mode;
};

// The callbacks capture nothing, so they reach their results through these globals. SetUp empties
// both, which lets tests count from zero.
std::vector<Captured> g_Records;
std::vector<std::string> g_Lines;

class LogCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Records.clear();
        g_Lines.clear();
        SetLogRecordOutput([](const LogRecord& r) { g_Records.push_back({r.message, r.sourceLine, r.mode}); });
        SetLogHook([](int level, const char* format, va_list args) {
            // The arguments can be read only during the call, so the line is formatted here. Text
            // past 255 characters would be cut by the buffer.
            char buffer[256];
            std::vsnprintf(buffer, sizeof buffer, format, args);
            g_Lines.push_back(std::to_string(level) + ":" + buffer);
            return false;
        });
    }
    void TearDown() override
    {
        // Without this, messages logged by later tests would still land in the lists.
        SetLogRecordOutput(nullptr);
        SetLogHook(nullptr);
    }
};

TEST(LogTypeOfMode, FirstMatchingTestDecides)
{
    struct Case
    {
        uint32_t mode;
        // Modes with several bits show the order of the tests: 0x201 has the bits of 1 and 0x200
        // and is an Error, while 0x20001 also has bit 1 but is an Exception. Mode 0 matches
        // nothing and falls through to Log.
        LogType type;
    } cases[] = {
        {1, LogType::Error},          {0x11, LogType::Error},      {0x8011, LogType::Error},
        {0x200, LogType::Warning},    {4, LogType::Log},           {0x20001, LogType::Exception},
        {0x201, LogType::Error},      {0x1000, LogType::Warning},  {0x2, LogType::Assert},
        {0x200000, LogType::Assert},  {0x100000, LogType::Error},  {0x80, LogType::Warning},
        {0x40200, LogType::Warning},  {0, LogType::Log},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogTypeOfMode(c.mode), c.type) << std::hex << c.mode;
}

TEST_F(LogCapture, RecordCarriesLineAndModeToTheOutput)
{
    LogMessage("first", 0, "", 56, 1);
    ASSERT_EQ(g_Records.size(), 1u);
    EXPECT_EQ(g_Records[0].message, "first");
    EXPECT_EQ(g_Records[0].line, 56);
    EXPECT_EQ(g_Records[0].mode, 1u);
}

TEST_F(LogCapture, LogMessageFromInsideTheOutputIsDropped)
{
    // This replaces the fixture's output with one that logs again for each record. Without a guard
    // against re-entry it would call itself without end.
    SetLogRecordOutput([](const LogRecord& r) {
        g_Records.push_back({r.message, r.sourceLine, r.mode});
        LogMessage("nested", 0, "", 2, 1);
    });
    LogMessage("outer", 0, "", 1, 4);
    LogMessage("again", 0, "", 3, 4);
    ASSERT_EQ(g_Records.size(), 2u);
    EXPECT_EQ(g_Records[0].message, "outer");
    EXPECT_EQ(g_Records[1].message, "again") << "the guard is cleared after each record";
}

TEST_F(LogCapture, LogFormatPassesThroughTheHookAtLevelFive)
{
    LogFormat("value %d of %s\n", 7, "x");
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_EQ(g_Lines[0], "5:value 7 of x\n");
}

} // namespace

namespace
{

// Every line of the text is a log line of its own: blank lines are skipped,
// a carriage return before the break is dropped, and longer lines are cut.
TEST_F(LogCapture, LogTextLinesLogsEachLineWhole)
{
    // A length of -1 takes the text up to its terminator. The last line has no break of its own
    // and is still logged with one.
    LogTextLines("first\r\n\nsecond line\nthird", -1);
    ASSERT_EQ(g_Lines.size(), 3u);
    EXPECT_EQ(g_Lines[0], "5:first\n");
    EXPECT_EQ(g_Lines[1], "5:second line\n");
    EXPECT_EQ(g_Lines[2], "5:third\n");
    g_Lines.clear();
    // The length ends the text after "abcd", in the middle of a line, and that part is logged as a
    // line.
    LogTextLines("abcdef", 4);
    ASSERT_EQ(g_Lines.size(), 1u);
    EXPECT_EQ(g_Lines[0], "5:abcd\n");
}

} // namespace
