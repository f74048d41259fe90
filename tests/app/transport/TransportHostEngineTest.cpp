/*
 * Steps HostEngine by hand, with recording sockets in place of the network and, in most tests, a
 * clock that moves when the test moves it. A test puts raw datagrams into a socket's inbox, runs a
 * receive or update phase, and then looks at slot states, sent datagrams, posted messages and log
 * lines. ReceivePhase takes its budget by reference and lowers it for each datagram it reads, so
 * the budget is set again before each call. Messages popped from an engine have to be released.
 */
#include "TransportTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// Builds a zero-filled packet; the zero connection id in its first two bytes marks it as a system
// packet. The command goes to byte 2, the session to bytes 5 and 6, the receiver to bytes 9 and
// 10. A field that would not fit in the length is left out, which allows deliberately short
// packets.
std::vector<uint8_t> SystemPacket(uint8_t command, size_t length, uint16_t receiver = 0, uint16_t session = 0)
{
    std::vector<uint8_t> bytes(length, 0);
    if (length > 2)
        bytes[2] = command;
    if (length >= 11)
        PutU16(bytes.data() + 9, receiver);
    if (length >= 7)
        PutU16(bytes.data() + 5, session);
    return bytes;
}
} // namespace

TEST(TransportHostEngine, DispatchChecks)
{
    EnginePair pair(ProfileWithChannels({ChannelKind::Reliable}), 2, 3);
    const uint16_t id = pair.Connect();
    ASSERT_EQ(pair.b.Slot(1).state.load(), kStateConnected);
    // Packets sent to b must carry the session a chose, so the cases below start from it and go
    // wrong in one other respect.
    const uint16_t sessionA = pair.a.Connection(id).sessionId;
    // Slot 3 is free, so a packet for it is dropped without a line.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool logged;
    };
    // The id in the first two bytes is not zero, so this goes down the path for connections and
    // not for system commands.
    std::vector<uint8_t> unknownConnection = {0x00, 0x09, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> toFreeSlot = SystemPacket(kPing, kPingLength, 3, sessionA);
    // Flipping one bit gives a session sure to differ from the real one.
    std::vector<uint8_t> otherSession = SystemPacket(kPing, kPingLength, 1, uint16_t(sessionA ^ 0x10));
    std::vector<uint8_t> disconnectToZero = SystemPacket(kDisconnect, kDisconnectLength, 0, sessionA);
    std::vector<uint8_t> pingToZero = SystemPacket(kPing, kPingLength, 0, sessionA);
    std::vector<uint8_t> unknownCommand = SystemPacket(8, 20, 1, sessionA);
    const Case cases[] = {
        {"five bytes", {0, 1, 0, 0, 0}, true},
        {"six bytes, id 0, a ping", {0, 0, kPing, 0, 0, 0}, true},
        {"a join answer of 10 bytes", SystemPacket(kRelayJoin, kRelayJoinAnswerLength), true},
        {"a leave answer of 11 bytes", SystemPacket(kRelayLeave, kRelayLeaveAnswerLength), true},
        {"a connection id past the records", unknownConnection, true},
        {"a slot that is free", toFreeSlot, false},
        {"another session", otherSession, true},
        {"a disconnect to receiver 0", disconnectToZero, false},
        {"a ping to receiver 0", pingToZero, false},
        {"an unknown command", unknownCommand, true},
    };
    // Connecting has posted events on b. They have to go first, because each case expects an empty
    // queue.
    DrainReceived(pair.b);
    for (const Case& c : cases)
    {
        LogCapture log;
        pair.socketB.Put(c.bytes, pair.socketA.GetBoundAddress());
        int budget = 10;
        pair.b.ReceivePhase(budget);
        EXPECT_EQ(!LogCapture::Records().empty(), c.logged) << c.name;
        EXPECT_EQ(pair.b.Slot(1).state.load(), kStateConnected) << c.name;
        // Whether it is logged or not, a bad packet must cause no reply, no state change and no
        // message.
        EXPECT_TRUE(pair.socketB.sent.empty()) << c.name;
        TransportMessage* posted = pair.b.PopReceived();
        EXPECT_EQ(posted, nullptr) << c.name;
        // The expectation above does not stop the test, so an unexpected message still has to be
        // handed back.
        if (posted)
            posted->Release();
    }
    // The 10- and 11-byte answers reached their handlers: their lines name the relay.
    {
        LogCapture log;
        pair.socketB.Put(SystemPacket(kRelayLeave, kRelayLeaveAnswerLength), pair.socketA.GetBoundAddress());
        int budget = 10;
        pair.b.ReceivePhase(budget);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_NE(LogCapture::Records()[0].message.find("relay leave answer while"), std::string::npos);
    }
    DrainReceived(pair.a);
}

