/*
 * Checks how reports travel to registered handlers: selection by severity mask, newest-first
 * delivery, the limit of four handlers per severity, removal and message formatting. The test
 * handlers append their names to a shared log, and the first also keeps its arguments, so a test
 * registers, reports and then reads back order and content. Registrations outlive a test, so the
 * fixture clears the logs beforehand and unregisters its handlers afterwards.
 */
#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The order in which handlers ran, by name, and what they answer.
std::vector<std::string>& HandlerLog()
{
    static std::vector<std::string> log;
    return log;
}
std::vector<RecordedReports::Report>& HandlerArguments()
{
    static std::vector<RecordedReports::Report> arguments;
    return arguments;
}
// Handlers are plain function pointers without state of their own, so the answer of the second one
// is switched through this global. SetUp restores it to true.
bool g_SecondAnswer = true;

bool FirstHandler(int32_t severity, int32_t reserved, const char* text)
{
    HandlerLog().push_back("first");
    HandlerArguments().push_back({severity, reserved, text});
    return true;
}
bool SecondHandler(int32_t, int32_t, const char*)
{
    HandlerLog().push_back("second");
    return g_SecondAnswer;
}
bool ThirdHandler(int32_t, int32_t, const char*)
{
    HandlerLog().push_back("third");
    return true;
}
bool FourthHandler(int32_t, int32_t, const char*)
{
    HandlerLog().push_back("fourth");
    return true;
}
bool FifthHandler(int32_t, int32_t, const char*)
{
    HandlerLog().push_back("fifth");
    return true;
}

// Five handlers are one more than a severity accepts. TearDown walks this array, so a new test
// handler has to be added here to be removed after each test.
constexpr ReportHandler kAllHandlers[] = {FirstHandler, SecondHandler, ThirdHandler, FourthHandler, FifthHandler};

class LightingReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordedReports::All().clear();
        HandlerLog().clear();
        HandlerArguments().clear();
        g_SecondAnswer = true;
        // Warnings about the handler lists are watched on their own list.
        RegisterReportHandler(RecordedReports::Handler, 8);
    }
    void TearDown() override
    {
        // 0xFF covers every severity bit. Handlers that a test never registered are simply not
        // found.
        for (ReportHandler handler : kAllHandlers)
            UnregisterReportHandler(handler, 0xFF);
        UnregisterReportHandler(RecordedReports::Handler, 0xFF);
    }
};

TEST_F(LightingReportTest, EachSeverityReachesItsHandlersUnlessDisabled)
{
    struct Case
    {
        int32_t severity;
        bool enabled;
    };
    // Severity 2 is the disabled one: registering for it succeeds, but nothing is delivered.
    const Case cases[] = {{1, true}, {2, false}, {4, true}, {8, true}, {16, true}, {32, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.severity);
        HandlerLog().clear();
        HandlerArguments().clear();
        ASSERT_TRUE(RegisterReportHandler(FirstHandler, uint32_t(c.severity)));
        EXPECT_EQ(IsReportSeverityEnabled(c.severity), c.enabled);
        // The result is true in both cases, either because the handler answers true or because
        // none is asked.
        EXPECT_TRUE(LightingReport(c.severity, "value %d", 7));
        if (c.enabled)
        {
            ASSERT_EQ(HandlerArguments().size(), 1u);
            EXPECT_EQ(HandlerArguments()[0].severity, c.severity);
            EXPECT_EQ(HandlerArguments()[0].reserved, 0);
            EXPECT_EQ(HandlerArguments()[0].text, "value 7");
        }
        else
        {
            EXPECT_TRUE(HandlerArguments().empty());
        }
        // Removed in each round so that the next severity starts without this handler.
        UnregisterReportHandler(FirstHandler, 0xFF);
    }
    // The index is the position of the severity's single bit: 32 is 2^5 and gives 5, while 64 lies
    // past the last severity and gives -1.
    EXPECT_EQ(ReportSeverityIndex(1), 0);
    EXPECT_EQ(ReportSeverityIndex(32), 5);
    EXPECT_EQ(ReportSeverityIndex(64), -1);
}

