/*
 * Checks the audio module from class registration through frame hooks to the operations other code
 * calls on it. CreateAudioModule fills the interface slot and three frame hook slots,
 * RunFrameHooks reaches the hooks, and these pass the call to the module and on to the audio
 * manager if there is one. The fixture resets the engine's test controls around each test, and a
 * test that wants a manager makes it with MakeManager. Process-wide state such as the hook table,
 * the graphics device and the main thread id is saved and put back by the tests that change it.
 */
#include "audio/module/AudioModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "audio/engine/AudioManager.h"
#include "audio/engine/AudioMemory.h"
#include "audio/engine/AudioThreadCheck.h"
#include "audio/engine/SoundClip.h"
#include "audio/components/SoundEmitter.h"
#include "audio/components/SoundListener.h"
#include "object/Entity.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "core/memory/NewTagged.h"
#include "audio/module/AudioBindingTables.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "object/types/TypeRegistry.h"
#include "platform/audio/AudioEngine.h"
#include "registration/RegisterAllTypes.h"
#include "support/LogCapture.h"

#include "audio/video/VideoTexture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Looks for a plain registration: the same function, no user data and the flag for user data off.
// The cast serves the comparison only, and the function is not called through the other type.
bool ListHas(const CallbackList& list, void (*function)())
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(function) &&
            list.GetEntry(i).userData == nullptr && !list.GetEntry(i).withUserData)
            return true;
    return false;
}

// Records the calls the hooks make through the interface slot.
class RecordingModule : public AudioModuleInterface
{
public:
    void FixedUpdate() override { calls.push_back("fixed"); }
    void Update() override { calls.push_back("update"); }
    void UpdateStreamedTextures() override { calls.push_back("textures"); }
    std::vector<std::string> calls;
};

// A null device whose readiness a test can switch, to hold back the streamed texture hook.
class ReadinessDevice : public NullGraphicsDevice
{
public:
    bool IsReadyToRender() override { return ready; }
    bool ready = true;
};

class AudioModuleTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        // Cleared here and again in TearDown, so driver settings made by one test do not reach the
        // next.
        GetAudioEngineTestControls() = {};
        RegisterAllTypes();
        // The module initialisers run once per process; a later registry
        // gets the classes directly.
        if (!FindTypeById(81))
            RegisterAudioClasses();
        // The id tables are rebuilt after the possible direct registration, so that the lookups by
        // class id in the tests see those classes.
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override
    {
        // The module goes first because its operations reach into the manager. The manager is shut
        // down before it is destroyed, and the audio memory setup is replaced only after that.
        DestroyAudioModule();
        SetAudioModule(nullptr);
        if (manager)
            manager->Shutdown();
        manager.reset();
        GetAudioEngineTestControls() = {};
        AudioMemoryInitialize(nullptr, nullptr, nullptr, 0);
        ObjectSystemTest::TearDown();
    }
    // Without start the manager exists but has not been woken. With it, the engine is brought up
    // on one pretended driver.
    AudioManager& MakeManager(bool start)
    {
        manager.emplace(MemoryCategory::Default, 0);
        manager->Reset();
        if (start)
        {
            // The controls are set before WakeAfterLoad, as that is the call that brings the
            // engine up. The driver count of 1 is also what the module reports later.
            GetAudioEngineTestControls().autoIsCapture = true;
            GetAudioEngineTestControls().driverCount = 1;
            manager->WakeAfterLoad(0);
        }
        return *manager;
    }
    // Empty until MakeManager fills it, so tests that do not call it run with no manager instance
    // at all.
    std::optional<AudioManager> manager;
};

