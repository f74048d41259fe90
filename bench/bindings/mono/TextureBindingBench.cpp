// The 2D texture pixel read over the runtime library on Mono: the get-pixels
// binding on a 256 x 256 RGBA32 texture's script object, converting into the
// new managed colour array it returns, against a memcpy of the same bytes.
// A third row splits the binding's cost: the same conversion into one managed
// colour array made once, so that what the runtime's allocation of each new
// array costs (a fresh mapping of a megabyte, faulted in by the first writes)
// shows as the difference.
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "images/TextureFormat.h"
#include "gfx/textures/Texture2D.h"
#include "mono/MonoScriptWorld.h"
#include "bindings/TextureBindings.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptHandles.h"
#include "support/MonoBenchRuntime.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr int32_t kSide = 256;
constexpr int64_t kTextureBytes = int64_t(kSide) * kSide * 4;
constexpr const char* kBindingTestAssemblyName = "BindingTests.dll";

// The object system and a script manager over the engine assembly, whose
// class maps give the texture its managed object and the colour class.
class TextureMonoWorld : public MonoScriptWorld
{
public:
    explicit TextureMonoWorld(const std::filesystem::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        FillNullDeviceCaps(GetGraphicsCaps());
        LoadScripts(kBindingTestAssemblyName);
    }
};

struct Bench
{
    std::unique_ptr<TextureMonoWorld> world;
    Texture2D* texture = nullptr;
    ScriptObject* self = nullptr;
    bool ready = false;
};

Bench& Started()
{
    return StartedBenchRecord<Bench>(
        "gannet-bench-texture-bindings", GANNET_MONO_SCRIPT_RUNTIME_LIBRARY,
        {GANNET_ENGINE_ASSEMBLY, GANNET_BINDING_TEST_ASSEMBLY}, [](Bench& bench, const std::filesystem::path& scripts) {
            bench.world = std::make_unique<TextureMonoWorld>(scripts.parent_path());
            if (!bench.world->ready)
                return;
            bench.texture = TextureMonoWorld::Make<Texture2D>();
            bench.texture->Reset();
            if (!bench.texture->Reinitialize(kSide, kSide, kTexFormatR8G8B8A8, 0, 1, -1, nullptr))
                return;
            // Every pixel its own value, so that the conversion does real work.
            std::vector<Color> source(size_t(kSide) * kSide);
            for (size_t i = 0; i < source.size(); ++i)
                source[i] = Color(float(i & 255) / 255.0f, float((i >> 8) & 255) / 255.0f, 0.5f, 1.0f);
            bench.texture->SetPixelsFloat(0, 0, kSide, kSide, int32_t(source.size()), source.data(), 0, 0);
            bench.self = GetOrCreateScriptObject(bench.texture);
            ScriptObject* probe = bench.self ? Texture2DGetPixels(bench.self, 0, 0, kSide, kSide, 0) : nullptr;
            bench.ready = probe && GetScriptArrayLength(probe) == uint32_t(kSide * kSide);
        });
}

void BM_Texture2DGetPixelsBinding(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    for (auto _ : state)
    {
        ScriptObject* colors = Texture2DGetPixels(bench.self, 0, 0, kSide, kSide, 0);
        benchmark::DoNotOptimize(colors);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTextureBytes);
}
BENCHMARK(BM_Texture2DGetPixelsBinding);

void BM_Texture2DPixelsIntoOneManagedArray(benchmark::State& state)
{
    Bench& bench = Started();
    if (!bench.ready)
        return state.SkipWithError("the script runtime did not start");
    ScriptObject* colors = Texture2DGetPixels(bench.self, 0, 0, kSide, kSide, 0);
    // Strong handles pin: the elements stay where they are while the loop writes them.
    const ScriptHandle handle = NewStrongScriptHandle(colors);
    auto* elements = static_cast<Color*>(ScriptArrayElementAddress(colors, 0, sizeof(Color)));
    for (auto _ : state)
    {
        bench.texture->GetPixelsFloat(0, 0, kSide, kSide, 0, elements, 0);
        benchmark::DoNotOptimize(elements);
        benchmark::ClobberMemory();
    }
    FreeScriptHandle(handle);
    state.SetBytesProcessed(int64_t(state.iterations()) * kTextureBytes);
}
BENCHMARK(BM_Texture2DPixelsIntoOneManagedArray);

void BM_PeerMemcpyTextureBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(kTextureBytes), 0x5A), target(source.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kTextureBytes);
}
BENCHMARK(BM_PeerMemcpyTextureBytes);

} // namespace
