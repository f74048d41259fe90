/*
 * Exercises the heap allocator directly, then through the start and stop of the lighting
 * integration, which installs one as the runtime's allocator. The observer and the refusing block
 * source are plain functions, so they record into globals that a test clears before use.
 */
#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include "core/memory/Allocation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{

TEST(HeapLightingAllocatorTest, BlocksMeetTheirAlignmentAndReturnWithTheirOwnCall)
{
    HeapLightingAllocator heap;
    std::vector<void*> blocks;
    for (uint32_t alignment : {1u, 4u, 8u, 16u, 64u})
    {
        for (uint32_t size : {1u, 3u, 20u, 100u})
        {
            void* block = heap.Allocate(size, alignment, nullptr, 0, nullptr);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
            // Writing the last byte shows that the whole requested size is usable; for size 1 that
            // is byte 0.
            static_cast<unsigned char*>(block)[size - 1] = 0xAB;
            heap.Free(block, true, nullptr, 0, nullptr);
        }
    }
    // Alignment 0 is accepted too. The block then grows from 24 to 4096 bytes at alignment 16, and
    // from there on the pointer that Reallocate returned is the one to free.
    void* plain = heap.Allocate(24, 0, nullptr, 0, nullptr);
    ASSERT_NE(plain, nullptr);
    plain = heap.Reallocate(plain, 4096, 16, nullptr, 0, nullptr);
    ASSERT_NE(plain, nullptr);
    heap.Free(plain, false, nullptr, 0, nullptr);
}

std::vector<uint32_t> g_Requests;
// Records a request as two entries, size then alignment, and refuses it.
void* RefuseIntegrationBlock(uint32_t size, uint32_t alignment)
{
    g_Requests.push_back(size);
    g_Requests.push_back(alignment);
    return nullptr;
}

std::vector<MemoryCategory> g_Categories;
void ObserveIntegrationAllocation(uint32_t, MemoryCategory category)
{
    g_Categories.push_back(category);
}

TEST(LightingIntegrationStartTest, StartInstallsAHeapAllocatorAndStopRemovesIt)
{
    SetLightingRuntimeAllocator(nullptr);
    g_Categories.clear();
    SetAllocationObserver(ObserveIntegrationAllocation);
    StartLightingIntegration();
    // The observer covers the start alone, so the single category expected below belongs to the
    // allocator object's own block.
    SetAllocationObserver(nullptr);
    LightingRuntimeAllocator* allocator = GetLightingRuntimeAllocator();
    ASSERT_NE(allocator, nullptr);
    EXPECT_NE(dynamic_cast<HeapLightingAllocator*>(allocator), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(allocator) % 16, 0u);
    ASSERT_EQ(g_Categories.size(), 1u);
    EXPECT_EQ(g_Categories[0], MemoryCategory(79));
    void* block = LightingRuntimeAllocate(32, 16, __FILE__, __LINE__, "probe");
    ASSERT_NE(block, nullptr);
    LightingRuntimeFree(block, __FILE__, __LINE__, "probe");
    StopLightingIntegration();
    EXPECT_EQ(GetLightingRuntimeAllocator(), nullptr);
    // A second stop has nothing left to do.
    StopLightingIntegration();
}

TEST(LightingIntegrationStartTest, AFailedStartLeavesTheRuntimeWithoutAnAllocator)
{
    SetLightingRuntimeAllocator(nullptr);
    g_Requests.clear();
    SetLightingIntegrationBlockSourceForTesting(RefuseIntegrationBlock);
    StartLightingIntegration();
    // Restored before the first ASSERT, which could leave the test early with the refusing source
    // still in place.
    SetLightingIntegrationBlockSourceForTesting(nullptr);
    // Two entries mean one request: the start does not try again after the refusal.
    ASSERT_EQ(g_Requests.size(), 2u);
    EXPECT_EQ(g_Requests[0], uint32_t(sizeof(HeapLightingAllocator)));
    EXPECT_EQ(g_Requests[1], 16u);
    EXPECT_EQ(GetLightingRuntimeAllocator(), nullptr);
    EXPECT_EQ(LightingRuntimeAllocate(16, 16, __FILE__, __LINE__, "probe"), nullptr);
    // Stopping after a failed start must cope with nothing being installed.
    StopLightingIntegration();
}

} // namespace
