#pragma once

#include "bindings/ScriptBindingSupport.h"

// The Animator's members as scripts call them (managed names of the engine
// assembly's Animator class).
extern const ScriptBindingTable kAnimatorScriptBindings;

class ScriptObject;
// The ones the tests and other tables reach by name.
int32_t AnimatorHashName(ScriptObject* name);
