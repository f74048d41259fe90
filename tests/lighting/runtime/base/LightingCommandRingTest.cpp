#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingCommandRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{

class LightingCommandRingTest : public LightingRuntimeTest
{
};

uint32_t RingWord(const LightingCommandRing& ring, uint32_t offset)
{
    uint32_t word;
    std::memcpy(&word, ring.Data() + offset, 4);
    return word;
}

// Writes one record of the given payload size and hands it straight back.
uint32_t RingRoundTrip(LightingCommandRing& ring, uint32_t payloadSize)
{
    RingWriteSlot w = RingWriteSlot::Reserve(ring, payloadSize, ring.Alignment());
    EXPECT_NE(w.payload, nullptr);
    std::memset(w.payload, 0xAB, payloadSize);
    w.Commit();
    RingReadSlot r = RingReadSlot::Acquire(ring);
    EXPECT_EQ(r.payload, w.payload);
    EXPECT_EQ(r.size, w.size);
    r.Release();
    return uint32_t(static_cast<uint8_t*>(w.payload) - ring.Data());
}

TEST_F(LightingCommandRingTest, RecordsCarryRoundedSizesAndAlignedPayloadsAfterSkips)
{
    LightingCommandRing ring(256, 16);
    ASSERT_NE(ring.Data(), nullptr);
    // First record: header at 12, payload at 16, a skip of 12 before it.
    RingWriteSlot a = RingWriteSlot::Reserve(ring, 10, 16);
    EXPECT_EQ(static_cast<uint8_t*>(a.payload) - ring.Data(), 16);
    EXPECT_EQ(a.size, 16u); // 10 rounded to 12, plus the header
    EXPECT_EQ(RingWord(ring, 0), 0x80000000u | 12u);
    EXPECT_EQ(RingWord(ring, 12), 16u);
    a.Commit();
    EXPECT_EQ(ring.WriteCounter(), 28u);
    // The consumer steps over the skip and sees the payload.
    RingReadSlot r = RingReadSlot::Acquire(ring);
    EXPECT_EQ(r.payload, a.payload);
    EXPECT_EQ(r.size, 16u);
    r.Release();
    EXPECT_TRUE(ring.IsEmpty());

    // Alignment below 4 still gives 4; no skip when the payload lands aligned.
    LightingCommandRing plain(64, 1);
    RingWriteSlot b = RingWriteSlot::Reserve(plain, 5, 1);
    EXPECT_EQ(static_cast<uint8_t*>(b.payload) - plain.Data(), 4);
    EXPECT_EQ(RingWord(plain, 0), 12u);
    b.Commit();
    EXPECT_EQ(plain.WriteCounter(), 12u);
}

TEST_F(LightingCommandRingTest, WrapsWithAnExactSkipAndNeedsNoneAtTheExactEnd)
{
    LightingCommandRing ring(64, 4);
    // 40 bytes used; a 28-byte record (24 + 4) no longer fits in the last 24.
    EXPECT_EQ(RingRoundTrip(ring, 36), 4u);
    RingWriteSlot w = RingWriteSlot::Reserve(ring, 24, 4);
    EXPECT_EQ(RingWord(ring, 40), 0x80000000u | 24u);
    EXPECT_EQ(static_cast<uint8_t*>(w.payload) - ring.Data(), 4);
    EXPECT_EQ(RingWord(ring, 0), 28u);
    w.Commit();
    EXPECT_EQ(ring.WriteCounter(), 40u + 24u + 28u);
    RingReadSlot r = RingReadSlot::Acquire(ring);
    EXPECT_EQ(r.payload, w.payload);
    r.Release();

    // A record ending exactly at the physical end: the next one starts at 0
    // with no skip written between.
    LightingCommandRing exact(64, 4);
    RingRoundTrip(exact, 28);           // bytes 0..31
    EXPECT_EQ(RingRoundTrip(exact, 28), 36u); // bytes 32..63
    EXPECT_EQ(exact.WriteCounter(), 64u);
    EXPECT_EQ(RingRoundTrip(exact, 4), 4u);
    EXPECT_EQ(exact.WriteCounter(), 72u);
}

