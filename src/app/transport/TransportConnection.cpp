/*
 * Keeps a connection's receive windows and turns its measurements into send timing. Packet numbers
 * and reliable message numbers go through separate windows over wrapping 16-bit sequences, where
 * bit 0 of a mask stands for the newest number and bit n for the one n behind it. Ping samples
 * feed the smoothed round trip, which together with the send interval sets the resend timeout. The
 * loss and overflow rates a peer reports lengthen or shorten that interval. The fields are plain
 * and unlocked, so calls on one connection must not overlap.
 */
#include "app/transport/TransportConnection.h"

#include "core/log/LogMessage.h"

#include <cstdio>

bool TransportConnection::TakePacketSequence(uint16_t sequence, uint32_t& lost)
{
    lost = 0;
    const uint16_t ahead = uint16_t(sequence - newestPacket);
    if (ahead >= 1 && ahead <= 32)
    {
        // From newest 100, number 103 is 3 ahead: 2 packets count as lost and the mask moves up by
        // 3. Bits 1 and 2 stay clear, so 102 and 101 are still accepted when they come late.
        lost = ahead - 1u;
        // Shifting a 32-bit value by 32 is undefined, hence the separate case.
        packetMask = ahead >= 32 ? 0 : packetMask << ahead;
        packetMask |= 1;
        newestPacket = sequence;
        return true;
    }
    if (ahead > 32 && ahead < 0x8000)
    {
        // A jump past the window: a bounded loss, so that one stray packet
        // cannot push the loss rate over the peer's limit.
        lost = 32;
        packetMask = 1;
        newestPacket = sequence;
        return true;
    }
    const uint16_t behind = uint16_t(newestPacket - sequence);
    if (behind == 0 || (behind < 32 && (packetMask & (1u << behind))))
    {
        LogMessage("Transport: a duplicate packet was dropped", 0, __FILE__, __LINE__, 4);
        return false;
    }
    if (behind < 32)
        packetMask |= 1u << behind;
    return true;
}

ReliableVerdict TransportConnection::CheckReliable(uint16_t sequence, bool commit)
{
    const uint32_t width = windowSize;
    // Shifting by 64 is undefined, so the full window takes its mask directly.
    const uint64_t widthMask = width == 64 ? ~0ull : ((1ull << width) - 1);
    const uint16_t ahead = uint16_t(sequence - newestReliableReceived);
    if (ahead >= 1 && ahead < 0x8000)
    {
        if (ahead > width)
        {
            LogMessage("Transport: a reliable message too far ahead was refused", 0, __FILE__, __LINE__, 4);
            return ReliableVerdict::TooFarAhead;
        }
        // The n oldest bits leave the window: each must stand for a message received.
        const uint64_t leaving = ahead >= width ? widthMask : (widthMask & ~(widthMask >> ahead));
        // With a width of 32 and a number 3 ahead, bits 29 to 31 leave. A clear bit among them is
        // a message that could no longer be accepted afterwards.
        if ((receiveMask & leaving) != leaving)
        {
            LogMessage("Transport: a reliable message ahead of unreceived ones was refused", 0, __FILE__,
                       __LINE__, 4);
            return ReliableVerdict::WouldLoseUnreceived;
        }
        if (commit)
        {
            receiveMask = ahead >= width ? 0 : (receiveMask << ahead) & widthMask;
            receiveMask |= 1;
            newestReliableReceived = sequence;
        }
        return ReliableVerdict::Accept;
    }
    const uint16_t behind = uint16_t(newestReliableReceived - sequence);
    if (behind >= width)
    {
        LogMessage("Transport: a reliable message too old was refused", 0, __FILE__, __LINE__, 4);
        return ReliableVerdict::TooOld;
    }
    if (receiveMask & (1ull << behind))
        return ReliableVerdict::Duplicate;
    if (commit)
        receiveMask |= 1ull << behind;
    return ReliableVerdict::Accept;
}

uint32_t TransportConnection::ResendTimeout() const
{
    // A round trip of 100, an ack spacing of 33 and an interval of 10 give 150 + 33 + 20 = 203.
    const double timeout =
        smoothedRoundTrip * kResendRoundTrip + profile->AckSpacing * kResendAckSpacing + 2.0 * sendInterval;
    const uint32_t computed = timeout >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(timeout);
    return computed < profile->ResendCeiling ? computed : profile->ResendCeiling;
}

void TransportConnection::TakeRoundTrip(uint32_t arrival, uint32_t sendClock, uint32_t echoedClock,
                                        uint32_t holdTime)
{
    peerPingClock = sendClock;
    peerPingArrival = arrival;
    if (echoedClock == 0)
        return;
    const uint32_t elapsed = arrival - echoedClock;
    const uint32_t sample = holdTime < elapsed ? elapsed - holdTime : 0;
    smoothedRoundTrip = uint32_t(smoothedRoundTrip * kSmoothingKeep + sample * kSmoothingTake);
    // The shortest sample bounds the one-way delay most tightly, so it alone moves the offset; a
    // peer clock value plus clockOffset is local time.
    if (sample <= smallestRoundTrip)
    {
        smallestRoundTrip = sample;
        clockOffset = int32_t(arrival - sample / 2 - sendClock);
    }
}

void TransportConnection::ComputeDropRates()
{
    if (messageBytesReceived == 0)
    {
        overflowRate = 0;
        return;
    }
    const double overflow = double(messageBytesDropped) / double(messageBytesReceived) * kRateScale;
    overflowRate = overflow >= 255.0 ? 255 : uint8_t(overflow);
    messageBytesDropped = 0;
    messageBytesReceived = 0;
    // Loss accumulates over several calls until more than 100 packets were expected, so a handful
    // of packets cannot swing the rate.
    if (packetsExpected > 100)
    {
        const double loss = double(packetsLost) / double(packetsExpected) * kRateScale;
        lossRate = loss >= 255.0 ? 255 : uint8_t(loss);
        packetsLost = 0;
        packetsExpected = 0;
    }
}

bool TransportConnection::TakePeerRates(uint8_t peerOverflow, uint8_t peerLoss)
{
    peerOverflowRate = peerOverflow;
    peerLossRate = peerLoss;
    if (peerOverflow > profile->PeerOverflowLimit || peerLoss > profile->PeerLossLimit)
    {
        const uint32_t grown = uint32_t(sendInterval * kIntervalGrowth);
        // Truncation can swallow the growth: 1 x 1.5 is 1 again, so the interval doubles instead.
        sendInterval = grown == sendInterval ? 2 * sendInterval : grown;
    }
    else
    {
        const uint32_t shrunk = uint32_t(sendInterval * kSmoothingKeep);
        sendInterval = shrunk < profile->TickLength ? profile->TickLength : shrunk;
    }
    return sendInterval <= profile->SilenceLimit;
}
