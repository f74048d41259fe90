/*
 * Compares two render-target paths with plainer ones: finding the texture that owns a surface, and
 * binding textures in turn. The look-up pair shares one Surfaces object, which registers the same
 * surface and owner pairs in the registry and in the peer map. The binding pair makes its own
 * BindingScene on each run, which installs a null device as the main one and takes it down again
 * at the end.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

// The surface owner registry's look-up from 1 and 8 threads with 256 surfaces
// registered, beside a standard map under a standard reader-writer lock; and
// binding two render textures in turn on the null device, beside handing the
// device the same setup, viewport and inversion directly.

namespace {

// Must stay a power of two, because the look-ups wrap their index with a mask of this value minus
// one.
constexpr int kSurfaceCount = 256;

struct Surfaces
{
    // Sized once and never resized: the addresses of these records are the keys in both the
    // registry and the map.
    std::vector<RenderSurface> records = std::vector<RenderSurface>(kSurfaceCount);
    std::vector<std::unique_ptr<RenderTexture>> owners;
    std::unordered_map<void*, RenderTexture*> peerMap;
    std::shared_mutex peerLock;

    Surfaces()
    {
        SurfaceOwnerRegistry::Create();
        for (int i = 0; i < kSurfaceCount; ++i)
        {
            owners.emplace_back(std::make_unique<RenderTexture>(MemoryCategory::Default));
            SurfaceOwnerRegistry::Add(&records[i], owners.back().get());
            peerMap[&records[i]] = owners.back().get();
        }
    }
};

// With eight threads, the first to arrive builds the object while the others wait on the static's
// initialization.
Surfaces& GetSurfaces()
{
    // Made once, before any benchmark thread looks anything up.
    static Surfaces* surfaces = new Surfaces();
    return *surfaces;
}

void BM_SurfaceOwnerFind(benchmark::State& state)
{
    Surfaces& surfaces = GetSurfaces();
    // Spreads the threads over the records: thread 7 starts at 217 and wraps to record 0 after 39
    // steps.
    int i = state.thread_index() * 31;
    for (auto _ : state)
    {
        RenderTexture* owner = SurfaceOwnerRegistry::FindOwner(&surfaces.records[i & (kSurfaceCount - 1)]);
        benchmark::DoNotOptimize(owner);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SurfaceOwnerFind)->Threads(1)->Threads(8)->UseRealTime();

void BM_SurfaceOwnerFindPeerUnorderedMap(benchmark::State& state)
{
    Surfaces& surfaces = GetSurfaces();
    int i = state.thread_index() * 31;
    for (auto _ : state)
    {
        RenderTexture* owner = nullptr;
        {
            // Held for the look-up alone and released at the end of this block, before the result
            // is consumed.
            std::shared_lock<std::shared_mutex> lock(surfaces.peerLock);
            const auto found = surfaces.peerMap.find(&surfaces.records[i & (kSurfaceCount - 1)]);
            owner = found == surfaces.peerMap.end() ? nullptr : found->second;
        }
        benchmark::DoNotOptimize(owner);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SurfaceOwnerFindPeerUnorderedMap)->Threads(1)->Threads(8)->UseRealTime();

// The null device as the main device, with two created render textures.
struct BindingScene
{
    GraphicsDevice* device = CreateNullGraphicsDevice();
    RenderTexture first{MemoryCategory::Default};
    RenderTexture second{MemoryCategory::Default};

    BindingScene()
    {
        // Comes before the Create calls below, so that the textures are created with this device
        // as the main one.
        SetMainGraphicsDevice(device);
        SurfaceOwnerRegistry::Create();
        for (RenderTexture* texture : {&first, &second})
        {
            texture->WakeAfterLoad(4);
            texture->Create();
        }
    }
    ~BindingScene()
    {
        // The order matters: unbind the target, release both textures while their device is still
        // the main one, then clear the main device and delete it. The texture members are
        // destroyed only after this body, when the device is gone.
        RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
        first.Release();
        second.Release();
        SetMainGraphicsDevice(nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
    }
};

void BM_BindAsTargetSwitching(benchmark::State& state)
{
    BindingScene scene;
    bool odd = false;
    for (auto _ : state)
    {
        RenderTexture::BindAsTarget(odd ? &scene.second : &scene.first, 0, -1, 0, 0);
        // Alternates the two textures, so that no bind repeats the one before it.
        odd = !odd;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BindAsTargetSwitching);

void BM_BindAsTargetPeerDirectSetup(benchmark::State& state)
{
    BindingScene scene;
    bool odd = false;
    for (auto _ : state)
    {
        RenderTexture& texture = odd ? scene.second : scene.first;
        // Built afresh on every pass, so filling in the setup is part of the measured time.
        RenderTargetSetup setup = {};
        setup.colors[0] = texture.GetColorSurface();
        setup.depth = texture.GetDepthSurface();
        setup.colorCount = 1;
        setup.cubeFace = -1;
        scene.device->SetRenderTargetsDesc(setup);
        scene.device->SetViewport({0, 0, texture.GetWidth(), texture.GetHeight()});
        scene.device->SetInvertProjectionMatrix(true);
        odd = !odd;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BindAsTargetPeerDirectSetup);

} // namespace