// Sends 51 valid requests to a host with two slots in a single receive phase, which is one more
// than the connect queue holds.
TEST(TransportHostEngine, FullConnectQueueDropsTheRest)
{
    LogCapture log;
    ManualClock clock;
    RecordingSocket socket;
    ConnectionProfile profile;
    HostLayout layout(profile, 2);
    TransportOptions options = SmallTransportOptions();
    // More buffers than requests, so that the queue is what runs out and not the pool.
    options.receivePoolSize = 128;
    HostEngine engine(layout, &socket, options);
    engine.SetClock(ManualClock::Read, &clock);
    ConnectRequestFields fields = {};
    fields.protocolConstant = kProtocolConstant;
    fields.profileChecksum = layout.defaultProfile.Checksum;
    for (uint16_t i = 0; i < 51; ++i)
    {
        // A different sender id and address per request, so none can pass for a repeat of another.
        fields.senderId = uint16_t(i + 1);
        std::vector<uint8_t> bytes(kConnectRequestLength);
        WriteConnectRequest(bytes.data(), fields);
        socket.Put(bytes, MakeLoopbackAddress(uint16_t(7000 + i)));
    }
    int budget = 100;
    engine.ReceivePhase(budget);
    // All 51 were read and charged to the budget, even the one that was dropped. The replies add
    // up to 2 + 48 = 50.
    EXPECT_EQ(budget, 100 - 51);
    // Two accepted, 48 refused for want of a slot, the 51st never handled.
    EXPECT_EQ(socket.SentCommands(kPing).size(), 2u);
    EXPECT_EQ(socket.SentCommands(kDisconnect).size(), 48u);
    EXPECT_EQ(engine.ReceivePackets().FreeCount(), 128u - 1u) << "every buffer but the spare came back";
}

TEST(TransportHostEngine, ExhaustedReceivePoolReadsIntoTheSpareBuffer)
{
    LogCapture log;
    ManualClock clock;
    RecordingSocket socket;
    ConnectionProfile profile;
    HostLayout layout(profile, 2);
    HostEngine engine(layout, &socket, SmallTransportOptions());
    engine.SetClock(ManualClock::Read, &clock);
    std::vector<PacketBuffer*> taken;
    // Empties the pool: Take returns null once no buffer is left.
    while (PacketBuffer* buffer = engine.ReceivePackets().Take(100))
        taken.push_back(buffer);
    ConnectRequestFields fields = {};
    fields.protocolConstant = kProtocolConstant;
    fields.profileChecksum = layout.defaultProfile.Checksum;
    std::vector<uint8_t> bytes(kConnectRequestLength);
    WriteConnectRequest(bytes.data(), fields);
    socket.Put(bytes, MakeLoopbackAddress(7000));
    int budget = 10;
    // The request is valid, so the missing reply and the free slot come from the lack of buffers.
    // The datagram still leaves the socket's inbox, so it cannot block those behind it.
    engine.ReceivePhase(budget);
    EXPECT_TRUE(socket.inbox.empty()) << "read";
    EXPECT_TRUE(socket.sent.empty()) << "and lost";
    EXPECT_EQ(engine.Slot(1).state.load(), kStateFree);
    EXPECT_FALSE(LogCapture::Records().empty());
    // The buffers belong to the engine's pool and go back before the engine is destroyed.
    for (PacketBuffer* buffer : taken)
        buffer->Release();
}

