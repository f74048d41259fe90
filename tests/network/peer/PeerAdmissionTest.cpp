// What a remote system can make a peer keep or do: connect requests replayed
// from other addresses or from the sender's own after its session changed,
// acknowledgements of numbers never sent, split messages that never finish,
// half-open and barely used connections, many addresses of one network, and a
// system that connects again while its old connection is still held.
#include "PeerTestSupport.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{

// The last connect request the peer sent (the one echoing its cookie).
std::vector<uint8_t> LastConnectRequest(RecordingSocket& recorder)
{
    std::vector<uint8_t> request;
    for (const auto& datagram : recorder.Sent())
        if (datagram.size() > kTestCookieOffset + kTestCookieBytes && datagram[2] == kTestConnectRequest)
            request = datagram;
    return request;
}

// Ordered messages of one byte id and their number, sent from client to target.
void SendNumbered(TestPeer& client, const SystemAddress& target, uint8_t id, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t message[5] = {id, uint8_t(i), uint8_t(i >> 8), 0, 0};
        ASSERT_TRUE(client.peer.Send(message, 5, Priority::High, Reliability::ReliableOrdered, 0, target, false));
    }
}

// The numbers of the id's messages, in the order they arrived.
std::vector<uint32_t> Numbers(const TestPeer& peer, uint8_t id)
{
    std::vector<uint32_t> numbers;
    for (const auto& packet : peer.packets)
        if (packet.size() == 5 && packet[0] == id)
            numbers.push_back(uint32_t(packet[1]) | uint32_t(packet[2]) << 8);
    return numbers;
}

std::vector<uint32_t> Sequence(uint32_t count)
{
    std::vector<uint32_t> numbers(count);
    for (uint32_t i = 0; i < count; ++i)
        numbers[i] = i;
    return numbers;
}

// Both sides have let go of their connection.
bool Closed(TestPeer& client, TestPeer& server)
{
    return PumpUntil({&client, &server}, [&] {
        return !client.peer.IsConnected(server.Address(), true) && !server.peer.IsConnected(client.Address(), true);
    });
}

} // namespace

TEST(PeerAdmission, ReplayedConnectRequestsTakeNoSlot)
{
    for (const bool sealed : {false, true})
    {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        TestKeys keys;
        TestPeer server, victim, late;
        if (sealed)
        {
            ASSERT_TRUE(server.peer.InitializeSecurity(keys.publicKey, keys.privateKey));
            ASSERT_TRUE(victim.peer.InitializeSecurity(keys.publicKey, nullptr));
            ASSERT_TRUE(late.peer.InitializeSecurity(keys.publicKey, nullptr));
        }
        victim.Record();
        ASSERT_TRUE(server.peer.Startup(8, 1, 0));
        server.peer.SetMaximumIncomingConnections(4);
        server.peer.SetIncomingPassword("pw", 2);
        ASSERT_TRUE(victim.peer.Startup(1, 1, 0));
        ASSERT_TRUE(late.peer.Startup(1, 1, 0));
        ASSERT_TRUE(ConnectPeers(victim, server, "pw"));
        const std::vector<uint8_t> captured = LastConnectRequest(*victim.recorder);
        ASSERT_FALSE(captured.empty());

        // 200 copies from 200 other ports: each is only answered with a cookie
        // for its own address. In the sealed mode even that cookie put into the
        // copy does not open it: the seal covers the cookie.
        std::vector<std::unique_ptr<RawClient>> forgers;
        int cookies = 0;
        for (int i = 0; i < 200; ++i)
        {
            forgers.push_back(std::make_unique<RawClient>());
            RawClient& forger = *forgers.back();
            ASSERT_TRUE(forger.Open(server.Port()));
            forger.Send(captured);
            std::vector<uint8_t> answer;
            if (!forger.Await(kTestConnectCookie, answer, 2.0))
                continue;
            ++cookies;
            if (!sealed)
                continue;
            std::vector<uint8_t> swapped = captured;
            std::memcpy(swapped.data() + kTestCookieOffset, answer.data() + 11, kTestCookieBytes);
            forger.Send(swapped);
            ASSERT_TRUE(forger.Await(kTestConnectReply, answer, 2.0));
            EXPECT_EQ(answer[3], kIdSecurityKeyMismatch);
        }
        EXPECT_EQ(cookies, 200);
        server.Drain();
        EXPECT_EQ(server.Count(kIdNewIncomingConnection), 1);
        EXPECT_EQ(server.peer.NumberOfConnections(), 1);

        // A real client is let in at once.
        ASSERT_TRUE(ConnectPeers(late, server, "pw"));
        EXPECT_EQ(server.peer.NumberOfConnections(), 2);
        EXPECT_EQ(late.Count(kIdNoFreeIncomingConnections), 0);
        victim.peer.Shutdown(0); // before its recorder goes
    }
}

