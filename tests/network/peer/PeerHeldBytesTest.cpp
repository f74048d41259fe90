// What a connected system can make a peer hold for later: ordered messages
// beyond a gap in their channel and whole split messages out of order share
// one budget per connection; past it a message is not acknowledged (its
// sender sends it again), and a gap that does not move closes the connection.
#include "PeerTestSupport.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

constexpr uint8_t kHeldId = 150;

// One ordered message (or piece of one) as a remote system writes it.
struct OrderedPiece
{
    uint32_t number = 0;
    uint8_t channel = 0;
    uint32_t orderIndex = 0;
    bool split = false;
    uint16_t splitId = 0;
    uint32_t splitIndex = 0;
    uint32_t splitCount = 0;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> OrderedDatagram(const OrderedPiece& piece)
{
    BitStream stream;
    BeginTestDatagram(stream, kTestConnectedData);
    stream.Write(uint16_t(0));
    stream.Write(uint8_t(uint8_t(Reliability::ReliableOrdered) | (piece.split ? 0x08 : 0)));
    stream.Write(piece.number);
    stream.Write(piece.channel);
    stream.Write(piece.orderIndex);
    if (piece.split)
    {
        stream.Write(piece.splitId);
        stream.Write(piece.splitIndex);
        stream.Write(piece.splitCount);
    }
    stream.Write(uint16_t(piece.data.size()));
    stream.WriteBytes(piece.data.data(), uint32_t(piece.data.size()));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetBytesUsed());
}

// The id, the channel and the order index lead every message of these tests.
std::vector<uint8_t> Body(uint8_t channel, uint32_t orderIndex, size_t size)
{
    std::vector<uint8_t> body(size, uint8_t(orderIndex * 31 + channel));
    body[0] = kHeldId;
    body[1] = channel;
    body[2] = uint8_t(orderIndex);
    body[3] = uint8_t(orderIndex >> 8);
    return body;
}

// The order indices each channel delivered, in the order they came.
std::map<uint8_t, std::vector<uint32_t>> Delivered(const TestPeer& peer, size_t size)
{
    std::map<uint8_t, std::vector<uint32_t>> delivered;
    for (const auto& packet : peer.packets)
        if (packet.size() == size && packet[0] == kHeldId)
        {
            const uint32_t index = uint32_t(packet[2]) | uint32_t(packet[3]) << 8;
            EXPECT_EQ(packet, Body(packet[1], index, size));
            delivered[packet[1]].push_back(index);
        }
    return delivered;
}

std::vector<uint32_t> Indices(uint32_t count)
{
    std::vector<uint32_t> indices(count);
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = i;
    return indices;
}

struct HeldFixture
{
    TestPeer server, client;
    RawClient attacker;

    bool Start()
    {
        if (!server.peer.Startup(4, 1, 0) || !client.peer.Startup(1, 1, 0))
            return false;
        server.peer.SetMaximumIncomingConnections(3);
        return ConnectPeers(client, server) && attacker.Open(server.Port()) && attacker.Join() == 0;
    }
    void Feed(const OrderedPiece& piece)
    {
        const std::vector<uint8_t> datagram = OrderedDatagram(piece);
        server.peer.ProcessDatagramForTest(datagram.data(), uint32_t(datagram.size()), attacker.Address());
    }
    // The well-behaved client's ordered messages all arrive, in order.
    void ExpectClientFlows(uint8_t id, uint32_t count, uint32_t size)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            std::vector<uint8_t> message(size, uint8_t(i));
            message[0] = id;
            ASSERT_TRUE(client.peer.Send(message.data(), size, Priority::High, Reliability::ReliableOrdered, 0,
                                         server.Address(), false));
        }
        ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return server.Count(id) == int(count); }, 20));
        uint32_t next = 0;
        for (const auto& packet : server.packets)
        {
            if (packet[0] == id)
            {
                EXPECT_EQ(packet[1], uint8_t(next++));
            }
        }
    }
};

} // namespace

