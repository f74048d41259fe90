/*
 * Times curve evaluation over one large shared set of times, and cubic root solving over one
 * shared set of equations. The curve benchmarks write to the same output array, and since each
 * pass overwrites it, their order does not matter. The cubic benchmarks add up a root and the root
 * count, so that the solver's results are used and its calls cannot be dropped. Inputs come from
 * fixed seeds and are built on first use.
 */
#include "particles/modules/ParticleCurve.h"
#include "particles/modules/PolynomialForms.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_poly.h>

#include <cstdlib>
#include <random>
#include <vector>

// ParticleCurve::Evaluate4 over a million particles in each mode, through the
// fast forms and through the slow path, against KeyframeCurve::Evaluate on the
// same three-key curve one particle at a time (the evaluation the fast forms
// replace). SolveCubicRoots against GSL's gsl_poly_solve_cubic on the same
// normalised cubics.

namespace {

bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

void SetThreeKeys(KeyframeCurve& curve, float lift)
{
    const Keyframe keys[3] = {Keyframe(0, 0.2f + lift, 0, 1.5f), Keyframe(0.45f, 1.0f + lift, 0.5f, -0.5f),
                              Keyframe(1, 0.4f + lift, -1, 0)};
    curve.SetKeys(keys, 3);
}

// Times and random numbers both lie in 0 to 1 and are drawn in turn from one engine, so each
// particle has a pair of its own.
struct Particles
{
    std::vector<float> times, randoms, out;

    Particles()
    {
        const size_t n = Smoke() ? 4000 : 1000000;
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        times.resize(n);
        randoms.resize(n);
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            times[i] = unit(random);
            randoms[i] = unit(random);
        }
    }
};

Particles& Data()
{
    static Particles data;
    return data;
}

// Arguments: the mode, and 1 for the fast forms or 0 for the slow path.
void BM_ParticleCurveEvaluate4(benchmark::State& state)
{
    Particles& d = Data();
    ParticleCurve curve;
    // Both curves are filled whatever the mode, so a mode that reads two of them has data. The
    // lower one is the same shape moved down by 0.5.
    SetThreeKeys(curve.maxCurve, 0.0f);
    SetThreeKeys(curve.minCurve, -0.5f);
    curve.mode = int16_t(state.range(0));
    curve.SetScalar(1.25f);
    // Cleared as the last step of the setup, after the keys, mode and scalar are in place, to send
    // Evaluate4 down the slow path.
    if (state.range(1) == 0)
        curve.fastFormsValid = false;
    for (auto _ : state)
    {
        // The bound stops before a partial group of four; both particle counts divide by four, so
        // none is left over. Unaligned loads and stores are used because a vector of floats does
        // not promise 16-byte alignment.
        for (size_t i = 0; i + 4 <= d.times.size(); i += 4)
            _mm_storeu_ps(&d.out[i], curve.Evaluate4(_mm_loadu_ps(&d.times[i]), _mm_loadu_ps(&d.randoms[i])));
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.times.size()));
}

void BM_ParticleCurveEvaluate_KeyframeCurvePeer(benchmark::State& state)
{
    Particles& d = Data();
    KeyframeCurve curve;
    SetThreeKeys(curve, 0.0f);
    const float scalar = 1.25f;
    for (auto _ : state)
    {
        for (size_t i = 0; i < d.times.size(); ++i)
            d.out[i] = curve.Evaluate(d.times[i]) * scalar;
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.times.size()));
}

// The product of four modes and two paths gives eight runs.
BENCHMARK(BM_ParticleCurveEvaluate4)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->ArgNames({"mode", "fast"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleCurveEvaluate_KeyframeCurvePeer)->Unit(benchmark::kMicrosecond);

// x^3 + b x^2 + c x + d with one or three real roots, half each.
struct Cubics
{
    std::vector<double> b, c, d;

    Cubics()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> root(-2.0, 2.0);
        const size_t n = 4096;
        for (size_t i = 0; i < n; ++i)
        {
            // Three numbers are drawn for either kind of cubic, so the sequence stays in step
            // whichever branch follows.
            double r0 = root(random), r1 = root(random), r2 = root(random);
            if (i % 2)
            {
                // (x - r0)(x^2 + r1^2 + 0.5): one real root.
                const double q = r1 * r1 + 0.5;
                b.push_back(-r0);
                c.push_back(q);
                d.push_back(-r0 * q);
            }
            else
            {
                // The coefficients follow from multiplying out (x - r0)(x - r1)(x - r2). Roots 1,
                // -1 and 0.5 give b = -0.5, c = -1 and d = 0.5.
                b.push_back(-(r0 + r1 + r2));
                c.push_back(r0 * r1 + r0 * r2 + r1 * r2);
                d.push_back(-r0 * r1 * r2);
            }
        }
    }
};

const Cubics& CubicData()
{
    static Cubics data;
    return data;
}

void BM_SolveCubicRoots(benchmark::State& state)
{
    const Cubics& k = CubicData();
    for (auto _ : state)
    {
        double sum = 0.0;
        for (size_t i = 0; i < k.b.size(); ++i)
        {
            double roots[3];
            // Takes the leading coefficient as an argument, passed as 1 to match the GSL form,
            // which assumes it. A real cubic has at least one real root, so the first entry can be
            // read whatever the count.
            const int count = SolveCubicRoots(1.0, k.b[i], k.c[i], k.d[i], roots);
            sum += roots[0] + count;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(k.b.size()));
}

void BM_SolveCubicRoots_GslPeer(benchmark::State& state)
{
    const Cubics& k = CubicData();
    for (auto _ : state)
    {
        double sum = 0.0;
        for (size_t i = 0; i < k.b.size(); ++i)
        {
            double x0 = 0, x1 = 0, x2 = 0;
            // GSL returns 1 or 3 and fills just x0 when there is one real root, so x0 is the value
            // that can be summed in both cases.
            const int count = gsl_poly_solve_cubic(k.b[i], k.c[i], k.d[i], &x0, &x1, &x2);
            sum += x0 + count;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(k.b.size()));
}

BENCHMARK(BM_SolveCubicRoots);
BENCHMARK(BM_SolveCubicRoots_GslPeer);

} // namespace
