// A script method called from another peer on loopback: the arguments a
// script made travel through the call encoding and reach the C# method with
// the call information filled on the receiving side.
#include "scene/script/mono/MonoScriptFixture.h"

#include "multiplayer/NetworkReplicator.h"
#include "multiplayer/NetworkStateStream.h"
#include "multiplayer/RemoteCalls.h"
#include "network/peer/NetworkPeer.h"
#include "platform/network/NetAddress.h"
#include <thread>

#include <chrono>
#include <functional>

namespace remote_calls_on_mono
{

// Sends remote calls and replicated state between peers in one process, with C# methods as the
// receivers. The fixture starts a server, connects a client over loopback and adds it as player 1;
// Pump then polls both peers until a condition holds, so it is of use only after
// StartServerWithClient. The first case sends a call from client to server, the second from a
// server script to the client, whose raw bytes land in g_ClientCalls. The last case needs no
// connection and hands state from one script to another through a bit stream.
std::vector<std::vector<uint8_t>> g_ClientCalls;

void RecordClientCall(RemoteCallParameters* parameters)
{
    // The length comes in bits and is rounded up to whole bytes, so 13 bits give (13 + 7) / 8 = 2.
    // The bytes are copied, because the case looks at them after Pump has released the packet.
    g_ClientCalls.emplace_back(parameters->input, parameters->input + (parameters->numberOfBitsOfData + 7) / 8);
}

class RemoteCallsOnMonoTest : public MonoScriptFixture
{
protected:
    void TearDown() override
    {
        client.Shutdown(0);
        // The state case starts no server, so network may still be null here. The manager slot is
        // emptied before the object is destroyed, so the table does not keep a pointer to a dead
        // manager.
        if (network)
        {
            SetManager(kNetworkManagerSlot, nullptr);
            DestroySceneObject(network);
        }
        MonoScriptFixture::TearDown();
    }
    // Drains both peers (the server runs its calls) until done() holds.
    bool Pump(const std::function<bool()>& done, double seconds = 20.0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline)
        {
            // The client is drained first, then the server, and done() is asked once per round
            // after both. A predicate with side effects, such as one that takes the script's log,
            // therefore runs many times.
            while (Packet* packet = clientRunsCalls ? client.Receive() : client.ReceiveIgnoreRemoteCalls())
            {
                // The length is tested first so that an empty packet is not read.
                if (packet->length && packet->data[0] == kIdConnectionAccepted)
                    accepted = true;
                client.DeallocatePacket(packet);
            }
            while (Packet* packet = network ? network->GetPeer().Receive() : nullptr)
                network->GetPeer().DeallocatePacket(packet);
            if (network && done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Running out of time is an answer too: the second case passes a predicate that stays
        // false and 0.3 seconds, to give an unwanted call time to arrive.
        return false;
    }
    // A server with the client peer as its player 1.
    void StartServerWithClient()
    {
        network = static_cast<NetworkManager*>(
            CreateObjectOfType(NetworkManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kNetworkManagerSlot, network);
        ASSERT_EQ(network->StartServer(4, 0, false), 0);
        // The port is read back from the peer, since StartServer was given 0 and the client needs
        // the real one to connect.
        port = network->GetPeer().GetInternalAddress().port;
        ASSERT_TRUE(client.Startup(2, 1, 0));
        client.RegisterRemoteCall("Hit", &RecordClientCall);
        ASSERT_TRUE(client.Connect("127.0.0.1", port, nullptr, 0, 12, 100));
        clientAddress = SystemAddress::FromNet(MakeLoopbackAddress(client.GetInternalAddress().port));
        // Connect only begins the handshake. Both ends have to agree, as the client may know of
        // its acceptance before or after the server counts the address as connected.
        ASSERT_TRUE(Pump([&] { return accepted && network->GetPeer().IsConnected(clientAddress); }));
        PlayerRecord player;
        // This id is what the first case expects as the sender in the script's log, where the
        // second case, called on the server itself, expects 0.
        player.playerId = 1;
        player.slotIndex = network->AllocatePlayerSlot();
        player.address = clientAddress;
        network->GetPlayers().push_back(player);
    }
    // An active entity with a script of the class and a replicator with a scene id.
    Entity* Replicated(ScriptClass* klass, ScriptComponent** scriptOut, NetworkReplicator** replicatorOut)
    {
        // Each holder gets the same scene id 7, which the cases also write by hand in front of the
        // call data. The caller destroys the entity; both out parameters may be null.
        auto* holder =
            static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        holder->SetName("target");
        holder->Activate();
        auto* receiver = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        holder->AddComponent(receiver);
        receiver->SetScriptClass(klass, nullptr);
        auto* replicator = static_cast<NetworkReplicator*>(
            CreateObjectOfType(NetworkReplicator::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        holder->AddComponent(replicator);
        replicator->Reset();
        replicator->SetReplicaId(ReplicaId::Scene(7));
        if (scriptOut)
            *scriptOut = receiver;
        if (replicatorOut)
            *replicatorOut = replicator;
        return holder;
    }
    ScriptClass* GameClass(const char* name)
    {
        return manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String(name));
    }
    std::string RemoteLog(ScriptClass* target)
    {
        // Taking the log also empties it: the second case reads it once after a good call and then
        // expects an empty string after the refused one.
        return Text(ScriptCallContext(FindScriptMethod(target, "TakeRemoteLog", 0)).Invoke());
    }

    NetworkManager* network = nullptr;
    NetworkPeer client;
    uint16_t port = 0;
    SystemAddress clientAddress;
    bool accepted = false;
    // Selects the client's receive function in Pump. It is set in the case that expects
    // RecordClientCall to run; otherwise remote calls reaching the client are ignored.
    bool clientRunsCalls = false;
};

TEST_F(RemoteCallsOnMonoTest, AScriptsCallReachesTheMethodOnTheServerWithItsArguments)
{
    // A failed ASSERT inside the helper returns from the helper alone, so this wrapper is needed
    // to end the case as well.
    ASSERT_NO_FATAL_FAILURE(StartServerWithClient());
    // The script class's marked method is registered with the server's peer as its record is made.
    ScriptClass* target = GameClass("RemoteTarget");
    ASSERT_NE(target, nullptr);
    Entity* holder = Replicated(target, nullptr, nullptr);

    // The client's call, encoded from the script's own argument array.
    ScriptObject* arguments = ScriptCallContext(FindScriptMethod(target, "Arguments", 0)).Invoke();
    ASSERT_NE(arguments, nullptr);
    BitStream data;
    // The call data opens with the replica id and a mode in three bits, and the arguments follow.
    // The encoder adds only the arguments, so these two must be written first.
    ReplicaId::Scene(7).Write(data);
    data.WriteBitsValue(0, 3);
    NetworkStateStream stream(data, false);
    ASSERT_TRUE(EncodeCallForEntity(holder, "Hit", stream, arguments));
    const SystemAddress serverAddress = SystemAddress::FromNet(MakeLoopbackAddress(port));
    uint64_t stamp = 1000;
    ASSERT_TRUE(client.RemoteCall("Hit", data.GetData(), data.GetBitsUsed(), Priority::High,
                                  Reliability::ReliableOrdered, 0, serverAddress, false, 0, kUnassignedSystemAddress,
                                  &stamp));
    std::string log;
    ASSERT_TRUE(Pump([&] {
        // Text is gathered over the rounds because each look empties the script's log.
        log += RemoteLog(target);
        return !log.empty();
    }));
    EXPECT_EQ(log, "42|2.5|h\xC3\xA9llo|1,2,3|7,8,9|5|1|7,1;");

    // A method without the remote-call attribute is refused before anything is written.
    BitStream refused;
    NetworkStateStream refusedStream(refused, false);
    LogCapture capture;
    ScriptObject* unmarked = ScriptCallContext(FindScriptMethod(target, "UnmarkedArguments", 0)).Invoke();
    EXPECT_FALSE(EncodeCallForEntity(holder, "Unmarked", refusedStream, unmarked));
    EXPECT_EQ(refused.GetBitsUsed(), 0u);

    DestroySceneObject(holder);
}

TEST_F(RemoteCallsOnMonoTest, AScriptCallsEveryPeerThroughTheReplicationComponent)
{
    ASSERT_NO_FATAL_FAILURE(StartServerWithClient());
    ScriptClass* target = GameClass("RemoteTarget");
    NetworkReplicator* replicator = nullptr;
    Entity* holder = Replicated(target, nullptr, &replicator);
    ScriptObject* wrapper = GetOrCreateScriptObject(replicator);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(std::string(GetScriptClassName(GetScriptObjectClass(wrapper))), "ReplicationComponent");

    clientRunsCalls = true;
    // Targets 2: the method runs here first, with the server's own id as sender, then goes to the player.
    g_ClientCalls.clear();
    ScriptCallContext call(FindScriptMethod(target, "CallEveryone", 1));
    call.PushObject(wrapper);
    ScriptObject* exception = nullptr;
    ScriptObject* sent = call.Invoke(&exception);
    ASSERT_EQ(exception, nullptr);
    ASSERT_NE(sent, nullptr);
    // Invoke returns the bool boxed, so its byte lies just behind the object header.
    EXPECT_TRUE(*reinterpret_cast<uint8_t*>(reinterpret_cast<char*>(sent) + kScriptObjectHeaderSize));
    EXPECT_EQ(RemoteLog(target), "42|2.5|h\xC3\xA9llo|1,2,3|7,8,9|5|0|7,1;");
    ASSERT_TRUE(Pump([&] {
        return !g_ClientCalls.empty();
    }));
    // The call data: the replica id, mode 2, then the arguments as the script's own array encodes them.
    BitStream expected;
    ReplicaId::Scene(7).Write(expected);
    expected.WriteBitsValue(2, 3);
    NetworkStateStream stream(expected, false);
    ASSERT_TRUE(EncodeCallForEntity(holder, "Hit", stream,
                                    ScriptCallContext(FindScriptMethod(target, "Arguments", 0)).Invoke()));
    // The recorded call may be longer than the expected bytes, but not shorter, or the comparison
    // below would read past its end.
    ASSERT_GE(g_ClientCalls[0].size(), expected.GetBytesUsed());
    EXPECT_EQ(std::memcmp(g_ClientCalls[0].data(), expected.GetData(), expected.GetBytesUsed()), 0);

    // An int32 for a float32 is refused before anything runs or goes out.
    g_ClientCalls.clear();
    ScriptCallContext refused(FindScriptMethod(target, "CallWithAnIntForAFloat", 1));
    refused.PushObject(wrapper);
    LogCapture capture;
    ScriptObject* result = refused.Invoke(&exception);
    ASSERT_EQ(exception, nullptr);
    EXPECT_FALSE(*reinterpret_cast<uint8_t*>(reinterpret_cast<char*>(result) + kScriptObjectHeaderSize));
    EXPECT_EQ(RemoteLog(target), "");
    Pump([&] {
        return false;
    }, 0.3);
    EXPECT_TRUE(g_ClientCalls.empty());
    DestroySceneObject(holder);
}

TEST_F(RemoteCallsOnMonoTest, AReplicatedScriptsStateGoesThroughItsSerializeMethod)
{
    ScriptClass* klass = GameClass("ReplicatedState");
    ASSERT_NE(klass, nullptr);
    ScriptComponent* writer = nullptr;
    ScriptComponent* reader = nullptr;
    Entity* first = Replicated(klass, &writer, nullptr);
    Entity* second = Replicated(klass, &reader, nullptr);
    ScriptCallContext set = ScriptCallContext::ScriptCallContextOnTarget(
        writer->GetScriptObject(), FindScriptMethod(klass, "Set", 2));
    set.PushValue(12);
    set.PushString("label");
    set.Invoke();

    ReplicatorScriptSerializer serializer = GetReplicatorScriptSerializer();
    ASSERT_NE(serializer, nullptr);
    BitStream data;
    NetworkStateStream out(data, false);
    const RemoteCallInfo info{0.0, -1, ReplicaId::Scene(7)};
    ASSERT_TRUE(serializer(writer, out, info));
    // A second stream over the same bits, now in reading mode, plays the receiving side.
    NetworkStateStream in(data, true);
    ASSERT_TRUE(serializer(reader, in, info));
    auto describe = [&](ScriptComponent* script) {
        return Text(ScriptCallContext::ScriptCallContextOnTarget(script->GetScriptObject(),
                                                                 FindScriptMethod(klass, "Describe", 0))
                        .Invoke());
    };
    // Set was called on the writer alone, so the 12 and the label can have reached the reader only
    // through the stream.
    EXPECT_EQ(describe(reader), "12|12,-12,0.5|label");
    const bool raises = *reinterpret_cast<uint8_t*>(
        reinterpret_cast<char*>(ScriptCallContext(FindScriptMethod(klass, "KeptStreamRaises", 0)).Invoke()) +
        kScriptObjectHeaderSize);
    EXPECT_TRUE(raises);

    // A script without the method carries nothing.
    ScriptComponent* plain = nullptr;
    Entity* third = Replicated(GameClass("RemoteTarget"), &plain, nullptr);
    BitStream none;
    NetworkStateStream nothing(none, false);
    EXPECT_FALSE(serializer(plain, nothing, info));
    EXPECT_EQ(none.GetBitsUsed(), 0u);
    for (Entity* entity : {first, second, third})
        DestroySceneObject(entity);
}

} // namespace remote_calls_on_mono
