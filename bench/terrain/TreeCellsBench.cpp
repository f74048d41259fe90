/*
 * Times two jobs, splitting the trees into cells and culling them for a camera, each beside a peer
 * built on std::vector. The benchmarks share the Forest from GetForest, which registers the object
 * system and makes the asset on first use, before the timed loop. The build pair makes and frees a
 * whole hierarchy in each iteration. The culling pair keeps its trees and, for each step, takes a
 * position from CameraAt and the matching planes from PlanesAt.
 */
#include "TreeForestSupport.h"

#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/view/CameraManager.h"
#include "math/Frustum.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"
#include "math/Random.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TreeCell.h"
#include "terrain/TreeRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The tree cell hierarchy of 100,000 mesh trees on a 4,000 x 4,000 terrain:
// building it (against the same split written with std::partition over
// std::vector<int>) and the per-camera walk of a camera moving through the
// trees (against a flat scan of every tree with the same distance and frustum
// tests over a std::vector).

namespace
{

constexpr int32_t kTrees = 100000;
constexpr float kTerrainSize = 4000.0f;
constexpr float kTreeDistance = 1000.0f;
constexpr float kNear = 60.0f;
constexpr int32_t kCameraSteps = 64;

struct Forest
{
    // Order matters: MakeForestAsset creates entities, a mesh and a material from registered
    // types, so registration and the id tables come first.
    Forest()
    {
        InitObjectSystem();
        RegisterAllTypes();
        RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        CreateCameraManager();
        asset = MakeForestAsset(kTrees, kTerrainSize, 7);
        placement.size = Vector3(kTerrainSize, 100, kTerrainSize);
    }
    TerrainAsset* asset = nullptr;
    TreePlacement placement;
};

Forest& GetForest()
{
    static Forest forest;
    return forest;
}

// The camera's path across the terrain, looking along +x, and its frustum.
Vector3 CameraAt(int32_t step)
{
    // The path repeats after 64 steps: step 16 gives t = 0.25 and the position (1100, 10, 2000),
    // and step 64 is back at (200, 10, 1800).
    const float t = float(step % kCameraSteps) / float(kCameraSteps);
    return Vector3(200.0f + t * 3600.0f, 10.0f, 1800.0f + 200.0f * std::sin(t * 6.2831853f));
}

FrustumPlanes PlanesAt(const Vector3& position)
{
    Matrix4x4 projection;
    projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, kTreeDistance);
    // Looking along +x: view z is -x.
    Matrix4x4 view;
    view.SetIdentity();
    // View x is -z and view y stays y. The matrix equals its own transpose, so the copy below
    // gives the same result whether m_Data is stored by rows or by columns.
    const float rows[16] = {0, 0, -1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        view.m_Data[i] = rows[i];
    Matrix4x4 translate;
    translate.SetTranslate(-position);
    FrustumPlanes planes;
    ExtractFrustumPlanes(projection * view * translate, planes);
    return planes;
}

// ---- building ----

void BM_BuildTreeCells(benchmark::State& state)
{
    Forest& forest = GetForest();
    for (auto _ : state)
    {
        TreeCell* root = BuildTreeCells(forest.asset->GetTreeData(), forest.placement, kTreeCellLeafSize);
        benchmark::DoNotOptimize(root);
        TreeCell::Destroy(root);
    }
    state.SetItemsProcessed(state.iterations() * kTrees);
}
BENCHMARK(BM_BuildTreeCells)->Unit(benchmark::kMillisecond);

// A node owns its two children and frees them recursively. After a successful split its own list
// is empty and the trees are held by the leaves below it.
struct PeerCell
{
    std::vector<int> indices;
    BoxMinMax bounds = BoxMinMax::Empty();
    PeerCell* first = nullptr;
    PeerCell* second = nullptr;
    ~PeerCell()
    {
        delete first;
        delete second;
    }
};

// Splits a cell at the middle of its longer horizontal side and recurses. A cell stays a leaf when
// it holds at most kTreeCellLeafSize trees, when its pivots coincide, or when one half would be
// empty, so a leaf can exceed the leaf size.
void PeerSplit(PeerCell& cell, const TerrainTreeData& data, const TreePlacement& placement)
{
    cell.bounds = BoxMinMax::Empty();
    for (int index : cell.indices)
        IncludeInstanceBounds(cell.bounds, data, index, placement);
    if (cell.indices.size() <= size_t(kTreeCellLeafSize))
        return;
    BoxMinMax pivots = BoxMinMax::Empty();
    for (int index : cell.indices)
        BoxMinMax::Include(pivots, TreeWorldPivot(data, index, placement));
    const float hx = pivots.m_Max.x - pivots.m_Min.x, hz = pivots.m_Max.z - pivots.m_Min.z;
    if (hx <= 1e-6f && hz <= 1e-6f)
        return;
    const bool alongX = hx > hz;
    // With pivots from x = 100 to 500 the middle is 300. The test below is strict, so a tree at
    // exactly 300 goes to the second child.
    const float middle =
        alongX ? (pivots.m_Min.x + pivots.m_Max.x) * 0.5f : (pivots.m_Min.z + pivots.m_Max.z) * 0.5f;
    const auto split = std::stable_partition(cell.indices.begin(), cell.indices.end(),
                                             [&](int index)
                                             {
                                                 const Vector3 p = TreeWorldPivot(data, index, placement);
                                                 return (alongX ? p.x : p.z) > middle;
                                             });
    // Guards the recursion: between two neighbouring float values the middle can round up to the
    // larger one, no pivot is then above it, and the second child would get the same list again
    // without end.
    if (split == cell.indices.begin() || split == cell.indices.end())
        return;
    cell.first = new PeerCell;
    cell.second = new PeerCell;
    cell.first->indices.assign(cell.indices.begin(), split);
    cell.second->indices.assign(split, cell.indices.end());
    // Swapping with an empty vector releases the memory, which clear() would not, before the
    // recursion goes deeper.
    std::vector<int>().swap(cell.indices);
    PeerSplit(*cell.first, data, placement);
    PeerSplit(*cell.second, data, placement);
}

void BM_BuildTreeCells_PartitionPeer(benchmark::State& state)
{
    Forest& forest = GetForest();
    for (auto _ : state)
    {
        PeerCell root;
        // Refilled in every iteration because PeerSplit empties the list, so the fill is part of
        // the measured time.
        root.indices.resize(kTrees);
        for (int i = 0; i < kTrees; ++i)
            root.indices[size_t(i)] = i;
        PeerSplit(root, forest.asset->GetTreeData(), forest.placement);
        benchmark::DoNotOptimize(root.first);
    }
    state.SetItemsProcessed(state.iterations() * kTrees);
}
BENCHMARK(BM_BuildTreeCells_PartitionPeer)->Unit(benchmark::kMillisecond);

// ---- the per-camera walk ----

void BM_CullCells(benchmark::State& state)
{
    Forest& forest = GetForest();
    TreeRenderer renderer(&forest.asset->GetTreeData(), Vector3(0, 0, 0));
    DynamicArray<int32_t> billboards(MemoryCategory::Default);
    int32_t step = 0;
    for (auto _ : state)
    {
        const Vector3 camera = CameraAt(step++);
        const FrustumPlanes planes = PlanesAt(camera);
        billboards.ResizeUninitialized(0);
        renderer.BeginCellPass();
        renderer.CullCells(renderer.GetRootCell(), planes, billboards, camera, kNear * kNear,
                           kTreeDistance * kTreeDistance);
        renderer.EndCellPass();
        benchmark::DoNotOptimize(billboards.data());
    }
    state.counters["drawnCells"] = double(renderer.GetDrawnCells().size());
}
BENCHMARK(BM_CullCells)->Unit(benchmark::kMicrosecond);

struct FlatTree
{
    Vector3 pivot;
    AABB box;
};

void BM_CullCells_FlatScanPeer(benchmark::State& state)
{
    Forest& forest = GetForest();
    const TerrainTreeData& data = forest.asset->GetTreeData();
    // Written with size_t(kTrees), this line would declare a function instead of a vector.
    std::vector<FlatTree> trees(static_cast<size_t>(kTrees));
    for (int32_t i = 0; i < kTrees; ++i)
        trees[size_t(i)] = {TreeWorldPivot(data, i, forest.placement),
                            ComputeInstanceAABB(data, i, forest.placement)};
    std::vector<float> distances(trees.size());
    std::vector<int> billboards, candidates;
    int32_t step = 0;
    const float nearSq = kNear * kNear, farSq = kTreeDistance * kTreeDistance;
    for (auto _ : state)
    {
        const Vector3 camera = CameraAt(step++);
        const FrustumPlanes planes = PlanesAt(camera);
        billboards.clear();
        candidates.clear();
        for (size_t i = 0; i < trees.size(); ++i)
        {
            const float dx = trees[i].pivot.x - camera.x, dz = trees[i].pivot.z - camera.z;
            const float v = dx * dx + dz * dz;
            distances[i] = v;
            if (v >= farSq)
                continue;
            // Candidates are the near trees and also the farther ones outside the frustum. For a
            // camera at (200, 10, 1800), a tree at x = 230, z = 1840 has v = 2500, below 3600, and
            // skips the frustum test; one at x = 100, z = 1800 has v = 10000 but is behind the
            // camera. Both become candidates.
            if (v >= nearSq && AABBInsideFrustum(trees[i].box, planes.planes))
                billboards.push_back(int(i));
            else
                candidates.push_back(int(i));
        }
        benchmark::DoNotOptimize(billboards.data());
        benchmark::DoNotOptimize(candidates.data());
    }
}
BENCHMARK(BM_CullCells_FlatScanPeer)->Unit(benchmark::kMicrosecond);

} // namespace
