#pragma once

#include "bindings/ScriptBindingSupport.h"

#include <cstdint>

// Registers every native method of the engine with the script runtime while it
// starts, before any script runs: the core binding families in their fixed
// order, then, once the modules are initialised, each module's registrar.
void RegisterAllScriptBindings();

// One core family: its registrar and the table it registers.
struct CoreScriptBindingFamily
{
    void (*registrar)();
    const ScriptBindingTable* table;
};
// The core families in registration order, and their count.
const CoreScriptBindingFamily* GetCoreScriptBindingFamilies(uint32_t& count);
