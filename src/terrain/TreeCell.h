#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"

#include <cstdint>

class Mesh;
class TerrainTreeData;

// The leaf size the tree renderers build with; an insertion refuses a leaf of twice as many.
constexpr int32_t kTreeCellLeafSize = 500;
constexpr MemoryCategory kTreeCellCategory = MemoryCategory(8);

// Where the terrain puts its normalised tree positions in the world.
struct TreePlacement
{
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 size{1.0f, 1.0f, 1.0f};
};

// One node of a renderer's binary hierarchy of mesh-prefab trees: leaves list
// instances, inner cells split them by a vertical plane.
struct TreeCell
{
    explicit TreeCell(TerrainTreeData* database) : data(database) {}

    TerrainTreeData* data;
    DynamicArray<int32_t> instances{MemoryCategory(62)};
    BoxMinMax bounds = BoxMinMax::Empty();
    Mesh* billboardMesh = nullptr;
    int32_t lastSortCell = 0;
    int32_t sortCell = 0;
    // 0 no mesh, 1 used in the current pass, -1 not used (yet) in it.
    int32_t meshState = 0;
    Vector3 splitNormal{0.0f, 0.0f, 0.0f};
    float splitDistance = 0.0f;
    TreeCell* first = nullptr;
    TreeCell* second = nullptr;

    bool IsLeaf() const { return first == nullptr && second == nullptr; }
    void Split(const TreePlacement& placement, int32_t leafSize);
    // Adds the database's last instance; false when its leaf is full (the caller rebuilds).
    static bool Insert(TreeCell& root, const TreePlacement& placement, int32_t leafSize);
    // Frees a subtree (null does nothing).
    static void Destroy(TreeCell* cell);
    // Drops the cached billboard mesh.
    void DestroyBillboardMesh();
};

// The hierarchy of every mesh-prefab instance; null when there is none.
TreeCell* BuildTreeCells(TerrainTreeData& data, const TreePlacement& placement, int32_t leafSize);
Vector3 TreeWorldPivot(const TerrainTreeData& data, int32_t index, const TreePlacement& placement);
BoxMinMax ComputeInstanceBounds(const TerrainTreeData& data, const DynamicArray<int32_t>& indices,
                                const TreePlacement& placement);
BoxMinMax ComputePivotBounds(const TerrainTreeData& data, const DynamicArray<int32_t>& indices,
                             const TreePlacement& placement);
void IncludeInstanceBounds(BoxMinMax& box, const TerrainTreeData& data, int32_t index,
                           const TreePlacement& placement);
// The instance's world box.
AABB ComputeInstanceAABB(const TerrainTreeData& data, int32_t index, const TreePlacement& placement);
// 0..8: the camera's column and row around the box; 4 inside its footprint.
int32_t GetSortCell(const BoxMinMax& box, const Vector3& point);
