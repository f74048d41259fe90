/*
 * Checks how the transport numbers, accepts, acknowledges, resends and paces its messages. The
 * first tests drive a bare connection and compare its window masks, timeouts and rates with worked
 * numbers. The later ones join two engines, A and B, through test sockets and a clock that the
 * tests set. A message enters by QueueMessage, leaves A in UpdatePhase, is taken in by B's
 * ReceivePhase and comes out of PopReceived. Where the exact order of arrival matters, a test
 * writes the packet bytes itself and puts them into the receiving socket, and then it must keep
 * the packet and reliable numbers in step with the connection.
 */
#include "TransportTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
// A connection with no engine behind it, enough for the methods that only do arithmetic on its
// fields. The connection points at the profile beside it, so a copied Window would still point
// into the one it was copied from.
struct Window
{
    // Declared before the connection, so it is built first and destroyed last, and the pointer to
    // it holds for the connection's whole life.
    ConnectionProfile profile;
    TransportConnection c;
    explicit Window(uint8_t width)
    {
        c.profile = &profile;
        c.windowSize = width;
    }
};

// Takes exactly length bytes, so the payload needs no terminating zero.
std::string Text(const TransportMessage* message)
{
    return std::string(reinterpret_cast<const char*>(message->Data()), message->length);
}

// Everything B delivered on data channels, by channel.
std::map<int, std::vector<std::string>> Collect(HostEngine& engine, uint16_t id)
{
    // Both the popped record and a held one taken through it must be released here, since the loop
    // hands nothing but copied text to the caller.
    std::map<int, std::vector<std::string>> got;
    while (TransportMessage* message = engine.PopReceived())
    {
        // A marker carries no payload of interest: it only says that the channel has a held
        // message, which is fetched separately. If nothing is held any more, the marker is just
        // released.
        if (message->flags & kMessageSequencedMarker)
        {
            if (TransportMessage* held = engine.TakeHeldMessage(id, message->channel))
            {
                got[held->channel].push_back(Text(held));
                held->Release();
            }
        }
        else if (message->channel != 255)
            got[message->channel].push_back(Text(message));
        message->Release();
    }
    return got;
}
} // namespace

// Each row sets the newest number and the mask, offers one number, and states the verdict and the
// mask that must result. The rows sit in pairs on both sides of each limit, such as 32 and 33
// ahead for a window of 32.
TEST(TransportReliability, ReliableReceiveWindow)
{
    LogCapture log;
    struct Case
    {
        const char* name;
        uint8_t width;
        // Bit n stands for the number n behind the newest, bit 0 for the newest itself. Example:
        // 0x5 marks the newest and the one 2 behind, so offset -2 is a duplicate. With 0x7FFFFFFF
        // the number 31 behind is missing, and moving on by 1 would push that gap out of the
        // window.
        uint64_t mask;
        int offset; // from the newest
        ReliableVerdict verdict;
        // With width 32 only the low 32 bits count: 0xFFFFFFFF moved on by 1 stays 0xFFFFFFFF and
        // does not grow a 33rd bit. A refused number leaves the mask as it was.
        uint64_t maskAfter;
    };
    const Case cases[] = {
        {"32 ahead, all older received", 32, 0xFFFFFFFF, 32, ReliableVerdict::Accept, 1},
        {"33 ahead", 32, 0xFFFFFFFF, 33, ReliableVerdict::TooFarAhead, 0xFFFFFFFF},
        {"1 ahead", 32, 0xFFFFFFFF, 1, ReliableVerdict::Accept, 0xFFFFFFFF},
        {"ahead past an unreceived one", 32, 0x7FFFFFFF, 1, ReliableVerdict::WouldLoseUnreceived, 0x7FFFFFFF},
        {"32 behind in mode 1", 32, 0xFFFFFFFF, -32, ReliableVerdict::TooOld, 0xFFFFFFFF},
        {"31 behind, missing", 32, 0x7FFFFFFF, -31, ReliableVerdict::Accept, 0xFFFFFFFF},
        {"64 behind in mode 2", 64, ~0ull, -64, ReliableVerdict::TooOld, ~0ull},
        {"63 behind in mode 2, missing", 64, ~0ull >> 1, -63, ReliableVerdict::Accept, ~0ull},
        {"64 ahead in mode 2", 64, ~0ull, 64, ReliableVerdict::Accept, 1},
        {"65 ahead in mode 2", 64, ~0ull, 65, ReliableVerdict::TooFarAhead, ~0ull},
        {"duplicate of the newest", 32, 0xFFFFFFFF, 0, ReliableVerdict::Duplicate, 0xFFFFFFFF},
        {"duplicate behind", 32, 0x5, -2, ReliableVerdict::Duplicate, 0x5},
    };
    for (const Case& c : cases)
    {
        Window w(c.width);
        w.c.newestReliableReceived = 65530; // the newest near the wrap
        w.c.receiveMask = c.mask;
        // The cast wraps at 65536: offset 32 gives 65562, which becomes 26. A plain comparison
        // would take 26 for older than 65530, so these rows also prove the wrapped distance.
        const uint16_t sequence = uint16_t(65530 + c.offset);
        EXPECT_EQ(w.c.CheckReliable(sequence, false), c.verdict) << c.name;
        EXPECT_EQ(w.c.receiveMask, c.mask) << c.name << ": the check pass records nothing";
        // The second pass records. It is called for refused numbers too, to show that they change
        // neither the mask nor the newest number.
        w.c.CheckReliable(sequence, true);
        EXPECT_EQ(w.c.receiveMask, c.maskAfter) << c.name;
        // Only an accepted number from ahead becomes the newest. One accepted from behind fills
        // its bit and leaves the newest in place.
        EXPECT_EQ(w.c.newestReliableReceived,
                  c.offset > 0 && c.verdict == ReliableVerdict::Accept ? sequence : 65530)
            << c.name;
    }
}

