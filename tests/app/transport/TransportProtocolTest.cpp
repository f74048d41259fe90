/*
 * Checks how connections open, stay alive and close: the connect request and its retries,
 * acceptance or refusal, the confirming pings, timeouts, relay joining and disconnect reasons. A
 * single engine or a Listener covers one side alone, with the other side's packets written by
 * hand; an EnginePair runs both sides. Time passes only when a test advances its manual clock,
 * usually by 10 ms before or after an update, and the tests record the times of sends to check the
 * intervals. Engines move between states in ReceivePhase and UpdatePhase, and ReportStates then
 * turns an unreported state into a reported one.
 */
#include "TransportTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// A valid request from a peer that calls itself 7, with only the checksum left to the caller. The
// receiver id is 0 because a requester does not know the other side's id until the first ping
// comes back.
ConnectRequestFields RequestFields(uint32_t checksum)
{
    ConnectRequestFields fields = {};
    fields.packetSequence = 100;
    fields.sessionId = 0x2345;
    fields.senderId = 7;
    fields.receiverId = 0;
    fields.protocolConstant = kProtocolConstant;
    fields.profileChecksum = checksum;
    return fields;
}

std::vector<uint8_t> RequestBytes(const ConnectRequestFields& fields)
{
    // Sized for the longer relayed form, then cut to what was written: 19 bytes for a plain
    // request, 31 for a relayed one.
    std::vector<uint8_t> bytes(kRelayedConnectRequestLength);
    bytes.resize(WriteConnectRequest(bytes.data(), fields));
    return bytes;
}

// A host of its own with a recording socket, for the accepting side alone.
struct Listener
{
    // The order of these members matters, since they are initialised from top to bottom: the
    // layout is built from the profile, and the engine from the layout and the socket's address.
    // Destruction runs in reverse, so the engine goes before the socket and the clock it points
    // to.
    ManualClock clock;
    RecordingSocket socket{5000};
    ConnectionProfile profile = ProfileWithChannels({ChannelKind::Reliable});
    HostLayout layout{profile, 2};
    HostEngine engine{layout, &socket, SmallTransportOptions()};
    NetAddress requester = MakeLoopbackAddress(6000);

    Listener() { engine.SetClock(ManualClock::Read, &clock); }
    // Delivers one packet as if the requester had sent it. No update runs here, so an answer found
    // in socket.sent afterwards was sent by ReceivePhase itself.
    void Receive(std::vector<uint8_t> bytes)
    {
        socket.Put(std::move(bytes), requester);
        int budget = 10;
        engine.ReceivePhase(budget);
    }
};
} // namespace

TEST(TransportProtocol, PeerThatNeverAnswersGetsNineRequestsThenTimesOut)
{
    LogCapture log;
    ManualClock clock;
    RecordingSocket socket;
    ConnectionProfile profile;
    HostLayout layout(profile, 1);
    HostEngine engine(layout, &socket, SmallTransportOptions());
    engine.SetClock(ManualClock::Read, &clock);
    const uint16_t id = engine.BeginConnect(MakeLoopbackAddress(9));
    ASSERT_EQ(id, 1);
    EXPECT_EQ(engine.Slot(id).state.load(), kStateConnecting);

    std::vector<uint32_t> times;
    uint32_t closedAt = 0;
    // The bound of 25 seconds only stops a run that never closes. Nine requests with one more wait
    // after the last take at most 9 * 2010 = 18090 ms.
    for (uint32_t elapsed = 0; elapsed <= 25000 && !closedAt; elapsed += 10, clock.now += 10)
    {
        // The count is compared instead of clearing the list, so that all datagrams are still
        // there for the checks after the loop.
        const size_t before = socket.sent.size();
        engine.UpdatePhase();
        if (socket.sent.size() > before)
            times.push_back(clock.now);
        if (engine.Slot(id).state.load() == kStateDisconnectedUnreported)
            closedAt = clock.now;
    }
    ASSERT_EQ(times.size(), 9u);
    // The timer wheel runs a slot once its time has passed: at most one slot (10 ms) late.
    for (size_t i = 1; i < times.size(); ++i)
    {
        EXPECT_GE(times[i] - times[i - 1], 2000u);
        EXPECT_LE(times[i] - times[i - 1], 2010u);
    }
    for (const Datagram& d : socket.sent)
    {
        EXPECT_EQ(d.bytes.size(), kConnectRequestLength);
        EXPECT_EQ(d.bytes[2], kConnectRequest);
    }
    // The last request gets the same 2-second wait as the others before the connection is given
    // up, so there is no tenth request.
    EXPECT_GE(closedAt - times.back(), 2000u);
    EXPECT_LE(closedAt - times.back(), 2010u);
    EXPECT_EQ(engine.Slot(id).reason, kTransportTimedOut);
}

