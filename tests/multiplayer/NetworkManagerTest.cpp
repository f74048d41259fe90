/*
 * Tests the NetworkManager as a whole against real loopback peers: start and stop, the ways to
 * connect, packet routing, state sending, pings and quitting. Connection events reach the tests
 * through a sink that appends to a global list, and log lines through LogCapture. The manager
 * works from its Update call, so the tests call it in a loop until an expected packet, event or
 * line shows up. Time-dependent parts get a clock from the test, which moves it by hand. The
 * fixture puts the manager into the manager table, because the logging functions and the registry
 * double look it up there.
 */
#include "multiplayer/NetworkLog.h"
#include "multiplayer/NetworkManager.h"

#include "../network/peer/PeerTestSupport.h"
#include "core/memory/NewTagged.h"
#include "input/InputManager.h"
#include "network/peer/StringCompressor.h"
#include "object/ManagerTable.h"
#include "platform/network/UdpSocket.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

// Global because the sink is a plain function pointer and cannot carry state. SetUp clears it, so
// no test sees the events of another.
std::vector<std::pair<NetworkEvent, int32_t>> g_Events;

void RecordEvent(NetworkEvent event, int32_t code)
{
    g_Events.emplace_back(event, code);
}

// The host registry client as a recording double.
class RecordingRegistry final : public SecondaryNetworkManager
{
public:
    RecordingRegistry() : SecondaryNetworkManager(MemoryCategory::Default, 0) {}
    void HandlePacket(Packet& packet) override
    {
        ids.push_back(packet.data[0]);
        // Fires once, when the count reaches stopAfter exactly. With 2, the third and fourth
        // packets pass after the flag is set again, and 0 means no stop at all.
        if (stopAfter && ids.size() == stopAfter)
            GetNetworkManager()->SetProcessMessages(false);
    }
    std::vector<uint8_t> ids;
    size_t stopAfter = 0;
};

class NetworkManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_Events.clear();
        SetNetworkEventSink(&RecordEvent);
        manager = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, manager);
    }
    void TearDown() override
    {
        // A registry in this slot is a local of a test body that has already ended, so the pointer
        // is removed before the manager is destroyed.
        SetManager(kSecondaryNetworkManagerSlot, nullptr);
        DeleteTagged(manager, MemoryCategory::Default);
        EXPECT_EQ(GetManager(kNetworkManagerSlot), nullptr) << "the manager leaves the table";
        // The sink stays in place until the manager is gone, so an event sent during its
        // destruction still has a receiver.
        SetNetworkEventSink(nullptr);
    }
    uint16_t ServerPort() { return manager->GetPeer().GetInternalAddress().port; }
    // Runs the manager's frame step until done() holds.
    bool UpdateUntil(const std::function<bool()>& done, std::vector<TestPeer*> peers = {})
    {
        return PumpUntil(peers, [&] {
            // The manager steps before done() is asked, so the condition judges the result of the
            // current step.
            manager->Update();
            return done();
        });
    }
    // Counts the records of mode 1. An information line has mode 4 and does not disturb these
    // counts.
    int ErrorLines() const
    {
        int count = 0;
        for (const auto& record : LogCapture::Records())
            count += record.mode == 1;
        return count;
    }
    NetworkManager* manager = nullptr;
};

bool HasEvent(NetworkEvent event, int32_t code)
{
    for (const auto& entry : g_Events)
        if (entry.first == event && entry.second == code)
            return true;
    return false;
}

} // namespace

