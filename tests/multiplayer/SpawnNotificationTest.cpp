/*
 * Checks that NetworkManager::InvokeOnScriptsOfTree calls the spawn notification method on the
 * scripts of an entity tree, depth first, and hands the call information to a method that takes
 * it. The fixture brings up the object system, a temporary data folder and a test script runtime,
 * then creates the script and network managers on top of them. A test declares script classes with
 * native bodies, builds a tree with Node, runs the walk and compares what the bodies appended to
 * g_SpawnCalls. That list is shared by bodies and tests, so it must be empty before a walk whose
 * calls are counted.
 */
#include "multiplayer/NetworkManager.h"
#include "multiplayer/RemoteCalls.h"

#include "app/ShellServices.h"
#include "core/script/ScriptRuntimeApi.h"
#include "files/FileSystem.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/managed/ScriptObjects.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"
#include "script/manager/ScriptManager.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

std::vector<std::string> g_SpawnCalls;

// userData is the class name that Spawned registered, so a call on class "A" appends "A". The list
// thus tells which class ran and in what order, but not on which entity.
ScriptObject* RecordSpawn(ScriptObject*, void**, void* userData, ScriptObject**)
{
    g_SpawnCalls.push_back(static_cast<const char*>(userData));
    return nullptr;
}

// The call information as the method's one argument points at it.
ScriptObject* RecordSpawnInformation(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    // The argument is copied as raw bytes, so ScriptRemoteCallInfo must have the same layout as
    // the value the manager passes.
    ScriptRemoteCallInfo info;
    std::memcpy(&info, arguments[0], sizeof info);
    g_SpawnCalls.push_back(std::to_string(info.sender) + "@" + std::to_string(info.timestamp) + "#" +
                           std::to_string(info.replicaId.number));
    return nullptr;
}

// Entities with transforms and script components on the test script runtime.
class SpawnNotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops whatever an earlier test in this process left up, so that the registrations below
        // start from a fresh object system.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        // messages is a fixture member and so outlives the registry's use of it, which ends with
        // Clear in TearDown.
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();

        data = temp.Path() / "game_Data";
        std::filesystem::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        // The current directory can be null, which std::string must not be built from. It is kept
        // as an empty string then, and TearDown skips the restore.
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        ASSERT_TRUE(runtime.Start());
        ScriptClass* engineObject = runtime.EngineObjectClass();
        ScriptImage* engine = runtime.Api().GetClassImage(engineObject);
        // Builds the base chain engine object, Behaviour, ScriptBehaviour. The last one, kept in
        // component, is the parent of the script classes the tests declare.
        ScriptClass* behaviour = runtime.Class(engine, kEngineScriptNamespace, "Behaviour", engineObject);
        component = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", behaviour);
        runtime.DeclareCoreTableEntries(engine);
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before ReloadAssemblies runs.
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);
        scripts = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        scripts->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        scripts->AssemblyNames().push_back(String());
        ASSERT_EQ(scripts->ReloadAssemblies(), 0);
        game = runtime.Image("Game");
        network = static_cast<NetworkManager*>(
            CreateObjectOfType(NetworkManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kNetworkManagerSlot, network);
        g_SpawnCalls.clear();
    }
    void TearDown() override
    {
        // Newest first: Node makes the entity, then its transform, then its scripts, so scripts go
        // before the entity that holds them and child nodes before their parents. All of them go
        // before the managers.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        // gtest runs TearDown even after a failed assertion in SetUp, so a manager may not have
        // been made yet. If ReloadAssemblies fails, for example, scripts is set and network is
        // still null.
        if (network)
            DestroySceneObject(network);
        if (scripts)
            DestroySceneObject(scripts);
        GetTypeRegistry()->CallCleanupHooks();
        FreeCoreScriptClasses();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
        if (!previousCurrent.empty())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
    }
    // Creates an object and records it in made for TearDown to destroy. A test must not destroy
    // such an object itself, or it would be destroyed twice.
    template <class T> T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    // An entity with a transform under parent, and one script component per
    // class given (null: a component with no script).
    Transform* Node(const char* name, Transform* parent, std::vector<ScriptClass*> classes)
    {
        Entity* entity = Make<Entity>();
        entity->SetName(name);
        auto* transform = Make<Transform>();
        entity->AddComponent(transform);
        if (parent)
            transform->SetParent(parent);
        // Components are added in the order of classes, which is the order the first test expects
        // their calls in.
        for (ScriptClass* klass : classes)
        {
            auto* script = Make<ScriptComponent>();
            entity->AddComponent(script);
            if (klass)
                script->SetScriptClass(klass, nullptr);
        }
        return transform;
    }
    // Declares a class under component whose notification method takes no arguments and runs
    // RecordSpawn. The name pointer itself becomes the userData, so it must stay valid as long as
    // the method can be called; the tests pass literals. The const_cast only fits the parameter
    // type, as RecordSpawn just reads the text.
    ScriptClass* Spawned(const char* name)
    {
        ScriptClass* klass = runtime.Class(game, "Game", name, component);
        runtime.Method(klass, NetworkManager::kSpawnNotificationMethodName, {}, &RecordSpawn, const_cast<char*>(name));
        return klass;
    }

    MessageDescriptorList messages;
    TempDir temp;
    std::filesystem::path data;
    std::string previousCurrent;
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptManager* scripts = nullptr;
    NetworkManager* network = nullptr;
    ScriptImage* game = nullptr;
    ScriptClass* component = nullptr;
    // Objects from Make in creation order; the managers are not in it and are destroyed
    // separately.
    std::vector<SceneObject*> made;
};

