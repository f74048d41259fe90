/*
 * Keeps the name and function tables handed over per terrain script family and registers them in
 * order.
 */
#include "terrain/TerrainScriptBindingTables.h"

#include "object/managed/ScriptNativeMethods.h"

namespace
{
NativeMethodFamily s_Families[kTerrainBindingFamilyCount];
} // namespace

void SetTerrainScriptBindingTables(int family, const char* const* names, const void* const* functions)
{
    // A family out of range is ignored.
    if (family < 0 || family >= kTerrainBindingFamilyCount)
        return;
    s_Families[family].Set(names, functions);
}

void RegisterTerrainScriptBindings()
{
    for (const NativeMethodFamily& family : s_Families)
        family.Register();
}
