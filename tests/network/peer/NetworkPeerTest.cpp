#include "PeerTestSupport.h"

#include "network/peer/StringCompressor.h"
#include "platform/network/UdpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

TEST(NetworkPeer, ConnectionOutcomesArriveAsPackets)
{
    TestPeer server, a, b;
    ASSERT_TRUE(server.peer.Startup(2, 1, 0));
    server.peer.SetMaximumIncomingConnections(1);
    server.peer.SetIncomingPassword("secret", 6);
    EXPECT_EQ(server.peer.GetMaximumNumberOfPeers(), 2);
    ASSERT_TRUE(a.peer.Startup(2, 1, 0));
    ASSERT_TRUE(b.peer.Startup(1, 1, 0));

    // Wrong password: 23 at the connecting side, nothing at the server.
    ASSERT_TRUE(a.peer.Connect("127.0.0.1", server.Port(), "wrong", 5, 12, 100));
    ASSERT_TRUE(PumpUntil({&a, &server}, [&] { return a.Count(kIdInvalidPassword) == 1; }));
    EXPECT_EQ(server.Count(kIdNewIncomingConnection), 0);

    ASSERT_TRUE(ConnectPeers(a, server, "secret"));
    EXPECT_EQ(server.peer.NumberOfConnections(), 1);
    EXPECT_EQ(a.peer.GetExternalAddress(), a.Address());
    EXPECT_EQ(a.peer.GetGuidFromAddress(server.Address()), server.peer.GetGuid());

    // The one incoming connection is taken, and in use: 18.
    Establish(a, server.Address());
    ASSERT_TRUE(b.peer.Connect("127.0.0.1", server.Port(), "secret", 6, 12, 100));
    ASSERT_TRUE(PumpUntil({&b, &server}, [&] { return b.Count(kIdNoFreeIncomingConnections) == 1; }));

    // Connecting again to a system already connected: 16.
    ASSERT_TRUE(a.peer.Connect("127.0.0.1", server.Port(), "secret", 6, 12, 100));
    ASSERT_TRUE(PumpUntil({&a}, [&] { return a.Count(kIdAlreadyConnected) == 1; }));

    // Nobody answers: 15 after every attempt.
    UdpSocket silent;
    ASSERT_EQ(silent.Open(MakeLoopbackAddress(0)), 0);
    ASSERT_TRUE(b.peer.Connect("127.0.0.1", silent.GetBoundAddress().port, "", 0, 3, 20));
    ASSERT_TRUE(PumpUntil({&b}, [&] { return b.Count(kIdConnectionAttemptFailed) == 1; }));
    int requests = 0;
    uint8_t buffer[2048];
    NetAddress from;
    while (silent.ReceiveFrom(buffer, sizeof buffer, from) > 0)
        ++requests;
    EXPECT_EQ(requests, 3);

    // Refused at once: a stopped peer, an unknown host, a connect already under way.
    NetworkPeer stopped;
    EXPECT_FALSE(stopped.Connect("127.0.0.1", server.Port(), "", 0));
    ASSERT_TRUE(b.peer.Connect("127.0.0.1", silent.GetBoundAddress().port, "", 0, 12, 500));
    EXPECT_FALSE(b.peer.Connect("127.0.0.1", silent.GetBoundAddress().port, "", 0, 12, 500));

    // A shutdown with a time-out has delivered 19 to the other side when it returns.
    server.peer.Shutdown(1000);
    EXPECT_FALSE(server.peer.IsActive());
    a.Drain();
    EXPECT_EQ(a.Count(kIdDisconnectionNotification), 1);
    EXPECT_FALSE(a.peer.IsConnected(server.Address()));
}

