/*
 * Runs script components against a test script runtime whose methods are C++ functions, and checks
 * which script methods get called, in what order and with what arguments. The fixture builds the
 * object system, message registry, engine classes and script manager anew for each test. A typical
 * test declares a class, attaches it to an entity and drives it through update lists, messages,
 * delayed calls or the collection of unreferenced objects. Method bodies report through file-level
 * variables, above all s_Calls, which is cleared before the step under test. Objects listed in
 * made are destroyed at teardown, so one that dies during a test must stay out of that list.
 */
#include "scene/script/ScriptComponent.h"

#include "animation/player/ClipCurveBinding.h"
#include "app/ModuleInterfaces.h"
#include "app/ShellServices.h"
#include "core/containers/EventCallbackLists.h"
#include "core/hash/MurmurHash.h"
#include "files/FileSystem.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptMethodCache.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptComponentAnimationHook.h"
#include "scene/script/ScriptMessages.h"
#include "scene/script/ScriptWrappers.h"
#include "app/DeferredCallQueue.h"
#include "scene/transform/Transform.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectStore.h"
#include "object/managed/ScriptExceptions.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptStrings.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptClassRecord.h"
#include "script/manager/ScriptManager.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"
#include "resources/objects/UnreferencedObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// The registry is given the addresses of these descriptors. They start without an id, so tests
// look ids up by name. SetUp gives Poke and Hit their argument types; Count and Wanted keep null
// and carry no argument.
MessageDescriptor s_Poke = {"Poke", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
MessageDescriptor s_Count = {"Count", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
// The opt-in flag is the one difference from Count, and it is what lets this message through to a
// disabled component.
MessageDescriptor s_Wanted = {"Wanted", 0, kNoMessageId, nullptr, kMessageDefaultHandled | kMessageScriptOptIn};
MessageDescriptor s_Hit = {"Hit", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
// SetUp fills in just the persistent class id of these two. A message's data points at one of them
// to say what its value holds: an integer or a collision record.
TypeInfo s_IntegerTag;
TypeInfo s_Collision3DTag;

// Names in call order. SetUp empties this list, but s_LastInteger and s_LastObject keep their
// values from one test to the next.
std::vector<std::string> s_Calls;
int32_t s_LastInteger = 0;
ScriptObject* s_LastObject = nullptr;
ScriptComponent* s_SelfDestroying = nullptr;
// What a method destroys when it is called.
SceneObject* s_DestroyOnCall = nullptr;

// A method body that can destroy an object in the middle of a call. The name is recorded first, so
// calls caused by the destruction come after it in s_Calls. The target is taken out of
// s_DestroyOnCall before it is destroyed, so only the first call destroys and a nested call finds
// null.
ScriptObject* RecordAndDestroy(ScriptObject*, void**, void* userData, ScriptObject**)
{
    s_Calls.push_back(static_cast<const char*>(userData));
    if (SceneObject* doomed = std::exchange(s_DestroyOnCall, nullptr))
        DestroySceneObject(doomed);
    return nullptr;
}

// The plain method body. The runtime passes back the user data given when the method was declared,
// which here is the text to record.
ScriptObject* Record(ScriptObject*, void**, void* userData, ScriptObject**)
{
    s_Calls.push_back(static_cast<const char*>(userData));
    return nullptr;
}

// Fails as a managed method does: the exception goes out through the last parameter and the
// function returns normally. No C++ exception is thrown.
ScriptObject* Throw(ScriptObject*, void**, void* userData, ScriptObject** exception)
{
    s_Calls.push_back(static_cast<const char*>(userData));
    *exception = GetScriptRuntimeApi().NewExceptionByName(GetScriptRuntimeApi().GetCoreLibraryImage(),
                                                          kCoreScriptNamespace, "Exception", "thrown");
    return nullptr;
}

ScriptObject* TakeInteger(ScriptObject*, void** arguments, void* userData, ScriptObject**)
{
    s_Calls.push_back(static_cast<const char*>(userData));
    // An integer argument arrives as a pointer to its bytes, hence the copy. In TakeObject the
    // slot holds the object reference itself.
    std::memcpy(&s_LastInteger, arguments[0], sizeof s_LastInteger);
    return nullptr;
}

ScriptObject* TakeObject(ScriptObject*, void** arguments, void* userData, ScriptObject**)
{
    s_Calls.push_back(static_cast<const char*>(userData));
    s_LastObject = static_cast<ScriptObject*>(arguments[0]);
    return nullptr;
}

// A wake method that takes its component's native object away.
ScriptObject* DropOwnInstance(ScriptObject*, void**, void* userData, ScriptObject**)
{
    s_Calls.push_back(static_cast<const char*>(userData));
    // Waking happens inside SetScriptClass, so a test must set s_SelfDestroying before it binds
    // the class. While it is null the method only records its name.
    if (s_SelfDestroying)
        s_SelfDestroying->SetScriptObject(nullptr);
    return nullptr;
}

// Keeps the hook it was last given, so a test can call that hook directly as the animation system
// would. An unregistration clears it whatever class and index it names.
class FakeAnimationModule : public AnimationModuleInterface
{
public:
    void RegisterPropertyHook(int32_t classId, int32_t index, AnimatedPropertyHook* registered) override
    {
        hookClass = classId;
        hookIndex = index;
        hook = registered;
    }
    void UnregisterPropertyHook(int32_t, int32_t) override { hook = nullptr; }
    // With these thresholds a value means on when it is above 0.5 or below -0.5, and off in
    // between. The edge 0.5 itself is off.
    float GetTwoStateUpperThreshold() const override { return 0.5f; }
    float GetTwoStateLowerThreshold() const override { return -0.5f; }
    int32_t hookClass = 0;
    int32_t hookIndex = 0;
    AnimatedPropertyHook* hook = nullptr;
};

// Hands out one filter and one DSP, checks that the same two come back, and records each bypass
// change in order.
class FakeAudioModule : public AudioModuleInterface
{
public:
    ScriptFilter* CreateScriptFilter(SceneObject*) override { return Filter(); }
    AudioDsp* GetScriptFilterDsp(ScriptFilter* filter) override
    {
        EXPECT_EQ(filter, Filter());
        return Dsp();
    }
    int32_t SetDspBypass(AudioDsp* dsp, bool on) override
    {
        EXPECT_EQ(dsp, Dsp());
        bypass.push_back(on);
        return 0;
    }
    // Only compared, never used.
    ScriptFilter* Filter() { return reinterpret_cast<ScriptFilter*>(&filterTag); }
    AudioDsp* Dsp() { return reinterpret_cast<AudioDsp*>(&dspTag); }
    // Two separate variables give two distinct addresses, so a filter passed where the DSP belongs
    // would be noticed.
    int filterTag = 0, dspTag = 0;
    std::vector<bool> bypass;
};

// Converts every collision record into the one managed object it was given.
class FakePhysicsModule : public PhysicsModuleInterface
{
public:
    ScriptObject* BuildScriptCollision(uintptr_t record) override
    {
        // One entry per conversion, so the size of this list tells how often a record was
        // converted, and its values tell which record it was.
        records.push_back(record);
        return collision;
    }
    ScriptObject* collision = nullptr;
    std::vector<uintptr_t> records;
};

// Gives each test a complete script environment and takes it down again. Derived fixtures that
// create objects outside made must destroy them before they call this TearDown, because it
// destroys the script manager too.
class ScriptComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops whatever an earlier test in the same process left in the object system, so
        // registration starts from nothing.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        // The tags and argument types are filled in before the registry receives the list of
        // descriptors.
        s_IntegerTag.persistentClassId = kMessageTagInteger;
        s_Poke.argumentType = &s_IntegerTag;
        s_Collision3DTag.persistentClassId = kMessageTagCollision3D;
        s_Hit.argumentType = &s_Collision3DTag;
        messages.Append(&s_Poke);
        messages.Append(&s_Hit);
        messages.Append(&s_Count);
        messages.Append(&s_Wanted);
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        // Set ahead of the init hooks, so that the script component's animation hook finds a
        // module to register with. The animation test depends on that registration.
        SetAnimationModule(&animation);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();

        data = temp.Path() / "game_Data";
        fs::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        // The current directory outlives the test, so it is kept for TearDown to put back. A null
        // one is kept as an empty string, which TearDown takes as nothing to restore.
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        ASSERT_TRUE(runtime.Start());

        // The engine class tree that scripts derive from. ScriptBehaviour comes under Behaviour,
        // and RestrictedBehaviour under ScriptBehaviour. ScriptData hangs directly from the engine
        // object class, so scripts derived from it are not components.
        ScriptClass* engineObject = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(engineObject);
        ScriptClass* behaviour = runtime.Class(engine, kEngineScriptNamespace, "Behaviour", engineObject);
        component = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", behaviour);
        restricted = runtime.Class(engine, kEngineScriptNamespace, "RestrictedBehaviour", component);
        scriptData = runtime.Class(engine, kEngineScriptNamespace, "ScriptData", engineObject);
        runtime.Class(runtime.CoreImage(), "System.Collections", "IEnumerator", nullptr, kTestClassInterface);
        runtime.DeclareCoreTableEntries(engine);
        runtime.Method(runtime.CoreClass("Object"), "ToString");
        runtime.Method(runtime.CoreClass("Object"), "GetHashCode");
        runtime.Method(runtime.CoreClass("Exception"), "ToString");
        // The manager is given assemblies by file name, so the engine assembly needs a file in the
        // data folder: a marker line and the name of the image built above. The unnamed stream
        // closes at the end of the statement, so the file is complete before ReloadAssemblies
        // runs.
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);

        manager = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        manager->AssemblyNames().push_back(String());
        ASSERT_EQ(manager->ReloadAssemblies(), 0);
        game = runtime.Image("Game");
        // Reset last, so that nothing done during the setup shows up in a test's expectations.
        s_Calls.clear();
        s_SelfDestroying = nullptr;
        SetWorldRunning(false);
    }
    void TearDown() override
    {
        // A module set by a test is a local of the test body and is gone by now. Both pointers are
        // cleared before any object is destroyed, since destroying a script could otherwise call
        // into it.
        SetAudioModule(nullptr);
        SetPhysicsModule(nullptr);
        // Newest first: a component goes before the entity it was attached to and before an asset
        // created ahead of it. The manager follows once the scripts are gone.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        // Null when SetUp stopped at an assertion before creating it; GoogleTest runs TearDown in
        // that case too.
        if (manager)
            DestroySceneObject(manager);
        GetTypeRegistry()->CallCleanupHooks();
        // The module stays in place through the cleanup hooks, so an unregistration made there
        // still has a module to reach.
        SetAnimationModule(nullptr);
        FreeCoreScriptClasses();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
        if (!previousCurrent.empty())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
    }

    // Declares a class in the game image. Without a parent it derives from ScriptBehaviour, which
    // makes it a component script; pass scriptData or restricted for the other kinds.
    ScriptClass* Script(const char* name, ScriptClass* parent = nullptr)
    {
        return runtime.Class(game, "Game", name, parent ? parent : component);
    }
    // An instance method that records its name when called.
    void Recorded(ScriptClass* klass, const char* name, TestMethodBody body = &Record,
                  std::initializer_list<ScriptType*> parameters = {})
    {
        // The name pointer itself becomes the user data that the body reads at each call. It must
        // therefore outlive the class, which string literals do.
        runtime.Method(klass, name, parameters, body, const_cast<char*>(name));
    }
    // Creates an object and leaves its destruction to TearDown. Use CreateObjectOfType directly
    // for an object that the test itself, or the code under test, will destroy.
    template <class T> T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    Entity* MakeEntity()
    {
        Entity* entity = Make<Entity>();
        entity->SetName("scripted");
        // Activated before it has any components, so a script attached later wakes as soon as its
        // class is bound.
        entity->Activate();
        return entity;
    }
    // Puts a script component on the entity and then binds the class. On an active entity the wake
    // and enable methods have already run when this returns, so methods and fields must be
    // declared on the class beforehand. A null class leaves a component without a script.
    ScriptComponent* Attach(Entity* entity, ScriptClass* klass)
    {
        auto* script = Make<ScriptComponent>();
        entity->AddComponent(script);
        script->SetScriptClass(klass, nullptr);
        return script;
    }
    ScriptObject* Boxed(const char* className, const void* value, size_t size)
    {
        ScriptObject* boxed = runtime.Api().NewObject(nullptr, runtime.CoreClass(className));
        // A boxed value lies directly behind the object header. The size must be that of the named
        // class, as nothing here checks it.
        std::memcpy(reinterpret_cast<char*>(boxed) + kScriptObjectHeaderSize, value, size);
        return boxed;
    }

    MessageDescriptorList messages;
    FakeAnimationModule animation;
    TempDir temp;
    fs::path data;
    std::string previousCurrent;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptManager* manager = nullptr;
    ScriptImage* engine = nullptr;
    ScriptImage* game = nullptr;
    ScriptClass* component = nullptr;
    ScriptClass* restricted = nullptr;
    ScriptClass* scriptData = nullptr;
    // In order of creation, which TearDown walks backwards.
    std::vector<SceneObject*> made;
};

