// The canvas batch chain's hot paths.
//
// Scheduling the batches of a canvas of 5,000 images in 40 materials, a fifth
// of them overlapping others (records, depth grid, sort, batches), measured to
// the fence, against the same records sorted by (depth, material, texture)
// with pdqsort and cut into batches by a plain loop, single-threaded, the
// depths from a brute-force overlap pass. Target: at most 0.5 times the peer
// on 6 workers.
//
// Syncing 5,000 dirty element renderers into their items, against a memcpy of
// the same item payloads. Target: at most 3 times the peer.
//
// The manager's preparation of 200 roots of which nothing is dirty (the cost
// of an idle UI each frame), against a loop over 200 pointers calling one
// virtual function each. Target: at most 2 times the peer.
#include "app/GlobalJobQueue.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"
#include "support/BenchScale.h"
#include "../../../tests/support/CanvasWorldSetUp.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementRenderer.h"
#include "ui/canvas/CanvasManager.h"

#include <benchmark/benchmark.h>
#include <pdqsort.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Times three canvas stages, each registered next to a peer that does plain work of a comparable
// kind. The fixtures are function-local statics: World() sets up the canvas world, a quad mesh and
// the materials, and the sync and idle fixtures build their entities from it. The two scheduling
// benchmarks refill its item vector before their timed loops. The sync and idle ones go through
// the global canvas manager, so they share whatever roots it holds.
constexpr int32_t kMaterials = 40;

template <class T> T* Make()
{
    T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    object->Reset();
    return object;
}

// An active entity with an anchored transform under the parent.
Entity* Node(Entity* parent)
{
    Entity* entity = Make<Entity>();
    Transform* transform = Make<AnchoredTransform>();
    entity->AddComponent(transform);
    if (parent)
        transform->SetParent(static_cast<Transform*>(parent->GetTransform()), 0);
    entity->Activate();
    return entity;
}

struct CanvasBenchWorld
{
    CanvasBenchWorld()
    {
        // Both calls come before the first object is made and the first batch is scheduled; the
        // other fixtures rely on that by calling World() first.
        SetUpCanvasWorld();
        StartDefaultJobQueue();

        mesh = Make<Mesh>();
        const Vector3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        mesh->SetVertices(corners, 4);
        mesh->SetSectionCount(1, false);
        mesh->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, false);
        mesh->SetBounds(AABB(Vector3(0.5f, 0.5f, 0), Vector3(0.5f, 0.5f, 0)));
        for (int32_t i = 0; i < kMaterials; ++i)
            materials.push_back(Make<Material>());
    }
    // 5,000 images of 20 x 20 on a grid of 25-unit steps; every fifth one is
    // moved onto a neighbour so that it overlaps it.
    void MakeItems(int32_t count)
    {
        // The fixed seed gives the same materials on each call, so the scheduler and its peer work
        // on identical items.
        std::mt19937 random(7);
        items.resize(size_t(count));
        const int32_t columns = 100;
        for (int32_t i = 0; i < count; ++i)
        {
            CanvasRenderItem& item = items[size_t(i)];
            // The vector is reused between calls, so the slot first goes back to its defaults.
            // textureId stays there, which leaves the material as the one key that differs.
            item = CanvasRenderItem();
            item.itemIndex = i;
            item.SetMeshData(mesh->GetSharedData());
            item.sections[0] = mesh->GetSection(0);
            item.drawableSectionCount = 1;
            item.materialIds[0] = materials[size_t(random() % kMaterials)]->GetInstanceId();
            float x = float(i % columns) * 25.0f;
            float y = float(i / columns) * 25.0f;
            if (i % 5 == 4)
            {
                // Image 4 moves from (100, 0) to (88, -6) and so covers 7 x 14 units of image 3,
                // which spans x 75 to 95. Image 104, now at y 19, overlaps image 3 by one unit in
                // y. Unmoved images keep 5 units between them.
                x -= 12.0f;
                y -= 6.0f;
            }
            item.localBounds = BoxMinMax(Vector3(x, y, 0), Vector3(x + 20.0f, y + 20.0f, 0));
            // Has to follow localBounds: the peer reads canvasBounds, which no other statement
            // here fills.
            item.UpdateBounds();
        }
    }
    Mesh* mesh = nullptr;
    std::vector<Material*> materials;
    std::vector<CanvasRenderItem> items;
};

