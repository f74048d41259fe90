// A scene of one entity with a script component of a C# class, written with
// our own writer, loaded by the object store and run through the frame hook
// table over the script runtime on Mono. Mono starts once per process, so
// ctest runs each case in a process of its own.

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
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptMemberLookup.h"
#include "core/script/ScriptRuntimeApi.h"
#include "object/managed/ScriptRuntimeLoader.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptAsset.h"
#include "script/manager/ScriptManager.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "support/LogCapture.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// Shows that a script component saved in a scene file comes back bound to its C# class and is then
// driven by the frame hooks. SetUp brings up types, messages, files and the object store by hand,
// and TearDown takes them down again. The case writes the scene, loads the assemblies, loads and
// activates the objects, then runs six frames and sends one message. What happened is read from
// the C# class Counter through Count, which works only once the manager has its assemblies.
bool s_StartedInThisProcess = false;
// Raised by hook 33. The number of fixed steps depends on real time, so the case compares the
// script's count with this one and not with a constant.
int s_GrantedSteps = 0;
// The message descriptor and the message sent later point at this same record, of which only the
// class id is filled in.
TypeInfo s_IntegerTag;
MessageDescriptor s_Poke = {"Poke", 0, kNoMessageId, nullptr, kMessageDefaultHandled};

void CountGrantedStep()
{
    ++s_GrantedSteps;
}

void RunFixedList()
{
    // Unlike the per-frame list, the fixed list also needs the world to be running, which the case
    // switches on before its frames.
    if (ComponentUpdateList* list = GetFixedUpdateList(); list && IsWorldRunningThisFrame())
        list->Run();
}

void RunPerFrameList()
{
    if (ComponentUpdateList* list = GetUpdateList())
        list->Run();
}

class ScriptComponentOnMonoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (s_StartedInThisProcess)
            GTEST_SKIP() << "Mono starts once per process; ctest runs each case alone";
        // Set before anything can fail, so a start that breaks halfway is not tried again in the
        // same process.
        s_StartedInThisProcess = true;
        data = LoadMonoFromDataFolder(temp.Path(), GANNET_COMPONENT_TEST_ASSEMBLY, kScriptsAssemblyName);
        ASSERT_FALSE(data.empty());

        InitObjectSystem();
        RegisterAllTypes();
        // The case finds its types with FindTypeById, so the types have to be registered before
        // the id tables are built from them.
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        s_IntegerTag.persistentClassId = kMessageTagInteger;
        s_Poke.argumentType = &s_IntegerTag;
        messages.Append(&s_Poke);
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
        CreateObjectStore();
        // Comes last on purpose: after a skip or a failed ASSERT it is still false, and TearDown,
        // which runs anyway, leaves the half-built state alone.
        started = true;
    }
    void TearDown() override
    {
        if (!started)
            return;
        // These are the three hooks the case installs. They are cleared before the things they
        // reach, such as the update lists, go away.
        for (int hook : {33, 36, 51})
            SetFrameHook(hook, nullptr);
        SetManager(kTimeManagerSlot, nullptr);
        if (time)
            DestroySceneObject(time);
        // Objects are shut down while the store and the script runtime still exist, since script
        // components hold C# instances. The runtime is shut down before its library is unloaded.
        ShutdownObjectSystem();
        DestroyObjectStore();
        DestroyFileReadService();
        DestroyClassOrderTable();
        GetMessageRegistry().Clear();
        ShutdownScriptRuntime();
        UnloadScriptRuntime();
        OverrideDataFolderForTesting(String());
    }

    int32_t Count(const char* getter)
    {
        ScriptClass* counter = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("Counter"));
        EXPECT_NE(counter, nullptr);
        ScriptMethodRef method = FindScriptMethod(counter, getter, 0);
        EXPECT_FALSE(method.IsNull()) << getter;
        ScriptObject* exception = nullptr;
        ScriptObject* boxed = GetScriptRuntimeApi().InvokeMethod(method.method, nullptr, nullptr, &exception);
        // The getter is static and returns a boxed int32, copied from behind the object header. If
        // it raises or returns nothing, the answer stays -1, which matches none of the counts
        // expected here.
        int32_t value = -1;
        if (boxed && !exception)
            std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
        return value;
    }

    MessageDescriptorList messages;
    TempDir temp;
    fs::path data;
    bool started = false;
    ScriptManager* manager = nullptr;
    TimeManager* time = nullptr;
};