TEST_F(AudioModuleTest, RegistersTheTwentyClassesWithTheirParentsAndTheThreeCallbacks)
{
    struct Expected
    {
        int32_t id;
        int32_t parent;
        bool isAbstract;
    } const expected[] = {
        {11, 6, false},    {81, 180, false},  {82, 180, false},  {83, 271, false},  {180, 8, true},
        {271, 130, false}, {164, 181, false}, {165, 181, false}, {166, 181, false}, {167, 8, false},
        {168, 181, false}, {169, 181, false}, {170, 181, false}, {181, 8, true},    {240, 130, false},
        {273, 130, false}, {272, 130, false}, {237, 27, true},   {152, 237, false}, {158, 237, false},
    };
    // The loop indexes the table with kAudioClassCount, so a difference in size must end the test
    // before the table is overrun.
    ASSERT_EQ(std::size(expected), size_t(kAudioClassCount));
    for (int i = 0; i < kAudioClassCount; ++i)
    {
        SCOPED_TRACE(expected[i].id);
        // Row order counts as well as content. Row 4, for example, is the abstract class 180,
        // which comes after 81 and 82 although both derive from it.
        EXPECT_EQ(kAudioClassIds[i], expected[i].id) << "registration order";
        const TypeInfo* type = FindTypeById(expected[i].id);
        ASSERT_NE(type, nullptr);
        ASSERT_NE(type->parent, nullptr);
        EXPECT_EQ(type->parent->persistentClassId, expected[i].parent);
        EXPECT_EQ(type->isAbstract != 0, expected[i].isAbstract);
        // A class that was registered but not numbered would still be found by id, but it would
        // lie outside the index ranges.
        EXPECT_NE(type->classIndex, kUnnumberedClassIndex);
    }
    // Children registered before their parents are inside their parents' ranges.
    for (auto [child, parent] : {std::pair{81, 180}, {83, 271}, {164, 181}, {152, 237}})
        EXPECT_TRUE(FindTypeById(child)->IsDerivedFrom(FindTypeById(parent))) << child;

    ModuleCallbacks* callbacks = GetModuleCallbacks();
    EXPECT_TRUE(ListHas(callbacks->registerBindings, &RegisterAudioBindings));
    EXPECT_TRUE(ListHas(callbacks->createInterfaces, &CreateAudioModule));
    EXPECT_TRUE(ListHas(callbacks->destroyInterfaces, &DestroyAudioModule));
}

// A holder that says when it is destroyed.
class CountedReader : public SoundStreamReader
{
public:
    explicit CountedReader(int* destroyed) : destroyed(destroyed) {}
    // The counter belongs to the test and must outlive the reader. Each destruction adds one, so a
    // double destruction would show as well as a missing one.
    ~CountedReader() override { ++*destroyed; }
    // The reader offers no bytes and is never complete, which is enough for a clip to hold it
    // while audio is off.
    bool HasAllData() override { return false; }
    void Lock() override {}
    void Unlock() override {}
    uint32_t TotalSize() override { return 0; }
    const uint8_t* Data() override { return nullptr; }
    uint32_t BytesAvailable() override { return 0; }
    int* destroyed;
};

TEST_F(AudioModuleTest, AStreamedClipKeepsAHolderItCanUseAndDestroysOneItCannot)
{
    CreateAudioModule();
    AudioModuleInterface* module = GetAudioModule();
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->IsSupportedSoundName("music.ogg"));
    EXPECT_FALSE(module->IsSupportedSoundName("music.mid"));

    int destroyed = 0;
    LogCapture capture;
    // The reader is allocated in the audio object category and never freed by the test, because
    // the module takes it over in both outcomes.
    auto* refused = NewTagged<CountedReader>(kAudioObjectCategory, &destroyed);
    // Even a refused name uses up the reader: the result is null, the reader is already gone and
    // one record is logged. A caller must not touch or free it afterwards.
    EXPECT_EQ(module->CreateStreamedClip(refused, "notes.txt", 0, 0, 0), nullptr);
    EXPECT_EQ(destroyed, 1) << "the holder went with the clip";
    EXPECT_EQ(LogCapture::Records().size(), 1u);

    auto* kept = NewTagged<CountedReader>(kAudioObjectCategory, &destroyed);
    SoundClip* clip = module->CreateStreamedClip(kept, "music.ogg", 1, 0, 0);
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(clip->GetStreamRecord(), nullptr);
    EXPECT_EQ(clip->GetStreamRecord()->reader, kept);
    // The reader has no data to inspect, so the type can only have come from the file name.
    EXPECT_EQ(clip->GetStreamRecord()->soundType, 20);
    EXPECT_TRUE(clip->GetStreamRecord()->streamWithoutCompleteData);
    EXPECT_EQ(clip->GetStreamRecord()->loadState, 3) << "no sound while audio is off";
    // The counter stood at 1 from the refused reader, so reaching 2 here means that the kept one
    // was destroyed exactly once.
    DestroySceneObject(clip);
    EXPECT_EQ(destroyed, 2) << "the clip owns the holder it kept";
}

