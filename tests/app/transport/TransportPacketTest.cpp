/*
 * Checks the transport's packets byte by byte: how system packets, data headers, ack blocks and
 * message headers are laid out, and what a receiving engine does with packets that break those
 * rules. The sending tests connect an EnginePair, queue messages on side a, run one update through
 * SendPass and read the captured datagrams at fixed offsets. The receiving tests build bytes by
 * hand, put them into a socket, run ReceivePhase and then look at the slot's state, its reason and
 * the log. The pair's clock is moved by hand, so timed behaviour repeats exactly.
 */
#include "TransportTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// The data packets A sent (connection id not 0), prefix skipped.
std::vector<std::vector<uint8_t>> DataPackets(const RecordingSocket& socket, uint32_t prefix = 0)
{
    std::vector<std::vector<uint8_t>> packets;
    // The size is tested first so that both id bytes exist before they are read. System packets
    // begin with id 0 and are left out, so a ping sent in the same pass does not disturb the
    // packet counts. The bytes are copied, which keeps a result valid after the socket's list is
    // cleared.
    for (const Datagram& d : socket.sent)
        if (d.bytes.size() > prefix + 2 && GetU16(d.bytes.data() + prefix) != 0)
            packets.emplace_back(d.bytes.begin() + prefix, d.bytes.end());
    return packets;
}

// Sends the queued messages of A's connection in one pass and answers its data packets.
std::vector<std::vector<uint8_t>> SendPass(EnginePair& pair, uint16_t id)
{
    (void)id;
    // Emptied first so that the result holds this pass alone. Nothing is carried to the other side
    // here, so the datagrams stay in the socket and a test can still hand them over with
    // link.Carry.
    pair.socketA.sent.clear();
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    return DataPackets(pair.socketA);
}
} // namespace

