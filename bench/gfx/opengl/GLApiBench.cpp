// Redundant and changing binds and enables through the GL API object against
// the same calls straight to the driver's entry points, on Mesa's llvmpipe
// (surfaceless EGL). The cache must skip what is already in force.

#include "gfx/opengl/GLApi.h"
#include "gfx/opengl/GLCapabilities.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLContextRegistry.h"
#include "gfx/opengl/GLEnumTables.h"

#include <benchmark/benchmark.h>

namespace
{

// Passes of the inner loop per benchmark iteration. The item rate counts passes, and one pass
// makes several calls.
constexpr int kCalls = 1000000;

// Holds the API object with the caps and registry it is initialised from. api is handed the
// address of caps, so the three live together in one object that stays in place.
struct BenchContext
{
    GLCaps caps;
    GLApi api;
    GLContextRegistry registry;
    GLuint textures[2] = {};
    bool ready = false;
    const char* failure = nullptr;

    // Each failing step returns early and leaves ready false; only the last line sets it, so ready
    // means the textures exist too.
    BenchContext()
    {
        if (!IsEglAvailable(&failure))
            return;
        int32_t level = CreateMasterGLContext(12);
        // Success is judged by whether a context now exists, not by the level that was returned.
        if (!HasMasterGLContext())
        {
            failure = "no GL context";
            return;
        }
        api.SetCaps(&caps);
        if (!api.Initialize(registry, level))
        {
            failure = "the GL API cannot initialise";
            return;
        }
        api.ResetState(registry);
        api.gl.glGenTextures(2, textures);
        ready = true;
    }
};

// Constructed once, on first use. A failed setup is remembered as well, so later benchmarks skip
// with the same reason instead of trying again.
BenchContext& Context()
{
    static BenchContext context;
    return context;
}

// SkipWithError marks the run but does not leave the benchmark function, so callers must return at
// once when this gives false.
bool Ready(benchmark::State& state)
{
    if (!Context().ready)
    {
        state.SkipWithError(Context().failure ? Context().failure : "no GL context");
        return false;
    }
    return true;
}

// The same texture, unit and capabilities every time.
void BM_RedundantThroughGLApi(benchmark::State& state)
{
    if (!Ready(state))
        return;
    GLApi& api = Context().api;
    const GLuint texture = Context().textures[0];
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
        {
            // Only the very first pass can alter any state; the passes after it repeat values
            // already set.
            api.BindTextureToUnit(0, texture, kGLTextureKind2D);
            api.Enable(kGLCapBlend);
            api.Disable(kGLCapScissorTest);
        }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// One BindTextureToUnit corresponds to two driver calls here, the unit selection and the bind, so
// a pass issues four calls against the three above.
void BM_RedundantStraightToDriver(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const GLFunctions& gl = Context().api.gl;
    const GLuint texture = Context().textures[0];
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
        {
            gl.glActiveTexture(gl::kTexture0);
            gl.glBindTexture(gl::kTexture2D, texture);
            gl.glEnable(GetGLCapability(kGLCapBlend));
            gl.glDisable(GetGLCapability(kGLCapScissorTest));
        }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// Every call changes the state.
void BM_ChangingThroughGLApi(benchmark::State& state)
{
    if (!Ready(state))
        return;
    GLApi& api = Context().api;
    const GLuint* textures = Context().textures;
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
        {
            // i & 1 alternates the texture and the blend state. kCalls is even, so an iteration
            // ends on i = 999999 with texture 1 and blending on, and the next starts with texture
            // 0 and blending off: the alternation holds across iterations too.
            api.BindTextureToCurrentUnit(textures[i & 1], kGLTextureKind2D);
            if (i & 1)
                api.Enable(kGLCapBlend);
            else
                api.Disable(kGLCapBlend);
        }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// Follows the same alternation as the version above and ends in the same state, texture 1 bound
// and blending on.
void BM_ChangingStraightToDriver(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const GLFunctions& gl = Context().api.gl;
    const GLuint* textures = Context().textures;
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
        {
            gl.glBindTexture(gl::kTexture2D, textures[i & 1]);
            if (i & 1)
                gl.glEnable(GetGLCapability(kGLCapBlend));
            else
                gl.glDisable(GetGLCapability(kGLCapBlend));
        }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_RedundantThroughGLApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedundantStraightToDriver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangingThroughGLApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangingStraightToDriver)->Unit(benchmark::kMillisecond);

} // namespace
