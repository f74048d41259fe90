/*
 * Builds flat-density grass terrains and times two jobs on them, each next to a peer written with
 * standard library parts. MakeMeadow makes the terrain for both fixtures: OnePatch, one dense
 * patch whose mesh both fill benchmarks write into, and Meadow, a wide sparse grid with a camera
 * that both camera benchmarks move along the same path. Each fixture is a function-local static,
 * so it is made by the first benchmark that asks for it and then shared. The peers read their
 * densities, prototypes and bounds from the same terrain data as the code they are compared with.
 */
#include "TreeForestSupport.h"

#include "gfx/camera/Camera.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/transient/TransientRenderables.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vertex/VertexData.h"
#include "math/Frustum.h"
#include "math/GradientNoise.h"
#include "math/Matrix4x4.h"
#include "math/Plane.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "terrain/DetailRenderer.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainDetailData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

// Grass: one patch mesh of 8 x 8 samples with three waving-grass layers at
// full density (about 60,000 vertices), against the same placement written
// with std::mt19937 draws, std::vector pushes and a final copy into the mesh;
// and the per-camera pass over a 64 x 64 patch grid with about 200 cached
// meshes and the camera moving, against the same window and tests over a
// std::map of plain entries that queues no draw.

namespace
{

// A terrain of the given patch grid with three quad prototypes drawn as
// waving grass, every sample of every layer at the given density.
TerrainAsset* MakeMeadow(int32_t patchCount, int32_t patchSamples, int32_t value, float size)
{
    // The world has to exist before the first MakeForestObject call below.
    EnsureTerrainCameraBenchWorld();
    auto* asset = MakeForestObject<TerrainAsset>();
    asset->GetHeightmap().SetResolution(33);
    asset->GetHeightmap().SetSize(Vector3(size, 20, size));
    TerrainDetailData& detail = asset->GetDetailData();
    // All three prototypes share this one texture; they also get the same colours and render mode.
    const InstanceId texture = MakeForestObject<Texture2D>()->GetInstanceId();
    for (int32_t k = 0; k < 3; ++k)
    {
        DetailKind kind;
        kind.texture = texture;
        kind.renderMode = kDetailWavingGrass;
        kind.noiseLowColor = Color(0.2f, 0.6f, 0.1f, 1);
        kind.noiseHighColor = Color(0.4f, 0.9f, 0.2f, 1);
        detail.prototypes.PushBack(kind);
    }
    detail.BuildPrototypeMeshes();
    // The resolution comes before the layers, since SetDetailLayer below writes a block of side x
    // side samples. One patch of 8 samples gives a side of 8; the 64 x 64 grid of 2 gives 128, so
    // 16,384 values for each layer.
    detail.SetResolution(patchCount, patchSamples);
    const int32_t side = patchCount * patchSamples;
    const std::vector<int32_t> values(size_t(side) * size_t(side), value);
    for (int32_t k = 0; k < 3; ++k)
        detail.SetDetailLayer(0, 0, side, side, k, values.data());
    return asset;
}

// 3 layers x 64 samples x 78 instances x 4 vertices: about 60,000.
constexpr int32_t kPatchSamples = 8;
// The peer's indices are 16 bits wide, which bounds this number: 78 gives 59,904 vertices, 85
// would give 65,280, and 86 would give 66,048, past the 65,536 that such an index can reach.
constexpr int32_t kInstancesPerSample = 78;

struct OnePatch
{
    OnePatch() : asset(MakeMeadow(1, kPatchSamples, kInstancesPerSample, 64.0f))
    {
        // The geometry is counted once here, outside any timing, and the two counts are handed to
        // every FillPatchMesh call. They hold only while the densities, the render mode and the
        // 1.0 density passed there stay the same as here.
        asset->GetDetailData().CountPatchGeometry(asset->GetDetailData().patches[0], kDetailWavingGrass, 1.0f,
                                                  vertices, indices);
        mesh = MakeForestObject<Mesh>();
    }
    TerrainAsset* asset;
    Mesh* mesh;
    uint32_t vertices = 0, indices = 0;
};

OnePatch& GetPatch()
{
    // Called before the timed loop, so building the terrain is not measured. At namespace scope it
    // would instead be built before main, even when no benchmark here is selected.
    static OnePatch patch;
    return patch;
}

void BM_FillPatchMesh(benchmark::State& state)
{
    OnePatch& patch = GetPatch();
    TerrainDetailData& detail = patch.asset->GetDetailData();
    const Vector3 size = patch.asset->GetHeightmap().GetSize();
    for (auto _ : state)
    {
        detail.FillPatchMesh(*patch.mesh, 0, 0, size, kDetailWavingGrass, 1.0f, patch.vertices, patch.indices);
        benchmark::DoNotOptimize(patch.mesh->GetVertexCount());
    }
    state.counters["vertices"] = double(patch.mesh->GetVertexCount());
    // An item is a vertex, so the reported rate is vertices per second and can be compared between
    // the two fill benchmarks.
    state.SetItemsProcessed(state.iterations() * int64_t(patch.mesh->GetVertexCount()));
}
BENCHMARK(BM_FillPatchMesh)->Unit(benchmark::kMicrosecond);

void BM_FillPatchMesh_VectorPushPeer(benchmark::State& state)
{
    OnePatch& patch = GetPatch();
    const TerrainDetailData& detail = patch.asset->GetDetailData();
    const Heightmap& map = patch.asset->GetHeightmap();
    const Vector3 size = map.GetSize();
    const DetailPatch& source = detail.patches[0];
    const int32_t r = detail.patchSamples;
    const float cell = 1.0f / float(r);
    std::mt19937 random;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto _ : state)
    {
        // Made anew in every iteration and never reserved, so allocation and growth are part of
        // the peer's time.
        std::vector<Vector3> positions, normals;
        std::vector<Vector2> uv0, uv1;
        std::vector<uint32_t> colors;
        std::vector<uint16_t> indices;
        for (uint32_t layer = 0; layer < source.layerIndices.size(); ++layer)
        {
            const DetailKind& kind = detail.prototypes[source.layerIndices[layer]];
            const DetailKindMesh& proto = detail.GetKindMeshes()[source.layerIndices[layer]];
            for (int32_t row = 0; row < r; ++row)
                for (int32_t c = 0; c < r; ++c)
                {
                    // Densities lie layer by layer, then row by row, and the layer counts within
                    // this patch; layerIndices turns it into a prototype number. Layer 1, row 2,
                    // column 3 gives 64 + 19 = 83.
                    const uint32_t s = layer * uint32_t(r * r) + uint32_t(row * r + c);
                    // Seeding from the sample's number gives it the same plants in every
                    // iteration, whatever the other samples hold. It also refills the generator's
                    // 624-word state, a cost paid for each of the 192 samples.
                    random.seed(1013u + s);
                    const int32_t count = source.densities[s];
                    for (int32_t k = 0; k < count; ++k)
                    {
                        // Position as a fraction of the patch: column 3 with a draw of 0.5 gives
                        // 3.5 / 8 = 0.4375, which is 28 units along a 64-unit terrain. The order
                        // of the draws matters, u then w then yaw, since they share one sequence.
                        const float u = (float(c) + unit(random)) * cell, w = (float(row) + unit(random)) * cell;
                        const float h = map.GetInterpolatedHeight(u, w);
                        const float wx = size.x * u, wz = size.z * w;
                        const float t = (PerlinNoise2D(wx * kind.noiseSpread, wz * kind.noiseSpread) + 1.0f) * 0.5f;
                        // Repeats one grey level in the three low bytes under a full top byte: t =
                        // 0.5 gives 127, so 0xFF7F7F7F.
                        const uint32_t tint = 0xFF000000u | uint32_t(t * 255.0f) * 0x010101u;
                        const Vector3 normal = map.GetInterpolatedNormal(u, w);
                        const float yaw = unit(random) * 6.2831853f;
                        // A turn about the y axis takes half the angle: a draw of 0.5 is a yaw of
                        // pi, giving y = 1 and w = 0 but for rounding.
                        const Quaternion rotation(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f));
                        const float sw = kind.minWidth * (1 - t) + kind.maxWidth * t;
                        const float sh = kind.minHeight * (1 - t) + kind.maxHeight * t;
                        Matrix4x4 m;
                        m.SetTRS(Vector3(wx, h, wz), rotation, Vector3(sw, sh, sw));
                        // Taken before this plant's vertices are pushed, so the prototype's own
                        // indices, which start from 0, can be shifted to where the plant begins.
                        const uint16_t base = uint16_t(positions.size());
                        for (size_t q = 0; q < proto.positions.size(); ++q)
                        {
                            positions.push_back(m.MultiplyPoint3(proto.positions[q]));
                            normals.push_back(normal);
                            uv0.push_back(proto.texCoords[q]);
                            uv1.push_back(Vector2(u, w));
                            colors.push_back(proto.colors[q] & tint);
                        }
                        for (uint16_t index : proto.indices)
                            indices.push_back(uint16_t(base + index));
                    }
                }
        }
        Mesh& mesh = *patch.mesh;
        // The shared mesh still holds the previous fill, perhaps one from BM_FillPatchMesh, so it
        // is cleared before the new arrays go in.
        mesh.Clear(false);
        mesh.SetVertices(positions.data(), uint32_t(positions.size()));
        mesh.SetNormals(normals.data(), uint32_t(normals.size()));
        mesh.SetColors32(colors.data(), uint32_t(colors.size()));
        // Passes the vectors as plain floats, two for each vertex. Taking element 0 needs at least
        // one plant in the patch.
        mesh.SetTexCoords(0, &uv0[0].x, 2, uint32_t(uv0.size()));
        mesh.SetTexCoords(1, &uv1[0].x, 2, uint32_t(uv1.size()));
        mesh.SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles, true);
        benchmark::DoNotOptimize(mesh.GetVertexCount());
    }
    state.counters["vertices"] = double(patch.mesh->GetVertexCount());
    state.SetItemsProcessed(state.iterations() * int64_t(patch.mesh->GetVertexCount()));
}
BENCHMARK(BM_FillPatchMesh_VectorPushPeer)->Unit(benchmark::kMicrosecond);

