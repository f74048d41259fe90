// C# scripts hear the speech recognizers' events on Mono, driven by the
// scripted speech runtime: a dictation's hypothesis, result and completion, a
// keyword recognizer's phrase with its confidence, timing and meanings, and
// the phrase-recognition system's status changes and errors. Mono starts once
// per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/SpeechBindings.h"
#include "core/threads/EventQueue.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "platform/speech/ScriptedSpeechPlatform.h"
#include "platform/speech/SpeechCommandSystem.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace
{

constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class SpeechEventMonoWorld : public MonoScriptWorld
{
public:
    explicit SpeechEventMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        queue = EnsureEventQueue();
        ResetSpeechRecognitionSupport();
        platform.Install();
        RegisterSpeechBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~SpeechEventMonoWorld()
    {
        SpeechCommandSystem::DestroyInstance();
        Settle();
        DestroyRoots();
        platform.Uninstall();
        ResetSpeechRecognitionSupport();
        SetSpeechScriptCallbacks({});
        GetTypeRegistry()->CallCleanupHooks();
    }
    // Lets the runtime complete what it was asked and dispatches the events, until both are quiet.
    void Settle()
    {
        for (int i = 0; i < 16; ++i)
        {
            platform.WaitIdle();
            queue->Dispatch();
        }
    }

    EventQueue* queue = nullptr;
    ScriptedSpeechPlatform platform;
};

std::string Call(ScriptClass* scenario, const char* name)
{
    return CallForText(scenario, name, std::vector<ScriptObject*>{});
}

TEST(SpeechEventsOnMono, ScriptsHearDictationKeywordAndSystemEvents)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<SpeechEventMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("SpeechEventScenario");
        ASSERT_NE(scenario, nullptr);
        EXPECT_EQ(Call(scenario, "ListenToTheSystem"), "listening");

        // A dictation: what the user is saying, then the final text with its
        // confidence, then the end of the session.
        EXPECT_EQ(Call(scenario, "StartDictation"), "started");
        world->Settle();
        EXPECT_EQ(Call(scenario, "DictationStatus"), "Running");
        ScriptedSpeechPlatform::Recognizer* dictation = world->platform.GetRecognizer();
        ASSERT_NE(dictation, nullptr);
        dictation->Hypothesize("lights");
        auto* said = new ScriptedSpeechPlatform::Result(nullptr, 1, "lights on");
        dictation->Recognize(said);
        said->Release();
        // Low confidence is below the dictation's medium minimum: not reported.
        auto* unsure = new ScriptedSpeechPlatform::Result(nullptr, 2, "nights on");
        dictation->Recognize(unsure);
        unsure->Release();
        dictation->EndSession(7);
        world->Settle();
        EXPECT_EQ(Call(scenario, "Calls"), "hypothesis lights,result lights on Medium,complete TimeoutExceeded");
        EXPECT_EQ(Call(scenario, "DictationStatus"), "Stopped");
        EXPECT_EQ(Call(scenario, "DisposeDictation"), "disposed");
        world->Settle();

        // A dictation whose constraint does not compile reports the error and fails.
        world->platform.compileStatus = 3;
        EXPECT_EQ(Call(scenario, "StartDictation"), "started");
        world->Settle();
        world->platform.compileStatus = 0;
        EXPECT_EQ(Call(scenario, "Calls"), "error The dictation constraint did not compile 0");
        EXPECT_EQ(Call(scenario, "DictationStatus"), "Failed");
        EXPECT_EQ(Call(scenario, "DisposeDictation"), "disposed");
        world->Settle();

        // A keyword recognizer's start starts the phrase system, whose status
        // change reaches the static event.
        EXPECT_EQ(Call(scenario, "StartKeywords"), "running");
        world->Settle();
        EXPECT_EQ(Call(scenario, "Calls"), "status Running");
        ScriptedSpeechPlatform::Recognizer* session = world->platform.GetRecognizer();
        ASSERT_NE(session, nullptr);
        const CommandRecognizer* builtin = GetSpeechCommandSystem()->GetBuiltinRecognizer();
        SpeechConstraint* keywords = nullptr;
        for (SpeechConstraint* constraint : session->GetConstraints())
            if (!builtin || constraint != builtin->constraint)
                keywords = constraint;
        ASSERT_NE(keywords, nullptr);

        auto* phrase = new ScriptedSpeechPlatform::Result(static_cast<ScriptedSpeechPlatform::Constraint*>(keywords),
                                                          1, "lights on");
        phrase->SetSemantics({{"room", {"hall"}}, {"state", {"on", "bright"}}});
        session->Recognize(phrase);
        phrase->Release();
        auto* plain = new ScriptedSpeechPlatform::Result(static_cast<ScriptedSpeechPlatform::Constraint*>(keywords),
                                                         2, "lights off");
        session->Recognize(plain);
        plain->Release();
        world->Settle();
        // The scripted runtime's phrases start at date-time 1000 and last 500 units.
        EXPECT_EQ(Call(scenario, "Calls"),
                  "phrase lights on Medium room=hall;state=on|bright 1000 500,phrase lights off Low none 1000 500");

        // A session lost to the microphone is an error of the system, which fails.
        session->EndSession(10);
        world->Settle();
        EXPECT_EQ(Call(scenario, "Calls"), "system error MicrophoneUnavailable,status Failed");
        EXPECT_EQ(Call(scenario, "DisposeKeywords"), "disposed");
        world->Settle();
        SpeechCommandSystem::DestroyInstance();
        world->Settle();
        EXPECT_EQ(Call(scenario, "Calls"), "status Stopped");
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
