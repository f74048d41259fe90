#pragma once

#include "app/transport/TransportConfig.h"
#include "app/transport/TransportMessage.h"
#include "app/transport/TransportServices.h"
#include "core/sync/FullFence.h"
#include "platform/network/NetAddress.h"

#include <atomic>
#include <cstdint>

// The word a connection's slot shares between the application and the engine.
enum ConnectionState : uint32_t
{
    kStateClaimed = 0,
    kStateFree = 1,
    kStateDisconnecting = 2,
    kStateDisconnectedUnreported = 3,
    kStateConnecting = 4,
    kStateConnectedUnreported = 8,
    kStateConnected = 12,
    kStateAcceptedUnconfirmed = 20,
};

// Every store that hands a connection to the other thread is preceded by a full fence.
inline void StoreConnectionState(std::atomic<uint32_t>& word, uint32_t value)
{
    // The fence orders the stores before it as the protocol asks; release
    // and acquire say the same to tools that cannot see fences.
    FullFence();
    word.store(value, std::memory_order_release);
}

// The least application side of a connection: its state word, the reason of
// its close and its send queue.
struct ConnectionSlot
{
    std::atomic<uint32_t> state{kStateFree};
    uint8_t reason = 0;
    TransportMessageQueue sendQueue;
};

// What the network thread last measured of a connection, for the application
// thread to read while the connection is connected.
struct ConnectionStatistics
{
    std::atomic<uint32_t> roundTrip{0};
    std::atomic<uint32_t> lostTotal{0};
    std::atomic<uint32_t> sentInPingInterval{0};
    std::atomic<uint32_t> receivedInPingInterval{0};
    // False until the peer's first ping arrived.
    std::atomic<bool> peerClockKnown{false};
    std::atomic<int32_t> clockOffset{0};

    void Clear()
    {
        roundTrip.store(0, std::memory_order_relaxed);
        lostTotal.store(0, std::memory_order_relaxed);
        sentInPingInterval.store(0, std::memory_order_relaxed);
        receivedInPingInterval.store(0, std::memory_order_relaxed);
        peerClockKnown.store(false, std::memory_order_relaxed);
        clockOffset.store(0, std::memory_order_relaxed);
    }
};

enum ConnectionMode : int32_t
{
    kModeDirect = 1,
    kModeRelayJoinPending = 4,
    kModeRelayed = 12,
};

constexpr uint32_t kReorderRingSize = 66;

struct ChannelState
{
    uint8_t kind = 0;
    uint8_t flags = 0;
    uint8_t headerSize = 3;
    uint8_t outgoingOrder = 0;
    // Last sequenced or ordered number, or the last fragmented-message id.
    uint8_t lastNumber = 0;
    uint8_t fragmentsRemaining = 0;
    uint8_t ringHead = 0;
    uint8_t nextExpected = 1;
    // The newest received message of a sequenced channel; the application takes
    // it by exchange when it reads the channel's notice.
    std::atomic<TransportMessage*> held{nullptr};
    TransportMessage* heldOutgoing = nullptr;
    TransportMessage* ring[kReorderRingSize] = {};
};

// The fixed factors of round-trip smoothing, resend timing, interval growth and rate scale.
constexpr double kSmoothingKeep = 0.875;  // S1, also the shrink of the send interval
constexpr double kSmoothingTake = 0.125;  // S2
constexpr double kResendRoundTrip = 1.5;  // R1
constexpr double kResendAckSpacing = 1.0; // R2
constexpr double kIntervalGrowth = 1.5;   // G
constexpr double kRateScale = 100.0;      // K

enum class ReliableVerdict
{
    Accept,
    Duplicate,
    TooFarAhead,
    TooOld,
    WouldLoseUnreceived,
};

struct TransportConnection
{
    TransportConnection* timerPrevious = nullptr;
    TransportConnection* timerNext = nullptr;
    uint32_t timerDue = 0;
    uint32_t timerSlot = 0;
    uint8_t timerList = 0; // 0 none, 1 connect retry, 2 ping

