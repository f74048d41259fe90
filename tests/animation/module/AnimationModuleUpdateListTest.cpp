/*
 * Checks what the animation module sets up outside any scene: its classes and callbacks, the
 * interfaces that live between create and destroy, and the state that class init hooks add and
 * cleanup hooks remove. The tests start by shutting the object system down and bringing it up
 * again, so they do not depend on what ran before. From there they register classes, build the id
 * tables, run the hooks and look at the global registries before and after.
 */
#include "animation/animator/Animator.h"
#include "animation/clips/ClipAsset.h"
#include "animation/definitions/DefinitionConstants.h"
#include "animation/definitions/StoredPoseBlobs.h"
#include "animation/module/AnimationModule.h"
#include "animation/player/AnimationUpdateList.h"
#include "animation/player/ClipPlayer.h"
#include "animation/player/LegacyAnimationState.h"
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/ModuleInterfaces.h"
#include "object/ContentObject.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"

#include <gtest/gtest.h>

namespace
{

// Compares function addresses one by one, so a callback's place in the list does not matter.
bool Holds(const CallbackList& list, void (*function)())
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list.GetEntry(i).function == function)
            return true;
    return false;
}

// The initialiser registers the module's classes and puts its three callbacks
// into their lists; the interfaces and the skinning job function exist only
// between the create and destroy callbacks.
TEST(AnimationModuleRegistration, RegistersTheClassesAndTheCallbacks)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterComponentClass();
    RegisterAssetClass();
    RegisterBehaviourClass();
    GetTypeRegistry()->BuildIdTables();

    // Registered after the id tables were built, so the lookups below also show that these classes
    // are found without building the tables again here.
    RegisterModule_Animation();
    for (int32_t id : {111, 74, 93, 91, 95, 90, 207, 221})
        EXPECT_NE(FindTypeById(id), nullptr) << id;
    EXPECT_EQ(FindTypeById(kClipPlayerClassId)->parent, Behaviour::GetClassTypeInfo());
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    EXPECT_TRUE(Holds(callbacks->registerBindings, &RegisterAnimationScriptBindings));
    EXPECT_TRUE(Holds(callbacks->createInterfaces, &CreateAnimationModuleInterface));
    EXPECT_TRUE(Holds(callbacks->destroyInterfaces, &DestroyAnimationModuleInterface));

    EXPECT_EQ(GetAnimationModule(), nullptr);
    EXPECT_EQ(SkinningJobFunction, nullptr);
    CreateAnimationModuleInterface();
    EXPECT_NE(GetAnimationModule(), nullptr);
    EXPECT_NE(SkinningJobFunction, nullptr);
    // The renderers can reach the job through the global pointer or through the module, and both
    // must lead to the same function.
    EXPECT_EQ(GetAnimationModule()->GetPoseFunction(), SkinningJobFunction);
    DestroyAnimationModuleInterface();
    EXPECT_EQ(GetAnimationModule(), nullptr);
    EXPECT_EQ(SkinningJobFunction, nullptr);
    ShutdownObjectSystem();
}

