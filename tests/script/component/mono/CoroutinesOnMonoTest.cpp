// Coroutines of C# scripts on Mono, driven frame by frame through the frame
// hooks with a fixed frame time (50 frames a second). The scripts note what
// they do with the frame number into a log that the cases read back. Mono
// starts once per process, so ctest runs each case in a process of its own.

#include "app/DeferredCallQueue.h"
#include "app/FrameHooks.h"
#include "app/ShellServices.h"
#include "app/TimeManager.h"
#include "core/containers/StringArray.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "object/ComponentUpdateList.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/AsyncLoader.h"
#include "script/bindings/RegisterAllScriptBindings.h"
#include "script/bridge/ClassOrderTable.h"
#include "script/bridge/ScriptCallContext.h"
#include "script/bridge/ScriptHandles.h"
#include "script/bridge/ScriptMemberLookup.h"
#include "script/bridge/ScriptObjects.h"
#include "script/bridge/ScriptRuntimeApi.h"
#include "script/bridge/ScriptRuntimeLoader.h"
#include "script/bridge/ScriptRuntimeStart.h"
#include "script/bridge/ScriptStrings.h"
#include "script/component/Coroutine.h"
#include "script/component/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Set by the first case that reaches SetUp. When the test binary runs several cases in one
// process, the first one does its work and the later ones see true here and are skipped.
bool s_StartedInThisProcess = false;

// The list is looked up on each call, so the hook holds no pointer that could outlive it. Unlike
// the per-frame list below, this one also waits until the world runs in the current frame.
void RunFixedList()
{
    if (ComponentUpdateList* list = GetFixedUpdateList(); list && IsWorldRunningThisFrame())
        list->Run();
}
void RunPerFrameList()
{
    if (ComponentUpdateList* list = GetUpdateList())
        list->Run();
}
// The mask is a template parameter because a frame hook is a plain function without user data:
// each instance has its own address and serves one phase of the queue.
template <uint32_t Mask> void RunQueue()
{
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->RunDue(Mask);
}

// An operation the test completes by hand.
class ManualOperation : public AsyncOperation
{
};

