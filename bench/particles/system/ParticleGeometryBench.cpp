/*
 * Times two stages that come before particles are drawn: ordering them by depth, and preparing the
 * geometry of many renderers for one camera. The sort and its peers read the same lazily filled
 * store and leave it unchanged. The geometry benchmark builds its own job queue, null device and
 * scene, advances the vertex buffer frame on each iteration, and takes everything but the vertex
 * format cache down again. An environment variable shrinks both workloads.
 */
#include "particles/ParticleBenchWorld.h"

#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "math/Random.h"
#include "object/Entity.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleGeometryJobs.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>

#if __has_include(<pdqsort.h>)
#include <pdqsort.h>
// Set only where the header is found; it switches on both the pdqsort peer and its registration.
#define GANNET_HAVE_PDQSORT 1
#endif

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

// The depth sort of 100,000 particles against std::sort (and pdqsort, when its
// header is installed) on the same 8-byte entries and the same order; and the
// geometry preparation of 1,000 visible renderers of 40 particles each, per
// renderer, the jobs run on the workers of the null device.

namespace {

bool Smoke()
{
    // Only the variable's presence counts: setting it to 0 or to nothing also selects the small
    // workload.
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

uint32_t SortCount()
{
    return Smoke() ? 1000u : 100000u;
}

// Particles scattered in front of and behind a camera at the origin.
ParticleArrays& SortScene()
{
    static ParticleArrays particles;
    // Fills the store once, on the first call. The lambda can use particles without a capture
    // because that is static too.
    static const bool ready = [] {
        RandomState random;
        random.Seed(11);
        const uint32_t n = SortCount();
        particles.Reserve((n + 3) & ~3u);
        particles.Resize(n);
        for (uint32_t i = 0; i < n; ++i)
        {
            particles.positionX[i] = random.NextFloat01() * 20.0f - 10.0f;
            particles.positionY[i] = random.NextFloat01() * 20.0f - 10.0f;
            // z runs from 2 down to -48, so about one particle in 25 has a positive z.
            particles.positionZ[i] = random.NextFloat01() * -50.0f + 2.0f;
            particles.age[i] = random.NextFloat01() * 100.0f;
        }
        return true;
    }();
    (void)ready;
    return particles;
}

Matrix4x4 Identity()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}

void BM_SortParticlesByDepth(benchmark::State& state)
{
    const ParticleArrays& particles = SortScene();
    // The sort gets a bare pointer and no size, so the buffer must be large enough beforehand: it
    // holds the particle count rounded up to a multiple of four.
    std::vector<ParticleSortEntry> entries((particles.GetCount() + 3) & ~3u);
    // With both matrices the identity, a particle's depth is simply its z, which is why the peers
    // can take their keys straight from the store.
    const Matrix4x4 identity = Identity();
    for (auto _ : state)
    {
        SortParticles(identity, identity, particles, int16_t(ParticleSortMode::ByDepth), entries.data());
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * particles.GetCount());
}

// The same keys, then the entries put in the same order by a comparison sort.
template <class SortFunction> void SortPeer(benchmark::State& state, SortFunction sort)
{
    const ParticleArrays& particles = SortScene();
    const uint32_t n = particles.GetCount();
    std::vector<ParticleSortEntry> entries(n);
    for (auto _ : state)
    {
        // The entries are rebuilt inside the timed loop. Otherwise every pass after the first
        // would sort a sorted array, and the cost of making the keys would be missing from the
        // comparison.
        for (uint32_t i = 0; i < n; ++i)
        {
            entries[i] = ParticleSortEntry{int32_t(i), std::min(particles.positionZ[i], kParticleSortKeyLimit)};
        }
        // Compares the floats' bits as unsigned numbers, largest first. The sign bit puts negative
        // keys ahead of positive ones, and among negatives the larger magnitude leads: -40
        // (0xC2200000), then -5 (0xC0A00000), then 1.5 (0x3FC00000). So the farthest particles
        // along negative z come first. Entries with equal keys may end up in either order.
        sort(entries.data(), entries.data() + n, [](const ParticleSortEntry& a, const ParticleSortEntry& b) {
            return std::bit_cast<uint32_t>(a.key) > std::bit_cast<uint32_t>(b.key);
        });
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_SortParticlesByDepthPeerStdSort(benchmark::State& state)
{
    // std::sort is a template and can't be passed by name alone; the generic lambda lets its types
    // be deduced at the call.
    SortPeer(state, [](auto first, auto last, auto less) { std::sort(first, last, less); });
}

#ifdef GANNET_HAVE_PDQSORT
void BM_SortParticlesByDepthPeerPdqsort(benchmark::State& state)
{
    SortPeer(state, [](auto first, auto last, auto less) { pdqsort(first, last, less); });
}
BENCHMARK(BM_SortParticlesByDepthPeerPdqsort);
#endif

BENCHMARK(BM_SortParticlesByDepth);
BENCHMARK(BM_SortParticlesByDepthPeerStdSort);

// 1,000 systems with their renderers, seen by one camera.
struct PreparationScene
{
    // Every entity to destroy at the end, the camera's included. The renderers and the camera
    // below are components of these and go with them.
    std::vector<Entity*> entities;
    std::vector<RenderableBase*> renderers;
    Camera* camera = nullptr;
};

template <class T> T* MakeObject()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

void BM_PrepareParticleGeometry(benchmark::State& state)
{
    EnsureParticleWorld();
    // Made only if absent and left in place afterwards, because the library may call this function
    // several times while it settles on an iteration count.
    if (!VertexFormatCache::Get())
        VertexFormatCache::Create();
    StartDefaultJobQueue();
    GraphicsDevice* device = CreateNullGraphicsDevice();
    SetMainGraphicsDevice(device);
    SetThreadGraphicsDevice(device);
    const int32_t systems = Smoke() ? 10 : 1000;
    PreparationScene scene;
    RandomState random;
    random.Seed(5);
    for (int32_t s = 0; s < systems; ++s)
    {
        auto* entity = MakeObject<Entity>();
        entity->AddComponent(MakeObject<Transform>());
        auto* system = MakeObject<ParticleSystem>();
        entity->AddComponent(system);
        // Looks first, so that an entity that already has a renderer does not get a second one.
        auto* renderer = entity->GetComponent<ParticleBatchRenderer>();
        if (!renderer)
        {
            renderer = MakeObject<ParticleBatchRenderer>();
            entity->AddComponent(renderer);
        }
        ParticleArrays& particles = *system->particles;
        particles.Reserve(40);
        particles.Resize(40);
        for (uint32_t i = 0; i < 40; ++i)
        {
            particles.positionX[i] = random.NextFloat01() * 10.0f - 5.0f;
            particles.positionY[i] = random.NextFloat01() * 10.0f - 5.0f;
            // x and y stay within 5 units of the axis and z lies between -5 and -15, in front of a
            // camera at the origin that looks down negative z.
            particles.positionZ[i] = -5.0f - random.NextFloat01() * 10.0f;
            particles.size[i] = 0.2f;
            particles.age[i] = 10.0f;
            particles.color[i] = PackedColor(255, 255, 255, 255);
        }
        scene.entities.push_back(entity);
        scene.renderers.push_back(renderer);
    }
    auto* viewEntity = MakeObject<Entity>();
    viewEntity->AddComponent(MakeObject<Transform>());
    scene.camera = MakeObject<Camera>();
    viewEntity->AddComponent(scene.camera);
    scene.camera->SetWorldToViewMatrix(Identity());
    scene.entities.push_back(viewEntity);

    for (auto _ : state)
    {
        // Every frame writes the geometry again.
        DynamicVertexBuffer::AdvanceMainFrame();
        // Keeps the render frame level with the main frame just advanced.
        DynamicVertexBuffer::SetRenderFrame(DynamicVertexBuffer::GetMainFrame());
        PrepareParticleGeometryForView(scene.renderers.data(), int32_t(scene.renderers.size()), *scene.camera,
                                       scene.camera->GetWorldToViewMatrix());
    }
    // Seconds per renderer.
    state.counters["per_renderer"] = benchmark::Counter(
        double(systems) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
    // The entities go while the queue and the device still exist. The queue is shut down before
    // the device is deleted, so no worker outlives it, and both device pointers are cleared before
    // the delete.
    for (Entity* entity : scene.entities)
        DestroyEntityWithComponents(entity);
    ShutdownDefaultJobQueue();
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
    DeleteTagged(device, kGraphicsDeviceCategory);
}

// The time shown is for a frame of all renderers, while per_renderer divides it among them: 2 ms
// for 1,000 renderers reads as 2 microseconds.
BENCHMARK(BM_PrepareParticleGeometry)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
