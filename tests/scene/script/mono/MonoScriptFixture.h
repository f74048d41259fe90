/*
 * Boots the object system and the Mono script runtime for one test case, then lets the case
 * advance time by hand. SetUp loads the assemblies, installs the time manager, the deferred call
 * queue and the frame hooks, and attaches a script to an entity. Cases then start coroutines or
 * call script methods, step with Frames, and read back what the scripts logged. TearDown takes the
 * hooks, objects, managers and runtime down again, in that order. Derived fixtures run their own
 * setup after the base SetUp and their own cleanup before the base TearDown.
 */
#pragma once

// A script component of the C# class GameTests.Routines on an active entity,
// over the script runtime on Mono, driven frame by frame through the frame
// hooks with a fixed frame time (50 frames a second). The scripts note what
// they do with the frame number into a log the cases read back. Mono starts
// once per process, so ctest runs each case in a process of its own.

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
#include "bindings/RegisterAllScriptBindings.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/Coroutine.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "support/LogCapture.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;


// Inline, so that all test sources linked into one program share a single flag.
inline bool g_MonoStartedInThisProcess = false;

// Fixed updates also need the world to be running this frame. The per-frame list below is run
// whenever it exists.
inline void RunFixedList()
{
    if (ComponentUpdateList* list = GetFixedUpdateList(); list && IsWorldRunningThisFrame())
        list->Run();
}
inline void RunPerFrameList()
{
    if (ComponentUpdateList* list = GetUpdateList())
        list->Run();
}
// The mask is a template argument so that each clock gets a plain function of its own, whose
// address can be given to a frame hook.
template <uint32_t Mask> void RunQueue()
{
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->RunDue(Mask);
}

// An operation the test completes by hand.
class ManualOperation : public AsyncOperation
{
};

class MonoScriptFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (g_MonoStartedInThisProcess)
            GTEST_SKIP() << "Mono starts once per process; ctest runs each case alone";
        // Set before the load is attempted, so a start that fails halfway is not tried again in
        // the same process.
        g_MonoStartedInThisProcess = true;
        const fs::path data = LoadMonoFromDataFolder(temp.Path(), GANNET_COMPONENT_TEST_ASSEMBLY, kScriptsAssemblyName);
        ASSERT_FALSE(data.empty());
        RegisterAllScriptBindings();

        InitObjectSystem();
        // Types come first: the id tables, message registry and class order table below are built
        // from the registry, and the last is sized by its class count.
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        CreateClassOrderTable(GetTypeRegistry()->GetClassCount());
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        CreateFileReadService();
        // From here on TearDown undoes the whole setup. A return before this point leaves the flag
        // false and TearDown does nothing.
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
        // The fixed step of 0.02 s equals one frame at 50 frames a second, so the fixed clock
        // keeps pace with the frame clock. The capture rate makes a frame's length independent of
        // how long the test really takes.
        time->SetFixedTimestep(0.02f);
        time->ResetTime(true);
        time->SetCaptureFrameRate(50);
        SetManager(kTimeManagerSlot, time);
        queue = static_cast<DeferredCallQueue*>(
            CreateObjectOfType(FindTypeById(kDeferredCallQueueClassId), 0, MemoryCategory::Default, 0));
        SetManager(kDeferredCallQueueSlot, queue);
        SetWorldRunning(true);
        // Each update list has a matching queue pass for its clock, and a last pass serves calls
        // due after rendering. TearDown clears the same five numbers, so a hook added here must be
        // added there too.
        SetFrameHook(36, &RunFixedList);
        SetFrameHook(43, &RunQueue<kDeferredFixedClock>);
        SetFrameHook(51, &RunPerFrameList);
        SetFrameHook(53, &RunQueue<kDeferredDynamicClock>);
        SetFrameHook(84, &RunQueue<kDeferredAfterRender>);

        entity = static_cast<Entity*>(
            CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->SetName("routines");
        // Activated before the script is attached, so the component joins an entity that is
        // already active.
        entity->Activate();
        script = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(script);
        script->SetScriptClass(routines, nullptr);
        ASSERT_TRUE(script->IsInstanceAlive());
        // Gives the scripts frame number 0 before a case makes its first call.
        SetFrame();
    }
    void TearDown() override
    {
        if (!started)
            return;
        for (int hook : {36, 43, 51, 53, 84})
            SetFrameHook(hook, nullptr);
        // The entity and its script go while the queue and time manager are still in their slots,
        // so cleanup that looks for them can find them.
        if (entity)
            DestroySceneObject(entity);
        SetWorldRunning(false);
        // Both slots are emptied before the objects behind them are destroyed.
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
        // The runtime has to shut down while its library is still loaded.
        ShutdownScriptRuntime();
        UnloadScriptRuntime();
        OverrideDataFolderForTesting(String());
    }

    // Looks in the class of the live instance first, which may differ from Routines once a case
    // has set another script class, and falls back to Routines. A method found in neither is
    // reported as a failure, but the null reference is still returned.
    ScriptMethodRef Method(const char* name, int32_t parameters)
    {
        ScriptMethodRef method = FindScriptMethod(GetScriptObjectClass(script->GetScriptObject()), name, parameters);
        if (method.IsNull())
            method = FindScriptMethod(routines, name, parameters);
        EXPECT_FALSE(method.IsNull()) << name;
        return method;
    }
    // An instance method with at most one argument; its result.
    ScriptObject* Call(const char* name) { return Call(name, nullptr, 0); }
    // The parameter count decides whether the argument is pushed, not whether it is null, so a
    // null can be passed on purpose by leaving the count at 1.
    ScriptObject* Call(const char* name, ScriptObject* argument, int32_t parameters = 1)
    {
        ScriptCallContext context =
            ScriptCallContext::ScriptCallContextOnTarget(script->GetScriptObject(), Method(name, parameters));
        if (parameters)
            context.PushObject(argument);
        ScriptObject* exception = nullptr;
        ScriptObject* result = context.Invoke(&exception);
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
    // Invoked without a target object, so TakeLog has to be static, as does SetFrame.
    std::string Log() { return Text(ScriptCallContext(Method("TakeLog", 0)).Invoke()); }
    void SetFrame()
    {
        ScriptCallContext context(Method("SetFrame", 1));
        context.PushValue(frame);
        context.Invoke();
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // The clock moves first and the scripts learn the new number before the hooks run, so
            // whatever they log carries the current frame. Starting from 0, Frames(3) runs the
            // hooks as frames 1, 2 and 3.
            time->Update();
            ++frame;
            SetFrame();
            RunFrameHooks();
        }
    }
    bool StartFrom(const char* method, ScriptObject* argument, Coroutine** out)
    {
        // A null argument normally means a method without parameters. Yields is the exception: it
        // takes one parameter, and null is a value worth passing to it.
        ScriptObject* enumerator = Call(method, argument, argument || std::string(method) == "Yields" ? 1 : 0);
        EXPECT_NE(enumerator, nullptr) << method;
        return Coroutine::Start(script, enumerator, ScriptMethodRef{}, out);
    }
    bool StartWait(float seconds, Coroutine** out)
    {
        ScriptObject* enumerator = CallFloat("WaitsSeconds", seconds);
        EXPECT_NE(enumerator, nullptr);
        return Coroutine::Start(script, enumerator, ScriptMethodRef{}, out);
    }
    // Creates an object of a System value class and copies the raw bytes in behind the object
    // header. The size must match that class's value, as nothing here checks it.
    ScriptObject* Boxed(const char* className, const void* value, size_t size)
    {
        ScriptClass* klass = FindScriptClass(GetCoreScriptImage(), "System", className);
        ScriptObject* boxed = NewScriptObject(klass);
        std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, value, size);
        return boxed;
    }
    uint32_t PendingResumes() const
    {
        uint32_t count = 0;
        // The queue may hold other deferred calls, so only those that resume a coroutine are
        // counted.
        for (uint32_t i = 0; i < queue->GetCount(); ++i)
            count += queue->GetCall(i).callback == &Coroutine::Resume ? 1 : 0;
        return count;
    }
    size_t RunningCoroutines()
    {
        size_t count = 0;
        // The list is circular and its head is no coroutine: the walk ends on returning to the
        // head, and an empty list gives 0.
        for (ListNode* node = script->GetCoroutineList().next; node != &script->GetCoroutineList(); node = node->next)
            ++count;
        return count;
    }

    // Handed to the message registry in SetUp. The registry is cleared in TearDown, before this
    // member is destroyed.
    MessageDescriptorList messages;
    TempDir temp;
    bool started = false;
    ScriptManager* manager = nullptr;
    ScriptClass* routines = nullptr;
    TimeManager* time = nullptr;
    DeferredCallQueue* queue = nullptr;
    Entity* entity = nullptr;
    ScriptComponent* script = nullptr;
    int32_t frame = 0;
};

