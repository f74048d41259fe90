#pragma once

#include "bindings/ScriptBindingSupport.h"

// The script's control over its own script component: methods invoked later
// by name, coroutines, the GUI layout flag, and the coroutine object's
// finaliser.
extern const ScriptBindingTable kScriptComponentBindings;
void RegisterScriptComponentBindings();