// Pins the length each writer returns. A plain connect request is 2 id bytes, 1 command byte, four
// 16-bit fields and two 32-bit fields: 2 + 1 + 8 + 8 = 19. The relayed form adds two 16-bit relay
// ids and 8 credential bytes, 12 more, which gives 31.
TEST(TransportPacket, SystemPacketLengths)
{
    uint8_t bytes[128];
    uint8_t credentials[16] = {};
    uint8_t broadcast[kBroadcastCredentialLength];
    MakeBroadcastCredentials(broadcast, 1, 2, 3);
    ConnectRequestFields request = {};
    ConnectRequestFields relayed = {};
    relayed.relayed = true;
    // The writers run while this table is initialised and all use the same buffer. That works
    // because only the returned lengths are kept; the contents of bytes afterwards are those of
    // the last writer.
    const struct
    {
        const char* name;
        uint32_t length;
        uint32_t expected;
    } cases[] = {
        {"ConnectRequest", WriteConnectRequest(bytes, request), 19},
        {"RelayedConnectRequest", WriteConnectRequest(bytes, relayed), 31},
        {"Disconnect", WriteDisconnect(bytes, 1, 2, 3, 0), 16},
        {"Ping", WritePing(bytes, PingFields{}), 27},
        {"RelayJoin", WriteRelayJoin(bytes, credentials, 1, 2), 27},
        {"RelayLeave", WriteRelaySessionPacket(bytes, kRelayLeave, 9), 5},
        {"RelayKeepAlive", WriteRelaySessionPacket(bytes, kRelayKeepAlive, 9), 5},
        {"Broadcast", WriteBroadcast(bytes, 80, broadcast, "abcd", 4), 49 + 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.length, c.expected) << c.name;
    EXPECT_EQ(kRelayJoinAnswerLength, 10u);
    EXPECT_EQ(kRelayLeaveAnswerLength, 11u);
}

// Multi-byte fields are big-endian apart from a few, and this test pins those few. The values have
// bytes that differ from each other, so a swapped field cannot pass by chance.
TEST(TransportPacket, LittleEndianExceptionsByteForByte)
{
    uint8_t bytes[64];
    ConnectRequestFields request = {};
    request.packetSequence = 0x0102;
    request.sessionId = 0x0305;
    request.senderId = 0x0607;
    request.receiverId = 0x0809;
    request.protocolConstant = 0x11223344;
    request.profileChecksum = 0xA1B2C3D4;
    WriteConnectRequest(bytes, request);
    // In order: id 0, command 1, sequence 01 02, session 03 05, sender 06 07, receiver 08 09, then
    // the protocol constant 11 22 33 44. Only the checksum 0xA1B2C3D4 is reversed, to D4 C3 B2 A1.
    const uint8_t expectedRequest[19] = {0,    0,    1,    0x01, 0x02, 0x03, 0x05, 0x06, 0x07, 0x08,
                                         0x09, 0x11, 0x22, 0x33, 0x44, 0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(std::memcmp(bytes, expectedRequest, 19), 0);

    WriteDisconnect(bytes, 0x0305, 0x0607, 0x0809, 6);
    // The same constant that is big-endian in a connect request is little-endian in a disconnect.
    // It fills bytes 11 to 14, and the reason follows in byte 15.
    EXPECT_EQ(GetU32Little(bytes + 11), kProtocolConstant);
    EXPECT_EQ(bytes[15], 6);

    PingFields ping = {};
    ping.sessionId = 0x1235;
    ping.clock = 0x01020304;
    ping.receiverSessionId = 0x5679;
    WritePing(bytes, ping);
    EXPECT_EQ(bytes[5], 0x12);
    EXPECT_EQ(bytes[6], 0x35);
    EXPECT_EQ(bytes[11], 0x01);
    // The ping's own session at byte 5 is big-endian, but the echoed session of the receiver in
    // the last two bytes is little-endian: 0x5679 is stored as 79 56. ReadPing has to undo exactly
    // this.
    EXPECT_EQ(bytes[25], 0x79);
    EXPECT_EQ(bytes[26], 0x56);
    EXPECT_EQ(ReadPing(bytes).receiverSessionId, 0x5679);
}

TEST(TransportPacket, DataHeaderAndAckBlockByAckMode)
{
    struct Case
    {
        const char* name;
        ChannelKind kind;
        bool wide;
        // Bytes before the first message. The basic header is 6 bytes: receiver id, packet
        // sequence, session. Acks add a 16-bit sequence and a mask, so 6 + 2 + 4 = 12 with the
        // 32-bit mask and 6 + 2 + 8 = 16 with the 64-bit one.
        uint32_t header;
    };
    const Case cases[] = {
        {"no reliable channel", ChannelKind::Unreliable, false, 6},
        {"32-bit acks", ChannelKind::Reliable, false, 12},
        {"64-bit acks", ChannelKind::Reliable, true, 16},
    };
    for (const Case& c : cases)
    {
        EnginePair pair(ProfileWithChannels({c.kind}, c.wide));
        const uint16_t id = pair.Connect();
        ASSERT_EQ(pair.a.Slot(id).state.load(), kStateConnected) << c.name;
        TransportConnection& connection = pair.a.Connection(id);
        // Written straight into the connection after the handshake, so that the ack block carries
        // known values. The mask has eight different bytes, which shows both its byte order and
        // which half the short form sends.
        connection.newestReliableReceived = 0x4321;
        connection.receiveMask = 0x0102030405060708ull;
        ASSERT_TRUE(pair.a.QueueMessage(id, 0, "hello", 5));
        const auto packets = SendPass(pair, id);
        ASSERT_EQ(packets.size(), 1u) << c.name;
        const std::vector<uint8_t>& p = packets[0];
        const uint32_t messageHeader = GetChannelKindInfo(uint8_t(c.kind)).headerSize;
        EXPECT_EQ(p.size(), c.header + messageHeader + 5) << c.name;
        EXPECT_EQ(GetU16(p.data()), 1) << "the receiver's id";
        EXPECT_EQ(GetU16(p.data() + 2), connection.packetSequence);
        EXPECT_EQ(GetU16(p.data() + 4), connection.sessionId);
        if (c.header == 12)
        {
            EXPECT_EQ(GetU16(p.data() + 6), 0x4321);
            // The short form sends the low half of the stored mask: 0x0102030405060708 gives
            // 0x05060708.
            EXPECT_EQ(GetU32(p.data() + 8), 0x05060708u) << "the 32-bit mask is big-endian";
        }
        if (c.header == 16)
        {
            const uint8_t mask[8] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
            EXPECT_EQ(std::memcmp(p.data() + 8, mask, 8), 0) << "the 64-bit mask is little-endian";
        }
        EXPECT_EQ(p[c.header], 0) << "channel id";
        // A message's length field counts its own header as well as the payload, so "hello" on the
        // plain unreliable channel has length 3 + 5 = 8.
        EXPECT_EQ(GetU16(p.data() + c.header + 1), messageHeader + 5);
        DrainReceived(pair.a);
        DrainReceived(pair.b);
    }
}

TEST(TransportPacket, MessageHeadersByKind)
{
    const ChannelKind kinds[] = {
        ChannelKind::Unreliable,         ChannelKind::UnreliableSequenced, ChannelKind::UnreliableOrdered,
        ChannelKind::Reliable,           ChannelKind::ReliableOrdered,     ChannelKind::ReliableSequenced,
        ChannelKind::ReliableFragmented, ChannelKind::AllCostReliable,     ChannelKind::UnreliableFragmented};
    // Header bytes per kind, in the order of kinds. The base is 3: channel id and 16-bit length. A
    // reliable kind adds a 2-byte sequence, an ordered or sequenced kind adds 1 order byte, and a
    // fragmented kind adds 3 bytes. ReliableFragmented is therefore 3 + 2 + 3 = 8.
    const uint32_t sizes[] = {3, 4, 4, 5, 6, 6, 8, 5, 6};
    EnginePair pair(ProfileWithChannels(
        {kinds[0], kinds[1], kinds[2], kinds[3], kinds[4], kinds[5], kinds[6], kinds[7], kinds[8]}));
    const uint16_t id = pair.Connect();
    for (uint8_t k = 0; k < 9; ++k)
        ASSERT_TRUE(pair.a.QueueMessage(id, k, "xy", 2, 9, 1, 3));
    const auto packets = SendPass(pair, id);
    ASSERT_EQ(packets.size(), 1u);
    const std::vector<uint8_t>& p = packets[0];
    // The first message starts after the 12-byte header, since the profile has reliable channels
    // and uses 32-bit acks. From there the walk moves on by each message's own length field.
    uint32_t at = 12;
    uint16_t reliable = 0;
    for (uint8_t k = 0; k < 9; ++k)
    {
        ASSERT_LT(at, p.size());
        EXPECT_EQ(p[at], k);
        const uint32_t length = GetU16(p.data() + at + 1);
        EXPECT_EQ(length, sizes[k] + 2) << "kind " << int(k);
        const uint8_t flags = GetChannelKindInfo(uint8_t(kinds[k])).flags;
        uint32_t field = at + 3;
        if (flags & kChannelReliable)
        {
            // The reliable sequence is shared by the whole connection, not kept per channel. Five
            // of the nine kinds are reliable, and after the pass outgoingReliable holds the last
            // number given out, so the first is that minus 4 and the fifth equals it. The cast
            // keeps the sum right if the 16-bit counter wraps.
            EXPECT_EQ(GetU16(p.data() + field),
                      uint16_t(pair.a.Connection(id).outgoingReliable - 5 + ++reliable));
            field += 2;
        }
        // Fragmented is tested before the order flags because a fragmented header has its three
        // bytes in that place and no separate order byte.
        if (flags & kChannelFragmented)
        {
            EXPECT_EQ(p[field], 9);
            EXPECT_EQ(p[field + 1], 1);
            EXPECT_EQ(p[field + 2], 3);
        }
        else if (flags & (kChannelSequenced | kChannelOrdered))
        {
            EXPECT_EQ(p[field], 1) << "the first order number";
        }
        EXPECT_EQ(std::memcmp(p.data() + at + sizes[k], "xy", 2), 0);
        at += length;
    }
    // The walk has to end exactly at the packet's end: 12 + 47 header bytes + 9 payloads of 2 =
    // 77.
    EXPECT_EQ(at, p.size());
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

// Two short messages queued on one channel leave as one combined message, with a length before
// each part. BundleSizeLimit decides the width of those lengths: 1 byte up to 255, 2 bytes
// big-endian from 256.
TEST(TransportPacket, CombinedSubLengthsFollowTheLimit)
{
    for (uint16_t limit : {255, 256})
    {
        ConnectionProfile profile = ProfileWithChannels({ChannelKind::Reliable});
        profile.BundleSizeLimit = limit;
        EnginePair pair(profile);
        const uint16_t id = pair.Connect();
        ASSERT_TRUE(pair.a.QueueMessage(id, 0, "aa", 2));
        ASSERT_TRUE(pair.a.QueueMessage(id, 0, "bbb", 3));
        const auto packets = SendPass(pair, id);
        ASSERT_EQ(packets.size(), 1u);
        const uint8_t* m = packets[0].data() + 12;
        const uint32_t prefix = limit <= 255 ? 1 : 2;
        // The top bit of the length field marks a combined message, and the other bits hold the
        // total. With 1-byte lengths that is 5 + 2 + 3 + 2 = 12, so 0x800C; with 2-byte lengths it
        // is 14, so 0x800E.
        EXPECT_EQ(GetU16(m + 1), 0x8000 | (5 + 2 + 3 + 2 * prefix)) << limit;
        const uint8_t* sub = m + 5;
        if (prefix == 1)
        {
            const uint8_t expected[] = {2, 'a', 'a', 3, 'b', 'b', 'b'};
            EXPECT_EQ(std::memcmp(sub, expected, sizeof(expected)), 0);
        }
        else
        {
            const uint8_t expected[] = {0, 2, 'a', 'a', 0, 3, 'b', 'b', 'b'};
            EXPECT_EQ(std::memcmp(sub, expected, sizeof(expected)), 0);
        }
        // The receiver splits it back into two messages.
        pair.link.Carry(pair.socketA, pair.socketB);
        // Clears what the handshake left in b's queue, so that got holds the two carried messages
        // and no open event.
        DrainReceived(pair.b);
        int budget = 10;
        pair.b.ReceivePhase(budget);
        std::vector<std::string> got;
        while (TransportMessage* message = pair.b.PopReceived())
        {
            // The text is copied before Release, because the message must not be read once it has
            // been given back.
            got.emplace_back(reinterpret_cast<const char*>(message->Data()), message->length);
            message->Release();
        }
        EXPECT_EQ(got, (std::vector<std::string>{"aa", "bbb"})) << limit;
        DrainReceived(pair.a);
    }
}

// When a message is tested against the room left, its 3-byte header is added a second time. The
// largest payload is therefore 3 bytes smaller than the datagram would allow, and QueueMessage
// applies the same limit.
TEST(TransportPacket, RoomTestCountsTheHeaderTwice)
{
    ConnectionProfile profile = ProfileWithChannels({ChannelKind::Unreliable});
    profile.SetMaxDatagramSize(100);
    EnginePair pair(profile);
    const uint16_t id = pair.Connect();
    // Room after the 6-byte header is 94: a 3 + 88 byte message counts 94 and fits,
    // and one byte more does not, though its 92 bytes would.
    std::vector<uint8_t> payload(89, 7);
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, payload.data(), 88));
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, payload.data(), 1));
    auto packets = SendPass(pair, id);
    ASSERT_EQ(packets.size(), 1u);
    // The first packet holds 3 + 88 = 91 message bytes. Of the 94 bytes of room 3 remain, too few
    // for the second message of 3 + 1, so that one leaves in the next pass.
    EXPECT_EQ(packets[0].size(), 6u + 91u);
    packets = SendPass(pair, id);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].size(), 6u + 4u);
    // A message that could never fit is refused when queued, not left to block the queue.
    EXPECT_FALSE(pair.a.QueueMessage(id, 0, payload.data(), 89));
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

