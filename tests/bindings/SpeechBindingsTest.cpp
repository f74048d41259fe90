/*
 * Drives the speech bindings over a scripted platform, so recognisers can be created, started,
 * stopped and released without real speech input. Work moves between the platform and the event
 * queue, and Settle lets both run before a test looks at the result. Tests call Install
 * themselves, because one of them needs to run with no platform at all. Raises are checked either
 * as the native exception, through EngineRaise, or as the managed one, through NATIVE and
 * RaisedClass.
 */
#include "ServiceBindingsFixture.h"

#include "core/threads/EventQueue.h"
#include "platform/speech/FreeSpeechRecognizer.h"
#include "platform/speech/ScriptedSpeechPlatform.h"
#include "platform/speech/SpeechCommandSystem.h"
#include "bindings/SpeechBindings.h"
#include "support/LogCapture.h"

#include <string>

namespace
{

class SpeechBindingsTest : public ServiceBindingsTest
{
protected:
    void SetUp() override
    {
        ServiceBindingsTest::SetUp();
        queue = EnsureEventQueue();
        ResetSpeechRecognitionSupport();
    }
    void TearDown() override
    {
        // The order matters: the command system goes first, Settle then runs what that left queued
        // while the platform is still installed, and the platform and the base fixture follow.
        SpeechCommandSystem::DestroyInstance();
        Settle();
        if (installed)
            platform.Uninstall();
        ResetSpeechRecognitionSupport();
        SetSpeechScriptCallbacks({});
        ServiceBindingsTest::TearDown();
    }
    // Hides the base fixture's Install template within this class; the base SetUp still calls its
    // own.
    void Install()
    {
        platform.Install();
        installed = true;
        ResetSpeechRecognitionSupport();
    }
    void Settle()
    {
        // A dispatched event can give the platform new work, whose completion can queue another
        // event, so one pass is not enough. The fixed 16 rounds also end the loop if work keeps
        // coming.
        for (int i = 0; i < 16; ++i)
        {
            if (installed)
                platform.WaitIdle();
            queue->Dispatch();
        }
    }
    ScriptObject* Keywords()
    {
        ScriptObject* array = NewScriptArray(runtime.CoreClass("String"), kScriptReferenceSize, 1);
        *ScriptArrayElementRefAddress(array, 0) = Text("hello");
        return array;
    }