TEST_F(ScriptComponentTest, AComponentWakesEnablesBeginsOnceAndRunsEveryFrameUntilDisabled)
{
    ScriptClass* mover = Script("Mover");
    // Tick is declared first yet has to run after Begin and BeginLate, so the expected order
    // cannot come from the order of declaration.
    for (const char* name : {"Tick", "EarlyWake", "Wake", "Enabled", "Disabled", "DisabledLate", "Begin", "BeginLate"})
        Recorded(mover, name);
    Entity* entity = MakeEntity();
    ScriptComponent* script = Attach(entity, mover);
    ASSERT_TRUE(script->IsInstanceAlive());
    EXPECT_EQ(script->GetScriptKind(), 0);
    // Attaching runs the wake and enable methods at once. Begin is missing here because it waits
    // for the first run of the update list.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"EarlyWake", "Wake", "Enabled"}));
    EXPECT_TRUE(script->IsInPerFrameList());
    // A component joins only the lists it has a method for. Mover has Tick but no FixedTick, so it
    // is in the per-frame list and not in the fixed-step one.
    EXPECT_FALSE(script->IsInFixedStepList());
    EXPECT_FALSE(script->IsInAfterFrameList());

    s_Calls.clear();
    GetUpdateList()->Run();
    GetUpdateList()->Run();
    // The first run gives Begin, BeginLate and Tick, the second only Tick: four entries for two
    // runs.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Begin", "BeginLate", "Tick", "Tick"}));

    s_Calls.clear();
    script->SetEnabled(false);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Disabled", "DisabledLate"}));
    EXPECT_FALSE(script->IsInPerFrameList());
    GetUpdateList()->Run();
    script->SetEnabled(true);
    EXPECT_EQ(s_Calls.back(), "Enabled") << "the wake methods run only once";
    // The calls were last cleared before the disable, so this zero covers the disabling, the run
    // while disabled and the enabling again.
    EXPECT_EQ(std::count(s_Calls.begin(), s_Calls.end(), "Wake"), 0);
}