// The clip player's class hooks: the update lists with their frame hooks, the
// state interface, the route of clip changes to the states and the former
// field names come with the init hook and go with the cleanup hook.
TEST(AnimationModuleRegistration, TheClipPlayerClassHooksSetUpTheModuleWideState)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    // Has to exist before the init hook runs, as the hook enters the clip player's former field
    // names in it.
    CreateFormerFieldNameRegistry();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterClipAssetBaseClass();
    RegisterClipAssetClass();
    GetTypeRegistry()->BuildIdTables();

    auto* clip =
        static_cast<ClipAsset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    clip->SetLegacy(true);
    clip->floatCurves.resize(1);
    const Keyframe keys[] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f), Keyframe(3.0f, 0.0f)};
    // Only the first two keys are set, so the curve ends at 1.0 and the state takes that as its
    // clip stop. With all three keys it ends at 3.0.
    clip->floatCurves[0].curve.SetKeys(keys, 2);
    LegacyAnimationState state;
    state.Init("s", clip, 0.0, kClipWrapLoop, false);
    ASSERT_EQ(state.GetClipStop(), 1.0f);

    // Runs after the state has been tied to the clip, so the route has to work for states that
    // already exist.
    ClipPlayerClassInit();
    ASSERT_NE(GetAnimationUpdateList(), nullptr);
    EXPECT_NE(GetAnimationSyncModule(), nullptr);
    // Fixed steps and frames use separate slots but the same function.
    EXPECT_EQ(GetFrameHook(kAnimationFixedStepHookSlot), &AnimationFrameHook);
    EXPECT_EQ(GetFrameHook(kAnimationFrameHookSlot), &AnimationFrameHook);
    ASSERT_NE(GetFormerFieldNameRegistry(), nullptr);
    EXPECT_TRUE(GetFormerFieldNameRegistry()->IsFormerName(kClipPlayerTypeName, kClipPlayerClipsField,
                                                             kClipPlayerFormerClipsField));
    EXPECT_TRUE(GetFormerFieldNameRegistry()->IsFormerName(kClipPlayerTypeName, kClipPlayerDefaultClipField,
                                                             kClipPlayerFormerDefaultClipField));
    clip->floatCurves[0].curve.SetKeys(keys, 3);
    // The state keeps its own copy of the clip stop, and this call is what passes the new end on
    // to it.
    clip->MarkModified();
    EXPECT_EQ(state.GetClipStop(), 3.0f) << "the state heard of the change";

    ClipPlayerClassCleanup();
    EXPECT_EQ(GetAnimationUpdateList(), nullptr);
    EXPECT_EQ(GetAnimationSyncModule(), nullptr);
    // The curve is short again and the change is announced, yet the state stays at 3.0 because the
    // cleanup hook took the route away.
    clip->floatCurves[0].curve.SetKeys(keys, 2);
    clip->MarkModified();
    EXPECT_EQ(state.GetClipStop(), 3.0f) << "no route once the class is cleaned up";

    DestroySceneObject(clip);
    // The state still holds the old address. The clip is gone by now, so the pointer may be
    // compared but not followed.
    EXPECT_EQ(state.GetClip(), clip) << "nor of its end";
    EXPECT_FALSE(state.GetClipUserNode().IsInList()) << "the clip lets go of its users all the same";
    DestroyFormerFieldNameRegistry();
    ShutdownObjectSystem();
}

// The Animator's class init hook, the one the player runs at start-up, names
// the former names of the controller field and of the rig description's
// skeleton and default pose, so that data stored under them is still read.
TEST(AnimationModuleRegistration, AnimatorInitHookGivesTheFormerFieldNames)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    CreateFormerFieldNameRegistry();
    RegisterAllTypes();
    RegisterModule_Animation();
    GetTypeRegistry()->BuildIdTables();
    InitManagerSlotTypes();
    GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());

    ASSERT_NE(FindTypeById(kAnimatorClassId), nullptr);
    ASSERT_NE(GetFormerFieldNameRegistry(), nullptr);
    // Checked before the hooks run, so that the names found later can only have come from them.
    EXPECT_FALSE(GetFormerFieldNameRegistry()->IsFormerName(kAnimatorTypeName, kAnimatorControllerField,
                                                              kAnimatorFormerControllerField));
    EXPECT_FALSE(GetFormerFieldNameRegistry()->IsFormerName(kRigDescriptionTypeName, kRigSkeletonFieldName,
                                                              kHumanoidSkeletonFieldName));
    // Calls the init hooks of the registered classes, so registration and the manager and message
    // set-up have to be finished by now.
    GetTypeRegistry()->CallInitHooks();
    EXPECT_TRUE(GetFormerFieldNameRegistry()->IsFormerName(kAnimatorTypeName, kAnimatorControllerField,
                                                             kAnimatorFormerControllerField));
    EXPECT_TRUE(GetFormerFieldNameRegistry()->IsFormerName(kRigDescriptionTypeName, kRigSkeletonFieldName,
                                                             kHumanoidSkeletonFieldName));
    EXPECT_TRUE(GetFormerFieldNameRegistry()->IsFormerName(kRigDescriptionTypeName, kRigDefaultPoseFieldName,
                                                             kHumanoidDefaultPoseFieldName));

    // The cleanup hooks run while the registries still exist; those are taken down after them.
    GetTypeRegistry()->CallCleanupHooks();
    GetMessageRegistry().Clear();
    DestroyFormerFieldNameRegistry();
    ShutdownObjectSystem();
}

} // namespace
