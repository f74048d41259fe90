/*
 * Measures CPU cost in the Direct3D 9 back end by pairing its calls with small hand-written loops
 * that do comparable work. Constant writes and flushes go through a constant cache, blend binds go
 * through a whole graphics device, and the read-back conversion works on plain memory. A single
 * do-nothing device stands behind the flushes and the binds. Cases that should find nothing to
 * change set their state once before the timed loop.
 */
#include "core/memory/NewTagged.h"
#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/d3d9/D3D9Programs.h"
#include "gfx/d3d9/D3D9RenderSurfaces.h"
#include "images/TextureFormat.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

// The per-draw paths of the Direct3D 9 back end beside their plain peers: a
// constant write that changes nothing, the flush of a draw's ranges, a blend
// bind that sends nothing, and the read-back conversion of a whole screen.
// The device calls go to a device whose methods do nothing, so the figures
// are the back end's own work.

namespace
{

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Result() is a value-initialised result: zero for an HRESULT, which is S_OK, and null for a
// pointer. It also compiles for void. A method with output parameters therefore reports success
// without writing them. Parameters arrives with its own parentheses, which keeps its commas from
// splitting the macro's arguments.
#define NOOP_METHOD(Result, Name, Parameters) \
    Result Name Parameters override { return Result(); }

// The reference count is a constant 1, so Release never destroys the object, which has static
// storage.
class NoOpDevice final : public IDirect3DDevice9
{
public:
    HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    IDIRECT3DDEVICE9_METHODS(NOOP_METHOD)
};
#pragma GCC diagnostic pop

NoOpDevice s_NoOp;

void BM_D3D9ConstantSetUnchangedRegister(benchmark::State& state)
{
    D3D9ConstantCache cache;
    const float value[4] = {1, 2, 3, 4};
    // Register 10 is stored and flushed before timing, so each timed Set passes the four floats
    // the cache was last given.
    cache.Set(10, value, 1);
    cache.FlushVertex(nullptr);
    for (auto _ : state)
    {
        cache.Set(10, value, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3D9ConstantSetUnchangedRegister);

void BM_CompareAndCopyOfOneRegister(benchmark::State& state)
{
    alignas(16) float shadow[4] = {1, 2, 3, 4};
    const float value[4] = {1, 2, 3, 4};
    for (auto _ : state)
    {
        // Without this the compiler could see that both arrays are equal and drop the comparison.
        benchmark::DoNotOptimize(value);
        if (std::memcmp(shadow, value, 16) != 0)
            std::memcpy(shadow, value, 16);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CompareAndCopyOfOneRegister);

void BM_D3D9ConstantSetMatrix(benchmark::State& state)
{
    D3D9ConstantCache cache;
    float matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i);
    // The first Set stores registers 0 to 3; the timed ones repeat the same 16 floats.
    cache.Set(0, matrix, 4);
    for (auto _ : state)
    {
        cache.Set(0, matrix, 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3D9ConstantSetMatrix);

void BM_CompareAndCopyOfFourRegisters(benchmark::State& state)
{
    alignas(16) float shadow[16] = {};
    float matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i);
    // The shadow starts at zero while the matrix holds 0 to 15, so the first iteration copies 64
    // bytes and the later ones only compare.
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(matrix);
        if (std::memcmp(shadow, matrix, 64) != 0)
            std::memcpy(shadow, matrix, 64);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CompareAndCopyOfFourRegisters);

// A typical draw: the built-in matrix and two material ranges.
constexpr int kRanges[3][2] = {{0, 4}, {8, 10}, {20, 23}};

// Flushes are timed by hand in batches of caches filled beforehand, so that
// the filling stays out of the figure.
constexpr int kBatch = 8;

// The ranges are half-open: {8, 10} means registers 8 and 9, so one draw covers 4 + 2 + 3 = 9
// registers. Each Set reads from the start of the value array, whose 64 floats are more than the
// 16 that the longest range needs.
void BM_D3D9FlushOfADrawsRanges(benchmark::State& state)
{
    std::vector<D3D9ConstantCache> caches(kBatch);
    float values[16 * 4] = {};
    for (auto _ : state)
    {
        for (D3D9ConstantCache& cache : caches)
            for (const auto& range : kRanges)
                cache.Set(range[0], values, range[1] - range[0]);
        // The filling's stores drain before the clock starts.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const auto start = std::chrono::steady_clock::now();
        for (D3D9ConstantCache& cache : caches)
            cache.FlushVertex(&s_NoOp);
        benchmark::ClobberMemory();
        // UseManualTime takes this figure, in seconds, as the iteration's time. One clock pair
        // spans eight caches, which spreads the cost of reading the clock.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // One item is one cache flushed, so the item rate compares directly with the peer loop's.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_D3D9FlushOfADrawsRanges)->UseManualTime();

void BM_LoopOverRangesCallingANoOp(benchmark::State& state)
{
    // Each of the eight draws has its own block of 256 registers, or 1,024 floats. Draw 2 with the
    // range starting at register 8 reads from float 2 * 1024 + 8 * 4 = 2080.
    std::vector<float> values(size_t(kBatch) * 256 * 4);
    // The same no-op device method the flush calls, through the interface.
    IDirect3DDevice9* device = &s_NoOp;
    // Hides which object the pointer refers to, so the calls stay virtual calls instead of being
    // resolved and inlined away.
    benchmark::DoNotOptimize(device);
    for (auto _ : state)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i)
            for (const auto& range : kRanges)
                device->SetVertexShaderConstantF(UINT(range[0]), values.data() + size_t(i) * 1024 + size_t(range[0]) * 4,
                                                 UINT(range[1] - range[0]));
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LoopOverRangesCallingANoOp)->UseManualTime();

// The argument lands only in the enabled field of the last target. Calls with 0 and 1 thus give
// descriptions that differ in that one field, while the factors and the write mask agree.
BlendStateDescription AlphaBlend(uint8_t spare)
{
    BlendStateDescription description = {};
    for (BlendStateDescription::Target& target : description.targets)
        target = {5, 10, 5, 10, 0, 0, 0x0f, 0};
    description.targets[7].enabled = spare;
    return description;
}

void BM_D3D9SetBlendStateUnchangedHandle(benchmark::State& state)
{
    // The global device pointer is set before the graphics device is built and cleared only after
    // it is deleted, so it is valid for the whole life of that object.
    GetD3D9Api().device = &s_NoOp;
    D3D9GraphicsDevice* device = NewTagged<D3D9GraphicsDevice>(kGraphicsDeviceCategory);
    const DeviceBlendState* handle = device->CreateBlendState(AlphaBlend(0));
    // Makes the handle current, so the loop binds what is bound already.
    device->SetBlendState(handle);
    for (auto _ : state)
    {
        device->SetBlendState(handle);
        benchmark::ClobberMemory();
    }
    DeleteTagged(device, kGraphicsDeviceCategory);
    GetD3D9Api().device = nullptr;
}
BENCHMARK(BM_D3D9SetBlendStateUnchangedHandle);

void BM_D3D9SetBlendStateMatchingValues(benchmark::State& state)
{
    GetD3D9Api().device = &s_NoOp;
    D3D9GraphicsDevice* device = NewTagged<D3D9GraphicsDevice>(kGraphicsDeviceCategory);
    // Two handles whose Direct3D values are the same: every bind compares
    // the cache and sends nothing.
    const DeviceBlendState* handles[2] = {device->CreateBlendState(AlphaBlend(0)),
                                          device->CreateBlendState(AlphaBlend(1))};
    device->SetBlendState(handles[0]);
    // Starts at 1 because handle 0 has just been bound. The exclusive-or then gives 1, 0, 1, 0, so
    // no timed bind repeats the handle before it.
    int next = 1;
    for (auto _ : state)
    {
        device->SetBlendState(handles[next]);
        next ^= 1;
        benchmark::ClobberMemory();
    }
    DeleteTagged(device, kGraphicsDeviceCategory);
    GetD3D9Api().device = nullptr;
}
BENCHMARK(BM_D3D9SetBlendStateMatchingValues);

// The peer alternates between two different addresses in the same way, beginning with the one that
// isn't current. The comparison therefore finds a change in every iteration, and the branch with
// the store is part of the figure.
void BM_PointerCompare(benchmark::State& state)
{
    int a = 0, b = 0;
    const void* current = &a;
    const void* handles[2] = {&a, &b};
    int next = 1;
    int changes = 0;
    for (auto _ : state)
    {
        const void* handle = handles[next];
        benchmark::DoNotOptimize(handle);
        if (handle != current)
        {
            current = handle;
            ++changes;
        }
        next ^= 1;
        benchmark::ClobberMemory();
    }
    // Keeps the counter in use, so its updates can't be removed as dead code.
    benchmark::DoNotOptimize(changes);
}
BENCHMARK(BM_PointerCompare);

// At four bytes a pixel one screen is 1920 * 1080 * 4 = 8,294,400 bytes.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// Rows are read from the bottom up and written from the top down, turning the picture over: row 0
// of the destination comes from row 1079 of the source.
void BM_D3D9ReadbackConversionOfAScreen(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kScreenWidth) * kScreenHeight * 4, 0x5a);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state)
    {
        for (int y = 0; y < kScreenHeight; ++y)
            ConvertD3D9ReadbackRow(source.data() + size_t(kScreenHeight - 1 - y) * kScreenWidth * 4, D3DFMT_A8R8G8B8,
                                   destination.data() + size_t(y) * kScreenWidth * 4, kTexFormatR8G8B8A8,
                                   kScreenWidth);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3D9ReadbackConversionOfAScreen);

// Does the same flip and channel swap one byte at a time, as the baseline for the row converter.
void BM_ByteSwizzleOfAScreen(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kScreenWidth) * kScreenHeight * 4, 0x5a);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state)
    {
        for (int y = 0; y < kScreenHeight; ++y)
        {
            const uint8_t* in = source.data() + size_t(kScreenHeight - 1 - y) * kScreenWidth * 4;
            uint8_t* out = destination.data() + size_t(y) * kScreenWidth * 4;
            for (int x = 0; x < kScreenWidth; ++x, in += 4, out += 4)
            {
                // A8R8G8B8 lies in memory as blue, green, red, alpha, so bytes 0 and 2 change
                // places: 10, 20, 30, 255 becomes 30, 20, 10, 255.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
            }
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ByteSwizzleOfAScreen);

} // namespace
