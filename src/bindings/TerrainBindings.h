#pragma once

#include "bindings/ScriptBindingSupport.h"

// The terrain script API: the terrain data with the five terrain constants,
// and the terrain component with the wind driver's two methods and the terrain
// module's statics. Handed to the terrain module's two families at start-up.
extern const ScriptBindingTable kTerrainDataScriptBindings;
extern const ScriptBindingTable kTerrainComponentScriptBindings;
void InstallTerrainScriptBindings();

// What a tree LOD bias multiplier of zero or below is replaced by.
constexpr float kDefaultTreeLodBiasMultiplier = 1.0f;
// Source line of the warning logged for it.
constexpr int kTreeLodBiasWarningLine = 1;
// Source line of the refused detail prototype removal.
constexpr int kDetailPrototypeRemovalLine = 2;
