#include "bindings/NetworkBindings.h"

#include "WrappedObjectsSupport.h"
#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/ReachabilityTester.h"
#include "multiplayer/SecondaryNetworkManager.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

class NetworkBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        registry = NewTagged<SecondaryNetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, manager);
        SetManager(kSecondaryNetworkManagerSlot, registry);
    }
    void TearDown() override
    {
        SetManager(kSecondaryNetworkManagerSlot, nullptr);
        SetManager(kNetworkManagerSlot, nullptr);
        DeleteTagged(registry, MemoryCategory::Default);
        DeleteTagged(manager, MemoryCategory::Default);
    }
    static std::string Text(ScriptObject* string) { return ScriptStringToStdString(string).c_str(); }

    WrappedObjects scripts;
    NetworkManager* manager = nullptr;
    SecondaryNetworkManager* registry = nullptr;
};

TEST_F(NetworkBindingsTest, TheUnassignedIdIsThreeZeroWordsAndEqualOnlyToItself)
{
    ReplicaId unassigned{5, 6, 7};
    NetworkReplicaIdUnassigned(&unassigned);
    EXPECT_EQ(unassigned.prefix, 0);
    EXPECT_EQ(unassigned.number, 0);
    EXPECT_EQ(unassigned.kind, 0);
    ReplicaId same;
    NetworkReplicaIdUnassigned(&same);
    EXPECT_EQ(NetworkReplicaIdEquals(&unassigned, &same), 1);
    // Each differs from it in one word; the scene id 0 is not unassigned.
    for (const ReplicaId& other : {ReplicaId{1, 0, 0}, ReplicaId{0, 1, 0}, ReplicaId{0, 0, 1}})
    {
        EXPECT_EQ(NetworkReplicaIdEquals(&unassigned, &other), 0) << other.prefix << other.number << other.kind;
        EXPECT_EQ(NetworkReplicaIdEquals(&other, &unassigned), 0);
        EXPECT_EQ(NetworkReplicaIdEquals(&other, &other), 1);
    }
    const ReplicaId scene = ReplicaId::Scene(12);
    EXPECT_EQ(Text(NetworkReplicaIdText(&scene)), std::string(scene.ToText().c_str()));
}

TEST_F(NetworkBindingsTest, ServiceAddressSettersKeepOrReapplyTheStoredIp)
{
    // The NAT facilitator: the port setter leaves the IP alone.
    ScriptObject* nat = NewScriptString("10.1.2.3");
    NetworkSetNatFacilitatorIp(nat);
    EXPECT_EQ(NetworkGetNatFacilitatorPort(), kDefaultNatServicePort);
    NetworkSetNatFacilitatorPort(4321);
    EXPECT_EQ(Text(NetworkGetNatFacilitatorIp()), "10.1.2.3");
    EXPECT_EQ(NetworkGetNatFacilitatorPort(), 4321);

    // The connection tester: the port setter points the tester at the stored IP and the new port.
    EXPECT_EQ(NetworkGetConnectionTesterPort(), kDefaultReachabilityServicePort);
    NetworkSetConnectionTesterIp(NewScriptString("127.0.0.1"));
    NetworkSetConnectionTesterPort(6000);
    EXPECT_EQ(Text(NetworkGetConnectionTesterIp()), "127.0.0.1");
    ASSERT_NE(manager->GetReachabilityTester(), nullptr);
    EXPECT_EQ(manager->GetReachabilityTester()->serviceAddress.ToText(true), String("127.0.0.1|6000"));
    EXPECT_EQ(manager->GetReachabilityStatus(), -1);

    // The relay: its own port (initially the relay's default) and flag.
    EXPECT_EQ(NetworkGetRelayPort(), kDefaultRelayServicePort);
    NetworkSetRelayIp(NewScriptString("10.9.8.7"));
    NetworkSetRelayPort(7000);
    NetworkSetUseRelay(1);
    EXPECT_EQ(manager->GetRelayAddress().ToText(true), String("10.9.8.7|7000"));
    EXPECT_EQ(NetworkGetUseRelay(), 1);

    // Text that is no IPv4 address changes nothing and says so.
    LogCapture log;
    NetworkSetNatFacilitatorIp(NewScriptString("not an address"));
    NetworkSetRelayIp(nullptr);
    EXPECT_EQ(Text(NetworkGetNatFacilitatorIp()), "10.1.2.3");
    EXPECT_EQ(NetworkGetNatFacilitatorPort(), 4321);
    EXPECT_EQ(Text(NetworkGetRelayIp()), "10.9.8.7");
    EXPECT_EQ(log.Records().size(), 2u);
}

