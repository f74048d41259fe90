/*
 * Tests three ways of getting memory in larger pieces. A pool hands out a limited number of chunks
 * and frees them together, and a cursor cuts small allocations from the pool's current chunk and
 * takes a new one when that is full. Separately, a compound plan collects array sizes first, then
 * makes one allocation and writes each array's address into its pointer field.
 */
#include "core/memory/ChunkPool.h"
#include "core/memory/CompoundAllocation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr MemoryCategory kCategory = MemoryCategory(20);

TEST(ChunkPool, RefusesEveryRequestPastItsCapacityUntilFreeAll)
{
    ChunkPool pool("test", kCategory);
    for (int i = 0; i < kChunkPoolMaxChunks; ++i)
    {
        void* chunk = pool.AllocateChunk(16);
        ASSERT_NE(chunk, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(chunk) % kChunkPoolChunkAlignment, 0u);
    }
    // Asked twice, because a refused request must not change the pool in a way that lets the next
    // one through.
    EXPECT_EQ(pool.AllocateChunk(16), nullptr);
    EXPECT_EQ(pool.AllocateChunk(16), nullptr);

    pool.FreeAll();
    EXPECT_EQ(pool.GetCount(), 0);
    EXPECT_NE(pool.AllocateChunk(16), nullptr);
}

TEST(ChunkCursor, BumpsInMultiplesOfFourAndStartsChunksAsNeeded)
{
    ChunkPool pool("cursor", kCategory);
    ChunkCursor cursor(pool);
    EXPECT_EQ(cursor.GetChunkSize(), 32768u);
    char* first = static_cast<char*>(cursor.GetChunk());
    // Sizes round up to a multiple of 4: 10 takes 12 bytes, so the next allocation starts at first
    // + 12, and 1 takes 4, which makes 16 used.
    EXPECT_EQ(cursor.Allocate(10), first);
    EXPECT_EQ(cursor.Allocate(1), first + 12);
    EXPECT_EQ(cursor.GetUsed(), 16u);

    // Fill the chunk exactly: no new chunk yet.
    EXPECT_EQ(cursor.Allocate(32768 - 16), first + 16);
    EXPECT_EQ(cursor.GetChunk(), first);

    // No room: a large request gets a chunk of its own size.
    char* large = static_cast<char*>(cursor.Allocate(40000));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large, cursor.GetChunk());
    EXPECT_EQ(cursor.GetChunkSize(), 40000u);
    EXPECT_EQ(cursor.GetUsed(), 40000u);

    // A small one then starts a standard chunk and takes 12 bytes of it.
    char* small = static_cast<char*>(cursor.Allocate(10));
    EXPECT_EQ(small, cursor.GetChunk());
    EXPECT_EQ(cursor.GetChunkSize(), 32768u);
    EXPECT_EQ(cursor.GetUsed(), 12u);
    // The first standard chunk, the one of 40000 bytes and the second standard one.
    EXPECT_EQ(pool.GetCount(), 3);
}

TEST(ChunkCursor, AChunkThatCouldNotBeHadIsEmpty)
{
    ChunkPool pool("full", kCategory);
    // Uses up the pool before the cursor exists, so the cursor finds no chunk when it is made.
    while (pool.AllocateChunk(16))
    {
    }
    ChunkCursor cursor(pool);
    EXPECT_EQ(cursor.GetChunk(), nullptr);
    // Without the mend these returned null + used: small, non-null addresses.
    EXPECT_EQ(cursor.Allocate(10), nullptr);
    EXPECT_EQ(cursor.Allocate(10), nullptr);

    pool.FreeAll();
    // A cursor without a chunk asks the pool again at each allocation, so it recovers once there
    // is room.
    void* fresh = cursor.Allocate(10);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh, cursor.GetChunk());
    // Writes the full 12 bytes that a request for 10 takes.
    std::memset(fresh, 0xAB, 12);
}