TEST(NetworkPeer, QueuedWorkWakesTheSleepingThread)
{
    // Threads that sleep 60 s between passes: the connect, a message each way
    // and the shutdown go at once, each waited for well under the sleep.
    constexpr int kSleepMs = 60000;
    TestPeer server, client;
    ASSERT_TRUE(server.peer.Startup(1, kSleepMs, 0));
    ASSERT_TRUE(client.peer.Startup(1, kSleepMs, 0));
    server.peer.SetMaximumIncomingConnections(1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ConnectPeers(client, server));
    const uint8_t message[3] = {200, 1, 2};
    ASSERT_TRUE(client.peer.Send(message, 3, Priority::High, Reliability::ReliableOrdered, 0, server.Address(), false));
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(200) == 1; }, 10));
    ASSERT_TRUE(server.peer.Send(message, 3, Priority::Low, Reliability::Unreliable, 0, client.Address(), false));
    ASSERT_TRUE(PumpUntil({&client}, [&] { return client.Count(200) == 1; }, 10));
    client.peer.Shutdown(0);
    server.peer.Shutdown(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kSleepMs / 2));
}

TEST(NetworkPeer, AReceiverThatOnlyPollsAcknowledgesWhileItsThreadSleeps)
{
    // The server never sends data, so every acknowledgement of its travels
    // alone; its thread sleeps 60 s, so its own Receive calls must send them.
    constexpr int kSleepMs = 60000;
    TestPeer server, client;
    ASSERT_TRUE(server.peer.Startup(1, kSleepMs, 0));
    ASSERT_TRUE(client.peer.Startup(1, kSleepMs, 0));
    server.peer.SetMaximumIncomingConnections(1);
    ASSERT_TRUE(ConnectPeers(client, server));
    constexpr uint8_t kCount = 40;
    for (uint8_t i = 0; i < kCount; ++i)
    {
        const uint8_t message[2] = {200, i};
        ASSERT_TRUE(
            client.peer.Send(message, 2, Priority::High, Reliability::ReliableOrdered, 0, server.Address(), false));
    }
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(200) == kCount; }, 10));
    uint8_t next = 0;
    for (const auto& packet : server.packets)
    {
        if (packet[0] != 200)
            continue;
        EXPECT_EQ(packet[1], next++);
    }

    // The client's shutdown returns once its notice is acknowledged, which
    // needs every earlier message acknowledged too.
    std::atomic<bool> stop{false};
    std::thread pump([&] { PumpUntil({&server}, [&] { return stop.load(); }, 30); });
    const auto start = std::chrono::steady_clock::now();
    client.peer.Shutdown(10000);
    const auto spent = std::chrono::steady_clock::now() - start;
    stop.store(true);
    pump.join();
    EXPECT_LT(spent, std::chrono::seconds(5));
    EXPECT_EQ(server.Count(kIdDisconnectionNotification), 1);
}

TEST(NetworkPeer, ClosingAndSilenceGiveDisconnectionAndLoss)
{
    TestPeer server, a, b;
    ASSERT_TRUE(server.peer.Startup(4, 1, 0));
    server.peer.SetMaximumIncomingConnections(4);
    ASSERT_TRUE(a.peer.Startup(1, 1, 0));
    ASSERT_TRUE(b.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(a, server));
    ASSERT_TRUE(ConnectPeers(b, server));

    a.peer.CloseConnection(server.Address(), true);
    ASSERT_TRUE(PumpUntil({&a, &server}, [&] { return server.Count(kIdDisconnectionNotification) == 1; }));
    EXPECT_EQ(server.senders.back(), a.Address());

    // A server gone without a word: the client counts the connection lost.
    b.peer.SetTimeoutTime(300);
    server.peer.Shutdown(0);
    ASSERT_TRUE(PumpUntil({&b}, [&] { return b.Count(kIdConnectionLost) == 1; }, 10));
    EXPECT_EQ(b.peer.NumberOfConnections(), 0);
    EXPECT_EQ(b.Count(kIdDisconnectionNotification), 0);
}