TEST(PeerHeldBytes, OrderedMessagesBeyondAGapStayInTheBudgetAndComeAgain)
{
    HeldFixture fixture;
    ASSERT_TRUE(fixture.Start());
    TestPeer& server = fixture.server;

    // Index 0 skipped on all 32 channels, then 1,300-byte messages after it,
    // twice the budget in all. Each has a reliable number of its own.
    constexpr size_t kSize = 1300;
    constexpr uint32_t kChannels = kOrderingChannelCount;
    const uint32_t perChannel = uint32_t(2 * uint64_t(NetworkPeer::kMaximumMessageBytes) / kSize / kChannels);
    uint32_t number = fixture.attacker.FirstNumber() + kChannels; // the gap fillers' numbers come first
    std::vector<OrderedPiece> sent;
    for (uint32_t index = 1; index <= perChannel; ++index)
        for (uint8_t channel = 0; channel < kChannels; ++channel)
        {
            OrderedPiece piece;
            piece.number = number++;
            piece.channel = channel;
            piece.orderIndex = index;
            piece.data = Body(channel, index, kSize);
            fixture.Feed(piece);
            sent.push_back(piece);
        }
    const uint64_t held = server.peer.GetHeldBytes(fixture.attacker.Address());
    EXPECT_LE(held, uint64_t(NetworkPeer::kMaximumMessageBytes));
    EXPECT_GT(held, uint64_t(NetworkPeer::kMaximumMessageBytes) / 2);
    fixture.ExpectClientFlows(201, 200, 1300);

    // The gaps filled, the sender sends again what was not acknowledged (a
    // copy of one taken is ignored): every channel delivers each index once,
    // in order.
    for (uint8_t channel = 0; channel < kChannels; ++channel)
    {
        OrderedPiece filler;
        filler.number = fixture.attacker.FirstNumber() + channel;
        filler.channel = channel;
        filler.data = Body(channel, 0, kSize);
        fixture.Feed(filler);
    }
    for (const OrderedPiece& piece : sent)
        fixture.Feed(piece);
    ASSERT_TRUE(PumpUntil({&server}, [&] {
        size_t count = 0;
        for (const auto& [channel, indices] : Delivered(server, kSize))
            count += indices.size();
        return count >= size_t(kChannels) * (perChannel + 1);
    }, 10));
    const auto delivered = Delivered(server, kSize);
    ASSERT_EQ(delivered.size(), size_t(kChannels));
    for (const auto& [channel, indices] : delivered)
        EXPECT_EQ(indices, Indices(perChannel + 1)) << "channel " << int(channel);
    EXPECT_EQ(server.peer.GetHeldBytes(fixture.attacker.Address()), 0u);

    // A gap that does not move for the stall time closes the connection,
    // with one line; the other connection stays.
    OrderedPiece ahead;
    ahead.number = number++;
    ahead.channel = 3;
    ahead.orderIndex = perChannel + 2;
    ahead.data = Body(3, ahead.orderIndex, kSize);
    fixture.Feed(ahead);
    EXPECT_GT(server.peer.GetHeldBytes(fixture.attacker.Address()), 0u);
    LogCapture log;
    server.peer.SetClockOffset(int64_t(NetworkPeer::kOrderStallMs) + 500);
    ASSERT_TRUE(PumpUntil({&server}, [&] { return !server.peer.IsConnected(fixture.attacker.Address()); }, 5));
    EXPECT_TRUE(server.peer.IsConnected(fixture.client.Address()));
    server.Drain();
    server.peer.Shutdown(0);
    int lines = 0;
    for (const auto& record : LogCapture::Records())
        lines += record.message.find("waited") != std::string::npos &&
                 record.message.find("ordering channel") != std::string::npos;
    EXPECT_EQ(lines, 1);
    int lost = 0;
    for (size_t i = 0; i < server.packets.size(); ++i)
        lost += server.packets[i][0] == kIdConnectionLost && server.senders[i] == fixture.attacker.Address();
    EXPECT_EQ(lost, 1);
}

TEST(PeerHeldBytes, WholeSplitMessagesOutOfOrderStayInTheBudget)
{
    HeldFixture fixture;
    ASSERT_TRUE(fixture.Start());
    TestPeer& server = fixture.server;

    // Whole 1 MiB split messages at indices 1, 2, ... of channel 0, index 0
    // never sent, over twice what a connection may hold.
    constexpr uint32_t kMessage = 1u << 20;
    constexpr uint32_t kPiece = 1200;
    constexpr uint32_t kPieces = (kMessage + kPiece - 1) / kPiece;
    const uint32_t messages = uint32_t(2 * NetworkPeer::GetMaximumHeldSplitBytes() / kMessage) + 1;
    const uint32_t fillerNumbers = kPieces;
    uint32_t number = fixture.attacker.FirstNumber() + fillerNumbers;
    auto pieces = [&](uint32_t orderIndex, uint32_t& next) {
        const std::vector<uint8_t> body = Body(0, orderIndex, kMessage);
        std::vector<OrderedPiece> list;
        for (uint32_t i = 0; i < kPieces; ++i)
        {
            OrderedPiece piece;
            piece.number = next++;
            piece.orderIndex = orderIndex;
            piece.split = true;
            piece.splitId = uint16_t(orderIndex);
            piece.splitIndex = i;
            piece.splitCount = kPieces;
            piece.data.assign(body.begin() + i * kPiece, body.begin() + std::min(kMessage, (i + 1) * kPiece));
            list.push_back(std::move(piece));
        }
        return list;
    };
    std::vector<OrderedPiece> sent;
    for (uint32_t index = 1; index <= messages; ++index)
        for (OrderedPiece& piece : pieces(index, number))
        {
            fixture.Feed(piece);
            sent.push_back(std::move(piece));
        }
    // None of them may grow past the budget: each would be held on completion.
    const uint64_t held = server.peer.GetHeldBytes(fixture.attacker.Address());
    EXPECT_LE(held, uint64_t(NetworkPeer::kMaximumMessageBytes));
    EXPECT_GT(held, uint64_t(NetworkPeer::kMaximumMessageBytes) / 2);
    fixture.ExpectClientFlows(202, 4, 300 * 1024);

    // The gap filled by a split of its own (past the budget: it is delivered
    // as it completes), then everything sent again, in order: each message
    // arrives once, in order.
    uint32_t fillerNumber = fixture.attacker.FirstNumber();
    for (const OrderedPiece& piece : pieces(0, fillerNumber))
        fixture.Feed(piece);
    for (const OrderedPiece& piece : sent)
        fixture.Feed(piece);
    ASSERT_TRUE(PumpUntil({&server}, [&] { return Delivered(server, kMessage)[0].size() >= messages + 1; }, 10));
    EXPECT_EQ(Delivered(server, kMessage)[0], Indices(messages + 1));
    EXPECT_LE(server.peer.GetHeldBytes(fixture.attacker.Address()), NetworkPeer::GetMaximumHeldSplitBytes());
}
