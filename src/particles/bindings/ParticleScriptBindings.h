#pragma once

#include "bindings/ScriptBindingSupport.h"

// Every native member of the particle API in one table (managed names of the
// engine assembly), which the particle module registers at start-up.
extern const ScriptBindingTable kParticleScriptBindings;
// Hands the table to the particle module's registrar.
void InstallParticleScriptBindings();