TEST_F(NetworkBindingsTest, SettingsAndQueriesOfAPeerThatIsNotRunning)
{
    EXPECT_EQ(NetworkGetPeerType(), 0);
    EXPECT_EQ(NetworkIsServer(), 0);
    EXPECT_EQ(NetworkIsClient(), 0);
    EXPECT_EQ(NetworkGetInternalPort(), 0);
    EXPECT_EQ(NetworkGetOwnPlayerId(), -1);
    EXPECT_EQ(NetworkGetReserved(), 0);
    ScriptObject* players = NetworkGetConnectedPlayerIds();
    ASSERT_NE(players, nullptr);
    EXPECT_EQ(GetScriptArrayLength(players), 0u);
    EXPECT_EQ(Text(NetworkGetPlayerIp(3)), "");

    // The minimum of free ids goes into both of the manager's copies.
    EXPECT_EQ(NetworkGetMinimumAllocatableIds(), 100);
    NetworkSetMinimumAllocatableIds(40);
    EXPECT_EQ(manager->GetMinimumFreeReplicaIds(), 40);
    EXPECT_EQ(manager->GetReplicaIdPool().minimumFree, 40);
    // The scene prefix goes with a disconnect.
    NetworkSetLevelPrefix(9);
    EXPECT_EQ(manager->GetSceneIdPrefix(), 9);
    NetworkDisconnect(0);
    EXPECT_EQ(manager->GetSceneIdPrefix(), 0);

    NetworkSetSendRate(30.0f);
    EXPECT_EQ(NetworkGetSendRate(), 30.0f);
    NetworkSetMessageQueueRunning(0);
    EXPECT_EQ(NetworkGetMessageQueueRunning(), 0);
    NetworkSetDebugLevel(2);
    EXPECT_EQ(NetworkGetDebugLevel(), 2);
    NetworkSetDebugLevel(0);
    NetworkSetGroupSendingEnabled(3, 1);
    EXPECT_EQ(manager->GetSendGroupMask(), 1u << 3);
    NetworkSetRelayPassword(NewScriptString("secret"));
    EXPECT_EQ(Text(NetworkGetRelayPassword()), "secret");
    NetworkSetIncomingPassword(NewScriptString("door"));
    EXPECT_EQ(Text(NetworkGetIncomingPassword()), "door");

    // The host registry: an empty list is an empty array of the entry class.
    ScriptImage* engine = scripts.runtime.Api().GetClassImage(scripts.runtime.EngineObjectClass());
    EditCoreScriptClasses().HostListEntryClass = scripts.runtime.Class(engine, "GannetCore.Networking", "HostListEntry");
    ScriptObject* hosts = HostRegistryGetHostList();
    ASSERT_NE(hosts, nullptr);
    EXPECT_EQ(GetScriptArrayLength(hosts), 0u);
    HostRegistrySetIp(NewScriptString("127.0.0.1"));
    HostRegistrySetPort(23467);
    EXPECT_EQ(Text(HostRegistryGetIp()), "127.0.0.1");
    EXPECT_EQ(HostRegistryGetPort(), 23467);
    HostRegistrySetUpdateRate(0);
    EXPECT_EQ(HostRegistryGetUpdateRate(), 0);
    HostRegistrySetDedicatedServer(1);
    EXPECT_EQ(HostRegistryGetDedicatedServer(), 1);
    HostRegistryPoll();

    // A unique id that is no decimal number connects nothing.
    LogCapture log;
    EXPECT_EQ(NetworkConnectByGuid(NewScriptString("12ab"), nullptr), -1);
    EXPECT_EQ(log.Records().size(), 1u);
}

TEST_F(NetworkBindingsTest, AMissingReceiverOrPrefabRaisesTheBareNullReference)
{
    ScriptObject* empty = WrappedObjects::EmptyWrapper();
    ReplicaId id;
    const ScriptNetworkPlayer player{1};
    const Vector3 position;
    const Quaternion rotation;
    const std::vector<std::function<void()>> calls = {
        [&] { ReplicationCallRemote(nullptr, NewScriptString("Hit"), 0, nullptr); },
        [&] { ReplicationCallRemoteOnPlayer(empty, NewScriptString("Hit"), 1, nullptr); },
        [&] { ReplicationGetObserved(empty); },
        [&] { ReplicationSetObserved(nullptr, nullptr); },
        [&] { ReplicationGetMode(empty); },
        [&] { ReplicationSetMode(nullptr, 1); },
        [&] { ReplicationGetReplicaId(empty, &id); },
        [&] { ReplicationSetReplicaId(nullptr, &id); },
        [&] { ReplicationGetGroup(empty); },
        [&] { ReplicationSetGroup(nullptr, 1); },
        [&] { ReplicationSetScope(empty, &player, 1); },
        [&] { NetworkInstantiate(nullptr, &position, &rotation, 0); },
        [&] { NetworkInstantiate(empty, &position, &rotation, 0); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(WrappedObjects::Raised(calls[i]), std::string(kNullReferenceRaise) + ": ") << i;
}

} // namespace