TEST_F(AudioModuleTest, CreateFillsTheInterfaceAndThreeSlotsAndDestroyClearsThem)
{
    CreateAudioModule();
    AudioModuleInterface* module = GetAudioModule();
    ASSERT_NE(module, nullptr);
    // The module asks for its own alignment, which the allocation has to honour.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(module) % kAudioModuleAlignment, 0u);
    EXPECT_EQ(GetFrameHook(kAudioFixedUpdateHookSlot), &AudioFixedUpdateHook);
    EXPECT_EQ(GetFrameHook(kAudioUpdateHookSlot), &AudioUpdateHook);
    EXPECT_EQ(GetFrameHook(kStreamedTextureUpdateHookSlot), &StreamedTextureUpdateHook);
    // Creating twice must not replace the module, since pointers to it may already have been
    // handed out. One destroy is then enough to clear all the slots.
    CreateAudioModule();
    EXPECT_EQ(GetAudioModule(), module) << "a second create keeps the first";
    DestroyAudioModule();
    EXPECT_EQ(GetAudioModule(), nullptr);
    for (int slot : {kAudioFixedUpdateHookSlot, kAudioUpdateHookSlot, kStreamedTextureUpdateHookSlot})
        EXPECT_EQ(GetFrameHook(slot), nullptr) << slot;
}

TEST_F(AudioModuleTest, FramesBeforeCreationAndAfterDestructionCallNothing)
{
    AudioManager& audio = MakeManager(true);
    ASSERT_NE(audio.GetEngineSystem(), nullptr);
    // The world is running only for the length of one frame, so no run state is left behind for
    // the code that follows.
    auto runFrame = [] {
        SetWorldRunning(true);
        RunFrameHooks();
        SetWorldRunning(false);
    };
    // Bit 0 of the host flags is the witness: the manager's update sets it. It is cleared before
    // the frames that must not set it, because nothing else here takes it back.
    uint64_t before = GetEngineHostInfo().hostFlags;
    GetEngineHostInfo().hostFlags = 0;
    // Emptying the table removes hooks that other code installed, so whatever runs below was put
    // there by CreateAudioModule.
    FrameHookTable saved = GetFrameHookTable();
    GetFrameHookTable() = {};
    runFrame();
    EXPECT_EQ(GetEngineHostInfo().hostFlags & 1u, 0u) << "no manager update before creation";
    CreateAudioModule();
    runFrame();
    EXPECT_EQ(GetEngineHostInfo().hostFlags & 1u, 1u) << "the manager's update ran from slot 69";
    DestroyAudioModule();
    // The bit is still set from the frame before, so without this clearing the last check would
    // fail even if no hook ran.
    GetEngineHostInfo().hostFlags = 0;
    runFrame();
    EXPECT_EQ(GetEngineHostInfo().hostFlags & 1u, 0u);
    GetFrameHookTable() = saved;
    GetEngineHostInfo().hostFlags = uint32_t(before);
}