// Built on first use and then kept, because the benchmark library may call a benchmark function
// several times.
CanvasBenchWorld& World()
{
    static CanvasBenchWorld world;
    return world;
}

void BM_CanvasScheduleBatches(benchmark::State& state)
{
    CanvasBenchWorld& world = World();
    world.MakeItems(BenchSize(5000, 500));
    const int32_t n = int32_t(world.items.size());
    CanvasBatchState batches;
    const CanvasBatchSettings settings{true, kCanvasDefaultGridFraction, kCanvasDefaultCellSize};
    for (auto _ : state)
    {
        // Four vertices and six indices per image are the quad's counts, so 5,000 items ask for
        // 20,000 and 30,000.
        ScheduleCanvasBatches(batches, n, world.items.data(), 1.0f, 4 * n, 6 * n, settings);
        // Without the wait the loop would time just the submission, and the next pass would reuse
        // the state while jobs still run on it.
        WaitForJobGroup(batches.fence);
    }
    state.counters["batches"] = double(batches.batches.size());
    state.counters["workers"] = double(GetWorkerThreadCount());
    ClearCanvasBatchState(batches);
}
BENCHMARK(BM_CanvasScheduleBatches)->Unit(benchmark::kMicrosecond);

struct PeerRecord
{
    int32_t material;
    int32_t texture;
    int32_t depth;
    int32_t index;
    float x0, y0, x1, y1;
};

void BM_CanvasScheduleBatchesPeer(benchmark::State& state)
{
    CanvasBenchWorld& world = World();
    world.MakeItems(BenchSize(5000, 500));
    std::vector<PeerRecord> records(world.items.size());
    size_t batches = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < world.items.size(); ++i)
        {
            const CanvasRenderItem& item = world.items[i];
            // Refilled in each iteration, since the sort of the previous one left the records out
            // of item order, and the depth pass needs that order.
            records[i] = {item.materialIds[0], item.textureId, 0, int32_t(i), item.canvasBounds.m_Min.x,
                          item.canvasBounds.m_Min.y, item.canvasBounds.m_Max.x, item.canvasBounds.m_Max.y};
        }
        for (size_t i = 0; i < records.size(); ++i)
        {
            PeerRecord& r = records[i];
            int32_t depth = 0;
            // Looks at earlier items alone, whose depths are already final.
            for (size_t j = 0; j < i; ++j)
            {
                const PeerRecord& o = records[j];
                if (o.x0 < r.x1 && r.x0 < o.x1 && o.y0 < r.y1 && r.y0 < o.y1)
                {
                    const bool same = o.material == r.material && o.texture == r.texture;
                    // An item over one of depth 2 gets at least 3 if the material differs, but may
                    // stay at 2 if it matches, as both can then go into one batch. With no overlap
                    // it stays at 0.
                    depth = std::max(depth, o.depth + (same ? 0 : 1));
                }
            }
            r.depth = depth;
        }
        pdqsort(records.begin(), records.end(),
                [](const PeerRecord& a, const PeerRecord& b)
                {
                    if (a.depth != b.depth)
                        return a.depth < b.depth;
                    if (a.material != b.material)
                        return a.material < b.material;
                    return uint32_t(a.texture) < uint32_t(b.texture);
                });
        batches = 0;
        // A batch is a run of equal materials, even across a depth change: materials 3, 3, 7 at
        // depth 0 and 7, 9 at depth 1 give three batches. The inner loop takes at least one
        // record, so the outer one ends.
        for (size_t k = 0; k < records.size();)
        {
            const int32_t material = records[k].material;
            while (k < records.size() && records[k].material == material)
                ++k;
            ++batches;
        }
        benchmark::DoNotOptimize(batches);
    }
    state.counters["batches"] = double(batches);
}
BENCHMARK(BM_CanvasScheduleBatchesPeer)->Unit(benchmark::kMicrosecond);