TEST(NetworkPeer, UnconnectedPingIsAnswered)
{
    TestPeer target, pinger;
    ASSERT_TRUE(target.peer.Startup(1, 1, 0));
    ASSERT_TRUE(pinger.peer.Startup(1, 1, 0));
    const uint64_t before = pinger.peer.GetTime();
    ASSERT_TRUE(pinger.peer.Ping("127.0.0.1", target.Port(), false));
    ASSERT_TRUE(PumpUntil({&pinger}, [&] { return pinger.Count(kIdPong) == 1; }));
    const std::vector<uint8_t>& pong = pinger.packets.back();
    ASSERT_EQ(pong.size(), 9u);
    BitStream stream(pong.data(), uint32_t(pong.size()));
    uint8_t id;
    uint64_t time;
    stream.Read(id);
    stream.Read(time);
    EXPECT_GE(time, before);
    EXPECT_LE(time, pinger.peer.GetTime());
    EXPECT_EQ(pinger.senders.back().port, target.Port());

    // Only when accepting: a target without free incoming connections stays silent.
    ASSERT_TRUE(pinger.peer.Ping("127.0.0.1", target.Port(), true));
    SleepSeconds(0.1);
    pinger.Drain();
    EXPECT_EQ(pinger.Count(kIdPong), 1);
}

TEST(NetworkPeer, TimestampsAreRewrittenIntoTheReceiversClock)
{
    TestPeer server, client;
    client.peer.SetClockOffset(100000);
    ASSERT_TRUE(server.peer.Startup(1, 1, 0));
    server.peer.SetMaximumIncomingConnections(1);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));
    SleepSeconds(0.05); // the first clock exchange
    BitStream message;
    message.Write(uint8_t(kIdTimestamp));
    message.Write(client.peer.GetTime());
    message.Write(uint8_t(200));
    ASSERT_TRUE(client.peer.Send(message, Priority::High, Reliability::ReliableOrdered, 0, server.Address(), false));
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(kIdTimestamp) == 1; }));
    const std::vector<uint8_t>& packet = server.packets.back();
    ASSERT_EQ(packet.size(), 10u);
    BitStream stream(packet.data(), 10);
    uint8_t id, inner;
    uint64_t time;
    stream.Read(id);
    stream.Read(time);
    stream.Read(inner);
    EXPECT_EQ(inner, 200);
    // The clocks are 100 s apart; what is left is the estimate's error, within the round trip.
    EXPECT_NEAR(double(time), double(server.peer.GetTime()), 250.0);
}

namespace
{

struct CallRecord
{
    std::string name;
    std::vector<uint8_t> data;
    uint32_t bits = 0;
    SystemAddress sender;
    int calls = 0;
};
CallRecord g_Call;

void RecordCall(RemoteCallParameters* parameters)
{
    g_Call.name = parameters->name;
    g_Call.data.assign(parameters->input, parameters->input + (parameters->numberOfBitsOfData + 7) / 8);
    g_Call.bits = parameters->numberOfBitsOfData;
    g_Call.sender = parameters->sender;
    ++g_Call.calls;
}

} // namespace