TEST_F(SpawnNotificationTest, EveryScriptWithTheMethodIsCalledDepthFirst)
{
    ScriptClass* a = Spawned("A");
    ScriptClass* b = Spawned("B");
    ScriptClass* c = Spawned("C");
    ScriptClass* silent = runtime.Class(game, "Game", "Silent", component);
    // Silent has no notification method and adds nothing, so root gives A, B. The child's whole
    // subtree comes before its sibling: child gives C, grandchild A, and only then second gives B.
    Transform* root = Node("root", nullptr, {a, silent, b});
    Transform* child = Node("child", root, {c});
    Node("grandchild", child, {a});
    Node("second", root, {b});

    network->InvokeOnScriptsOfTree(root, RemoteCallInfo{});
    EXPECT_EQ(g_SpawnCalls, (std::vector<std::string>{"A", "B", "C", "A", "B"}));

    // A script component without an instance is named in an error line; the walk goes on.
    Node("empty", root, {nullptr});
    // Without this the five calls of the first walk would be counted again. The new component adds
    // no call, so the second walk must also give five.
    g_SpawnCalls.clear();
    LogCapture log;
    network->InvokeOnScriptsOfTree(root, RemoteCallInfo{});
    EXPECT_EQ(g_SpawnCalls.size(), 5u);
    bool named = false;
    // The entity's name is looked for with its quotes, so the line has to name the entity that
    // holds the component.
    for (const auto& record : log.Records())
        named |= record.mode == 1 && record.message.find("\"empty\"") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(SpawnNotificationTest, AMethodTakingTheCallInformationGetsTheSenderAndTime)
{
    ScriptClass* informed = runtime.Class(game, "Game", "Informed", component);
    ScriptClass* info = runtime.Api().FindClass(runtime.Api().GetClassImage(component), "GannetCore.Networking",
                                                "RemoteCallInfo");
    // Stops the test before TypeOf would be given a null class.
    ASSERT_NE(info, nullptr);
    runtime.Method(informed, NetworkManager::kSpawnNotificationMethodName, {runtime.TypeOf(info)},
                   &RecordSpawnInformation);
    Transform* root = Node("root", nullptr, {informed});
    // The initialiser puts the time first and the sender second, while the recorder prints the
    // sender first; swapped fields would show up in the text.
    network->InvokeOnScriptsOfTree(root, RemoteCallInfo{2.5, 3, ReplicaId::Allocated(9)});
    EXPECT_EQ(g_SpawnCalls, (std::vector<std::string>{"3@2.500000#9"}));
}

} // namespace
