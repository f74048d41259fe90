#pragma once

#include "physics/HeightfieldCollider.h"
#include "bindings/ScriptBindingSupport.h"

// The heightfield collider to scripts: its terrain asset, read and set. The
// table holds exactly these two.
// The wrapper of the object the collider's reference names (null for none).
ScriptObject* GetTerrainAssetBinding(ScriptObject* self);
// The value's id is taken before self is checked; whatever object it wraps is
// stored (the collider builds a shape only over terrain data).
void SetTerrainAssetBinding(ScriptObject* self, ScriptObject* value);

extern const ScriptBindingTable kHeightfieldColliderScriptBindings;
// Hands the table to the terrain physics module, which registers it.
void InstallHeightfieldColliderScriptBindings();
