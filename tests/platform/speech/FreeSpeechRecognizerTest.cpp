/*
 * Drives dictation recognizers against a scripted platform, so that results, hypotheses and
 * session ends happen exactly when a test asks for them. The fixture installs script callbacks
 * that write each event as a line of text into a global record. Settle lets posted work run, and
 * tests call it between an action and the check of its effect. TakeCalls hands over what the
 * platform was asked to do, which shows that a recognizer was compiled, started or stopped once.
 */
#include "platform/speech/FreeSpeechRecognizer.h"
#include "platform/speech/ScriptedSpeechFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

struct Seen
{
    std::vector<std::string> events;
    std::vector<std::string> exceptions;
};
// Global because the callbacks are lambdas without captures and can reach nothing else. SetUp
// empties it for each test.
Seen g_Seen;

std::string Narrow(const uint16_t* text, uint32_t length)
{
    // Cuts each 16-bit unit down to a char, which is enough for the ASCII texts used here.
    return std::string(text, text + length);
}

SpeechScriptCallbacks DictationCallbacks()
{
    // Each line starts with the script handle, so a result "medium" of confidence 1 for handle 5
    // reads "5 result medium 1".
    SpeechScriptCallbacks c;
    c.dictationCompleted = [](int32_t handle, int32_t cause) {
        g_Seen.events.push_back(std::to_string(handle) + " completed " + std::to_string(cause));
    };
    c.dictationError = [](int32_t handle, const char*, int32_t status) {
        g_Seen.events.push_back(std::to_string(handle) + " error " + std::to_string(status));
    };
    c.dictationHypothesis = [](int32_t handle, const uint16_t* text, uint32_t length) {
        g_Seen.events.push_back(std::to_string(handle) + " hypothesis " + Narrow(text, length));
    };
    c.dictationResult = [](int32_t handle, const uint16_t* text, uint32_t length, int32_t confidence) {
        g_Seen.events.push_back(std::to_string(handle) + " result " + Narrow(text, length) + " " +
                                std::to_string(confidence));
    };
    c.raiseException = [](const char* text) { g_Seen.exceptions.push_back(text); };
    return c;
}

class DictationFixture : public ScriptedSpeechFixture
{
protected:
    void SetUp() override
    {
        g_Seen = Seen{};
        Begin(DictationCallbacks());
    }
    void TearDown() override
    {
        // Disposal is only posted, so Settle has to follow it before End. A test that disposes a
        // recognizer itself must clear m_Made, or it would be disposed again here.
        for (FreeSpeechRecognizer* r : m_Made)
            PostFreeSpeechDispose(r, -1);
        Settle();
        End();
    }
    // A dictation with script handle 5 and minimum confidence 1 (medium), compiled.
    FreeSpeechRecognizer* Make(int32_t handle = 5)
    {
        const char* error = nullptr;
        FreeSpeechRecognizer* r = FreeSpeechRecognizer::Create(handle, 1, 0, &error);
        EXPECT_NE(r, nullptr) << error;
        m_Made.push_back(r);
        // Points at the scripted recognizer of the latest Make, so a second Make in a test
        // redirects it.
        m_Recognizer = m_Platform.GetRecognizer();
        Settle();
        EXPECT_EQ(m_Platform.TakeCalls(), Calls({"compile 1"}));
        return r;
    }
    // Takes the start call out of the record as well, so a test that follows sees only its own
    // calls.
    FreeSpeechRecognizer* Running()
    {
        FreeSpeechRecognizer* r = Make();
        r->Start();
        Settle();
        EXPECT_EQ(m_Platform.TakeCalls(), Calls({"start"}));
        EXPECT_EQ(r->GetStatus(), 1);
        return r;
    }

    ScriptedSpeechPlatform::Recognizer* m_Recognizer = nullptr;
    std::vector<FreeSpeechRecognizer*> m_Made;
};

TEST(DictationCauseTest, StatusesMapToCauses)
{
    // Pairs of session status and expected cause. Statuses 1, 8 and 6 have no cause of their own
    // and share 7.
    const int32_t expected[][2] = {{0, 0}, {4, 1}, {5, 2}, {7, 3}, {9, 5}, {10, 6}, {1, 7}, {8, 7}, {6, 7}};
    for (const auto& e : expected)
        EXPECT_EQ(DictationCauseForStatus(e[0]), e[1]) << e[0];
}

