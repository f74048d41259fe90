/*
 * A single WarmupWorld, built by hand from the test fixture's helpers, supplies both benchmarks
 * with the same shaders and a device that counts its draws. The first benchmark runs the engine's
 * warm-up and compares that count with the expected total, so a run that skips variants is
 * reported as an error. The peer walks the same shaders, passes and variants itself. Both set the
 * counter back to zero when they finish, which the comparison relies on.
 */
#include "../../../tests/gfx/shaders/ShaderWarmupSetFixture.h"

#include "core/log/LogRecord.h"
#include "gfx/device/VertexFormat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// Warming up every loaded shader: 100 shaders of two passes, each pass with a
// vertex and a fragment set of 10 variants, 2,000 variants drawn in all, on a
// device that draws nothing but is not the null device. The peer is the floor
// of the same draws: every variant applied and drawn by a plain loop, without
// the frame bracket, the matrix scope, the seen sets or the log line.

namespace
{

constexpr int kShaders = 100;
constexpr int kPassesPerShader = 2;
constexpr int kVariantsPerSet = 10;

// Setup runs in a fixed order: classes, capabilities, device and global state all exist before the
// first shader is made.
struct WarmupWorld
{
    WarmupWorld()
    {
        RegisterWarmupClasses();
        FillNullDeviceCaps(GetGraphicsCaps());
        // Set after FillNullDeviceCaps, so that the fill cannot overwrite it.
        GetGraphicsCaps().nonPowerOfTwoRenderTextures = 1;
        SetMainGraphicsDevice(&device);
        ShaderGlobalState::Create();
        // The hook prints nothing itself and returns false for every record.
        SetLogHook([](int, const char*, va_list) { return false; });
        for (int s = 0; s < kShaders; ++s)
        {
            Shader* shader = MakeWarmupShader("Bench/Warmup");
            SubShader* sub = HandSubShader({});
            for (int p = 0; p < kPassesPerShader; ++p)
            {
                ShaderPass* pass = MakeWarmupPass(kShaderPassNormal, p);
                // Both kinds get the same keyword sets, each with a single keyword from 16 to 25.
                // A vertex and a fragment variant therefore match pairwise, and one draw covers
                // both.
                for (int32_t kind : {kProgramKindVertex, kProgramKindFragment})
                {
                    std::vector<KeywordSet> keywords(kVariantsPerSet);
                    for (int v = 0; v < kVariantsPerSet; ++v)
                        keywords[size_t(v)].Enable(16 + v);
                    AttachWarmupSet(*pass, kind, MakeWarmupVariantSet(kind, keywords, ids), shader);
                }
                sub->AppendPass(pass);
            }
            shader->GetRuntimeShader()->GetSubShaders().push_back(sub);
            shaders.push_back(shader);
        }
    }
    WarmupTestDevice device;
    // One id set is handed to every variant set, so it lives as long as the world.
    ShaderPropertyIdSet ids{MemoryCategory(20)};
    std::vector<Shader*> shaders;
};

WarmupWorld& World()
{
    static WarmupWorld world;
    return world;
}

void BM_WarmUpAllShaders(benchmark::State& state)
{
    WarmupWorld& world = World();
    for (auto _ : state)
        WarmUpAllShaders();
    // 100 shaders by 2 passes by 10 variants is 2,000 draws. The two program kinds are not
    // multiplied in, because a matching pair shares a draw.
    const int32_t perRun = kShaders * kPassesPerShader * kVariantsPerSet;
    if (world.device.draws != int32_t(state.iterations()) * perRun)
        state.SkipWithError("not every variant was drawn once per run");
    // The library may call this function again with more iterations, and the world is static, so
    // each call has to begin counting from zero.
    world.device.draws = 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * perRun);
}
BENCHMARK(BM_WarmUpAllShaders)->Unit(benchmark::kMillisecond);

void BM_WarmUpAllShadersPeer(benchmark::State& state)
{
    WarmupWorld& world = World();
    GraphicsDevice& device = world.device;
    const VertexFormat& format = GetWarmupVertexFormat();
    for (auto _ : state)
    {
        // One chunk of three zeroed vertices serves every draw of the iteration. It is filled and
        // released before the first DrawChunk.
        DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
        DynamicVertexChunk chunk;
        buffer->GetChunk(kWarmupVertexSize, 3, 0, kPrimitiveTriangles, chunk);
        std::memset(chunk.vertexData, 0, size_t(kWarmupVertexSize) * 3);
        buffer->ReleaseChunk(chunk, 3, 0);
        // Keywords are changed on a local copy, so the shared global state stays as it was.
        ShaderGlobalState copy;
        copy.CopyFrom(*GetShaderGlobalState());
        for (Shader* shader : world.shaders)
            for (ShaderPass* pass : shader->GetRuntimeShader()->GetSubShaders()[0]->passes)
            {
                // Walking the fragment set alone is enough, since the vertex set holds the same
                // keywords.
                const ProgramVariantSet* set = pass->GetVariantSet(kProgramKindFragment);
                const uint32_t count = set->GetVariantCount();
                for (uint32_t v = 0; v < count; ++v)
                {
                    copy.keywords = set->GetVariant(v)->GetKeywords();
                    const uint32_t* channels = pass->Apply(0, shader->GetRuntimeShader()->GetDefaultProperties(),
                                                           copy, shader, 0, nullptr, nullptr);
                    // Apply returns null when there is nothing to draw with; otherwise the
                    // channels it points to select the vertex declaration.
                    if (channels)
                        buffer->DrawChunk(chunk, format.GetAvailableChannels(), format.GetLayout(),
                                          format.GetDeviceDeclaration(device, *channels), 0, 0);
                }
            }
    }
    // Clears the draws made here, or they would upset the count checked by the other benchmark.
    world.device.draws = 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kShaders * kPassesPerShader * kVariantsPerSet);
}
BENCHMARK(BM_WarmUpAllShadersPeer)->Unit(benchmark::kMillisecond);

} // namespace
