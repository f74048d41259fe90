/*
 * Times SkinnedRenderer::UpdateAll over a set of renderers that share one mesh and the same four
 * bone transforms, once as the main pass and once as the cloth pass. GetScene builds everything on
 * its first call, and both benchmarks then work on that one scene. Because they share it, each
 * sets the cloth state it needs on entry, and each starts a job queue and shuts it down again. The
 * main pass also installs an allocation observer around its timed loop, which feeds an atomic
 * counter.
 */
#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "resources/objects/ComponentCreation.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "gfx/vertex/VertexLayouts.h"
#include "object/Asset.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

// The skinned renderers' per-frame update on the null device: the main pass
// through the device's skin requests, and the cloth pass on 1 and 8 workers.
// No peer: the figures are the frame times, and the main pass's heap
// allocations per frame in the steady state (temporary and frame categories
// are not the heap) are reported beside them.

namespace
{

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// Sizes both the mesh's bind poses and the bone list given to the renderers, so the two agree. The
// skin weights below use bone indices 0 to 3 and need at least four.
constexpr uint32_t kBones = 4;

class QuietCloth : public ClothModuleInterface
{
public:
    // Does no simulation; it only marks the vertex pointer as used, so that the work of producing
    // it is not optimized away.
    void UpdateFromSkinnedVertices(void*, const void* vertices, const void*, const void*, int32_t, bool) override
    {
        benchmark::DoNotOptimize(vertices);
    }
};

Mesh* MakeSkinnedMesh(uint32_t vertices)
{
    Mesh* mesh = Make<Mesh>();
    VertexData& data = mesh->GetVertexData();
    const uint32_t streams[4] = {0xFF, 0, 0, 0};
    const uint32_t mask = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) | (1u << kVertexChannelTangent);
    data.ChangeLayout(vertices, mask, 0, streams, DefaultChannelFormats);
    std::vector<uint16_t> indices;
    // Makes separate triangles and stops at 3000 indices: 5000 vertices give 1000 triangles over
    // vertices 0 to 2999, and 60 vertices give 20. The cap also keeps every index well within 16
    // bits.
    for (uint32_t v = 0; v + 2 < vertices && indices.size() < 3000; v += 3)
        indices.insert(indices.end(), {uint16_t(v), uint16_t(v + 1), uint16_t(v + 2)});
    mesh->SetSectionCount(1, false);
    mesh->WriteSectionIndices(0, uint32_t(indices.size()), indices.data(), kTopologyTriangles,
                              kSectionIndicesSixteenBit);
    std::vector<Matrix4x4> poses(kBones);
    for (Matrix4x4& m : poses)
        m.SetIdentity();
    mesh->SetBindPoses(poses.data(), kBones);
    std::vector<BoneWeights4> skin(vertices);
    // The weights add up to 1 for each vertex. Vertex 5 uses bones 1, 2, 3 and 0; vertex 2 uses 2,
    // 3, 0 and 0, so bone 0 counts twice there, with 0.2 and 0.1.
    for (uint32_t v = 0; v < vertices; ++v)
        skin[v] = {{0.4f, 0.3f, 0.2f, 0.1f}, {int32_t(v % 4), int32_t((v + 1) % 4), int32_t((v + 2) % 4), 0}};
    mesh->SetBoneWeights(skin.data(), vertices);
    mesh->RebuildBounds();
    mesh->WakeAfterLoad(kMadeInCodeWakeMode);
    mesh->UploadToGpu();
    return mesh;
}

struct Scene
{
    std::vector<SkinnedRenderer*> renderers;
};

ApplicationSettings g_Settings;
QuietCloth g_Cloth;
// Only its address is used, as a non-null cloth handle; QuietCloth ignores that argument.
int g_ClothObject = 0;

