/*
 * Tests how clients join a NetworkManager server, directly, through a relay and by NAT
 * punch-through, and how both sides clean up when one leaves. Server and clients live in one
 * process and talk over loopback; they advance only when Run updates them, and helper services
 * must be pumped inside the same condition. Network events go through a sink into a global list,
 * which the tests search by event and code. Messages that an honest peer would not send are built
 * by hand and passed straight to HandlePacket.
 */
#include "multiplayer/NetworkManager.h"

#include "../network/peer/PeerTestSupport.h"
#include "core/memory/NewTagged.h"
#include "object/ManagerTable.h"
#include "platform/network/UdpSocket.h"
#include "services/NatService.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace
{

// An event together with the number of players the server held at that moment, which lets a test
// check whether an event came before or after the list changed.
struct SeenEvent
{
    NetworkEvent event;
    int32_t code;
    size_t serverPlayers;
};
std::vector<SeenEvent> g_JoinEvents;
// Not owned; it points at the fixture's server so that the sink, a plain function, can reach it.
// It is null while no server may be read.
NetworkManager* g_JoinServer = nullptr;
int g_LaterCalls = 0;

// Reads the player count while the event is being raised. With no server set it records 0.
void RecordJoinEvent(NetworkEvent event, int32_t code)
{
    g_JoinEvents.push_back({event, code, g_JoinServer ? g_JoinServer->GetPlayers().size() : 0});
}

void CountLaterCall(RemoteCallParameters*)
{
    ++g_LaterCalls;
}

// Looks at everything since the list was last cleared, across server and clients alike, because
// they share one sink.
int CountEvents(NetworkEvent event, int32_t code)
{
    int count = 0;
    for (const SeenEvent& seen : g_JoinEvents)
        count += seen.event == event && seen.code == code;
    return count;
}

int ErrorLineCount()
{
    int count = 0;
    for (const auto& record : LogCapture::Records())
        count += record.mode == 1;
    return count;
}

// Owns one server and any number of clients. The server is not started here, so each test can set
// passwords, relay or NAT options before StartServer.
class JoinHandshakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_JoinEvents.clear();
        g_LaterCalls = 0;
        SetNetworkEventSink(&RecordJoinEvent);
        server = NewManager();
        g_JoinServer = server;
        SetManager(kNetworkManagerSlot, server);
    }
    void TearDown() override
    {
        // Cleared before the deletions because the sink stays installed until the end: an event
        // raised while a manager is destroyed would otherwise read the player list of a deleted
        // server.
        g_JoinServer = nullptr;
        for (NetworkManager* manager : clients)
            DeleteTagged(manager, MemoryCategory::Default);
        DeleteTagged(server, MemoryCategory::Default);
        SetNetworkEventSink(nullptr);
    }
    static NetworkManager* NewManager()
    {
        return NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
    }
    // Tests start the server with port 0 and read back the port its peer is bound to, so this is
    // useful only after StartServer.
    uint16_t ServerPort() const { return server->GetPeer().GetInternalAddress().port; }
    // Updates the server first and then the clients, once per round, until done returns true or
    // the time runs out. A client must be in the list before Run is called or it will not advance.
    bool Run(const std::function<bool()>& done, double seconds = 10.0)
    {
        return PumpUntil({}, [&] {
            server->Update();
            for (NetworkManager* client : clients)
                client->Update();
            return done();
        }, seconds);
    }
    NetworkManager* Join()
    {
        NetworkManager* client = NewManager();
        // Stored before connecting, so that Run updates the client and TearDown frees it even when
        // the join fails.
        clients.push_back(client);
        EXPECT_EQ(client->Connect(String("127.0.0.1"), ServerPort(), 0, String()), 0);
        // These are EXPECT checks because the function returns a value, and the ASSERT macros can
        // only be used in functions returning void.
        EXPECT_TRUE(Run([&] { return client->GetRole() == kRoleClient; }));
        return client;
    }
    NetworkManager* server = nullptr;
    std::vector<NetworkManager*> clients;
};