TEST_F(NetworkManagerTest, ConstructionGivesTheDisconnectedDefaults)
{
    EXPECT_TRUE(manager->GetProcessMessages());
    EXPECT_EQ(manager->GetRole(), kRoleDisconnected);
    EXPECT_EQ(manager->GetOwnPlayerId(), -1);
    EXPECT_EQ(manager->GetMinimumFreeReplicaIds(), 100);
    EXPECT_EQ(manager->GetReplicaIdPool().blockSize, 50);
    EXPECT_EQ(manager->GetReplicaIdPool().minimumFree, 100);
    EXPECT_EQ(manager->GetReplicaIdPool().serverPlayerId, 0);
    EXPECT_EQ(manager->GetReplicaIdPool().ownPlayerId, -1);
    // The NAT service has a default port but no address yet, so its address must be set before a
    // connection through it can work.
    EXPECT_EQ(manager->GetNatServiceAddress().binaryAddress, 0u);
    EXPECT_EQ(manager->GetNatServiceAddress().port, 50005);
    EXPECT_EQ(manager->GetReachabilityServiceAddress().port, 10737);
    EXPECT_EQ(manager->GetRelayAddress().port, 10746);
    EXPECT_EQ(manager->GetReachabilityStatus(), -1);
    EXPECT_FALSE(manager->GetServerAddress().IsAssigned());
    EXPECT_FALSE(manager->GetPeer().IsActive());
    // The four built-in calls are registered: a call by one of their names is taken.
    for (const char* name : {NetworkManager::kSpawnCallName, NetworkManager::kRequestIdsCallName,
                             NetworkManager::kGrantIdsCallName, NetworkManager::kDestroyCallName})
    {
        // Builds the packet a remote peer would send: the id byte, the compressed name and a
        // 32-bit zero. A name that is not registered would make the handler return false.
        BitStream call;
        call.Write(uint8_t(kIdRemoteCall));
        WriteCompressedString(call, name, uint32_t(std::strlen(name)));
        call.Write(uint32_t(0));
        EXPECT_TRUE(manager->GetPeer().HandleRemoteCallPacket(call.GetData(), call.GetBytesUsed(), kUnassignedSystemAddress))
            << name;
    }
    EXPECT_TRUE(g_Events.empty()) << "a disconnected manager sends no event";
}

TEST_F(NetworkManagerTest, LogLevelsGateTheFourOperations)
{
    const struct
    {
        int32_t level;
        int error, errorFor, info, full;
    } rows[] = {{-1, 0, 0, 0, 0}, {0, 1, 1, 0, 0}, {1, 1, 1, 1, 0}, {2, 1, 1, 1, 1}};
    // Level -1 silences everything, 0 lets errors through, 1 adds information and 2 adds the full
    // trace. Information and trace share mode 4, so they are told apart by their order.
    for (const auto& row : rows)
    {
        manager->SetDebugLevel(row.level);
        LogCapture log;
        NetLogError("e");
        // The list only grows within a row, so the difference between two neighbouring sizes is
        // what a single logging call added.
        const size_t afterError = LogCapture::Records().size();
        NetLogErrorFor(manager, "f");
        const size_t afterErrorFor = LogCapture::Records().size();
        NetLogInfo("i");
        const size_t afterInfo = LogCapture::Records().size();
        NetLogFull("t");
        const size_t afterFull = LogCapture::Records().size();
        EXPECT_EQ(int(afterError), row.error) << row.level;
        EXPECT_EQ(int(afterErrorFor - afterError), row.errorFor) << row.level;
        EXPECT_EQ(int(afterInfo - afterErrorFor), row.info) << row.level;
        EXPECT_EQ(int(afterFull - afterInfo), row.full) << row.level;
        for (const auto& record : LogCapture::Records())
            EXPECT_EQ(record.mode, record.message == "e" || record.message == "f" ? 1u : 4u) << record.message;
        // At level -1 the list is empty and index 1 would be out of range. Otherwise record 0 is
        // "e" and record 1 is "f", the one that carries the manager's instance id.
        if (row.errorFor)
        {
            EXPECT_EQ(LogCapture::Records()[1].instanceId, manager->GetInstanceId());
        }
    }
}

