/*
 * Drives the speech command system over a scripted platform and compares three traces: what the
 * script callbacks received, what the platform was asked to do, and the system's own status. The
 * callbacks all write into one global record, which the fixture clears before each of its tests.
 * Work is queued rather than done at once, so a test acts, calls Settle, and only then checks.
 * TakeCalls hands over the platform calls made since it was last asked, so each expectation covers
 * one step.
 */
#include "platform/speech/ScriptedSpeechFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

struct Phrase
{
    int32_t handle;
    std::string text;
    int32_t confidence;
    bool meanings;
};

struct Seen
{
    std::vector<int32_t> errors;
    std::vector<int32_t> statuses;
    std::vector<std::string> exceptions;
    std::vector<Phrase> phrases;
};
// The recording lambdas capture nothing, so what they see has to go to a place that outlives any
// single test object.
Seen g_Seen;

SpeechScriptCallbacks RecordingCallbacks()
{
    SpeechScriptCallbacks c;
    // The text arrives as 16-bit units with a length. Each unit is narrowed to a char, which keeps
    // the ASCII phrases used here intact. Of the meanings only their presence is kept.
    c.phraseRecognized = [](int32_t handle, const uint16_t* text, uint32_t length, int32_t confidence,
                            void* meanings, int64_t, int64_t) {
        g_Seen.phrases.push_back({handle, std::string(text, text + length), confidence, meanings != nullptr});
    };
    c.phraseSystemError = [](int32_t code) { g_Seen.errors.push_back(code); };
    c.statusChanged = [](int32_t status) { g_Seen.statuses.push_back(status); };
    c.raiseException = [](const char* text) { g_Seen.exceptions.push_back(text); };
    return c;
}

const uint16_t kHello[] = {'h', 'e', 'l', 'l', 'o', 0};
const uint16_t* const kWords[] = {kHello};

class SpeechFixture : public ScriptedSpeechFixture
{
protected:
    void SetUp() override
    {
        g_Seen = Seen{};
        Begin(RecordingCallbacks());
    }
    // Recognizers go before End, which destroys the system and then uninstalls the platform. A
    // test that hands a recognizer away must take it out of m_Made, or it would be destroyed
    // twice.
    void TearDown() override
    {
        for (CommandRecognizer* r : m_Made)
            CommandRecognizer::Destroy(r);
        End();
    }
    CommandRecognizer* Make(int32_t handle, int32_t minimumConfidence)
    {
        const char* error = nullptr;
        CommandRecognizer* r = CreateWordListRecognizer(handle, kWords, 1, minimumConfidence, &error);
        EXPECT_NE(r, nullptr) << error;
        m_Made.push_back(r);
        return r;
    }
    // A system running with one started script recognizer.
    CommandRecognizer* Running()
    {
        // The 2 in "compile 2" counts this recognizer and the built-in one. Taking the calls here
        // leaves a test with only those it causes itself.
        CommandRecognizer* r = Make(7, 2);
        r->Start();
        Settle();
        EXPECT_EQ(m_Platform.TakeCalls(), Calls({"compile 2", "start"}));
        return r;
    }
    SpeechCommandSystem* System() { return GetSpeechCommandSystem(); }

    // Script recognizers still alive at the end.
    std::vector<CommandRecognizer*> m_Made;
};

TEST(SpeechSupportTest, WithoutRuntimeEverythingReportsNotSupported)
{
    g_Seen = Seen{};
    // No fixture is used, so the missing platform, the callbacks and the final cleanup are all set
    // up by hand. Creating a recognizer reports through its error argument, while starting the
    // system raises a script exception with the same text.
    SetSpeechPlatform(nullptr);
    InitWinRt();
    ResetSpeechRecognitionSupport();
    SetSpeechScriptCallbacks(RecordingCallbacks());
    const char* error = nullptr;
    EXPECT_EQ(CreateWordListRecognizer(1, kWords, 1, 0, &error), nullptr);
    EXPECT_STREQ(error, kSpeechNotSupportedText);
    GetSpeechCommandSystem()->Start();
    EXPECT_EQ(g_Seen.exceptions, std::vector<std::string>({kSpeechNotSupportedText}));
    EXPECT_EQ(GetSpeechCommandSystem()->GetStatus(), 0);
    SpeechCommandSystem::DestroyInstance();
    SetSpeechScriptCallbacks({});
    ResetSpeechRecognitionSupport();
}

