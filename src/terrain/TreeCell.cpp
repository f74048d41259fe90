/*
 * Sorts a terrain's mesh-prefab trees into a binary hierarchy of cells and adds single trees to it
 * later. BuildTreeCells gathers the instance indices into one root, and Split divides it along x
 * or z until a leaf is small enough or cannot be divided. Insert takes a new instance down the
 * same planes and reports false when the leaf has no room. Cells hold positions in data.instances,
 * not copies of the trees, so removing or reordering entries there makes the hierarchy stale. A
 * cell owns its children and its billboard mesh, and Destroy frees the whole subtree.
 */
#include "terrain/TreeCell.h"

#include "core/memory/NewTagged.h"
#include "gfx/mesh/Mesh.h"
#include "terrain/TerrainTreeData.h"

#include <cmath>
#include <utility>

namespace
{

// Pivots this close horizontally count as one spot.
constexpr float kTreeSplitTolerance = 0.000001f;

// Positive values belong to the first child, zero and negative ones to the second. Insert depends
// on this matching the test in Split, or a new tree would end up on the wrong side.
float PlaneSide(const TreeCell& cell, const Vector3& p)
{
    return Dot(cell.splitNormal, p) + cell.splitDistance;
}

TreeCell* NewCell(TerrainTreeData* data)
{
    return NewTagged<TreeCell>(kTreeCellCategory, data);
}

} // namespace

Vector3 TreeWorldPivot(const TerrainTreeData& data, int32_t index, const TreePlacement& placement)
{
    // A normalised x of 0.25 on a terrain 1000 wide that starts at 100 gives 350. The index is not
    // checked here.
    return Scale(data.instances[uint32_t(index)].position, placement.size) + placement.position;
}

AABB ComputeInstanceAABB(const TerrainTreeData& data, int32_t index, const TreePlacement& placement)
{
    const PlacedTree& tree = data.instances[uint32_t(index)];
    const Vector3 s(tree.widthScale, tree.heightScale, tree.widthScale);
    const Vector3 pivot = TreeWorldPivot(data, index, placement);
    const std::vector<TreePrototypeData>& prepared = data.GetPrototypeData();
    // The unsigned cast turns a negative prototype index into a huge number, so one comparison
    // rejects both ends. Such a tree counts as a point at its pivot.
    if (uint32_t(tree.prototypeIndex) >= prepared.size())
        return AABB(pivot, Vector3(0.0f, 0.0f, 0.0f));
    const TreePrototypeData& prototype = prepared[size_t(tree.prototypeIndex)];
    return AABB(pivot + Scale(prototype.boundsCenter, s), Scale(prototype.boundsExtents, s));
}

void IncludeInstanceBounds(BoxMinMax& box, const TerrainTreeData& data, int32_t index,
                           const TreePlacement& placement)
{
    const AABB aabb = ComputeInstanceAABB(data, index, placement);
    // Two opposite corners are enough, since both boxes are aligned to the axes.
    BoxMinMax::Include(box, aabb.GetMin());
    BoxMinMax::Include(box, aabb.GetMax());
}

BoxMinMax ComputeInstanceBounds(const TerrainTreeData& data, const DynamicArray<int32_t>& indices,
                                const TreePlacement& placement)
{
    // Without instances the result is a point at the terrain's position, not the inverted empty
    // box.
    if (indices.empty())
        return BoxMinMax(placement.position, placement.position);
    BoxMinMax box = BoxMinMax::Empty();
    for (int32_t index : indices)
        IncludeInstanceBounds(box, data, index, placement);
    return box;
}

BoxMinMax ComputePivotBounds(const TerrainTreeData& data, const DynamicArray<int32_t>& indices,
                             const TreePlacement& placement)
{
    if (indices.empty())
        return BoxMinMax(placement.position, placement.position);
    BoxMinMax box = BoxMinMax::Empty();
    for (int32_t index : indices)
        BoxMinMax::Include(box, TreeWorldPivot(data, index, placement));
    return box;
}

int32_t GetSortCell(const BoxMinMax& box, const Vector3& q)
{
    // A point exactly on the maximum counts as within, one on the minimum as below. For a box from
    // 0 to 10 in x and z, the point (5, 12) gives 1, (5, 5) gives 4 and (-1, -1) gives 6.
    const int32_t column = q.x > box.m_Max.x ? 2 : q.x > box.m_Min.x ? 1 : 0;
    return q.z > box.m_Max.z ? column : q.z > box.m_Min.z ? column + 3 : column + 6;
}