TEST_F(NetworkManagerTest, StartServerTakesItsConnectionsAndRefusesTheRest)
{
    ASSERT_TRUE(manager->SetIncomingPassword(String("pw")));
    ASSERT_EQ(manager->StartServer(4, 0, false), 0);
    // The peer is sized two above the connection limit: 4 + 2 = 6. The limit itself is still 4, as
    // the fifth client below finds out.
    EXPECT_EQ(manager->GetPeer().GetMaximumNumberOfPeers(), 6);
    EXPECT_EQ(manager->GetOwnPlayerId(), 0);
    EXPECT_EQ(manager->GetSendGroupMask(), ~0u);
    EXPECT_EQ(manager->GetRole(), kRoleServer);
    ASSERT_EQ(manager->GetReplicaIdPool().blockOwners, std::vector<int32_t>{0});
    ASSERT_EQ(manager->GetReplicaIdPool().freeRanges.size(), 1u);
    // The server owns block 0 with its 50 ids, but id 0 is not handed out. The free range
    // therefore starts at 1 and holds 49.
    EXPECT_EQ(manager->GetReplicaIdPool().freeRanges[0].first, 1);
    EXPECT_EQ(manager->GetReplicaIdPool().freeRanges[0].count, 49);
    EXPECT_TRUE(HasEvent(NetworkEvent::ServerStarted, 0));
    EXPECT_EQ(manager->ReadPeerPassword(), "pw") << "the password set before the start survives it";

    // Refused while the peer runs, with an error line.
    {
        LogCapture log;
        // Password and security can be set only before the peer starts. Each of the two refused
        // calls writes an error line, which makes the 2 below.
        EXPECT_FALSE(manager->SetIncomingPassword(String("other")));
        uint8_t key[32] = {};
        EXPECT_FALSE(manager->InitializeSecurity(key, nullptr));
        EXPECT_EQ(ErrorLines(), 2);
    }

    // Four clients fill the server and the fifth is refused.
    TestPeer clients[5];
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(clients[i].peer.Startup(1, 1, 0));
        ASSERT_TRUE(clients[i].peer.Connect("127.0.0.1", ServerPort(), "pw", 2, 12, 100));
        // Each client is waited for before the next one starts, so the four places are filled one
        // after another.
        ASSERT_TRUE(PumpUntil({&clients[i]}, [&] {
            manager->Update();
            return clients[i].Count(kIdConnectionAccepted) == 1;
        }));
        // In use: not one that a newcomer displaces.
        Establish(clients[i], SystemAddress::FromNet(MakeLoopbackAddress(ServerPort())));
    }
    ASSERT_TRUE(clients[4].peer.Startup(1, 1, 0));
    ASSERT_TRUE(clients[4].peer.Connect("127.0.0.1", ServerPort(), "pw", 2, 12, 100));
    ASSERT_TRUE(PumpUntil({&clients[4]}, [&] {
        manager->Update();
        return clients[4].Count(kIdNoFreeIncomingConnections) == 1;
    }));

    // A port in use: -2, and the manager stays disconnected.
    NetworkManager* other = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
    // The slot must name the fixture's manager, whatever the creation of a second manager did to
    // the table.
    SetManager(kNetworkManagerSlot, manager);
    g_Events.clear();
    {
        LogCapture log;
        // The port is held by the first server, so binding it again fails. The failed start must
        // leave no trace: no role, no player id and no event.
        EXPECT_EQ(other->StartServer(4, ServerPort(), false), -2);
        EXPECT_GE(ErrorLines(), 1);
    }
    EXPECT_EQ(other->GetRole(), kRoleDisconnected);
    EXPECT_EQ(other->GetOwnPlayerId(), -1);
    EXPECT_TRUE(g_Events.empty());
    DeleteTagged(other, MemoryCategory::Default);
    // A manager leaves the table when it is destroyed, so the slot is filled again after the
    // second one is deleted.
    SetManager(kNetworkManagerSlot, manager);

    // Disconnect: the event once, then every field disconnected; the full reset clears the password.
    g_Events.clear();
    manager->Disconnect(100, false);
    EXPECT_TRUE(HasEvent(NetworkEvent::LeftServer, 19));
    EXPECT_EQ(manager->GetRole(), kRoleDisconnected);
    EXPECT_EQ(manager->GetOwnPlayerId(), -1);
    EXPECT_EQ(manager->GetSendGroupMask(), 0u);
    EXPECT_EQ(manager->GetLastPlayerId(), 0);
    EXPECT_TRUE(manager->GetPlayers().empty());
    EXPECT_TRUE(manager->GetProcessMessages());
    // Without the full reset the password outlives the disconnect and would apply to the next
    // start. The call with true below clears it.
    EXPECT_EQ(manager->ReadPeerPassword(), "pw");
    g_Events.clear();
    manager->Disconnect(0, true);
    EXPECT_TRUE(g_Events.empty()) << "a disconnected manager sends no event";
    EXPECT_EQ(manager->ReadPeerPassword(), "");
}

