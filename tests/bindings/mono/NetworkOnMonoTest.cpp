// A script drives a network session over loopback through the network
// bindings: a server started from managed code, a second manager connected
// from managed code, the connected players' ids, and a remote call through a
// replication component that reaches the server's copy of the script.
// Mono starts once per process, so ctest runs each case alone.

#include "MonoScriptWorld.h"

#include "bindings/NetworkBindings.h"
#include "core/memory/NewTagged.h"
#include "core/threads/Thread.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/NetworkReplicator.h"
#include "object/managed/ScriptMemberLookup.h"
#include "scene/script/ScriptComponent.h"
#include "scene/script/ScriptWrappers.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace network_on_mono_test
{
// Two network managers share one process and take turns in a single manager slot, since the
// bindings act on whichever manager sits there. The test puts a peer's manager in the slot before
// each of that peer's steps, calls static script methods through Invoke and InvokeInt, and pumps
// both managers in alternation until a condition holds. The world registers types and bindings
// before it loads the scripts, and its scope closes before the runtime is shut down.
class NetworkMonoWorld : public MonoScriptWorld
{
public:
    explicit NetworkMonoWorld(const std::filesystem::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        RegisterNetworkBindings();
        LoadScripts("PhysicsScriptTests.dll");
    }
    // Entities go first, so no component of theirs is alive when the type cleanup hooks run. The
    // test empties the root list itself, which leaves nothing to destroy twice here.
    ~NetworkMonoWorld()
    {
        DestroyRoots();
        GetTypeRegistry()->CallCleanupHooks();
    }
};

// Calls a static method, found by name and argument count, with a null instance. Arguments follow
// Mono's convention: a value type is passed as the address of its value, an object as its own
// pointer. The method must return a string or null, because the result goes straight to the UTF-8
// conversion. A missing method, a null result and an empty string all give "".
std::string Invoke(ScriptClass* klass, const char* name, std::vector<void*> arguments = {})
{
    ScriptMethodRef method = FindScriptMethod(klass, name, int32_t(arguments.size()));
    EXPECT_FALSE(method.IsNull()) << name;
    if (method.IsNull())
        return "";
    ScriptObject* exception = nullptr;
    ScriptObject* result = GetScriptRuntimeApi().InvokeMethod(method.method, nullptr, arguments.data(), &exception);
    EXPECT_EQ(exception, nullptr) << name;
    char* text = result ? GetScriptRuntimeApi().StringToUtf8(result) : nullptr;
    // The text is copied before the runtime's buffer is freed.
    std::string copy = text ? text : "";
    GetScriptRuntimeApi().FreeRuntimeMemory(text);
    return copy;
}

// For methods without arguments that return an int. The result arrives boxed, and -1 stands for no
// result, so a caller that needs a positive number fails on it.
int32_t InvokeInt(ScriptClass* klass, const char* name)
{
    ScriptMethodRef method = FindScriptMethod(klass, name, 0);
    ScriptObject* exception = nullptr;
    ScriptObject* boxed = GetScriptRuntimeApi().InvokeMethod(method.method, nullptr, nullptr, &exception);
    EXPECT_EQ(exception, nullptr) << name;
    int32_t value = -1;
    // A boxed value's bytes start right after the object header.
    if (boxed)
        std::memcpy(&value, reinterpret_cast<const char*>(boxed) + kScriptObjectHeaderSize, sizeof value);
    return value;
}

void IgnoreNetworkEvent(NetworkEvent, int32_t) {}

} // namespace network_on_mono_test

using namespace network_on_mono_test;