// Unlike the reliable window, this one never refuses a jump ahead or a number too old for the
// mask. Only a number whose bit is already set is refused.
TEST(TransportReliability, PacketWindow)
{
    LogCapture log;
    struct Case
    {
        const char* name;
        uint32_t mask;
        int offset;
        bool accepted;
        // The numbers skipped by a jump: distance less 1, capped at 32. A gap of 5 skips 4, and
        // the mask becomes 0xFFFFFFFF shifted by 5 with bit 0 set, 0xFFFFFFE1. A jump of 1000
        // skips 999 and counts 32.
        uint32_t lost;
        uint32_t maskAfter;
    };
    const Case cases[] = {
        {"next", 0xFFFFFFFF, 1, true, 0, 0xFFFFFFFF},
        {"a gap of 5", 0xFFFFFFFF, 5, true, 4, 0xFFFFFFE1},
        {"32 ahead", 0xFFFFFFFF, 32, true, 31, 1},
        {"a jump past the window counts at most 32", 0xFFFFFFFF, 1000, true, 32, 1},
        {"the newest again", 0xFFFFFFFF, 0, false, 0, 0xFFFFFFFF},
        {"older, marked", 0xFFFFFFFF, -3, false, 0, 0xFFFFFFFF},
        {"older, not marked", 0xFFFFFFF7, -3, true, 0, 0xFFFFFFFF},
        {"32 older", 0xFFFFFFFF, -32, true, 0, 0xFFFFFFFF},
        {"100 older", 0xFFFFFFFF, -100, true, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases)
    {
        Window w(32);
        w.c.newestPacket = 65520;
        w.c.packetMask = c.mask;
        // Starts at a value that no row expects, so an accepted packet that left it unwritten
        // would fail the comparison.
        uint32_t lost = 99;
        EXPECT_EQ(w.c.TakePacketSequence(uint16_t(65520 + c.offset), lost), c.accepted) << c.name;
        // For a refused packet the count has no agreed value, so it is not compared.
        if (c.accepted)
        {
            EXPECT_EQ(lost, c.lost) << c.name;
        }
        EXPECT_EQ(w.c.packetMask, c.maskAfter) << c.name;
    }
}

// A number is newer when it is 1 to 127 ahead, counted modulo 256. 3 against 250 is 9 ahead across
// the wrap; 129 against 2 is 127 ahead and still newer; 130 against 2 is 128 ahead and no longer
// is.
TEST(TransportReliability, SequencedNumbersCompareModulo256)
{
    EXPECT_TRUE(IsNewerNumber(3, 250));
    EXPECT_FALSE(IsNewerNumber(130, 2));
    EXPECT_TRUE(IsNewerNumber(129, 2));
    EXPECT_FALSE(IsNewerNumber(7, 7));
    EXPECT_TRUE(IsNewerNumber(0, 255));
}

TEST(TransportReliability, ResendTimeoutAndDropRatesAndSendInterval)
{
    Window w(32);
    w.c.smoothedRoundTrip = 100;
    w.c.sendInterval = 10;
    // 150 + 33 + 20 = 203 ms. With a round trip of 1000 the same sum is 1553, which the ceiling
    // cuts to 1200.
    EXPECT_EQ(w.c.ResendTimeout(), uint32_t(100 * 1.5 + 33 * 1.0 + 2 * 10));
    w.c.smoothedRoundTrip = 1000;
    EXPECT_EQ(w.c.ResendTimeout(), 1200u) << "the ceiling";

    // Round trip: the hold time is not counted; smoothing by 0.875 and 0.125.
    w.c.smoothedRoundTrip = 80;
    // The sample is now less the echoed time less the hold time: 5000 - 4800 - 40 = 160. The
    // smoothed value becomes 70 + 20 = 90.
    w.c.TakeRoundTrip(5000, 777, 4800, 40);
    EXPECT_EQ(w.c.smoothedRoundTrip, uint32_t(80 * 0.875 + 160 * 0.125));
    EXPECT_EQ(w.c.smallestRoundTrip, 160u);
    // Half of the 160 sample is taken as the one-way time, so the offset is 5000 - 80 - 777 =
    // 4143. It changes only together with a smaller sample, which is why the 290 sample below
    // leaves it alone.
    EXPECT_EQ(w.c.clockOffset, int32_t(5000 - 80 - 777));
    EXPECT_EQ(w.c.peerPingClock, 777u);
    w.c.TakeRoundTrip(6000, 900, 5700, 10); // 290: not the smallest
    EXPECT_EQ(w.c.smallestRoundTrip, 160u);
    EXPECT_EQ(w.c.clockOffset, int32_t(5000 - 80 - 777));
    // 10 ms elapsed against a hold of 50 would wrap to a huge unsigned number if it were simply
    // subtracted.
    w.c.TakeRoundTrip(7000, 950, 6990, 50); // hold longer than the elapsed time: sample 0
    EXPECT_EQ(w.c.smallestRoundTrip, 0u);
    w.c.TakeRoundTrip(8000, 960, 0, 0); // no echo yet: no sample
    EXPECT_EQ(w.c.smallestRoundTrip, 0u);

    // Drop rates, per cent; loss only once more than 100 packets are expected.
    w.c.messageBytesReceived = 1000;
    w.c.messageBytesDropped = 75;
    w.c.packetsExpected = 100;
    w.c.packetsLost = 50;
    // 75 of 1000 bytes is 7.5 per cent, truncated to 7. Exactly 100 expected packets are not
    // enough for a loss rate, so the packet counts stay and go on adding up.
    w.c.ComputeDropRates();
    EXPECT_EQ(w.c.overflowRate, 7);
    EXPECT_EQ(w.c.lossRate, 0);
    EXPECT_EQ(w.c.packetsExpected, 100u);
    w.c.messageBytesReceived = 10;
    w.c.packetsExpected = 200;
    w.c.packetsLost = 13;
    // 13 of 200 packets is 6.5 per cent, truncated to 6, and the expected count starts again from
    // 0. The overflow rate of 0 shows that the 75 bytes dropped earlier are no longer counted.
    w.c.ComputeDropRates();
    EXPECT_EQ(w.c.overflowRate, 0);
    EXPECT_EQ(w.c.lossRate, 6);
    EXPECT_EQ(w.c.packetsExpected, 0u);
    w.c.packetsExpected = 300;
    w.c.packetsLost = 300;
    w.c.ComputeDropRates(); // no bytes received: the loss rate stays
    EXPECT_EQ(w.c.lossRate, 6);

    // The send interval grows by 1.5 (doubling when that changes nothing) and shrinks by 0.875.
    w.c.sendInterval = 1;
    // One rate above the limit is enough to slow down: 6 grows the interval from either argument,
    // while 5 and 5 together still let it shrink.
    EXPECT_TRUE(w.c.TakePeerRates(6, 0));
    EXPECT_EQ(w.c.sendInterval, 2u) << "1 x 1.5 truncates to 1: doubled";
    w.c.sendInterval = 100;
    EXPECT_TRUE(w.c.TakePeerRates(0, 6));
    EXPECT_EQ(w.c.sendInterval, 150u);
    EXPECT_TRUE(w.c.TakePeerRates(5, 5));
    // 150 x 0.875 = 131.25, truncated. Below, 11 x 0.875 gives 9, which is raised to 10.
    EXPECT_EQ(w.c.sendInterval, 131u);
    w.c.sendInterval = 11;
    EXPECT_TRUE(w.c.TakePeerRates(0, 0));
    EXPECT_EQ(w.c.sendInterval, 10u) << "not below the tick";
    w.c.sendInterval = 1500;
    // The new interval is stored even when the result is false. An engine that gets false closes
    // the connection, as the ping test further down shows.
    EXPECT_FALSE(w.c.TakePeerRates(9, 9));
    EXPECT_EQ(w.c.sendInterval, 2250u);
}

TEST(TransportReliability, SendSlotIsUsedOnlyByADatagramThatLeaves)
{
    LogCapture log;
    EnginePair pair(ProfileWithChannels({ChannelKind::ReliableOrdered}));
    const uint16_t id = pair.Connect();
    ASSERT_EQ(pair.a.Slot(id).state.load(), kStateConnected);
    TransportConnection& c = pair.a.Connection(id);
    c.sendInterval = 10;
    pair.Step();
    pair.Step();
    DrainReceived(pair.a);
    // Passes at the connection's turn that send nothing keep the turn.
    pair.socketA.sent.clear();
    // With nothing queued the pass must not use up the turn, or the message queued 3 ms later
    // would have to wait for the next one.
    pair.a.UpdatePhase();
    ASSERT_TRUE(pair.socketA.sent.empty());
    pair.clock.now += 3;
    pair.a.UpdatePhase();
    ASSERT_TRUE(pair.socketA.sent.empty());
    // A message queued after them goes at once; the next waits a whole interval from it.
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, "a", 1));
    pair.a.UpdatePhase();
    EXPECT_EQ(pair.socketA.sent.size(), 1u);
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, "b", 1));
    pair.clock.now += 9;
    pair.a.UpdatePhase();
    EXPECT_EQ(pair.socketA.sent.size(), 1u);
    uint32_t due = 0;
    ASSERT_TRUE(pair.a.NextSendDue(due));
    // "a" went out 9 ms ago with an interval of 10, so the turn for "b" is 1 ms away.
    EXPECT_EQ(due, pair.clock.now + 1);
    pair.clock.now += 1;
    pair.a.UpdatePhase();
    EXPECT_EQ(pair.socketA.sent.size(), 2u);
    // Long after the last send the turn starts from now: no burst catches up.
    pair.Step(0);
    pair.Step(0);
    // 200 ms is twenty intervals of 10. If the unused turns were saved up, each of the three
    // passes below would send its message at the same clock time; only one may.
    pair.clock.now += 200;
    pair.socketA.sent.clear();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(pair.a.QueueMessage(id, 0, "c", 1));
        pair.a.UpdatePhase();
    }
    // System commands (keep-alive pings) go beside the turns.
    size_t data = 0;
    // A message packet starts with the receiver's connection id, which is not zero. Datagrams
    // whose first two bytes are both zero are the system commands and are left out of the count.
    for (const Datagram& d : pair.socketA.sent)
        data += d.bytes[0] != 0 || d.bytes[1] != 0;
    EXPECT_EQ(data, 1u);
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