// Checks both ends of one plain join: what the client learns about itself and the server, and what
// the server records about the client.
TEST_F(JoinHandshakeTest, AClientJoinsGetsItsIdAndBlocksAndTheBufferedCalls)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    // Buffered before anyone joins, so it can reach the client only as part of the join.
    BufferedCall later;
    later.name = "Later";
    later.data = {1};
    server->GetBufferedCalls().push_back(later);

    NetworkManager* client = NewManager();
    clients.push_back(client);
    client->RegisterCallName("Later", &CountLaterCall);
    ASSERT_EQ(client->Connect(String("127.0.0.1"), ServerPort(), 0, String()), 0);
    EXPECT_EQ(client->GetRole(), kRoleDisconnected) << "not before the answer";
    // Waits for both, since the role can change before the buffered call has been run.
    ASSERT_TRUE(Run([&] { return client->GetRole() == kRoleClient && g_LaterCalls == 1; }));

    EXPECT_EQ(client->GetOwnPlayerId(), 1);
    EXPECT_EQ(client->GetSendGroupMask(), ~0u);
    const ReplicaIdPool& pool = client->GetReplicaIdPool();
    EXPECT_EQ(pool.blockSize, 50);
    EXPECT_EQ(pool.ownBlocks, (std::vector<int32_t>{1, 2})) << "(100 - 1) / 50 + 1 blocks after the server's own";
    EXPECT_EQ(pool.ownPlayerId, 1);
    // TakeId changes the pool, so it is tried on a copy. The client's first block is 1 and a block
    // holds 50 ids, which makes the first id 1 * 50 = 50.
    ReplicaIdPool taken = pool;
    EXPECT_EQ(taken.TakeId().number, 50);
    // On a client the list holds the server, as player 0.
    ASSERT_EQ(client->GetPlayers().size(), 1u);
    EXPECT_EQ(client->GetPlayers()[0].playerId, 0);
    EXPECT_EQ(client->GetPlayers()[0].slotIndex, 0);
    EXPECT_EQ(client->GetServerAddress(), client->GetPlayers()[0].address);
    EXPECT_EQ(CountEvents(NetworkEvent::JoinedServer, 0), 1);

    ASSERT_EQ(server->GetPlayers().size(), 1u);
    const PlayerRecord& player = server->GetPlayers()[0];
    EXPECT_EQ(player.playerId, 1);
    EXPECT_EQ(player.slotIndex, 0);
    EXPECT_EQ(player.viaRelay, 0);
    EXPECT_EQ(player.receiveGroups, ~0u);
    EXPECT_EQ(player.guidText, client->GetPeer().GetGuid().ToText());
    // The index is the block and the value the player who owns it: block 0 belongs to the server,
    // blocks 1 and 2 to player 1.
    EXPECT_EQ(server->GetReplicaIdPool().blockOwners, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(CountEvents(NetworkEvent::PeerJoined, 1), 1);
}

