#include "bindings/NetworkBindings.h"

#include "../multiplayer/services/RegistryService.h"
#include "WrappedObjectsSupport.h"
#include "core/memory/NewTagged.h"
#include "multiplayer/NetworkManager.h"
#include "multiplayer/ReachabilityTester.h"
#include "multiplayer/SecondaryNetworkManager.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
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

TEST_F(NetworkBindingsTest, AFilledHostListBecomesNewManagedEntriesInTheRecordsOrder)
{
    // The entry class with its ten fields, as the engine assembly declares it.
    ScriptImage* engine = scripts.runtime.Api().GetClassImage(scripts.runtime.EngineObjectClass());
    ScriptClass* entryClass = scripts.runtime.Class(engine, "GannetCore.Networking", "HostListEntry");
    const char* const fields[10] = {"useNat", "gameType", "gameName", "connectedPlayers", "playerLimit",
                                    "ip",     "port",     "passwordProtected", "comment", "guid"};
    const bool isText[10] = {false, true, true, false, false, false, false, false, true, true};
    for (int i = 0; i < 10; ++i)
        scripts.runtime.Control().AddField(entryClass, fields[i],
                                           scripts.runtime.CoreType(i == 5 ? "Object" : isText[i] ? "String" : "Int32"), 0);
    EditCoreScriptClasses().HostListEntryClass = entryClass;

    // The registry's table of the game type, with two hosts.
    RegistryService service;
    std::vector<DatabaseCellUpdate> cells(8);
    const DatabaseCellType types[8] = {DatabaseCellType::Numeric, DatabaseCellType::Text,   DatabaseCellType::Numeric,
                                       DatabaseCellType::Numeric, DatabaseCellType::Numeric, DatabaseCellType::Binary,
                                       DatabaseCellType::Numeric, DatabaseCellType::Text};
    for (size_t i = 0; i < 8; ++i)
    {
        cells[i].columnName = String(SecondaryNetworkManager::kHostColumnNames[i]);
        cells[i].columnType = types[i];
    }
    DatabaseTable& table = service.tables["race"] = RegistryService::NewTable(cells);
    auto addRow = [&](int nat, const char* title, int players, int limit, int password, std::vector<std::string> ips,
                      int port, const char* comment, const char* guid) {
        std::vector<uint8_t> addresses(ips.size() * 16, 0);
        for (size_t i = 0; i < ips.size(); ++i)
            std::memcpy(addresses.data() + i * 16, ips[i].data(), ips[i].size());
        DatabaseTable::Row row;
        row.rowId = uint32_t(table.rows.size() + 1);
        row.cells.resize(table.columns.size());
        row.cells[4].SetNumeric(nat);
        row.cells[5].SetText(String(title));
        row.cells[6].SetNumeric(players);
        row.cells[7].SetNumeric(limit);
        row.cells[8].SetNumeric(password);
        row.cells[9].SetBinary(addresses.data(), uint32_t(addresses.size()));
        row.cells[10].SetNumeric(port);
        row.cells[11].SetText(String(comment));
        row.cells[12].SetText(String(guid));
        table.rows.push_back(std::move(row));
    };
    addRow(1, "Dunes", 2, 8, 0, {"10.0.0.1", "10.0.0.2"}, 7000, "fast", "111");
    addRow(0, "Coast", 5, 6, 1, {"10.0.0.9"}, 7100, "", "222");

    registry->SetRegistryAddress(service.Address());
    HostRegistryRequestHostList(NewScriptString("race"));
    ASSERT_TRUE(PumpUntil({}, [&] {
        service.Pump();
        registry->Update();
        return registry->GetHosts().size() == 2;
    }, 10.0));

    ScriptObject* hosts = HostRegistryGetHostList();
    ASSERT_NE(hosts, nullptr);
    ASSERT_EQ(GetScriptArrayLength(hosts), 2u);
    uint32_t offsets[10] = {};
    bool found = true;
    for (int i = 0; i < 10; ++i)
        offsets[i] = FindScriptFieldOffset(entryClass, fields[i], found);
    ASSERT_TRUE(found);
    auto number = [&](ScriptObject* entry, int field) {
        int32_t value = 0;
        std::memcpy(&value, reinterpret_cast<const char*>(entry) + offsets[field], sizeof value);
        return value;
    };
    auto reference = [&](ScriptObject* entry, int field) {
        ScriptObject* value = nullptr;
        std::memcpy(&value, reinterpret_cast<const char*>(entry) + offsets[field], sizeof value);
        return value;
    };
    auto text = [&](ScriptObject* entry, int field) { return Text(reference(entry, field)); };
    auto ips = [&](ScriptObject* entry) {
        std::vector<std::string> out;
        ScriptObject* array = reference(entry, 5);
        for (uint32_t i = 0; array && i < GetScriptArrayLength(array); ++i)
            out.push_back(Text(GetScriptArrayElementRef(array, i)));
        return out;
    };

    ScriptObject* first = GetScriptArrayElementRef(hosts, 0);
    ScriptObject* second = GetScriptArrayElementRef(hosts, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(scripts.runtime.ClassNameOf(first), "GannetCore.Networking.HostListEntry");
    EXPECT_EQ(number(first, 0), 1);
    EXPECT_EQ(text(first, 1), "race");
    EXPECT_EQ(text(first, 2), "Dunes");
    EXPECT_EQ(number(first, 3), 2);
    EXPECT_EQ(number(first, 4), 8);
    EXPECT_EQ(ips(first), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(number(first, 6), 7000);
    EXPECT_EQ(number(first, 7), 0);
    EXPECT_EQ(text(first, 8), "fast");
    EXPECT_EQ(text(first, 9), "111");
    EXPECT_EQ(number(second, 0), 0);
    EXPECT_EQ(text(second, 2), "Coast");
    EXPECT_EQ(number(second, 3), 5);
    EXPECT_EQ(number(second, 4), 6);
    EXPECT_EQ(ips(second), (std::vector<std::string>{"10.0.0.9"}));
    EXPECT_EQ(number(second, 6), 7100);
    EXPECT_EQ(number(second, 7), 1);
    EXPECT_EQ(text(second, 8), "");
    EXPECT_EQ(text(second, 9), "222");

    // Every call makes new entries; the registry keeps its own records.
    ScriptObject* again = HostRegistryGetHostList();
    ASSERT_EQ(GetScriptArrayLength(again), 2u);
    EXPECT_NE(GetScriptArrayElementRef(again, 0), first);
    EXPECT_EQ(registry->GetHosts().size(), 2u);
    HostRegistryClear();
    EXPECT_EQ(GetScriptArrayLength(HostRegistryGetHostList()), 0u);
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
