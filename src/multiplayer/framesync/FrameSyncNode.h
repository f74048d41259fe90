#pragma once

#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class TransportManager;
struct TransportOptions;

constexpr MemoryCategory kFrameSyncCategory = MemoryCategory(81);
constexpr MemoryCategory kFrameSyncFollowerListCategory = MemoryCategory(68);
constexpr uint8_t kFrameSyncStartByte = 0x53;
constexpr uint8_t kFrameSyncAcknowledgeByte = 0x01;
constexpr uint8_t kFrameSyncStartChannel = 0;
constexpr uint8_t kFrameSyncAcknowledgeChannel = 1;
constexpr uint8_t kFrameSyncStateChannel = 2;
// Every wait sleeps this long between its passes.
constexpr double kFrameSyncPollInterval = 0.0005;
// A follower's receive capacity grows to the needed size times this.
constexpr float kFrameSyncCapacityGrowth = 1.5f;
constexpr int32_t kFrameSyncInitialCapacity = 64;
constexpr uint32_t kFrameSyncHostTextSize = 16;
constexpr uint32_t kFrameSyncPortTextSize = 8;
constexpr uint32_t kFrameSyncLeaderAddressSize = 128;
constexpr uint32_t kFrameSyncSilenceLimit = 100000;

// Source lines of the log entries.
constexpr int kFrameSyncAddressLine = 301;
constexpr int kFrameSyncHostLine = 302;
constexpr int kFrameSyncTransportLine = 303;
constexpr int kFrameSyncClosedLine = 304;
constexpr int kFrameSyncAckTimeoutLine = 305;
constexpr int kFrameSyncStateTimeoutLine = 306;
constexpr int kFrameSyncStartTimeoutLine = 309;
constexpr int kFrameSyncShortStateLine = 307;
constexpr int kFrameSyncOptionsLine = 308;

// "host:port" after an optional prefix that ends in '/': digits, '.' and '*'
// only (a host of '*' is any local address, a port of '*' is 0); false, with
// an error entry, for anything else or for a part longer than its field.
bool ParseNodeAddress(const char* text, char (&host)[kFrameSyncHostTextSize], uint16_t& port);

// What a frame state carries: written on the leader, read on every follower.
class FrameStateCodec
{
public:
    virtual ~FrameStateCodec() = default;
    virtual void Write(DynamicArray<uint8_t>& bytes);
    // Reads at most size bytes; bytes after what it reads are ignored.
    virtual void Read(const uint8_t* bytes, uint32_t size);
};

// One node's private transport: its manager and its one host.
class FrameSyncLink
{
public:
    FrameSyncLink(uint16_t datagramSize);
    virtual ~FrameSyncLink();
    FrameSyncLink(const FrameSyncLink&) = delete;
    FrameSyncLink& operator=(const FrameSyncLink&) = delete;

    // The host for the address text, or -1 (logged).
    int32_t OpenHost(const char* address, uint16_t connections, uint16_t datagramSize, uint16_t fragmentPayload);
    int32_t GetHostId() const { return m_HostId; }
    TransportManager* GetTransport() const { return m_Transport; }

protected:
    // One event into the buffer, grown (and the receive repeated at once)
    // when the message needs more; transport errors are logged.
    uint8_t Receive(DynamicArray<uint8_t>& buffer, uint16_t& connection, uint8_t& channel, uint32_t& size,
                    float growth, int32_t* capacity);
    void Send(uint16_t connection, uint8_t channel, const void* bytes, uint32_t size);

    TransportManager* m_Transport = nullptr;
    int32_t m_HostId = -1;
};

class FrameSyncLeaderLink : public FrameSyncLink
{
public:
    FrameSyncLeaderLink(uint16_t datagramSize) : FrameSyncLink(datagramSize) {}
    // Until n followers connected, or one connection closed.
    void WaitForFollowers(int32_t count);
    void SendStart();
    void SendFrameState(const DynamicArray<uint8_t>& bytes);
    // Until every follower acknowledged, or the time-out: then the followers are those that did.
    void CollectAcknowledgements(int32_t timeoutMs);
    const DynamicArray<int32_t>& GetFollowers() const { return m_Followers; }

private:
    DynamicArray<int32_t> m_Followers{kFrameSyncFollowerListCategory};
    DynamicArray<uint8_t> m_Scratch{kFrameSyncCategory};
};

