/*
 * Runs three particle module steps and hand-written scalar counterparts, each benchmark on a Store
 * of its own. A Store is filled from a fixed seed, so a module and its peer start from the same
 * positions, ages and random seeds. The peers work in place and the store is not refilled between
 * iterations, so their sizes, spins and velocities carry over from one pass to the next. The rates
 * are particles per second.
 */
#include "app/GlobalJobQueue.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/SpinByAgeModule.h"
#include "particles/modules/TurbulenceModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <libnoise/noise.h>

#include <cstdlib>
#include <random>
#include <vector>

// The size-by-age factors on the render sizes and the spin by age (a curve
// with fast forms) over 10^5 particles against a scalar glm loop through
// KeyframeCurve::Evaluate; the turbulence step (three-dimensional noise, two
// octaves) on one and on six workers against libnoise's Perlin module
// sampled for the same finite-difference curl.

namespace {

uint32_t Count()
{
    // Only the presence of the variable counts: setting it to 0 still selects the small store.
    return std::getenv("GANNET_BENCH_SMOKE") ? 4000u : 100000u;
}

struct Store
{
    ParticleArrays p;
    std::vector<float> sizes;
    Store()
    {
        const uint32_t n = Count();
        // The spin channel is enabled first, because the fill loop below and the spin benchmarks
        // write angularVelocityZ.
        p.EnableAngularVelocity();
        p.Reserve(n);
        p.Resize(n);
        std::mt19937 engine(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (uint32_t i = 0; i < n; ++i)
        {
            p.positionX[i] = unit(engine) * 10.0f - 5.0f;
            p.positionY[i] = unit(engine) * 10.0f - 5.0f;
            p.positionZ[i] = unit(engine) * 10.0f - 5.0f;
            p.velocityX[i] = p.velocityY[i] = p.velocityZ[i] = 0.0f;
            p.animatedVelocityX[i] = p.animatedVelocityY[i] = p.animatedVelocityZ[i] = 0.0f;
            p.angularVelocityZ[i] = 0.0f;
            // Age is a percentage of the lifetime, from 0 to 100. The scalar loops multiply it by
            // 0.01 to get the curve time, so an age of 45 lands on the middle key at 0.45.
            p.age[i] = unit(engine) * 100.0f;
            p.inverseLifetime[i] = 0.5f;
            // The product wraps modulo 2^32. The multiplier is odd, so different indices still
            // give different seeds.
            p.randomSeed[i] = i * 2654435761u;
        }
        sizes.assign(n, 1.0f);
    }
    ~Store() { p.Release(); }
};

void SetThreeKeys(ParticleCurve& c)
{
    const Keyframe keys[3] = {Keyframe(0, 0.2f, 0, 1.5f), Keyframe(0.45f, 1.0f, 0.5f, -0.5f), Keyframe(1, 0.4f, -1, 0)};
    // Only maxCurve gets keys; the scalar peers read that curve and the scalar, and nothing else
    // of c.
    c.maxCurve.SetKeys(keys, 3);
    c.mode = int16_t(ParticleCurveMode::Curve);
    c.SetScalar(1.0f);
}

void BM_SizeByAgeRenderSizes(benchmark::State& state)
{
    SizeByAgeModule m;
    SetThreeKeys(m.sizeFactorX);
    Store s;
    for (auto _ : state)
    {
        // One size array is passed and the other two pointers are null, which matches the single
        // array the scalar peer writes.
        m.ApplyToRenderSizes(s.p, s.sizes.data(), nullptr, nullptr);
        benchmark::DoNotOptimize(s.sizes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.p.GetCount());
}
BENCHMARK(BM_SizeByAgeRenderSizes);

void BM_PeerSizeByAgeScalar(benchmark::State& state)
{
    ParticleCurve c;
    SetThreeKeys(c);
    Store s;
    for (auto _ : state)
    {
        // The clamp keeps a curve that dips below zero from producing a negative size. At age 45
        // the factor is about 1.0 and the size stays as it is; at age 0 it is 0.2.
        for (uint32_t i = 0; i < s.p.GetCount(); ++i)
            s.sizes[i] *= glm::max(0.0f, c.maxCurve.Evaluate(s.p.age[i] * 0.01f) * c.scalar);
        benchmark::DoNotOptimize(s.sizes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.p.GetCount());
}
BENCHMARK(BM_PeerSizeByAgeScalar);

void BM_SpinByAgeStep(benchmark::State& state)
{
    SpinByAgeModule m;
    SetThreeKeys(m.z);
    PlaybackModule playback;
    ParticleSystemState system;
    Store s;
    for (auto _ : state)
    {
        m.Step(playback, system, s.p, 0, s.p.GetCount(), _mm_set1_ps(0.02f), _mm_set1_ps(0.5f));
        benchmark::DoNotOptimize(s.p.angularVelocityZ.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.p.GetCount());
}
BENCHMARK(BM_SpinByAgeStep);

void BM_PeerSpinByAgeScalar(benchmark::State& state)
{
    ParticleCurve c;
    SetThreeKeys(c);
    Store s;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < s.p.GetCount(); ++i)
        {
            // The draw comes from the particle's own seed and a fixed offset, not from a running
            // generator, so a particle turns the same way in each iteration. Values up to and
            // including 0.5 give the negative direction.
            const float flip = ParticleRandomValue(s.p.randomSeed[i], kRotationFlipRandomOffset) <= 0.5f ? -1.0f : 1.0f;
            s.p.angularVelocityZ[i] += flip * c.maxCurve.Evaluate(s.p.age[i] * 0.01f) * c.scalar;
        }
        benchmark::DoNotOptimize(s.p.angularVelocityZ.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.p.GetCount());
}
BENCHMARK(BM_PeerSpinByAgeScalar);

// Arg: the job workers (1: the step's jobs run on the calling thread alone).
void BM_TurbulenceStep(benchmark::State& state)
{
    const int workers = int(state.range(0));
    // The queue is started only for more than one worker, and the matching shutdown below uses the
    // same test, so the run with six workers leaves no queue behind for later benchmarks.
    if (workers > 1)
        StartBackgroundJobQueue("turbulence bench", "turbulence worker", workers);
    TurbulenceModule m;
    m.enabled = true;
    m.octaveCount = 2;
    PlaybackModule playback;
    ParticleSystemState system;
    Store s;
    for (auto _ : state)
    {
        m.Step(playback, system, s.p, 0, s.p.GetCount(), _mm_set1_ps(0.02f));
        benchmark::DoNotOptimize(s.p.animatedVelocityX.data());
        benchmark::ClobberMemory();
    }
    if (workers > 1)
        ShutdownDefaultJobQueue();
    state.SetItemsProcessed(int64_t(state.iterations()) * s.p.GetCount());
}
// Wall time is measured because the CPU time of the calling thread would leave out the work done
// on the job workers.
BENCHMARK(BM_TurbulenceStep)->Arg(1)->Arg(6)->UseRealTime();

// The peer's curl: the three potentials at decorrelated offsets, each partial
// a forward difference of the Perlin module (three base values and six
// offset samples per particle).
void BM_PeerLibnoiseCurl(benchmark::State& state)
{
    noise::module::Perlin perlin;
    // Two octaves, the same as octaveCount in the module's benchmark, so both sides sum the same
    // number of noise layers.
    perlin.SetOctaveCount(2);
    perlin.SetFrequency(0.5);
    perlin.SetPersistence(0.5);
    perlin.SetNoiseQuality(noise::QUALITY_BEST);
    Store s;
    // h is the finite-difference step and c the offset that keeps the potentials apart. Doubles
    // matter here: each difference subtracts two nearly equal samples and is then divided by
    // 0.001, which multiplies any rounding error by 1000.
    const double h = 1e-3, c = 47.31;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < s.p.GetCount(); ++i)
        {
            const double x = s.p.positionX[i], y = s.p.positionY[i], z = s.p.positionZ[i];
            // One noise field serves as all three potentials A, B and C (a, b and d here) by
            // permuting the coordinates and shifting x by c in two of them. Without that the
            // potentials would be equal and their curl strongly correlated between axes.
            const double a = perlin.GetValue(z, y, x), b = perlin.GetValue(x + c, z, y), d = perlin.GetValue(y, x + c, z);
            const double dAdz = perlin.GetValue(z + h, y, x) - a, dAdy = perlin.GetValue(z, y + h, x) - a;
            const double dBdx = perlin.GetValue(x + c + h, z, y) - b, dBdz = perlin.GetValue(x + c, z + h, y) - b;
            const double dCdy = perlin.GetValue(y + h, x + c, z) - d, dCdx = perlin.GetValue(y, x + c + h, z) - d;
            // The curl is (dC/dy - dB/dz, dA/dz - dC/dx, dB/dx - dA/dy). The differences above are
            // left undivided, so the division by h happens once per component.
            s.p.animatedVelocityX[i] += float((dCdy - dBdz) / h);
            s.p.animatedVelocityY[i] += float((dAdz - dCdx) / h);
            s.p.animatedVelocityZ[i] += float((dBdx - dAdy) / h);
        }
        benchmark::DoNotOptimize(s.p.animatedVelocityX.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.p.GetCount());
}
BENCHMARK(BM_PeerLibnoiseCurl);

} // namespace
