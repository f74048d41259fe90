#pragma once

#include "object/managed/ScriptClasses.h"

// The managed classes the terrain bindings make arrays of, looked up in the
// engine assembly: the grass detail prototype, the splat layer, the terrain
// component (the active terrains), the tree instance value (40 bytes, the
// placed tree's layout) and the tree prototype. Five words, in this order.
struct TerrainScriptClasses
{
    ScriptClass* detailPrototype;
    ScriptClass* splatLayer;
    ScriptClass* terrain;
    ScriptClass* treeInstance;
    ScriptClass* treePrototype;
};
static_assert(sizeof(TerrainScriptClasses) == 5 * sizeof(void*), "five words");

constexpr const char* kDetailPrototypeScriptClass = "DetailPrototype";
constexpr const char* kSplatLayerScriptClass = "SplatLayer";
constexpr const char* kTerrainScriptClass = "Terrain";
constexpr const char* kTreeInstanceScriptClass = "TreeInstance";
constexpr const char* kTreePrototypeScriptClass = "TreePrototype";

// Built the first time it is asked for, which also puts the build on the
// after-load list and the release on the before-unload list: built again
// after every script load, freed before the domain unloads. Null only when
// its block could not be had; a class not found stays null.
const TerrainScriptClasses* GetTerrainScriptClasses();
// The current table without building one; null when there is none.
const TerrainScriptClasses* PeekTerrainScriptClasses();
void BuildTerrainScriptClasses();
void FreeTerrainScriptClasses();