// Sends one request per case and reads the single answer: a ping if the host accepts, a disconnect
// with a reason if it refuses. With several faults at once the checksum's reason is the one sent.
TEST(TransportProtocol, AcceptingRequestsAndTheReasonsOfRefusals)
{
    struct Case
    {
        const char* name;
        bool fillSlots;
        bool badConstant;
        bool badChecksum;
        bool swapped;
        uint8_t reason;
    };
    const Case cases[] = {
        {"accepted", false, false, false, false, 0},
        {"byte-swapped constant and checksum", false, false, false, true, 0},
        {"no free slot", true, false, false, false, kTransportOutOfResources},
        {"wrong constant", false, true, false, false, kTransportProtocolMismatch},
        {"wrong checksum", false, false, true, false, kTransportConfigMismatch},
        {"the last failing check decides", true, true, true, false, kTransportConfigMismatch},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        Listener host;
        // The layout has two connections. Marking both as connected leaves no slot to claim
        // without running two handshakes first.
        if (c.fillSlots)
            for (uint16_t id = 1; id <= 2; ++id)
                StoreConnectionState(host.engine.Slot(id).state, kStateConnected);
        ConnectRequestFields fields = RequestFields(host.layout.defaultProfile.Checksum);
        if (c.badConstant)
            fields.protocolConstant = 0x12345678;
        if (c.badChecksum)
            fields.profileChecksum ^= 0x10;
        // A requester of the other byte order sends both 32-bit values reversed. The host must
        // recognise the swapped constant and then compare the checksum swapped too.
        if (c.swapped)
        {
            fields.protocolConstant = SwapBytes32(fields.protocolConstant);
            fields.profileChecksum = SwapBytes32(fields.profileChecksum);
        }
        host.Receive(RequestBytes(fields));
        ASSERT_EQ(host.socket.sent.size(), 1u) << c.name;
        const std::vector<uint8_t>& answer = host.socket.sent[0].bytes;
        EXPECT_EQ(host.socket.sent[0].address, host.requester) << c.name;
        if (c.reason == 0)
        {
            ASSERT_EQ(answer.size(), kPingLength) << c.name;
            EXPECT_EQ(answer[2], kPing);
            EXPECT_EQ(GetU16(answer.data() + 9), 7) << "the requester's id";
            EXPECT_EQ(GetU16Little(answer.data() + 25), 0x2345) << "its session, little-endian";
            EXPECT_EQ(host.engine.Slot(1).state.load(), kStateAcceptedUnconfirmed) << c.name;
            EXPECT_EQ(host.engine.Connection(1).timerList, TimerWheel::kPing);
            // The first follow-up ping is due 10 ms after acceptance, so a lost answer is soon
            // repeated.
            EXPECT_EQ(host.engine.Connection(1).timerDue, host.clock.now + 10);
            continue;
        }
        ASSERT_EQ(answer.size(), kDisconnectLength) << c.name;
        EXPECT_EQ(answer[2], kDisconnect);
        // A refusal speaks for no connection, so its session and sender are 0. Only the receiver
        // id, 7, tells the requester which of its attempts was refused.
        EXPECT_EQ(GetU16(answer.data() + 5), 0);
        EXPECT_EQ(GetU16(answer.data() + 7), 0);
        EXPECT_EQ(GetU16(answer.data() + 9), 7);
        EXPECT_EQ(GetU32Little(answer.data() + 11), kProtocolConstant);
        EXPECT_EQ(answer[15], c.reason) << c.name;
        // With full slots the states were set by hand and must stay as they are. In the other
        // refusals no slot may remain claimed, or bad requests would use up the host.
        if (!c.fillSlots)
        {
            EXPECT_EQ(host.engine.Slot(1).state.load(), kStateFree) << c.name << ": the slot goes back";
        }
    }
}

