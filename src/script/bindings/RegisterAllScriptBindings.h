#pragma once

// Registers every native method of the engine with the script runtime while it
// starts, before any script runs: the core binding families in their fixed
// order, then, once the modules are initialised, each module's registrar.
void RegisterAllScriptBindings();
