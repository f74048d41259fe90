#pragma once

#include "physics/HeightfieldCollider.h"
#include "bindings/PhysicsBindingShapes.h"
#include "bindings/ScriptBindingSupport.h"

// The heightfield collider to scripts: its terrain data, read and set.
#define GANNET_HEIGHTFIELD_COLLIDER_SCRIPT_BINDINGS(X)                                                       \
    X(OWN, HeightfieldCollider, GetTerrainData, ScriptObject*, (ScriptObject * self))                        \
    X(OWN, HeightfieldCollider, SetTerrainData, void, (ScriptObject * self, ScriptObject * terrainData))

GANNET_HEIGHTFIELD_COLLIDER_SCRIPT_BINDINGS(GANNET_PB_DECLARE)

extern const ScriptBindingTable kHeightfieldColliderScriptBindings;
// Hands the table to the terrain physics module, which registers it.
void InstallHeightfieldColliderScriptBindings();
