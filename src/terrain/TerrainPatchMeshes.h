#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"

#include <cstdint>

class Heightmap;
class Mesh;
class MeshSharedData;
class SceneObject;
class TerrainRenderer;

// Meshes the terrain code makes for itself (category 50) and their flags.
constexpr MemoryCategory kTerrainMeshCategory = MemoryCategory(50);
constexpr uint32_t kTerrainOwnedObjectVisibility = 61;

// A registered mesh of one patch: 289 vertices with position, normal and the
// first texture coordinate (local to the terrain), the full-resolution strip as
// sub-mesh 0, the patch's bounds.
Mesh* CreatePatchMesh(int32_t x, int32_t z, int32_t level, const Heightmap& heightmap,
                      const TerrainRenderer& renderer);
// One mesh per finest patch, z outer and x inner, named after the terrain data.
void CreateAllPatchMeshes(TerrainRenderer& renderer, DynamicArray<Mesh*>& out);
// Mesh data of one patch: positions only, one strip section with the given bounds.
MeshSharedData* CreatePatchMeshData(int32_t x, int32_t z, int32_t level, const Heightmap& heightmap,
                                    const AABB& bounds);
// The mesh data of every finest patch whose world bounds overlap the box strictly.
void CollectPatchMeshData(TerrainRenderer& renderer, DynamicArray<MeshSharedData*>& out, const AABB& box);

// What the terrain module offers other modules: false for no object or one
// that is not terrain data; otherwise made through a renderer of their own.
bool BuildTerrainPatchMeshes(SceneObject* object, const Vector3& terrainPosition, DynamicArray<Mesh*>& out);
bool BuildTerrainPatchMeshData(SceneObject* object, const Vector3& terrainPosition,
                               DynamicArray<MeshSharedData*>& out, const AABB& box);