TEST(TransportReliability, IntervalPastTheSilenceLimitClosesOnAPing)
{
    LogCapture log;
    EnginePair pair(ProfileWithChannels({ChannelKind::Reliable}));
    const uint16_t id = pair.Connect();
    ASSERT_EQ(pair.a.Slot(id).state.load(), kStateConnected);
    // Still connected at 1900. One report of a bad rate makes it 1900 x 1.5 = 2850, past the
    // silence limit.
    pair.a.Connection(id).sendInterval = 1900;
    TransportConnection& b = pair.b.Connection(1);
    uint8_t ping[kPingLength];
    PingFields fields = {};
    // One past the newest packet, so that the ping is not refused as a duplicate. The ids and both
    // session ids are likewise taken from the live connections, to make it pass for one that B
    // sent.
    fields.packetSequence = uint16_t(pair.a.Connection(id).newestPacket + 1);
    fields.sessionId = b.sessionId;
    fields.senderId = 1;
    fields.receiverId = id;
    fields.overflowRate = 50;
    fields.receiverSessionId = pair.a.Connection(id).sessionId;
    WritePing(ping, fields);
    pair.socketA.Put(std::vector<uint8_t>(ping, ping + kPingLength), pair.socketB.GetBoundAddress());
    int budget = 10;
    pair.a.ReceivePhase(budget);
    EXPECT_EQ(pair.a.Slot(id).state.load(), kStateDisconnectedUnreported);
    EXPECT_EQ(pair.a.Slot(id).reason, kTransportTimedOut);
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

// 41 messages meet a send window of 32. The test then acknowledges by hand to show which
// acknowledgements free places in it.
TEST(TransportReliability, SenderWindowAndAcknowledgements)
{
    LogCapture log;
    EnginePair pair(ProfileWithChannels({ChannelKind::ReliableOrdered, ChannelKind::Unreliable}));
    const uint16_t id = pair.Connect();
    TransportConnection& c = pair.a.Connection(id);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(pair.a.QueueMessage(id, 0, "r", 1));
    ASSERT_TRUE(pair.a.QueueMessage(id, 1, "u", 1));
    pair.socketA.sent.clear();
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    EXPECT_EQ(c.inFlight, 32);
    const uint16_t newest = c.outgoingReliable;
    // The 33rd reliable message has left the queue but found no place in the window, so it is
    // parked here. That leaves 7 reliable messages and the unreliable one queued, 8 in all, and
    // none of them may overtake it.
    ASSERT_NE(c.pending, nullptr);
    EXPECT_EQ(c.pending->channel, 0);
    EXPECT_EQ(pair.a.Slot(id).sendQueue.count, 8u) << "the unreliable message waits behind";

    // Nothing more goes out while the window is full.
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    EXPECT_EQ(c.outgoingReliable, newest);

    // An ack far behind is ignored with a line; mask bits past the flight change nothing.
    const size_t lines = LogCapture::Records().size();
    pair.a.Timers().Remove(&c);
    // Builds a packet of only the 12-byte head: connection id, packet number, session id,
    // acknowledged number and mask. The packet number follows the newest one received, so each
    // call gets past the duplicate check and the acknowledgement is what is tested.
    auto ackPacket = [&](uint16_t ackSequence, uint32_t mask)
    {
        std::vector<uint8_t> packet(12);
        PutU16(packet.data(), id);
        PutU16(packet.data() + 2, uint16_t(c.newestPacket + 1));
        PutU16(packet.data() + 4, c.peerSessionId);
        PutU16(packet.data() + 6, ackSequence);
        PutU32(packet.data() + 8, mask);
        pair.socketA.Put(packet, pair.socketB.GetBoundAddress());
        int budget = 10;
        pair.a.ReceivePhase(budget);
    };
    ackPacket(uint16_t(newest - 513), 0xFFFFFFFF);
    EXPECT_EQ(c.inFlight, 32);
    EXPECT_GT(LogCapture::Records().size(), lines);
    // Mask bits count backwards from the acknowledged number, with bit 0 for that number itself.
    // Here it is the oldest in flight, so bit 0 clear and the rest set names only numbers from
    // before the flight.
    ackPacket(uint16_t(newest - 31), 0xFFFFFFFE); // bit 0 would be the oldest; bits 1.. lie past the flight
    EXPECT_EQ(c.inFlight, 32);
    // The newest acknowledged alone frees nothing; the oldest then frees the run.
    ackPacket(newest, 1);
    EXPECT_EQ(c.inFlight, 32);
    // The flight is measured from the oldest unacknowledged message to the newest. Acknowledging
    // the oldest moves its start by 1, to 31, because the next one is still open.
    ackPacket(uint16_t(newest - 31), 1);
    EXPECT_EQ(c.inFlight, 31);
    ackPacket(newest, 0xFFFFFFFF);
    EXPECT_EQ(c.inFlight, 0);

    pair.socketA.sent.clear();
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    // The parked message and the 7 queued reliable ones. The unreliable message goes out too but
    // takes no place in the window.
    EXPECT_EQ(c.inFlight, 8);
    EXPECT_EQ(pair.a.Slot(id).sendQueue.count, 0u);
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

TEST(TransportReliability, ResendsRepeatTheBytesAndAllCostKindsResendAfterTwentyMs)
{
    EnginePair pair(ProfileWithChannels({ChannelKind::AllCostReliable, ChannelKind::ReliableOrdered}));
    const uint16_t id = pair.Connect();
    TransportConnection& c = pair.a.Connection(id);
    // With the connection itself out of the timers, the datagrams counted below come from the
    // queued message and its resend.
    pair.a.Timers().Remove(&c);
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, "urgent", 6));
    pair.socketA.sent.clear();
    pair.clock.now += 20;
    const uint32_t sentAt = pair.clock.now;
    pair.a.UpdatePhase();
    ASSERT_EQ(pair.socketA.sent.size(), 1u);
    // Leaves out the 12 bytes of packet header and acknowledgement block, which belong to the
    // datagram and may differ on a resend. From there on the bytes must match exactly.
    const std::vector<uint8_t> first(pair.socketA.sent[0].bytes.begin() + 12,
                                     pair.socketA.sent[0].bytes.end());
    EXPECT_EQ(c.window[c.newestIndex]->timerDue, sentAt + 20);
    pair.socketA.sent.clear();
    pair.clock.now = sentAt + 10;
    // Walks the clock in steps of 10 ms from 20 ms after the send. The limit of 100 ms makes a
    // resend that never comes fail the size check below instead of looping for ever.
    while (pair.socketA.sent.empty() && pair.clock.now < sentAt + 100)
    {
        pair.clock.now += 10;
        pair.a.UpdatePhase();
    }
    ASSERT_EQ(pair.socketA.sent.size(), 1u);
    EXPECT_LE(pair.clock.now - sentAt, 30u) << "20 ms, at most one slot late";
    const std::vector<uint8_t> again(pair.socketA.sent[0].bytes.begin() + 12,
                                     pair.socketA.sent[0].bytes.end());
    EXPECT_EQ(again, first);

    ASSERT_TRUE(pair.a.QueueMessage(id, 1, "plain", 5));
    pair.clock.now += 10;
    pair.a.UpdatePhase();
    // An ordinary reliable channel waits for the timeout computed from the round trip, not the
    // fixed 20 ms.
    EXPECT_EQ(c.window[c.newestIndex]->timerDue, pair.clock.now + c.ResendTimeout());
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

TEST(TransportReliability, ResendWithoutAPacketBufferTriesAgainNextTick)
{
    LogCapture log;
    ConnectionProfile profile = ProfileWithChannels({ChannelKind::Reliable});
    EnginePair pair(profile);
    const uint16_t id = pair.Connect();
    TransportConnection& c = pair.a.Connection(id);
    pair.a.Timers().Remove(&c);
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, "must arrive", 11));
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    pair.socketA.sent.clear();
    TransportMessage* message = c.window[c.newestIndex];
    ASSERT_NE(message, nullptr);

    // Take every send buffer away until the resend falls due.
    std::vector<PacketBuffer*> taken;
    // Empties the send pool completely, so the resend finds no buffer at the moment it falls due.
    while (PacketBuffer* buffer = pair.a.SendPackets().Take(100))
        taken.push_back(buffer);
    pair.clock.now = message->timerDue;
    pair.a.UpdatePhase();
    EXPECT_TRUE(message->inTimer) << "still waiting to be sent again";
    // One tick later, not a whole resend timeout: the message was never sent this time, so there
    // is no acknowledgement to wait for.
    EXPECT_EQ(message->timerDue, pair.clock.now + profile.TickLength);
    for (PacketBuffer* buffer : taken)
        buffer->Release();
    pair.clock.now = message->timerDue;
    pair.a.UpdatePhase();
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    ASSERT_FALSE(pair.socketA.sent.empty());
    const std::vector<uint8_t>& resent = pair.socketA.sent.back().bytes;
    // The text starts after the 12-byte packet head and 5 bytes of message head: channel, two
    // bytes of length and two of reliable number.
    EXPECT_EQ(std::string(resent.begin() + 12 + 5, resent.end()), "must arrive");
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