TEST(NetworkPeer, RemoteCallsByNameWithTheRelayForm)
{
    TestPeer server, client;
    ASSERT_TRUE(server.peer.Startup(1, 1, 0));
    server.peer.SetMaximumIncomingConnections(1);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));
    server.peer.RegisterRemoteCall("Echo", &RecordCall);
    g_Call = CallRecord();

    const uint8_t data[2] = {0xAB, 0xC8};
    ASSERT_TRUE(client.peer.RemoteCall("Echo", data, 13, Priority::High, Reliability::ReliableOrdered, 0,
                                       server.Address(), false));
    ASSERT_TRUE(PumpUntil({}, [&] {
        server.Drain(true);
        return g_Call.calls == 1;
    }));
    EXPECT_EQ(g_Call.name, "Echo");
    EXPECT_EQ(g_Call.bits, 13u);
    EXPECT_EQ(g_Call.data, (std::vector<uint8_t>{0xAB, 0xC8}));
    EXPECT_EQ(g_Call.sender, client.Address());
    EXPECT_EQ(server.Count(kIdRemoteCall), 0) << "the ordinary receive runs the call itself";

    // The receive that leaves calls to its caller hands over id 11.
    ASSERT_TRUE(client.peer.RemoteCall("Echo", data, 16, Priority::Low, Reliability::Reliable, 0, server.Address(),
                                       false));
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(kIdRemoteCall) == 1; }));
    EXPECT_EQ(g_Call.calls, 1);
    ASSERT_TRUE(server.peer.HandleRemoteCallPacket(server.packets.back().data(), uint32_t(server.packets.back().size()),
                                                   server.senders.back()));
    EXPECT_EQ(g_Call.calls, 2);
    EXPECT_EQ(g_Call.bits, 16u);

    // Unknown names and truncated calls are refused.
    BitStream unknown;
    unknown.Write(uint8_t(kIdRemoteCall));
    WriteCompressedString(unknown, String("Nobody"));
    unknown.Write(uint32_t(0));
    EXPECT_FALSE(server.peer.HandleRemoteCallPacket(unknown.GetData(), unknown.GetBytesUsed(), client.Address()));
    EXPECT_FALSE(server.peer.HandleRemoteCallPacket(server.packets.back().data(), 3, client.Address()));
    EXPECT_EQ(g_Call.calls, 2);

    // The relay form: the prefix id, the final target, then the call.
    const SystemAddress finalTarget = SystemAddress::FromNet(NetAddress{0x0100007Fu, 4321});
    ASSERT_TRUE(client.peer.RemoteCall("Echo", data, 8, Priority::High, Reliability::ReliableOrdered, 0,
                                       server.Address(), false, kIdRelayToClient, finalTarget));
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(kIdRelayToClient) == 1; }));
    const std::vector<uint8_t>& relayed = server.packets.back();
    BitStream frame(relayed.data(), uint32_t(relayed.size()));
    uint8_t prefix, inner;
    SystemAddress target;
    frame.Read(prefix);
    frame.Read(target);
    frame.Read(inner);
    EXPECT_EQ(target, finalTarget);
    EXPECT_EQ(inner, kIdRemoteCall);
    ASSERT_TRUE(server.peer.HandleRemoteCallPacket(relayed.data() + 7, uint32_t(relayed.size() - 7), client.Address()));
    EXPECT_EQ(g_Call.calls, 3);
    EXPECT_EQ(g_Call.bits, 8u);
}

namespace
{

// A message of the reliability test: its stream, its number and filler up to size.
std::vector<uint8_t> MakeMessage(uint8_t stream, uint32_t number, uint32_t size)
{
    std::vector<uint8_t> bytes(std::max<uint32_t>(size, 5));
    bytes[0] = stream;
    std::memcpy(&bytes[1], &number, 4);
    for (size_t i = 5; i < bytes.size(); ++i)
        bytes[i] = uint8_t(number * 31 + i);
    return bytes;
}

} // namespace