// Compares the state after a disconnect with a fresh manager's, first for a client and then for a
// server.
TEST_F(JoinHandshakeTest, DisconnectOfAConnectedClientTakesEveryFieldBack)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    NetworkManager* client = Join();
    BufferedCall kept;
    kept.name = "Kept";
    kept.data = {1, 2, 3};
    // The following settings move fields off their defaults, so that the reset after Disconnect
    // can be seen.
    client->GetBufferedCalls().push_back(kept);
    client->SetSceneIdPrefix(7);
    client->SetProcessMessages(false);
    ASSERT_FALSE(client->GetPlayers().empty());

    g_JoinEvents.clear();
    client->Disconnect(200, false);
    EXPECT_EQ(CountEvents(NetworkEvent::LeftServer, kIdDisconnectionNotification), 1);
    EXPECT_TRUE(client->GetPlayers().empty());
    EXPECT_EQ(client->GetRole(), kRoleDisconnected);
    EXPECT_TRUE(client->GetProcessMessages());
    EXPECT_EQ(client->GetSendGroupMask(), 0u);
    EXPECT_EQ(client->GetSceneIdPrefix(), 0);
    EXPECT_TRUE(client->GetBufferedCalls().empty());
    EXPECT_EQ(client->GetOwnPlayerId(), -1);
    EXPECT_EQ(client->GetLastPlayerId(), 0);
    EXPECT_FALSE(client->GetServerAddress().IsAssigned());
    EXPECT_FALSE(client->GetPeer().IsActive());
    // The notice went out before the shutdown returned: the server lets the player go.
    ASSERT_TRUE(Run([&] { return server->GetPlayers().empty(); }));
    // The server raises its own event for the departure, with the player's id as the code.
    EXPECT_EQ(CountEvents(NetworkEvent::PeerLeft, 1), 1);

    // A server's disconnect frees its slots and its kept calls too.
    Join();
    // A player has joined again and a call is kept, so both the slot bits and the call list have
    // something to lose.
    server->GetBufferedCalls().push_back(kept);
    server->Disconnect(200, false);
    EXPECT_EQ(server->GetUsedPlayerSlots().m_BitCount, 0u);
    EXPECT_TRUE(server->GetBufferedCalls().empty());
    EXPECT_EQ(server->GetLastPlayerId(), 0);

    // A disconnected manager has nothing to leave.
    g_JoinEvents.clear();
    // The client already left above, so this second Disconnect must not raise another LeftServer.
    client->Disconnect(0, true);
    EXPECT_TRUE(g_JoinEvents.empty());
}

// With blocks of 50, the count is (minimum - 1) / 50 + 1 in integer division: 100 gives 2, 101
// gives 3 and 50 gives 1.
TEST_F(JoinHandshakeTest, BlockCountFollowsTheMinimumOfFreeIds)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    for (const auto& [minimum, blocks] : std::vector<std::pair<int32_t, size_t>>{{100, 2}, {101, 3}, {50, 1}})
    {
        SCOPED_TRACE(minimum);
        server->SetMinimumFreeReplicaIds(minimum);
        // Clients from earlier rounds stay connected, so the server ends with three players,
        // holding ids 1 to 3 and slots 0 to 2.
        NetworkManager* client = Join();
        EXPECT_EQ(client->GetReplicaIdPool().ownBlocks.size(), blocks);
    }
    EXPECT_EQ(server->GetPlayers().size(), 3u);
    EXPECT_EQ(server->GetPlayers()[2].playerId, 3);
    EXPECT_EQ(server->GetPlayers()[2].slotIndex, 2);
}

// Player ids and slots behave differently when someone leaves: the slot is given to the next
// player, while the id keeps counting up.
TEST_F(JoinHandshakeTest, LeavingPlayersAndALostServer)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    NetworkManager* first = Join();
    NetworkManager* second = Join();
    ASSERT_EQ(server->GetPlayers().size(), 2u);

    // The event comes while the record is still there; then slot and record go.
    first->Disconnect(200, true);
    ASSERT_TRUE(Run([&] { return server->GetPlayers().size() == 1; }));
    ASSERT_EQ(CountEvents(NetworkEvent::PeerLeft, 1), 1);
    // A count of 2 in the leaving event shows that the record was still in the list, so a handler
    // can look the player up.
    for (const SeenEvent& seen : g_JoinEvents)
    {
        if (seen.event == NetworkEvent::PeerLeft)
        {
            EXPECT_EQ(seen.serverPlayers, 2u);
        }
    }
    EXPECT_EQ(server->GetPlayers()[0].playerId, 2);
    // Bit 0 of the first word stands for slot 0, which belonged to the client that left.
    EXPECT_FALSE(server->GetUsedPlayerSlots().m_Words[0] & 1u) << "slot 0 is free again";
    NetworkManager* third = Join();
    EXPECT_EQ(server->FindPlayer(3)->slotIndex, 0) << "the freed slot is taken again";

    // The server goes: its clients learn it.
    g_JoinEvents.clear();
    server->Disconnect(500, true);
    // The first client left earlier and is already disconnected, so only the second and third
    // clients add an event to the server's own.
    ASSERT_TRUE(Run([&] { return second->GetRole() == kRoleDisconnected && third->GetRole() == kRoleDisconnected; }));
    EXPECT_EQ(CountEvents(NetworkEvent::LeftServer, kIdDisconnectionNotification), 1 + 2)
        << "the server's own, and each client's";
    EXPECT_TRUE(second->GetPlayers().empty());
}

