/*
 * Checks that the global new and delete operators take their blocks from group 0 of the active
 * memory manager, by asking that group whether it contains the returned pointers.
 */
#include "core/memory/HeapAllocator.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/ThreadSplitAllocator.h"
#include "core/sync/ThreadIdentity.h"

#include <gtest/gtest.h>
#include "support/ActiveMemoryManager.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

class GlobalNew : public ActiveMemoryManagerTest
{
};

TEST_F(GlobalNew, GoesThroughTheDefaultCategory)
{
    BaseAllocator* general = GetMemoryManager()->GetGroup(0);
    auto value = std::make_unique<int>(5);
    EXPECT_TRUE(general->Contains(value.get()));
    // Two hundred characters outgrow a standard string's internal buffer, so the vector's array
    // and each string's text are separate heap blocks.
    std::vector<std::string> strings(100, std::string(200, 'x'));
    EXPECT_TRUE(general->Contains(strings.data()));
    EXPECT_TRUE(general->Contains(strings[99].data()));
}

TEST_F(GlobalNew, ZeroBytesGiveDistinctBlocks)
{
    // Both blocks stay alive until after the comparison, since a freed address could be handed out
    // again.
    void* a = ::operator new(0);
    void* b = ::operator new[](0);
    EXPECT_NE(a, b);
    ::operator delete(a);
    ::operator delete[](b);
}

TEST_F(GlobalNew, OverAlignedTypesAreAligned)
{
    struct alignas(128) Wide
    {
        char bytes[300];
    };
    auto wide = std::make_unique<Wide>();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 128, 0u);
    EXPECT_TRUE(GetMemoryManager()->GetGroup(0)->Contains(wide.get()));
}

TEST_F(GlobalNew, FailureThrowsOrAnswersNull)
{
    // The cast makes the shift 64 bits wide; shifting a plain int by 40 would be undefined.
    EXPECT_THROW((void)::operator new(size_t(1) << 40), std::bad_alloc);
    EXPECT_EQ(::operator new(size_t(1) << 40, std::nothrow), nullptr);
}

} // namespace
