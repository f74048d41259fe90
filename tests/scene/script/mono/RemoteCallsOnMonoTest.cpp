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

class RemoteCallsOnMonoTest : public MonoScriptFixture
{
protected:
    void TearDown() override
    {
        client.Shutdown(0);
        if (network)
        {
            SetManager(kNetworkManagerSlot, nullptr);
            DestroySceneObject(network);
        }
        MonoScriptFixture::TearDown();
    }
    // Drains both peers (the server runs its calls) until done() holds.
    bool Pump(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline)
        {
            while (Packet* packet = client.ReceiveIgnoreRemoteCalls())
            {
                if (packet->length && packet->data[0] == kIdConnectionAccepted)
                    accepted = true;
                client.DeallocatePacket(packet);
            }
            while (Packet* packet = network->GetPeer().Receive())
                network->GetPeer().DeallocatePacket(packet);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    std::string RemoteLog(ScriptClass* target)
    {
        return Text(ScriptCallContext(FindScriptMethod(target, "TakeRemoteLog", 0)).Invoke());
    }

    NetworkManager* network = nullptr;
    NetworkPeer client;
    bool accepted = false;
};

TEST_F(RemoteCallsOnMonoTest, AScriptsCallReachesTheMethodOnTheServerWithItsArguments)
{
    network = static_cast<NetworkManager*>(
        CreateObjectOfType(NetworkManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    SetManager(kNetworkManagerSlot, network);
    ASSERT_EQ(network->StartServer(4, 0, false), 0);
    const uint16_t port = network->GetPeer().GetInternalAddress().port;
    ASSERT_TRUE(client.Startup(2, 1, 0));
    ASSERT_TRUE(client.Connect("127.0.0.1", port, nullptr, 0, 12, 100));
    const SystemAddress clientAddress =
        SystemAddress::FromNet(MakeLoopbackAddress(client.GetInternalAddress().port));
    ASSERT_TRUE(Pump([&] { return accepted && network->GetPeer().IsConnected(clientAddress); }));
    PlayerRecord player;
    player.playerId = 1;
    player.slotIndex = network->AllocatePlayerSlot();
    player.address = clientAddress;
    network->GetPlayers().push_back(player);

    // The script class's marked method is registered with the server's peer as its record is made.
    ScriptClass* target = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String("RemoteTarget"));
    ASSERT_NE(target, nullptr);
    auto* holder = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    holder->SetName("target");
    holder->Activate();
    auto* receiver = static_cast<ScriptComponent*>(
        CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    holder->AddComponent(receiver);
    receiver->SetScriptClass(target, nullptr);
    auto* replicator = static_cast<NetworkReplicator*>(
        CreateObjectOfType(NetworkReplicator::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    holder->AddComponent(replicator);
    replicator->Reset();
    replicator->SetReplicaId(ReplicaId::Scene(7));

    // The client's call, encoded from the script's own argument array.
    ScriptObject* arguments = ScriptCallContext(FindScriptMethod(target, "Arguments", 0)).Invoke();
    ASSERT_NE(arguments, nullptr);
    BitStream data;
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

} // namespace remote_calls_on_mono