TEST(PeerAdmission, HalfOpenConnectionsGoSoonAndRequestsAreCheckedAfterTheCookie)
{
    TestPeer server, client;
    ASSERT_TRUE(server.peer.Startup(4, 1, 0));
    server.peer.SetMaximumIncomingConnections(3);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));

    Establish(client, server.Address());

    RawClient silent;
    ASSERT_TRUE(silent.Open(server.Port()));
    ASSERT_EQ(silent.Join(), 0);
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.peer.IsConnected(silent.Address()); }));
    // One sound datagram does not make a connection of the full time-out.
    RawClient once;
    once.guid = 78;
    ASSERT_TRUE(once.Open(server.Port()));
    ASSERT_EQ(once.Join(), 0);
    TestMessage hello;
    hello.number = once.FirstNumber();
    hello.data = {210};
    once.Send(MakeDataDatagram({}, {hello}));
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(210) == 1; }));

    // A request past the cookie is still read with care: a password longer
    // than the datagram is malformed and takes nothing.
    RawClient liar;
    liar.guid = 77;
    ASSERT_TRUE(liar.Open(server.Port()));
    std::vector<uint8_t> answer;
    liar.Send(MakeConnectRequest(liar.guid, 1, nullptr, ""));
    ASSERT_TRUE(liar.Await(kTestConnectCookie, answer));
    std::vector<uint8_t> request = MakeConnectRequest(liar.guid, 1, answer.data() + 11, "");
    request[request.size() - 4] = 0x7F; // the length prefix
    const uint64_t malformed = server.peer.GetMalformedDatagramCount();
    liar.Send(request);
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.peer.GetMalformedDatagramCount() > malformed; }));
    EXPECT_FALSE(server.peer.IsConnected(liar.Address()));

    // The silent one sent nothing since it was let in and the other one
    // datagram; the client has sent many. Moving the server's clock past the
    // half-open time-out frees the first two only.
    server.peer.SetClockOffset(int64_t(NetworkPeer::kHalfOpenTimeoutMs) + 500);
    ASSERT_TRUE(PumpUntil({&server, &client}, [&] {
        return !server.peer.IsConnected(silent.Address()) && !server.peer.IsConnected(once.Address());
    }, 5));
    ASSERT_EQ(server.Count(kIdConnectionLost), 2);
    for (size_t i = 0; i < server.packets.size(); ++i)
    {
        if (server.packets[i][0] == kIdConnectionLost)
        {
            EXPECT_TRUE(server.senders[i] == silent.Address() || server.senders[i] == once.Address());
        }
    }
    EXPECT_TRUE(server.peer.IsConnected(client.Address()));
    server.peer.SetClockOffset(0);
}