// Every delivery below is refused with exactly one error line and leaves identity, players and
// relay port as they were.
TEST_F(JoinHandshakeTest, MessagesFromTheWrongPeerAreRefused)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    NetworkManager* client = Join();
    const SystemAddress serverAddress = client->GetServerAddress();

    // Started so that it has a real address to send from, but it never joins. It makes a
    // connection of its own only at the end of the test.
    TestPeer stranger;
    ASSERT_TRUE(stranger.peer.Startup(2, 1, 0));
    LogCapture log;
    // Calls the handler directly, which allows any sender address to be claimed. The bytes must
    // not be empty, as the first one is passed on as the message id.
    auto deliver = [&](NetworkManager* to, std::vector<uint8_t> bytes, const SystemAddress& from) {
        Packet packet;
        packet.systemAddress = from;
        packet.data = bytes.data();
        packet.length = uint32_t(bytes.size());
        packet.bitSize = packet.length * 8;
        to->HandlePacket(packet, bytes[0]);
    };
    // A join answer from anyone but the server would reset the client's identity.
    BitStream answer;
    answer.Write(uint8_t(kIdJoinAccepted));
    // The fifth value is the count and the last is the one entry it announces. The message is
    // complete, so only its sender gives a reason to refuse it.
    for (int32_t value : {1, 0, 77, 50, 1, 9})
        answer.Write(value);
    std::vector<uint8_t> bytes(answer.GetData(), answer.GetData() + answer.GetBytesUsed());
    deliver(client, bytes, stranger.Address());
    EXPECT_EQ(client->GetOwnPlayerId(), 1);
    // A malformed one from the server changes nothing either: a count beyond the bytes.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + 1 + 16);
    // Keeps the id byte and four 32-bit values, 17 bytes in total, and adds a single byte where
    // the four-byte count should be.
    truncated.push_back(0x7F);
    // Comes from the real server's address, so the refusal here rests on the content alone. The
    // player id must not have been changed by the time the bad count is found.
    deliver(client, truncated, serverAddress);
    EXPECT_EQ(client->GetOwnPlayerId(), 1);
    // A join request to a client, relayed messages and relay replies from a stranger.
    deliver(client, {kIdJoinRequest, 0, 0, 0, 1}, stranger.Address());
    deliver(server, {kIdRelayedMessage, 1, 2, 3, 4, 5, 6, kIdJoinRequest, 0, 0, 0, 1}, stranger.Address());
    deliver(server, {kIdRelayServerRegistration, 0, 0, 0, 1, 0x10, 0}, stranger.Address());
    // A disconnection from an address no player has.
    deliver(server, {kIdDisconnectionNotification}, stranger.Address());
    // One line for each delivery: two join answers, a join request, a relayed message, a relay
    // reply and a disconnection.
    EXPECT_EQ(ErrorLineCount(), 6);
    EXPECT_EQ(server->GetPlayers().size(), 1u);
    EXPECT_EQ(server->GetRelayPublicPort(), 0);
    EXPECT_EQ(CountEvents(NetworkEvent::ServerStarted, -2), 0);

    // An incoming connection to a client is closed at once.
    client->GetPeer().SetMaximumIncomingConnections(1);
    // The client's peer was told to accept one connection, so the connection gets through at that
    // level and it is the manager that closes it.
    ASSERT_TRUE(stranger.peer.Connect("127.0.0.1", client->GetPeer().GetInternalAddress().port, nullptr, 0, 12, 100));
    ASSERT_TRUE(PumpUntil({&stranger}, [&] {
        client->Update();
        server->Update();
        return stranger.Count(kIdDisconnectionNotification) == 1;
    }));
}

} // namespace