TEST(TransportReliability, OrderedRingAndFragmentIds)
{
    LogCapture log;
    EnginePair pair(ProfileWithChannels({ChannelKind::ReliableOrdered, ChannelKind::ReliableFragmented}));
    const uint16_t id = pair.Connect();
    TransportConnection& b = pair.b.Connection(1);
    uint16_t packetSequence = b.newestPacket;
    uint16_t reliable = 0;
    // Hands B one reliable message in a packet of its own. The length field counts its own 3 bytes
    // of channel and length, the 2 of the reliable number, the channel's fields and the text. A
    // refused message does not commit its reliable number, so the caller must take the number back
    // before the next send, as a peer that repeats it would.
    auto send = [&](uint8_t channel, std::vector<uint8_t> fields, const char* text)
    {
        std::vector<uint8_t> packet(12);
        PutU16(packet.data(), 1);
        PutU16(packet.data() + 2, ++packetSequence);
        PutU16(packet.data() + 4, pair.a.Connection(id).sessionId);
        PutU16(packet.data() + 6, 0);
        PutU32(packet.data() + 8, 0);
        const uint32_t length = 3 + 2 + uint32_t(fields.size()) + uint32_t(std::strlen(text));
        packet.push_back(channel);
        packet.push_back(uint8_t(length >> 8));
        packet.push_back(uint8_t(length));
        packet.push_back(uint8_t(++reliable >> 8));
        packet.push_back(uint8_t(reliable));
        packet.insert(packet.end(), fields.begin(), fields.end());
        packet.insert(packet.end(), text, text + std::strlen(text));
        pair.socketB.Put(packet, pair.socketA.GetBoundAddress());
        int budget = 10;
        pair.b.ReceivePhase(budget);
        return b.newestReliableReceived == reliable; // committed as the newest
    };
    DrainReceived(pair.b);
    EXPECT_TRUE(send(0, {2}, "second"));
    EXPECT_TRUE(Collect(pair.b, 1).empty()) << "waits for number 1";
    EXPECT_TRUE(send(0, {1}, "first"));
    EXPECT_EQ(Collect(pair.b, 1)[0], (std::vector<std::string>{"first", "second"}));
    // Number 3 is expected next. 3 + 66 = 69 lies outside the ring, while 68, at distance 65, is
    // the last number it can keep.
    EXPECT_FALSE(send(0, {uint8_t(3 + 66)}, "too far")) << "distance 66: refused without commit";
    EXPECT_TRUE(Collect(pair.b, 1).empty());
    --reliable;
    EXPECT_TRUE(send(0, {uint8_t(3 + 65)}, "far"));
    // A duplicate is refused, yet it is acknowledged again.
    b.pendingAcks = 0;
    --reliable;
    // The result is not checked: the repeated number already is the newest received, so it would
    // be true whether or not the message was taken.
    send(0, {uint8_t(3 + 65)}, "far again");
    EXPECT_EQ(b.pendingAcks, 3);
    EXPECT_TRUE(Collect(pair.b, 1).empty());

    // Fragmented ids: 1, 2 ... 255, then 1 again. A later message's fragments
    // wait until the one before is whole; beyond the look-ahead, or id 0, they
    // are discarded without commit.
    pair.b.Connection(1).channels[1].lastNumber = 254;
    // The fields are message id, fragment index and fragment count. With 254 as the last finished
    // id, 255 comes next, and after it 1, since 0 is never used.
    EXPECT_TRUE(send(1, {255, 0, 1}, "a"));
    EXPECT_TRUE(send(1, {2, 0, 1}, "c, kept while 1 is missing"));
    // Id 1 is now the message in turn, so its fragments are delivered as they arrive, even index 1
    // before index 0. Only fragments of later messages are held back.
    EXPECT_TRUE(send(1, {1, 1, 2}, "b1"));
    EXPECT_EQ(Collect(pair.b, 1)[1], (std::vector<std::string>{"a", "b1"}));
    // The second fragment completes id 1, which releases the kept id 2 at once and moves the last
    // number on to 2.
    EXPECT_TRUE(send(1, {1, 0, 2}, "b0"));
    EXPECT_EQ(Collect(pair.b, 1)[1], (std::vector<std::string>{"b0", "c, kept while 1 is missing"}));
    EXPECT_EQ(pair.b.Connection(1).channels[1].lastNumber, 2);
    // Counted from the last finished id, 2: id 67 is refused, and id 66, tried below, is the
    // furthest one kept.
    EXPECT_FALSE(send(1, {uint8_t(2 + 65), 0, 1}, "past the look-ahead"));
    --reliable;
    EXPECT_FALSE(send(1, {0, 0, 1}, "id 0"));
    --reliable;
    EXPECT_FALSE(send(1, {4, 1, 1}, "index outside its count"));
    --reliable;
    EXPECT_TRUE(send(1, {uint8_t(2 + 64), 0, 1}, "last of the look-ahead"));
    EXPECT_TRUE(Collect(pair.b, 1).empty());
    DrainReceived(pair.a);
}

