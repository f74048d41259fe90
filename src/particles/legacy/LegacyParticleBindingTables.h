#pragma once

// The native methods of the older particles' script API: a pair of parallel
// tables (script-visible name, native function) ending in a null name. The
// bindings live above the module and hand their table over at start-up;
// until then it is empty.
void SetLegacyParticleScriptBindingTables(const char* const* names, const void* const* functions);
// The module's register-script-bindings callback: every pair through
// RegisterNativeMethod.
void RegisterLegacyParticleBindings();