namespace
{

// The relay service as the tests stand it in: it answers a server's
// registration with a public port, turns a client's connect request into the
// client's join request for the server, and forwards 133 frames to the server
// as relayed messages (135) and 134 frames to the client they name.
class RelayStandIn
{
public:
    // Allows eight connections, enough for the server and the clients of a test.
    RelayStandIn()
    {
        EXPECT_TRUE(relay.peer.Startup(8, 1, 0));
        relay.peer.SetMaximumIncomingConnections(8);
    }
    void Pump()
    {
        // Empties the queue on each call. A packet is given back right after Handle, so whatever
        // must last longer has to be copied there.
        while (Packet* packet = relay.peer.ReceiveIgnoreRemoteCalls())
        {
            Handle(*packet);
            relay.peer.DeallocatePacket(packet);
        }
    }
    SystemAddress Address() const { return relay.Address(); }

    TestPeer relay;
    std::vector<std::vector<uint8_t>> connectRequests;
    // Set when the server registers. Client messages are forwarded to this address, so the server
    // must have registered before a client connects.
    SystemAddress server;
    uint16_t publicPort = 7777;

private:
    void Send(const BitStream& message, const SystemAddress& to)
    {
        relay.peer.Send(message, Priority::High, Reliability::ReliableOrdered, 0, to, false);
    }
    // Wraps a client's bytes as the relayed id, the client's address and then the original
    // message, so the server can tell whom it came from.
    void Relayed(const SystemAddress& client, const uint8_t* bytes, uint32_t length)
    {
        BitStream message;
        message.Write(uint8_t(kIdRelayedMessage));
        message.Write(client);
        message.WriteBytes(bytes, length);
        Send(message, server);
    }
    void Handle(Packet& packet)
    {
        // An empty packet gets id 0 and falls through every branch below.
        const uint8_t id = packet.length ? packet.data[0] : 0;
        BitStream stream(packet.data, packet.length);
        stream.IgnoreBits(8);
        if (id == kIdRelayServerRegistration)
        {
            server = packet.systemAddress;
            BitStream reply;
            reply.Write(uint8_t(kIdRelayServerRegistration));
            // The same layout as the reply sent by the stranger in the test above: a 32-bit 1 and
            // then the 16-bit public port.
            reply.Write(int32_t(1));
            reply.Write(publicPort);
            Send(reply, packet.systemAddress);
        }
        else if (id == kIdRelayConnectRequest)
        {
            // Copied in full, because the packet is freed after Handle and the test reads the
            // request later.
            connectRequests.emplace_back(packet.data, packet.data + packet.length);
            const uint8_t join[] = {kIdJoinRequest, 0, 0, 0, 1};
            Relayed(packet.systemAddress, join, sizeof join);
        }
        else if (id == kIdRelayToServer && packet.length > 7)
            Relayed(packet.systemAddress, packet.data + 7, packet.length - 7);
        else if (id == kIdRelayToClient && packet.length > 7)
        {
            // The header is 7 bytes, one for the id and six for the address. The length check
            // before this branch ensures that there is a payload and that length - 7 cannot wrap
            // around.
            SystemAddress client;
            stream.Read(client);
            relay.peer.Send(packet.data + 7, packet.length - 7, Priority::High, Reliability::ReliableOrdered, 0,
                            client, false);
        }
    }
};

// Runs a whole join in which client and server exchange messages through the relay alone, then
// takes the relay away.
TEST_F(JoinHandshakeTest, AClientJoinsThroughTheRelay)
{
    RelayStandIn relay;
    server->SetRelayAddress(relay.Address());
    server->SetRelayEnabled(true);
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    // The relay learns the server's address from its registration, so the client may connect only
    // after this event.
    ASSERT_TRUE(Run([&] {
        relay.Pump();
        return CountEvents(NetworkEvent::ServerStarted, -2) == 1;
    }));
    EXPECT_EQ(server->GetRelayPublicPort(), 7777);
    EXPECT_EQ(server->GetPlayerPort(-2), 7777);
    // Player -2 of a server behind the relay is the relay service itself.
    EXPECT_EQ(server->GetPlayerAddressText(-2), "127.0.0.1");
    EXPECT_EQ(server->GetPlayerGuidText(-2), relay.relay.peer.GetGuid().ToText());

    NetworkManager* client = NewManager();
    clients.push_back(client);
    client->SetRelayAddress(relay.Address());
    client->SetRelayEnabled(true);
    client->SetRelayPassword(String("relay-pw"));
    // Set after the server has connected, so the password is demanded of the client alone.
    relay.relay.peer.SetIncomingPassword("relay-pw", 8);
    // Raises the debug level on both sides so that more is logged, which gives the check for the
    // password below more lines to look through.
    client->SetDebugLevel(2);
    server->SetDebugLevel(2);
    LogCapture log;
    ASSERT_EQ(client->Connect(String("127.0.0.1"), ServerPort(), 0, String("join-secret")), 0);
    ASSERT_TRUE(Run([&] {
        relay.Pump();
        return client->GetRole() == kRoleClient;
    }));

    // The connect request: 1, the server's address, the password, no NAT, 1.
    ASSERT_EQ(relay.connectRequests.size(), 1u);
    BitStream request(relay.connectRequests[0].data(), uint32_t(relay.connectRequests[0].size()));
    request.IgnoreBits(8);
    // Each variable starts at a value different from the expected one, so a read that changes
    // nothing cannot pass.
    int32_t one = 0, last = 0;
    SystemAddress target;
    bool hasPassword = false, nat = true;
    String password;
    // The fields are read in wire order, and && stops at the first failure. The password is
    // present only when the flag before it is set, so the flag has to be read first.
    ASSERT_TRUE(request.Read(one) && request.Read(target) && request.Read(hasPassword));
    ASSERT_TRUE(hasPassword && request.ReadLengthPrefixed(password) && request.Read(nat) && request.Read(last));
    EXPECT_EQ(one, 1);
    EXPECT_EQ(target, SystemAddress::FromNet(MakeLoopbackAddress(ServerPort())));
    EXPECT_EQ(password, "join-secret");
    EXPECT_FALSE(nat);
    EXPECT_EQ(last, 1);
    for (const auto& record : log.Records())
        EXPECT_EQ(record.message.find("join-secret"), std::string::npos) << "the password is never logged";

    // The server keeps the player's own address, behind the relay.
    ASSERT_EQ(server->GetPlayers().size(), 1u);
    const PlayerRecord& player = server->GetPlayers()[0];
    EXPECT_EQ(player.viaRelay, 1);
    EXPECT_EQ(player.address, SystemAddress::FromNet(MakeLoopbackAddress(client->GetPeer().GetInternalAddress().port)));
    // The two sides see different things: the server knows the client's own address, while the
    // client talks to the relay as if it were the server.
    EXPECT_EQ(client->GetServerAddress(), relay.Address());

    // A relay that goes leaves the server's players alone; the client has lost its server.
    g_JoinEvents.clear();
    relay.relay.peer.Shutdown(300);
    // The events were cleared just before, and the count covers both managers. Exactly one
    // therefore means that the client left and the server did not.
    ASSERT_TRUE(Run([&] { return CountEvents(NetworkEvent::LeftServer, kIdDisconnectionNotification) == 1; }));
    EXPECT_EQ(server->GetPlayers().size(), 1u);
    // A stopped server keeps no relay GUID.
    server->Disconnect(0, true);
    EXPECT_FALSE(server->GetRelayGuid().IsAssigned());
}

} // namespace