TEST_F(NetworkManagerTest, ConnectResultsAndConnectToAny)
{
    UdpSocket busy;
    // Port 0 lets the system choose a free port, which this socket then occupies for the rest of
    // the test.
    ASSERT_EQ(busy.Open(NetAddress{0, 0}), 0);
    LogCapture log;
    // Three failures with separate codes: -2 when the local port is taken, -3 for an empty host
    // name, -4 for an empty host list.
    EXPECT_EQ(manager->Connect(String("127.0.0.1"), 1, busy.GetBoundAddress().port, String()), -2);
    EXPECT_EQ(manager->Connect(String(""), 1, 0, String()), -3);
    EXPECT_EQ(manager->ConnectToAny({}, 1, 0, String()), -4);

    TestPeer first, second;
    ASSERT_TRUE(first.peer.Startup(2, 1, 0));
    first.peer.SetMaximumIncomingConnections(2);
    first.peer.SetIncomingPassword("pw", 2);
    ASSERT_TRUE(second.peer.Startup(2, 1, 0));
    second.peer.SetMaximumIncomingConnections(2);
    second.peer.SetIncomingPassword("pw", 2);
    // One host: exactly a connect.
    EXPECT_EQ(manager->ConnectToAny({String("127.0.0.1")}, first.Port(), 0, String("pw")), 0);
    // A single host needs no ping round, so nothing is left pending.
    EXPECT_FALSE(manager->IsConnectPending());
    ASSERT_TRUE(UpdateUntil([&] { return first.Count(kIdNewIncomingConnection) == 1; }, {&first}));
    EXPECT_EQ(manager->GetRole(), kRoleDisconnected) << "a client's role waits for the join answer";

    // Several: pings, and the first answer connects with the password.
    manager->Disconnect(100, true);
    // Static, so that the clock lambda can use it without a capture. A lambda with a capture would
    // not convert to a function pointer.
    static int64_t s_Now = 1000;
    manager->SetWallClock([] { return s_Now; });
    // The empty name in the middle does not make the call fail. The same host stands on both sides
    // of it, so two answers can come back.
    EXPECT_EQ(manager->ConnectToAny({String("127.0.0.1"), String(""), String("127.0.0.1")}, first.Port(), 0,
                                    String("pw")),
              0);
    EXPECT_TRUE(manager->IsConnectPending());
    EXPECT_EQ(manager->GetConnectPassword(), "pw");
    // The count includes the connection from the single-host case above, so 2 means one new
    // connection.
    ASSERT_TRUE(UpdateUntil([&] { return first.Count(kIdNewIncomingConnection) == 2; }, {&first}));
    EXPECT_FALSE(manager->IsConnectPending());
    // Leaves time for the second ping answer to arrive. With the pending flag cleared, it must not
    // open another connection.
    SleepSeconds(0.05);
    manager->Update();
    EXPECT_EQ(first.Count(kIdNewIncomingConnection), 2) << "later answers are ignored";

    // Nobody answers for more than five seconds of the wall clock: -5.
    manager->Disconnect(100, true);
    g_Events.clear();
    // The socket is open but nothing reads or answers, so the pings get no reply.
    UdpSocket silent;
    ASSERT_EQ(silent.Open(MakeLoopbackAddress(0)), 0);
    EXPECT_EQ(manager->ConnectToAny({String("127.0.0.1"), String("127.0.0.1")}, silent.GetBoundAddress().port, 0,
                                    String()),
              0);
    // At exactly five seconds the attempt is still alive. One more second makes six, which is over
    // the limit, and the next Update gives up.
    s_Now += 5;
    manager->Update();
    EXPECT_TRUE(manager->IsConnectPending());
    s_Now += 1;
    manager->Update();
    EXPECT_FALSE(manager->IsConnectPending());
    EXPECT_TRUE(HasEvent(NetworkEvent::ConnectFailed, -5));
}

