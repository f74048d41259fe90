#include "animation/clips/ClipAsset.h"
#include "animation/module/AnimationModule.h"
#include "animation/player/AnimationUpdateList.h"
#include "animation/player/LegacyAnimationState.h"
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

namespace
{

bool Holds(const CallbackList& list, void (*function)())
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i).function == function)
            return true;
    return false;
}

// The module's create-interfaces step makes the update list with its two frame
// hooks and the interface, and routes clip changes to the legacy states; its
// destroy step takes the clip-change route away with the interface.
TEST(AnimationModuleUpdateList, TheModuleInterfacesBringTheUpdateListAndTheClipChangeRoute)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterClipAssetBaseClass();
    RegisterClipAssetClass();
    GetTypeRegistry()->BuildIdTables();

    RegisterModule_Animation();
    EXPECT_TRUE(Holds(GetModuleCallbacks()->createInterfaces, &CreateAnimationModuleInterfaces));
    EXPECT_TRUE(Holds(GetModuleCallbacks()->destroyInterfaces, &DestroyAnimationModuleInterfaces));

    auto* clip =
        static_cast<ClipAsset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    clip->SetLegacy(true);
    clip->floatCurves.resize(1);
    const Keyframe keys[] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f), Keyframe(3.0f, 0.0f)};
    clip->floatCurves[0].curve.SetKeys(keys, 2);
    LegacyAnimationState state;
    state.Init("s", clip, 0.0, kClipWrapLoop, false);
    ASSERT_EQ(state.GetClipStop(), 1.0f);

    CreateAnimationModuleInterfaces();
    EXPECT_NE(GetAnimationModule(), nullptr);
    ASSERT_NE(GetAnimationUpdateList(), nullptr);
    EXPECT_EQ(GetFrameHook(kAnimationFixedStepHookSlot), &AnimationFrameHook);
    EXPECT_EQ(GetFrameHook(kAnimationFrameHookSlot), &AnimationFrameHook);
    clip->floatCurves[0].curve.SetKeys(keys, 3);
    clip->MarkModified();
    EXPECT_EQ(state.GetClipStop(), 3.0f) << "the state heard of the change";

    DestroyAnimationModuleInterfaces();
    EXPECT_EQ(GetAnimationModule(), nullptr);
    clip->floatCurves[0].curve.SetKeys(keys, 2);
    clip->MarkModified();
    EXPECT_EQ(state.GetClipStop(), 3.0f) << "no route once the interfaces are gone";

    DestroySceneObject(clip);
    EXPECT_EQ(state.GetClip(), clip) << "nor of its end";
    EXPECT_FALSE(state.GetClipUserNode().IsInList()) << "the clip lets go of its users all the same";
    ShutdownObjectSystem();
}

} // namespace