TEST_F(AudioModuleTest, HooksFollowTheWorldTheFrameGraphicsAndTheDevice)
{
    RecordingModule recording;
    // The recording module lives on the stack, so it has to leave the slot before the test
    // returns.
    SetAudioModule(&recording);
    FrameHookTable saved = GetFrameHookTable();
    GetFrameHookTable() = {};
    // The hooks look at the run state copied by a frame, so SetWorldRunning alone would change
    // nothing for them. The hook table is empty at this point, and the frame adds no calls of its
    // own to the recording.
    auto takeRunState = [](bool running) {
        SetWorldRunning(running);
        RunFrameHooks();   // the frame copies the run state
    };

    // With the world stopped, the fixed update is held back and the ordinary update still goes
    // through.
    takeRunState(false);
    AudioFixedUpdateHook();
    AudioUpdateHook();
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"update"})) << "slot 69 runs with the world stopped";
    recording.calls.clear();
    takeRunState(true);
    AudioFixedUpdateHook();
    AudioUpdateHook();
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"fixed", "update"}));
    SetWorldRunning(false);

    ReadinessDevice device;
    GraphicsDevice* previous = GetGraphicsDevice();
    // The streamed texture hook has two gates, the frame tick flag and the device's readiness.
    // They are opened one at a time, and a call is recorded only when both are open.
    SetThreadGraphicsDevice(&device);
    uint8_t tick = GetFrameTickFlag();
    recording.calls.clear();
    GetFrameTickFlag() = 0;
    StreamedTextureUpdateHook();
    EXPECT_TRUE(recording.calls.empty()) << "no frame graphics";
    GetFrameTickFlag() = 1;
    device.ready = false;
    StreamedTextureUpdateHook();
    EXPECT_TRUE(recording.calls.empty()) << "device not ready: this frame is skipped";
    device.ready = true;
    StreamedTextureUpdateHook();
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"textures"})) << "the next frame catches up";
    // The flag, the device and the hook table belong to the process, so each gets its earlier
    // value back. The device must go because it is a local object.
    GetFrameTickFlag() = tick;
    SetThreadGraphicsDevice(previous);
    GetFrameHookTable() = saved;
    SetAudioModule(nullptr);
}

TEST_F(AudioModuleTest, OperationsWithoutAManagerGiveTheNeutralAnswers)
{
    CreateAudioModule();
    AudioModuleInterface* module = GetAudioModule();
    ASSERT_NE(module, nullptr);
    // The neutral answers below are only meaningful while no manager exists, so this is made
    // certain first.
    ASSERT_EQ(GetAudioManagerInstance(), nullptr);
    const uint8_t id[16] = {1, 2, 3};
    EXPECT_FALSE(module->SelectOutputDriver(nullptr));
    EXPECT_FALSE(module->SelectOutputDriver(id));
    module->SetDefaultRecordDevice(id);
    EXPECT_EQ(module->GetOutputDriverCount(), 0);
    // Having no manager counts as disabled audio. AudioModuleQuery answers the opposite question,
    // so it gives false here and true once a manager runs.
    EXPECT_TRUE(module->IsAudioDisabled());
    EXPECT_FALSE(AudioModuleQuery());
    EXPECT_FALSE(module->SetSystemPause(true));
    // These calls have no result to compare. They pass by returning without a manager to work on.
    module->FixedUpdate();
    module->Update();
    module->DestroyScriptFilter(nullptr);
    EXPECT_EQ(module->CreateScriptFilter(nullptr), nullptr);
    EXPECT_EQ(module->GetScriptFilterDsp(nullptr), nullptr);
    EXPECT_EQ(module->GetScriptFilterMember(nullptr), nullptr);
    // Unlike the filter calls, which answer null, a missing DSP is reported with an engine error
    // code.
    EXPECT_EQ(module->SetDspBypass(nullptr, true), kAudioErrInvalidParam);
    // Without a data source the video texture has no stream and no clip.
    VideoTexture* video = module->CreateVideoTexture(nullptr);
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(video->GetPlayer().HasVideo());
    EXPECT_EQ(video->GetAudioClipId(), 0);
    DestroySceneObject(video);
    // The streamed-texture walkers walk an empty registry.
    module->StopStreamedTextures();
    module->UpdateStreamedTextures();
    module->PauseStreamedTextures();
    module->WalkStreamedTexturesFirst();
    module->WalkStreamedTexturesSecond();
}