TEST_F(ScriptComponentTest, TheListsRunByExecutionOrderAndARestrictedRecordRunsNothing)
{
    ScriptClass* early = Script("Early");
    ScriptClass* late = Script("Late");
    ScriptClass* guarded = Script("Guarded", restricted);
    // All three methods are named FixedTick, so the user data is a distinct text instead of the
    // method name, and the record shows which class ran.
    runtime.Method(early, "FixedTick", {}, &Record, const_cast<char*>("zero"));
    runtime.Method(late, "FixedTick", {}, &Record, const_cast<char*>("minus ten"));
    runtime.Method(guarded, "FixedTick", {}, &Record, const_cast<char*>("guarded"));
    ScriptAsset* lateAsset = CreateScriptAssetForClass(late);
    made.push_back(lateAsset);
    // The order is set on the asset, and Rebind follows to bring it to the class record. Both
    // happen before the component is attached, so it enters the list with -10 already in force.
    lateAsset->SetExecutionOrder(-10);
    lateAsset->Rebind();
    // Attached in the opposite order to the one expected below: the component with order 0 comes
    // first, the one with -10 second.
    ScriptComponent* first = Attach(MakeEntity(), early);
    ScriptComponent* second = Attach(MakeEntity(), late);
    ScriptComponent* third = Attach(MakeEntity(), guarded);
    EXPECT_EQ(first->GetExecutionOrder(), 0);
    EXPECT_EQ(second->GetExecutionOrder(), -10);
    EXPECT_TRUE(first->IsInFixedStepList());
    EXPECT_FALSE(first->IsInPerFrameList());
    // Guarded has a FixedTick as well; deriving from RestrictedBehaviour is what keeps it out of
    // the list.
    EXPECT_FALSE(third->IsInFixedStepList());
    s_Calls.clear();
    GetFixedUpdateList()->Run();
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"minus ten", "zero"}));

    // The load wake order keys a script component by its record's execution order.
    CreateClassOrderTable(GetTypeRegistry()->GetClassCount());
    // Both components are of the same native class, so one class index serves for both. The
    // differing answers, -10 and 0, come from the scripts behind the two instance ids.
    const int32_t classIndex = int32_t(second->GetClassIndex());
    EXPECT_EQ(GetClassOrderTable()->ExecutionOrder(second->GetInstanceId(), classIndex), -10);
    EXPECT_EQ(GetClassOrderTable()->ExecutionOrder(first->GetInstanceId(), classIndex), 0);
    DestroyClassOrderTable();
    // Calls the method past the list. The count stays at the two entries of the run above, so the
    // restriction holds in the call itself and not only when lists are joined.
    third->CallFixedStepMethod();
    EXPECT_EQ(s_Calls.size(), 2u);
}

TEST_F(ScriptComponentTest, AWakeExceptionDisablesAndAScriptThatDropsItselfJoinsNothing)
{
    ScriptClass* failing = Script("Failing");
    // The exception in Wake switches the component off before the enable step, so neither Enabled
    // nor the per-frame list is reached.
    Recorded(failing, "Wake", &Throw);
    Recorded(failing, "Enabled");
    Recorded(failing, "Tick");
    LogCapture log;
    ScriptComponent* script = Attach(MakeEntity(), failing);
    EXPECT_FALSE(script->GetEnabled());
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Wake"}));
    EXPECT_FALSE(script->IsInPerFrameList());

    ScriptClass* dropping = Script("Dropping");
    Recorded(dropping, "Wake", &DropOwnInstance);
    Recorded(dropping, "Enabled");
    Recorded(dropping, "Tick");
    s_Calls.clear();
    Entity* entity = MakeEntity();
    // Built by hand instead of through Attach, because s_SelfDestroying must point at the
    // component before SetScriptClass runs its Wake.
    auto* other = Make<ScriptComponent>();
    entity->AddComponent(other);
    s_SelfDestroying = other;
    other->SetScriptClass(dropping, nullptr);
    // Once Wake has dropped the instance there is nothing left to enable, so the sequence stops
    // after one call and the component joins no list.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Wake"}));
    EXPECT_FALSE(other->IsInPerFrameList());
}

TEST_F(ScriptComponentTest, DetachCallsTheDisableMethodsAndBypassesTheAudioFilter)
{
    FakeAudioModule audio;
    SetAudioModule(&audio);
    ScriptClass* loud = Script("Loud");
    ASSERT_NE(manager->GetCommonClasses().floatArray, nullptr);
    // It is the method's signature that counts here, a float array and an integer: a class that
    // has it gets an audio filter. The body is not called in this test.
    Recorded(loud, "AudioFilterRead", &Record,
             {runtime.TypeOf(manager->GetCommonClasses().floatArray), runtime.CoreType("Int32")});
    Recorded(loud, "Disabled");
    ScriptComponent* script = Attach(MakeEntity(), loud);
    script->SetEnabled(false);
    EXPECT_EQ(s_Calls.back(), "Disabled");
    // Enabling while the script is attached turns the bypass off, and disabling turns it on, which
    // gives false and then true.
    EXPECT_EQ(audio.bypass, (std::vector<bool>{false, true}));
}