TEST(TransportReliability, AKeptMessageNeedsNoFurtherRecordOnceCommitted)
{
    LogCapture log;
    EnginePair pair(ProfileWithChannels({ChannelKind::ReliableOrdered, ChannelKind::ReliableFragmented}));
    const uint16_t id = pair.Connect();
    TransportConnection& b = pair.b.Connection(1);
    uint16_t packetSequence = b.newestPacket;
    uint16_t reliable = 0;
    // Writes the same packet by hand as the test above. Here a false result means that B found no
    // record for the message and left its reliable number open.
    auto send = [&](uint8_t channel, std::vector<uint8_t> fields, const char* text)
    {
        std::vector<uint8_t> packet(12);
        PutU16(packet.data(), 1);
        PutU16(packet.data() + 2, ++packetSequence);
        PutU16(packet.data() + 4, pair.a.Connection(id).sessionId);
        PutU16(packet.data() + 6, 0);
        PutU32(packet.data() + 8, 0);
        const uint32_t length = 3 + 2 + uint32_t(fields.size()) + uint32_t(std::strlen(text));
        packet.push_back(channel);
        packet.push_back(uint8_t(length >> 8));
        packet.push_back(uint8_t(length));
        packet.push_back(uint8_t(++reliable >> 8));
        packet.push_back(uint8_t(reliable));
        packet.insert(packet.end(), fields.begin(), fields.end());
        packet.insert(packet.end(), text, text + std::strlen(text));
        pair.socketB.Put(packet, pair.socketA.GetBoundAddress());
        int budget = 10;
        pair.b.ReceivePhase(budget);
        return b.newestReliableReceived == reliable;
    };
    DrainReceived(pair.b);
    // Leaves the engine's message pool this many records.
    std::vector<TransportMessage*> held;
    // Takes records out of the pool until only the wanted number is free. They stay in held, and
    // giveBack must return them before the next step that needs a normal pool.
    auto leave = [&](uint32_t free)
    {
        while (pair.b.Messages().FreeCount() > free)
            held.push_back(pair.b.Messages().Take());
    };
    auto giveBack = [&]
    {
        for (TransportMessage* message : held)
            message->Release();
        held.clear();
    };

    // An ordered message in turn takes the last record: that record is what the application gets.
    leave(1);
    // If delivery needed a second record after the commit, the message would be acknowledged and
    // yet lost, because the peer would not send it again.
    EXPECT_TRUE(send(0, {1}, "first"));
    giveBack();
    EXPECT_EQ(Collect(pair.b, 1)[0], (std::vector<std::string>{"first"}));

    // A fragmented message kept while the one before was missing goes out with
    // it, though the one before took the last record.
    EXPECT_TRUE(send(1, {2, 0, 1}, "later"));
    leave(1);
    // The last record goes to "now". "later" can follow only because it still owns the record it
    // was stored in.
    EXPECT_TRUE(send(1, {1, 0, 1}, "now"));
    giveBack();
    EXPECT_EQ(Collect(pair.b, 1)[1], (std::vector<std::string>{"now", "later"}));

    // Without a record at all nothing is committed: the peer sends it again.
    leave(0);
    EXPECT_FALSE(send(0, {2}, "second"));
    giveBack();
    --reliable;
    // The same reliable number and the same ordered number are accepted now, which proves that the
    // failed attempt left no trace in either.
    EXPECT_TRUE(send(0, {2}, "second"));
    EXPECT_EQ(Collect(pair.b, 1)[0], (std::vector<std::string>{"second"}));
    DrainReceived(pair.a);
}

