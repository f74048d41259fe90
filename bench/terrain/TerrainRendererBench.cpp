#include "gfx/device/NullGraphicsDevice.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "terrain/StitchStripCache.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainRenderer.h"

#include <benchmark/benchmark.h>

#include "math/Vector4.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// The per-camera cost of the patch renderer: selection, balancing and
// submission for a 2 x 2 grid of linked 513 x 513 terrains while the camera
// flies over them, against the same traversal written with std::vector nodes
// and std::function callbacks; and one patch's vertex fill (289 vertices with
// normals across the links, one upload to the null device) against a memcpy of
// the same 9,248 bytes from a prepared array.

namespace
{

constexpr int32_t kSide = 513;
const int kCameraKey = 0;

struct World
{
    World()
    {
        InitObjectSystem();
        RegisterAllTypes();
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        GetTypeRegistry()->BuildIdTables();
        SetThreadGraphicsDevice(&device);
        CreateStitchStripCache();
        CreateTerrainPatchPool();
        std::vector<float> heights(size_t(kSide) * kSide);
        for (int32_t t = 0; t < 4; ++t)
        {
            const int32_t tx = t & 1, tz = t >> 1;
            auto* asset = static_cast<TerrainAsset*>(
                CreateObjectOfType(TerrainAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            Heightmap& map = asset->GetHeightmap();
            map.SetResolution(kSide);
            map.SetSize(Vector3(1000, 200, 1000));
            for (int32_t j = 0; j < kSide; ++j)
                for (int32_t i = 0; i < kSide; ++i)
                {
                    const float x = float(i + tx * (kSide - 1)), z = float(j + tz * (kSide - 1));
                    heights[size_t(j) * kSide + size_t(i)] =
                        0.5f + 0.25f * std::sin(x * 0.02f) * std::cos(z * 0.03f) +
                        0.02f * std::sin(x * 0.7f + z);
                }
            map.SetHeights(0, 0, kSide, kSide, heights.data(), false);
            renderers[t] =
                std::make_unique<TerrainRenderer>(0, asset, Vector3(1000.0f * tx, 0, 1000.0f * tz));
        }
        for (int32_t t = 0; t < 4; ++t)
        {
            const int32_t tx = t & 1, tz = t >> 1;
            renderers[t]->SetNeighbours(
                tx ? renderers[t - 1].get() : nullptr, tz ? nullptr : renderers[t + 2].get(),
                tx ? nullptr : renderers[t + 1].get(), tz ? renderers[t - 2].get() : nullptr);
        }
    }
    NullGraphicsDevice device;
    std::unique_ptr<TerrainRenderer> renderers[4];
};

World& GetWorld()
{
    static World world;
    return world;
}

Vector3 CameraAt(int64_t frame)
{
    const float t = float(frame % 600) / 600.0f * 6.2831853f;
    return Vector3(1000.0f + 700.0f * std::cos(t), 120.0f, 1000.0f + 700.0f * std::sin(t));
}

void BM_TerrainFrame_Renderer(benchmark::State& state)
{
    World& world = GetWorld();
    const InstanceId pass = 1;
    int64_t frame = 0;
    for (auto _ : state)
    {
        const Vector3 camera = CameraAt(frame++);
        for (auto& renderer : world.renderers)
            renderer->SelectLodAt(camera, 60.0f, 1080.0f, -1, 5.0f, 1000.0f);
        for (auto& renderer : world.renderers)
            renderer->BalanceLevels();
        for (auto& renderer : world.renderers)
            renderer->Submit(&kCameraKey, 0, 1, 0, 0, &pass, 1, 2);
        benchmark::DoNotOptimize(GetCameraTransientList(&kCameraKey).GetCount());
        GetCameraTransientList(&kCameraKey).Shrink(0);
    }
}
BENCHMARK(BM_TerrainFrame_Renderer)->Unit(benchmark::kMicrosecond);

// ---- the baseline: the same quadtree walk over std::vector nodes and std::function steps ----

struct BaselineNode
{
    int32_t x, z, level;
    float error;
    AABB bounds;
    int state = 0, previous = 0;
    bool full = false;
};

// What a renderable of the scene list carries, as the real one does: its
// placement, the previous one, both bounds, its material and shadow modes.
struct BaselineRenderable
{
    BaselineRenderable(const BaselineNode* n, int32_t m, const Vector3& position) : node(n), material(m)
    {
        world.SetTranslate(position);
        previous.SetIdentity();
        worldBounds = n->bounds;
        localBounds = AABB(n->bounds.m_Center - position, n->bounds.m_Extent);
    }
    Matrix4x4 world, previous;
    AABB worldBounds, localBounds;
    Vector4 lightmapScaleOffsets[2] = {Vector4(1, 1, 0, 0), Vector4(1, 1, 0, 0)};
    const BaselineNode* node;
    int32_t material;
    uint32_t flags = 0x140;
};

struct BaselineTerrain
{
    std::vector<BaselineNode> nodes;
    std::vector<int32_t> levelStart;
    int32_t levels = 0;
    BaselineTerrain* links[4] = {};
    Vector3 camera;
    float scale = 1, basemap2 = 0;
    int32_t minimum = 0;

    BaselineNode* Find(int32_t x, int32_t z, int32_t level)
    {
        BaselineTerrain* t = this;
        for (int steps = 0; steps < 8 && level <= t->levels; ++steps)
        {
            const int32_t n = 1 << (t->levels - level);
            if (x >= 0 && x < n && z >= 0 && z < n)
                return &t->nodes[size_t(t->levelStart[size_t(level)] + z * n + x)];
            std::function<bool()> step = [&]
            {
                if (x == -1 && t->links[0])
                    return x = n - 1, t = t->links[0], true;
                if (x == n && t->links[1])
                    return x = 0, t = t->links[1], true;
                if (z == n && t->links[2])
                    return z = 0, t = t->links[2], true;
                if (z == -1 && t->links[3])
                    return z = n - 1, t = t->links[3], true;
                return false;
            };
            if (!step())
                return nullptr;
        }
        return nullptr;
    }
    BaselineTerrain* Owner(int32_t x, int32_t z, int32_t level)
    {
        BaselineNode* node = Find(x, z, level);
        for (BaselineTerrain* t : {this, links[0], links[1], links[2], links[3]})
            if (t && node >= t->nodes.data() && node < t->nodes.data() + t->nodes.size())
                return t;
        return nullptr;
    }
    void ForEachChild(BaselineNode& node, const std::function<void(BaselineNode&)>& f)
    {
        if (node.level == 0)
            return;
        for (int32_t i = 0; i < 4; ++i)
            if (BaselineNode* c = Find(2 * node.x + (i & 1), 2 * node.z + (i >> 1), node.level - 1))
                f(*c);
    }
    void SetSubtree(BaselineNode& node, int state)
    {
        ForEachChild(node,
                     [&](BaselineNode& c)
                     {
                         if (c.state != state)
                             c.state = state, SetSubtree(c, state);
                     });
    }
    void Select(BaselineNode& node)
    {
        const float s = SqrDistancePointAABB(camera, node.bounds), r = scale * node.error;
        if (s > r * r || node.level == minimum)
        {
            node.state = 2, node.full = s < basemap2;
            SetSubtree(node, 0);
            return;
        }
        node.state = 1;
        ForEachChild(node, [&](BaselineNode& c) { Select(c); });
    }
    void ForceSplit(BaselineNode& node)
    {
        BaselineNode* parent = Find(node.x / 2, node.z / 2, node.level + 1);
        if (!parent)
            return;
        if (parent->state == 0)
            ForceSplit(*parent);
        if (parent->state != 2)
            return;
        ForEachChild(*parent,
                     [&](BaselineNode& c)
                     {
                         c.state = 2, c.full = SqrDistancePointAABB(camera, c.bounds) < basemap2;
                         SetSubtree(c, 0);
                     });
        parent->state = 1;
        ForEachChild(*parent, [&](BaselineNode& c) { Balance(c); });
    }
    void Balance(BaselineNode& node)
    {
        if (node.state == 0)
            return;
        if (node.state == 1)
            return ForEachChild(node, [&](BaselineNode& c) { Balance(c); });
        static const int32_t dx[4] = {-1, 1, 0, 0}, dz[4] = {0, 0, 1, -1};
        for (int32_t d = 0; d < 4; ++d)
        {
            BaselineNode* n = Find(node.x + dx[d], node.z + dz[d], node.level);
            if (!n || n->state != 0)
                continue;
            BaselineTerrain* owner = Owner(node.x + dx[d], node.z + dz[d], node.level);
            if (!owner || n->level == owner->levels)
                continue;
            BaselineNode* p = owner->Find(n->x / 2, n->z / 2, n->level + 1);
            if (p && p->state == 0)
                owner->ForceSplit(*p);
        }
    }
    void Submit(BaselineNode& node, std::vector<std::unique_ptr<BaselineRenderable>>& out,
                std::vector<AABB>& bounds)
    {
        if (node.state == 2)
        {
            out.push_back(std::make_unique<BaselineRenderable>(&node, node.full ? 1 : 2, position));
            bounds.push_back(node.bounds);
        }
        else if (node.state == 1)
            ForEachChild(node, [&](BaselineNode& c) { Submit(c, out, bounds); });
        node.previous = node.state;
    }
    Vector3 position;
};

struct BaselineWorld
{
    BaselineWorld()
    {
        World& world = GetWorld();
        for (int32_t t = 0; t < 4; ++t)
        {
            TerrainRenderer& source = *world.renderers[t];
            BaselineTerrain& terrain = terrains[t];
            terrain.levels = source.GetLevels();
            int32_t start = 0;
            for (int32_t l = 0; l <= terrain.levels; ++l)
            {
                terrain.levelStart.push_back(start);
                start += (1 << (terrain.levels - l)) * (1 << (terrain.levels - l));
            }
            terrain.position = source.GetTerrainPosition();
            for (const PatchNode& node : source.GetNodes())
                terrain.nodes.push_back({node.x, node.z, node.level, node.error, node.bounds});
        }
        for (int32_t t = 0; t < 4; ++t)
        {
            const int32_t tx = t & 1, tz = t >> 1;
            terrains[t].links[0] = tx ? &terrains[t - 1] : nullptr;
            terrains[t].links[1] = tx ? nullptr : &terrains[t + 1];
            terrains[t].links[2] = tz ? nullptr : &terrains[t + 2];
            terrains[t].links[3] = tz ? &terrains[t - 2] : nullptr;
        }
    }
    BaselineTerrain terrains[4];
};

void BM_TerrainFrame_PeerStdFunction(benchmark::State& state)
{
    static BaselineWorld world;
    std::vector<std::unique_ptr<BaselineRenderable>> out;
    std::vector<AABB> bounds;
    const float scale = 1080.0f / (2.0f * 5.0f * std::tan(30.0f * 3.14159265f / 180.0f));
    int64_t frame = 0;
    for (auto _ : state)
    {
        const Vector3 camera = CameraAt(frame++);
        for (BaselineTerrain& t : world.terrains)
        {
            t.camera = camera, t.scale = scale, t.basemap2 = 1e6f, t.minimum = 0;
            t.Select(t.nodes.back());
        }
        for (BaselineTerrain& t : world.terrains)
            t.Balance(t.nodes.back());
        for (BaselineTerrain& t : world.terrains)
            t.Submit(t.nodes.back(), out, bounds);
        benchmark::DoNotOptimize(out.size());
        out.clear();
        bounds.clear();
    }
}
BENCHMARK(BM_TerrainFrame_PeerStdFunction)->Unit(benchmark::kMicrosecond);

// ---- one patch's vertex fill ----

void BM_FillVertexBuffer_Renderer(benchmark::State& state)
{
    World& world = GetWorld();
    TerrainRenderer& renderer = *world.renderers[0];
    // A finest patch on the border to the +x neighbour: its normals read across the link.
    PatchNode& node = *renderer.FindNode(31, 10, 0);
    for (auto _ : state)
    {
        node.flags |= kPatchVerticesDirty;
        renderer.EnsureNodeBuffers(node);
        benchmark::DoNotOptimize(node.vertexBuffer);
    }
}
BENCHMARK(BM_FillVertexBuffer_Renderer)->Unit(benchmark::kMicrosecond);

void BM_FillVertexBuffer_PeerMemcpy(benchmark::State& state)
{
    const size_t bytes = size_t(kPatchVertexStride) * size_t(kPatchVertexCount);
    std::vector<uint8_t> prepared(bytes, 7), target(bytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), prepared.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillVertexBuffer_PeerMemcpy)->Unit(benchmark::kMicrosecond);

} // namespace