TEST_F(LightingCommandRingTest, CountersWrappingPastTwoToThe32ndChangeNothing)
{
    // Large enough that a wrap skip and the next record fit together, since
    // this one thread is also the consumer.
    LightingCommandRing ring(1024, 16);
    const uint32_t start = 0u - 64u;
    ring.SetCountersForTesting(start);
    // The first record lands at offset (2^32 - 64) & mask, not at 0.
    EXPECT_EQ(RingRoundTrip(ring, 8), 1024u - 64u + 16u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(RingRoundTrip(ring, 8 + (i * 12) % 137) % 16, 0u);
    EXPECT_TRUE(ring.IsEmpty());
    EXPECT_LT(ring.WriteCounter(), start); // it wrapped
}

TEST_F(LightingCommandRingTest, ARecordThatCanNeverFitIsRefused)
{
    LightingCommandRing ring(64, 16);
    RingWriteSlot w = RingWriteSlot::Reserve(ring, 61, 16);
    EXPECT_EQ(w.payload, nullptr);
    EXPECT_EQ(RecordedReports::Count(16), 1);
    EXPECT_EQ(RingWriteSlot::Reserve(ring, 0xFFFFFFFFu, 4).payload, nullptr);
    EXPECT_EQ(ring.WriteCounter(), 0u);
    // The largest record that can fit with the worst padding still goes in.
    EXPECT_NE(RingWriteSlot::Reserve(ring, 48, 16).payload, nullptr);
}

TEST_F(LightingCommandRingTest, AProducerFacingAFullRingWaitsForTheConsumer)
{
    LightingCommandRing ring(64, 4);
    RingWriteSlot a = RingWriteSlot::Reserve(ring, 60, 4);
    a.Commit();
    std::atomic<bool> reserved{false};
    std::thread producer([&] {
        RingWriteSlot b = RingWriteSlot::Reserve(ring, 28, 4);
        reserved.store(true);
        std::memset(b.payload, 7, 28);
        b.Commit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(reserved.load());
    RingReadSlot r = RingReadSlot::Acquire(ring);
    r.Release();
    producer.join();
    EXPECT_TRUE(reserved.load());
    RingReadSlot r2 = RingReadSlot::Acquire(ring);
    EXPECT_EQ(r2.size, 32u);
    EXPECT_EQ(static_cast<uint8_t*>(r2.payload)[27], 7);
    r2.Release();
}

TEST_F(LightingCommandRingTest, OneProducerAndOneConsumerMoveAMillionCheckedRecords)
{
    LightingCommandRing ring(16384, 16);
    constexpr uint32_t kRecords = 1000000;
    std::atomic<uint32_t> bad{0};
    std::thread consumer([&] {
        for (uint32_t i = 0; i < kRecords; ++i)
        {
            RingReadSlot r = RingReadSlot::Acquire(ring);
            const uint8_t* p = static_cast<const uint8_t*>(r.payload);
            uint32_t seq;
            std::memcpy(&seq, p, 4);
            const uint32_t size = 8 + (i * 7) % 137;
            if (seq != i || reinterpret_cast<uintptr_t>(p) % 16 != 0 || r.size != (size + 3) / 4 * 4 + 4 ||
                p[size - 1] != uint8_t(i * 31))
                bad.fetch_add(1, std::memory_order_relaxed);
            r.Release();
        }
    });
    for (uint32_t i = 0; i < kRecords; ++i)
    {
        const uint32_t size = 8 + (i * 7) % 137;
        RingWriteSlot w = RingWriteSlot::Reserve(ring, size, 16);
        uint8_t* p = static_cast<uint8_t*>(w.payload);
        std::memset(p, 0, size);
        std::memcpy(p, &i, 4);
        p[size - 1] = uint8_t(i * 31);
        w.Commit();
    }
    consumer.join();
    EXPECT_EQ(bad.load(), 0u);
    EXPECT_TRUE(ring.IsEmpty());
}

} // namespace