// Steps through the handshake one direction at a time. The request puts b into the unconfirmed
// state, b's ping connects a, and a's ping connects b. Apart from the first request, these packets
// are sent from within ReceivePhase, so no update is needed between the steps.
TEST(TransportProtocol, HandshakeRunsThroughTheStates)
{
    ConnectionProfile profile = ProfileWithChannels({ChannelKind::Reliable});
    EnginePair pair(profile);
    const uint16_t id = pair.a.BeginConnect(pair.socketB.GetBoundAddress());
    RunEnginePass(pair.a);
    ASSERT_EQ(pair.socketA.SentCommands(kConnectRequest).size(), 1u);
    pair.link.Carry(pair.socketA, pair.socketB);
    int budget = 10;
    pair.b.ReceivePhase(budget);
    EXPECT_EQ(pair.b.Slot(1).state.load(), kStateAcceptedUnconfirmed);
    pair.link.Carry(pair.socketB, pair.socketA);
    budget = 10;
    pair.a.ReceivePhase(budget);
    // a is connected after the first ping, because that ping echoes a's session and names b's id.
    // b needs one more packet before it knows that its acceptance arrived.
    EXPECT_EQ(pair.a.Slot(id).state.load(), kStateConnectedUnreported);
    EXPECT_EQ(pair.a.Connection(id).remoteId, 1);
    pair.link.Carry(pair.socketA, pair.socketB);
    budget = 10;
    pair.b.ReceivePhase(budget);
    EXPECT_EQ(pair.b.Slot(1).state.load(), kStateConnectedUnreported);
    EXPECT_EQ(pair.b.Connection(1).remoteId, id);
    EXPECT_EQ(pair.b.Connection(1).peerSessionId, pair.a.Connection(id).sessionId);
    EXPECT_EQ(pair.a.Connection(id).peerSessionId, pair.b.Connection(1).sessionId);

    // Both sides posted an open event on channel 255.
    TransportMessage* event = pair.a.PopReceived();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->channel, 255);
    EXPECT_EQ(event->connectionId, id);
    event->Release();

    // The application reports it, then asks to close: 12 -> 2 -> 3 with a Disconnect sent.
    ReportStates(pair.a);
    pair.a.RequestDisconnect(id);
    // Emptied so that the count below covers this update only, which must send exactly one
    // disconnect.
    pair.socketA.sent.clear();
    pair.a.UpdatePhase();
    ASSERT_EQ(pair.socketA.SentCommands(kDisconnect).size(), 1u);
    EXPECT_EQ(pair.a.Slot(id).state.load(), kStateDisconnectedUnreported);
    EXPECT_EQ(pair.a.Slot(id).reason, 0);
    pair.link.Carry(pair.socketA, pair.socketB);
    budget = 10;
    pair.b.ReceivePhase(budget);
    // b's open was never reported here, yet the disconnect still takes it straight to the
    // disconnected state. Its reason stays 0, since the application on the other side asked for
    // the close.
    EXPECT_EQ(pair.b.Slot(1).state.load(), kStateDisconnectedUnreported);
    EXPECT_EQ(pair.b.Slot(1).reason, 0);
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