TEST_F(ScriptComponentTest, AssetAcceptanceFollowsTheEntityAndTheKinds)
{
    ScriptClass* settings = Script("Settings", scriptData);
    ScriptClass* mover = Script("Mover2");
    ScriptAsset* dataAsset = CreateScriptAssetForClass(settings);
    ScriptAsset* moverAsset = CreateScriptAssetForClass(mover);
    made.push_back(dataAsset);
    made.push_back(moverAsset);
    // Kind 1 is the kind of a script that is not a component; Settings gets it by deriving from
    // ScriptData.
    ASSERT_EQ(dataAsset->GetKind(), 1);

    // With an entity: a non-component asset is refused and the asset lets go of its record.
    ScriptComponent* onEntity = Attach(MakeEntity(), nullptr);
    onEntity->SetScriptAsset(dataAsset->GetInstanceId(), nullptr);
    EXPECT_EQ(onEntity->GetScript(), 0);
    EXPECT_EQ(dataAsset->GetClassRecord(), nullptr);
    // The refusal above cost the asset its class record. It is bound again here because the
    // component without an entity needs it below.
    dataAsset->Rebind();
    onEntity->SetScriptAsset(moverAsset->GetInstanceId(), nullptr);
    EXPECT_EQ(onEntity->GetScript(), moverAsset->GetInstanceId());
    EXPECT_TRUE(onEntity->IsInstanceAlive());

    // Without an entity: a first asset of any kind; then a kind-1 holder takes no component script.
    auto* loose = Make<ScriptComponent>();
    loose->SetScriptAsset(dataAsset->GetInstanceId(), nullptr);
    EXPECT_EQ(loose->GetScript(), dataAsset->GetInstanceId());
    EXPECT_TRUE(loose->IsNonComponentScript());
    EXPECT_TRUE(loose->IsInstanceAlive());
    loose->SetScriptAsset(moverAsset->GetInstanceId(), nullptr);
    // A refused script does not leave the former one in place: the reference ends at 0, not at the
    // data asset.
    EXPECT_EQ(loose->GetScript(), 0);

    // The same reference again only re-checks: nothing is bound anew.
    ScriptObject* instance = onEntity->GetScriptObject();
    SetWorldRunning(true);
    LogCapture log;
    onEntity->SetScriptAsset(moverAsset->GetInstanceId(), nullptr);
    EXPECT_EQ(onEntity->GetScriptObject(), instance);
    EXPECT_TRUE(LogCapture::Records().empty());
    SetWorldRunning(false);
}

// The current layout of a script component describes its script's fields
// where they live, in the managed instance: their offsets are the field
// offsets with the second-range bit, up to the instance's last field, while
// the component's own fields keep offsets inside the component.
TEST_F(ScriptComponentTest, TheLayoutTreeLocatesTheScriptsFieldsInsideItsManagedInstance)
{
    ScriptClass* mover = Script("Mover");
    // Fields are added before the component is attached, since the managed instance is created
    // then and its layout has to include them.
    const std::pair<const char*, ScriptField*> fields[] = {
        {"speed", runtime.Control().AddField(mover, "speed", runtime.CoreType("Single"), kScriptFieldPublic)},
        {"steps", runtime.Control().AddField(mover, "steps", runtime.CoreType("Int32"), kScriptFieldPublic)},
    };
    ScriptComponent* script = Attach(MakeEntity(), mover);
    ASSERT_TRUE(script->IsInstanceAlive());

    LayoutTree tree(MemoryCategory::Default);
    BuildObjectLayoutTree(*script, tree, 0);
    const LayoutTreeIterator root(&tree, 0);
    for (const auto& [name, field] : fields)
    {
        const LayoutTreeIterator node = LayoutTree::FindByPath(root, name);
        ASSERT_TRUE(node) << name;
        // A field at offset 16 of the managed instance, for example, is expected as 16 |
        // kLayoutSecondRangeBit. The bit tells a reader of the tree to count from the instance and
        // not from the component. The node's offset is signed, so it is compared as unsigned.
        EXPECT_EQ(uint32_t(node.ByteOffset()), runtime.Api().GetFieldOffset(field) | kLayoutSecondRangeBit)
            << name;
    }
    const LayoutTreeIterator own = LayoutTree::FindByPath(root, "m_Enabled");
    ASSERT_TRUE(own);
    // Without the second-range bit the offset is an ordinary, non-negative distance from the start
    // of the component.
    EXPECT_GE(own.ByteOffset(), 0) << "the component's own field lies in the component";
}

// An animation curve on a script's float field writes straight into the
// managed instance.
TEST_F(ScriptComponentTest, AnAnimatedScriptFieldIsFoundInsideTheManagedInstance)
{
    ScriptClass* mover = Script("Mover");
    ScriptField* speed = runtime.Control().AddField(mover, "speed", runtime.CoreType("Single"), kScriptFieldPublic);
    ScriptComponent* script = Attach(MakeEntity(), mover);
    ASSERT_TRUE(script->IsInstanceAlive());

    AttributeLayoutCache cache(MemoryCategory::Default);
    uintptr_t address = 0;
    int32_t kind = 0;
    // On success the cache fills in the address and the kind of the field.
    ASSERT_TRUE(cache.FindField(*script, "speed", address, kind));
    EXPECT_EQ(kind, kBoundFloatField);
    ScriptObject* instance = script->GetScriptObject();
    ASSERT_NE(instance, nullptr);
    // The result is an absolute address: the start of the instance plus the field's offset. It is
    // therefore valid only for this instance, and a component that gets a new one must be looked
    // up again.
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(instance) + runtime.Api().GetFieldOffset(speed));
    EXPECT_EQ(cache.size(), 0u) << "a script component's layout is never kept";
}

TEST_F(ScriptComponentTest, MessagesReachHandlersByTagAndADisabledComponentOnlyOptedInOnes)
{
    ScriptClass* listener = Script("Listener");
    Recorded(listener, "Poke", &TakeInteger, {runtime.CoreType("Int32")});
    Recorded(listener, "Count");
    Recorded(listener, "Wanted");
    ScriptComponent* script = Attach(MakeEntity(), listener);
    // The ids exist only in the registry, which assigned them during SetUp.
    const int32_t poke = GetMessageRegistry().FindMessageId("Poke");
    const int32_t count = GetMessageRegistry().FindMessageId("Count");
    const int32_t wanted = GetMessageRegistry().FindMessageId("Wanted");
    EXPECT_TRUE(ScriptComponent::HandlesMessage(script, poke));

    MessageData data;
    data.type = &s_IntegerTag;
    // The value field is an unsigned integer, so -42 travels as 4294967254. TakeInteger copies the
    // four bytes back into a signed integer and gets -42 again.
    data.value = uint32_t(-42);
    s_Calls.clear();
    ScriptComponentDefaultHandler(script, poke, &data);
    EXPECT_EQ(s_LastInteger, -42);

    script->SetEnabled(false);
    s_Calls.clear();
    // Both messages are sent the same way to the disabled component and both have a method. Count
    // is dropped and Wanted arrives, so the opt-in flag alone makes the difference.
    ScriptComponent::HandleMessage(script, count, nullptr);
    ScriptComponent::HandleMessage(script, wanted, nullptr);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Wanted"}));
}

