#pragma once

// The terrain script API in two families, each a pair of parallel tables
// (script-visible name, native function) ending in a null name: the terrain
// data with the terrain constants, and the terrain component with the wind
// driver and the module's statics. The bindings live above the module and
// hand their tables over at start-up; until then both are empty.
enum TerrainBindingFamily
{
    kTerrainDataBindingFamily,
    kTerrainComponentBindingFamily,
    kTerrainBindingFamilyCount
};
// The most pairs each family holds.
constexpr int kTerrainDataBindingLimit = 67;
constexpr int kTerrainComponentBindingLimit = 77;

// A family with either table null goes back to empty.
void SetTerrainScriptBindingTables(int family, const char* const* names, const void* const* functions);

// The module's script-bindings callback: both families, in order.
void RegisterTerrainScriptBindings();
