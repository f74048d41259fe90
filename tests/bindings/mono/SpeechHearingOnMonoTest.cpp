// C# scripts hear synthesised recordings through the system's recogniser on
// Mono: a keyword recognizer its phrase, then a dictation its sentence and its
// end after the silence. Mono starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "bindings/SpeechBindings.h"
#include "core/threads/EventQueue.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "platform/speech/PocketSphinxSpeechPlatform.h"
#include "platform/speech/SpeechCommandSystem.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// Shared by the data folder set-up and LoadScripts, which must name the same assembly.
constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

std::string Recording(const char* name)
{
    return std::string(GANNET_SPEECH_FIXTURES) + "/" + name;
}

// Runs the speech bindings on the system's own platform, fed from recordings. Results arrive in
// their own time, so the test polls with a deadline instead of settling a fixed number of rounds.
class SpeechHearingMonoWorld : public MonoScriptWorld
{
public:
    explicit SpeechHearingMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        queue = EnsureEventQueue();
        // The platform is chosen before InitWinRt and before recognition support is reset, so both
        // steps already find it in place.
        SetSpeechPlatform(GetSystemSpeechPlatform());
        InitWinRt();
        ResetSpeechRecognitionSupport();
        RegisterSpeechBindings();
        LoadScripts(kBindingTestAssemblyName);
    }
    ~SpeechHearingMonoWorld()
    {
        // The command system goes first and the queue is dispatched once more, so events left from
        // its end are delivered before the platform and the script callbacks are taken away.
        SpeechCommandSystem::DestroyInstance();
        queue->Dispatch();
        DestroyRoots();
        SetSpeechPlatform(nullptr);
        LoadWinRtEntryPoints();
        SetSpeechAudioRecording(nullptr);
        ResetSpeechRecognitionSupport();
        SetSpeechScriptCallbacks({});
        GetTypeRegistry()->CallCleanupHooks();
    }
    // Dispatches events until the script's calls hold the text or the seconds pass.
    std::string WaitFor(ScriptClass* scenario, const char* text, double seconds)
    {
        // Holds the last report read, which is returned on a timeout too, so a failed comparison
        // shows how far the script got. With no time to wait it stays empty.
        std::string calls;
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until)
        {
            // Events are delivered from this loop, on the test's thread; without the dispatch the
            // script's calls would not grow while waiting.
            queue->Dispatch();
            calls = CallForText(scenario, "Calls", std::vector<ScriptObject*>{});
            // A partial match ends the wait, so the text should belong to the last event expected;
            // the caller then compares the whole report.
            if (calls.find(text) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return calls;
    }

    EventQueue* queue = nullptr;
};

std::string Call(ScriptClass* scenario, const char* name)
{
    return CallForText(scenario, name, std::vector<ScriptObject*>{});
}

// The recording is set before each recogniser starts, and the keyword recogniser is stopped before
// the dictation begins.
TEST(SpeechHearingOnMono, ScriptsHearAKeywordAndADictatedSentence)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<SpeechHearingMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* scenario = world->ScriptsClass("SpeechHearingScenario");
        ASSERT_NE(scenario, nullptr);

        SetSpeechAudioRecording(Recording("keyword.wav").c_str());
        EXPECT_EQ(Call(scenario, "ListenForKeywords"), "Running");
        EXPECT_EQ(world->WaitFor(scenario, "phrase", 30), "phrase open the door Medium");
        EXPECT_EQ(Call(scenario, "StopKeywords"), "Stopped");

        SetSpeechAudioRecording(Recording("dictation.wav").c_str());
        EXPECT_EQ(Call(scenario, "Dictate"), "started");
        // The script's calls add up across both halves, so the keyword's phrase is still at the
        // front here. Waiting for "phrase" again would return at once; "complete" comes only with
        // the dictation's end.
        EXPECT_EQ(world->WaitFor(scenario, "complete", 30),
                  "phrase open the door Medium,hypothesis,result the president said,complete TimeoutExceeded");
        EXPECT_EQ(Call(scenario, "DisposeDictation"), "Stopped");
        // Delivers what the disposal may have queued while the scripts are still loaded.
        world->queue->Dispatch();
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