// A 3D collision message's value is the record; the physics module interface
// turns it into the managed collision the method takes. Without the module
// the method still runs, with null.
TEST_F(ScriptComponentTest, ACollisionMessageHandsTheMethodWhatThePhysicsModuleBuildsFromTheRecord)
{
    ScriptClass* listener = Script("HitListener");
    Recorded(listener, "Hit", &TakeObject, {runtime.CoreType("Object")});
    // Started before the attachment, because that is when a method whose parameters do not fit its
    // message would be reported.
    LogCapture log;
    ScriptComponent* script = Attach(MakeEntity(), listener);
    EXPECT_TRUE(LogCapture::Records().empty()) << "the method is accepted for the message";
    const int32_t hit = GetMessageRegistry().FindMessageId("Hit");
    ASSERT_TRUE(ScriptComponent::HandlesMessage(script, hit));

    FakePhysicsModule physics;
    physics.collision = runtime.Api().NewObject(nullptr, runtime.CoreClass("Object"));
    SetPhysicsModule(&physics);
    // Only the address of this variable matters: it is the record that the message carries and the
    // physics module notes down. Its content is not read.
    int record = 0;
    MessageData data;
    data.type = &s_Collision3DTag;
    data.value = reinterpret_cast<uintptr_t>(&record);
    s_Calls.clear();
    ScriptComponentDefaultHandler(script, hit, &data);
    EXPECT_EQ(physics.records, (std::vector<uintptr_t>{data.value})) << "converted once, at delivery";
    EXPECT_EQ(s_LastObject, physics.collision);

    SetPhysicsModule(nullptr);
    // Set to something other than null, so that the null found below must have been written by the
    // method during the second delivery.
    s_LastObject = physics.collision;
    ScriptComponentDefaultHandler(script, hit, &data);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Hit", "Hit"}));
    EXPECT_EQ(s_LastObject, nullptr);
    // Still the one conversion from the first delivery, although the method has now run twice.
    EXPECT_EQ(physics.records.size(), 1u);
}

TEST_F(ScriptComponentTest, InvocationWithAnArgumentConvertsNumbersAndReportsMismatches)
{
    ScriptClass* target = Script("Target");
    Recorded(target, "SetCount", &TakeInteger, {runtime.CoreType("Int32")});
    Recorded(target, "Plain");
    ScriptComponent* script = Attach(MakeEntity(), target);
    // Converted to an integer this gives -7: the fraction is cut off toward zero, where rounding
    // down would give -8.
    const float single = -7.75f;
    ScriptObject* boxed = Boxed("Single", &single, sizeof single);
    s_Calls.clear();
    script->InvokeMethodByName("SetCount", boxed);
    EXPECT_EQ(s_LastInteger, -7);
    // A method without parameters is still called when an argument is given; the argument is
    // simply dropped.
    script->InvokeMethodByName("Plain", boxed);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"SetCount", "Plain"}));

    LogCapture log;
    // Two different mismatches: a method that needs an argument and gets none, and a name the
    // class does not have. Each returns null and logs one record, and the capture starts after the
    // successful calls, so two are expected.
    EXPECT_EQ(script->InvokeMethodByName("SetCount", nullptr), nullptr);
    EXPECT_EQ(script->InvokeMethodByName("Missing", nullptr), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    for (const auto& record : LogCapture::Records())
        EXPECT_EQ(record.mode, kScriptComponentErrorMode);

    // Doubles and singles into integers truncate toward zero and saturate; NaN gives 0.
    const struct
    {
        double value;
        int32_t expected;
    } cases[] = {{2.9, 2},
                 {-2.9, -2},
                 {1e12, INT32_MAX},
                 {-1e12, INT32_MIN},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {2147483647.0, INT32_MAX}};
    // Traced through: 2.9 becomes 2 and -2.9 becomes -2, while 1e12 lies beyond the 32-bit range
    // and stops at 2147483647. The last row is that limit itself, which a double holds exactly.
    for (const auto& c : cases)
    {
        ScriptObject* in = Boxed("Double", &c.value, sizeof c.value);
        ScriptObject* out = ScriptComponent::ConvertBoxedNumber(in, kScriptTypeInt32);
        ASSERT_NE(out, nullptr);
        int32_t value;
        // The result is a boxed object again, so its value is read from behind the header, where
        // Boxed writes it.
        std::memcpy(&value, reinterpret_cast<char*>(out) + kScriptObjectHeaderSize, sizeof value);
        EXPECT_EQ(value, c.expected) << c.value;
    }
    // A target type that is not a number is refused with null.
    EXPECT_EQ(ScriptComponent::ConvertBoxedNumber(boxed, kScriptTypeString), nullptr);
}

TEST_F(ScriptComponentTest, TheRemovalNotificationRunsOnceAndNonComponentKindsGetTheirDisableCalls)
{
    ScriptClass* settings = Script("Settings2", scriptData);
    for (const char* name : {"Wake", "Enabled", "Disabled", "DisabledLate", "Destroyed"})
        Recorded(settings, name);
    ScriptAsset* asset = CreateScriptAssetForClass(settings);
    made.push_back(asset);
    auto* loose = Make<ScriptComponent>();
    loose->SetScriptAsset(asset->GetInstanceId(), nullptr);
    // Without an entity there is no activation to wake the script, so the wake step is called
    // directly. The argument-free list checked next covers both this call and the binding before
    // it.
    loose->WakeAfterLoad(0);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Wake", "Enabled"})) << "rule B wakes and enables";
    s_Calls.clear();
    loose->NotifyRemoved();
    // Removal runs the disable methods first and Destroyed last, so a script can still act as a
    // disabled one before it is told that it goes.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Disabled", "DisabledLate", "Destroyed"}));
    LogCapture log;
    // The notification is allowed once per component. A repeat is reported with a single fixed
    // line.
    loose->NotifyRemoved();
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kRemovedTwiceLine);
    EXPECT_TRUE(loose->CallDisableBeforeDestroy());
}

TEST_F(ScriptComponentTest, TheCollectionRunsALooseScriptsDisableMethodsBeforeReleasingIt)
{
    ScriptClass* settings = Script("LooseSettings", scriptData);
    for (const char* name : {"Wake", "Enabled", "Disabled", "DisabledLate"})
        Recorded(settings, name);
    ScriptAsset* asset = CreateScriptAssetForClass(settings);
    // Not made with Make, because the collection is expected to destroy it and TearDown would then
    // destroy it a second time. The asset is kept out of the list for the same reason until its
    // fate is known.
    auto* loose = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    loose->SetScriptAsset(asset->GetInstanceId(), nullptr);
    loose->WakeAfterLoad(0);
    ASSERT_TRUE(loose->IsInstanceAlive());
    // Taken before the collection: afterwards the pointers may be dangling, and only an id can be
    // used to ask whether an object still lives.
    const InstanceId looseId = loose->GetInstanceId();
    const InstanceId assetId = asset->GetInstanceId();
    // The script manager stays: it is what the scripts run through.
    SetManager(kScriptManagerSlot, manager);
    // The script walk runs: the loose script's instance is held only by the
    // script's own handle, which does not count as a use.
    ASSERT_NE(PeekCoreScriptClasses()->EngineObjectClass, nullptr);
    s_Calls.clear();
    LogCapture log;
    CollectUnreferencedObjects(0);
    // Emptied again because TearDown destroys the manager, and the slot must not keep pointing at
    // it.
    SetManager(kScriptManagerSlot, nullptr);
    EXPECT_EQ(FindLiveObject(looseId), nullptr);
    // The script manager's table refers to the asset.
    if (FindLiveObject(assetId))
        made.push_back(asset);
    // Both disable methods ran, which needs the managed instance, so the collection called them
    // before it let the script go.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Disabled", "DisabledLate"}));
}