TEST(NetworkPeer, ReliabilitiesHoldUnderLossAndReordering)
{
    TestPeer server, client;
    server.Impair(0.1, 0.1, 11);
    client.Impair(0.1, 0.1, 23);
    ASSERT_TRUE(server.peer.Startup(1, 1, 0));
    server.peer.SetMaximumIncomingConnections(1);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));

    enum : uint8_t { kOrdered = 200, kReliable, kSequenced, kReliableSequenced, kUnreliable };
    constexpr uint32_t kCount = 400;
    for (uint32_t i = 0; i < kCount; ++i)
    {
        // Every 50th ordered message is larger than a datagram.
        const uint32_t size = i % 50 == 7 ? 5000 + i : 40;
        const std::vector<uint8_t> ordered = MakeMessage(kOrdered, i, size);
        ASSERT_TRUE(client.peer.Send(ordered.data(), uint32_t(ordered.size()), i % 2 ? Priority::High : Priority::Low,
                                     Reliability::ReliableOrdered, 0, server.Address(), false));
        const std::vector<uint8_t> reliable = MakeMessage(kReliable, i, 20);
        client.peer.Send(reliable.data(), 20, Priority::Medium, Reliability::Reliable, 0, server.Address(), false);
        const std::vector<uint8_t> sequenced = MakeMessage(kSequenced, i, 12);
        client.peer.Send(sequenced.data(), 12, Priority::High, Reliability::UnreliableSequenced, 0, server.Address(),
                         false);
        const std::vector<uint8_t> reliableSequenced = MakeMessage(kReliableSequenced, i, 12);
        client.peer.Send(reliableSequenced.data(), 12, Priority::Low, Reliability::ReliableSequenced, 0,
                         server.Address(), false);
        const std::vector<uint8_t> unreliable = MakeMessage(kUnreliable, i, 12);
        client.peer.Send(unreliable.data(), 12, Priority::High, Reliability::Unreliable, 0, server.Address(), false);
        if (i % 40 == 0)
            SleepSeconds(0.002);
    }
    ASSERT_TRUE(PumpUntil({&server, &client}, [&] {
        return server.Count(kOrdered) == int(kCount) && server.Count(kReliable) == int(kCount);
    }, 60)) << server.Count(kOrdered) << " ordered, " << server.Count(kReliable) << " reliable";
    SleepSeconds(0.2);
    server.Drain();

    uint32_t nextOrdered = 0;
    std::set<uint32_t> reliableSeen;
    std::map<uint8_t, int64_t> lastSequenced{{kSequenced, -1}, {kReliableSequenced, -1}};
    int unreliable = 0;
    for (const auto& packet : server.packets)
    {
        if (packet.empty() || packet[0] < kOrdered)
            continue;
        uint32_t number;
        std::memcpy(&number, &packet[1], 4);
        switch (packet[0])
        {
        case kOrdered:
            EXPECT_EQ(number, nextOrdered) << "once and in order";
            EXPECT_EQ(packet, MakeMessage(kOrdered, number, number % 50 == 7 ? 5000 + number : 40));
            nextOrdered = number + 1;
            break;
        case kReliable:
            EXPECT_TRUE(reliableSeen.insert(number).second) << "once";
            break;
        case kSequenced:
        case kReliableSequenced:
            EXPECT_GT(int64_t(number), lastSequenced[packet[0]]) << "never older after newer";
            lastSequenced[packet[0]] = number;
            break;
        case kUnreliable:
            ++unreliable;
            break;
        }
    }
    EXPECT_EQ(nextOrdered, kCount);
    EXPECT_EQ(reliableSeen.size(), kCount);
    EXPECT_EQ(lastSequenced[kReliableSequenced], int64_t(kCount - 1)) << "the newest reliable sequenced arrives";
    EXPECT_LE(unreliable, int(kCount));
    EXPECT_GT(client.peer.GetResendCount(), 0u) << "the loss was felt";
}

TEST(NetworkPeer, SixPeersBroadcastUnderLoss)
{
    TestPeer server;
    TestPeer clients[5];
    server.Impair(0.1, 0.1, 5);
    ASSERT_TRUE(server.peer.Startup(7, 1, 0));
    server.peer.SetMaximumIncomingConnections(5);
    server.peer.SetMaximumIncomingPerNetwork(5); // all on loopback
    for (int i = 0; i < 5; ++i)
    {
        clients[i].Impair(0.1, 0.1, 100 + i);
        ASSERT_TRUE(clients[i].peer.Startup(1, 1, 0));
        ASSERT_TRUE(ConnectPeers(clients[i], server));
    }
    EXPECT_EQ(server.peer.NumberOfConnections(), 5);
    EXPECT_EQ(server.peer.GetConnectionList().size(), 5u);
    constexpr uint32_t kCount = 100;
    for (uint32_t i = 0; i < kCount; ++i)
    {
        const std::vector<uint8_t> message = MakeMessage(210, i, 30);
        // To everyone but the first client.
        ASSERT_TRUE(server.peer.Send(message.data(), 30, Priority::High, Reliability::ReliableOrdered, 0,
                                     clients[0].Address().port ? server.peer.GetConnectionList()[0]
                                                               : kUnassignedSystemAddress,
                                     true));
    }
    std::vector<TestPeer*> all{&server};
    for (TestPeer& client : clients)
        all.push_back(&client);
    ASSERT_TRUE(PumpUntil(all, [&] {
        for (int i = 1; i < 5; ++i)
            if (clients[i].Count(210) < int(kCount))
                return false;
        return true;
    }, 60));
    for (int i = 1; i < 5; ++i)
    {
        uint32_t next = 0;
        for (const auto& packet : clients[i].packets)
        {
            if (packet[0] != 210)
                continue;
            uint32_t number;
            std::memcpy(&number, &packet[1], 4);
            EXPECT_EQ(number, next++);
        }
    }
    EXPECT_EQ(clients[0].Count(210), 0) << "the broadcast leaves out its target";
}

