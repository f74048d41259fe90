#include "bindings/animation/AnimationBindingFrame.h"
#include "bindings/animation/AnimatorBindings.h"
#include "bindings/animation/GraphNodeBindings.h"
#include "bindings/animation/RigBindings.h"
#include "animation/module/AnimationModule.h"

namespace
{
// In registration order: the Animator, the hierarchy tools, the rig tables
// and rig, then the node kinds (mixer, layer mixer, clip, controller, offset).
const ScriptBindingTable* const kTables[] = {
    &kAnimatorScriptBindings,       &kHierarchyToolScriptBindings,  &kRigScriptBindings,
    &kMixerNodeScriptBindings,      &kLayerMixerNodeScriptBindings, &kClipNodeScriptBindings,
    &kControllerNodeScriptBindings, &kOffsetNodeScriptBindings,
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