namespace
{

// The fixture-independent form of the delivery used above: the copy in bytes keeps the packet's
// data valid for the call, and at least one byte is required.
void DeliverPacket(NetworkManager* to, std::vector<uint8_t> bytes, const SystemAddress& from)
{
    Packet packet;
    packet.systemAddress = from;
    packet.data = bytes.data();
    packet.length = uint32_t(bytes.size());
    packet.bitSize = packet.length * 8;
    to->HandlePacket(packet, bytes[0]);
}

// Uses a bare peer as the NAT service. It accepts connections but answers no path requests, so the
// outcome of a punch-through is delivered by hand.
TEST_F(JoinHandshakeTest, NatServiceEvents)
{
    TestPeer nat;
    ASSERT_TRUE(nat.peer.Startup(4, 1, 0));
    nat.peer.SetMaximumIncomingConnections(4);
    NetworkManager* client = NewManager();
    clients.push_back(client);
    client->SetNatServiceAddress(nat.Address());
    PeerGuid target;
    target.g = 4242;
    ASSERT_EQ(client->ConnectByGuid(target, 0, String("pw")), 0);
    // Connected to the NAT service: the path to the target is asked for.
    ASSERT_TRUE(Run([&] {
        // The peer's packets have to be taken out in each round, or its side of the connection
        // would not advance.
        nat.Drain();
        return client->GetNatClient().openPathRequests == 1;
    }));
    EXPECT_EQ(client->GetNatClient().lastTarget, target);

    // The punch-through went well and this side connects: to the server with the password.
    server->SetJoinPassword(String("pw"));
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    const SystemAddress serverAddress = SystemAddress::FromNet(MakeLoopbackAddress(ServerPort()));
    // The sender address is the one to connect to, and the byte 1 tells this side to make the
    // connection. The password given to ConnectByGuid must have been kept, because the server now
    // requires it.
    DeliverPacket(client, {kIdNatPunchSucceeded, 1}, serverAddress);
    ASSERT_TRUE(Run([&] { return client->GetRole() == kRoleClient; }));

    // Losing the NAT service it came through is losing the server, for a client.
    g_JoinEvents.clear();
    // The notice comes from the NAT service and not from the server's address, yet the client's
    // session ends.
    DeliverPacket(client, {kIdConnectionLost}, nat.Address());
    EXPECT_EQ(CountEvents(NetworkEvent::LeftServer, kIdConnectionLost), 1);
    EXPECT_EQ(client->GetRole(), kRoleDisconnected);

    // A server that loses the NAT service connects to it again.
    server->SetNatServiceAddress(nat.Address());
    // The client's connection is already counted, so the test compares with this number instead of
    // expecting 1.
    const int incoming = nat.Count(kIdNewIncomingConnection);
    DeliverPacket(server, {kIdDisconnectionNotification}, nat.Address());
    EXPECT_TRUE(Run([&] {
        nat.Drain();
        return nat.Count(kIdNewIncomingConnection) == incoming + 1;
    }));

    // A failed punch-through this side did not ask for, and a ping answer nobody waits for, only log.
    g_JoinEvents.clear();
    LogCapture log;
    DeliverPacket(server, {kIdNatPunchFailed, 0x00}, nat.Address());
    DeliverPacket(server, {kIdPong, 0, 0, 0, 0, 0, 0, 0, 0}, nat.Address());
    EXPECT_TRUE(g_JoinEvents.empty());
    EXPECT_EQ(server->GetRole(), kRoleServer);
}

} // namespace