TEST_F(NetworkManagerTest, ConnectByGuidAimsAtTheNatService)
{
    TestPeer nat;
    ASSERT_TRUE(nat.peer.Startup(2, 1, 0));
    nat.peer.SetMaximumIncomingConnections(2);
    // The manager is pointed at the local peer, which only has to accept a connection to play the
    // service.
    manager->SetNatServiceAddress(SystemAddress::FromNet(MakeLoopbackAddress(nat.Port())));
    PeerGuid target;
    target.g = 1234567;
    // 0 means that the attempt has begun. The target and the password are kept for later, because
    // the target can be reached only through the service.
    EXPECT_EQ(manager->ConnectByGuid(target, 0, String("secret")), 0);
    EXPECT_TRUE(manager->IsNatEnabled());
    EXPECT_EQ(manager->GetNatTargetGuid(), target);
    EXPECT_EQ(manager->GetConnectPassword(), "secret");
    ASSERT_TRUE(UpdateUntil([&] { return nat.Count(kIdNewIncomingConnection) == 1; }, {&nat}));

    UdpSocket busy;
    ASSERT_EQ(busy.Open(NetAddress{0, 0}), 0);
    LogCapture log;
    // The local port is checked here as in a plain connect and gives the same code.
    EXPECT_EQ(manager->ConnectByGuid(target, busy.GetBoundAddress().port, String()), -2);
}

