#pragma once

#include "bindings/ScriptBindingSupport.h"

// The navigation script API's families, handed to the navigation module,
// which registers them from its bindings callback. Of the agent's methods
// only the destination request is bound so far.
void InstallNavigationScriptBindings();
// The agent family's table, as the module registers it.
extern const ScriptBindingTable kNavigationAgentScriptBindings;