TEST(SpeechSupportTest, RecognitionStatusesMapToScriptErrorCodes)
{
    // Each pair is a recognition status and the script code it becomes. Statuses 5, 6 and 8 and
    // the values outside the range, 11 and -1, all end as 9. Status 10 becomes 8, which the
    // session end test relies on.
    const int32_t expected[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 9}, {6, 9},
                                   {7, 6}, {8, 9}, {9, 7}, {10, 8}, {11, 9}, {-1, 9}};
    for (const auto& e : expected)
        EXPECT_EQ(SpeechErrorCodeForStatus(e[0]), e[1]) << e[0];
}

TEST_F(SpeechFixture, FirstStartCompilesThenStartsTheSession)
{
    Running();
    EXPECT_EQ(System()->GetStatus(), 1);
    EXPECT_TRUE(System()->IsSessionStarted());
    EXPECT_EQ(System()->GetActiveCount(), 2); // with the built-in recognizer
    EXPECT_EQ(g_Seen.statuses, std::vector<int32_t>({1}));
}

TEST_F(SpeechFixture, ANewRecognizerPausesRecompilesAndResumes)
{
    Running();
    // Handle 8 is never started, yet making it is enough to compile again: two script recognizers
    // and the built-in one give 3.
    Make(8, 0);
    Settle();
    EXPECT_EQ(m_Platform.TakeCalls(), Calls({"pause", "compile 3", "resume"}));
    EXPECT_EQ(System()->GetStatus(), 1);
}

TEST_F(SpeechFixture, FailedResumeFailsTheSystemUntilStart)
{
    Running();
    // Set before the new recognizer is made, because that is what sets off the pause, compile and
    // resume chain.
    m_Platform.failResume = true;
    Make(8, 0);
    Settle();
    EXPECT_EQ(g_Seen.errors, std::vector<int32_t>({9}));
    EXPECT_EQ(System()->GetStatus(), 2);
    // The chain went on after the failure, so the restart does not wait for it.
    m_Platform.failResume = false;
    m_Platform.TakeCalls();
    System()->Start();
    Settle();
    EXPECT_EQ(System()->GetStatus(), 1);
    Calls calls = m_Platform.TakeCalls();
    // Stops the test before calls[0] and back() could touch an empty list. What happens between
    // the stop and the start is left open.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "stop");
    EXPECT_EQ(calls.back(), "start");
}

TEST_F(SpeechFixture, SessionEndsRestartOrFail)
{
    Running();
    // An end with status 8 is recovered by a bare "start", without compiling again or reporting an
    // error. Status 10 below is reported as error 8 and leaves the system failed.
    m_Platform.GetRecognizer()->EndSession(8);
    Settle();
    EXPECT_EQ(m_Platform.TakeCalls(), Calls({"start"}));
    EXPECT_TRUE(g_Seen.errors.empty());
    m_Platform.GetRecognizer()->EndSession(10);
    Settle();
    EXPECT_EQ(g_Seen.errors, std::vector<int32_t>({8}));
    EXPECT_EQ(System()->GetStatus(), 2);
    EXPECT_FALSE(System()->IsSessionStarted());
}

TEST_F(SpeechFixture, EventsOfAnOlderSessionChangeNothing)
{
    Running();
    // The test now holds the first session's handler and releases it after the late events.
    // Shutdown and Start put a new session in its place, so a status 10 from the old one must not
    // fail the system as it would for the current session.
    SpeechSessionHandler* old = m_Platform.GetRecognizer()->TakeSessionHandler();
    System()->Shutdown();
    System()->Start();
    Settle();
    ASSERT_EQ(System()->GetStatus(), 1);
    m_Platform.TakeCalls();
    m_Platform.Later([old] {
        old->OnSessionCompleted(10);
        old->OnActionCompleted(-1);
        old->OnCompileCompleted(3);
        old->Release();
    });
    Settle();
    EXPECT_TRUE(g_Seen.errors.empty());
    EXPECT_EQ(System()->GetStatus(), 1);
    EXPECT_TRUE(m_Platform.TakeCalls().empty());
}

