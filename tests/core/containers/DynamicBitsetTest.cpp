/*
 * Pins down the memory layout of a bitset and a growable byte buffer through their raw words,
 * sizes and capacities. The bitset cases resize one object step by step, so each expected word
 * depends on the calls before it. The buffer cases append aligned records, whose padding counts
 * towards the size, and check where each record lands and how far the block grows.
 */
#include "core/containers/DynamicBitset.h"
#include "core/containers/GrowableByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr MemoryCategory kCategory = MemoryCategory(6);

TEST(DynamicBitset, ResizeFillsNewBitsAndKeepsTheTailClear)
{
    DynamicBitset bits(kCategory);
    ASSERT_TRUE(bits.Resize(40, true));
    ASSERT_EQ(bits.m_WordCount, 2u);
    EXPECT_EQ(bits.m_Words[0], 0xFFFFFFFFu);
    // 40 bits fill one word and the low 8 bits of the second; the unused 24 stay zero.
    EXPECT_EQ(bits.m_Words[1], 0x000000FFu);

    BitReference{&bits, 3} = false;
    // Bit 32 is the only one left in the second word. Bits 33 to 39 must be cleared, or a later
    // growth would expose stale ones.
    ASSERT_TRUE(bits.Resize(33, false));
    EXPECT_EQ(bits.m_BitCount, 33u);
    EXPECT_EQ(bits.m_WordCount, 2u);
    EXPECT_EQ(bits.m_Words[0], 0xFFFFFFF7u);
    EXPECT_EQ(bits.m_Words[1], 0x00000001u);

    // Only bits 33 to 63 take the new value, so the cleared bit 3 stays clear.
    ASSERT_TRUE(bits.Resize(64, true));
    EXPECT_EQ(bits.m_Words[0], 0xFFFFFFF7u);
    EXPECT_EQ(bits.m_Words[1], 0xFFFFFFFFu);

    ASSERT_TRUE(bits.Resize(65, false));
    EXPECT_EQ(bits.m_Words[1], 0xFFFFFFFFu);
    EXPECT_EQ(bits.m_Words[2], 0u);
    BitReference{&bits, 64} = true;
    EXPECT_EQ(bits.m_Words[2], 1u);
}

TEST(DynamicBitset, SameSizeKeepsTheWordsAndZeroFreesThem)
{
    DynamicBitset bits(kCategory);
    ASSERT_TRUE(bits.Resize(10, false));
    EXPECT_EQ(bits.m_Words[0], 0u);
    uint32_t* words = bits.m_Words;
    // An unchanged size leaves the words alone, so the fill value true has no effect.
    ASSERT_TRUE(bits.Resize(10, true));
    EXPECT_EQ(bits.m_Words, words);
    EXPECT_EQ(bits.m_Words[0], 0u);

    ASSERT_TRUE(bits.Resize(0, true));
    EXPECT_EQ(bits.m_Words, nullptr);
    EXPECT_EQ(bits.m_BitCount, 0u);
    EXPECT_EQ(bits.m_WordCount, 0u);
}

TEST(GrowableByteBuffer, GrowsByTheMinimumOrByTheRecord)
{
    GrowableByteBuffer buffer(kCategory, 256, 8192);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 64, 0u);
    ASSERT_NE(buffer.AppendRecord(250, 1), nullptr);

    // The start 250 is rounded up to 252 and the end is 288, past the 256 bytes available, so the
    // minimum growth applies: 256 + 8192 = 8448.
    unsigned char* record = static_cast<unsigned char*>(buffer.AppendRecord(36, 4));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 8448u);
    EXPECT_EQ(record, buffer.GetData() + 252);
    EXPECT_EQ(buffer.GetSize(), 288u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 64, 0u);

    // A record larger than the minimum growth adds its own size instead.
    ASSERT_NE(buffer.AppendRecord(20000, 4), nullptr);
    EXPECT_EQ(buffer.GetCapacity(), 8448u + 20000u);
    EXPECT_EQ(buffer.GetSize(), 20288u);
}

TEST(GrowableByteBuffer, AlwaysReachesTheEndOfTheRecord)
{
    // An aligned start past the capacity: the growth step alone would end 20 bytes short.
    GrowableByteBuffer buffer(kCategory, 300, 8192);
    ASSERT_NE(buffer.AppendRecord(290, 1), nullptr);
    unsigned char* record = static_cast<unsigned char*>(buffer.AppendRecord(10000, 64));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, buffer.GetData() + 320);
    // The size is rounded up to the alignment too: 320 + 10048 = 10368.
    EXPECT_EQ(buffer.GetSize(), 10368u);
    EXPECT_GE(buffer.GetCapacity(), 10368u);
    // Writing the whole record lets a memory checker catch a block that is too short.
    std::memset(record, 0x5A, 10000);
}

TEST(GrowableByteBuffer, CopyHoldsTheSameBytesAndCapacity)
{
    GrowableByteBuffer buffer(kCategory, 256, 8192);
    unsigned char* record = static_cast<unsigned char*>(buffer.AppendRecord(100, 4));
    for (int i = 0; i < 100; ++i)
        record[i] = static_cast<unsigned char>(i * 7);
    GrowableByteBuffer copy(buffer);
    EXPECT_NE(copy.GetData(), buffer.GetData());
    EXPECT_EQ(copy.GetCapacity(), 256u);
    EXPECT_EQ(copy.GetSize(), 100u);
    EXPECT_EQ(copy.GetMinimumGrowth(), 8192u);
    EXPECT_EQ(copy.GetCategory(), kCategory);
    EXPECT_EQ(std::memcmp(copy.GetData(), buffer.GetData(), 100), 0);
}

} // namespace
