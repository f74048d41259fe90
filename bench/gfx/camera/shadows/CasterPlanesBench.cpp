/*
 * Times the building of the culling planes for one fixed perspective camera, first with a
 * directional light, then with a light of the other kind. The frustum planes and the inverse
 * projection are made before the loop, so the timed part is the plane building alone, into a fresh
 * result each round.
 */
#include "gfx/camera/shadows/ShadowCullingVolumes.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The caster culling planes of one light; no packaged library builds them, so
// the figure stands alone.

namespace {

void BM_Gannet_BuildCasterCullingPlanes(benchmark::State& state)
{
    Matrix4x4 projection, clipToWorld;
    projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 150.0f);
    projection.Invert(clipToWorld);
    FrustumPlanes planes;
    ExtractFrustumPlanes(projection, planes);
    const bool directional = state.range(0) == 1;
    // Arg 1 passes a unit direction with light kind 1; Arg 2 passes a vector of full length with
    // kind 2.
    const Vector3 light = directional ? Normalize(Vector3(0.3f, -0.8f, -0.5f)) : Vector3(20.0f, 15.0f, -40.0f);
    int32_t total = 0;
    for (auto _ : state)
    {
        CasterCullingPlanes out;
        BuildCasterCullingPlanes(false, planes, clipToWorld, Vector3(), 1.0f, 0.6f, directional ? 1 : 2, light, out,
                                 kLightCasterPlaneSkips);
        total += out.count;
        benchmark::DoNotOptimize(out);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Gannet_BuildCasterCullingPlanes)->Arg(1)->Arg(2);

} // namespace