TEST_F(DictationFixture, ResultsAreFilteredAndHypothesesPassed)
{
    Running();
    // A lower number is a surer result: 0 is high, 1 medium, 2 low. With the minimum of 1, the
    // value 2 is dropped and 1 and 0 pass.
    for (auto [text, confidence] : {std::pair{"low", 2}, std::pair{"medium", 1}, std::pair{"high", 0}})
    {
        auto* result = new ScriptedSpeechPlatform::Result(nullptr, confidence, text);
        m_Recognizer->Recognize(result);
        // Gives up the test's own reference once the result has been handed over.
        result->Release();
    }
    m_Recognizer->Hypothesize("hel");
    Settle();
    EXPECT_EQ(g_Seen.events, std::vector<std::string>({"5 result medium 1", "5 result high 0", "5 hypothesis hel"}));
}

TEST_F(DictationFixture, SessionEndsSetStatusAndReportCauses)
{
    const struct
    {
        int32_t status;
        const char* event;
        // The recognizer's status after the end: status 10 leaves it at 2, the other two at 0.
        int32_t after;
    } cases[] = {{7, "5 completed 3", 0}, {10, "5 completed 6", 2}, {5, "5 completed 2", 0}};
    for (const auto& c : cases)
    {
        g_Seen.events.clear();
        FreeSpeechRecognizer* r = Running();
        m_Recognizer->EndSession(c.status);
        Settle();
        EXPECT_EQ(g_Seen.events, std::vector<std::string>({c.event}));
        EXPECT_EQ(r->GetStatus(), c.after) << c.status;
        PostFreeSpeechDispose(r, -1);
        // The recognizer has been posted for disposal, so TearDown must not see it.
        m_Made.clear();
        Settle();
        m_Platform.TakeCalls();
    }
}

TEST_F(DictationFixture, DictationAndPhraseRecognitionExcludeEachOther)
{
    FreeSpeechRecognizer* first = Running();
    // A second dictation may be created and compiled while the first runs. Only its Start is
    // refused, with the first of the two exceptions; the phrase system's Start raises the second.
    FreeSpeechRecognizer* second = Make(6);
    second->Start();
    GetSpeechCommandSystem()->Start();
    ASSERT_EQ(g_Seen.exceptions.size(), 2u);
    EXPECT_STREQ(g_Seen.exceptions[1].c_str(), kSpeechDictationRunningText);
    EXPECT_EQ(GetSpeechCommandSystem()->GetStatus(), 0);

    first->Stop();
    Settle();
    EXPECT_EQ(first->GetStatus(), 0);
    GetSpeechCommandSystem()->Start();
    Settle();
    ASSERT_EQ(GetSpeechCommandSystem()->GetStatus(), 1);
    // The same exclusion the other way round: the running phrase system now keeps the dictation
    // from starting.
    first->Start();
    EXPECT_EQ(g_Seen.exceptions.size(), 3u);
    EXPECT_EQ(first->GetStatus(), 0);
}

TEST_F(DictationFixture, TimeoutsAreHundredNanosecondUnits)
{
    FreeSpeechRecognizer* r = Make();
    r->SetInitialSilenceTimeout(2.5f);
    r->SetEndSilenceTimeout(0.75f);
    // One second is 10,000,000 units, so 2.5 seconds become 25,000,000 and 0.75 become 7,500,000.
    EXPECT_EQ(m_Recognizer->initialSilence, 25000000);
    EXPECT_EQ(m_Recognizer->endSilence, 7500000);
    EXPECT_FLOAT_EQ(r->GetInitialSilenceTimeout(), 2.5f);
    EXPECT_FLOAT_EQ(r->GetEndSilenceTimeout(), 0.75f);
}

TEST_F(DictationFixture, DisposingARunningDictationStopsItAndSilencesIt)
{
    FreeSpeechRecognizer* r = Running();
    // Keeps the scripted recognizer alive after the disposal, so that the late events below have
    // an object to be sent from.
    m_Recognizer->AddRef();
    PostFreeSpeechDispose(r, -1);
    m_Made.clear();
    Settle();
    EXPECT_EQ(m_Platform.TakeCalls(), Calls({"stop"}));
    // The session handler is gone, so the platform has nobody to tell.
    m_Recognizer->Hypothesize("late");
    m_Recognizer->EndSession(0);
    Settle();
    EXPECT_TRUE(g_Seen.events.empty());
    m_Recognizer->Release();
}

} // namespace