TEST_F(SpeechFixture, ResultsReachTheRecognizerOfTheirConstraintOrAlternate)
{
    CommandRecognizer* lenient = Running(); // minimum confidence 2
    CommandRecognizer* strict = Make(8, 0);
    Settle();
    using Constraint = ScriptedSpeechPlatform::Constraint;
    // A constraint that belongs to no recognizer. The cases point to it, so it is released only
    // after the loop.
    auto* other = new Constraint();
    auto own = [](CommandRecognizer* r) { return static_cast<Constraint*>(r->constraint); };

    // A result goes to the recognizer owning its constraint, otherwise the alternates are tried in
    // order. Confidence 1 passes a minimum of 2, so smaller numbers are surer. With two foreign
    // alternates ahead, the third gives "7 alt2 0", but a null constraint in second place ends the
    // search before it.
    struct Case
    {
        const char* name;
        Constraint* first;
        int32_t confidence;
        std::vector<Constraint*> alternates;
        std::vector<std::string> expected;
    } cases[] = {
        {"medium to lenient", own(lenient), 1, {}, {"7 first 1"}},
        {"medium to strict", own(strict), 1, {}, {}},
        {"alternate without constraint ends the search", other, 0, {other, nullptr, own(lenient)}, {}},
        {"third alternate", other, 0, {other, other, own(lenient)}, {"7 alt2 0"}},
        {"built-in has no script", own(System()->GetBuiltinRecognizer()), 0, {own(lenient)}, {"7 alt0 0"}},
    };
    for (const Case& c : cases)
    {
        g_Seen.phrases.clear();
        auto* result = new ScriptedSpeechPlatform::Result(c.first, c.confidence, "first");
        for (size_t i = 0; i < c.alternates.size(); ++i)
        {
            // The index is part of the text, so the phrase received tells which alternate was
            // picked.
            auto* alternate =
                new ScriptedSpeechPlatform::Result(c.alternates[i], 0, ("alt" + std::to_string(i)).c_str());
            result->AddAlternate(alternate);
            alternate->Release();
        }
        m_Platform.GetRecognizer()->Recognize(result);
        result->Release();
        Settle();
        std::vector<std::string> got;
        for (const Phrase& p : g_Seen.phrases)
        {
            got.push_back(std::to_string(p.handle) + " " + p.text + " " + std::to_string(p.confidence));
            EXPECT_FALSE(p.meanings);
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
    other->Release();
    EXPECT_EQ(System()->GetStatus(), 1);
}

TEST_F(SpeechFixture, RepeatedStartAndStopOnlyWarn)
{
    CommandRecognizer* r = Running();
    LogCapture log;
    // Running has already started r, so this Start and the second Stop are the redundant ones.
    // Four calls should therefore leave two records, and only the built-in recognizer stays
    // active.
    r->Start();
    r->Stop();
    r->Stop();
    Settle();
    std::vector<int> lines;
    for (const auto& record : LogCapture::Records())
    {
        lines.push_back(record.line);
        EXPECT_EQ(record.mode, 512u);
    }
    EXPECT_EQ(lines, std::vector<int>({287, 306}));
    EXPECT_EQ(System()->GetActiveCount(), 1);
    EXPECT_EQ(System()->GetStatus(), 1);
}

TEST_F(SpeechFixture, DisposeRemovesTheRecognizerAtDispatch)
{
    CommandRecognizer* r = Running();
    PostCommandRecognizerDispose(r, -1);
    // The posted disposal takes over the recognizer, so TearDown must not destroy it again.
    // Afterwards only the built-in one is left to compile.
    m_Made.clear();
    Settle();
    EXPECT_EQ(System()->GetActiveCount(), 1);
    EXPECT_EQ(m_Platform.TakeCalls(), Calls({"pause", "compile 1", "resume"}));
}

} // namespace

namespace {

TEST_F(SpeechFixture, GrammarRecognizersOpenTheirFileFirst)
{
    TempDir dir;
    std::string path = (dir.Path() / "commands.grxml").string();
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the recognizer opens the file.
    std::ofstream(path) << "<grammar/>";
    const char* error = nullptr;
    CommandRecognizer* grammar = CreateGrammarFileRecognizer(9, path.c_str(), 1, &error);
    ASSERT_NE(grammar, nullptr) << error;
    m_Made.push_back(grammar);
    grammar->Start();
    Settle();
    EXPECT_EQ(m_Platform.TakeCalls(), Calls({"compile 2", "start"}));

    EXPECT_EQ(CreateGrammarFileRecognizer(9, (dir.Path() / "missing.grxml").string().c_str(), 1, &error), nullptr);
    // 0x80070002 is the Windows result code for a file that was not found. The failure shows at
    // creation, before any start.
    EXPECT_NE(std::string(error).find("0x80070002"), std::string::npos) << error;
}

} // namespace