TEST_F(LightingReportTest, HandlersRunNewestFirstAndOneFalseMakesTheResultFalse)
{
    // With no handler registered for the severity the result is true.
    EXPECT_TRUE(LightingReport(16, "nobody listens"));
    RegisterReportHandler(FirstHandler, 16);
    RegisterReportHandler(SecondHandler, 16);
    RegisterReportHandler(ThirdHandler, 16);
    // The false comes from the middle of the list, and the first handler still runs after it, so
    // delivery does not stop early.
    g_SecondAnswer = false;
    EXPECT_FALSE(LightingReport(ReportSeverity::Error, "x"));
    EXPECT_EQ(HandlerLog(), (std::vector<std::string>{"third", "second", "first"}));
}

TEST_F(LightingReportTest, AFifthHandlerIsRefusedWithOneWarningWhileOtherSeveritiesProceed)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(RegisterReportHandler(kAllHandlers[i], 16));
    // Severity 16 is full but 4 has room. The call answers false because one part failed, yet the
    // handler is kept for 4.
    EXPECT_FALSE(RegisterReportHandler(FifthHandler, 16 | 4));
    EXPECT_EQ(RecordedReports::Count(8), 1);
    LightingReport(16, "x");
    EXPECT_EQ(HandlerLog(), (std::vector<std::string>{"fourth", "third", "second", "first"}));
    HandlerLog().clear();
    LightingReport(4, "x");
    EXPECT_EQ(HandlerLog(), (std::vector<std::string>{"fifth"}));
}

TEST_F(LightingReportTest, RegisteringAgainMovesTheHandlerToTheFront)
{
    RegisterReportHandler(FirstHandler, 16);
    RegisterReportHandler(SecondHandler, 16);
    // A repeated registration succeeds with a warning. The log then shows the handler once, so the
    // old entry was moved and not duplicated.
    EXPECT_TRUE(RegisterReportHandler(FirstHandler, 16));
    EXPECT_EQ(RecordedReports::Count(8), 1);
    LightingReport(16, "x");
    EXPECT_EQ(HandlerLog(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(LightingReportTest, UnregisteringRemovesEveryOccurrenceAndTheRestKeepWorking)
{
    // 63 is the sum of all six severities, 1 + 2 + 4 + 8 + 16 + 32.
    RegisterReportHandler(FirstHandler, 63);
    RegisterReportHandler(SecondHandler, 63);
    EXPECT_TRUE(UnregisterReportHandler(FirstHandler, 63));
    EXPECT_FALSE(UnregisterReportHandler(FirstHandler, 63));
    // Severity 2 is left out because it is disabled and would deliver nothing.
    for (int32_t severity : {1, 4, 8, 16, 32})
    {
        HandlerLog().clear();
        LightingReport(severity, "x");
        EXPECT_EQ(HandlerLog(), (std::vector<std::string>{"second"})) << severity;
    }
    // Only the low 8 bits of a mask count.
    EXPECT_TRUE(RegisterReportHandler(ThirdHandler, 0x100 | 16));
    HandlerLog().clear();
    LightingReport(16, "x");
    EXPECT_EQ(HandlerLog(), (std::vector<std::string>{"third", "second"}));
    // The low 8 bits of 0x1000 are all 0, so nothing is removed and the answer is false although
    // the handler is registered.
    EXPECT_FALSE(UnregisterReportHandler(ThirdHandler, 0x1000));
}

TEST_F(LightingReportTest, LongMessagesAreCutAndTerminated)
{
    RegisterReportHandler(FirstHandler, 16);
    // The text must stay longer than kReportMessageLimit for the cut to happen. The terminator is
    // not counted in that limit.
    const std::string text(9000, 'a');
    LightingReport(16, "%s", text.c_str());
    ASSERT_EQ(HandlerArguments().size(), 1u);
    EXPECT_EQ(HandlerArguments()[0].text.size(), size_t(kReportMessageLimit));
}

TEST_F(LightingReportTest, AnInvalidSeverityIsNamedInAWarningAndDeliveredAsTheFirst)
{
    // Severity 64 has no list of its own, so the handler registers for 1, where such a report is
    // delivered.
    RegisterReportHandler(FirstHandler, 1);
    LightingReport(64, "odd");
    ASSERT_EQ(RecordedReports::Count(8), 1);
    EXPECT_NE(RecordedReports::All()[0].text.find("64"), std::string::npos);
    ASSERT_EQ(HandlerArguments().size(), 1u);
    // The handler receives the severity the caller passed, not the 1 whose list was used.
    EXPECT_EQ(HandlerArguments()[0].severity, 64);
    EXPECT_EQ(HandlerArguments()[0].text, "odd");
}

} // namespace
