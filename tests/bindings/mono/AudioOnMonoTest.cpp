// A C# script drives the audio bindings through the engine assembly's audio
// classes on Mono: a clip it makes and fills, a sound emitter it plays, stops
// and tunes, and a recording from the null capture device it reads back.
// Mono starts once per process, so ctest runs the case alone.

#include "MonoScriptWorld.h"
#include "ScenarioCalls.h"

#include "app/UserAuthorization.h"
#include "audio/components/SoundEmitter.h"
#include "audio/engine/AudioManager.h"
#include "audio/module/AudioBindingTables.h"
#include "audio/module/AudioModule.h"
#include "bindings/AudioBindings.h"
#include "bindings/KeyframeCurveBindings.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "object/managed/ScriptHandles.h"
#include "platform/audio/AudioEngine.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/script/ScriptWrappers.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Runs one script scenario against an audio manager that the world class builds by hand. The
// world's constructor registers types and bindings, loads the scripts, sets the engine controls
// and only then wakes the manager; the destructor takes these down again. The script answers in
// lines of text, compared as a set so that their order does not count, and native getters or calls
// follow up between the script's steps. The world lives in an inner block because its destructor
// still needs the script runtime, which the case shuts down afterwards.
constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

class AudioMonoWorld : public MonoScriptWorld
{
public:
    explicit AudioMonoWorld(const fs::path& data) : MonoScriptWorld(data)
    {
        // The lookup guards against registering the audio classes a second time when the type
        // registry already holds them.
        if (!FindTypeById(kSoundEmitterClassId))
            RegisterAudioClasses();
        InitTypes();
        InstallAudioScriptBindings();
        RegisterAudioBindings();
        RegisterKeyframeCurveBindings();
        LoadScripts(kBindingTestAssemblyName);
        // The engine on the capture output, the null capture device its only recorder.
        GetUserAuthorization().granted = kUserAuthorizationMicrophone;
        // This reference leads to state shared by the whole process, so it is cleared first and
        // only three fields then differ from their defaults. It has to be filled before the
        // manager is reset and woken below.
        AudioEngineTestControls& controls = GetAudioEngineTestControls();
        controls = {};
        controls.autoIsCapture = true;
        controls.driverCount = 1;
        controls.alsaRecordDevices = false;
        manager = static_cast<AudioManager*>(
            CreateObjectOfType(FindTypeById(kAudioManagerClassId), 0, MemoryCategory::Default, 0));
        manager->Reset();
        SetManager(kAudioManagerSlot, manager);
        manager->WakeAfterLoad(0);
    }
    ~AudioMonoWorld()
    {
        DestroyRoots();
        // The slot is emptied before the manager is shut down and destroyed, so no lookup through
        // it can reach a dying object.
        SetManager(kAudioManagerSlot, nullptr);
        manager->Shutdown();
        DestroySceneObject(manager);
        GetAudioEngineTestControls() = {};
        GetTypeRegistry()->CallCleanupHooks();
    }

    AudioManager* manager = nullptr;
};

TEST(AudioOnMono, AScriptPlaysAnEmitterFillsAClipAndRecordsFromTheNullMicrophone)
{
    TempDir temp;
    const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_BINDING_TEST_ASSEMBLY, kBindingTestAssemblyName);
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<AudioMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ASSERT_NE(world->manager->GetEngineSystem(), nullptr);
        ScriptClass* scenario = world->ScriptsClass("AudioScenario");
        ASSERT_NE(scenario, nullptr);
        auto* emitter = MonoScriptWorld::Add<SoundEmitter>(world->Node(Vector3(0, 0, 0)));

        const std::string played = CallForText(scenario, "Emitter", GetOrCreateScriptObject(emitter));
        EXPECT_EQ(Lines(played), (std::set<std::string>{"clip=SoundClip,4800,2,48000,0.10", "data=True,True,-0.50,0.38",
                                                        "badData=ArgumentException,ArgumentException,none",
                                                        "sameClip=True", "mix=0.25,2.00", "played=True",
                                                        "stopped=False", "oneShotWithoutClip=none",
                                                        "nullEmitter=NullReferenceException"}))
            << played;
        EXPECT_FLOAT_EQ(emitter->GetVolume(), 0.25f);
        // The id is read while the emitter still refers to the clip; after SetClip(nullptr) the
        // emitter no longer leads to it, and the clip is then destroyed through its id.
        const InstanceId clip = emitter->GetClipId();
        emitter->SetClip(nullptr);
        DestroyObjectById(clip);

        const std::string started = CallForText(scenario, "StartRecording", nullptr);
        EXPECT_EQ(Lines(started), (std::set<std::string>{"devices=True", "refused=True,True",
                                                         "recording=True,8000,1,8000,1.00", "caps=True"}))
            << started;
        // Capture is moved on by hand between the two script calls: the recording has been started
        // by then, and ReadRecording expects an advanced position. A result of 0 is the one
        // accepted.
        ASSERT_EQ(world->manager->GetEngineSystem()->captureBlocks(4), 0);
        const std::string recorded = CallForText(scenario, "ReadRecording", nullptr);
        EXPECT_EQ(Lines(recorded), (std::set<std::string>{"advanced=True", "peak=0.50", "ended=False"})) << recorded;

        ScriptObject* exception = nullptr;
        // The scenario hands back its recording so that the native object behind the wrapper can
        // be destroyed while the world still exists; a null result has nothing to destroy.
        ScriptObject* recording = GetScriptRuntimeApi().InvokeMethod(
            FindScriptMethod(scenario, "Recording", 0).method, nullptr, nullptr, &exception);
        if (recording)
            DestroySceneObject(static_cast<SceneObject*>(GetScriptWrapperTarget(recording)));
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

} // namespace