TEST(NetworkOnMono, AScriptStartsAServerConnectsASecondManagerAndItsRemoteCallArrives)
{
    TempDir temp;
    const std::filesystem::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, "PhysicsScriptTests.dll");
    ASSERT_FALSE(data.empty());
    // The sink is in place before either manager exists and is removed after both are deleted.
    SetNetworkEventSink(&IgnoreNetworkEvent);
    {
        auto world = std::make_unique<NetworkMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* cases = world->ScriptsClass("NetworkLoopbackCases");
        ScriptClass* receiver = world->ScriptsClass("NetworkCallReceiver");
        ASSERT_NE(cases, nullptr);
        ASSERT_NE(receiver, nullptr);

        // One replicated entity per peer, each with the receiving script; the
        // script's remote-call names are known before the managers are made.
        const auto replicated = [&] {
            Entity* entity = world->Node(Vector3(0, 0, 0));
            auto* script = MonoScriptWorld::Add<ScriptComponent>(entity);
            script->SetScriptClass(receiver, nullptr);
            return entity;
        };
        Entity* serverEntity = replicated();
        Entity* clientEntity = replicated();

        NetworkManager* server = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        NetworkManager* client = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        // The bindings act on slot 13: each peer's steps run with its manager there.
        const auto as = [](NetworkManager* manager) { SetManager(kNetworkManagerSlot, manager); };
        // Updates the server, then the client, about once a millisecond, for at most ten seconds;
        // false means the time ran out. The condition runs with the client in the slot, and the
        // client is still there on return, so a server step afterwards must switch back first.
        const auto pump = [&](const std::function<bool()>& done) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < end)
            {
                as(server);
                server->Update();
                as(client);
                client->Update();
                if (done())
                    return true;
                SleepSeconds(0.001);
            }
            return false;
        };

        as(server);
        auto* serverReplicator = MonoScriptWorld::Add<NetworkReplicator>(serverEntity);
        // Both entities carry scene id 1, which makes them two copies of one replicated object, so
        // a call sent from the client's copy has a counterpart on the server.
        serverReplicator->SetReplicaId(ReplicaId::Scene(1));
        EXPECT_EQ(Invoke(cases, "StartServer"), "0 Server True True");
        // The port is read back from the running server instead of being fixed here; the -1 of a
        // failed read stops the test.
        const int32_t port = InvokeInt(cases, "ServerPort");
        ASSERT_GT(port, 0);

        as(client);
        auto* clientReplicator = MonoScriptWorld::Add<NetworkReplicator>(clientEntity);
        clientReplicator->SetReplicaId(ReplicaId::Scene(1));
        // The port crosses by address, so it needs a variable that outlives the call.
        int32_t portArgument = port;
        EXPECT_EQ(Invoke(cases, "Connect", {&portArgument}), "0");
        // A "0" from Connect only means the attempt began. The role turns to client after both
        // sides have exchanged messages, which takes updates of both managers.
        ASSERT_TRUE(pump([&] { return client->GetRole() == kRoleClient; }));
        as(client);
        EXPECT_EQ(Invoke(cases, "Joined"), "Client True player 1");

        as(server);
        EXPECT_EQ(Invoke(cases, "Players"), "1 1@127.0.0.1");

        as(client);
        // The replicator's wrapper is an object, so its pointer is passed directly, unlike the
        // port.
        EXPECT_EQ(Invoke(cases, "Call", {GetOrCreateScriptObject(clientReplicator)}),
                  "found True sent True unassigned False");
        // The call arrives during a later server update, so the received text is polled. Reading
        // must not clear it, as the next line reads it again.
        EXPECT_TRUE(pump([&] { return !Invoke(cases, "Received").empty(); }));
        EXPECT_EQ(Invoke(cases, "Received"), "42 hello from 1");

        as(client);
        client->Disconnect(0, true);
        as(server);
        server->Disconnect(0, true);
        // The slot is emptied before the managers are deleted, so it never points at a dead one.
        as(nullptr);
        // The entities go while both managers still exist, because their replicators were added
        // under them. Clearing the list keeps the world's destructor from destroying them again.
        for (Entity* entity : world->roots)
            DestroyEntityWithComponents(entity);
        world->roots.clear();
        DeleteTagged(client, MemoryCategory::Default);
        DeleteTagged(server, MemoryCategory::Default);
    }
    SetNetworkEventSink(nullptr);
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}
