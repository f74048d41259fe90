/*
 * Takes three blocks of different size and alignment from the animation window, checks where they
 * lie and how the used byte count follows them, then frees them and asks for more than fits.
 */
#include "core/memory/AnimationWindow.h"

#include <gtest/gtest.h>

namespace
{

TEST(AnimationWindowTest, BlocksOfOneWindowWithinLinkReach)
{
    // Below 2 GiB, the distance between two blocks of the window fits a signed 32-bit offset.
    ASSERT_LT(kAnimationWindowBytes, 2u << 30);
    void* small = AllocateInAnimationWindow(16, 4, kAnimationCategory, 0, "", 0);
    void* large = AllocateInAnimationWindow(64u << 20, 64, kAnimationCategory, 0, "", 0);
    void* aligned = AllocateInAnimationWindow(100, 256, kAnimationCategory, 0, "", 0);
    ASSERT_TRUE(small && large && aligned);
    for (void* block : {small, large, aligned})
        EXPECT_TRUE(AnimationWindowContains(block));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
    int local = 0;
    EXPECT_FALSE(AnimationWindowContains(&local));

    const size_t used = GetAnimationWindowUsedBytes();
    // 116 is the 16 and 100 bytes of the other two blocks. Padding and bookkeeping may add to the
    // count, so this is a lower bound.
    EXPECT_GE(used, (64u << 20) + 116);
    FreeInAnimationWindow(large, kAnimationCategory);
    EXPECT_LE(GetAnimationWindowUsedBytes(), used - (64u << 20));
    FreeInAnimationWindow(small, kAnimationCategory);
    FreeInAnimationWindow(aligned, kAnimationCategory);
    // Freeing null must be accepted and do nothing.
    FreeInAnimationWindow(nullptr, kAnimationCategory);

    // More than the window holds: null, silently when asked.
    EXPECT_EQ(AllocateInAnimationWindow(kAnimationWindowBytes, 16, kAnimationCategory, kAllocateNullOnFailure, "", 0),
              nullptr);
}

} // namespace