namespace
{

// Runs the real exchange through a NAT service, and then the ways it can fail: an unknown target,
// a target that stays silent, and an order from the wrong sender.
TEST_F(JoinHandshakeTest, PunchThroughToAServerKnownByItsGuid)
{
    NatService nat;
    server->SetNatServiceAddress(nat.Address());
    server->SetJoinPassword(String("pw"));
    ASSERT_EQ(server->StartServer(4, 0, true), 0);
    // The true passed to StartServer makes the server connect to the NAT service. The client must
    // wait for that, since the service can find only systems connected to it.
    ASSERT_TRUE(Run([&] {
        nat.Pump();
        return nat.peer.peer.NumberOfConnections() == 1;
    }));

    // The client asks the NAT service for the server's GUID; both sides punch,
    // and the side that asked connects with its password.
    NetworkManager* client = NewManager();
    clients.push_back(client);
    client->SetNatServiceAddress(nat.Address());
    ASSERT_EQ(client->ConnectByGuid(server->GetPeer().GetGuid(), 0, String("pw")), 0);
    ASSERT_TRUE(Run([&] {
        nat.Pump();
        return client->GetRole() == kRoleClient;
    }));
    EXPECT_EQ(nat.pathRequests, 1);
    // The client knew only a GUID, so this address came out of the punch-through.
    EXPECT_EQ(client->GetServerAddress(), SystemAddress::FromNet(MakeLoopbackAddress(ServerPort())));
    EXPECT_EQ(CountEvents(NetworkEvent::PeerJoined, client->GetOwnPlayerId()), 1);
    EXPECT_FALSE(client->GetNatClient().IsPunching());
    EXPECT_FALSE(server->GetNatClient().IsPunching());

    // A GUID the service does not know: 69.
    NetworkManager* lost = NewManager();
    clients.push_back(lost);
    lost->SetNatServiceAddress(nat.Address());
    PeerGuid unknown;
    unknown.g = 77;
    // Returns 0 even for an unknown GUID: only the service can tell, so the failure arrives later
    // as an event.
    ASSERT_EQ(lost->ConnectByGuid(unknown, 0, String()), 0);
    ASSERT_TRUE(Run([&] {
        nat.Pump();
        return CountEvents(NetworkEvent::ConnectFailed, kIdNatTargetNotConnected) == 1;
    }));

    // A punch towards a system that never answers fails on the side that asked (73 with its bit set).
    UdpSocket silent;
    // A bound socket that is not read, so the punch packets have somewhere to go but get no reply.
    ASSERT_EQ(silent.Open(NetAddress{0, 0}), 0);
    const SystemAddress lostAddress =
        SystemAddress::FromNet(MakeLoopbackAddress(lost->GetPeer().GetInternalAddress().port));
    nat.TellToPunch(lostAddress, unknown, SystemAddress::FromNet(MakeLoopbackAddress(silent.GetBoundAddress().port)),
                    true);
    // Waits until the punch has begun before the clock is moved. A jump made earlier would be
    // included in the start time, and the timeout would not be reached.
    ASSERT_TRUE(Run([&] {
        nat.Pump();
        return lost->GetNatClient().IsPunching();
    }));
    // Jumps one second past the timeout, so the failure comes without a real wait.
    lost->GetPeer().SetClockOffset(int64_t(kNatPunchTimeoutMs) + 1000);
    ASSERT_TRUE(Run([&] {
        nat.Pump();
        return CountEvents(NetworkEvent::ConnectFailed, kIdNatPunchFailed) == 1;
    }));

    // Only the NAT service may say whom to punch towards.
    LogCapture log;
    BitStream order;
    order.Write(kIdNatConnectAt);
    order.Write(unknown.g);
    order.Write(SystemAddress::FromNet(MakeLoopbackAddress(silent.GetBoundAddress().port)));
    order.Write(true);
    Packet packet;
    // The order is complete and well formed, but it claims to come from the game server instead of
    // the NAT service.
    packet.systemAddress = SystemAddress::FromNet(MakeLoopbackAddress(ServerPort()));
    // The packet wants a mutable pointer while the stream gives out a const one. The stream keeps
    // the bytes, so it has to outlive the call.
    packet.data = const_cast<uint8_t*>(order.GetData());
    packet.length = order.GetBytesUsed();
    // True means that the message was taken as one of the NAT client's own, even though the order
    // in it was refused with an error line.
    EXPECT_TRUE(lost->GetNatClient().OnReceive(lost->GetPeer(), packet));
    EXPECT_FALSE(lost->GetNatClient().IsPunching());
    EXPECT_EQ(ErrorLineCount(), 1);
}

} // namespace