class FrameSyncFollowerLink : public FrameSyncLink
{
public:
    FrameSyncFollowerLink(uint16_t datagramSize) : FrameSyncLink(datagramSize) {}
    // False (logged) for an address longer than the field.
    bool SetLeaderAddress(const char* address);
    void Connect();
    // Until the start message; a frame state that overtook it is kept for the
    // first receive. False (logged) when the connection closes or nothing
    // starts the group within the time-out.
    bool WaitForStart(int32_t timeoutMs);
    // The next frame state into bytes (size in received); false at the time-out (logged).
    bool ReceiveFrameState(DynamicArray<uint8_t>& bytes, uint32_t& received, int32_t timeoutMs);
    void Acknowledge();
    void Disconnect();
    int32_t GetReceiveCapacity() const { return m_ReceiveCapacity; }

private:
    char m_LeaderAddress[kFrameSyncLeaderAddressSize] = {};
    int32_t m_ReceiveCapacity = kFrameSyncInitialCapacity;
    uint16_t m_Connection = 0;
    DynamicArray<uint8_t> m_Early{kFrameSyncCategory};
    uint32_t m_EarlySize = 0;
    bool m_HasEarly = false;
};

class FrameSyncNode
{
public:
    FrameSyncNode(bool leader, int32_t groupIndex, FrameSyncLink* link, FrameStateCodec* codec)
        : m_IsLeader(leader), m_GroupIndex(groupIndex), m_Link(link), m_Codec(codec)
    {
    }
    virtual ~FrameSyncNode();
    FrameSyncNode(const FrameSyncNode&) = delete;
    FrameSyncNode& operator=(const FrameSyncNode&) = delete;

    virtual void Step() = 0;
    virtual bool IsDetached() const = 0;
    bool IsLeader() const { return m_IsLeader; }
    int32_t GetGroupIndex() const { return m_GroupIndex; }
    void SetGroupIndex(int32_t index) { m_GroupIndex = index; }
    FrameSyncLink* GetLink() const { return m_Link; }

protected:
    bool m_IsLeader;
    int32_t m_GroupIndex;
    FrameSyncLink* m_Link;
    FrameStateCodec* m_Codec;
};

class FrameSyncLeader final : public FrameSyncNode
{
public:
    FrameSyncLeader(FrameSyncLeaderLink* link, FrameStateCodec* codec, int32_t followerCount, int32_t timeoutMs)
        : FrameSyncNode(true, -1, link, codec), m_Expected(followerCount), m_Recorded(followerCount),
          m_Timeout(timeoutMs)
    {
    }
    void Step() override;
    bool IsDetached() const override { return m_Expected != m_Recorded; }
    bool IsStarted() const { return m_Started; }
    int32_t GetTimeout() const { return m_Timeout; }

private:
    FrameSyncLeaderLink* Link() const { return static_cast<FrameSyncLeaderLink*>(m_Link); }
    bool m_Started = false;
    int32_t m_Expected;
    int32_t m_Recorded;
    int32_t m_Timeout;
};

class FrameSyncFollower final : public FrameSyncNode
{
public:
    FrameSyncFollower(FrameSyncFollowerLink* link, FrameStateCodec* codec, int32_t groupIndex, int32_t timeoutMs)
        : FrameSyncNode(false, groupIndex, link, codec), m_GivenGroupIndex(groupIndex), m_Timeout(timeoutMs)
    {
    }
    ~FrameSyncFollower() override;
    void Step() override;
    bool IsDetached() const override { return m_Detached; }
    bool IsStarted() const { return m_Started; }
    // A node whose host could not be opened runs alone from the first frame.
    void Detach() { m_Detached = true; }
    int32_t GetTimeout() const { return m_Timeout; }

private:
    FrameSyncFollowerLink* Link() const { return static_cast<FrameSyncFollowerLink*>(m_Link); }
    int32_t m_GivenGroupIndex;
    int32_t m_Timeout;
    bool m_Detached = false;
    bool m_Started = false;
};