// The collection's script walk does not count an engine object's hold on its
// own wrapper: an asset that only its wrapper stands for goes, one that a
// static, a live script's field or the wrapper of an object in use holds stays
// with the same wrapper, and the holding script keeps its instance and field.
TEST_F(ScriptComponentTest, TheCollectionKeepsOnlyTheWrappersThatScriptsHold)
{
    const TypeInfo* textureType = GetTypeRegistry()->FindByName("Texture2D", false);
    ASSERT_NE(textureType, nullptr);
    ScriptClass* thing = runtime.Class(game, "Game", "Thing", runtime.EngineObjectClass());
    // The field has the type of its own class, so one wrapper can refer to another.
    ScriptField* otherField = runtime.Control().AddField(thing, "m_Other", runtime.TypeOf(thing), 0);
    ScriptClass* holderClass = Script("Holder");
    ScriptField* heldField = runtime.Control().AddField(holderClass, "m_Held", runtime.TypeOf(thing), 0);
    ASSERT_NE(heldField, nullptr);
    ScriptComponent* holder = Attach(MakeEntity(), holderClass);
    ScriptObject* instance = holder->GetScriptObject();
    ASSERT_NE(instance, nullptr);
    // Gives the place inside the holder's instance where the reference of m_Held is stored, for
    // writing it now and reading it after the collection.
    auto heldSlot = [&] {
        return reinterpret_cast<ScriptObject**>(reinterpret_cast<char*>(instance) +
                                                runtime.Api().GetFieldOffset(heldField));
    };

    // An asset kept without references, whose wrapper holds another.
    SceneObject* kept = CreateObjectOfType(textureType, 0, MemoryCategory::Default, 0);
    made.push_back(kept);
    // This bit keeps the object through the collection though nothing refers to it, which is why
    // it can already be listed in made. The other flags are left as they are.
    kept->SetVisibilityFlags(kept->GetVisibilityFlags() | kKeepWithoutReferencesVisibilityBit);
    ScriptObject* keptWrapper = NewScriptWrapper(thing, kept);
    ASSERT_NE(keptWrapper, nullptr);

    enum Holding { kNothing, kStatic, kComponentField, kWrapperField };
    // One way of holding a wrapper and whether its texture should survive. The remaining members
    // are filled in by the loop below. The rows follow the order of the enum, so cases[0] is the
    // unheld one and cases[2] the one in the component's field.
    struct Case
    {
        Holding holding;
        bool survives;
        SceneObject* texture = nullptr;
        InstanceId id = 0;
        ScriptObject* wrapper = nullptr;
    } cases[] = {{kNothing, false}, {kStatic, true}, {kComponentField, true}, {kWrapperField, true}};
    for (Case& c : cases)
    {
        c.texture = CreateObjectOfType(textureType, 0, MemoryCategory::Default, 0);
        // Kept apart from the pointer, since the texture may be gone when the result is checked.
        c.id = c.texture->GetInstanceId();
        c.wrapper = NewScriptWrapper(thing, c.texture);
        ASSERT_NE(c.wrapper, nullptr);
        // A root stands for a static variable here. The two field cases write through
        // StoreReference, the runtime's own way of setting a managed reference from native code.
        if (c.holding == kStatic)
            runtime.Control().AddRoot(c.wrapper);
        else if (c.holding == kComponentField)
            runtime.Api().StoreReference(heldSlot(), c.wrapper);
        else if (c.holding == kWrapperField)
            runtime.Api().StoreReference(reinterpret_cast<ScriptObject**>(reinterpret_cast<char*>(keptWrapper) +
                                                                          runtime.Api().GetFieldOffset(otherField)),
                                         c.wrapper);
    }
    SetManager(kScriptManagerSlot, manager);
    LogCapture log;
    CollectUnreferencedObjects(0);
    SetManager(kScriptManagerSlot, nullptr);

    for (const Case& c : cases)
    {
        SceneObject* live = FindLiveObject(c.id);
        EXPECT_EQ(live != nullptr, c.survives) << "holding " << int(c.holding);
        // The line above has already judged whether the texture should be gone; for one that is,
        // there is no object left to look into.
        if (!live)
            continue;
        // A survivor was created outside made, so it is handed to TearDown now.
        made.push_back(live);
        // Both directions are checked: the texture still leads to the same wrapper, and that
        // wrapper still leads to the texture.
        EXPECT_EQ(live->GetScriptObject(), c.wrapper) << "holding " << int(c.holding);
        EXPECT_EQ(GetScriptWrapperTarget(c.wrapper), live);
    }
    EXPECT_EQ(GetScriptWrapperTarget(cases[0].wrapper), nullptr) << "the released asset's wrapper forgets it";
    EXPECT_EQ(holder->GetScriptObject(), instance) << "the holding script keeps its instance";
    EXPECT_EQ(*heldSlot(), cases[2].wrapper) << "and its field";
}

TEST_F(ScriptComponentTest, TheAnimationHookReadsAndWritesTheEnabledStateAsTwoStates)
{
    // No test calls the registration; the hook arrived through the module while SetUp ran.
    ASSERT_NE(animation.hook, nullptr);
    EXPECT_EQ(animation.hookClass, kScriptComponentClassId);
    EXPECT_EQ(animation.hookIndex, kScriptComponentHookIndex);
    AnimatedPropertyHook& hook = *animation.hook;
    // No script class is bound, so what the hook reads and writes is the component's own enabled
    // state.
    ScriptComponent* script = Attach(MakeEntity(), nullptr);
    AnimatedPropertyBinding binding;
    binding.target = script;
    EXPECT_EQ(hook.ReadValue(binding), 1.0f);
    const struct
    {
        float value;
        bool enabled;
    } writes[] = {{0.4f, false}, {0.6f, true}, {-0.4f, false}, {-0.6f, true}, {0.5f, false}};
    // The sign does not matter, only the distance from zero: 0.4 and -0.4 switch off, 0.6 and -0.6
    // switch on. The last value sits on the threshold and switches off. Each row but the last two
    // changes the state left by the one before, and so does the last.
    for (const auto& w : writes)
    {
        hook.WriteValue(binding, w.value);
        EXPECT_EQ(script->GetEnabled(), w.enabled) << w.value;
        // Reading gives exactly 1 or 0, not the number that was written: after 0.6 it returns 1.
        EXPECT_EQ(hook.ReadValue(binding), w.enabled ? 1.0f : 0.0f);
    }
    EXPECT_EQ(hook.Bind(nullptr, nullptr, nullptr), kAnimatedTwoStateValue);
    EXPECT_TRUE(hook.MatchesPropertyName(kScriptEnabledPropertyName, false, nullptr));
    EXPECT_FALSE(hook.MatchesPropertyName(kScriptEnabledPropertyName, true, nullptr));
    // One letter too few and one too many: the whole name has to match, not a beginning of it.
    EXPECT_FALSE(hook.MatchesPropertyName("m_Enable", false, nullptr));
    EXPECT_FALSE(hook.MatchesPropertyName("m_EnabledX", false, nullptr));
}

