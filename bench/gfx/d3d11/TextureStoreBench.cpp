/*
 * Times texture binds, record allocation and render target binds, each beside a plain memory
 * operation of the same count. FakeDevice starts the device on the fake runtime and registers
 * textures with ids 1 to 32; the two benchmarks that use it stop with an error if that start
 * fails. Results are summed and handed to DoNotOptimize so that the compiler keeps the work.
 */
#include "FakeRuntimeFolder.h"

#include "core/memory/Allocation.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/d3d11/D3D11RenderTargets.h"
#include "gfx/d3d11/D3D11TextureStore.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "platform/d3d/D3DRuntimeLibraries.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// The per-draw texture bind with the sampler cache hot, against a plain
// array store of the same pointers with an equality test; and the record
// pool against malloc and free of records of the same size; a target bind
// that changes nothing against a compare of the nine pointers.

namespace
{

constexpr int kSlots = 32;

// The fake runtime under the runtime's names in a folder of its own, its
// binding calls not recorded, and 32 registered textures.
struct FakeDevice
{
    FakeDevice()
    {
        ready = CreateD3D11Device();
        CreateTextureIdMap();
        // When device creation failed the loop does not run, so GetD3D11Device() is not used
        // without a device.
        for (int32_t id = 1; ready && id <= kSlots; ++id)
        {
            D3D11_TEXTURE2D_DESC desc = {4, 4, 1, 1, DXGI_FORMAT(28), {1, 0}, D3D11_USAGE_DEFAULT,
                                         D3D11_BIND_SHADER_RESOURCE, 0, 0};
            ID3D11Texture2D* texture = nullptr;
            ID3D11ShaderResourceView* view = nullptr;
            GetD3D11Device()->CreateTexture2D(&desc, nullptr, &texture);
            GetD3D11Device()->CreateShaderResourceView(texture, nullptr, &view);
            RegisterD3D11Texture(id, texture, view, nullptr, 28, false);
        }
    }
    ~FakeDevice()
    {
        // Teardown runs in reverse of setup: the textures and the store's contents go first, while
        // the id map and the device still exist.
        for (int32_t id = 1; id <= kSlots; ++id)
            store.DeleteTexture(id);
        store.Clear();
        DestroyTextureIdMap();
        ShutdownD3D11();
    }
    // Declared first, so the library folder is in place before the constructor body creates the
    // device, and is removed only after the destructor body has shut it down.
    FakeRuntimeFolder runtime{"d3d11"};
    bool ready = false;
    D3D11TextureStore store;
};

void BM_D3D11SetTextureHotSamplers(benchmark::State& state)
{
    FakeDevice device;
    if (!device.ready)
    {
        state.SkipWithError("the fake runtime did not start");
        return;
    }
    int64_t bound = 0;
    for (auto _ : state)
    {
        // Each slot gets the same texture on every pass (slot 5 gets id 6), so after the first
        // pass the sampler requests repeat.
        for (int slot = 0; slot < kSlots; ++slot)
            bound += device.store.SetTexture(2, slot, slot, slot + 1);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(bound);
    state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_D3D11SetTextureHotSamplers);

void BM_PlainArrayStoreOfTheSamePointers(benchmark::State& state)
{
    static void* views[kSlots];
    static void* samplers[kSlots];
    std::vector<void*> records(kSlots);
    // Each record holds its own address, which gives 32 distinct non-null pointers.
    for (int i = 0; i < kSlots; ++i)
        records[size_t(i)] = &records[size_t(i)];
    for (auto _ : state)
    {
        for (int slot = 0; slot < kSlots; ++slot)
        {
            void* record = records[size_t(slot)];
            benchmark::DoNotOptimize(record);
            views[slot] = record;
            // The static array starts as null, so samplers are written on the first pass and only
            // compared afterwards.
            if (samplers[slot] != record)
                samplers[slot] = record;
        }
        benchmark::DoNotOptimize(views);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSlots);
}
BENCHMARK(BM_PlainArrayStoreOfTheSamePointers);

constexpr int kRecords = 100000;

void BM_D3D11TextureRecordPool(benchmark::State& state)
{
    std::vector<D3D11TextureRecord*> records(kRecords);
    // The pool outlives the iterations, so records freed in one pass can serve the next.
    D3D11TextureRecordPool pool;
    for (auto _ : state)
    {
        // All 100,000 records are live together before the first is freed, and they are freed in
        // allocation order; one item is an allocate and free pair.
        for (D3D11TextureRecord*& record : records)
            record = pool.Allocate();
        for (D3D11TextureRecord* record : records)
            pool.Free(record);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_D3D11TextureRecordPool);

void BM_MallocFreeOfRecords(benchmark::State& state)
{
    std::vector<void*> records(kRecords);
    for (auto _ : state)
    {
        for (void*& record : records)
        {
            record = std::malloc(sizeof(D3D11TextureRecord));
            // Lets the pointer escape, since a compiler may remove a malloc and free pair whose
            // memory is unused.
            benchmark::DoNotOptimize(record);
        }
        for (void* record : records)
            std::free(record);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_MallocFreeOfRecords);

void BM_D3D11SetRenderTargetsUnchanged(benchmark::State& state)
{
    FakeDevice device;
    if (!device.ready)
    {
        state.SkipWithError("the fake runtime did not start");
        return;
    }
    D3D11RenderSurface colors[8];
    D3D11DepthSurface depth;
    RenderSurface* list[8];
    for (int i = 0; i < 8; ++i)
        list[i] = &colors[i];
    // Starts from a reset state, so targets left by an earlier run cannot affect the first bind.
    // That bind passes true as its last argument and is not timed; the timed calls repeat the same
    // targets with false.
    ResetD3D11RenderTargets();
    SetD3D11RenderTargets(8, list, &depth, 0, -1, 0, device.store, true);
    int64_t sent = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(list);
        sent += SetD3D11RenderTargets(8, list, &depth, 0, -1, 0, device.store, false);
    }
    benchmark::DoNotOptimize(sent);
    // Reset while the surfaces and the device still exist, as all of them are locals that end with
    // this function.
    ResetD3D11RenderTargets();
}
BENCHMARK(BM_D3D11SetRenderTargetsUnchanged);

void BM_MemcmpOfNinePointers(benchmark::State& state)
{
    static void* bound[9];
    void* requested[9];
    // Eight colors and one depth make nine. Both arrays hold the same pointers, so memcmp finds no
    // early difference and must cover the full length.
    for (int i = 0; i < 9; ++i)
        bound[i] = requested[i] = &requested[i];
    int64_t same = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(requested);
        same += std::memcmp(bound, requested, sizeof requested) == 0;
    }
    benchmark::DoNotOptimize(same);
}
BENCHMARK(BM_MemcmpOfNinePointers);

} // namespace
