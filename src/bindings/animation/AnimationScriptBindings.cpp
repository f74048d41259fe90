#include "bindings/animation/AnimationBindingFrame.h"
#include "bindings/animation/AnimatorBindings.h"
#include "bindings/animation/ClipBindings.h"
#include "bindings/animation/GraphNodeBindings.h"
#include "bindings/animation/RigBindings.h"
#include "animation/module/AnimationModule.h"

namespace
{
// In registration order: the controller asset's clips, the Animator, the
// hierarchy tools, the clips with the clip player and its states, the rig
// builders, the rig tables and rig, the override controller, the node kinds
// (mixer, layer mixer, clip, controller, offset) and the pose handler.
const ScriptBindingTable* const kTables[] = {
    &kControllerAssetScriptBindings, &kAnimatorScriptBindings,       &kHierarchyToolScriptBindings,
    &kClipScriptBindings,            &kRigBuilderScriptBindings,     &kRigScriptBindings,
    &kOverrideControllerScriptBindings, &kMixerNodeScriptBindings,   &kLayerMixerNodeScriptBindings,
    &kClipNodeScriptBindings,        &kControllerNodeScriptBindings, &kOffsetNodeScriptBindings,
    &kPoseHandlerScriptBindings,
};
} // namespace

uint32_t GetAnimationBindingTables(const ScriptBindingTable* const** tables)
{
    *tables = kTables;
    return uint32_t(sizeof(kTables) / sizeof(kTables[0]));
}

void RegisterAnimationBindingTables()
{
    for (const ScriptBindingTable* table : kTables)
        RegisterScriptBindingTable(*table);
}

void InstallAnimationScriptBindings()
{
    SetAnimationScriptBindingRoutines(&RegisterAnimationBindingTables, &ReleaseAnimationScriptClasses);
}
