#pragma once

#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdint>

// Every block of the UDP transport: configuration lists, pools, queues.
constexpr MemoryCategory kTransportCategory = MemoryCategory(80);

// Transport blocks go through these so that a layout's or a pool's tear-down
// can be checked: the live count falls back to where it was.
void* TransportAllocate(uint32_t size);
void TransportFree(void* block);
int64_t TransportLiveBlocks();

// Channel flag bits; a kind's flags and header size come from the fixed table.
enum ChannelFlags : uint8_t
{
    kChannelReliable = 0x01,
    kChannelFragmented = 0x02,
    kChannelSequenced = 0x04,
    kChannelOrdered = 0x08,
    kChannelAllCost = 0x10,
};

// The nine kinds every peer shares. No kind combines fragmented with sequenced
// or ordered: the send path writes fragment bytes where the receive path would
// look for the order byte.
enum class ChannelKind : uint8_t
{
    Unreliable = 0,
    UnreliableSequenced = 1,
    UnreliableOrdered = 2,
    Reliable = 3,
    ReliableOrdered = 4,
    ReliableSequenced = 5,
    ReliableFragmented = 6,
    AllCostReliable = 7,
    UnreliableFragmented = 8,
};
constexpr int kChannelKindCount = 9;

struct ChannelKindInfo
{
    uint8_t flags;
    uint8_t headerSize;
};

// 3 bytes, +2 reliable, +3 fragmented, else +1 sequenced or ordered.
constexpr uint8_t MessageHeaderSize(uint8_t flags)
{
    return uint8_t(
        3 + ((flags & kChannelReliable) ? 2 : 0) +
        ((flags & kChannelFragmented) ? 3 : ((flags & (kChannelSequenced | kChannelOrdered)) ? 1 : 0)));
}

// A kind of 9 or more logs and counts as kind 0.
const ChannelKindInfo& GetChannelKindInfo(uint8_t kind);

struct TransportOptions
{
    uint32_t firstValue = 10;
    uint8_t threadingMode = 0; // above 2 counts as 0
    uint16_t receivePoolSize = 1024;
    uint16_t sendPoolSize = 1024;
    uint16_t packetBufferSize = 2000;

    uint8_t EffectiveThreadingMode() const { return threadingMode > 2 ? 0 : threadingMode; }
};

constexpr uint16_t kMinimumDatagramSize = 28;
constexpr uint16_t kMaxChannelCount = 254;

class ConnectionProfile
{
public:
    ConnectionProfile() = default;
    ConnectionProfile(const ConnectionProfile& other);
    ConnectionProfile& operator=(const ConnectionProfile& other);
    ~ConnectionProfile();

    // The index of the new channel, or 0 (logged) when 254 exist.
    uint8_t AddChannel(uint8_t kind);
    // The kind of a channel; beyond the last logs the bounds and answers 0.
    uint8_t GetChannel(uint32_t index) const;
    uint32_t GetChannelCount() const { return m_ChannelCount; }
    const uint8_t* GetChannels() const { return m_Channels; }
    void SetWideAcks(bool wide);
    bool SetMaxDatagramSize(uint32_t size);

    uint16_t MaxDatagramSize = 1500;
    uint16_t FragmentPayload = 500;
    uint32_t ResendCeiling = 1200;
    uint32_t SilenceLimit = 2000;
    uint32_t HandshakeRetryDelay = 2000;
    uint32_t KeepAliveDelay = 500;
    uint32_t QuickKeepAliveDelay = 100;
    uint32_t RelayJoinRetryDelay = 5000;
    uint32_t RelayKeepAliveDelay = 5000;
    uint32_t UrgentResendDelay = 20;
    uint32_t AckMode = 0;
    uint8_t WideAcks = 0;
    uint8_t SecondFlag = 0;
    uint8_t PeerLossLimit = 5;
    uint8_t PeerOverflowLimit = 5;
    uint8_t HandshakeAttempts = 10;
    uint32_t AckSpacing = 33;
    uint32_t TickLength = 10;
    uint16_t BundleSizeLimit = 100;
    uint16_t BundleCountLimit = 10;
    uint16_t SendQueueLimit = 1024;
    uint16_t WebSocketReceiveBuffer = 0;

    // Set by Prepare: the checksum peers compare and the longest timer.
    uint32_t Checksum = 0;
    uint32_t LongestTimer = 0;

    // The copy a host keeps: TickLength 0 becomes 10 (logged), then the
    // checksum and the longest timer are computed.
    void Prepare();

private:
    uint8_t* m_Channels = nullptr;
    uint16_t m_ChannelCount = 0;
    uint16_t m_ChannelCapacity = 0;
};

// CRC-32 over the fields two peers must agree on (kinds, sizes, time-outs,
// ack mode and the two flags), complemented.
uint32_t ProfileChecksum(const ConnectionProfile& profile);

class HostLayout
{
public:
    HostLayout(const ConnectionProfile& defaultProfile, uint16_t generalCount);
    HostLayout(const HostLayout&) = delete;
    HostLayout& operator=(const HostLayout&) = delete;
    ~HostLayout();

    // Appends a prepared copy; answers the number of special profiles (above
    // 65535 it logs and still appends).
    uint32_t AddSpecialProfile(const ConnectionProfile& profile);

    uint16_t generalCount;
    uint16_t poolSizeA = 1024;
    uint16_t poolSizeB = 1024;
    float factor;
    ConnectionProfile defaultProfile;

    uint32_t GetSpecialCount() const { return m_SpecialCount; }
    const ConnectionProfile& GetSpecial(uint32_t index) const { return m_Specials[index]; }
    // The profile of connection id 1..total-1: specials first, then general.
    const ConnectionProfile& ProfileOfConnection(uint32_t id) const;

    uint32_t TotalConnectionRecords() const { return uint32_t(generalCount) + m_SpecialCount + 1; }
    uint32_t LargestDatagramSize() const;
    uint32_t TotalChannelStates() const;
    uint32_t SmallestTickLength() const;
    uint32_t LargestLongestTimer() const;

private:
    ConnectionProfile* m_Specials = nullptr;
    uint32_t m_SpecialCount = 0;
    uint32_t m_SpecialCapacity = 0;
};

// The fixed factor each layout stores.
constexpr float kHostLayoutFactor = 1.0f;