int s_Lookups = 0;
// Takes the place of the real lookup and counts how often the cache has to ask. The method pointer
// is made from the length of the name, 7 * 16 = 112 for "Missing", and is only compared. Names of
// equal length therefore get equal pointers.
ScriptMethodRef CountingLookup(ScriptClass*, const char* name)
{
    ++s_Lookups;
    return ScriptMethodRef{reinterpret_cast<ScriptMethod*>(uintptr_t(std::strlen(name) * 16)), true};
}

TEST_F(ScriptComponentTest, TheMethodCacheAsksOncePerNameUntilAReloadAndKeepsCollidingNamesApart)
{
    ScriptMethodCache::SetLookup(&CountingLookup);
    // Created anew after the lookup is replaced, so that no entry from earlier use can answer a
    // request.
    ScriptMethodCache::Destroy();
    ScriptMethodCache::Create();
    // The class pointer serves purely as part of the key; CountingLookup ignores it, so it need
    // not point at anything.
    auto* klass = reinterpret_cast<ScriptClass*>(uintptr_t(0x1000));
    s_Lookups = 0;
    FindScriptMethodCached(klass, "Missing");
    FindScriptMethodCached(klass, "Missing");
    EXPECT_EQ(s_Lookups, 1);
    // Invoking this callback list has the effect of a reload: the cache forgets its entries, and
    // the next request for the same name reaches the lookup again.
    GetEventCallbackLists().lists[1].Invoke();
    FindScriptMethodCached(klass, "Missing");
    EXPECT_EQ(s_Lookups, 2);

    // The 7 is the length of "Missing", so the terminating zero is not hashed.
    EXPECT_EQ(ScriptMethodCache::HashName("Missing"), MurmurHash2("Missing", 7, kScriptMethodNameSeed));
    const ScriptMethodCacheKey key{klass, 0x12345678u};
    // Eight bytes of pointer followed by four of name hash, packed by hand. Hashing the struct
    // itself could take in its trailing padding, whose content is not defined. The eight assumes
    // 64-bit pointers.
    unsigned char bytes[12];
    std::memcpy(bytes, &key.klass, 8);
    std::memcpy(bytes + 8, &key.nameHash, 4);
    EXPECT_EQ(ScriptMethodCacheKeyHasher()(key), MurmurHash2(bytes, 12, kScriptMethodKeySeed));

    // Two names with one hash: each gets its own method.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first;
    std::string second;
    // Tries m0, m1, m2 and so on until two names share a hash. The map keeps the first name seen
    // for each hash, so a failed insertion means a collision.
    for (uint32_t i = 0; first.empty(); ++i)
    {
        std::string name = "m" + std::to_string(i);
        auto [at, fresh] = seen.emplace(ScriptMethodCache::HashName(name.c_str()), name);
        // The lengths must differ too, because CountingLookup gives names of equal length the same
        // pointer. Names of 2 and 4 letters give 32 and 64, which the comparison below can tell
        // apart.
        if (!fresh && at->second.size() != name.size())
        {
            first = at->second;
            second = name;
        }
    }
    const ScriptMethodRef a = FindScriptMethodCached(klass, first.c_str());
    const ScriptMethodRef b = FindScriptMethodCached(klass, second.c_str());
    // A cache that trusted the hash alone would answer the second name with the first one's
    // method.
    EXPECT_NE(a.method, b.method);
    // The lookup is shared by the whole process, so the counting one is removed before other tests
    // ask for methods.
    ScriptMethodCache::SetLookup(nullptr);
}

} // namespace

namespace
{

// Entities with a transform each, parented as asked, each with a script whose
// Hello method records the entity's name.
class ScriptCallsByNameTest : public ScriptComponentTest
{
protected:
    // Creates an entity with a transform, then a script of a class named after it. Nothing goes
    // into made: only parentless entities are remembered, and destroying those takes their
    // descendants along. Hello is the only method, so waking adds nothing to s_Calls.
    Entity* Node(const char* name, Entity* parent, bool active = true)
    {
        auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->SetName(name);
        auto* transform =
            static_cast<Transform*>(CreateObjectOfType(Transform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(transform);
        if (parent)
            transform->SetParent(static_cast<Transform*>(parent->GetTransform()));
        ScriptClass* klass = Script(name);
        runtime.Method(klass, "Hello", {}, &RecordAndDestroy, const_cast<char*>(name));
        auto* script = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        entity->AddComponent(script);
        script->SetScriptClass(klass, nullptr);
        scripts.push_back(script);
        if (!parent)
            roots.push_back(entity);
        // Activation comes last, when the transform, parent and script are in place. A node under
        // an inactive parent is left alone, since it could not become active in the hierarchy.
        if (!active)
            entity->SetActive(false);
        else if (!parent || parent->IsEffectivelyActive())
            entity->Activate();
        return entity;
    }
    // The hierarchies go first, while the script manager that their scripts run through still
    // exists. A root that a test has destroyed is recognised by its id and skipped.
    void TearDown() override
    {
        for (auto it = roots.rbegin(); it != roots.rend(); ++it)
            if (FindLiveObject(ids[*it]))
                DestroySceneObject(*it);
        ScriptComponentTest::TearDown();
    }
    // Notes the ids while the roots are alive, because a destroyed one can no longer be asked.
    // Call it after the last root is created: TearDown finds 0 for a root without an entry.
    // Calling it again is harmless as long as each root still lives.
    void Track()
    {
        for (Entity* root : roots)
            ids[root] = root->GetInstanceId();
    }
    std::vector<Entity*> roots;
    std::vector<ScriptComponent*> scripts;
    std::unordered_map<Entity*, InstanceId> ids;
};

TEST_F(ScriptCallsByNameTest, MessagesReachTheEntityItsActiveDescendantsOrItsActiveAncestors)
{
    // The tree is root with child and the inactive sleeper below it, and grandchild below child.
    Entity* root = Node("root", nullptr);
    Entity* child = Node("child", root);
    Node("sleeper", root, false);
    Entity* grandchild = Node("grandchild", child);
    Track();
    s_Calls.clear();

    EXPECT_TRUE(SendScriptMessage(root, "Hello", nullptr));
    // The result tells whether some method received the message; a name that no script has gives
    // false.
    EXPECT_FALSE(SendScriptMessage(root, "Missing", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"root"}));

    s_Calls.clear();
    EXPECT_TRUE(BroadcastScriptMessage(root, "Hello", nullptr));
    // Parents come before their children, and sleeper is left out because it is inactive.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"root", "child", "grandchild"}));

    s_Calls.clear();
    EXPECT_TRUE(SendScriptMessageUpwards(grandchild, "Hello", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"grandchild", "child", "root"}));