TEST(PeerAdmission, AcknowledgementsOfNumbersNeverSentAreMalformedAndCheap)
{
    TestPeer server, client;
    ASSERT_TRUE(server.peer.Startup(4, 1, 0));
    server.peer.SetMaximumIncomingConnections(3);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));
    RawClient attacker;
    ASSERT_TRUE(attacker.Open(server.Port()));
    ASSERT_EQ(attacker.Join(), 0);
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.peer.IsConnected(attacker.Address()); }));
    const std::vector<uint8_t> empty = MakeDataDatagram({}, {});
    server.peer.ProcessDatagramForTest(empty.data(), uint32_t(empty.size()), attacker.Address());

    // The server has given the attacker 20 reliable numbers, never acknowledged.
    for (uint8_t i = 0; i < 20; ++i)
    {
        const uint8_t message[2] = {201, i};
        ASSERT_TRUE(server.peer.Send(message, 2, Priority::High, Reliability::Reliable, 0, attacker.Address(), false));
    }
    SleepSeconds(0.05);
    const uint32_t first = attacker.ServerFirstNumber();
    struct Case
    {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    };
    std::vector<std::pair<uint32_t, uint32_t>> wide, overlapping;
    for (uint32_t i = 0; i < 96; ++i)
    {
        wide.emplace_back(first + i * 65536, first + i * 65536 + 65535);
        overlapping.emplace_back(first, first + 19);
    }
    const std::vector<Case> cases = {
        {"96 ranges of 65,536 numbers", wide},
        {"the same 20 numbers 96 times", overlapping},
        {"numbers not yet given", {{first + 20, first + 20}}},
        {"numbers before the first", {{first - 5, first - 1}}},
        {"first after last", {{first + 10, first + 2}}},
    };
    const uint64_t malformed = server.peer.GetMalformedDatagramCount();
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 200; ++round)
    {
        for (const Case& c : cases)
        {
            const std::vector<uint8_t> datagram = MakeDataDatagram(c.ranges, {});
            server.peer.ProcessDatagramForTest(datagram.data(), uint32_t(datagram.size()), attacker.Address());
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(server.peer.GetMalformedDatagramCount() - malformed, 1000u);
    EXPECT_LT(seconds, 2.0) << "each range walks only what is unacknowledged";

    // The other connection's messages flow while such datagrams arrive.
    SendNumbered(client, server.Address(), 202, 100);
    for (int i = 0; i < 200; ++i)
        attacker.Send(MakeDataDatagram(wide, {}));
    ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return Numbers(server, 202).size() == 100; }, 10));
    EXPECT_EQ(Numbers(server, 202), Sequence(100));

    // The 20 are sent again until a sound acknowledgement takes them.
    const uint64_t resends = server.peer.GetResendCount();
    SleepSeconds(1.0);
    EXPECT_GT(server.peer.GetResendCount(), resends);
    const uint64_t before = server.peer.GetMalformedDatagramCount();
    const std::vector<uint8_t> sound = MakeDataDatagram({{first, first + 9}, {first + 10, first + 19}}, {});
    server.peer.ProcessDatagramForTest(sound.data(), uint32_t(sound.size()), attacker.Address());
    EXPECT_EQ(server.peer.GetMalformedDatagramCount(), before);
    const uint64_t acknowledged = server.peer.GetResendCount();
    SleepSeconds(1.0);
    EXPECT_EQ(server.peer.GetResendCount(), acknowledged);
    EXPECT_TRUE(server.peer.IsConnected(attacker.Address()));
}

