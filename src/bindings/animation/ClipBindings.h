#pragma once

#include "bindings/ScriptBindingSupport.h"

// The clip asset, the legacy clip player with its animation states and the
// clip override controller as scripts see them: one table for the first
// three, one for the override controller.
extern const ScriptBindingTable kClipScriptBindings;
extern const ScriptBindingTable kOverrideControllerScriptBindings;

// Raised by the player's state-by-index member for an index out of range.
extern const char kStateIndexOutOfRangeText[];
