#pragma once

#include <atomic>
#include <cstdint>

// A fixed-size circular buffer of variable-length records with one producer
// and one consumer thread. The sides meet only through two free-running 32-bit
// counters (all arithmetic modulo 2^32; the mask wraps them onto the buffer),
// so a full ring and an empty one are told apart without a spare slot.
//
// Records sit at 4-byte aligned positions. A data record is a header word (the
// record size, header included, top bit clear) followed by the payload; a skip
// record is one word 0x80000000 | count that the consumer steps over. Skips fill
// the tail before a wrap and the gap that aligns a payload.
class LightingCommandRing
{
public:
    static constexpr uint32_t kSkipBit = 0x80000000u;

    // capacity: a power of two. The buffer comes from the runtime allocator;
    // Data() is null when it could not be had.
    LightingCommandRing(uint32_t capacity, uint32_t alignment);
    ~LightingCommandRing();
    LightingCommandRing(const LightingCommandRing&) = delete;
    LightingCommandRing& operator=(const LightingCommandRing&) = delete;

    uint8_t* Data() const { return m_Data; }
    uint32_t Capacity() const { return m_Capacity; }
    uint32_t Alignment() const { return m_Alignment; }
    uint32_t ReadCounter() const { return m_Read.load(std::memory_order_acquire); }
    uint32_t WriteCounter() const { return m_Write.load(std::memory_order_acquire); }
    bool IsEmpty() const { return ReadCounter() == WriteCounter(); }

    // Lets a test start both counters near the wrap of 2^32; only on an empty,
    // idle ring.
    void SetCountersForTesting(uint32_t value)
    {
        m_Read.store(value, std::memory_order_relaxed);
        m_Write.store(value, std::memory_order_relaxed);
        m_ReadSeen = m_WriteSeen = value;
    }

private:
    friend struct RingWriteSlot;
    friend struct RingReadSlot;

    uint32_t WordAt(uint32_t counter) const;
    void PutWord(uint32_t counter, uint32_t value);

    uint8_t* m_Data = nullptr;
    uint32_t m_Capacity;
    uint32_t m_Alignment;
    uint32_t m_Mask;
    // Advanced only by the consumer (release); read by the producer (acquire).
    alignas(64) std::atomic<uint32_t> m_Read{0};
    // The consumer's last view of the write counter: it reloads the shared
    // counter only when this one says the ring is empty.
    uint32_t m_WriteSeen = 0;
    // Advanced only by the producer (release); read by the consumer (acquire).
    alignas(64) std::atomic<uint32_t> m_Write{0};
    // The producer's last view of the read counter, reloaded only when the
    // ring looks full.
    uint32_t m_ReadSeen = 0;
};

// The producer's side of one record: Reserve waits for room, writes the skip
// records and the header; the caller builds the payload, then Commit publishes it.
struct RingWriteSlot
{
    LightingCommandRing* ring = nullptr;
    void* payload = nullptr;
    uint32_t size = 0;

    // A record that could never fit (padding, header and payload above the
    // capacity) is refused with an error report: the payload stays null.
    static RingWriteSlot Reserve(LightingCommandRing& ring, uint32_t payloadSize, uint32_t alignment);
    void Commit();
};

// The consumer's side: Acquire waits for a data record, stepping over skips;
// Release frees its space for reuse.
struct RingReadSlot
{
    LightingCommandRing* ring = nullptr;
    void* payload = nullptr;
    uint32_t size = 0;

    static RingReadSlot Acquire(LightingCommandRing& ring);
    void Release();
};
