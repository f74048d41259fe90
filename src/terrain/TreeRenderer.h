#pragma once

#include "app/ModuleInterfaces.h"
#include "core/memory/DynamicArray.h"
#include "gfx/view/RendererRegistry.h"
#include "math/AABB.h"
#include "math/Frustum.h"
#include "math/Vector3.h"
#include "terrain/TreeCell.h"

#include <cstdint>

class Camera;
class Light;
class LodManager;
class TerrainTreeData;
class TreeBillboardAtlas;

// The trees of one terrain for one camera. It keeps the mesh-prefab trees in a
// cell hierarchy and their pictures in a billboard atlas; every pass walks the
// cells into the drawn cells, the single billboards and the mesh candidates.
// The billboard batches and the tree renderables that draw those lists come
// with the tree drawing: until then it hands the camera no entries and has no
// level-of-detail system.
class TreeRenderer
{
public:
    // The renderer stays empty (no data) when no prototype is usable.
    TreeRenderer(TerrainTreeData* data, const Vector3& position);
    ~TreeRenderer();
    TreeRenderer(const TreeRenderer&) = delete;
    TreeRenderer& operator=(const TreeRenderer&) = delete;

    void SetLodBiasMultiplier(float value) { m_LodBiasMultiplier = value; }
    float GetLodBiasMultiplier() const { return m_LodBiasMultiplier; }
    // The instance list changed as a whole (heights snapped, instances replaced).
    void RefreshInstances() { RebuildCells(kTreeCellLeafSize); }
    void UpdateInstance(int32_t index) { (void)index; }
    // The database's last instance was just added.
    void AddLastInstance();
    void RemoveInstances() { RebuildCells(kTreeCellLeafSize); }
    void SetBakedLighting(int32_t base, int32_t count) { m_LightingBase = base, m_LightingCount = count; }
    int32_t GetBakedLightingBase() const { return m_LightingBase; }
    int32_t GetBakedLightingCount() const { return m_LightingCount; }
    void RenderForCamera(Camera* camera, const DynamicArray<Light*>& lights, float distance,
                         float billboardDistance, float crossFadeLength, int32_t maximumFullLodCount,
                         int32_t layer);
    void AppendVisibleEntries(DynamicArray<RendererRegistryEntry, 8>& entries, DynamicArray<AABB>& bounds)
    {
        (void)entries, (void)bounds;
    }
    LodManager* GetLodSystem() const { return nullptr; }
    // The wind of the trees the camera sees.
    static void UpdateVisibleWind(const void* visible, const void* entries,
                                  DynamicArray<uint8_t>& handledMarks)
    {
        (void)visible, (void)entries, (void)handledMarks;
    }

    // The per-camera walk of a subtree.
    void CullCells(TreeCell* cell, const FrustumPlanes& planes, DynamicArray<int32_t>& billboards,
                   const Vector3& cameraPosition, float nearSquared, float farSquared);
    void RebuildCells(int32_t leafSize);
    // Around one walk of the cells: the lists of the last pass are emptied
    // first, and cells the walk did not reach again lose their meshes after.
    void BeginCellPass();
    void EndCellPass();
    // A leaf drawn through its cached billboard mesh this pass.
    void UseCellBillboards(TreeCell& cell);
    // The leaf's billboards ordered for the camera's sort cell.
    void SortCellBillboards(TreeCell& cell);

    TerrainTreeData* GetData() const { return m_Data; }
    const Vector3& GetPosition() const { return m_Placement.position; }
    const TreePlacement& GetPlacement() const { return m_Placement; }
    TreeCell* GetRootCell() const { return m_Root; }
    TreeBillboardAtlas* GetAtlas() const { return m_Atlas; }
    const DynamicArray<TreeCell*>& GetDrawnCells() const { return m_DrawnCells; }
    const DynamicArray<int32_t>& GetMeshCandidates() const { return m_MeshCandidates; }
    const DynamicArray<int32_t>& GetSingleBillboards() const { return m_SingleBillboards; }
    bool IsRebuildRequested() const { return m_RebuildRequested != 0; }

private:
    TerrainTreeData* m_Data = nullptr;
    TreePlacement m_Placement;
    TreeCell* m_Root = nullptr;
    TreeBillboardAtlas* m_Atlas = nullptr;
    DynamicArray<TreeCell*> m_DrawnCells{MemoryCategory(62)};
    DynamicArray<int32_t> m_MeshCandidates{MemoryCategory(62)};
    // The single billboards of the latest pass, farthest first.
    DynamicArray<int32_t> m_SingleBillboards{MemoryCategory(62)};
    DynamicArray<TreeCell*> m_PreviousCells{MemoryCategory(62)};
    float m_LodBiasMultiplier = 1.0f;
    int32_t m_LightingBase = -1;
    int32_t m_LightingCount = 0;
    uint8_t m_RebuildRequested = 0;
};