Scene& GetScene()
{
    static NullGraphicsDevice device;
    static Scene scene = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        SetThreadGraphicsDevice(&device);
        SetManager(kApplicationSettingsSlot, &g_Settings);
        SetClothModule(&g_Cloth);
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterAssetClass();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterSkinnedRendererClass();
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        Mesh* mesh = MakeSkinnedMesh(BenchSize(5000u, 60u));
        DynamicArray<InstanceId> bones(MemoryCategory::Default);
        for (uint32_t i = 0; i < kBones; ++i)
        {
            Entity* entity = Make<Entity>();
            Transform* transform = Make<Transform>();
            entity->AddComponent(transform);
            transform->SetLocalPosition(Vector3(float(i), 0, 0));
            entity->Activate();
            // Bones are listed by instance id and not by pointer, and every renderer below gets
            // this same list.
            bones.PushBack(transform->GetInstanceId());
        }
        Scene made;
        const int count = BenchSize(200, 4);
        for (int i = 0; i < count; ++i)
        {
            Entity* entity = Make<Entity>();
            entity->AddComponent(Make<Transform>());
            entity->Activate();
            auto* renderer = static_cast<SkinnedRenderer*>(
                CreateAndAttachComponent(nullptr, kSkinnedRendererClassId, entity, nullptr));
            renderer->SetMesh(mesh);
            renderer->SetBones(bones);
            renderer->SetQuality(4);
            // No culling runs here, so visibility is announced by hand.
            renderer->HandleBecameVisible();
            made.renderers.push_back(renderer);
        }
        return made;
    }();
    return scene;
}

// Switches the whole scene at once; a null handle takes the cloth off.
void SetCloth(Scene& scene, bool on)
{
    for (SkinnedRenderer* renderer : scene.renderers)
        renderer->SetCloth(on ? &g_ClothObject : nullptr);
}

// Atomic because allocations may be reported from worker threads as well as from the benchmark's
// own.
std::atomic<int64_t> g_HeapAllocations{0};

// Counts allocations, not bytes. Relaxed order is enough, since only the total is read: index 2 is
// skipped, while 0 and 4 are counted.
void CountHeapAllocations(uint32_t, MemoryCategory category)
{
    const int32_t index = CategoryIndex(category);
    // The temporary, frame-temporary and overflow categories are not the heap.
    if (index < 1 || index > 3)
        g_HeapAllocations.fetch_add(1, std::memory_order_relaxed);
}

void BM_SkinnedUpdateAllMainPass(benchmark::State& state)
{
    Scene& scene = GetScene();
    // The scene is shared with the cloth benchmark, so its state is set here and not assumed.
    SetCloth(scene, false);
    StartBackgroundJobQueue("Bench", "BenchWorker", 1);
    // Two warm-up frames make the output buffers and the handles.
    SkinnedRenderer::UpdateAll(true, nullptr);
    SkinnedRenderer::UpdateAll(true, nullptr);
    g_HeapAllocations.store(0);
    // Installed after the warm-up frames, so that their allocations stay out of the count.
    SetAllocationObserver(&CountHeapAllocations);
    int64_t frames = 0;
    for (auto _ : state)
    {
        SkinnedRenderer::UpdateAll(true, nullptr);
        ++frames;
    }
    // Removed before the queue shuts down, so nothing allocated during shutdown is charged to the
    // frames.
    SetAllocationObserver(nullptr);
    ShutdownDefaultJobQueue();
    // The check on frames avoids a division by zero if the loop never ran; 400 allocations over
    // 100 frames report as 4.
    state.counters["heap_allocs_per_frame"] = frames ? double(g_HeapAllocations.load()) / double(frames) : 0.0;
    state.counters["renderers"] = double(scene.renderers.size());
}
BENCHMARK(BM_SkinnedUpdateAllMainPass)->Unit(benchmark::kMillisecond);

// The benchmark argument is the number of workers.
void BM_SkinnedUpdateAllClothPass(benchmark::State& state)
{
    Scene& scene = GetScene();
    SetCloth(scene, true);
    StartBackgroundJobQueue("Bench", "BenchWorker", int32_t(state.range(0)));
    DynamicArray<SkinnedRenderer*> list(MemoryCategory::Default);
    for (auto _ : state)
    {
        SkinnedRenderer::UpdateAll(false, &list);
        benchmark::DoNotOptimize(list.data());
    }
    ShutdownDefaultJobQueue();
    SetCloth(scene, false);
    // Reports the size of the list that UpdateAll was given, not the size of the scene.
    state.counters["renderers"] = double(list.size());
}
// Wall-clock time is used because work done on the workers would not show in the CPU time of the
// calling thread.
BENCHMARK(BM_SkinnedUpdateAllClothPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