TEST(TransportReliability, SequencedChannelsKeepOnlyTheNewest)
{
    EnginePair pair(ProfileWithChannels({ChannelKind::UnreliableSequenced}));
    const uint16_t id = pair.Connect();
    TransportConnection& b = pair.b.Connection(1);
    uint16_t sequence = b.newestPacket;
    // Only queues a packet in B's socket, so several can wait for one ReceivePhase. With no
    // reliable channel in the profile the packet head is 6 bytes, without an acknowledgement
    // block. The length is written in one byte, so the text must stay short.
    auto send = [&](uint8_t number, const char* text)
    {
        std::vector<uint8_t> packet(6);
        PutU16(packet.data(), 1);
        PutU16(packet.data() + 2, ++sequence);
        PutU16(packet.data() + 4, pair.a.Connection(id).sessionId);
        packet.insert(packet.end(), {0, 0, uint8_t(4 + std::strlen(text)), number});
        packet.insert(packet.end(), text, text + std::strlen(text));
        pair.socketB.Put(packet, pair.socketA.GetBoundAddress());
    };
    DrainReceived(pair.b);
    b.channels[0].lastNumber = 250;
    // 3 is 9 ahead of 250 across the wrap and becomes the last number, against which the next two
    // are judged.
    send(3, "three");
    send(1, "one");   // older than 3
    send(131, "bad"); // 128 ahead of 3: not newer
    int budget = 10;
    pair.b.ReceivePhase(budget);
    EXPECT_EQ(Collect(pair.b, 1)[0], (std::vector<std::string>{"three"}));

    // The sender keeps only the newest of what was queued.
    pair.a.Timers().Remove(&pair.a.Connection(id));
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, "old", 3));
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, "new", 3));
    pair.socketA.sent.clear();
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    ASSERT_EQ(pair.socketA.sent.size(), 1u);
    const std::vector<uint8_t>& p = pair.socketA.sent[0].bytes;
    EXPECT_EQ(std::string(p.end() - 3, p.end()), "new");
    // One packet head, one message head and 3 bytes of text: "old" is not in the datagram at all.
    EXPECT_EQ(p.size(), 6u + 4u + 3u);
    DrainReceived(pair.a);
}