TEST_F(ScriptComponentOnMonoTest, ASceneScriptBindsWakesBeginsAndRunsEveryFrameAndFixedStep)
{
    // The scene, written before the script side exists, so the prototypes bind nothing.
    const std::string scene = (data / "level0").string();
    {
        ObjectFileBuilder file;
        auto make = [](int32_t classId) {
            return CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0);
        };
        auto* asset = static_cast<ScriptAsset*>(make(kScriptAssetClassId));
        asset->Init(String(), String("Counter"), String("GameTests"), String(kScriptsAssemblyName), 0);
        auto* entity = static_cast<Entity*>(make(Entity::GetClassTypeInfo()->persistentClassId));
        entity->SetName("counted");
        auto* script = static_cast<ScriptComponent*>(make(kScriptComponentClassId));
        entity->AddComponentRaw(script);
        script->SetScript(asset->GetInstanceId());
        // All three objects are named before the first is added, so that references among them can
        // be stored as file ids whatever the order of adding.
        file.Name(*asset, 1);
        file.Name(*entity, 2);
        file.Name(*script, 3);
        ASSERT_TRUE(file.Add(1, *asset));
        ASSERT_TRUE(file.Add(2, *entity));
        ASSERT_TRUE(file.Add(3, *script));
        ASSERT_TRUE(file.Save(scene.c_str()));
        // The script is taken off its entity on both sides first; each object can then be
        // destroyed separately without the entity still holding the script.
        entity->TakeComponentAtIndex(0);
        script->SetEntity(nullptr);
        DestroySceneObject(script);
        DestroySceneObject(entity);
        DestroySceneObject(asset);
    }

    manager = static_cast<ScriptManager*>(
        CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    manager->AssemblyNames().push_back(String(kEngineAssemblyFileName));
    // The empty name keeps index 1 occupied, so the scripts assembly sits at index 2.
    manager->AssemblyNames().push_back(String());
    manager->AssemblyNames().push_back(String(kScriptsAssemblyName));
    ASSERT_EQ(manager->ReloadAssemblies(), 0);

    time = static_cast<TimeManager*>(CreateObjectOfType(FindTypeById(kTimeManagerClassId), 0,
                                                        MemoryCategory::Default, 0));
    time->SetFixedTimestep(0.01f);
    time->ResetTime(true);
    SetManager(kTimeManagerSlot, time);
    SetWorldRunning(true);

    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    LogCapture log;
    ASSERT_EQ(GetObjectStore()->LoadFileObjects(scene.c_str(), nullptr, -1, false, nullptr, &ids), 0)
        << GetObjectStore()->FileErrorText(scene.c_str()).c_str();
    Entity* entity = nullptr;
    ScriptComponent* script = nullptr;
    // The ids are sorted out by type, so the case does not depend on the order in which the store
    // lists them.
    for (InstanceId id : ids)
    {
        SceneObject* object = GetObjectStore()->GetOrLoadObject(id);
        if (object && object->GetTypeInfo() == Entity::GetClassTypeInfo())
            entity = static_cast<Entity*>(object);
        if (ScriptComponent* found = AsScriptComponent(object))
            script = found;
    }
    ASSERT_EQ(ids.size(), 3u);
    for (const auto& record : LogCapture::Records())
        ADD_FAILURE() << record.message << " line " << record.line;
    ASSERT_NE(entity, nullptr);
    ASSERT_NE(script, nullptr);
    // What a scene load does with the objects of a scene: they stop being the
    // file's, and the root entities are activated.
    entity->SetPersistent(false);
    script->SetPersistent(false);
    entity->RefreshActiveState();
    entity->Activate();
    ASSERT_TRUE(script->IsInstanceAlive());
    EXPECT_EQ(script->GetEntity(), entity);
    EXPECT_EQ(entity->GetComponentCount(), 1u);
    EXPECT_TRUE(entity->IsEffectivelyActive());
    EXPECT_TRUE(script->IsAttached());
    EXPECT_TRUE(script->GetEnabled());
    // Checked before any frame has run: waking belongs to activation, while beginning is counted
    // after the frames.
    EXPECT_EQ(Count("Woken"), 1);
    EXPECT_TRUE(script->IsInPerFrameList());
    EXPECT_TRUE(script->IsInFixedStepList());

    SetFrameHook(33, &CountGrantedStep);
    SetFrameHook(36, &RunFixedList);
    SetFrameHook(51, &RunPerFrameList);
    constexpr int kFrames = 6;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        // With steps of 10 ms, a sleep of 15 ms leaves time for at least one step per frame. Six
        // frames sleep 90 ms, or about nine steps, and more on a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        time->Update();
        RunFrameHooks();
    }
    EXPECT_EQ(Count("Begun"), 1);
    EXPECT_EQ(Count("Frames"), kFrames);
    EXPECT_GT(s_GrantedSteps, 0);
    // Equality shows that the script ran once for each granted step, neither skipping nor
    // repeating one.
    EXPECT_EQ(Count("FixedSteps"), s_GrantedSteps);

    MessageData poke;
    poke.type = &s_IntegerTag;
    poke.value = 41;
    entity->SendMessage(s_Poke, poke);
    EXPECT_EQ(Count("Pokes"), 1);
    EXPECT_EQ(Count("LastPoke"), 41);
    SetWorldRunning(false);
}

} // namespace
