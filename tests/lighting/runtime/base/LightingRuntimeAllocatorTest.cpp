/*
 * Checks the free allocation functions, which forward to one globally installed allocator, both
 * with none installed and with a recorder in place. These tests use no fixture, so each installs
 * or clears the allocator itself. The last one reads virtual table positions out of member
 * pointers and so depends on how the platform represents them.
 */
#include "RecordingAllocator.h"

#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(LightingRuntimeAllocatorTest, WithoutAnAllocatorEveryAllocationIsNullAndFreesAreIgnored)
{
    SetLightingRuntimeAllocator(nullptr);
    EXPECT_EQ(LightingRuntimeAllocate(16, 16, __FILE__, __LINE__, "a"), nullptr);
    EXPECT_EQ(LightingRuntimeAllocateUnaligned(16, __FILE__, __LINE__, "a"), nullptr);
    // The address of a local variable belongs to no heap, so passing it on to a real free would be
    // an error.
    int word = 0;
    LightingRuntimeFree(&word, __FILE__, __LINE__, "a");
    LightingRuntimeFreeUnaligned(&word, __FILE__, __LINE__, "a");
}

TEST(LightingRuntimeAllocatorTest, CallsReachTheInstalledAllocatorUnchanged)
{
    RecordingAllocator allocator;
    SetLightingRuntimeAllocator(&allocator);
    EXPECT_EQ(GetLightingRuntimeAllocator(), &allocator);
    void* aligned = LightingRuntimeAllocate(48, 8, "aligned.cpp", 12, "first");
    void* plain = LightingRuntimeAllocateUnaligned(20, "plain.cpp", 34, "second");
    ASSERT_NE(aligned, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(allocator.calls.size(), 2u);
    EXPECT_EQ(allocator.calls[0].size, 48u);
    EXPECT_EQ(allocator.calls[0].alignment, 8u);
    EXPECT_EQ(allocator.calls[0].file, "aligned.cpp");
    EXPECT_EQ(allocator.calls[0].line, 12);
    EXPECT_EQ(allocator.calls[0].label, "first");
    EXPECT_EQ(allocator.calls[1].size, 20u);
    // The recorder notes alignment 0 for a request made without one.
    EXPECT_EQ(allocator.calls[1].alignment, 0u);
    EXPECT_EQ(allocator.calls[1].line, 34);

    // Each block returns to the heap of its own kind.
    LightingRuntimeFree(aligned, __FILE__, __LINE__, "first");
    LightingRuntimeFreeUnaligned(plain, __FILE__, __LINE__, "second");
    LightingRuntimeFree(nullptr, __FILE__, __LINE__, "none");
    LightingRuntimeFreeUnaligned(nullptr, __FILE__, __LINE__, "none");
    // Four frees were made, but the two null ones never count.
    EXPECT_EQ(allocator.frees, 2);
    EXPECT_EQ(allocator.strayFrees, 0);
    EXPECT_EQ(allocator.LiveBlocks(), 0);
    EXPECT_EQ(allocator.reallocations, 0);
    // The recorder is local, so it is uninstalled before it is destroyed; otherwise the global
    // pointer would dangle.
    SetLightingRuntimeAllocator(nullptr);
    EXPECT_EQ(GetLightingRuntimeAllocator(), nullptr);
}

// A pointer to a virtual member holds 1 + the byte offset of its slot.
template <class Member>
ptrdiff_t VirtualSlot(Member member)
{
    // A member pointer is two words here, the function part and an adjustment to this. Only the
    // first is needed.
    uintptr_t words[2];
    static_assert(sizeof(member) == sizeof(words));
    std::memcpy(words, &member, sizeof(words));
    // With 8-byte pointers slot 2 is stored as 1 + 16 = 17, and (17 - 1) / 8 gives 2 again.
    return ptrdiff_t((words[0] - 1) / sizeof(void*));
}

TEST(LightingRuntimeAllocatorTest, OperationsSitAfterTheDestroySlotsInOrder)
{
    // Slots 0 and 1 are the two forms of the destructor.
    EXPECT_EQ(VirtualSlot(&LightingRuntimeAllocator::Allocate), 2);
    // Callers built against this interface find operations by slot, so reordering them or
    // inserting a virtual function ahead of them must fail here.
    EXPECT_EQ(VirtualSlot(&LightingRuntimeAllocator::Free), 3);
    EXPECT_EQ(VirtualSlot(&LightingRuntimeAllocator::Reallocate), 4);
}

} // namespace