TEST(PeerAdmission, UnfinishedSplitsAreBoundedAndDroppedWhenStalled)
{
    TestPeer server, client;
    ASSERT_TRUE(server.peer.Startup(4, 1, 0));
    server.peer.SetMaximumIncomingConnections(3);
    ASSERT_TRUE(client.peer.Startup(1, 1, 0));
    ASSERT_TRUE(ConnectPeers(client, server));
    RawClient flooder;
    ASSERT_TRUE(flooder.Open(server.Port()));
    ASSERT_EQ(flooder.Join(), 0);

    // Pieces of 100 splits that each claim the largest count and never finish,
    // twice as many bytes as a connection may hold. Every piece has a reliable
    // number of its own.
    const uint64_t bound = NetworkPeer::GetMaximumHeldSplitBytes();
    const uint32_t claimed = NetworkPeer::kMaximumMessageBytes / NetworkPeer::kMaximumDatagramSize;
    uint32_t number = flooder.FirstNumber();
    uint64_t sent = 0;
    for (uint32_t index = 0; sent < 2 * bound; ++index)
    {
        for (uint16_t split = 0; split < 100 && sent < 2 * bound; ++split)
        {
            TestMessage piece;
            piece.number = number++;
            piece.split = true;
            piece.splitId = split;
            piece.splitIndex = index;
            piece.splitCount = claimed;
            piece.data.assign(1200, uint8_t(split));
            const std::vector<uint8_t> datagram = MakeDataDatagram({}, {piece});
            server.peer.ProcessDatagramForTest(datagram.data(), uint32_t(datagram.size()), flooder.Address());
            sent += piece.data.size();
        }
    }
    const uint64_t held = server.peer.GetHeldSplitBytes(flooder.Address());
    EXPECT_LE(held, bound);
    EXPECT_GT(held, uint64_t(NetworkPeer::kMaximumMessageBytes) / 2);
    EXPECT_LT(bound, 16u << 20);

    // The other connection still sends a large message through.
    std::vector<uint8_t> large(1 << 20);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i * 7);
    large[0] = 203;
    ASSERT_TRUE(client.peer.Send(large.data(), uint32_t(large.size()), Priority::Medium, Reliability::ReliableOrdered,
                                 0, server.Address(), false));
    ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return server.Count(203) == 1; }, 20));
    for (const auto& packet : server.packets)
    {
        if (packet[0] == 203)
        {
            EXPECT_EQ(packet, large);
        }
    }

    // No piece for longer than the stall time: every unfinished split goes, with one line.
    LogCapture log;
    server.peer.SetClockOffset(int64_t(NetworkPeer::kSplitStallMs) + 500);
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.peer.GetHeldSplitBytes(flooder.Address()) == 0; }, 5));
    server.peer.Shutdown(0);
    int lines = 0;
    for (const auto& record : LogCapture::Records())
        lines += record.message.find("unfinished split messages") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST(PeerAdmission, ASystemConnectingAgainStartsANewSession)
{
    for (const bool sealed : {false, true})
    {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        TestKeys keys;
        TestPeer server, client;
        // The server's first accepting answer is lost: the retry is answered
        // again and takes no second slot.
        std::atomic<int> acceptsDropped{0};
        server.Record([&](const uint8_t* data, uint32_t size) {
            return size > 3 && data[2] == kTestConnectReply && data[3] == 0 && acceptsDropped.fetch_add(1) == 0;
        });
        if (sealed)
        {
            ASSERT_TRUE(server.peer.InitializeSecurity(keys.publicKey, keys.privateKey));
            ASSERT_TRUE(client.peer.InitializeSecurity(keys.publicKey, nullptr));
        }
        ASSERT_TRUE(server.peer.Startup(2, 1, 0));
        server.peer.SetMaximumIncomingConnections(2);
        ASSERT_TRUE(client.peer.Startup(1, 1, 0));
        ASSERT_TRUE(ConnectPeers(client, server));
        EXPECT_GE(acceptsDropped.load(), 2);
        EXPECT_EQ(server.Count(kIdNewIncomingConnection), 1);
        SendNumbered(client, server.Address(), 204, 50);
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return Numbers(server, 204).size() == 50; }));

        // The client forgets its side without a word and connects again at
        // once: the server drops the old session and takes the new one whole.
        client.peer.CloseConnection(server.Address(), false);
        ASSERT_TRUE(ConnectPeers(client, server));
        EXPECT_EQ(server.Count(kIdConnectionLost), 1);
        EXPECT_EQ(server.peer.NumberOfConnections(), 1);
        SendNumbered(client, server.Address(), 205, 50);
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return Numbers(server, 205).size() == 50; }));
        EXPECT_EQ(Numbers(server, 205), Sequence(50));
        const uint8_t back[2] = {206, 1};
        ASSERT_TRUE(server.peer.Send(back, 2, Priority::High, Reliability::ReliableOrdered, 0, client.Address(), false));
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return client.Count(206) == 1; }));
        server.peer.Shutdown(0); // before its recorder goes
    }
}

