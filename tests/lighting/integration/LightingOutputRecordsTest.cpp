/*
 * Exercises the two output records, the description and the holder that owns it, against an
 * allocator that counts live blocks. The fixture installs that allocator before each test and
 * clears it afterwards, so the records' memory passes through its counters. A live count of zero
 * at the end of a test therefore means that each block went back to the allocator it came from.
 */
#include "lighting/integration/LightingOutputRecords.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{

// Counts blocks and remembers what each call named.
class CountingAllocator : public LightingRuntimeAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char*) override
    {
        if (refuse)
            return nullptr;
        ++live;
        alignments.push_back(alignment);
        EXPECT_NE(file, nullptr);
        EXPECT_GT(line, 0);
        // std::aligned_alloc wants a size that is a multiple of the alignment, so the size is
        // rounded up to 16: a request for 20 bytes becomes 35 / 16 * 16 = 32.
        return std::aligned_alloc(16, (size + 15) / 16 * 16);
    }
    void Free(void* block, bool aligned, const char*, int32_t line, const char*) override
    {
        --live;
        EXPECT_TRUE(aligned);
        EXPECT_GT(line, 0);
        std::free(block);
    }
    void* Reallocate(void*, uint32_t, uint32_t, const char*, int32_t, const char*) override { return nullptr; }

    int live = 0;
    bool refuse = false;
    std::vector<uint32_t> alignments;
};

class LightingOutputRecordsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetLightingRuntimeAllocator(&allocator); }
    void TearDown() override { SetLightingRuntimeAllocator(nullptr); }
    CountingAllocator allocator;
};

TEST_F(LightingOutputRecordsTest, ADescriptionStoresItsEightWordsInTheRuntimesOrder)
{
    LightingOutputDesc* description = LightingOutputDesc::Create(3, 1024, 77, 256, 128, 1, 5, 1);
    ASSERT_NE(description, nullptr);
    // Create takes the words in another order than they are stored: its third argument, 77, ends
    // up as the fifth word, and 256 and 128 each move up one place. Positions count from 1.
    const uint32_t stored[8] = {3, 1024, 256, 128, 77, 1, 5, 1};
    for (int position = 1; position <= 8; ++position)
        EXPECT_EQ(description->GetWord(position), stored[position - 1]) << position;
    EXPECT_EQ(description->GetDataWord(12345), 77u);
    EXPECT_TRUE(description->HasKind(3));
    EXPECT_FALSE(description->HasKind(5));
    LightingOutputDesc::Destroy(description);
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(LightingOutputRecordsTest, AHolderOwnsItsDescriptionAndBothGoBackToTheRuntimesAllocator)
{
    LightingOutputDesc* description = LightingOutputDesc::Create(3, 4, 5, 6, 7, 0, 5, 0);
    LightingOutputHolder* holder = LightingOutputHolder::Create(description);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetHeld(), description);
    EXPECT_EQ(allocator.live, 2);
    // Destroying the holder also destroys the description, so the count falls from 2 to 0 and the
    // test must not destroy the description itself.
    LightingOutputHolder::Destroy(holder);
    EXPECT_EQ(allocator.live, 0);
    for (uint32_t alignment : allocator.alignments)
        EXPECT_GE(alignment, 4u);

    EXPECT_EQ(LightingOutputHolder::Create(nullptr), nullptr);
    LightingOutputHolder::Destroy(nullptr);
    LightingOutputDesc::Destroy(nullptr);
    EXPECT_EQ(allocator.live, 0);
}

TEST_F(LightingOutputRecordsTest, WithoutAnAllocatorOrWhenItRefusesTheRecordsAreNull)
{
    allocator.refuse = true;
    EXPECT_EQ(LightingOutputDesc::Create(3, 0, 0, 0, 0, 0, 5, 0), nullptr);
    SetLightingRuntimeAllocator(nullptr);
    EXPECT_EQ(LightingOutputDesc::Create(3, 0, 0, 0, 0, 0, 5, 0), nullptr);
    EXPECT_EQ(LightingRuntimeAllocate(16, 4, __FILE__, __LINE__, "x"), nullptr);
    // Address 16 is no real block. With no allocator installed the call has to leave it alone.
    LightingRuntimeFree(reinterpret_cast<void*>(16), __FILE__, __LINE__, "x");
}

} // namespace
