#pragma once

#include "app/ModuleInterfaces.h"
#include "core/memory/Allocation.h"

// The terrain physics module's interface object lives in this category.
constexpr MemoryCategory kTerrainPhysicsCategory = MemoryCategory(63);

// What the terrain module asks when it makes a terrain entity.
class TerrainPhysicsModule final : public TerrainPhysicsModuleInterface
{
public:
    void AddHeightfieldCollider(Entity* entity, SceneObject* terrainData) override;
};

// The module's initialiser: registers the heightfield collider and appends the
// bindings, create and destroy callbacks to the module callback lists.
void RegisterModule_TerrainPhysics();
void RegisterTerrainPhysicsClasses();
void CreateTerrainPhysicsModule();
void DestroyTerrainPhysicsModule();

// The collider's script bindings, handed in by the bindings folder (names and
// functions side by side, ending with a null name); none until then.
void SetHeightfieldColliderScriptBindingTable(const char* const* names, const void* const* functions);
void RegisterHeightfieldColliderBindings();