// Each case is judged twice, by BroadcastMatches directly and by an engine receiving the same
// bytes, and both must agree. An accepted broadcast becomes an event on connection 0 and channel
// 255; a refused one leaves no event at all.
TEST(TransportPacket, BroadcastNeedsMatchingCredentials)
{
    LogCapture log;
    ConnectionProfile profile;
    HostLayout layout(profile, 1);
    RecordingSocket socket;
    HostEngine engine(layout, &socket, SmallTransportOptions());
    engine.SetBroadcastCredentials(0xCAFE, 2, 5);
    uint8_t credentials[kBroadcastCredentialLength];
    MakeBroadcastCredentials(credentials, 0xCAFE, 2, 5);
    struct Case
    {
        const char* name;
        uint32_t key, version, revision;
        uint32_t payload;
        bool truncated;
        bool accepted;
    };
    const Case cases[] = {
        {"matching", 0xCAFE, 2, 5, 3, false, true},
        {"no payload, 49 bytes", 0xCAFE, 2, 5, 0, false, true},
        {"48 bytes", 0xCAFE, 2, 5, 0, true, false},
        {"other key", 0xCAFF, 2, 5, 3, false, false},
        {"other version", 0xCAFE, 3, 5, 3, false, false},
        {"other revision", 0xCAFE, 2, 6, 3, false, false},
    };
    for (const Case& c : cases)
    {
        uint8_t theirs[kBroadcastCredentialLength];
        MakeBroadcastCredentials(theirs, c.key, c.version, c.revision);
        std::vector<uint8_t> bytes(64);
        // WriteBroadcast returns the full length, 49 plus the payload. The truncated case cuts one
        // byte from an empty broadcast, so 48 bytes arrive and the fixed part is incomplete.
        bytes.resize(WriteBroadcast(bytes.data(), 7777, theirs, "xyz", c.payload) - (c.truncated ? 1 : 0));
        EXPECT_EQ(BroadcastMatches(bytes.data(), uint32_t(bytes.size()), credentials), c.accepted) << c.name;
        socket.Put(bytes, MakeLoopbackAddress(1));
        int budget = 10;
        engine.ReceivePhase(budget);
        TransportMessage* event = engine.PopReceived();
        EXPECT_EQ(event != nullptr, c.accepted) << c.name;
        if (event)
        {
            EXPECT_EQ(event->connectionId, 0);
            EXPECT_EQ(event->channel, 255);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(event->Data()), event->length),
                      std::string("xyz", c.payload));
            // A popped message belongs to the caller, so it is given back here once its payload
            // has been compared.
            event->Release();
        }
    }
    // A non-zero byte among the 32 after the key does not match either.
    uint8_t theirs[kBroadcastCredentialLength];
    MakeBroadcastCredentials(theirs, 0xCAFE, 2, 5);
    // Index 20 lies within bytes 4 to 35, the 32 that follow the 4-byte key. Key, version and
    // revision still agree, so this byte alone causes the refusal.
    theirs[20] = 1;
    uint8_t bytes[64];
    const uint32_t length = WriteBroadcast(bytes, 1, theirs, "q", 1);
    EXPECT_FALSE(BroadcastMatches(bytes, length, credentials));
}