// Gives each case one active entity with one script component of the C# class Routines, plus a
// real clock and call queue. Cases start coroutines through the Call and Start helpers, advance
// time with Frames and compare what the scripts noted through Log.
class CoroutinesOnMonoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp at once, so started stays false and TearDown has nothing to undo.
        if (s_StartedInThisProcess)
            GTEST_SKIP() << "Mono starts once per process; ctest runs each case alone";
        // Set before the steps that can fail, so a case whose start fails part-way also keeps
        // later cases in this process from trying again.
        s_StartedInThisProcess = true;
        const fs::path data = temp.Path() / "player_Data";
        const fs::path scripts = data / kScriptAssemblyFolderName;
        const fs::path runtime = data / kDefaultScriptRuntimeFolder;
        // The native runtime library gets a folder of its own next to the managed assemblies, and
        // its full path goes to the loader below.
        const fs::path library = data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeLibrarySuffix);
        fs::create_directories(scripts);
        fs::create_directories(library);
        fs::create_directories(data / (std::string(kDefaultScriptRuntimeFolder) + kScriptRuntimeConfigSuffix));
        fs::copy_file(GANNET_ENGINE_ASSEMBLY, scripts / kEngineAssemblyFileName);
        fs::copy_file(GANNET_COMPONENT_TEST_ASSEMBLY, scripts / kScriptsAssemblyName);
        fs::copy_file(GANNET_MONO_SCRIPT_RUNTIME_LIBRARY, library / kScriptRuntimeLibraryName);
        StringArray folders;
        folders.push_back(String(scripts.c_str()));
        folders.push_back(String(runtime.c_str()));
        ASSERT_TRUE(LoadScriptRuntime(folders, String((runtime / "etc").c_str()),
                                      String((library / kScriptRuntimeLibraryName).c_str())));
        // Done once the library is loaded, and before the assemblies are loaded and a script
        // method can call into native code.
        RegisterAllScriptBindings();

        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        // The table is sized from the number of registered classes, so the types must all be
        // registered by now.
        CreateClassOrderTable(GetTypeRegistry()->GetClassCount());
        OverrideDataFolderForTesting(String(data.c_str()));
        // The file system is made just once and TearDown leaves it in place, hence the check.
        if (!HasFileSystem())
            CreateFileSystem();
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        CreateFileReadService();
        // From here on TearDown cleans up. An assertion further down may still leave SetUp early,
        // with the entity, the queue or the clock null, which is why TearDown tests each of them.
        started = true;

        manager = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        manager->AssemblyNames().push_back(String());
        manager->AssemblyNames().push_back(String(kScriptsAssemblyName));
        ASSERT_EQ(manager->ReloadAssemblies(), 0);
        routines = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("Routines"));
        ASSERT_NE(routines, nullptr);

        time = static_cast<TimeManager*>(
            CreateObjectOfType(FindTypeById(kTimeManagerClassId), 0, MemoryCategory::Default, 0));
        // A fixed step of 0.02 seconds equals one frame at 50 frames a second, so a frame holds
        // one fixed step and waits turn into whole frames: 0.5 seconds is 25 frames.
        time->SetFixedTimestep(0.02f);
        time->ResetTime(true);
        time->SetCaptureFrameRate(50);
        SetManager(kTimeManagerSlot, time);
        queue = static_cast<DeferredCallQueue*>(
            CreateObjectOfType(FindTypeById(kDeferredCallQueueClassId), 0, MemoryCategory::Default, 0));
        SetManager(kDeferredCallQueueSlot, queue);
        SetWorldRunning(true);
        // The same five hook numbers are listed again in TearDown. A hook added here must be added
        // there too, or it would keep running after the managers are gone.
        SetFrameHook(36, &RunFixedList);
        SetFrameHook(43, &RunQueue<kDeferredFixedClock>);
        SetFrameHook(51, &RunPerFrameList);
        SetFrameHook(53, &RunQueue<kDeferredDynamicClock>);
        SetFrameHook(84, &RunQueue<kDeferredAfterRender>);

        entity = static_cast<Entity*>(
            CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->SetName("routines");
        entity->Activate();
        script = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(script);
        // The class is set after the component has joined its active entity. The managed instance
        // must exist afterwards, because the helpers call methods on it.
        script->SetScriptClass(routines, nullptr);
        ASSERT_TRUE(script->IsInstanceAlive());
        // Hands frame 0 to the scripts, so that what they note before the first call of Frames
        // ends in "@0".
        SetFrame();
    }
    void TearDown() override
    {
        if (!started)
            return;
        // Hooks go first, so none can run against a list or queue that is being taken down.
        for (int hook : {36, 43, 51, 53, 84})
            SetFrameHook(hook, nullptr);
        // The entity goes while the queue and the clock are still in their slots, because a case
        // may end with a coroutine still waiting, as the one that finishes with StartByName does.
        if (entity)
            DestroySceneObject(entity);
        SetWorldRunning(false);
        // The slots are emptied before their objects are destroyed, so a look-up in between finds
        // null and not a dead manager.
        SetManager(kDeferredCallQueueSlot, nullptr);
        SetManager(kTimeManagerSlot, nullptr);
        if (queue)
            DestroySceneObject(queue);
        if (time)
            DestroySceneObject(time);
        ShutdownObjectSystem();
        DestroyFileReadService();
        DestroyClassOrderTable();
        GetMessageRegistry().Clear();
        // The runtime stops after the object system, since script components own managed
        // instances, and its library is unloaded last.
        ShutdownScriptRuntime();
        UnloadScriptRuntime();
        OverrideDataFolderForTesting(String());
    }

    // Overloads are told apart by their number of parameters. A missing method marks the case as
    // failed and names it, but the null reference still goes back to the caller.
    ScriptMethodRef Method(const char* name, int32_t parameters)
    {
        ScriptMethodRef method = FindScriptMethod(routines, name, parameters);
        EXPECT_FALSE(method.IsNull()) << name;
        return method;
    }
    // An instance method with at most one argument; its result.
    ScriptObject* Call(const char* name) { return Call(name, nullptr, 0); }
    // The parameter count decides whether the argument is pushed, not the pointer, so null can be
    // passed as a real argument: Call(name, nullptr) hands the script one null, Call(name) hands
    // it nothing.
    ScriptObject* Call(const char* name, ScriptObject* argument, int32_t parameters = 1)
    {
        ScriptCallContext context =
            ScriptCallContext::ScriptCallContextOnTarget(script->GetScriptObject(), Method(name, parameters));
        if (parameters)
            context.PushObject(argument);
        ScriptObject* exception = nullptr;
        ScriptObject* result = context.Invoke(&exception);
        // An exception that escapes the script fails the case here. Scripts that are meant to meet
        // one catch it themselves and return its description as text.
        EXPECT_EQ(exception, nullptr) << name;
        return result;
    }
    ScriptObject* CallFloat(const char* name, float value)
    {
        ScriptCallContext context =
            ScriptCallContext::ScriptCallContextOnTarget(script->GetScriptObject(), Method(name, 1));
        context.PushFloat(value);
        ScriptObject* exception = nullptr;
        ScriptObject* result = context.Invoke(&exception);
        EXPECT_EQ(exception, nullptr) << name;
        return result;
    }
    std::string Text(ScriptObject* string) { return ScriptStringToStdString(string).c_str(); }
    // Taking the log also empties it, so each read shows what was noted since the one before.
    // Cases call it without using the result to drop entries they don't care about.
    std::string Log() { return Text(ScriptCallContext(Method("TakeLog", 0)).Invoke()); }
    void SetFrame()
    {
        ScriptCallContext context(Method("SetFrame", 1));
        context.PushValue(frame);
        context.Invoke();
    }
    // The scripts learn the new number before the hooks run, so whatever they note during a frame
    // carries that frame's number. With frame at 99, Frames(1) moves the clock, passes 100 on and
    // then resumes the coroutines, which gives "seconds@100".
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            time->Update();
            ++frame;
            SetFrame();
            RunFrameHooks();
        }
    }
    bool StartFrom(const char* method, ScriptObject* argument, Coroutine** out)
    {
        // The condition covers both tests before the question mark: "Yields" takes its argument
        // even when that is null, other methods take one just when it is given. So ("Yields",
        // null) looks for one parameter and ("Empty", null) for none.
        ScriptObject* enumerator = Call(method, argument, argument || std::string(method) == "Yields" ? 1 : 0);
        EXPECT_NE(enumerator, nullptr) << method;
        // Starts the enumerator natively instead of through the script's own start call, which
        // lets a case see both the result and the record in out. The empty method reference means
        // the coroutine is started without a method to name it.
        return Coroutine::Start(script, enumerator, ScriptMethodRef{}, out);
    }
    bool StartWait(float seconds, Coroutine** out)
    {
        ScriptObject* enumerator = CallFloat("WaitsSeconds", seconds);
        EXPECT_NE(enumerator, nullptr);
        return Coroutine::Start(script, enumerator, ScriptMethodRef{}, out);
    }
    // Makes a boxed System value by allocating the object and copying the raw bytes behind its
    // header. The size must match the managed type, as 4 bytes do for Int32 and Single.
    ScriptObject* Boxed(const char* className, const void* value, size_t size)
    {
        ScriptClass* klass = FindScriptClass(GetCoreScriptImage(), "System", className);
        ScriptObject* boxed = NewScriptObject(klass);
        std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, value, size);
        return boxed;
    }
    // Counts just the calls that resume a coroutine, so other delayed calls in the queue, such as
    // repeated invokes, don't disturb the number.
    uint32_t PendingResumes() const
    {
        uint32_t count = 0;
        for (uint32_t i = 0; i < queue->GetCount(); ++i)
            count += queue->GetCall(i).callback == &Coroutine::Resume ? 1 : 0;
        return count;
    }
    // The component's list is a ring whose head is a bare node without a coroutine. The walk ends
    // when it is back at the head, and an empty list gives 0 because the head then points to
    // itself.
    size_t RunningCoroutines()
    {
        size_t count = 0;
        for (ListNode* node = script->GetCoroutineList().next; node != &script->GetCoroutineList(); node = node->next)
            ++count;
        return count;
    }

    MessageDescriptorList messages;
    TempDir temp;
    bool started = false;
    ScriptManager* manager = nullptr;
    ScriptClass* routines = nullptr;
    TimeManager* time = nullptr;
    DeferredCallQueue* queue = nullptr;
    Entity* entity = nullptr;
    ScriptComponent* script = nullptr;
    // Counts the frames run so far. It is sent to the scripts and also used to build the expected
    // log texts.
    int32_t frame = 0;
};

