#pragma once

#include "bindings/ScriptBindingSupport.h"

// The humanoid slot and degree-of-freedom tables with the rig's own members,
// and the tools that flatten and restore an Animator's transform hierarchy.
extern const ScriptBindingTable kRigScriptBindings;
extern const ScriptBindingTable kHierarchyToolScriptBindings;
// The generic and humanoid rig builders, the humanoid pose handler scripts
// own, and the clip list of a controller asset.
extern const ScriptBindingTable kRigBuilderScriptBindings;
extern const ScriptBindingTable kPoseHandlerScriptBindings;
extern const ScriptBindingTable kControllerAssetScriptBindings;

// Frees the handlers whose wrappers were finalised off the main thread; main
// thread only (the pose bindings and the scripts' unload call it).
void FreePendingPoseHandlers();