// The session id decides whether a request is a repeat. The same session from the same requester
// gets its old slot again; a new session gets a slot of its own, and the abandoned one runs out.
TEST(TransportProtocol, RepeatedRequestKeepsItsSlotWhileANewAttemptClaimsAnother)
{
    LogCapture log;
    Listener host;
    ConnectRequestFields fields = RequestFields(host.layout.defaultProfile.Checksum);
    const std::vector<uint8_t> request = RequestBytes(fields);
    host.Receive(request);
    host.Receive(request);
    // The repeat is answered with the acceptance again, from the same slot.
    EXPECT_EQ(host.engine.Slot(1).state.load(), kStateAcceptedUnconfirmed);
    EXPECT_EQ(host.engine.Slot(2).state.load(), kStateFree);
    ASSERT_EQ(host.socket.SentCommands(kPing).size(), 2u);
    for (const auto& sent : host.socket.SentCommands(kPing))
        EXPECT_EQ(ReadPing(sent.bytes.data()).senderId, 1u);

    // A new attempt of the same requester (another session) is another connection.
    fields.sessionId = 0x2347;
    const std::vector<uint8_t> second = RequestBytes(fields);
    host.Receive(second);
    EXPECT_EQ(host.engine.Slot(2).state.load(), kStateAcceptedUnconfirmed);

    // The requester answers the second attempt's acceptance and keeps pinging it; the first slot hears nothing.
    uint16_t sequence = 500;
    auto pingSlotTwo = [&]
    {
        PingFields ping = {};
        // Rises with each ping so that none is taken for an old or repeated packet.
        ping.packetSequence = ++sequence;
        ping.sessionId = 0x2347;
        ping.senderId = 7;
        ping.receiverId = 2;
        ping.receiverSessionId = host.engine.Connection(2).sessionId;
        std::vector<uint8_t> bytes(kPingLength);
        WritePing(bytes.data(), ping);
        host.Receive(bytes);
    };
    uint32_t firstClosedAt = 0;
    // At most 4 seconds in steps of 10 ms, with a ping to slot 2 every 200 ms. That keeps slot 2
    // alive while slot 1, which hears nothing, passes its 2-second limit.
    for (int step = 0; step < 400 && !firstClosedAt; ++step)
    {
        if (step % 20 == 0)
            pingSlotTwo();
        host.clock.now += 10;
        host.engine.UpdatePhase();
        ReportStates(host.engine);
        // The reason is tested and not the state, because ReportStates runs in each step and may
        // already have moved the state on.
        if (host.engine.Slot(1).reason == kTransportTimedOut)
            firstClosedAt = host.clock.now;
    }
    EXPECT_GT(firstClosedAt, 0u);
    EXPECT_EQ(host.engine.Slot(2).state.load(), kStateConnected);

    // A late copy of the connected attempt's request claims nothing.
    const uint32_t firstState = host.engine.Slot(1).state.load();
    host.Receive(second);
    EXPECT_EQ(host.engine.Slot(1).state.load(), firstState);
    EXPECT_EQ(host.engine.Slot(2).state.load(), kStateConnected);
    // Neither the repeated requests nor the timeout of slot 1 may send a disconnect to the
    // requester, whose second attempt is still running.
    EXPECT_TRUE(host.socket.SentCommands(kDisconnect).empty());
    DrainReceived(host.engine);
}

TEST(TransportProtocol, UnconfirmedConnectionIsPingedQuicklyThenTimesOut)
{
    LogCapture log;
    Listener host;
    host.Receive(RequestBytes(RequestFields(host.layout.defaultProfile.Checksum)));
    const uint32_t acceptedAt = host.clock.now;
    // Drops the ping that answered the request, so that pings holds only those sent by the timer.
    host.socket.sent.clear();
    std::vector<uint32_t> pings;
    uint32_t closedAt = 0;
    while (!closedAt && host.clock.now < acceptedAt + 5000)
    {
        host.clock.now += 10;
        const size_t before = host.socket.sent.size();
        host.engine.UpdatePhase();
        if (host.socket.sent.size() > before)
            pings.push_back(host.clock.now);
        if (host.engine.Slot(1).state.load() == kStateDisconnectedUnreported)
            closedAt = host.clock.now;
    }
    ASSERT_GE(pings.size(), 3u);
    // The first timed ping is due 10 ms after acceptance, and one more step of 10 ms is allowed
    // for the timer wheel.
    EXPECT_LE(pings[0], acceptedAt + 20);
    for (size_t i = 1; i < pings.size(); ++i)
    {
        EXPECT_GE(pings[i] - pings[i - 1], 100u);
        EXPECT_LE(pings[i] - pings[i - 1], 110u);
    }
    EXPECT_GT(closedAt - acceptedAt, 2000u);
    // The limit is 2000 ms of silence. The upper bound allows for one more ping interval of up to
    // 110 ms and one 10 ms step, which makes 2120.
    EXPECT_LE(closedAt - acceptedAt, 2000u + 110u + 10u);
    EXPECT_EQ(host.engine.Slot(1).reason, kTransportTimedOut);
}

