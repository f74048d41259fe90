/*
 * Sends remote calls from a server's NetworkManager to players and checks who receives them and in
 * which form. A player reached directly gets the call on its own connection, while one marked
 * viaRelay has it wrapped in a frame with a prefix and final address and sent to the relay. The
 * relay is a plain peer that stores frames without forwarding them, so the tests unwrap a frame
 * and hand the call to the client themselves. Received calls land in one global list, which has to
 * be cleared between checks that count them.
 */
#include "multiplayer/NetworkManager.h"

#include "../network/peer/PeerTestSupport.h"
#include "core/memory/NewTagged.h"
#include "object/ManagerTable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct ReceivedCall
{
    // Tells which peer ran the call, since the list is shared by all of them. It is used for
    // comparing addresses.
    NetworkPeer* peer;
    std::string name;
    std::vector<uint8_t> arguments;
    bool hasTimestamp;
    uint64_t timestamp;
};
std::vector<ReceivedCall> g_ReceivedCalls;

// Registered as a plain function, so it can reach its results only through a global. The bit count
// is rounded up to whole bytes: 32 bits give 39 / 8 = 4, and 33 would give 5. The input is copied
// so that it can be checked after the call has returned.
void RecordCall(RemoteCallParameters* parameters)
{
    g_ReceivedCalls.push_back({parameters->peer, parameters->name,
                               std::vector<uint8_t>(parameters->input, parameters->input + (parameters->numberOfBitsOfData + 7) / 8),
                               parameters->hasTimestamp, parameters->timestamp});
}

int CallsAt(const TestPeer& peer)
{
    int count = 0;
    for (const ReceivedCall& call : g_ReceivedCalls)
        count += call.peer == &peer.peer;
    return count;
}

// A server manager with two clients and a relay stand-in connected to it; the
// relay records the 133 and 134 frames that reach it.
class CallDeliveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_ReceivedCalls.clear();
        manager = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
        SetManager(kNetworkManagerSlot, manager);
        ASSERT_EQ(manager->StartServer(4, 0, false), 0);
        // The server was started with port 0, so the port really in use has to be asked for.
        const uint16_t port = manager->GetPeer().GetInternalAddress().port;
        for (TestPeer* peer : {&first, &second, &relay})
        {
            ASSERT_TRUE(peer->peer.Startup(4, 1, 0));
            peer->peer.SetMaximumIncomingConnections(4);
            peer->peer.RegisterRemoteCall("Hit", &RecordCall);
            peer->peer.RegisterRemoteCall("Later", &RecordCall);
        }
        for (TestPeer* peer : {&first, &second})
        {
            ASSERT_TRUE(peer->peer.Connect("127.0.0.1", port, nullptr, 0, 12, 100));
            ASSERT_TRUE(PumpUntil({peer}, [&] { return peer->Count(kIdConnectionAccepted) == 1; }));
        }
        // Here the manager connects outwards to the relay, the reverse of the clients, so the
        // relay sees an incoming connection.
        ASSERT_TRUE(manager->GetPeer().Connect("127.0.0.1", relay.Port(), nullptr, 0, 12, 100));
        ASSERT_TRUE(PumpUntil({&relay}, [&] { return relay.Count(kIdNewIncomingConnection) == 1; }));
        // The far ends knowing of a connection does not mean the manager's
        // peer does yet: until it does, its sends to them are dropped.
        ASSERT_TRUE(PumpUntil({&first, &second, &relay}, [&] {
            return manager->GetPeer().IsConnected(relay.Address()) && manager->GetPeer().IsConnected(first.Address()) &&
                   manager->GetPeer().IsConnected(second.Address());
        }));
        manager->SetRelayAddress(relay.Address());
        // The players are entered by hand, since the bare peers do not go through the manager's
        // join steps. Both start as directly reachable.
        manager->GetPlayers() = {Player(1, first), Player(2, second)};
        // Written highest byte first, so 77 arrives as 0, 0, 0, 77.
        arguments.Write(int32_t(77));
    }
    void TearDown() override
    {
        DeleteTagged(manager, MemoryCategory::Default);
    }
    static PlayerRecord Player(int32_t id, const TestPeer& peer)
    {
        PlayerRecord player;
        player.playerId = id;
        player.address = peer.Address();
        return player;
    }
    bool Wait(const std::function<bool()>& done)
    {
        return PumpUntil({&first, &second, &relay}, done);
    }
    // Remote calls run as the clients drain their packets.
    bool WaitRunningCalls(const std::function<bool()>& done)
    {
        // The clients are left out of the pumped list and drained here with true, which lets their
        // packets run the registered calls.
        return PumpUntil({&relay}, [&] {
            first.Drain(true);
            second.Drain(true);
            return done();
        });
    }
    // The relay frames: prefix, final address, then the call from its id on.
    std::vector<std::vector<uint8_t>> RelayFrames(uint8_t prefix) const
    {
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& packet : relay.packets)
            if (!packet.empty() && packet[0] == prefix)
                frames.push_back(packet);
        return frames;
    }
    static SystemAddress FrameTarget(const std::vector<uint8_t>& frame)
    {
        // Skips the prefix byte. The address takes the next six bytes, four for the host and two
        // for the port, so the call starts at byte 7.
        BitStream stream(frame.data() + 1, uint32_t(frame.size() - 1));
        SystemAddress address;
        stream.Read(address);
        return address;
    }
    NetworkManager* manager = nullptr;
    TestPeer first, second, relay;
    BitStream arguments;
};