TEST(TransportHostEngine, SendPassVisitsEveryConnectionInTurn)
{
    ConnectionProfile profile = ProfileWithChannels({ChannelKind::Unreliable});
    ManualClock clock;
    RecordingSocket socketA{4001};
    RecordingSocket socketB{4002};
    HostLayout layoutA(profile, 3);
    HostLayout layoutB(profile, 3);
    HostEngine a(layoutA, &socketA, SmallTransportOptions());
    HostEngine b(layoutB, &socketB, SmallTransportOptions());
    a.SetClock(ManualClock::Read, &clock);
    b.SetClock(ManualClock::Read, &clock);
    ImpairedLink link;
    for (int k = 0; k < 3; ++k)
        a.BeginConnect(socketB.GetBoundAddress());
    // Ten rounds of 10 ms complete the three handshakes. Each round carries a's packets to b, then
    // b's answers back.
    for (int i = 0; i < 10; ++i)
    {
        RunEnginePass(a);
        link.Carry(socketA, socketB);
        RunEnginePass(b);
        link.Carry(socketB, socketA);
        ReportStates(a);
        ReportStates(b);
        clock.now += 10;
    }
    for (uint16_t id = 1; id <= 3; ++id)
    {
        ASSERT_EQ(a.Slot(id).state.load(), kStateConnected);
        // Without their timers the connections send no pings of their own, so what is captured
        // below is the queued messages.
        a.Timers().Remove(&a.Connection(id));
    }
    // The second pass shows that the order starts again at connection 1.
    for (int pass = 0; pass < 2; ++pass)
    {
        // The payload is the connection id itself, so a datagram can be traced back to its
        // connection.
        for (uint16_t id = 1; id <= 3; ++id)
            ASSERT_TRUE(a.QueueMessage(id, 0, &id, 2));
        socketA.sent.clear();
        clock.now += 20;
        a.UpdatePhase();
        std::vector<uint16_t> order;
        for (const Datagram& d : socketA.sent)
            order.push_back(uint16_t(d.bytes[9] | (d.bytes[10] << 8)));
        EXPECT_EQ(order, (std::vector<uint16_t>{1, 2, 3})) << "pass " << pass;
    }
    DrainReceived(a);
    DrainReceived(b);
}