TEST(NetworkPeer, BadDatagramsChangeNothing)
{
    TestPeer server, client;
    ASSERT_TRUE(server.peer.Startup(1, 1, 0));
    server.peer.SetMaximumIncomingConnections(1);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));
    const SystemAddress from = client.Address();
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0xA7},
        {0x00, 0x01, 0x05},
        {0xA7, 0x01, 0x05, 0, 0},                              // another layout version
        {0xA7, 0x02, 0x09},                                     // unknown kind
        {0xA7, 0x02, 0x05, 0x00},                               // truncated ack count
        {0xA7, 0x02, 0x05, 0xFF, 0xFF},                         // more ack ranges than allowed
        {0xA7, 0x02, 0x05, 0x00, 0x00, 0x03, 0, 0, 0, 0},       // reliable message cut short
        {0xA7, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x10, 'x'},  // length beyond the datagram
        {0xA7, 0x02, 0x05, 0x00, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 'x'},
        {0xA7, 0x02, 0x05, 0x00, 0x00, 0x07, 0, 1, 'x'},       // reliability out of range
        // a good message followed by a bad one: the good one is not taken either
        {0xA7, 0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 'y', 0xFF},
        {0xA7, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF}, // huge password
    };
    for (const auto& datagram : bad)
        server.peer.ProcessDatagramForTest(datagram.data(), uint32_t(datagram.size()), from);
    server.Drain();
    EXPECT_EQ(server.Count('y'), 0);
    EXPECT_GE(server.peer.GetMalformedDatagramCount(), bad.size() - 1);
    EXPECT_TRUE(server.peer.IsConnected(from));
    const uint8_t after[3] = {'z', 1, 2};
    ASSERT_TRUE(client.peer.Send(after, 3, Priority::High, Reliability::ReliableOrdered, 0, server.Address(), false));
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count('z') == 1; }));
}

TEST(NetworkPeer, LossCostsOneResendForEachDatagramLost)
{
    // 16 MiB through 5 % loss each way: a lost piece goes again once, and a
    // lost datagram of acknowledgements (each names many pieces) sends none
    // of them again, as the next one names them too.
    TestPeer server, client;
    client.Impair(0.05, 0, 31);
    server.Impair(0.05, 0, 37);
    ASSERT_TRUE(server.peer.Startup(1, 1, 0));
    server.peer.SetMaximumIncomingConnections(1);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));
    const uint32_t dropped = client.impaired->DroppedCount();
    constexpr uint32_t kCount = 16;
    for (uint32_t i = 0; i < kCount; ++i)
    {
        const std::vector<uint8_t> message = MakeMessage(200, i, 1024 * 1024);
        ASSERT_TRUE(client.peer.Send(message.data(), uint32_t(message.size()), Priority::High,
                                     Reliability::ReliableOrdered, 0, server.Address(), false));
    }
    ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return server.Count(200) == int(kCount); }, 60));
    for (uint32_t i = 0; i < kCount; ++i)
        EXPECT_EQ(server.packets[server.packets.size() - kCount + i], MakeMessage(200, i, 1024 * 1024));
    // Every datagram the client lost since the connect held a piece (or a resend of one).
    const uint32_t lost = client.impaired->DroppedCount() - dropped;
    EXPECT_GT(lost, 0u);
    EXPECT_GT(server.impaired->DroppedCount(), 0u) << "acknowledgements were lost too";
    // (Some slack for a slow or loaded machine, where an acknowledgement may
    // come after a time-out; sending a window again for each loss is far past it.)
    EXPECT_LE(client.peer.GetResendCount(), lost + lost / 2 + 16);
}