TEST_F(CallDeliveryTest, CallsToPlayersSkipTheExcludedTheGroupLessAndTheLeaving)
{
    TestPeer third;
    ASSERT_TRUE(third.peer.Startup(2, 1, 0));
    third.peer.RegisterRemoteCall("Hit", &RecordCall);
    ASSERT_TRUE(third.peer.Connect("127.0.0.1", manager->GetPeer().GetInternalAddress().port, nullptr, 0, 12, 100));
    ASSERT_TRUE(PumpUntil({&third}, [&] { return third.Count(kIdConnectionAccepted) == 1; }));
    manager->GetPlayers().push_back(Player(3, third));

    // The sender (player 3) excluded: two calls.
    manager->SendCallToPlayers("Hit", arguments, Priority::High, third.Address(), nullptr, 5);
    ASSERT_TRUE(WaitRunningCalls([&] { return CallsAt(first) == 1 && CallsAt(second) == 1; }));
    // Gives an unwanted call the chance to run before the count is checked, as calls at this peer
    // run only when it is drained.
    third.Drain(true);
    EXPECT_EQ(CallsAt(third), 0);
    for (const ReceivedCall& call : g_ReceivedCalls)
    {
        EXPECT_EQ(call.arguments, (std::vector<uint8_t>{0, 0, 0, 77}));
        EXPECT_TRUE(call.hasTimestamp) << "every call is stamped";
    }

    // Player 1 no longer takes group 5 and player 2 is leaving: only player 3 gets it.
    g_ReceivedCalls.clear();
    manager->SetGroupSentTo(1, 5, false);
    manager->FindPlayer(2)->disconnecting = 1;
    // Group 37 is used where group 5 was turned off: groups count modulo 32, and 37 - 32 is 5.
    manager->SendCallToPlayers("Hit", arguments, Priority::High, kUnassignedSystemAddress, nullptr, 37);
    ASSERT_TRUE(PumpUntil({}, [&] {
        third.Drain(true);
        return CallsAt(third) == 1;
    }));
    manager->SendCallToPlayers("Hit", arguments, Priority::High, kUnassignedSystemAddress, nullptr, 6);
    ASSERT_TRUE(WaitRunningCalls([&] { return CallsAt(first) == 1; })) << "other groups still reach player 1";
    third.Drain(true);
    // Player 2 is marked as disconnecting, which keeps it from both calls whatever their group.
    EXPECT_EQ(CallsAt(second), 0);
}

TEST_F(CallDeliveryTest, RelayFormsCarryThePrefixAndTheFinalAddress)
{
    manager->FindPlayer(2)->viaRelay = 1;
    uint64_t stamp = 0;
    // Taken before sending, so the stamp handed back through the pointer can be checked against a
    // lower bound.
    const uint64_t before = manager->GetLibraryTime();
    manager->SendCallToPlayers("Hit", arguments, Priority::High, kUnassignedSystemAddress, &stamp, 0);
    EXPECT_GE(stamp, before) << "stamped at sending";
    ASSERT_TRUE(WaitRunningCalls([&] { return CallsAt(first) == 1 && RelayFrames(kIdRelayToClient).size() == 1; }));
    const auto frame = RelayFrames(kIdRelayToClient)[0];
    EXPECT_EQ(FrameTarget(frame), second.Address());
    // What the relay would forward: a timestamped call the client runs.
    const std::vector<uint8_t> call(frame.begin() + 7, frame.end());
    EXPECT_EQ(call[0], kIdTimestamp);
    // Plays the relay's part: the bytes behind the frame's header must be a complete call that the
    // client accepts unchanged.
    EXPECT_TRUE(second.peer.HandleRemoteCallPacket(call.data(), uint32_t(call.size()), manager->GetOwnAddress()));
    EXPECT_EQ(CallsAt(second), 1);

    manager->SendCallToPlayerId("Hit", arguments, 2);
    manager->SendCallToPlayerRecord("Hit", *manager->FindPlayer(2), arguments, 0);
    // One frame from the first call, one sent by player id and one by record: all three ways of
    // sending use the relay for this player.
    EXPECT_TRUE(Wait([&] { return RelayFrames(kIdRelayToClient).size() == 3; }));

    // Player id calls make no group test; an unknown id only logs.
    manager->SetGroupSentTo(1, 0, false);
    // This call is dropped because group 0 is off for player 1, while the next one goes through
    // without that test. The count therefore rises from 1 to 2 and not to 3.
    manager->SendCallToPlayerRecord("Hit", *manager->FindPlayer(1), arguments, 0);
    manager->SendCallToPlayerId("Hit", arguments, 1);
    ASSERT_TRUE(WaitRunningCalls([&] { return CallsAt(first) == 2; }));
    {
        LogCapture log;
        manager->SendCallToPlayerId("Hit", arguments, 9);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].mode, 1u);
    }
    // One more drain, so that a late third call would still be counted.
    first.Drain(true);
    EXPECT_EQ(CallsAt(first), 2) << "the record call lacked the group";
}