TEST(TransportReliability, AckOnlyPacketsFollowReliableData)
{
    EnginePair pair(ProfileWithChannels({ChannelKind::Reliable}));
    const uint16_t id = pair.Connect();
    // Without its timer entry B has no reason of its own to send, so what appears in its socket is
    // the acknowledgements.
    pair.b.Timers().Remove(&pair.b.Connection(1));
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, "r", 1));
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    pair.link.Carry(pair.socketA, pair.socketB);
    int budget = 10;
    pair.b.ReceivePhase(budget);
    EXPECT_EQ(pair.b.Connection(1).pendingAcks, 3);
    pair.socketB.sent.clear();
    std::vector<uint32_t> acks;
    // One second in steps of 10 ms. Three acknowledgements are done early in it, and the rest of
    // the time shows that no fourth one follows.
    for (int i = 0; i < 100; ++i, pair.clock.now += 10)
    {
        const size_t before = pair.socketB.sent.size();
        pair.b.UpdatePhase();
        if (pair.socketB.sent.size() > before)
            acks.push_back(pair.clock.now);
    }
    ASSERT_EQ(acks.size(), 3u);
    for (size_t i = 1; i < acks.size(); ++i)
        EXPECT_GT(acks[i] - acks[i - 1], 33u);
    EXPECT_EQ(pair.socketB.sent[0].bytes.size(), 12u) << "a header and its ack block only";
    DrainReceived(pair.a);
    DrainReceived(pair.b);
}

TEST(TransportReliability, CombiningSmallReliableMessages)
{
    EnginePair pair(ProfileWithChannels({ChannelKind::Reliable, ChannelKind::ReliableOrdered}));
    const uint16_t id = pair.Connect();
    // 96 bytes and the 5-byte message head make 101, one more than the 100 up to which messages
    // are combined.
    std::vector<uint8_t> big(100 - 5 + 1, 'b');
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(pair.a.QueueMessage(id, 0, "s", 1));
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, big.data(), uint32_t(big.size()))); // 101 bytes: never combined
    ASSERT_TRUE(pair.a.QueueMessage(id, 0, "t", 1));
    ASSERT_TRUE(pair.a.QueueMessage(id, 1, "o", 1)); // another channel
    pair.a.Timers().Remove(&pair.a.Connection(id));
    pair.socketA.sent.clear();
    pair.clock.now += 20;
    pair.a.UpdatePhase();
    ASSERT_EQ(pair.socketA.sent.size(), 1u);
    const std::vector<uint8_t>& p = pair.socketA.sent[0].bytes;
    std::vector<uint32_t> lengths;
    // The top bit of the length marks a combined message and has to be masked off before stepping
    // to the next one.
    for (uint32_t at = 12; at < p.size(); at += GetU16(p.data() + at + 1) & 0x7FFF)
        lengths.push_back(GetU16(p.data() + at + 1));
    // 1 + 10 combined, the remaining 3 combined, the big one alone, then "t" alone, and channel 1.
    const std::vector<uint32_t> expected = {0x8000 | (5 + 11 * 2), 0x8000 | (5 + 3 * 2), 101, 6, 7};
    // Each one-byte text costs 2 bytes inside a combined message, so 11 of them need 5 + 22 = 27
    // and the other 3 need 11. "t" has no neighbour to join: the big message stands before it and
    // another channel follows. "o" is 7 bytes, as its channel adds an ordered number.
    EXPECT_EQ(lengths, expected);
    pair.link.Carry(pair.socketA, pair.socketB);
    DrainReceived(pair.b);
    int budget = 10;
    pair.b.ReceivePhase(budget);
    auto got = Collect(pair.b, 1);
    // 14 times "s", the big message and "t": combined messages come out one by one again.
    EXPECT_EQ(got[0].size(), 16u);
    EXPECT_EQ(got[1], (std::vector<std::string>{"o"}));
    DrainReceived(pair.a);
}