TEST(NetworkPeer, ATimeOutWithNothingAcknowledgedSendsOneMessageAgain)
{
    // A remote system that answers late: when the time-outs of twenty
    // messages in flight run out together, the first goes again and the
    // others wait for what its answer tells. The server's numbers towards
    // it cross the wrap of the numbers, so the one range that acknowledges
    // them all at the end wraps too.
    TestPeer server;
    ASSERT_TRUE(server.peer.Startup(2, 1, 0));
    server.peer.SetMaximumIncomingConnections(2);
    RawClient remote;
    remote.session = 0xFFFFFFF6'00000001ull;
    ASSERT_TRUE(remote.Open(server.Port()));
    ASSERT_EQ(remote.Join(), 0);
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.peer.IsConnected(remote.Address()); }));
    const std::vector<uint8_t> message = MakeMessage(201, 0, 1000);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(server.peer.Send(message.data(), uint32_t(message.size()), Priority::High, Reliability::Reliable, 0,
                                     remote.Address(), false));
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.peer.GetResendCount() > 0; }, 5));
    SleepSeconds(0.05);
    EXPECT_EQ(server.peer.GetResendCount(), 1u);

    // Once all are acknowledged nothing more goes.
    const uint32_t first = remote.ServerFirstNumber();
    const std::vector<uint8_t> ack = MakeDataDatagram({{first, first + 19}}, {});
    server.peer.ProcessDatagramForTest(ack.data(), uint32_t(ack.size()), remote.Address());
    const uint64_t resends = server.peer.GetResendCount();
    SleepSeconds(0.5);
    EXPECT_EQ(server.peer.GetResendCount(), resends);
}

TEST(NetworkPeer, AcknowledgementsNamedAgainStayWithinReachOfAFullNumberWindow)
{
    // Tiny messages fill the window of reliable numbers rather than of
    // bytes while one of them is held back. The receiver names numbers
    // taken before the missing one again in its acknowledgements, which the
    // sender must still take for sound when its newest number is nearly a
    // window past the missing one (an older peer keeps a whole window in
    // flight, this one a little less).
    TestPeer server, client;
    static const uint8_t kMarked[4] = {205, 0xEE, 0xEF, 0xEE};
    std::atomic<bool> holding{true};
    client.Record([&](const uint8_t* data, uint32_t size) {
        return holding.load() && std::search(data, data + size, kMarked, kMarked + 4) != data + size;
    });
    ASSERT_TRUE(server.peer.Startup(1, 1, 0));
    server.peer.SetMaximumIncomingConnections(1);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));
    constexpr int kBefore = 1000, kAfter = 70000;
    for (int i = 0; i < kBefore + kAfter; ++i)
    {
        const uint8_t message[2] = {204, uint8_t(i)};
        ASSERT_TRUE(client.peer.Send(message, 2, Priority::High, Reliability::Reliable, 0, server.Address(), false));
        if (i == kBefore)
        {
            ASSERT_TRUE(client.peer.Send(kMarked, 4, Priority::High, Reliability::Reliable, 0, server.Address(), false));
        }
    }
    // The sender stops a little short of a receive window past the missing one.
    ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return server.Count(204) >= kBefore + 65000; }, 30))
        << server.Count(204);
    SleepSeconds(0.1);
    server.Drain();
    client.Drain();
    EXPECT_LT(server.Count(204), kBefore + kAfter) << "the window held the rest back";
    holding.store(false);
    ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return server.Count(204) == kBefore + kAfter; }, 30))
        << server.Count(204);
    EXPECT_EQ(server.Count(205), 1);
    EXPECT_EQ(client.peer.GetMalformedDatagramCount(), 0u);
    EXPECT_EQ(server.peer.GetMalformedDatagramCount(), 0u);
}
