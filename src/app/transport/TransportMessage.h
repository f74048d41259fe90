#pragma once

#include "platform/network/NetAddress.h"

#include <atomic>
#include <cstdint>

class MessagePool;
class PacketPool;

constexpr uint32_t kTransportCacheLine = 64;

// One pooled datagram: the bytes follow the record.
struct PacketBuffer
{
    PacketBuffer* next = nullptr;
    NetAddress address;
    std::atomic<int32_t> references{0};
    uint32_t capacity = 0;
    uint16_t length = 0;
    PacketPool* pool = nullptr;

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    void AddReference() { references.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};

// A fixed number of equal buffers taken at creation; Take answers null once
// the limit is reached. One thread takes; any thread may return: returns from
// elsewhere wait on a lock-free list that the taking thread collects whole.
class PacketPool
{
public:
    PacketPool(uint32_t count, uint32_t bytesPerBuffer);
    ~PacketPool();
    PacketPool(const PacketPool&) = delete;
    PacketPool& operator=(const PacketPool&) = delete;

    // Reference count 1, length 0, capacity as given (at most the buffer size).
    PacketBuffer* Take(uint32_t capacity);
    void Return(PacketBuffer* buffer);
    // At most what the taker can take now: a return is counted once it is
    // listed, so this many takes in a row succeed.
    uint32_t FreeCount() const
    {
        const uint32_t returned = m_ReturnedCount.load(std::memory_order_acquire);
        const int32_t free = int32_t(m_Count - m_Taken.load(std::memory_order_acquire) + returned);
        return free > 0 ? uint32_t(free) : 0;
    }
    uint32_t BufferBytes() const { return m_BufferBytes; }

private:
    uint8_t* m_Block = nullptr;
    uint32_t m_BlockBytes = 0;
    uint32_t m_BufferBytes = 0;
    uint32_t m_Count = 0;
    // The taking thread's side: written by it alone, so a take needs no
    // read-modify-write. Both counts only grow (modulo 2^32).
    PacketBuffer* m_Free = nullptr;
    std::atomic<uint32_t> m_Taken{0};
    // The returning side lies a cache line away, so that returns from another
    // thread do not pull the taker's line over on every take.
    uint8_t m_SidesApart[kTransportCacheLine] = {};
    std::atomic<PacketBuffer*> m_Returned{nullptr};
    std::atomic<uint32_t> m_ReturnedCount{0};
};

enum TransportEventKind : uint8_t
{
    kEventDataReceived = 0,
    kEventConnectionOpened = 1,
    kEventConnectionClosed = 2,
    kEventNone = 3,
    kEventBroadcastReceived = 4,
};

enum TransportMessageFlags : uint8_t
{
    kMessageCombined = 0x01,
    // A queued entry of a sequenced channel that stands for the channel's held message.
    kMessageSequencedMarker = 0x02,
};

// The least message record: outgoing, its bytes are the header area then the
// payload (length counts both); received, the payload alone.
struct TransportMessage
{
    TransportMessage* next = nullptr;
    TransportMessage* timerPrevious = nullptr;
    TransportMessage* timerNext = nullptr;
    uint32_t timerDue = 0;
    uint32_t timerSlot = 0;
    bool inTimer = false;
    std::atomic<int32_t> references{0};
    MessagePool* pool = nullptr;
    int32_t hostId = 0;
    uint16_t connectionId = 0;
    uint8_t channel = 0;
    uint8_t flags = 0;
    uint8_t fragmentId = 0;
    uint8_t fragmentIndex = 0;
    uint8_t fragmentCount = 0;
    uint8_t orderNumber = 0;
    // What an event record reports (data records keep kEventData), and a close's reason.
    uint8_t eventKind = 0;
    uint8_t closeReason = 0;
    uint16_t reliableSequence = 0;
    uint16_t length = 0;
    uint32_t capacity = 0;
    // The announcer of a broadcast event, its port the one announced.
    NetAddress address;

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    void AddReference() { references.fetch_add(1, std::memory_order_relaxed); }
    void Release();
};

// Like PacketPool: one taking thread, returns from any.
class MessagePool
{
public:
    MessagePool(uint32_t count, uint32_t bytesPerMessage);
    ~MessagePool();
    MessagePool(const MessagePool&) = delete;
    MessagePool& operator=(const MessagePool&) = delete;

    // Reference count 1, every field cleared; null once the limit is reached.
    TransportMessage* Take();
    void Return(TransportMessage* message);
    // At most what the taker can take now: a return is counted once it is
    // listed, so this many takes in a row succeed.
    uint32_t FreeCount() const
    {
        const uint32_t returned = m_ReturnedCount.load(std::memory_order_acquire);
        const int32_t free = int32_t(m_Count - m_Taken.load(std::memory_order_acquire) + returned);
        return free > 0 ? uint32_t(free) : 0;
    }
    uint32_t Capacity() const { return m_Bytes; }

private:
    uint8_t* m_Block = nullptr;
    uint32_t m_Bytes = 0;
    uint32_t m_Count = 0;
    // Laid out as the packet pool's: the taker's side, then the returners'.
    TransportMessage* m_Free = nullptr;
    std::atomic<uint32_t> m_Taken{0};
    uint8_t m_SidesApart[kTransportCacheLine] = {};
    std::atomic<TransportMessage*> m_Returned{nullptr};
    std::atomic<uint32_t> m_ReturnedCount{0};
};

// A first-in first-out list of messages linked through next (named for the
// transport: the window system has a message queue of its own).
struct TransportMessageQueue
{
    TransportMessage* head = nullptr;
    TransportMessage* tail = nullptr;
    uint32_t count = 0;

    void Push(TransportMessage* message);
    TransportMessage* Pop();
    // Releases every message.
    void Clear();
};