TEST(PeerAdmission, AnEarlierSessionsRequestLeavesTheLiveSessionAlone)
{
    for (const bool sealed : {false, true})
    {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        TestKeys keys;
        TestPeer server, client;
        if (sealed)
        {
            ASSERT_TRUE(server.peer.InitializeSecurity(keys.publicKey, keys.privateKey));
            ASSERT_TRUE(client.peer.InitializeSecurity(keys.publicKey, nullptr));
        }
        client.Record();
        ASSERT_TRUE(server.peer.Startup(2, 1, 0));
        server.peer.SetMaximumIncomingConnections(2);
        ASSERT_TRUE(client.peer.Startup(1, 1, 0));
        ASSERT_TRUE(ConnectPeers(client, server));
        const std::vector<uint8_t> first = LastConnectRequest(*client.recorder);
        ASSERT_FALSE(first.empty());
        client.peer.CloseConnection(server.Address(), true);
        ASSERT_TRUE(Closed(client, server));

        // The second session, in use when the first one's request comes again
        // from the client's own address (a copy kept by someone, or late).
        ASSERT_TRUE(ConnectPeers(client, server));
        const std::vector<uint8_t> second = LastConnectRequest(*client.recorder);
        ASSERT_NE(first, second);
        SendNumbered(client, server.Address(), 207, 20);
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return Numbers(server, 207).size() == 20; }));
        server.peer.ProcessDatagramForTest(first.data(), uint32_t(first.size()), client.Address());
        SendNumbered(client, server.Address(), 208, 20);
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return Numbers(server, 208).size() == 20; }, 5));
        EXPECT_EQ(Numbers(server, 208), Sequence(20));
        const uint8_t back[2] = {206, 2};
        ASSERT_TRUE(server.peer.Send(back, 2, Priority::High, Reliability::ReliableOrdered, 0, client.Address(), false));
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return client.Count(206) == 1; }, 5));
        EXPECT_EQ(server.Count(kIdConnectionLost), 0);
        EXPECT_EQ(server.Count(kIdNewIncomingConnection), 2);
        EXPECT_EQ(client.Count(kIdConnectionLost), 0);

        // Once that session is over too, neither request opens one again.
        client.peer.CloseConnection(server.Address(), true);
        ASSERT_TRUE(Closed(client, server));
        server.peer.ProcessDatagramForTest(first.data(), uint32_t(first.size()), client.Address());
        server.peer.ProcessDatagramForTest(second.data(), uint32_t(second.size()), client.Address());
        server.Drain();
        EXPECT_EQ(server.Count(kIdNewIncomingConnection), 2);
        EXPECT_FALSE(server.peer.IsConnected(client.Address()));
        client.peer.Shutdown(0); // before its recorder goes
    }
}