TEST_F(AudioModuleTest, OperationsReachTheManager)
{
    AudioManager& audio = MakeManager(true);
    ASSERT_NE(audio.GetEngineSystem(), nullptr);
    CreateAudioModule();
    AudioModuleInterface* module = GetAudioModule();
    EXPECT_FALSE(module->IsAudioDisabled());
    EXPECT_TRUE(AudioModuleQuery());
    // The return value is the pause state after the call, true on pausing and false on resuming.
    // Without a manager the same request to pause gives false.
    EXPECT_TRUE(module->SetSystemPause(true));
    EXPECT_TRUE(audio.IsSystemPaused());
    EXPECT_FALSE(module->SetSystemPause(false));
    EXPECT_TRUE(module->SetListenerPause(true));
    EXPECT_TRUE(audio.IsListenerPaused());
    module->SetListenerPause(false);
    EXPECT_EQ(module->GetOutputDriverCount(), 1);
    const uint8_t id[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    // The identifier is 16 raw bytes and is copied whole, so it is compared with memcmp and not as
    // text. A null pointer afterwards clears the stored bytes, which shows because they were
    // filled first.
    module->SetDefaultRecordDevice(id);
    EXPECT_EQ(std::memcmp(audio.defaultRecordingDevice, id, 16), 0);
    module->SetDefaultRecordDevice(nullptr);
    const uint8_t zero[16] = {};
    EXPECT_EQ(std::memcmp(audio.defaultRecordingDevice, zero, 16), 0);
    EXPECT_TRUE(module->SelectOutputDriver(nullptr)) << "driver 0";

    AudioDsp* dsp = nullptr;
    // The DSP is created directly on the engine, so the test owns it and releases it itself.
    ASSERT_EQ(audio.GetEngineSystem()->createDSPByType(kAudioDspLowPass, &dsp), kAudioOk);
    EXPECT_EQ(module->SetDspBypass(dsp, true), kAudioOk);
    // Starts as false, so the true checked below must have been read from the DSP.
    bool bypass = false;
    dsp->getBypass(&bypass);
    EXPECT_TRUE(bypass);
    dsp->release();

    // The flag alone turns both answers round while the engine stays up. It is put back before the
    // fixture shuts the manager down.
    audio.audioDisabled = true;
    EXPECT_TRUE(module->IsAudioDisabled());
    EXPECT_FALSE(AudioModuleQuery());
    audio.audioDisabled = false;
}

TEST_F(AudioModuleTest, TheListenerAndEmitterClassesAreTheComponentsAndTheUpdateHookDrivesThem)
{
    // Made by class id and not by C++ type, so the cast shows which class the registry ties to 82.
    // No manager exists yet at this point.
    SceneObject* emitter = CreateObjectOfType(FindTypeById(82), 0, MemoryCategory::Default, 0);
    EXPECT_NE(dynamic_cast<SoundEmitter*>(emitter), nullptr);
    DestroySceneObject(emitter);
    EXPECT_EQ(CreateObjectOfType(FindTypeById(180), 0, MemoryCategory::Default, 0), nullptr) << "abstract";

    MakeManager(true);
    CreateAudioModule();
    Entity* entity = static_cast<Entity*>(CreateObjectOfType(FindTypeById(kEntityClassId), 0, MemoryCategory::Default, 0));
    // The transform is added before the listener, and the entity is activated only when both are
    // present. Activation is what makes the listener the manager's active one.
    entity->AddComponent(static_cast<Component*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0)));
    auto* listener = static_cast<SoundListener*>(CreateObjectOfType(FindTypeById(81), 0, MemoryCategory::Default, 0));
    entity->AddComponent(listener);
    entity->Activate();
    ASSERT_EQ(manager->GetActiveListener(), listener);
    // The phase is 0 until a frame has run, so the 2 after the hook can only come from the
    // manager's update reaching the listener.
    EXPECT_EQ(listener->GetUpdatePhase(), 0);
    AudioUpdateHook();
    EXPECT_EQ(listener->GetUpdatePhase(), 2) << "updated by the frame hook";
    // Destroying the entity has to take the listener out of the manager, which would otherwise
    // keep a dangling pointer.
    DestroyEntityWithComponents(entity);
    EXPECT_EQ(manager->GetActiveListener(), nullptr);
}