void TreeCell::Split(const TreePlacement& placement, int32_t leafSize)
{
    // The instance box and the pivot box in one pass over the list.
    const std::vector<TreePrototypeData>& prepared = data->GetPrototypeData();
    bounds = BoxMinMax::Empty();
    BoxMinMax pivots = BoxMinMax::Empty();
    for (int32_t index : instances)
    {
        const PlacedTree& tree = data->instances[uint32_t(index)];
        const Vector3 pivot = Scale(tree.position, placement.size) + placement.position;
        BoxMinMax::Include(pivots, pivot);
        if (uint32_t(tree.prototypeIndex) >= prepared.size())
        {
            BoxMinMax::Include(bounds, pivot);
            continue;
        }
        const TreePrototypeData& prototype = prepared[size_t(tree.prototypeIndex)];
        const Vector3 s(tree.widthScale, tree.heightScale, tree.widthScale);
        const Vector3 centre = pivot + Scale(prototype.boundsCenter, s),
                      half = Scale(prototype.boundsExtents, s);
        BoxMinMax::Include(bounds, centre - half);
        BoxMinMax::Include(bounds, centre + half);
    }
    if (instances.empty())
        bounds = pivots = BoxMinMax(placement.position, placement.position);
    // The bounds are complete by now, so a cell that stays a leaf can return here with its list
    // untouched.
    if (int32_t(instances.size()) <= leafSize)
        return;
    const float hx = (pivots.m_Max.x - pivots.m_Min.x) * 0.5f;
    const float hz = (pivots.m_Max.z - pivots.m_Min.z) * 0.5f;
    // With the pivots on one spot no vertical plane can part them, so this leaf may exceed
    // leafSize.
    if (std::fabs(hx) <= kTreeSplitTolerance && std::fabs(hz) <= kTreeSplitTolerance)
        return;
    // The plane halves the longer side of the pivot box, z on a tie. Pivots from 10 to 30 in x
    // give the distance -20: a tree at 25 scores 5 and goes to the first child, one at 20 scores 0
    // and goes to the second.
    const Vector3 normal = hx > hz ? Vector3(1.0f, 0.0f, 0.0f) : Vector3(0.0f, 0.0f, 1.0f);
    const Vector3 centre = (pivots.m_Min + pivots.m_Max) * 0.5f;
    const float distance = -Dot(normal, centre);

    // The lists go straight into the new children; they are dropped again
    // when one side stays empty.
    TreeCell* a = NewCell(data);
    TreeCell* b = NewCell(data);
    if (!a || !b || !a->instances.Reserve(instances.size()) || !b->instances.Reserve(instances.size()))
    {
        Destroy(a);
        Destroy(b);
        return;
    }
    for (int32_t index : instances)
    {
        if (Dot(normal, TreeWorldPivot(*data, index, placement)) + distance > 0.0f)
            a->instances.PushBack(index);
        else
            b->instances.PushBack(index);
    }
    // Rounding can put the middle on the largest pivot, and then no tree lies beyond the plane.
    // Keeping that split would recurse on the same list again.
    if (a->instances.empty() || b->instances.empty())
    {
        Destroy(a);
        Destroy(b);
        return;
    }
    splitNormal = normal;
    splitDistance = distance;
    // Inner cells keep no list; the children hold the indices from here on.
    instances.Free();
    Destroy(std::exchange(first, a));
    Destroy(std::exchange(second, b));
    first->Split(placement, leafSize);
    second->Split(placement, leafSize);
}

bool TreeCell::Insert(TreeCell& root, const TreePlacement& placement, int32_t leafSize)
{
    // The new tree must already be the last entry of data.instances.
    const int32_t index = int32_t(root.data->instances.size()) - 1;
    if (index < 0)
        return false;
    const Vector3 pivot = TreeWorldPivot(*root.data, index, placement);
    TreeCell* cell = &root;
    for (;;)
    {
        // The boxes grow on the way down, before the leaf's capacity is checked, so a refused
        // insertion leaves them enlarged.
        IncludeInstanceBounds(cell->bounds, *cell->data, index, placement);
        if (cell->IsLeaf())
            break;
        cell = PlaneSide(*cell, pivot) > 0.0f ? cell->first : cell->second;
    }
    // GetSortCell returns 0 to 8, so -1 equals none of its results.
    cell->lastSortCell = -1;
    if (cell->meshState != 0)
    {
        cell->DestroyBillboardMesh();
        cell->meshState = 0;
    }
    if (!cell->instances.empty())
    {
        // With a leaf size of 500, a leaf of 999 still takes a tree and one of 1000 refuses.
        if (int32_t(cell->instances.size()) >= 2 * leafSize)
            return false;
        cell->instances.PushBack(index);
        IncludeInstanceBounds(cell->bounds, *cell->data, index, placement);
        return true;
    }
    cell->instances.PushBack(index);
    // An empty leaf may carry the placeholder point at the terrain's position, so its box is
    // computed afresh from the one tree.
    cell->bounds = ComputeInstanceBounds(*cell->data, cell->instances, placement);
    return true;
}

void TreeCell::DestroyBillboardMesh()
{
    if (billboardMesh)
        DestroySceneObject(std::exchange(billboardMesh, nullptr));
}

void TreeCell::Destroy(TreeCell* cell)
{
    if (!cell)
        return;
    cell->DestroyBillboardMesh();
    Destroy(std::exchange(cell->second, nullptr));
    Destroy(std::exchange(cell->first, nullptr));
    cell->instances.Free();
    // The category has to be the one NewCell allocated with. The caller's own pointer is not
    // cleared.
    DeleteTagged(cell, kTreeCellCategory);
}

TreeCell* BuildTreeCells(TerrainTreeData& data, const TreePlacement& placement, int32_t leafSize)
{
    const std::vector<TreePrototypeData>& prepared = data.GetPrototypeData();
    DynamicArray<int32_t> indices(MemoryCategory(62));
    for (uint32_t i = 0; i < data.instances.size(); ++i)
    {
        const uint32_t prototype = uint32_t(data.instances[i].prototypeIndex);
        // Trees of other kinds, or with a prototype index out of range, get no place in the
        // hierarchy.
        if (prototype < prepared.size() && prepared[prototype].kind == kTreePrototypeMesh)
            indices.PushBack(int32_t(i));
    }
    if (indices.empty())
        return nullptr;
    TreeCell* root = NewCell(&data);
    if (!root)
        return nullptr;
    root->instances = indices;
    root->Split(placement, leafSize);
    return root;
}