TEST(TransportReliability, ImpairedLinkDeliversEveryReliableMessageInOrder)
{
    LogCapture log;
    ConnectionProfile profile = ProfileWithChannels(
        {ChannelKind::ReliableOrdered, ChannelKind::UnreliableSequenced, ChannelKind::ReliableFragmented});
    // Both limits are raised so that the loss made here neither slows the sender down through rate
    // reports nor ends the connection.
    profile.SilenceLimit = 20000;
    profile.PeerLossLimit = 50;
    EnginePair pair(profile);
    const uint16_t id = pair.Connect();
    ASSERT_EQ(pair.a.Slot(id).state.load(), kStateConnected);
    // Set only after connecting, so the handshake runs over an undisturbed link.
    pair.link.lossRate = 0.10;
    pair.link.duplicateRate = 0.05;
    pair.link.reorderWindow = 8;

    const int kOrdered = 3000;
    int queued = 0;
    int sequencedQueued = 0;
    uint8_t fragmentId = 0;
    int fragmentedSent = 0;
    std::vector<std::string> ordered;
    std::vector<int> sequenced;
    std::vector<std::string> whole;
    // One map is enough for all fragmented messages, since no fragment of a later message is
    // delivered before the current one is whole. Its order by index also puts the parts together
    // correctly whatever order they came in.
    std::map<int, std::string> parts;
    // The step limit turns a stalled transfer into a failed assertion below instead of an endless
    // run.
    for (int step = 0; step < 50000 && (int(ordered.size()) < kOrdered || int(whole.size()) < 20); ++step)
    {
        // Enough each step to keep the reliable window full.
        for (int k = 0; k < 8 && queued < kOrdered && pair.a.Slot(id).sendQueue.count < 64; ++k)
        {
            const std::string text = "m" + std::to_string(queued++);
            ASSERT_TRUE(pair.a.QueueMessage(id, 0, text.data(), uint32_t(text.size())));
        }
        {
            const std::string number = std::to_string(sequencedQueued++);
            pair.a.QueueMessage(id, 1, number.data(), uint32_t(number.size()));
        }
        if (fragmentedSent < 20 && step % 25 == 0)
        {
            // Ids run from 1 to 255 and skip 0, which the receiver refuses.
            fragmentId = fragmentId == 255 ? 1 : uint8_t(fragmentId + 1);
            const std::string message = "whole message " + std::to_string(fragmentedSent++);
            const uint8_t count = 3;
            // Rounded up, so three pieces always cover the text: 16 characters give (16 + 2) / 3 =
            // 6, cut into 6, 6 and 4.
            const size_t piece = (message.size() + count - 1) / count;
            for (uint8_t k = 0; k < count; ++k)
            {
                const std::string part = message.substr(k * piece, piece);
                pair.a.QueueMessage(id, 2, part.data(), uint32_t(part.size()), fragmentId, k, count);
            }
        }
        pair.Step(10);
        while (TransportMessage* message = pair.b.PopReceived())
        {
            if (message->flags & kMessageSequencedMarker)
            {
                if (TransportMessage* held = pair.b.TakeHeldMessage(1, message->channel))
                {
                    sequenced.push_back(std::stoi(Text(held)));
                    held->Release();
                }
            }
            else if (message->channel == 0)
                ordered.push_back(Text(message));
            else if (message->channel == 2)
            {
                // Fragments by index; the message is whole once every index arrived.
                parts[message->fragmentIndex] = Text(message);
                if (parts.size() == message->fragmentCount)
                {
                    std::string joined;
                    for (const auto& [index, part] : parts)
                        joined += part;
                    whole.push_back(joined);
                    parts.clear();
                }
            }
            message->Release();
        }
        DrainReceived(pair.a);
    }
    ASSERT_EQ(pair.a.Slot(id).state.load(), kStateConnected);
    ASSERT_EQ(int(ordered.size()), kOrdered);
    for (int i = 0; i < kOrdered; ++i)
        EXPECT_EQ(ordered[size_t(i)], "m" + std::to_string(i));
    // Strictly greater, so a duplicate fails as well as a step back. Gaps are allowed, as this
    // channel may lose messages.
    for (size_t i = 1; i < sequenced.size(); ++i)
        EXPECT_GT(sequenced[i], sequenced[i - 1]) << "sequenced numbers never go back";
    EXPECT_GT(sequenced.size(), 10u);
    ASSERT_EQ(whole.size(), 20u);
    for (size_t i = 0; i < whole.size(); ++i)
        EXPECT_EQ(whole[i], "whole message " + std::to_string(i));
    // Guards the test itself: over a link that lost nothing, the checks above would say nothing
    // about resending.
    EXPECT_GT(pair.b.Connection(1).packetsLostTotal, 0u) << "the link did lose packets";
}