// ---- the per-camera pass ----

// 64 x 64 patches of 2 x 2 samples over 2,048 x 2,048 (32 units a patch): a
// detail distance of 180 keeps about 200 patch meshes around the camera.
constexpr int32_t kGrid = 64;
constexpr float kMeadowSize = 2048.0f;
constexpr float kDetailDistance = 180.0f;
constexpr int32_t kCameraSteps = 2048;

struct Meadow
{
    Meadow() : asset(MakeMeadow(kGrid, 2, 1, kMeadowSize))
    {
        camera = MakeBenchViewer(viewer);
    }
    // Half a unit a frame along a slow curve across the meadow.
    void MoveCamera(int32_t step)
    {
        // Runs from 0 to just under 1 and then starts over: step 1024 gives x = 1100, while step
        // 2048 jumps from about x = 1599.5 back to 600, leaving the whole old window of patches
        // behind.
        const float t = float(step % kCameraSteps) / float(kCameraSteps);
        Transform* transform = viewer->GetComponent<Transform>();
        transform->SetLocalPosition(Vector3(600.0f + t * 1000.0f, 5.0f, 1000.0f + 100.0f * std::sin(t * 6.2831853f)));
        transform->SetLocalEulerAngles(Vector3(10.0f, 90.0f + 30.0f * std::sin(t * 12.566f), 0.0f), kRotationZXY);
        camera->ResetWorldToViewMatrix();
    }
    TerrainAsset* asset;
    Entity* viewer = nullptr;
    Camera* camera = nullptr;
};