// The pointer field is split into two 32-bit halves because a real 8-byte pointer member would be
// aligned to 8 and move away from byte 4.
struct Parent
{
    uint32_t tag;
    uint32_t childLow; // a pointer field at byte 4, written as pointer-sized bytes
    uint32_t childHigh;
    char rest[20];
};
static_assert(sizeof(Parent) == 32);

TEST(CompoundAllocation, PlacesArraysAndLinksChildIntoParent)
{
    CompoundAllocation plan;
    // Starts as a non-null dummy, so the check below shows that Allocate wrote the variable.
    void* parent = reinterpret_cast<void*>(1);
    // With parent -1 the first argument is the address of a pointer variable. Otherwise it is a
    // byte offset inside the parent array, as in the next call, where array 0 gets its link at
    // byte 4. The total is 32 + 5 * 16 = 112.
    plan.AddArray(reinterpret_cast<uintptr_t>(&parent), -1, 1, 32, 4);
    plan.AddArray(4, 0, 5, 16, 16);
    EXPECT_EQ(plan.GetTotal(), 112u);
    EXPECT_EQ(plan.GetAlignment(), 16u);
    EXPECT_EQ(plan.GetOffset(1), 32u);

    void* block = plan.Allocate(kCategory);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(parent, block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    char* child;
    // Byte 4 is not aligned for a pointer, so the link is copied out instead of read in place.
    std::memcpy(&child, static_cast<char*>(block) + 4, sizeof(child));
    EXPECT_EQ(child, static_cast<char*>(block) + 32);
    FreeTagged(block, kCategory);
}

TEST(CompoundAllocation, AlignmentIsTheLargestAskedFor)
{
    CompoundAllocation plan;
    EXPECT_EQ(plan.GetAlignment(), 4u);
    void* a = nullptr;
    void* b = nullptr;
    plan.AddArray(reinterpret_cast<uintptr_t>(&a), -1, 3, 1, 1);
    // The first array ends at byte 3 and this one needs alignment 8, so it starts at 8 and ends at
    // 8 + 2 * 8 = 24.
    plan.AddArray(reinterpret_cast<uintptr_t>(&b), -1, 2, 8, 8);
    EXPECT_EQ(plan.GetOffset(1), 8u);
    EXPECT_EQ(plan.GetTotal(), 24u);
    EXPECT_EQ(plan.GetAlignment(), 8u);
    void* block = plan.Allocate(kCategory);
    EXPECT_EQ(a, block);
    EXPECT_EQ(b, static_cast<char*>(block) + 8);
    FreeTagged(block, kCategory);
}

TEST(CompoundAllocation, ARefusedArraySpoilsThePlanAndNullsTheRoots)
{
    // One array more than the plan holds.
    CompoundAllocation full;
    void* roots[kCompoundAllocationMaxArrays + 1];
    for (void*& root : roots)
    {
        // Each root points at itself first, so a null afterwards must have been written by the
        // plan, also for the root whose array was refused.
        root = &root;
        full.AddArray(reinterpret_cast<uintptr_t>(&root), -1, 1, 4, 4);
    }
    EXPECT_EQ(full.GetArrayCount(), kCompoundAllocationMaxArrays);
    EXPECT_EQ(full.Allocate(kCategory), nullptr);
    for (void* root : roots)
        EXPECT_EQ(root, nullptr);

    // A parent that is not an earlier array, and a field outside its parent.
    for (auto [parent, field] : {std::pair<int32_t, uintptr_t>{1, 0}, {-2, 0}, {0, 8}})
    {
        CompoundAllocation plan;
        void* root = &root;
        plan.AddArray(reinterpret_cast<uintptr_t>(&root), -1, 1, 12, 4);
        plan.AddArray(field, parent, 2, 4, 4);
        EXPECT_EQ(plan.Allocate(kCategory), nullptr) << parent << " " << field;
        EXPECT_EQ(root, nullptr);
    }
}

} // namespace