TEST_F(NetworkManagerTest, UpdateRoutesByIdAndSender)
{
    ASSERT_EQ(manager->StartServer(2, 0, false), 0);
    TestPeer client;
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(client.peer.Connect("127.0.0.1", ServerPort(), "", 0, 12, 100));
    ASSERT_TRUE(PumpUntil({&client}, [&] {
        // Swallows the lines that the handshake itself may log.
        LogCapture quiet;
        manager->Update();
        return client.Count(kIdConnectionAccepted) == 1;
    }));
    // Gives the packet of the new connection time to arrive, so its event is dealt with here and
    // not counted in the first row below.
    SleepSeconds(0.02);
    {
        LogCapture quiet;
        manager->Update(); // the new-connection event
    }
    // The client has exactly one connection, so entry 0 is the server.
    const SystemAddress server = client.peer.GetConnectionList()[0];
    // Reliable and ordered, so the packets arrive in the order of the calls. An ASSERT in here
    // leaves just the lambda, and the test goes on.
    auto send = [&](std::vector<uint8_t> bytes) {
        ASSERT_TRUE(client.peer.Send(bytes.data(), uint32_t(bytes.size()), Priority::High, Reliability::ReliableOrdered,
                                     0, server, false));
    };
    // One packet from the client with the number of error lines and the code of the ConnectFailed
    // event it must cause.
    struct Row
    {
        std::vector<uint8_t> packet;
        int errorLines;
        int failedCode; // 0: no event
    };
    std::vector<uint8_t> guidPacket = {69, 0, 0, 0, 0, 0, 0, 0x30, 0x39};
    // The two rows with id 73 differ in the top bit of the second byte alone. Set, it gives a line
    // and an event; clear, it gives the line without an event. The rows with id 27 differ in
    // length: the tenth byte takes over as the id, so 23 behaves as in its own row.
    const Row rows[] = {
        {{1}, 0, 0},
        {{15}, 1, 15},
        {{16}, 1, 16},
        {{18}, 1, 18},
        {{21}, 1, 21},
        {{22}, 1, 22},
        {{23}, 1, 23},
        {{26}, 1, 0},
        {guidPacket, 1, 69},
        {{71, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 71},
        {{73, 0x80}, 1, 73},
        {{73, 0x00}, 1, 0},
        {{250, 1, 2}, 1, 0},
        {{27, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0},     // nine bytes: id 27, unknown
        {{27, 0, 0, 0, 0, 0, 0, 0, 0, 23}, 1, 23}, // ten bytes: its byte 9
    };
    // A failed punch-through says whether this peer or the other side asked.
    std::vector<std::string> punchFailureLines;
    for (const Row& row : rows)
    {
        g_Events.clear();
        LogCapture log;
        send(row.packet);
        SleepSeconds(0.01);
        // A row without expected lines has nothing to wait for, so its condition holds after the
        // first step.
        ASSERT_TRUE(UpdateUntil([&] { return !LogCapture::Records().empty() || row.errorLines == 0; }));
        SleepSeconds(0.005);
        // One more step, so that a surplus line or event would still be counted for this row.
        manager->Update();
        EXPECT_EQ(ErrorLines(), row.errorLines) << int(row.packet[0]) << " of " << row.packet.size();
        if (row.packet[0] == kIdNatPunchFailed && !LogCapture::Records().empty())
            punchFailureLines.push_back(LogCapture::Records()[0].message);
        if (row.errorLines && row.packet[0] == 250)
        {
            EXPECT_NE(LogCapture::Records()[0].message.find("250"), std::string::npos) << "the line names the id";
        }
        EXPECT_EQ(g_Events.size(), row.failedCode ? 1u : 0u) << int(row.packet[0]);
        if (row.failedCode)
        {
            EXPECT_TRUE(HasEvent(NetworkEvent::ConnectFailed, row.failedCode)) << int(row.packet[0]);
        }
    }
    // Both id 73 rows must have left a line, and the wording must differ.
    ASSERT_EQ(punchFailureLines.size(), 2u);
    EXPECT_NE(punchFailureLines[0], punchFailureLines[1]);

    // A failing remote call is logged.
    {
        LogCapture log;
        BitStream call;
        call.Write(uint8_t(kIdRemoteCall));
        // The name is registered nowhere, so the call fails. The manager has to report this in a
        // line instead of dropping it silently.
        WriteCompressedString(call, String("NoSuchCall"));
        call.Write(uint32_t(0));
        send(std::vector<uint8_t>(call.GetData(), call.GetData() + call.GetBytesUsed()));
        ASSERT_TRUE(UpdateUntil([&] { return ErrorLines() == 1; }));
    }

    // The registry's sender goes to the registry client, even for connection events;
    // clearing processMessages in a handler leaves the rest in the peer.
    RecordingRegistry registry;
    // The client now counts as the registry, so the sender's address decides before the id does.
    registry.SetRegistryAddress(client.peer.GetExternalAddress());
    registry.stopAfter = 2;
    SetManager(kSecondaryNetworkManagerSlot, &registry);
    for (uint8_t id : {uint8_t(14), uint8_t(19), uint8_t(200), uint8_t(201)})
        send({id});
    ASSERT_TRUE(UpdateUntil([&] { return registry.ids.size() >= 2; }));
    // The second packet cleared the flag inside the handler. The loop has to look at it after each
    // packet, or 200 would have been taken as well.
    EXPECT_EQ(registry.ids, (std::vector<uint8_t>{14, 19}));
    EXPECT_FALSE(manager->GetProcessMessages());
    SleepSeconds(0.05);
    manager->Update();
    EXPECT_EQ(registry.ids.size(), 2u) << "nothing is taken while processMessages is clear";
    manager->SetProcessMessages(true);
    // The two packets left behind are still in the peer and come out in their original order.
    ASSERT_TRUE(UpdateUntil([&] { return registry.ids.size() >= 4; }));
    EXPECT_EQ(registry.ids, (std::vector<uint8_t>{14, 19, 200, 201}));
    // The registry is a local, so the slot is emptied before it goes out of scope.
    SetManager(kSecondaryNetworkManagerSlot, nullptr);
}

namespace
{

// Counts the calls and ignores their arguments. It says yes to every ownership question, so
// ownership does not hold back a send.
class RecordingReplicator final : public ReplicatorStateSender
{
public:
    uint32_t GetGroup() const override { return 0; }
    bool IsOwnedBy(const SystemAddress&) const override { return true; }
    const SystemAddress& GetOwnerAddress() const override { return owner; }
    void SendState(const SystemAddress&, bool) override { ++sends; }
    void ForgetPlayers() override { ++forgets; }
    SystemAddress owner;
    int sends = 0;
    int forgets = 0;
};

// A global, so that the clock lambdas need no capture. It is not reset between tests, which is why
// they rely on steps forward and not on its absolute value.
double g_RealTime = 0;

} // namespace

TEST_F(NetworkManagerTest, StateIsSentAtTheReplicationRateOnlyWithPlayers)
{
    RecordingReplicator replicator;
    // The two lists serve different walks: state sending goes through the sync lists, so the node
    // must be in one of them for a send to happen.
    manager->MarkReplicatorSynced(replicator.syncNode);
    manager->AddEnabledReplicator(replicator.enabledNode);
    manager->SetRealTimeClock([] { return g_RealTime; });
    manager->SetReplicationRate(15);
    ASSERT_EQ(manager->StartServer(2, 0, false), 0);
    g_RealTime = 1.0;
    manager->Update();
    EXPECT_EQ(replicator.sends, 0) << "no player record: no state";
    PlayerRecord player;
    player.playerId = 1;
    player.address = SystemAddress::FromNet(MakeLoopbackAddress(9));
    manager->GetPlayers().push_back(player);
    // The clock has not moved since the Update without players, yet this one sends. The earlier
    // call therefore did not use up the interval.
    manager->Update();
    EXPECT_EQ(replicator.sends, 1);
    // The interval is 1/15 s, about 0.067. After 1/30 s only 0.033 have passed, and with the
    // further 1/20 s it is 0.083, so the second step sends.
    g_RealTime += 1.0 / 30;
    manager->Update();
    EXPECT_EQ(replicator.sends, 1) << "not before 1/15 s";
    g_RealTime += 1.0 / 20;
    manager->Update();
    EXPECT_EQ(replicator.sends, 2);

    // A rate not above 0 sends nothing and says so once.
    LogCapture log;
    // Four updates at two unusable rates give one line in all. Changing the rate from 0 to -5 does
    // not bring the message back.
    for (float rate : {0.0f, -5.0f})
    {
        manager->SetReplicationRate(rate);
        g_RealTime += 10;
        manager->Update();
        manager->Update();
    }
    EXPECT_EQ(replicator.sends, 2);
    EXPECT_EQ(ErrorLines(), 1);

    // Compared with the count before, because earlier calls may already have made the replicator
    // forget.
    const int forgets = replicator.forgets;
    manager->Disconnect(0, true);
    EXPECT_EQ(replicator.forgets, forgets + 1) << "a disconnect makes every replicator forget its players";
}

namespace
{

// A replicator that owns its object when its owner address is the one asked
// about, and keeps where it was told to send.
class OwnedReplicator final : public ReplicatorStateSender
{
public:
    uint32_t GetGroup() const override { return 0; }
    bool IsOwnedBy(const SystemAddress& address) const override { return owner == address; }
    const SystemAddress& GetOwnerAddress() const override { return owner; }
    void SendState(const SystemAddress& target, bool exclude) override { sends.emplace_back(target, exclude); }
    void ForgetPlayers() override {}
    SystemAddress owner;
    std::vector<std::pair<SystemAddress, bool>> sends;
};

} // namespace

TEST_F(NetworkManagerTest, AClientSendsTheStateOnlyOfWhatItOwns)
{
    manager->SetRealTimeClock([] { return g_RealTime; });
    // Nobody has to answer: the call opens the peer and sets the server address, and the role is
    // then forced without a join.
    ASSERT_EQ(manager->Connect(String("127.0.0.1"), 9, 0, String()), 0);
    manager->SetRole(kRoleClient);
    // Both replicators report group 0, so that group has to be open for sending or neither would
    // send.
    manager->SetGroupSending(0, true);
    PlayerRecord serverRecord;
    serverRecord.playerId = 0;
    serverRecord.address = SystemAddress::FromNet(MakeLoopbackAddress(9));
    manager->GetPlayers().push_back(serverRecord);
    OwnedReplicator mine;
    // Ownership is a comparison of addresses, so the manager's own address makes this object the
    // client's.
    mine.owner = manager->GetOwnAddress();
    OwnedReplicator theirs;
    theirs.owner = SystemAddress::FromNet(MakeLoopbackAddress(4321));
    for (OwnedReplicator* replicator : {&mine, &theirs})
        manager->MarkReplicatorSynced(replicator->syncNode);
    // Ten seconds are far more than one interval, so the next Update is due to send.
    g_RealTime += 10;
    manager->Update();
    ASSERT_EQ(mine.sends.size(), 1u);
    EXPECT_EQ(mine.sends[0].first, manager->GetServerAddress()) << "to the server alone";
    EXPECT_FALSE(mine.sends[0].second);
    EXPECT_TRUE(theirs.sends.empty()) << "another's object is not sent by a client";

    // A server sends every object, to everyone but its owner.
    manager->SetRole(kRoleServer);
    g_RealTime += 10;
    manager->Update();
    ASSERT_EQ(theirs.sends.size(), 1u);
    // The address has the opposite meaning here: with the flag set it names the one receiver to
    // leave out, while on the client it named the one to send to.
    EXPECT_EQ(theirs.sends[0].first, theirs.owner);
    EXPECT_TRUE(theirs.sends[0].second);
    EXPECT_EQ(mine.sends.size(), 2u);
}

namespace
{

// Run takes 50 ms on the ping thread, long enough for the test to see the manager wait. The
// counter is atomic because that thread writes it while the test reads it.
class CountingPing final : public PingRequest
{
public:
    void Run() override
    {
        ++runs;
        SleepSeconds(0.05);
    }
    void ForgetManager() override { forgotten = true; }
    void Release() override { ++releases; }
    std::atomic<int> runs{0};
    bool forgotten = false;
    int releases = 0;
};

} // namespace

TEST_F(NetworkManagerTest, PingsRunOneAtATimeAndLetGoAtDestruction)
{
    CountingPing first, second, queued;
    manager->GetPendingPings().push_back(&first);
    manager->GetPendingPings().push_back(&second);
    // Starting a request takes it out of the queue, so the size falls from 2 to 1 at once, while
    // first is still running.
    manager->Update();
    EXPECT_EQ(manager->GetPendingPings().size(), 1u) << "the front request starts";
    manager->Update();
    EXPECT_EQ(manager->GetPendingPings().size(), 1u) << "not while the thread runs";
    // The queue is empty as soon as second has started, not when it has finished, so its run may
    // still be going on below.
    ASSERT_TRUE(PumpUntil({}, [&] {
        manager->Update();
        return manager->GetPendingPings().empty();
    }));
    manager->GetPendingPings().push_back(&queued);
    // The manager is being taken down by hand, so the table must stop pointing to it first.
    SetManager(kNetworkManagerSlot, nullptr);
    // Must be done with all three requests before it returns, since they are locals of this test.
    // The queued one is told to forget the manager and is released without having run.
    manager->AboutToDestroy();
    EXPECT_EQ(first.runs.load(), 1);
    EXPECT_EQ(second.runs.load(), 1);
    EXPECT_TRUE(queued.forgotten);
    EXPECT_TRUE(second.forgotten);
    // Each of the three is released once, whether it ran to its end, was the last one started or
    // stayed in the queue.
    EXPECT_EQ(first.releases + second.releases + queued.releases, 3);
    EXPECT_EQ(queued.runs.load(), 0);
}

TEST_F(NetworkManagerTest, OnQuitActsOnlyWhileAQuitIsUnderWay)
{
    // Values other than the defaults, so that the reset can be seen, and so can its absence after
    // the first two calls.
    manager->SetMinimumFreeReplicaIds(7);
    manager->SetNatServiceAddress(SystemAddress::FromNet(MakeLoopbackAddress(1)));
    ASSERT_TRUE(manager->SetIncomingPassword(String("pw")));
    // Called without an input manager in the table, which OnQuit must cope with by doing nothing.
    manager->OnQuit();
    EXPECT_EQ(manager->GetMinimumFreeReplicaIds(), 7) << "no input manager: no quit";
    InputManager* input = NewTagged<InputManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
    SetManager(kInputManagerSlot, input);
    manager->OnQuit();
    EXPECT_EQ(manager->GetMinimumFreeReplicaIds(), 7) << "no quit requested";
    input->SetQuitRequested(true);
    manager->OnQuit();
    // Back to the constructor's value, as are the service ports below.
    EXPECT_EQ(manager->GetMinimumFreeReplicaIds(), 100);
    EXPECT_EQ(manager->GetNatServiceAddress().port, 50005);
    EXPECT_EQ(manager->GetReachabilityServiceAddress().port, 10737);
    EXPECT_EQ(manager->GetRelayAddress().port, 10746);
    EXPECT_EQ(manager->GetServerConnectionLimit(), 0);
    EXPECT_EQ(manager->ReadPeerPassword(), "") << "the full reset";
    // The slot is emptied before the input manager is deleted, so nothing can reach it through the
    // table afterwards.
    SetManager(kInputManagerSlot, nullptr);
    DeleteTagged(input, MemoryCategory::Default);
}