Meadow& GetMeadow()
{
    static Meadow meadow;
    return meadow;
}

void BM_DetailRendererRender(benchmark::State& state)
{
    Meadow& meadow = GetMeadow();
    // Local to the call, so each time the library runs this function with another iteration count,
    // the cache starts empty and the warm-up below is repeated.
    DetailRenderer details(meadow.asset->GetInstanceId(), Vector3(0, 0, 0));
    // Warm: the meshes along the path are built once, outside the timing.
    for (int32_t step = 0; step < kCameraSteps; step += 64)
    {
        meadow.MoveCamera(step);
        details.Render(meadow.camera, kDetailDistance, 0, 1.0f, 0);
        ShrinkCameraTransientLists();
    }
    int32_t step = 0;
    for (auto _ : state)
    {
        // Moving the camera is timed here and in the peer alike, so it weighs on both sides.
        meadow.MoveCamera(step++);
        details.Render(meadow.camera, kDetailDistance, 0, 1.0f, 1);
        ShrinkCameraTransientLists();
    }
    state.counters["cached"] = double(details.GetCache(kDetailWavingGrass).size());
}
BENCHMARK(BM_DetailRendererRender)->Unit(benchmark::kMicrosecond);

void BM_DetailRendererRender_StdMapPeer(benchmark::State& state)
{
    Meadow& meadow = GetMeadow();
    const TerrainDetailData& detail = meadow.asset->GetDetailData();
    // The bounds of every patch's mesh, made once (as the renderer's cache would hold them).
    std::vector<AABB> bounds(size_t(kGrid * kGrid));
    {
        const Vector3 size = meadow.asset->GetHeightmap().GetSize();
        TerrainDetailData& editable = meadow.asset->GetDetailData();
        for (int32_t z = 0; z < kGrid; ++z)
            for (int32_t x = 0; x < kGrid; ++x)
                if (Mesh* mesh = editable.CreatePatchMesh(x, z, size, kDetailWavingGrass, 1.0f))
                {
                    // Indexed by x + z * 64, the same number that keys the peer's map: patch (5,
                    // 2) is 133. Only the bounds are kept; the mesh is destroyed at once, so the
                    // 4,096 patches never hold their meshes together.
                    bounds[size_t(x + z * kGrid)] = mesh->GetBounds();
                    DestroySceneObject(mesh);
                }
    }
    struct Entry
    {
        AABB bounds;
        int32_t lastUsed = 0;
        uint8_t visible = 0;
    };
    std::map<int32_t, Entry> cache;
    int32_t counter = 0, step = 0;
    const float n = float(kGrid), d2 = kDetailDistance * kDetailDistance;
    for (auto _ : state)
    {
        meadow.MoveCamera(step++);
        ++counter;
        const Vector3 rel = meadow.camera->GetWorldPosition();
        // Rounds to the nearest patch corner: x = 600 is 18.75 patches, so 19. With a reach of
        // ceil(5.625) + 1 = 7 the window is 15 x 15, at most 225 patches.
        const int32_t cx = int32_t(std::floor(n * rel.x / kMeadowSize + 0.5f));
        const int32_t cz = int32_t(std::floor(n * rel.z / kMeadowSize + 0.5f));
        const int32_t reach = int32_t(std::ceil(n * kDetailDistance / kMeadowSize) + 1.0f);
        FrustumPlanes planes;
        ExtractFrustumPlanes(meadow.camera->GetViewProjectionMatrix(), planes);
        for (int32_t z = std::max(cz - reach, 0); z <= std::min(cz + reach, kGrid - 1); ++z)
            for (int32_t x = std::max(cx - reach, 0); x <= std::min(cx + reach, kGrid - 1); ++x)
            {
                if (detail.IsPatchEmpty(x, z))
                    continue;
                Entry& entry = cache[x + z * kGrid];
                entry.bounds = bounds[size_t(x + z * kGrid)];
                entry.lastUsed = counter;
                // Compares squared distances (180 squared is 32,400), and the frustum test runs
                // only for patches within range.
                entry.visible = SqrDistancePointAABB(rel, entry.bounds) <= d2 &&
                                AABBInsideFrustum(entry.bounds, planes.planes);
            }
        int32_t drawn = 0;
        for (auto& [key, entry] : cache)
            drawn += entry.visible && entry.lastUsed == counter;
        benchmark::DoNotOptimize(drawn);
        for (auto at = cache.begin(); at != cache.end();)
            at = at->second.lastUsed < counter ? cache.erase(at) : std::next(at);
    }
    state.counters["cached"] = double(cache.size());
}
BENCHMARK(BM_DetailRendererRender_StdMapPeer)->Unit(benchmark::kMicrosecond);

} // namespace