TEST_F(CallDeliveryTest, ClientBehindTheRelaySendsWithTheServerPrefix)
{
    NetworkManager* client = NewTagged<NetworkManager>(MemoryCategory::Default, MemoryCategory::Default, 0);
    client->SetRelayEnabled(true);
    client->SetRelayAddress(relay.Address());
    // Nothing is expected at the loopback port 1 given here. With the relay enabled the connection
    // goes to the relay address instead.
    ASSERT_EQ(client->Connect(String("127.0.0.1"), 1, 0, String()), 0) << "a relay client connects to the relay";
    ASSERT_TRUE(PumpUntil({&relay}, [&] {
        // Two connections, because the fixture's own manager is already connected to the relay.
        return relay.Count(kIdNewIncomingConnection) == 2 && client->GetPeer().IsConnected(relay.Address());
    }));
    // The role comes with the join handshake; a client record for the server.
    PlayerRecord server;
    server.playerId = 0;
    // No server runs at this port. The address only has to turn up as the final target inside the
    // frame.
    server.address = SystemAddress::FromNet(MakeLoopbackAddress(4444));
    // The role decides the prefix: a client's frame is marked as going to the server, where the
    // server's frames are marked as going to a client.
    client->SetRole(kRoleClient);
    client->SendCallToPlayerRecord("Hit", server, arguments, 0);
    ASSERT_TRUE(PumpUntil({&relay}, [&] { return RelayFrames(kIdRelayToServer).size() == 1; }));
    EXPECT_EQ(FrameTarget(RelayFrames(kIdRelayToServer)[0]), server.address);
    DeleteTagged(client, MemoryCategory::Default);
    // Puts the fixture's manager back into the slot once the second one is gone.
    SetManager(kNetworkManagerSlot, manager);
}

TEST_F(CallDeliveryTest, BufferedCallsReplayInOrderStampedNow)
{
    auto& buffered = manager->GetBufferedCalls();
    for (uint8_t i = 1; i <= 3; ++i)
    {
        BufferedCall call;
        call.name = "Later";
        // The three calls carry {1, 2}, {2, 4} and {3, 6}, so each can be told from the others and
        // a changed order would show.
        call.data = {i, uint8_t(i * 2)};
        buffered.push_back(call);
    }
    manager->FindPlayer(2)->viaRelay = 1;
    const uint64_t replayTime = manager->GetLibraryTime();
    manager->ReplayBufferedCalls(*manager->FindPlayer(2));
    ASSERT_TRUE(Wait([&] { return RelayFrames(kIdRelayToClient).size() == 3; }));
    for (uint8_t i = 0; i < 3; ++i)
    {
        const auto frame = RelayFrames(kIdRelayToClient)[i];
        EXPECT_EQ(FrameTarget(frame), second.Address());
        // Starts behind the seven header bytes. The call opens with the timestamp id and then the
        // time itself, which has to be read in that order.
        BitStream stream(frame.data() + 7, uint32_t(frame.size() - 7));
        uint8_t id = 0;
        uint64_t stamp = 0;
        stream.Read(id);
        stream.Read(stamp);
        EXPECT_EQ(id, kIdTimestamp);
        EXPECT_GE(stamp, replayTime) << "the time of the replay";
        const std::vector<uint8_t> call(frame.begin() + 7, frame.end());
        // Cleared on each round, so exactly one call must result from each frame.
        g_ReceivedCalls.clear();
        ASSERT_TRUE(second.peer.HandleRemoteCallPacket(call.data(), uint32_t(call.size()), manager->GetOwnAddress()));
        ASSERT_EQ(g_ReceivedCalls.size(), 1u);
        // Frame i has to hold the call buffered as number i + 1: for i = 1 that is {2, 4}.
        EXPECT_EQ(g_ReceivedCalls[0].arguments, (std::vector<uint8_t>{uint8_t(i + 1), uint8_t((i + 1) * 2)}));
    }

    // Directly to a player not behind the relay.
    g_ReceivedCalls.clear();
    // Replaying does not use up the buffer, so the same three calls go out again to another
    // player.
    manager->ReplayBufferedCalls(*manager->FindPlayer(1));
    ASSERT_TRUE(WaitRunningCalls([&] { return CallsAt(first) == 3; }));

    // Refused calls (nobody at the address) log each, and the loop goes on.
    PlayerRecord gone;
    gone.playerId = 8;
    gone.address = SystemAddress::FromNet(MakeLoopbackAddress(4445));
    // Captures from here on, so the count covers this replay alone.
    LogCapture log;
    manager->ReplayBufferedCalls(gone);
    int errors = 0;
    for (const auto& record : log.Records())
        errors += record.mode == 1;
    // One error for each of the three buffered calls: a refused send does not end the loop.
    EXPECT_EQ(errors, 3);
}

} // namespace