    uint16_t id = 0;
    ConnectionSlot* slot = nullptr;
    uint16_t remoteId = 0;
    uint16_t peerSessionId = 0;
    ChannelState* channels = nullptr;
    uint8_t channelCount = 0;
    NetAddress peerAddress;

    uint32_t lastReceiveTime = 0;
    uint32_t resetReceiveTime = 0;

    uint32_t smoothedRoundTrip = 0;
    uint32_t smallestRoundTrip = 0xFFFFFFFFu;
    uint32_t peerPingClock = 0;
    uint32_t peerPingArrival = 0;
    int32_t clockOffset = 0;
    uint32_t statisticsResetTime = 0;

    uint8_t overflowRate = 0;
    uint8_t lossRate = 0;
    uint8_t peerOverflowRate = 0;
    uint8_t peerLossRate = 0;
    uint32_t messageBytesReceived = 0;
    uint32_t messageBytesDropped = 0;
    uint8_t packetsSentSincePing = 0;
    uint32_t packetsSentAtPing = 0;
    uint32_t packetsExpected = 0;
    uint32_t packetsLost = 0;
    uint32_t packetsLostTotal = 0;
    uint8_t packetsReceivedSincePing = 0;
    uint32_t packetsReceivedAtPing = 0;

    uint32_t sendInterval = 10;
    uint32_t nextSendTime = 0;
    uint32_t fastPingBudget = 32;

    uint16_t packetSequence = 0;
    uint16_t sessionId = 0;
    uint16_t newestReliableReceived = 0;
    uint16_t outgoingReliable = 0;
    uint32_t lastSendTime = 0;
    uint32_t lastAckTime = 0;
    uint8_t pendingAcks = 0;

    uint32_t packetMask = 0;
    uint16_t newestPacket = 0;
    bool packetWindowValid = false;

    int32_t connectAttempts = 0;

    PacketBuffer* packet = nullptr;
    uint16_t headerSize = 6;
    uint16_t headerOffset = 0;
    // Bytes each datagram counts besides its messages; the application reads it.
    std::atomic<uint16_t> overhead{14};
    TransportMessage* pending = nullptr;

    uint8_t relayCredentials[16] = {};
    uint16_t relayNodeNumber = 0;
    int32_t mode = kModeDirect;
    uint8_t relayJoinAttempts = 0;
    uint16_t relayIdA = 0;
    uint16_t relayIdB = 0;
    bool alternativeUsed = false;
    NetAddress alternativeAddress;
    bool hasAlternative = false;

    const ConnectionProfile* profile = nullptr;

    uint8_t inFlight = 0;
    uint8_t newestIndex = 31;
    uint8_t windowSize = 32;
    TransportMessage* window[64] = {};
    uint8_t acknowledged[64] = {};
    uint64_t receiveMask = ~0ull;
    // Used while the connection goes through a relay; no limit until set.
    BandwidthLimiter bandwidth;
    ConnectionStatistics statistics;

    bool IsRelayed() const { return mode == kModeRelayed; }
    uint32_t State() const { return slot->state.load(std::memory_order_acquire); }

    // The packet window of the receive side: false for a duplicate. lost says
    // how many packets the gap counts as lost.
    bool TakePacketSequence(uint16_t sequence, uint32_t& lost);
    // The reliable window's rule for sequence S; commit records it.
    ReliableVerdict CheckReliable(uint16_t sequence, bool commit);
    uint32_t ReliableWidth() const { return windowSize; }
    // min(ResendCeiling, rtt x R1 + AckSpacing x R2 + 2 x interval).
    uint32_t ResendTimeout() const;
    // The ping's round-trip sample and clock offset.
    void TakeRoundTrip(uint32_t arrival, uint32_t sendClock, uint32_t echoedClock, uint32_t holdTime);
    // The own rates, computed when a ping goes out.
    void ComputeDropRates();
    // The peer's rates move the send interval; false when it passed SilenceLimit.
    bool TakePeerRates(uint8_t peerOverflow, uint8_t peerLoss);
};

// Sequence numbers of one byte, newer means 1 to 127 ahead.
inline bool IsNewerNumber(uint8_t number, uint8_t last)
{
    const uint8_t ahead = uint8_t(number - last);
    return ahead >= 1 && ahead <= 127;
}