    // An inactive entity gets nothing, nor do its descendants through a broadcast.
    s_Calls.clear();
    // Switching off child also takes grandchild out of the active hierarchy, so the broadcast
    // below finds no receiver at all.
    child->SetActive(false);
    EXPECT_FALSE(SendScriptMessage(child, "Hello", nullptr));
    EXPECT_FALSE(BroadcastScriptMessage(child, "Hello", nullptr));
    EXPECT_TRUE(s_Calls.empty());
    // Upwards tests each ancestor's own activity.
    Entity* other = Node("other", root);
    Track();
    EXPECT_TRUE(SendScriptMessageUpwards(other, "Hello", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"other", "root"}));

    // The activation-mode bit 4 warns.
    s_Calls.clear();
    LogCapture log;
    // The exchange returns the former mode, which is put back right after the call so that the
    // rest of the process is not affected.
    const int32_t previous = ExchangeActivationMode(kActivationModeMessageWarning);
    EXPECT_TRUE(SendScriptMessage(root, "Hello", nullptr));
    ExchangeActivationMode(previous);
    // The message is still delivered, as the result above shows; the mode only adds one warning.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, kScriptMessageWarningMode);
}

TEST_F(ScriptCallsByNameTest, AMethodThatDestroysItsEntityEndsThatWalkAndABroadcastSkipsDestroyedChildren)
{
    Entity* root = Node("root", nullptr);
    Entity* doomed = Node("doomed", root);
    Node("sibling", root);
    Track();

    // Destroyed by the root's method before the broadcast reaches it.
    s_Calls.clear();
    // The root's Hello runs first and destroys doomed, while the broadcast still has the root's
    // children ahead of it. It must notice that doomed is gone and go on to sibling.
    s_DestroyOnCall = doomed;
    EXPECT_TRUE(BroadcastScriptMessage(root, "Hello", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"root", "sibling"}));

    // The entity's own second script is not called once the first destroyed it.
    Entity* lonely = Node("lonely", nullptr);
    ScriptClass* second = Script("Second");
    Recorded(second, "Hello");
    // Attach would put this component into made, and TearDown would destroy it again after it went
    // down with its entity.
    auto* script = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    lonely->AddComponent(script);
    script->SetScriptClass(second, nullptr);
    Track();
    s_Calls.clear();
    // The first script's method destroys the entity whose components are being walked, so the walk
    // has to end there without touching the second script.
    s_DestroyOnCall = lonely;
    EXPECT_TRUE(SendScriptMessage(lonely, "Hello", nullptr));
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"lonely"}));
    // The pointer is used only as a key for the map; the id noted by Track answers the question.
    EXPECT_EQ(FindLiveObject(ids[lonely]), nullptr);
}

TEST_F(ScriptComponentTest, DelayedInvocationsByNameRunCancelAndRefuseBadIntervals)
{
    auto* queue = static_cast<DeferredCallQueue*>(
        CreateObjectOfType(FindTypeById(kDeferredCallQueueClassId), 0, MemoryCategory::Default, 0));
    made.push_back(queue);
    // Delayed calls go through the queue in this manager slot, so it must be filled before the
    // first InvokeDelayed. The last line of the test empties it again, before TearDown destroys
    // the queue.
    SetManager(kDeferredCallQueueSlot, queue);
    ScriptClass* pinger = Script("Pinger");
    Recorded(pinger, "Ping");
    Recorded(pinger, "Pong");
    ScriptComponent* script = Attach(MakeEntity(), pinger);
    ScriptObject* ping = NewScriptString("Ping");
    ScriptObject* pong = NewScriptString("Pong");

    // Intervals: 0 is one call, above the minimum repeats; negative and tiny ones raise and schedule nothing.
    struct Row
    {
        float interval;
        bool raises;
    };
    // The last row is the minimum itself and is refused: a repeat interval has to be greater than
    // it, not equal.
    for (const Row row : {Row{0.0f, false}, Row{0.5f, false}, Row{-1.0f, true}, Row{0.000001f, true},
                          Row{kMinimumRepeatInterval, true}})
    {
        const uint32_t before = queue->GetCount();
        // Reset for each row, so the count read below belongs to this one invocation.
        runtime.Control().ResetCallCounts();
        bool raised = false;
        try
        {
            script->InvokeDelayed(ping, 0.0f, row.interval);
        }
        catch (const ScriptRaise&)
        {
            // A managed exception raised by native code surfaces here as the C++ type ScriptRaise.
            raised = true;
        }
        EXPECT_EQ(raised, row.raises) << row.interval;
        // The queue grows from 0 to 1 to 2 with the first two rows and stays at 2 through the
        // three refused ones.
        EXPECT_EQ(queue->GetCount(), before + (row.raises ? 0 : 1)) << row.interval;
        // The interval is checked before the name is converted, so a refused call leaves no copy
        // of the string behind.
        if (row.raises)
            EXPECT_EQ(runtime.Control().CallCount(kScriptRuntimeEntry_StringToUtf8), 0u)
                << "a refused call takes no copy of the name";
        else
            EXPECT_EQ(queue->GetCall(queue->GetCount() - 1).flags, kDelayedInvocationFlags);
    }
    script->InvokeDelayed(pong, 0.0f, 0.0f);
    EXPECT_TRUE(script->HasPendingDelayedByName(ping));
    EXPECT_TRUE(script->HasPendingDelayed());

    s_Calls.clear();
    queue->RunDue(kDeferredDynamicClock);
    // All three calls have a delay of 0 and are due at once: the single Ping, the repeating Ping
    // and Pong, in the order they were scheduled.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"Ping", "Ping", "Pong"}));
    EXPECT_EQ(queue->GetCount(), 1u) << "only the repeating call stays";

    // Scheduled five seconds ahead, so it is still waiting when it is cancelled. The repeating
    // Ping stays in the queue until CancelAllDelayed removes it.
    script->InvokeDelayed(pong, 5.0f, 0.0f);
    script->CancelDelayedByName(pong);
    EXPECT_FALSE(script->HasPendingDelayedByName(pong));
    EXPECT_TRUE(script->HasPendingDelayedByName(ping)) << "other names stay";
    script->CancelAllDelayed();
    EXPECT_FALSE(script->HasPendingDelayed());
    SetManager(kDeferredCallQueueSlot, nullptr);
}

} // namespace