TEST(TransportProtocol, FastPingsGiveWayToKeepAlivesAfterThirtyTwo)
{
    ConnectionProfile profile = ProfileWithChannels({ChannelKind::Reliable});
    EnginePair pair(profile);
    const uint16_t id = pair.Connect();
    ASSERT_EQ(pair.a.Slot(id).state.load(), kStateConnected);
    std::vector<uint32_t> pings;
    // 1500 passes of 10 ms are 15 seconds. The quick pings take about 3.5 seconds at most, which
    // leaves time for some twenty keep-alives.
    for (int i = 0; i < 1500; ++i)
    {
        const uint32_t now = pair.clock.now;
        RunEnginePass(pair.a);
        // This counts on Carry emptying the socket after each pass; otherwise an old ping would be
        // found again and recorded every 10 ms.
        if (!pair.socketA.SentCommands(kPing).empty())
            pings.push_back(now);
        pair.link.Carry(pair.socketA, pair.socketB);
        RunEnginePass(pair.b);
        pair.link.Carry(pair.socketB, pair.socketA);
        pair.clock.now += 10;
    }
    ASSERT_GT(pings.size(), 36u);
    // The connection's first ping went out with the open; 32 quick ones follow.
    for (size_t i = 1; i <= 32; ++i)
    {
        EXPECT_GE(pings[i] - pings[i - 1], 100u) << i;
        EXPECT_LE(pings[i] - pings[i - 1], 110u) << i;
    }
    // Starts at 34 because the interval that ends at ping 33 is where the pace changes, and it is
    // not checked. From there on the spacing is 500 ms, with the wheel's 10 ms of lateness.
    for (size_t i = 34; i < pings.size(); ++i)
    {
        EXPECT_GE(pings[i] - pings[i - 1], 500u) << i;
        EXPECT_LE(pings[i] - pings[i - 1], 510u) << i;
    }
    EXPECT_EQ(pair.a.Slot(id).state.load(), kStateConnected);
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

TEST(TransportProtocol, RelayJoinRunsDownThenTriesTheAlternativeOnce)
{
    LogCapture log;
    ManualClock clock;
    RecordingSocket socket;
    ConnectionProfile profile;
    // Set before the layout is built from the profile. The value counts attempts, and the last one
    // is not sent but switches to the alternative, so 3 gives two joins to the first relay.
    profile.HandshakeAttempts = 3;
    HostLayout layout(profile, 1);
    HostEngine engine(layout, &socket, SmallTransportOptions());
    engine.SetClock(ManualClock::Read, &clock);
    const NetAddress relay = MakeLoopbackAddress(10746);
    const NetAddress alternative = MakeLoopbackAddress(10747);
    const uint16_t id = engine.BeginConnect(relay);
    uint8_t credentials[16];
    // Sixteen different bytes, 0xA0 to 0xAF, so that a copy shifted by one would not compare
    // equal.
    for (int i = 0; i < 16; ++i)
        credentials[i] = uint8_t(0xA0 + i);
    // Called before the first update, so the first packet is already a relay join and no direct
    // connect request goes out.
    engine.SetRelay(id, credentials, 77, &alternative);
    for (int i = 0; i < 5000 && engine.Slot(id).state.load() == kStateConnecting; ++i, clock.now += 10)
        engine.UpdatePhase();
    EXPECT_EQ(engine.Slot(id).reason, kTransportTimedOut);
    std::vector<NetAddress> targets;
    for (const Datagram& d : socket.sent)
    {
        // The alternative gets the same join as the first relay: credentials at byte 7, then the
        // value 77, then this side's connection id. Only the target address changes.
        ASSERT_EQ(d.bytes.size(), kRelayJoinLength);
        EXPECT_EQ(d.bytes[2], kRelayJoin);
        EXPECT_EQ(std::memcmp(d.bytes.data() + 7, credentials, 16), 0);
        EXPECT_EQ(GetU16(d.bytes.data() + 23), 77);
        EXPECT_EQ(GetU16(d.bytes.data() + 25), id);
        targets.push_back(d.address);
    }
    // Two to the relay (3 attempts), then three to the alternative with the default budget.
    const std::vector<NetAddress> expected = {relay, relay, alternative, alternative, alternative};
    // The order matters as much as the count. Once the engine has switched it does not go back to
    // the first relay, and when the alternative is silent too the connection times out.
    EXPECT_EQ(targets, expected);
}

// The join answer brings two ids, and from then on the engine sends relayed connect requests with
// both ids in front. The second half gives such a request to an accepting host, which must store
// the ids the other way round.
TEST(TransportProtocol, RelayAnswerTurnsToRelayedRequestsWithThePrefix)
{
    LogCapture log;
    ManualClock clock;
    RecordingSocket socket;
    ConnectionProfile profile;
    HostLayout layout(profile, 1);
    HostEngine engine(layout, &socket, SmallTransportOptions());
    engine.SetClock(ManualClock::Read, &clock);
    const NetAddress relay = MakeLoopbackAddress(10746);
    const uint16_t id = engine.BeginConnect(relay);
    uint8_t credentials[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    engine.SetRelay(id, credentials, 1, nullptr);
    engine.UpdatePhase();
    ASSERT_EQ(socket.sent.size(), 1u);

    // The server's answer: X = 0x0102 (becomes B), Y = 0x0304 (becomes A).
    std::vector<uint8_t> answer(kRelayJoinAnswerLength);
    PutU16(answer.data(), 0);
    answer[2] = kRelayJoin;
    answer[3] = 0;
    PutU16(answer.data() + 4, id);
    PutU16(answer.data() + 6, 0x0102);
    PutU16(answer.data() + 8, 0x0304);
    socket.Put(answer, relay);
    int budget = 10;
    engine.ReceivePhase(budget);
    EXPECT_EQ(engine.Connection(id).mode, kModeRelayed);
    EXPECT_EQ(engine.Connection(id).relayIdA, 0x0304);
    EXPECT_EQ(engine.Connection(id).relayIdB, 0x0102);

    socket.sent.clear();
    // Receiving the answer does not have to send anything at once, so the clock runs for up to 6
    // seconds until the next packet leaves.
    for (int i = 0; i < 600 && socket.sent.empty(); ++i)
    {
        clock.now += 10;
        engine.UpdatePhase();
    }
    ASSERT_EQ(socket.sent.size(), 1u);
    const std::vector<uint8_t>& request = socket.sent[0].bytes;
    ASSERT_EQ(request.size(), kRelayPrefixLength + kRelayedConnectRequestLength);
    // Both ids appear twice, A before B each time: in the prefix, and again inside the request,
    // where the accepting side reads them.
    EXPECT_EQ(GetU16(request.data()), 0x0304);
    EXPECT_EQ(GetU16(request.data() + 2), 0x0102);
    const uint8_t* body = request.data() + kRelayPrefixLength;
    EXPECT_EQ(body[2], kRelayedConnectRequest);
    EXPECT_EQ(GetU16(body + 19), 0x0304);
    EXPECT_EQ(GetU16(body + 21), 0x0102);
    // Only the first 8 of the 16 credential bytes go into a request. They differ from the last 8,
    // so sending the wrong half would fail here.
    EXPECT_EQ(std::memcmp(body + 23, credentials, 8), 0);

    // The accepting side stores the two ids swapped and prefixes its answer.
    Listener host;
    ConnectRequestFields fields = RequestFields(host.layout.defaultProfile.Checksum);
    fields.relayed = true;
    fields.relayIdA = 0x0304;
    fields.relayIdB = 0x0102;
    std::memcpy(fields.credentials, credentials, 8);
    host.Receive(RequestBytes(fields));
    // Swapped, so that each side can write its own A and then B in front of a packet. The host's
    // ping therefore begins 0x0102, 0x0304, the reverse of the request.
    EXPECT_EQ(host.engine.Connection(1).relayIdA, 0x0102);
    EXPECT_EQ(host.engine.Connection(1).relayIdB, 0x0304);
    EXPECT_EQ(host.engine.Connection(1).mode, kModeRelayed);
    ASSERT_EQ(host.socket.sent.size(), 1u);
    EXPECT_EQ(host.socket.sent[0].bytes.size(), kRelayPrefixLength + kPingLength);
    EXPECT_EQ(GetU16(host.socket.sent[0].bytes.data()), 0x0102);
    EXPECT_EQ(GetU16(host.socket.sent[0].bytes.data() + 2), 0x0304);
}

TEST(TransportProtocol, DisconnectReasonsReceived)
{
    struct Case
    {
        uint8_t sent;
        uint8_t kept;
    };
    // Reason 0 leaves the stored reason alone, so the preset 42 survives. 4, 9 and 10 are taken
    // over as sent, while 7 and 200 are stored as 5.
    const Case cases[] = {{0, 42}, {4, 4}, {9, 9}, {10, 10}, {7, 5}, {200, 5}};
    for (const Case& c : cases)
    {
        LogCapture log;
        ConnectionProfile profile = ProfileWithChannels({ChannelKind::Reliable});
        EnginePair pair(profile);
        const uint16_t id = pair.Connect();
        ASSERT_EQ(pair.a.Slot(id).state.load(), kStateConnected);
        // A value that none of the cases sends. It tells a reason that was left untouched from one
        // that was overwritten with 0.
        pair.a.Slot(id).reason = 42;
        std::vector<uint8_t> bytes(kDisconnectLength);
        // Written as b would send it: b's session, b's id 1 as sender and a's id as receiver.
        WriteDisconnect(bytes.data(), pair.b.Connection(1).sessionId, 1, id, c.sent);
        pair.socketA.Put(bytes, pair.socketB.GetBoundAddress());
        int budget = 10;
        pair.a.ReceivePhase(budget);
        EXPECT_EQ(pair.a.Slot(id).state.load(), kStateDisconnectedUnreported) << int(c.sent);
        EXPECT_EQ(pair.a.Slot(id).reason, c.kept) << int(c.sent);
        DrainReceived(pair.a);
        DrainReceived(pair.b);
    }
}

TEST(TransportProtocol, PingWithBothSessionsBigEndianIsNotRecognised)
{
    LogCapture log;
    ConnectionProfile profile = ProfileWithChannels({ChannelKind::Reliable});
    EnginePair pair(profile);
    // Session ids whose two bytes differ, so the byte order shows.
    pair.a.Connection(1).sessionId = 0x1235;
    const uint16_t id = pair.a.BeginConnect(pair.socketB.GetBoundAddress());
    RunEnginePass(pair.a);
    pair.link.Carry(pair.socketA, pair.socketB);
    int budget = 10;
    pair.b.ReceivePhase(budget);
    ASSERT_EQ(pair.socketB.sent.size(), 1u);

    // Rewrite B's acceptance ping with the echoed session big-endian.
    std::vector<uint8_t> ping = pair.socketB.sent[0].bytes;
    pair.socketB.sent.clear();
    // Big-endian, the two bytes are 12 35, which the little-endian reader takes as 0x3512. That is
    // not a's session, so a must go on connecting.
    PutU16(ping.data() + 25, 0x1235);
    pair.socketA.Put(ping, pair.socketB.GetBoundAddress());
    budget = 10;
    pair.a.ReceivePhase(budget);
    EXPECT_EQ(pair.a.Slot(id).state.load(), kStateConnecting);

    // The same ping with only these two bytes turned round is now accepted. This also shows that
    // the refused copy left nothing behind, such as a remembered sequence number, that would block
    // it.
    PutU16Little(ping.data() + 25, 0x1235);
    pair.socketA.Put(ping, pair.socketB.GetBoundAddress());
    budget = 10;
    pair.a.ReceivePhase(budget);
    EXPECT_EQ(pair.a.Slot(id).state.load(), kStateConnectedUnreported);
    DrainReceived(pair.a);
}

TEST(TransportProtocol, SessionIdsAreOddAndNeverZero)
{
    ConnectionProfile profile;
    HostLayout layout(profile, 200);
    RecordingSocket socket;
    HostEngine engine(layout, &socket, SmallTransportOptions());
    // Starts at 1 because id 0 stands for no connection; it is what marks a system packet.
    for (uint16_t id = 1; id < engine.ConnectionCount(); ++id)
    {
        // An odd number cannot be 0, so the first check implies the second. Both are written out
        // because a session of 0 is what a refusal carries.
        EXPECT_EQ(engine.Connection(id).sessionId & 1, 1) << id;
        EXPECT_NE(engine.Connection(id).sessionId, 0);
    }
}