    EventQueue* queue = nullptr;
    ScriptedSpeechPlatform platform;
    bool installed = false;
};

// The engine exception's class and text, caught as the thunk would catch it.
template <class Call> std::pair<std::string, std::string> EngineRaise(Call call)
{
    // Returns two empty strings when nothing is raised, so comparing with an expected text also
    // proves that the raise happened.
    try
    {
        call();
    }
    catch (const ScriptRaise& raise)
    {
        return {raise.className, raise.message};
    }
    return {};
}

TEST_F(SpeechBindingsTest, WithoutSpeechCreationRaisesTheEngineExceptionWithThePlatformsText)
{
    // Start-up installed the system's recogniser: none is what this test runs on.
    SetSpeechPlatform(nullptr);
    LoadWinRtEntryPoints();
    EXPECT_EQ(SpeechIsSupported(), 0);
    FreeSpeechRecognizer* dictation = nullptr;
    const auto raised = EngineRaise([&] { SpeechCreateDictation(nullptr, 1, 0, 0, &dictation); });
    EXPECT_EQ(raised.first, kEngineExceptionName);
    EXPECT_EQ(raised.second, kSpeechNotSupportedText);
    // The raise comes before the output is assigned, so the caller's pointer stays null.
    EXPECT_EQ(dictation, nullptr);

    CommandRecognizer* recognizer = nullptr;
    ScriptObject* words = Keywords();
    const auto keyword = EngineRaise([&] { SpeechCreateKeywordRecognizer(nullptr, words, 1, &recognizer); });
    EXPECT_EQ(keyword.second, kSpeechNotSupportedText);
    EXPECT_EQ(recognizer, nullptr);
    EXPECT_EQ(EngineRaise([&] { SpeechRestartSystem(); }).second, kSpeechNotSupportedText);
    // Asking for the status does not raise without speech, unlike restarting; it answers 0.
    EXPECT_EQ(SpeechGetSystemStatus(), 0);
}

TEST_F(SpeechBindingsTest, StartingARunningRecognizerOrStoppingAStoppedOneOnlyWarns)
{
    Install();
    CommandRecognizer* recognizer = nullptr;
    ScriptObject* words = Keywords();
    ASSERT_EQ(RaisedClass([&] { NATIVE(SpeechCreateKeywordRecognizer)(nullptr, words, 1, &recognizer); }), "");
    ASSERT_NE(recognizer, nullptr);
    SpeechStartRecognizer(recognizer);
    // Starting completes through the platform and the queue, so the running state is checked after
    // Settle. Stopping, further down, shows at once.
    Settle();
    EXPECT_EQ(SpeechIsRecognizerRunning(recognizer), 1);
    {
        // The capture lives in its own block, so the count of one covers this second start alone.
        LogCapture log;
        SpeechStartRecognizer(recognizer);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
    }
    EXPECT_EQ(SpeechIsRecognizerRunning(recognizer), 1);
    SpeechStopRecognizer(recognizer);
    EXPECT_EQ(SpeechIsRecognizerRunning(recognizer), 0);
    {
        LogCapture log;
        SpeechStopRecognizer(recognizer);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
    }
    // The owner's release runs on the main thread's dispatch, not in the call.
    SpeechStartRecognizer(recognizer);
    Settle();
    // Compared as a difference, so the test does not depend on how many recognisers the system
    // holds.
    const int32_t active = GetSpeechCommandSystem()->GetActiveCount();
    SpeechReleaseRecognizerOwner(recognizer);
    EXPECT_EQ(GetSpeechCommandSystem()->GetActiveCount(), active);
    Settle();
    EXPECT_EQ(GetSpeechCommandSystem()->GetActiveCount(), active - 1);
}

TEST_F(SpeechBindingsTest, ADictationRecognizerReportsItsStatusAndTimeouts)
{
    Install();
    FreeSpeechRecognizer* dictation = nullptr;
    ASSERT_EQ(RaisedClass([&] { NATIVE(SpeechCreateDictation)(nullptr, 1, 0, 0, &dictation); }), "");
    ASSERT_NE(dictation, nullptr);
    Settle();
    SpeechSetInitialSilenceTimeout(dictation, 3.0f);
    SpeechSetAutomaticSilenceTimeout(dictation, 1.5f);
    // The time-outs are read back after the queued work has run.
    Settle();
    EXPECT_FLOAT_EQ(SpeechGetInitialSilenceTimeout(dictation), 3.0f);
    EXPECT_FLOAT_EQ(SpeechGetAutomaticSilenceTimeout(dictation), 1.5f);
    {
        LogCapture log;
        SpeechStopDictation(dictation);
        ASSERT_EQ(log.Records().size(), 1u) << "stopping a dictation that does not run warns";
        EXPECT_EQ(log.Records()[0].mode, 0x200u);
    }
    EXPECT_EQ(SpeechGetDictationStatus(dictation), dictation->GetStatus());
    SpeechDestroyDictation(dictation);
    // Lets the work left by the destruction run while the platform is still there.
    Settle();
}

// Preparing registers the dictation with the phrase system once and hands its
// platform recognizer the time-outs the script set, whatever it holds now.
TEST_F(SpeechBindingsTest, PreparingADictationRegistersItOnceAndAppliesItsStoredTimeouts)
{
    Install();
    FreeSpeechRecognizer* dictation = nullptr;
    ASSERT_EQ(RaisedClass([&] { NATIVE(SpeechCreateDictation)(nullptr, 1, 0, 0, &dictation); }), "");
    ASSERT_NE(dictation, nullptr);
    Settle();
    ScriptedSpeechPlatform::Recognizer* recognizer = platform.GetRecognizer();
    ASSERT_NE(recognizer, nullptr);
    SpeechSetInitialSilenceTimeout(dictation, 2.5f);
    SpeechSetAutomaticSilenceTimeout(dictation, 1.5f);
    // Wipes what the setters already handed over, so the values checked later must come from the
    // prepare call.
    recognizer->initialSilence = 0;
    recognizer->endSilence = 0;
    SpeechCommandSystem* system = GetSpeechCommandSystem();
    // Taken out first, so that finding it registered afterwards is the work of the prepare call.
    system->RemoveFreeSpeechRecognizer(dictation);
    NATIVE(SpeechPrepareDictation)(dictation);
    NATIVE(SpeechPrepareDictation)(dictation);
    // The platform counts ten million units to the second: 2.5 s becomes 25000000 and 1.5 s
    // becomes 15000000.
    EXPECT_EQ(recognizer->initialSilence, 25000000);
    EXPECT_EQ(recognizer->endSilence, 15000000);
    ASSERT_TRUE(system->HasFreeSpeechRecognizer(dictation));
    // One removal has to be enough: had the two prepare calls added it twice, an entry would
    // remain.
    system->RemoveFreeSpeechRecognizer(dictation);
    EXPECT_FALSE(system->HasFreeSpeechRecognizer(dictation)) << "registered twice";
    // Registered again, so that the destruction below runs on a registered dictation.
    system->AddFreeSpeechRecognizer(dictation);
    SpeechDestroyDictation(dictation);
    Settle();
}

} // namespace