TEST(TransportHostEngine, RelaySessionWithATestRelayServer)
{
    LogCapture log;
    ManualClock clock;
    RecordingSocket socket;
    ConnectionProfile profile;
    // The attempts are counted per address: with 3, the first server gets two joins before the
    // engine moves on, and the alternative gets three.
    profile.HandshakeAttempts = 3;
    HostLayout layout(profile, 1);
    HostEngine engine(layout, &socket, SmallTransportOptions());
    engine.SetClock(ManualClock::Read, &clock);
    const NetAddress server = MakeLoopbackAddress(10746);
    const NetAddress alternative = MakeLoopbackAddress(10747);

    // Nobody answers: two joins to the server, three to the alternative, then closed.
    {
        RelaySession session;
        session.serverAddress = server;
        session.alternativeAddress = alternative;
        session.hasAlternative = true;
        StoreRelayState(session, kRelayJoining);
        engine.AttachRelaySession(&session);
        std::vector<std::pair<uint32_t, NetAddress>> joins;
        // 4000 steps of 10 ms cover 40 seconds. Five joins and the waits after them take about 25,
        // so the loop ends through the state change; the limit stops a session that does not
        // close.
        for (int i = 0; i < 4000 && session.state.load() == kRelayJoining; ++i, clock.now += 10)
        {
            const size_t before = socket.sent.size();
            engine.UpdatePhase();
            if (socket.sent.size() > before)
                joins.emplace_back(clock.now, socket.sent.back().address);
        }
        EXPECT_EQ(session.state.load(), kRelayClosed);
        ASSERT_EQ(joins.size(), 5u);
        // The retry delay is 5000 and must be exceeded, not just reached. With steps of 10 ms the
        // next join therefore goes out at 5010.
        for (size_t i = 1; i < joins.size(); ++i)
            EXPECT_EQ(joins[i].first - joins[i - 1].first, 5010u) << "more than the retry delay";
        EXPECT_EQ(joins[1].second, server);
        EXPECT_EQ(joins[2].second, alternative);
        EXPECT_EQ(GetU16(socket.sent[0].bytes.data() + 25), 0) << "the host joins as connection 0";
        // The engine works on the session through this pointer, so it is detached before the
        // session goes out of scope.
        engine.AttachRelaySession(nullptr);
    }

    // The server answers: equal ids join, keep-alives follow, a matching leave answer closes.
    struct Answer
    {
        // The two ids in the server's answer. Equal ones join the session under that id; 0x0707
        // against 0x0708 closes it.
        uint16_t x, y;
        uint32_t state;
    };
    for (const Answer& answer : {Answer{0x0707, 0x0707, kRelayJoined}, Answer{0x0707, 0x0708, kRelayClosed}})
    {
        RelaySession session;
        // Distinct bytes from 1 to 16, so the comparison with the leave answer below has something
        // to tell apart.
        for (int i = 0; i < 16; ++i)
            session.credentials[i] = uint8_t(i + 1);
        session.serverAddress = server;
        StoreRelayState(session, kRelayJoining);
        engine.AttachRelaySession(&session);
        socket.sent.clear();
        engine.UpdatePhase();
        ASSERT_EQ(socket.sent.size(), 1u);
        std::vector<uint8_t> bytes = SystemPacket(kRelayJoin, kRelayJoinAnswerLength);
        // The ids take bytes 6 to 9, the last four of the 10-byte answer.
        PutU16(bytes.data() + 6, answer.x);
        PutU16(bytes.data() + 8, answer.y);
        socket.Put(bytes, server);
        int budget = 10;
        engine.ReceivePhase(budget);
        EXPECT_EQ(session.state.load(), answer.state);
        if (answer.state != kRelayJoined)
        {
            engine.AttachRelaySession(nullptr);
            continue;
        }
        EXPECT_EQ(session.sessionId, 0x0707);
        socket.sent.clear();
        std::vector<uint32_t> keepAlives;
        // 1200 steps of 10 ms make 12 seconds, enough for at least two keep-alives 5000 apart.
        // Unlike the join retry, the keep-alive goes out as soon as its delay is reached.
        for (int i = 0; i < 1200; ++i, clock.now += 10)
        {
            const size_t before = socket.sent.size();
            engine.UpdatePhase();
            if (socket.sent.size() > before)
                keepAlives.push_back(clock.now);
        }
        ASSERT_GE(keepAlives.size(), 2u);
        EXPECT_EQ(keepAlives[1] - keepAlives[0], 5000u);
        EXPECT_EQ(socket.sent[0].bytes.size(), kRelayKeepAliveLength);
        EXPECT_EQ(GetU16(socket.sent[0].bytes.data() + 3), 0x0707);

        std::vector<uint8_t> leave = SystemPacket(kRelayLeave, kRelayLeaveAnswerLength);
        // The answer carries the first 8 credential bytes from byte 3 on, which fills its 11
        // bytes.
        std::memcpy(leave.data() + 3, session.credentials, 8);
        // Flips one bit of the first credential byte; the same operation further down restores it.
        leave[3] ^= 1;
        socket.Put(leave, server);
        budget = 10;
        engine.ReceivePhase(budget);
        EXPECT_EQ(session.state.load(), kRelayJoined) << "other credentials leave it joined";
        leave[3] ^= 1;
        socket.Put(leave, server);
        budget = 10;
        engine.ReceivePhase(budget);
        EXPECT_EQ(session.state.load(), kRelayClosed);

        // A leave the application asks for sends one RelayLeave and closes.
        StoreRelayState(session, kRelayLeaveRequested);
        socket.sent.clear();
        engine.UpdatePhase();
        ASSERT_EQ(socket.sent.size(), 1u);
        EXPECT_EQ(socket.sent[0].bytes[2], kRelayLeave);
        EXPECT_EQ(session.state.load(), kRelayClosed);
        engine.AttachRelaySession(nullptr);
    }
}

// The datagram comes from port 1111 but announces 24680, and the event must report the announced
// one. The credentials in the packet are made from the same 5, 6 and 7 the engine was given.
TEST(TransportHostEngine, BroadcastEventCarriesTheAnnouncedPort)
{
    ConnectionProfile profile;
    HostLayout layout(profile, 1);
    RecordingSocket socket;
    HostEngine engine(layout, &socket, SmallTransportOptions());
    engine.SetBroadcastCredentials(5, 6, 7);
    uint8_t credentials[kBroadcastCredentialLength];
    MakeBroadcastCredentials(credentials, 5, 6, 7);
    std::vector<uint8_t> bytes(60);
    // WriteBroadcast returns the length it used, and the buffer of 60 is cut down to that.
    bytes.resize(WriteBroadcast(bytes.data(), 24680, credentials, "game", 4));
    socket.Put(bytes, MakeLoopbackAddress(1111));
    int budget = 10;
    engine.ReceivePhase(budget);
    TransportMessage* event = engine.PopReceived();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->address, MakeLoopbackAddress(24680));
    EXPECT_EQ(event->length, 4);
    event->Release();
}