TEST_F(AudioModuleTest, TheBindingFamiliesAreWalkedWhenInstalled)
{
    // Incomplete tables count as empty; a family out of range is ignored.
    SetAudioScriptBindingTables(0, nullptr, nullptr);
    // Families run from 0 to the count minus one, so the count itself is the first index out of
    // range.
    SetAudioScriptBindingTables(kAudioBindingFamilyCount, nullptr, nullptr);
    RegisterAudioBindings();
}

// A call from a second thread logs one error naming the operation and goes on.
TEST_F(AudioModuleTest, CheckAudioThreadLogsCallsFromOtherThreads)
{
    const uint32_t savedMain = MainThreadId();
    // The current thread is declared the main one, so the first check stays silent and only the
    // call from the second thread is logged.
    SetMainThreadId(CurrentThreadId());
    LogCapture capture;
    CheckAudioThread("SoundTest::Play");
    EXPECT_TRUE(LogCapture::Records().empty());
    bool proceeded = false;
    std::thread other([&] {
        CheckAudioThread("SoundTest::Play");
        proceeded = true;
    });
    // The join comes before the flag and the records are read, so the two threads do not touch
    // them at the same time.
    other.join();
    EXPECT_TRUE(proceeded);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_NE(LogCapture::Records()[0].message.find("SoundTest::Play"), std::string::npos);
    SetMainThreadId(savedMain);
}

// The debugger break is made only under a tracer: untraced, the child goes on;
// traced (by us), it stops with a trap.
TEST_F(AudioModuleTest, CheckAudioThreadBreaksOnlyUnderATracer)
{
    // The check runs in a forked child, because a break would otherwise stop the test process
    // itself. The untraced round comes first and must end in a plain exit.
    for (bool traced : {false, true})
    {
        SCOPED_TRACE(traced);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // Exit code 3 tells the parent that tracing was refused, for example by the system's
            // settings, and the parent then skips the test instead of failing it.
            if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit(3);
            // The child names its own thread as the main one, so the thread started next is
            // certain to count as a foreign one.
            SetMainThreadId(CurrentThreadId());
            std::thread other([] { CheckAudioThread("SoundTest::Play"); });
            other.join();
            // Leaves without running exit handlers or flushing buffers copied from the parent,
            // which would repeat the parent's output.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!traced)
        {
            // Exit code 0 is reached only after the join, so it shows that the foreign thread came
            // back from the check.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            continue;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "tracing is not allowed here";
        // Only the child's first thread is traced, so the trap of the second
        // either stops it for us or ends it.
        const bool trapped = (WIFSTOPPED(status) && WSTOPSIG(status) == SIGTRAP) ||
                             (WIFSIGNALED(status) && WTERMSIG(status) == SIGTRAP);
        EXPECT_TRUE(trapped) << std::hex << status;
        if (WIFSTOPPED(status))
        {
            // A stopped child would stay behind for good. It is killed, let go on and then waited
            // for, so that no process is left over.
            kill(child, SIGKILL);
            ptrace(PTRACE_CONT, child, nullptr, nullptr);
            waitpid(child, &status, 0);
        }
    }
}

} // namespace
