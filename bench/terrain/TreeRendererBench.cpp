/*
 * Times the tree renderer's camera pass and the sorting of one cell's billboards, each beside a
 * plain peer. The camera pair shares the Forest from GetForest; each iteration moves its camera
 * with MoveCamera and then sorts the trees by distance into meshes and billboards. The sorting
 * pair uses Cell, which has a small forest and renderer of its own, with one leaf that is
 * re-indexed for one side after another.
 */
#include "TreeForestSupport.h"

#include "gfx/camera/Camera.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/view/CameraManager.h"
#include "math/Frustum.h"
#include "math/Plane.h"
#include "math/Random.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TreeCell.h"
#include "terrain/TreeRenderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The tree renderer's per-camera pass over 50,000 mesh trees on a 3,000 x
// 3,000 terrain with the camera moving (no device: the draws are queued, not
// drawn), against a brute-force loop over every instance with the same
// distance and frustum tests; and the re-indexing of a 1,000-tree cell for a
// new side of the camera, against std::sort of the same (key, position) pairs
// and the index write.

namespace
{

constexpr int32_t kTrees = 50000;
constexpr float kTerrainSize = 3000.0f;
constexpr float kTreeDistance = 800.0f;
constexpr float kBillboardStart = 50.0f;
constexpr float kFade = 10.0f;
// About 2.5 units a frame: a fast flight, still a few hundred frames across.
constexpr int32_t kCameraSteps = 1024;

struct Forest
{
    explicit Forest(int32_t count, float size)
    {
        // Comes first because the asset and the viewer are created from registered types. Later
        // calls return at once, so several forests can exist side by side.
        EnsureTerrainCameraBenchWorld();
        asset = MakeForestAsset(count, size, 11, true);
        placement.size = Vector3(size, 100, size);
        camera = MakeBenchViewer(viewer);
    }
    void MoveCamera(int32_t step)
    {
        // One crossing of 1,024 steps has one swing in z and two in yaw: step 128 gives t = 0.125,
        // x = 525 and a yaw of about 130 degrees, and step 512 is at x = 1500 with the yaw back at
        // about 90.
        const float t = float(step % kCameraSteps) / float(kCameraSteps);
        Transform* transform = viewer->GetComponent<Transform>();
        transform->SetLocalPosition(Vector3(200.0f + t * 2600.0f, 10.0f, 1500.0f + 300.0f * std::sin(t * 6.2831853f)));
        transform->SetLocalEulerAngles(Vector3(5.0f, 90.0f + 40.0f * std::sin(t * 12.566f), 0.0f), kRotationZXY);
        camera->ResetWorldToViewMatrix();
    }
    TerrainAsset* asset = nullptr;
    TreePlacement placement;
    Entity* viewer = nullptr;
    Camera* camera = nullptr;
};

Forest& GetForest()
{
    static Forest forest(kTrees, kTerrainSize);
    return forest;
}

void BM_TreeRenderForCamera(benchmark::State& state)
{
    Forest& forest = GetForest();
    TreeRenderer renderer(&forest.asset->GetTreeData(), Vector3(0, 0, 0));
    DynamicArray<Light*> lights(MemoryCategory::Default);
    int32_t step = 0;
    for (auto _ : state)
    {
        forest.MoveCamera(step++);
        renderer.RenderForCamera(forest.camera, lights, kTreeDistance, kBillboardStart, kFade, 50, 0);
        ShrinkCameraTransientLists();
        benchmark::DoNotOptimize(renderer.GetMeshCandidates().data());
    }
    state.counters["meshTrees"] = double(renderer.GetMeshCandidates().size());
    state.counters["cells"] = double(renderer.GetDrawnCells().size());
    state.counters["singles"] = double(renderer.GetSingleBillboards().size());
}
BENCHMARK(BM_TreeRenderForCamera)->Unit(benchmark::kMicrosecond);

void BM_TreeRenderForCamera_BruteForcePeer(benchmark::State& state)
{
    Forest& forest = GetForest();
    const TerrainTreeData& data = forest.asset->GetTreeData();
    std::vector<Vector3> pivots(static_cast<size_t>(kTrees));
    std::vector<AABB> boxes(static_cast<size_t>(kTrees));
    for (int32_t i = 0; i < kTrees; ++i)
    {
        pivots[size_t(i)] = TreeWorldPivot(data, i, forest.placement);
        boxes[size_t(i)] = ComputeInstanceAABB(data, i, forest.placement);
    }
    std::vector<int> meshTrees, billboards;
    // The fade band counts as mesh range, so the near limit is 50 + 10 = 60 units, or 3600
    // squared.
    const float nearSq = (kBillboardStart + kFade) * (kBillboardStart + kFade), farSq = kTreeDistance * kTreeDistance;
    int32_t step = 0;
    for (auto _ : state)
    {
        forest.MoveCamera(step++);
        FrustumPlanes planes;
        ExtractFrustumPlanes(forest.camera->GetViewProjectionMatrix(), planes);
        const Vector3 q = forest.camera->GetWorldPosition();
        meshTrees.clear();
        billboards.clear();
        for (size_t i = 0; i < pivots.size(); ++i)
        {
            const float dx = pivots[i].x - q.x, dz = pivots[i].z - q.z;
            const float v = dx * dx + dz * dz;
            if (v >= farSq)
                continue;
            // Near trees are kept without a frustum test, so meshTrees can include trees behind
            // the camera; from 60 units on, a tree outside the frustum is dropped.
            if (v < nearSq)
                meshTrees.push_back(int(i));
            else if (AABBInsideFrustum(boxes[i], planes.planes))
                billboards.push_back(int(i));
        }
        benchmark::DoNotOptimize(meshTrees.data());
        benchmark::DoNotOptimize(billboards.data());
    }
}
BENCHMARK(BM_TreeRenderForCamera_BruteForcePeer)->Unit(benchmark::kMicrosecond);

// ---- one cell's re-indexing ----

struct Cell
{
    // Members are built in declaration order, and the renderer takes a pointer to the forest's
    // tree data, so forest has to stay declared before renderer.
    Cell() : forest(1000, 200.0f), renderer(&forest.asset->GetTreeData(), Vector3(0, 0, 0))
    {
        // One leaf of all 1,000 trees.
        renderer.RebuildCells(1000);
        leaf = renderer.GetRootCell();
        renderer.UseCellBillboards(*leaf);
    }
    Forest forest;
    TreeRenderer renderer;
    TreeCell* leaf = nullptr;
};

void BM_SortCellBillboards(benchmark::State& state)
{
    static Cell cell;
    int32_t side = 0;
    for (auto _ : state)
    {
        // The eight sides in turn (4 is above the cell and keeps the list order).
        side = (side + 1) % 9;
        if (side == 4)
            side = 5;
        cell.renderer.SortCellBillboards(*cell.leaf, side);
        benchmark::DoNotOptimize(cell.leaf->billboardMesh);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(cell.leaf->instances.size()));
}
BENCHMARK(BM_SortCellBillboards)->Unit(benchmark::kMicrosecond);

void BM_SortCellBillboards_StdSortPeer(benchmark::State& state)
{
    // A separate object from the other benchmark's, but made with the same seed and count, so both
    // sort the same trees.
    static Cell cell;
    const TerrainTreeData& data = cell.forest.asset->GetTreeData();
    const DynamicArray<int32_t>& list = cell.leaf->instances;
    std::vector<std::pair<float, uint32_t>> pairs(list.size());
    std::vector<uint16_t> indices(6 * list.size());
    int32_t side = 0;
    for (auto _ : state)
    {
        side = (side + 1) % 9;
        if (side == 4)
            side = 5;
        // Side 0 becomes (-1, 0, 1) and side 5 becomes (1, 0, 0). Side 4 would be the zero vector,
        // which gives every tree the same key.
        const Vector3 d(float(side % 3 - 1), 0.0f, float(1 - side / 3));
        // The second value is the place in the cell's list, not the tree's index: it picks the
        // vertices below and, as std::pair compares it next, keeps trees with equal keys in list
        // order.
        for (uint32_t j = 0; j < list.size(); ++j)
            pairs[j] = {Dot(d, data.instances[uint32_t(list[j])].position), j};
        std::sort(pairs.begin(), pairs.end());
        for (size_t j = 0; j < pairs.size(); ++j)
        {
            // Each tree has four vertices, laid out in list order. Place 5 gives b = 20 and the
            // triangles 20, 21, 22 and 22, 21, 23. For 1,000 trees the highest index is 3999; past
            // 16,384 trees it would wrap in 16 bits.
            const uint16_t b = uint16_t(4 * pairs[j].second);
            uint16_t* out = &indices[6 * j];
            out[0] = b, out[1] = uint16_t(b + 1), out[2] = uint16_t(b + 2);
            out[3] = uint16_t(b + 2), out[4] = uint16_t(b + 1), out[5] = uint16_t(b + 3);
        }
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(list.size()));
}
BENCHMARK(BM_SortCellBillboards_StdSortPeer)->Unit(benchmark::kMicrosecond);

} // namespace
