/*
 * Passes records from one producer thread to one consumer thread without locks. Reserve finds
 * contiguous, aligned room and Commit publishes it; Acquire finds the next data record and Release
 * hands its space back. Each slot has to be committed or released before its side takes the next
 * one, because the counters move only then.
 */
#include "lighting/runtime/base/LightingCommandRing.h"

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{

constexpr const char* kLightingRingLabel = "LightingCommandRing";

inline void RingSpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

} // namespace

// The mask replaces a modulo, which works only for a power of two.
LightingCommandRing::LightingCommandRing(uint32_t capacity, uint32_t alignment)
    : m_Capacity(capacity), m_Alignment(alignment), m_Mask(capacity - 1)
{
    m_Data = static_cast<uint8_t*>(
        LightingRuntimeAllocate(capacity, alignment < 4 ? 4 : alignment, __FILE__, __LINE__, kLightingRingLabel));
}

LightingCommandRing::~LightingCommandRing()
{
    LightingRuntimeFree(m_Data, __FILE__, __LINE__, kLightingRingLabel);
}

// Counters advance in multiples of four, so a word does not straddle the end of the buffer.
uint32_t LightingCommandRing::WordAt(uint32_t counter) const
{
    uint32_t word;
    std::memcpy(&word, m_Data + (counter & m_Mask), sizeof(word));
    return word;
}

void LightingCommandRing::PutWord(uint32_t counter, uint32_t value)
{
    std::memcpy(m_Data + (counter & m_Mask), &value, sizeof(value));
}

// alignment has to be a power of two, and the payload address is aligned only as far as the buffer
// itself is.
RingWriteSlot RingWriteSlot::Reserve(LightingCommandRing& ring, uint32_t payloadSize, uint32_t alignment)
{
    RingWriteSlot slot;
    slot.ring = &ring;
    if (alignment < 4)
        alignment = 4;
    // In 64 bits so that a huge payload cannot wrap into a small record.
    const uint64_t wideSize = (uint64_t(payloadSize) + 3) / 4 * 4 + 4;
    // The worst padding is alignment - 4 bytes; beyond the capacity the wait
    // below would never end.
    if (ring.m_Data == nullptr || wideSize + alignment - 4 > ring.m_Capacity)
    {
        LightingReport(ReportSeverity::Error, "LightingCommandRing: a record of %u bytes cannot fit in %u bytes",
                       payloadSize, ring.m_Capacity);
        // The payload is null and the size 0 here, so callers test the payload before writing.
        return slot;
    }
    const uint32_t size = uint32_t(wideSize);
    const uint32_t mask = alignment - 1;
    // Only this thread writes the counter: a relaxed load sees its own stores.
    uint32_t w = ring.m_Write.load(std::memory_order_relaxed);
    uint32_t pad;
    uint32_t d;
    for (;;)
    {
        // d is the payload's counter, with the header just before it. With w = 8 and alignment 16,
        // d is 16 and pad 4: skip word at 8, header at 12.
        d = (w + 4 + mask) & ~mask;
        pad = d - (w + 4);
        // The counter seen last can only lag the real one, so a record that
        // fits by it fits for sure.
        while ((w + pad + size) - ring.m_ReadSeen > ring.m_Capacity)
        {
            RingSpinPause();
            // Pairs with the release store in RingReadSlot::Release, so the consumer is done with
            // the bytes before they are overwritten.
            ring.m_ReadSeen = ring.m_Read.load(std::memory_order_acquire);
        }
        const uint32_t left = ring.m_Capacity - (w & ring.m_Mask);
        if (pad + size <= left)
            break;
        // A record must be contiguous, so the tail is skipped and the position worked out again
        // from the buffer's start. The wait above already covers the tail, which is smaller than
        // the record.
        ring.PutWord(w, LightingCommandRing::kSkipBit | left);
        w += left;
        // Published at once, or the next wait could hang: with capacity 64, both counters at 56
        // and a 60-byte record, the room appears only once the consumer has stepped over the
        // 8-byte tail.
        ring.m_Write.store(w, std::memory_order_release);
    }
    if (pad > 0)
    {
        ring.PutWord(w, LightingCommandRing::kSkipBit | pad);
        w += pad;
        ring.m_Write.store(w, std::memory_order_release);
    }
    ring.PutWord(d - 4, size);
    slot.payload = ring.m_Data + (d & ring.m_Mask);
    slot.size = size;
    return slot;
}

// Each counter has one writer, so a release store is the atomic addition.
void RingWriteSlot::Commit()
{
    std::atomic<uint32_t>& write = ring->m_Write;
    write.store(write.load(std::memory_order_relaxed) + size, std::memory_order_release);
}

// Calling this again without Release returns the same record, since only Release moves the counter
// past it. The slot's size includes the header and the payload's rounding.
RingReadSlot RingReadSlot::Acquire(LightingCommandRing& ring)
{
    RingReadSlot slot;
    slot.ring = &ring;
    uint32_t r = ring.m_Read.load(std::memory_order_relaxed);
    for (;;)
    {
        while (ring.m_WriteSeen == r)
        {
            ring.m_WriteSeen = ring.m_Write.load(std::memory_order_acquire);
            if (ring.m_WriteSeen == r)
                RingSpinPause();
        }
        const uint32_t header = ring.WordAt(r);
        if ((header & LightingCommandRing::kSkipBit) == 0)
        {
            slot.size = header;
            slot.payload = ring.m_Data + (r & ring.m_Mask) + 4;
            return slot;
        }
        r += header & ~LightingCommandRing::kSkipBit;
        // Frees the skipped bytes even if the loop then waits for data, which the producer may
        // depend on.
        ring.m_Read.store(r, std::memory_order_release);
    }
}

// The payload must not be touched afterwards, as the producer may overwrite it.
void RingReadSlot::Release()
{
    std::atomic<uint32_t>& read = ring->m_Read;
    read.store(read.load(std::memory_order_relaxed) + size, std::memory_order_release);
}