// One bad message is enough to close the connection with kTransportMalformedMessage. The first
// case is well formed and must not close, which shows that the hand-built header is acceptable and
// that the other cases fail because of their body.
TEST(TransportPacket, MalformedDataPacketsCloseWithReasonFive)
{
    struct Case
    {
        const char* name;
        bool wide;
        std::vector<uint8_t> body; // after the 6-byte header
        bool closes;
    };
    // Ack block of mode 1: sequence 0 and a mask of 0 (nothing acknowledged).
    const std::vector<uint8_t> acks = {0, 0, 0, 0, 0, 0};
    auto with = [&](std::vector<uint8_t> messages)
    {
        std::vector<uint8_t> body = acks;
        body.insert(body.end(), messages.begin(), messages.end());
        return body;
    };
    // Channel 0 is reliable with a 5-byte header, channel 1 unreliable with 3, and channel 2 does
    // not exist. {1, 0, 4, 'z'} is thus whole: 3 + 1 = 4. {0, 0, 4, 0, 1} claims 4 bytes where the
    // header alone needs 5. The short blocks have 5 of 6 and 9 of 10 ack bytes. In the combined
    // case the outer length 9 is right, but the part length 5 exceeds the three bytes after it.
    const Case cases[] = {
        {"a well-formed unreliable message", false, with({1, 0, 4, 'z'}), false},
        {"a bad channel id", false, with({2, 0, 4, 'z'}), true},
        {"a length of 0", false, with({1, 0, 0}), true},
        {"a length below the header", false, with({0, 0, 4, 0, 1}), true},
        {"a length past the end", false, with({1, 0, 9, 'z'}), true},
        {"bytes left after the last message", false, with({1, 0, 4, 'z', 1}), true},
        {"a lone channel byte", false, with({1}), true},
        {"a short block of mode 1", false, {0, 0, 0, 0, 0}, true},
        {"a short block of mode 2", true, {0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"a bad sub-length in a combined message", false, with({0, 0x80, 9, 0, 1, 5, 'a', 'b', 'c'}), true},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EnginePair pair(ProfileWithChannels({ChannelKind::Reliable, ChannelKind::Unreliable}, c.wide));
        const uint16_t id = pair.Connect();
        ASSERT_EQ(pair.b.Slot(1).state.load(), kStateConnected) << c.name;
        TransportConnection& connection = pair.b.Connection(1);
        std::vector<uint8_t> packet(6);
        PutU16(packet.data(), 1);
        // One past the newest packet b has seen, so that the packet counts as new and its body is
        // parsed. The session is a's, because a data packet carries its sender's session.
        PutU16(packet.data() + 2, uint16_t(connection.newestPacket + 1));
        PutU16(packet.data() + 4, pair.a.Connection(id).sessionId);
        packet.insert(packet.end(), c.body.begin(), c.body.end());
        pair.socketB.Put(packet, pair.socketA.GetBoundAddress());
        int budget = 10;
        pair.b.ReceivePhase(budget);
        const bool closed = pair.b.Slot(1).state.load() == kStateDisconnectedUnreported;
        EXPECT_EQ(closed, c.closes) << c.name;
        if (c.closes)
        {
            EXPECT_EQ(pair.b.Slot(1).reason, kTransportMalformedMessage) << c.name;
            ASSERT_FALSE(LogCapture::Records().empty());
            EXPECT_NE(LogCapture::Records().back().message.find("connection 1"), std::string::npos) << c.name;
        }
        DrainReceived(pair.a);
        DrainReceived(pair.b);
    }
}

// These packets are wrong in their session, length or receiver rather than in their messages. Each
// must be dropped without closing the connection and without any answer.
TEST(TransportPacket, DroppedSystemAndSessionPackets)
{
    LogCapture log;
    EnginePair pair(ProfileWithChannels({ChannelKind::Reliable}));
    const uint16_t id = pair.Connect();
    ASSERT_EQ(pair.b.Slot(1).state.load(), kStateConnected);
    const uint16_t sessionA = pair.a.Connection(id).sessionId;
    const NetAddress from = pair.socketA.GetBoundAddress();

    std::vector<uint8_t> wrongSession(12 + 4);
    PutU16(wrongSession.data(), 1);
    PutU16(wrongSession.data() + 2, uint16_t(pair.b.Connection(1).newestPacket + 1));
    // Flipping bit 1 gives a different session that is still odd, as real session ids are.
    PutU16(wrongSession.data() + 4, uint16_t(sessionA ^ 2));
    // Sequence, session and receiver are filled in plausibly, so what is wrong with this ping is
    // its length: 20 bytes instead of 27.
    std::vector<uint8_t> shortPing(20, 0);
    shortPing[2] = kPing;
    PutU16(shortPing.data() + 3, uint16_t(pair.b.Connection(1).newestPacket + 7));
    PutU16(shortPing.data() + 5, sessionA);
    PutU16(shortPing.data() + 9, 1);
    // One byte longer than a real join answer, which has 10. The leave answer below is likewise 12
    // instead of 11, so a length that is too great has to be refused as well.
    std::vector<uint8_t> joinAnswer(11, 0);
    joinAnswer[2] = kRelayJoin;
    std::vector<uint8_t> leaveAnswer(12, 0);
    leaveAnswer[2] = kRelayLeave;
    std::vector<uint8_t> tiny = {0, 0, kPing, 0, 0, 0};
    std::vector<uint8_t> toReceiverZero(kPingLength, 0);
    toReceiverZero[2] = kPing;
    std::vector<uint8_t> unknownId = {0xFF, 0xF0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> shortDisconnect(kDisconnectLength);
    WriteDisconnect(shortDisconnect.data(), pair.a.Connection(id).sessionId, id, 1, 0);
    // Cuts off the last of the 16 bytes, the reason. A disconnect without it must not close the
    // connection.
    shortDisconnect.resize(15);

    for (const std::vector<uint8_t>* bytes : {&wrongSession, &shortPing, &joinAnswer, &leaveAnswer, &tiny,
                                              &toReceiverZero, &unknownId, &shortDisconnect})
    {
        const size_t before = LogCapture::Records().size();
        pair.socketB.Put(*bytes, from);
        int budget = 10;
        pair.b.ReceivePhase(budget);
        EXPECT_EQ(pair.b.Slot(1).state.load(), kStateConnected);
        // The ping to receiver 0 has the right length and is dropped too, but no log line is
        // required for it.
        if (bytes != &toReceiverZero)
        {
            EXPECT_GT(LogCapture::Records().size(), before) << "a line for each dropped packet";
        }
    }
    EXPECT_TRUE(pair.socketB.sent.empty());
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

TEST(TransportPacket, CountersWrap)
{
    EnginePair pair(ProfileWithChannels({ChannelKind::ReliableOrdered}));
    const uint16_t id = pair.Connect();
    TransportConnection& connection = pair.a.Connection(id);
    pair.a.Timers().Remove(&connection); // no ping takes a sequence number first
    // Each counter is raised before its value is used, so starting at the highest value makes the
    // next message carry 0 in all three places.
    connection.packetSequence = 65535;
    connection.outgoingReliable = 65535;
    connection.channels[0].outgoingOrder = 255;
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, "w", 1));
    const auto packets = SendPass(pair, id);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(GetU16(packets[0].data() + 2), 0);
    EXPECT_EQ(GetU16(packets[0].data() + 12 + 3), 0) << "reliable sequence";
    EXPECT_EQ(packets[0][12 + 5], 0) << "order byte";
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

TEST(TransportPacket, RelayPrefixOnEveryPacketOfARelayedConnection)
{
    LogCapture log;
    EnginePair pair(ProfileWithChannels({ChannelKind::Reliable}));
    const uint16_t id = pair.a.BeginConnect(pair.socketB.GetBoundAddress());
    // As if the relay server had answered the join.
    TransportConnection& a = pair.a.Connection(id);
    // Set before the first pass, so that even the connect request goes out in its relayed form
    // with the prefix.
    a.mode = kModeRelayed;
    a.relayIdA = 0x0A0A;
    a.relayIdB = 0x0B0B;
    // The relay takes the prefix off and forwards the rest.
    size_t prefixed = 0;
    // Stands in for the relay server: checks the two ids in front of each datagram, strips them
    // and passes the rest on. The ids come in opposite order in the two directions, because b
    // stores the pair from the request swapped.
    auto relay = [&](RecordingSocket& from, RecordingSocket& to, uint16_t first, uint16_t second)
    {
        for (Datagram& d : from.sent)
        {
            ASSERT_GT(d.bytes.size(), kRelayPrefixLength);
            EXPECT_EQ(GetU16(d.bytes.data()), first);
            EXPECT_EQ(GetU16(d.bytes.data() + 2), second);
            ++prefixed;
            to.Put(std::vector<uint8_t>(d.bytes.begin() + kRelayPrefixLength, d.bytes.end()),
                   from.GetBoundAddress());
        }
        from.sent.clear();
    };
    // 60 passes of 10 ms each. The message is queued at 200 ms, when the handshake has had time to
    // finish.
    for (int i = 0; i < 60; ++i)
    {
        if (i == 20)
        {
            ASSERT_TRUE(pair.a.QueueMessage(id, 0, "through the relay", 17));
        }
        RunEnginePass(pair.a);
        relay(pair.socketA, pair.socketB, 0x0A0A, 0x0B0B);
        RunEnginePass(pair.b);
        relay(pair.socketB, pair.socketA, 0x0B0B, 0x0A0A);
        ReportStates(pair.a);
        ReportStates(pair.b);
        pair.clock.now += 10;
    }
    EXPECT_EQ(pair.a.Slot(id).state.load(), kStateConnected);
    EXPECT_EQ(pair.b.Slot(1).state.load(), kStateConnected);
    // The stored header size includes the prefix, so the room left for messages in a relayed
    // datagram shrinks by that much.
    EXPECT_EQ(pair.b.Connection(1).headerSize, 12 + kRelayPrefixLength);
    EXPECT_GT(prefixed, 10u);
    bool arrived = false;
    while (TransportMessage* message = pair.b.PopReceived())
    {
        arrived |= message->channel == 0 && message->length == 17;
        message->Release();
    }
    EXPECT_TRUE(arrived);

    // The relay's rate: 1 000 bytes a second with a burst of 150 lets one 105-byte message
    // (too long to be combined) through, then the next waits for the refill.
    a.bandwidth.Set(pair.clock.now, 1000, 0.15);
    // Off the timer wheel, so that no ping spends tokens or adds to what is sent during the two
    // passes below.
    pair.a.Timers().Remove(&a);
    std::vector<uint8_t> payload(100, 1);
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, payload.data(), 100));
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, payload.data(), 100));
    pair.socketA.sent.clear();
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    // The first message takes 105 of the 150 tokens and leaves 45, too few for the second, which
    // is held in pending. Another 100 ms adds 100 tokens, 145 in all, and the second goes out.
    // Nothing is delivered to b, so neither is acknowledged and inFlight climbs to 2.
    EXPECT_EQ(a.inFlight, 1);
    EXPECT_NE(a.pending, nullptr) << "the second waits for tokens";
    pair.clock.now += 100;
    pair.a.UpdatePhase();
    EXPECT_EQ(a.inFlight, 2);
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}
