#pragma once

// The particle system module's initialiser: the two classes, the binding
// registrar and the module interface.
void RegisterModule_Particles();
// The two classes alone, for a registry made after the initialiser ran.
void RegisterParticleClasses();
// The script bindings of the particle system; filled from the bindings floor.
// Both null-terminated and of the same length; a null table empties them.
void SetParticleScriptBindingTables(const char* const* names, const void* const* functions);
