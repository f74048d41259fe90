/*
 * Forwards the older particles' script tables to one static family, so they must be set before
 * registration runs.
 */
#include "particles/legacy/LegacyParticleBindingTables.h"

#include "object/managed/ScriptNativeMethods.h"

namespace
{
NativeMethodFamily s_Family;
} // namespace

void SetLegacyParticleScriptBindingTables(const char* const* names, const void* const* functions)
{
    s_Family.Set(names, functions);
}

void RegisterLegacyParticleBindings()
{
    s_Family.Register();
}
