#pragma once

#include "bindings/ScriptBindingSupport.h"

// The humanoid slot and degree-of-freedom tables with the rig's own members,
// and the tools that flatten and restore an Animator's transform hierarchy.
extern const ScriptBindingTable kRigScriptBindings;
extern const ScriptBindingTable kHierarchyToolScriptBindings;
