#include "terrain/TreeRenderer.h"

#include "core/memory/NewTagged.h"
#include "gfx/camera/Camera.h"
#include "math/Plane.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainTreeData.h"
#include "terrain/TreeBillboardAtlas.h"

#include <algorithm>

namespace
{

// Gap of p to the box [centre - half, centre + half] on one axis.
float AxisGap(float p, float centre, float half)
{
    const float d = p - centre;
    return d < -half ? d + half : d > half ? d - half : 0.0f;
}

} // namespace

TreeRenderer::TreeRenderer(TerrainTreeData* data, const Vector3& position)
{
    m_Placement.position = position;
    if (!data || !data->HasDrawablePrototypes())
        return;
    m_Data = data;
    if (TerrainAsset* owner = data->GetOwner())
        m_Placement.size = owner->GetHeightmap().GetSize();
    // Only mesh-prefab trees are drawn as billboards: without them there is no atlas.
    bool billboards = false;
    for (const TreePrototypeData& prototype : data->GetPrototypeData())
        billboards = billboards || prototype.kind == kTreePrototypeMesh;
    if (billboards)
        m_Atlas = NewTagged<TreeBillboardAtlas>(kTerrainMemoryCategory, *data);
    if (!data->GetPrototypeData().empty())
        m_Root = BuildTreeCells(*data, m_Placement, kTreeCellLeafSize);
}

TreeRenderer::~TreeRenderer()
{
    DeleteTagged(m_Atlas, kTerrainMemoryCategory);
    TreeCell::Destroy(m_Root);
}

void TreeRenderer::RebuildCells(int32_t leafSize)
{
    if (!m_Data)
        return;
    TreeCell* old = m_Root;
    m_Root = BuildTreeCells(*m_Data, m_Placement, leafSize);
    TreeCell::Destroy(old);
    m_DrawnCells.ResizeUninitialized(0);
    m_PreviousCells.ResizeUninitialized(0);
    m_MeshCandidates.ResizeUninitialized(0);
    m_SingleBillboards.ResizeUninitialized(0);
    m_RebuildRequested = 1;
}

void TreeRenderer::AddLastInstance()
{
    if (!m_Data || m_Data->instances.empty())
        return;
    const PlacedTree& added = m_Data->instances[m_Data->instances.size() - 1];
    const std::vector<TreePrototypeData>& prepared = m_Data->GetPrototypeData();
    if (uint32_t(added.prototypeIndex) >= prepared.size() ||
        prepared[size_t(added.prototypeIndex)].kind != kTreePrototypeMesh)
        return;
    if (!m_Root || !TreeCell::Insert(*m_Root, m_Placement, kTreeCellLeafSize))
    {
        TreeCell* old = m_Root;
        m_Root = BuildTreeCells(*m_Data, m_Placement, kTreeCellLeafSize);
        TreeCell::Destroy(old);
        m_DrawnCells.ResizeUninitialized(0);
        m_PreviousCells.ResizeUninitialized(0);
    }
}

void TreeRenderer::UseCellBillboards(TreeCell& cell)
{
    // The cell's mesh is built by the billboard batches; until they draw, the
    // cell is only listed and marked used.
    cell.meshState = 1;
    m_DrawnCells.PushBack(&cell);
}

void TreeRenderer::SortCellBillboards(TreeCell& cell)
{
    (void)cell;
}

void TreeRenderer::CullCells(TreeCell* cell, const FrustumPlanes& planes, DynamicArray<int32_t>& billboards,
                             const Vector3& camera, float nearSquared, float farSquared)
{
    if (!cell)
        return;
    const Vector3 centre = (cell->bounds.m_Min + cell->bounds.m_Max) * 0.5f;
    const Vector3 half = (cell->bounds.m_Max - cell->bounds.m_Min) * 0.5f;
    const float gx = AxisGap(camera.x, centre.x, half.x), gz = AxisGap(camera.z, centre.z, half.z);
    const float c = gx * gx + gz * gz;
    if (c > farSquared)
        return;
    if (cell->IsLeaf())
    {
        if (c > nearSquared)
        {
            if (!AABBInsideFrustum(AABB(centre, half), planes.planes))
                return;
            cell->sortCell = GetSortCell(cell->bounds, camera);
            UseCellBillboards(*cell);
            if (cell->sortCell != cell->lastSortCell)
            {
                cell->lastSortCell = cell->sortCell;
                SortCellBillboards(*cell);
            }
            return;
        }
        for (int32_t index : cell->instances)
        {
            const Vector3 pivot = TreeWorldPivot(*m_Data, index, m_Placement);
            const float dx = pivot.x - camera.x, dz = pivot.z - camera.z;
            const float v = dx * dx + dz * dz;
            m_Data->instances[uint32_t(index)].scratchDistance = v;
            if (v >= farSquared)
                continue;
            if (v >= nearSquared &&
                AABBInsideFrustum(ComputeInstanceAABB(*m_Data, index, m_Placement), planes.planes))
                billboards.PushBack(index);
            else
                m_MeshCandidates.PushBack(index);
        }
        return;
    }
    if (Dot(cell->splitNormal, camera) + cell->splitDistance > 0.0f)
    {
        CullCells(cell->second, planes, billboards, camera, nearSquared, farSquared);
        CullCells(cell->first, planes, billboards, camera, nearSquared, farSquared);
    }
    else
    {
        CullCells(cell->first, planes, billboards, camera, nearSquared, farSquared);
        CullCells(cell->second, planes, billboards, camera, nearSquared, farSquared);
    }
}

void TreeRenderer::BeginCellPass()
{
    m_PreviousCells = m_DrawnCells;
    for (TreeCell* cell : m_PreviousCells)
        if (cell->meshState == 1)
            cell->meshState = -1;
    m_DrawnCells.ResizeUninitialized(0);
    m_MeshCandidates.ResizeUninitialized(0);
    m_SingleBillboards.ResizeUninitialized(0);
}

void TreeRenderer::EndCellPass()
{
    for (TreeCell* cell : m_PreviousCells)
        if (cell->meshState == -1)
        {
            cell->DestroyBillboardMesh();
            cell->meshState = 0;
        }
    m_PreviousCells.ResizeUninitialized(0);
}

void TreeRenderer::RenderForCamera(Camera* camera, const DynamicArray<Light*>& lights, float distance,
                                   float billboardDistance, float crossFadeLength,
                                   int32_t maximumFullLodCount, int32_t layer)
{
    (void)lights, (void)maximumFullLodCount, (void)layer;
    if (!m_Data || !camera)
        return;
    m_RebuildRequested = 0;
    FrustumPlanes planes;
    ExtractFrustumPlanes(camera->GetViewProjectionMatrix(), planes);
    if (!m_Root)
    {
        m_MeshCandidates.ResizeUninitialized(0);
        return;
    }
    const float start = std::min(billboardDistance, distance);
    const float fade = std::clamp(crossFadeLength, 0.0f, std::max(distance - start, 0.0f));
    const float farSquared = distance * distance;
    const float nearDistance = start + fade;
    const float nearSquared = nearDistance * nearDistance;
    const Vector3 position = camera->GetWorldPosition();

    BeginCellPass();
    CullCells(m_Root, planes, m_SingleBillboards, position, nearSquared, farSquared);
    EndCellPass();
    std::stable_sort(m_SingleBillboards.begin(), m_SingleBillboards.end(),
                     [this](int32_t a, int32_t b) {
                         return m_Data->instances[uint32_t(a)].scratchDistance >
                                m_Data->instances[uint32_t(b)].scratchDistance;
                     });
    if (m_Atlas)
        m_Atlas->Update(*camera);
}
