/*
 * Creates the animation module's interface and checks that it offers the Animator's pose job and
 * answers a null animator with no fence and no bone mapping.
 */
#include "animation/animator/AnimatorSkinning.h"
#include "animation/module/AnimationModule.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"

#include <gtest/gtest.h>

namespace
{

TEST(AnimationModuleSkinning, TheModuleHandsTheSkinnedRenderersTheAnimatorsPoseJob)
{
    CreateAnimationModuleInterface();
    AnimationModuleInterface* module = GetAnimationModule();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetPoseFunction(), &RunRendererPoseJob);
    // Anything but an Animator has neither a fence nor a skeleton.
    EXPECT_EQ(module->GetAnimatorFence(nullptr), nullptr);
    const uint32_t hash = 1;
    // Seven is a marker: a refused mapping must leave the caller's index as it was.
    uint16_t index = 7;
    EXPECT_FALSE(module->MapBoneHashes(nullptr, &hash, 1, &index));
    EXPECT_EQ(index, 7);
    DestroyAnimationModuleInterface();
}

} // namespace