// 5,000 elements under one canvas, every one dirty with a full change.
struct SyncWorld
{
    SyncWorld()
    {
        CanvasBenchWorld& world = World();
        Entity* root = Node(nullptr);
        canvas = Make<Canvas>();
        root->AddComponent(canvas);
        for (int32_t i = 0; i < BenchSize(5000, 500); ++i)
        {
            auto* element = Make<CanvasElementRenderer>();
            Node(root)->AddComponent(element);
            element->SetMesh(world.mesh);
            element->SetMaterialCount(1);
            element->SetMaterial(world.materials[size_t(i % kMaterials)], 0);
            elements.push_back(element);
        }
        // Builds the list and flushes the changes made by the setup, so that this work does not
        // fall into the first timed iteration.
        canvas->RebuildRenderList();
        GetCanvasManager()->FlushDirty(canvas);
    }
    Canvas* canvas = nullptr;
    std::vector<CanvasElementRenderer*> elements;
};

SyncWorld& Sync()
{
    static SyncWorld world;
    return world;
}

void BM_CanvasSyncItems(benchmark::State& state)
{
    SyncWorld& world = Sync();
    for (auto _ : state)
    {
        for (CanvasElementRenderer* element : world.elements)
            element->MarkDirty(0xbff);
        GetCanvasManager()->FlushDirty(world.canvas);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(world.elements.size()));
}
BENCHMARK(BM_CanvasSyncItems)->Unit(benchmark::kMicrosecond);

// Takes its count from the sync fixture so that both sides handle equally many items; this also
// builds the fixture when the peer runs alone. The payloads are default items.
void BM_CanvasSyncItemsPeer(benchmark::State& state)
{
    SyncWorld& world = Sync();
    const size_t n = world.elements.size();
    std::vector<CanvasRenderItem> from(n);
    std::vector<CanvasRenderItem> to(n);
    for (auto _ : state)
    {
        std::memcpy(static_cast<void*>(to.data()), from.data(), n * sizeof(CanvasRenderItem));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_CanvasSyncItemsPeer)->Unit(benchmark::kMicrosecond);

// 200 roots of one image each, built once; nothing changes afterwards.
struct IdleWorld
{
    IdleWorld()
    {
        CanvasBenchWorld& world = World();
        for (int32_t i = 0; i < 200; ++i)
        {
            Entity* root = Node(nullptr);
            root->AddComponent(Make<Canvas>());
            auto* element = Make<CanvasElementRenderer>();
            Node(root)->AddComponent(element);
            element->SetMesh(world.mesh);
            element->SetMaterialCount(1);
            element->SetMaterial(world.materials[0], 0);
        }
        GetCanvasManager()->PrepareAll();
    }
};

void BM_CanvasPrepareIdleRoots(benchmark::State& state)
{
    // Static, because another call of this function with a larger iteration count would otherwise
    // add 200 more roots to the global manager.
    static IdleWorld world;
    CanvasManager& manager = *GetCanvasManager();
    for (auto _ : state)
    {
        for (Canvas* root : manager.GetRoots())
            manager.FlushDirty(root);
        manager.PrepareAll();
    }
    // Counts the manager's own list, so a root from another fixture is visited and counted as
    // well.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(manager.GetRoots().size()));
}
BENCHMARK(BM_CanvasPrepareIdleRoots)->Unit(benchmark::kMicrosecond);

struct Preparable
{
    virtual ~Preparable() = default;
    virtual void Prepare() = 0;
};
struct IdlePreparable final : Preparable
{
    int32_t flags = 0;
    void Prepare() override
    {
        // flags starts at 0 and is not set elsewhere, so the branch is not taken; DoNotOptimize
        // keeps the compiler from relying on that and emptying the call.
        if (flags & 6)
            flags = 0;
        benchmark::DoNotOptimize(flags);
    }
};

void BM_CanvasPrepareIdleRootsPeer(benchmark::State& state)
{
    std::vector<std::unique_ptr<Preparable>> objects;
    for (int32_t i = 0; i < 200; ++i)
        objects.push_back(std::make_unique<IdlePreparable>());
    std::vector<Preparable*> pointers;
    // The raw pointers stay valid because the unique_ptrs own heap objects that do not move and
    // that outlive the loop.
    for (auto& object : objects)
        pointers.push_back(object.get());
    for (auto _ : state)
        for (Preparable* p : pointers)
            p->Prepare();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pointers.size()));
}
BENCHMARK(BM_CanvasPrepareIdleRootsPeer)->Unit(benchmark::kMicrosecond);
} // namespace