TEST(PeerAdmission, ManyAddressesOfOneNetworkHoldFewSlots)
{
    // 40 systems on 127.0.0.2 and up, each joining with the cookie and
    // sending one sound datagram. Past its network's bound, or with every
    // slot taken, each newcomer displaces the youngest connection that is
    // still new; a real system joins at once.
    struct Case
    {
        const char* what;
        int bound; // -1: the default
        uint16_t held;
    };
    const Case cases[] = {
        {"the default bound per network", -1, NetworkPeer::kDefaultIncomingPerNetwork},
        {"no bound per network", 0, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestPeer server, client;
        ASSERT_TRUE(server.peer.Startup(32, 1, 0));
        server.peer.SetMaximumIncomingConnections(32);
        if (c.bound >= 0)
            server.peer.SetMaximumIncomingPerNetwork(uint16_t(c.bound));
        EXPECT_EQ(server.peer.GetMaximumIncomingPerNetwork(),
                  c.bound >= 0 ? uint16_t(c.bound) : NetworkPeer::kDefaultIncomingPerNetwork);
        ASSERT_TRUE(client.peer.Startup(1, 1, 0));
        std::vector<std::unique_ptr<RawClient>> crowd;
        for (int i = 0; i < 40; ++i)
        {
            crowd.push_back(std::make_unique<RawClient>());
            RawClient& one = *crowd.back();
            one.guid += uint64_t(i);
            const std::string from = "127.0.0." + std::to_string(2 + i);
            ASSERT_TRUE(one.Open(server.Port(), from.c_str()));
            ASSERT_EQ(one.Join(), 0) << from;
            TestMessage hello;
            hello.number = one.FirstNumber();
            hello.data = {210, uint8_t(i)};
            one.Send(MakeDataDatagram({}, {hello}));
        }
        ASSERT_TRUE(PumpUntil({&server}, [&] { return server.Count(210) == 40; }, 5));
        EXPECT_EQ(server.peer.NumberOfConnections(), c.held);

        ASSERT_TRUE(client.peer.Connect("127.0.0.1", server.Port(), "", 0, 12, 100));
        ASSERT_TRUE(PumpUntil({&client, &server}, [&] {
            return client.Count(kIdConnectionAccepted) + client.Count(kIdNoFreeIncomingConnections) > 0;
        }, 5));
        EXPECT_EQ(client.Count(kIdConnectionAccepted), 1);
        EXPECT_EQ(client.Count(kIdNoFreeIncomingConnections), 0);
        ASSERT_TRUE(PumpUntil({&client, &server}, [&] { return server.Count(kIdNewIncomingConnection) == 41; }, 5));
        EXPECT_EQ(server.peer.NumberOfConnections(), c.held);
        EXPECT_TRUE(server.peer.IsConnected(client.Address()));
        // The oldest stay; each newcomer took the place of the one before it.
        EXPECT_TRUE(server.peer.IsConnected(crowd[c.held - 2]->Address()));
        EXPECT_FALSE(server.peer.IsConnected(crowd.back()->Address()));
        EXPECT_EQ(server.Count(kIdConnectionLost), 40 - (c.held - 1));

        // The real system is still new itself: the next newcomer takes its
        // place, and it is told.
        TestPeer late;
        ASSERT_TRUE(late.peer.Startup(1, 1, 0));
        ASSERT_TRUE(ConnectPeers(late, server));
        ASSERT_TRUE(PumpUntil({&client, &server, &late},
                              [&] { return client.Count(kIdDisconnectionNotification) == 1; }, 5));
        EXPECT_FALSE(server.peer.IsConnected(client.Address()));
        EXPECT_TRUE(server.peer.IsConnected(late.Address()));
    }
}

TEST(PeerAdmission, ReliableNumbersMayWrapOutOfOrder)
{
    // The client's numbers start just below the wrap, and the first after
    // it arrives before the last before it: the receiver's window still
    // moves on, so a number a window past the wrap is taken.
    TestPeer server;
    ASSERT_TRUE(server.peer.Startup(2, 1, 0));
    server.peer.SetMaximumIncomingConnections(2);
    RawClient client;
    client.session = 0x01234567FFFFFFFEull;
    ASSERT_TRUE(client.Open(server.Port()));
    ASSERT_EQ(client.Join(), 0);
    ASSERT_TRUE(PumpUntil({&server}, [&] { return server.peer.IsConnected(client.Address()); }));
    auto reliable = [](uint32_t number, uint8_t tag) {
        TestMessage message;
        message.number = number;
        message.data = {203, tag};
        return message;
    };
    for (const auto& [number, tag] : std::vector<std::pair<uint32_t, uint8_t>>{
             {0xFFFFFFFEu, 0}, {0u, 2}, {0xFFFFFFFFu, 1}, {0x10000u, 3}})
    {
        const std::vector<uint8_t> datagram = MakeDataDatagram({}, {reliable(number, tag)});
        server.peer.ProcessDatagramForTest(datagram.data(), uint32_t(datagram.size()), client.Address());
    }
    server.Drain();
    std::vector<uint8_t> tags;
    for (const auto& packet : server.packets)
        if (packet.size() == 2 && packet[0] == 203)
            tags.push_back(packet[1]);
    EXPECT_EQ(tags, (std::vector<uint8_t>{0, 2, 1, 3}));
}