TEST_F(CoroutinesOnMonoTest, TwoSecondsThenAFixedStepThenAnotherCoroutineResumeInThatOrder)
{
    Call("RunSequence");
    EXPECT_EQ(Log(), "start@0");
    // At 0.02 seconds a frame, 99 frames make 1.98 seconds, just short of the wait. The next frame
    // completes it.
    Frames(99);
    EXPECT_EQ(Log(), "") << "two seconds are 100 frames";
    Frames(1);
    EXPECT_EQ(Log(), "seconds@100");
    // The fixed-step resume starts the inner coroutine in the same step, hence two entries for
    // 101. In frame 102 the inner one ends and its waiter goes on at once, without losing a frame.
    Frames(1);
    EXPECT_EQ(Log(), "fixed@101 inner@101");
    Frames(1);
    EXPECT_EQ(Log(), "inner-end@102 after@102");
    EXPECT_EQ(RunningCoroutines(), 0u);
    EXPECT_EQ(PendingResumes(), 0u);
}

TEST_F(CoroutinesOnMonoTest, StartGivesNoRecordForOneThatEndsAtOnceAndFalseForOneThatRaises)
{
    LogCapture log;
    // A pointer value that no record can have, so finding null afterwards proves that Start wrote
    // the result and did not just leave it alone.
    Coroutine* out = reinterpret_cast<Coroutine*>(1);
    EXPECT_TRUE(StartFrom("Empty", nullptr, &out));
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<Coroutine*>(1);
    EXPECT_FALSE(StartFrom("Throws", nullptr, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Log(), "empty@0 throws@0");
    EXPECT_EQ(RunningCoroutines(), 0u);
    EXPECT_EQ(Text(Call("StartEmpty")), "null") << "the script receives null";

    // Not an enumerator: logged, nothing made.
    out = nullptr;
    // A boxed Int32 is a valid object but has no enumerator to step, so Start has to turn it down
    // before making a record.
    EXPECT_FALSE(Coroutine::Start(script, Boxed("Int32", &frame, sizeof frame), ScriptMethodRef{}, &out));
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || record.line == kCoroutineNoEnumeratorLine;
    EXPECT_TRUE(logged);
}

TEST_F(CoroutinesOnMonoTest, EachYieldedValueSchedulesItsOwnResume)
{
    LogCapture log;
    struct Row
    {
        const char* what;
        ScriptObject* value;
        uint32_t flags;
        int framesUntilResumed;
    };
    const float half = 0.5f;
    ScriptObject* number = Boxed("Single", &half, sizeof half);
    ScriptObject* text = NewScriptString("anything");
    const Row rows[] = {
        {"null", nullptr, kCoroutineNextFramePhases, 1},
        {"text", text, kCoroutineNextFramePhases, 1},
        {"number", number, kCoroutineNextFramePhases, 1},
    };
    for (const Row& row : rows)
    {
        Coroutine* out = nullptr;
        ASSERT_TRUE(StartFrom("Yields", row.value, &out)) << row.what;
        ASSERT_NE(out, nullptr) << row.what;
        // The count holds for each row because the row before it ran its coroutine to the end and
        // left the queue empty.
        ASSERT_EQ(queue->GetCount(), 1u) << row.what;
        EXPECT_EQ(queue->GetCall(0).flags, row.flags) << row.what;
        EXPECT_EQ(queue->GetCall(0).object, script->GetInstanceId());
        EXPECT_EQ(out->refCount, 1) << "the pending resume holds the one reference";
        // Drops what the coroutine noted before its yield, so that the check below sees just the
        // entry made by the resume.
        Log();
        Frames(row.framesUntilResumed);
        EXPECT_EQ(Log(), "after@" + std::to_string(frame)) << row.what;
        EXPECT_EQ(queue->GetCount(), 0u);
    }

    // Seconds: the frame clock and not before the next frame; a fixed step; the end of the frame.
    Coroutine* out = nullptr;
    // Half a second is 25 frames: 24 must pass in silence and the 25th resumes the coroutine.
    ASSERT_TRUE(StartWait(half, &out));
    EXPECT_EQ(queue->GetCall(0).flags, kDeferredDynamicClock | kDeferredNextFrame);
    Log();
    Frames(24);
    EXPECT_EQ(Log(), "");
    Frames(1);
    EXPECT_EQ(Log(), "waited@" + std::to_string(frame));

    ASSERT_TRUE(StartFrom("EndOfFrame", nullptr, &out));
    EXPECT_EQ(queue->GetCall(0).flags, kDeferredAfterRender);
    Frames(1);
    // The frame number has already moved on when the text is built, so the start belongs to frame
    // - 1. Here 3 rows and 25 frames of waiting make 28, and one more frame gives "frame@28
    // end@29".
    EXPECT_EQ(Log(), "frame@" + std::to_string(frame - 1) + " end@" + std::to_string(frame - 1 + 1));

    // Not a number: logged, and the coroutine still resumes.
    const float nan = std::nanf("");
    ASSERT_TRUE(StartWait(nan, &out));
    ASSERT_NE(out, nullptr);
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || record.line == kCoroutineNanWaitLine;
    EXPECT_TRUE(logged);
    Log();
    Frames(1);
    EXPECT_EQ(Log(), "waited@" + std::to_string(frame));
}

TEST_F(CoroutinesOnMonoTest, ANestedEnumeratorThatEndsAtOnceResumesTheOuterOneNextFrame)
{
    Call("RunOuterOfEmpty");
    EXPECT_EQ(Log(), "outer@0 empty@0");
    // The outer coroutine does not go on within its first step although the inner one is already
    // over; it gets an ordinary next-frame resume.
    Frames(1);
    EXPECT_EQ(Log(), "outer-end@1");
}

TEST_F(CoroutinesOnMonoTest, ACoroutineObjectResumesItsOneWaiterAndLogsASecond)
{
    LogCapture log;
    Call("RunTwoWaiters");
    EXPECT_EQ(Log(), "short@0 first@0 second@0");
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || (record.line == kCoroutineWaitedForLine && record.mode == kCoroutineMessageMode);
    EXPECT_TRUE(logged);
    // One frame would be enough for the first waiter, since the end of the short coroutine resumes
    // it in that frame. The two further frames give the second waiter time to show up if it were
    // still scheduled.
    Frames(3);
    EXPECT_EQ(Log(), "short-end@1 first-resumed@1") << "the second waiter never resumes";
    EXPECT_EQ(PendingResumes(), 0u);

    // Waiting for one that already finished resumes at once.
    Call("RunLateWaiter");
    Log();
    // The frame number goes from 3 to 6 here, so the short coroutine ends in frame 4. The late one
    // starts waiting in frame 5 and is resumed in that frame too.
    Frames(3);
    EXPECT_EQ(Log(), "short-end@" + std::to_string(frame - 2) + " late@" + std::to_string(frame - 1) +
                         " late-resumed@" + std::to_string(frame - 1));
}

TEST_F(CoroutinesOnMonoTest, AnAsynchronousOperationResumesItsCoroutineOnCompletion)
{
    LogCapture log;
    ScriptObject* wrapper = NewScriptObject(CoreScriptClasses().AsyncOperationClass);
    // The operation starts with one reference, which belongs to the case and is given back at its
    // end. The wrapper is pointed at it by hand.
    auto* operation = new ManualOperation;
    SetScriptWrapperTarget(wrapper, operation);

    Coroutine* out = nullptr;
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(operation->HasCompletionCallback());
    EXPECT_EQ(operation->GetReferenceCount(), 2) << "the coroutine holds the operation";
    EXPECT_EQ(out->refCount, 1) << "the completion callback holds the coroutine";
    EXPECT_EQ(queue->GetCount(), 0u);
    // Frames alone must not resume the coroutine: with the queue empty, completing the operation
    // is all that can.
    Frames(2);
    EXPECT_EQ(Log(), "before@0");
    operation->CompleteImmediately();
    // The resume happens inside this call and not in a frame, so the entry carries the current
    // number 2.
    operation->RunCompletionCallbacks();
    EXPECT_EQ(Log(), "after@2");
    EXPECT_EQ(operation->GetReferenceCount(), 1) << "the last release let the operation go";

    // Done already: next frame. A callback of someone else's: logged, next frame all the same.
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    EXPECT_EQ(queue->GetCount(), 1u);
    Frames(1);
    EXPECT_EQ(Log(), "before@2 after@3");
    auto* other = new ManualOperation;
    SetScriptWrapperTarget(wrapper, other);
    // An operation has room for one completion callback. As this one is taken, the coroutine has
    // to leave it alone and fall back to the queue.
    other->SetCallbacks(+[](SceneObject*, void*) {}, nullptr, nullptr, nullptr);
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || record.line == kCoroutineOperationCallbackLine;
    EXPECT_TRUE(logged);
    EXPECT_EQ(queue->GetCount(), 1u);
    Frames(1);
    EXPECT_EQ(Log(), "before@3 after@4");
    EXPECT_EQ(other->GetReferenceCount(), 1);

    // Stopped while waiting: the callback goes with the coroutine's reference.
    auto* pending = new ManualOperation;
    SetScriptWrapperTarget(wrapper, pending);
    ASSERT_TRUE(StartFrom("Yields", wrapper, &out));
    script->StopEveryCoroutine();
    EXPECT_FALSE(pending->HasCompletionCallback());
    EXPECT_EQ(pending->GetReferenceCount(), 1);
    EXPECT_EQ(RunningCoroutines(), 0u);
    // The managed wrapper lives on until it is collected, so its target is cleared before the
    // operations lose their last references.
    SetScriptWrapperTarget(wrapper, nullptr);
    operation->Release();
    other->Release();
    pending->Release();
}

TEST_F(CoroutinesOnMonoTest, StoppingByNameCancelsEveryTimedWaitOfThatName)
{
    const float seconds = 1.0f;
    CallFloat("StartTimedByName", seconds);
    CallFloat("StartTimedByName", seconds);
    Call("StartByName");
    // Two timed waits share one name and the third coroutine has another, so stopping by name must
    // remove both of the first and leave the third.
    EXPECT_EQ(PendingResumes(), 3u);
    EXPECT_EQ(RunningCoroutines(), 3u);
    Call("StopByName");
    EXPECT_EQ(PendingResumes(), 1u) << "only the other name's resume is left";
    EXPECT_EQ(RunningCoroutines(), 1u);
    Log();
    // One second takes 50 frames. Running 60 goes past that point, so a timed wait that had
    // survived the stop would have shown up in the log.
    Frames(60);
    const std::string log = Log();
    EXPECT_EQ(log.find("waited"), std::string::npos) << log;
    EXPECT_NE(log.find("named@60"), std::string::npos) << log;
}

TEST_F(CoroutinesOnMonoTest, DeactivationStopsEveryCoroutineAndAStaleResumeOnlyLogs)
{
    LogCapture log;
    Coroutine* out = nullptr;
    ScriptObject* text = NewScriptString("a");
    ASSERT_TRUE(StartFrom("Forever", text, &out));
    ASSERT_TRUE(StartFrom("Forever", NewScriptString("b"), &out));
    EXPECT_EQ(RunningCoroutines(), 2u);
    entity->Deactivate(0);
    EXPECT_EQ(RunningCoroutines(), 0u);
    EXPECT_EQ(PendingResumes(), 0u);
    entity->Activate();
    Log();
    // Activating the entity again does not bring the stopped coroutines back, so the log stays
    // empty.
    Frames(2);
    EXPECT_EQ(Log(), "");

    // A resume that reaches a component that does not own the coroutine.
    ASSERT_TRUE(StartFrom("Forever", text, &out));
    ASSERT_NE(out, nullptr);
    auto* stranger = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    Log();
    // Calls the queue's callback by hand with a component that has no part in this coroutine. It
    // must report the wrong owner and return without stepping.
    EXPECT_EQ(Coroutine::Resume(stranger, out), 1);
    EXPECT_EQ(Log(), "") << "nothing stepped";
    bool logged = false;
    for (const auto& record : LogCapture::Records())
        logged = logged || (record.line == kCoroutineWrongOwnerLine && record.mode == kCoroutineErrorMode);
    EXPECT_TRUE(logged);
    DestroySceneObject(stranger);
    script->StopEveryCoroutine();
}

TEST_F(CoroutinesOnMonoTest, TheBindingsRaiseForANullEnumeratorAndATinyRepeatInterval)
{
    EXPECT_EQ(Text(Call("StartNull")), std::string("NullReferenceException:") + kNullArgumentText);
    EXPECT_EQ(Text(CallFloat("InvokeRepeatingWith", 0.000001f)), "GannetException");
    EXPECT_EQ(queue->GetCount(), 0u) << "nothing scheduled";
    // Zero is accepted where a tiny positive interval is refused, because it means no repetition:
    // three frames give one entry, from frame 1.
    EXPECT_EQ(Text(CallFloat("InvokeRepeatingWith", 0.0f)), "ok");
    Frames(3);
    EXPECT_EQ(Log(), "ping@1") << "interval 0 is one call";
    EXPECT_EQ(Text(Call("StartByName")), "object");
}

TEST_F(CoroutinesOnMonoTest, FinalisedCoroutineObjectsAreFreedOnTheMainThreadWhileFramesRun)
{
    // Coroutine objects are finalised on the runtime's own thread while the
    // main thread keeps starting and stepping coroutines.
    for (int round = 0; round < 20; ++round)
    {
        // Built by hand because the count is passed as a plain integer, while Call can push just
        // an object.
        ScriptCallContext start = ScriptCallContext::ScriptCallContextOnTarget(script->GetScriptObject(),
                                                                               Method("StartBlinks", 1));
        start.PushValue(200);
        start.Invoke();
        ScriptCallContext(Method("Collect", 0)).Invoke();
        Frames(1);
    }
    // Two more frames let the coroutines of the last round finish. After that, one more collection
    // and a drain on this thread free the records whose managed objects were finalised.
    Frames(2);
    ScriptCallContext(Method("Collect", 0)).Invoke();
    DrainFinalisedCoroutines();
    EXPECT_EQ(RunningCoroutines(), 0u);
    EXPECT_EQ(PendingResumes(), 0u);
}

} // namespace
