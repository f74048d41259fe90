/*
 * Times five per-particle modules and, beside them, plain loops that do comparable work from the
 * same start data. Each benchmark builds its own Store outside the timed loop from a fixed random
 * seed, so a module and its peer begin with equal particles. Modules that have a Step go through
 * RunSteps, while the tint calls Update on the packed colours. Nothing is reset between
 * iterations, so a pass works on the velocities or colours the pass before it left. The item count
 * is passes times particles, which lets the items per second of module and peer be compared
 * directly.
 */
#include "math/Gradient.h"
#include "particles/modules/ColorByAgeModule.h"
#include "particles/modules/ForceByAgeModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/SpeedLimitModule.h"
#include "particles/modules/VelocityByAgeModule.h"
#include "particles/modules/WindForceModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

// The colour-by-age tint, the force and velocity by age (three curves with
// fast forms), the speed limit (speed form) and the wind of 16 sources over
// 10^5 particles, each against a scalar loop one particle at a time: the
// gradient through Gradient::Sample, the curves through
// KeyframeCurve::Evaluate, the limit with std::pow and std::sqrt, the wind
// with glm.

namespace {

uint32_t Count()
{
    // The variable counts as set even when it is empty, because the test is for a non-null
    // pointer.
    return std::getenv("GANNET_BENCH_SMOKE") ? 4000u : 100000u;
}

// Fills the arrays that the benchmarks here read, and releases them when it goes out of scope. The
// engine seed is fixed and the draws come in a fixed order, so adding or moving a draw changes
// every value after it, for modules and peers alike.
struct Store
{
    ParticleArrays p;
    std::vector<PackedColor> colors;
    Store()
    {
        const uint32_t n = Count();
        p.Reserve(n);
        p.Resize(n);
        std::mt19937 engine(3);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (uint32_t i = 0; i < n; ++i)
        {
            p.positionX[i] = unit(engine) * 10.0f - 5.0f;
            p.positionY[i] = unit(engine) * 10.0f - 5.0f;
            p.positionZ[i] = unit(engine) * 10.0f - 5.0f;
            p.velocityX[i] = unit(engine) * 6.0f - 3.0f;
            p.velocityY[i] = unit(engine) * 6.0f - 3.0f;
            p.velocityZ[i] = unit(engine) * 6.0f - 3.0f;
            p.animatedVelocityX[i] = p.animatedVelocityY[i] = p.animatedVelocityZ[i] = 0.0f;
            // Age is a percentage of the lifetime, 0 to 100, which is why the peers multiply it by
            // 0.01 before they sample a curve or gradient on 0 to 1.
            p.age[i] = unit(engine) * 100.0f;
            p.inverseLifetime[i] = 0.5f;
            // The unsigned product wraps modulo 2^32, which spreads neighbouring indices far apart
            // while staying the same from run to run.
            p.randomSeed[i] = i * 2654435761u;
        }
        colors.assign(n, PackedColor(200, 180, 160, 255));
    }
    ~Store() { p.Release(); }
};

// Adds lift to the second argument of each key and leaves the other three alone, so curves built
// with different lifts have the same shape at different heights.
void SetThreeKeys(ParticleCurve& c, float lift)
{
    const Keyframe keys[3] = {Keyframe(0, 0.2f + lift, 0, 1.5f), Keyframe(0.45f, 1.0f + lift, 0.5f, -0.5f),
                              Keyframe(1, 0.4f + lift, -1, 0)};
    c.maxCurve.SetKeys(keys, 3);
    c.mode = int16_t(ParticleCurveMode::Curve);
    c.SetScalar(1.0f);
}

// Lift changes one channel of the first colour stop and one of the second. The last stop and both
// alpha stops stay put, so two gradients with different lifts differ early in life and meet at its
// end.
void SetGradient(Gradient& g, float lift)
{
    const GradientColourStop stops[3] = {{Color(1, lift, 0), 0.0f}, {Color(0.3f, 1, lift), 0.5f}, {Color(0, 0, 1), 1}};
    const GradientAlphaStop alphas[2] = {{1.0f, 0.0f}, {0.3f, 1.0f}};
    g.SetKeys(stops, 3, alphas, 2);
}

// Multiplies two bytes as fractions of 255 and rounds, without a division. For 200 and 180, x is
// 36128, x >> 8 is 141, and 36269 >> 8 gives 141, where 36000 / 255 is 141.18. Two values of 255
// give 255 again, so white leaves a colour unchanged.
uint8_t Product(uint8_t a, uint8_t b)
{
    const uint32_t x = uint32_t(a) * b + 128u;
    return uint8_t((x + (x >> 8)) >> 8);
}

void BM_ColorByAgeUpdate(benchmark::State& state)
{
    ColorByAgeModule m;
    SetGradient(m.color.maxGradient, 0.0f);
    // Argument 0 leaves the gradient mode as the module's constructor set it; argument 1 adds a
    // second gradient to blend with. The peer reads its argument the same way.
    if (state.range(0) == 1)
    {
        m.color.mode = int16_t(ParticleGradientMode::RandomBetweenGradients);
        SetGradient(m.color.minGradient, 0.6f);
    }
    Store s;
    for (auto _ : state)
    {
        m.Update(s.p, s.colors.data());
        benchmark::DoNotOptimize(s.colors.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.p.GetCount());
}
BENCHMARK(BM_ColorByAgeUpdate)->Arg(0)->Arg(1);

void BM_PeerColorByAgeScalar(benchmark::State& state)
{
    Gradient high, low;
    SetGradient(high, 0.0f);
    SetGradient(low, 0.6f);
    const bool two = state.range(0) == 1;
    Store s;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < s.p.GetCount(); ++i)
        {
            const float t = s.p.age[i] * 0.01f;
            // Gradient::Sample works on four times at once, so one particle's time fills all four
            // and just the first result is used.
            const float times[4] = {t, t, t, t};
            PackedColor g[4];
            Gradient::Sample(high, times, g);
            if (two)
            {
                PackedColor m[4];
                Gradient::Sample(low, times, m);
                // The index stands in for a random number here, in place of randomSeed. Its low
                // byte is scaled to 0 to 256 rather than 255, so that the shift by 8 in blend can
                // reach both ends: 0 maps to 0, 128 to 128 and 255 to 256.
                const int w = int(float(i & 255) / 255.0f * 256.0f);
                // At w = 0 the result is a, at w = 256 exactly b. The difference may be negative,
                // so the sum stays in int: from 200 to 100 at w = 128, (-12800 + 128) >> 8 is -50,
                // which gives 150.
                auto blend = [w](uint8_t a, uint8_t b) { return uint8_t(a + (((b - a) * w + 128) >> 8)); };
                g[0] = PackedColor(blend(m[0].r, g[0].r), blend(m[0].g, g[0].g), blend(m[0].b, g[0].b),
                                   blend(m[0].a, g[0].a));
            }
            PackedColor& c = s.colors[i];
            // The product goes back into the stored colour, so the tint compounds over the
            // iterations. The integer work costs the same whatever the values have become.
            c = PackedColor(Product(c.r, g[0].r), Product(c.g, g[0].g), Product(c.b, g[0].b), Product(c.a, g[0].a));
        }
        benchmark::DoNotOptimize(s.colors.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.p.GetCount());
}
BENCHMARK(BM_PeerColorByAgeScalar)->Arg(0)->Arg(1);

// Gives the axes three different curves. At the keys, x takes 0.2, 1.0 and 0.4, y takes -0.8, 0
// and -0.6, and z takes 0.7, 1.5 and 0.9, so both signs occur.
template <class Module> void ThreeCurves(Module& m)
{
    SetThreeKeys(m.x, 0.0f);
    SetThreeKeys(m.y, -1.0f);
    SetThreeKeys(m.z, 0.5f);
}

// One step of the module over the store per iteration.
template <class Module>
void RunSteps(benchmark::State& state, Module& m, const PlaybackModule& playback, ParticleSystemState& ps)
{
    Store s;
    for (auto _ : state)
    {
        // The range covers the whole store and the time step of 0.01 is repeated in all four
        // lanes. The peers use the same 0.01.
        m.Step(playback, ps, s.p, 0, s.p.GetCount(), _mm_set1_ps(0.01f));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.p.GetCount());
}

// Works for any module that has curves named x, y and z and the Step signature RunSteps calls; the
// two registrations below give the instances readable names.
template <class Module> void BM_ThreeCurveStep(benchmark::State& state)
{
    Module m;
    ThreeCurves(m);
    PlaybackModule playback;
    ParticleSystemState ps;
    RunSteps(state, m, playback, ps);
}
BENCHMARK(BM_ThreeCurveStep<ForceByAgeModule>)->Name("BM_ForceByAgeUpdate");
BENCHMARK(BM_ThreeCurveStep<VelocityByAgeModule>)->Name("BM_VelocityByAgeStep");

// The peer of both: three curves per particle through the keyframe curve.
void BM_PeerThreeCurvesScalar(benchmark::State& state)
{
    // The module merely holds the three curves here and is never stepped. Reading maxCurve
    // directly skips the curve scalar, which changes nothing because SetThreeKeys sets it to 1.
    ForceByAgeModule m;
    ThreeCurves(m);
    Store s;
    const uint32_t n = s.p.GetCount();
    std::vector<glm::vec3> velocity(n);
    for (uint32_t i = 0; i < n; ++i)
        velocity[i] = glm::vec3(s.p.velocityX[i], s.p.velocityY[i], s.p.velocityZ[i]);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            const float t = s.p.age[i] * 0.01f;
            const glm::vec3 f(m.x.maxCurve.Evaluate(t), m.y.maxCurve.Evaluate(t), m.z.maxCurve.Evaluate(t));
            velocity[i] += f * 0.01f;
        }
        benchmark::DoNotOptimize(velocity.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_PeerThreeCurvesScalar);

void BM_SpeedLimitUpdate(benchmark::State& state)
{
    SpeedLimitModule m;
    // Start velocities reach 3 on each axis, so speeds go up to about 5.2 and a limit of 2 leaves
    // particles on both sides of the test.
    m.speedLimit.SetScalar(2.0f);
    m.dampen = 0.5f;
    PlaybackModule playback;
    ParticleSystemState ps;
    RunSteps(state, m, playback, ps);
}
BENCHMARK(BM_SpeedLimitUpdate);

void BM_PeerSpeedLimitScalar(benchmark::State& state)
{
    Store s;
    const uint32_t n = s.p.GetCount();
    std::vector<glm::vec3> velocity(n), animated(n, glm::vec3(0.0f));
    for (uint32_t i = 0; i < n; ++i)
        velocity[i] = glm::vec3(s.p.velocityX[i], s.p.velocityY[i], s.p.velocityZ[i]);
    const float limit = 2.0f, dampen = 0.5f, step = 0.01f;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            const glm::vec3 u = velocity[i] + animated[i];
            const float speed = std::sqrt(glm::dot(u, u));
            // The share of the excess speed to remove in this step. The exponent is proportional
            // to the step, so two half steps leave the same excess as one full step, since the
            // powers multiply.
            const float d = 1.0f - std::pow(1.0f - dampen, kSpeedLimitReferenceRate * step);
            // Moves the speed towards the limit instead of cutting it off: with d = 0.25, a speed
            // of 4 becomes 3.5. Speeds at or under the limit pass through.
            const float limited = speed > limit ? speed + (limit - speed) * d : speed;
            // The limit applies to the sum of both velocities, so the animated part is taken off
            // again before storing. The small threshold keeps a particle at rest from dividing by
            // zero.
            velocity[i] = (speed > 1e-6f ? u * (limited / speed) : glm::vec3(0.0f)) - animated[i];
        }
        benchmark::DoNotOptimize(velocity.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_PeerSpeedLimitScalar);

// Places the sources around a circle of radius 4 in steps of 0.4 radians, ending at 6.0, just
// short of a full turn. The directions are horizontal and of unit length, and k % 2 alternates
// between the two wind modes, giving eight sources of each.
std::vector<WindSourceSnapshot> SixteenSources()
{
    std::vector<WindSourceSnapshot> out;
    for (int k = 0; k < 16; ++k)
    {
        const float a = float(k) * 0.4f;
        out.push_back(WindSourceSnapshot{Vector3(std::cos(a) * 4.0f, 0.5f * float(k % 3), std::sin(a) * 4.0f),
                                         Vector3(std::sin(a), 0.0f, std::cos(a)), k % 2, 6.0f, 1.0f + 0.1f * k, 0});
    }
    return out;
}

void BM_WindSixteenSources(benchmark::State& state)
{
    WindForceModule m;
    PlaybackModule playback;
    playback.simulationSpace = kParticleSpaceWorld;
    ParticleSystemState ps;
    // The bounds match the range from which Store draws its positions.
    ps.boundsMin = Vector3(-5, -5, -5);
    ps.boundsMax = Vector3(5, 5, 5);
    std::vector<WindSourceSnapshot> sources = SixteenSources();
    // ps gets a pointer into the vector, so sources must not grow or go away while the steps run.
    // It is declared after ps and therefore destroyed first, which is why the pointer is cleared
    // at the end.
    ps.windSources = sources.data();
    ps.windSourceCount = int32_t(sources.size());
    RunSteps(state, m, playback, ps);
    // The records are the benchmark's own.
    ps.windSources = nullptr;
    ps.windSourceCount = 0;
}
BENCHMARK(BM_WindSixteenSources);

void BM_PeerWindScalar(benchmark::State& state)
{
    const std::vector<WindSourceSnapshot> sources = SixteenSources();
    Store s;
    const uint32_t n = s.p.GetCount();
    std::vector<glm::vec3> position(n), velocity(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        position[i] = glm::vec3(s.p.positionX[i], s.p.positionY[i], s.p.positionZ[i]);
        velocity[i] = glm::vec3(s.p.velocityX[i], s.p.velocityY[i], s.p.velocityZ[i]);
    }
    for (auto _ : state)
    {
        for (const WindSourceSnapshot& w : sources)
        {
            const glm::vec3 centre(w.position.x, w.position.y, w.position.z);
            const glm::vec3 direction(w.direction.x, w.direction.y, w.direction.z);
            const float k = w.strength * 0.01f;
            for (uint32_t i = 0; i < n; ++i)
            {
                // Mode 0 pushes all particles along one direction, wherever they are. The other
                // mode pulls each one towards the source's centre.
                if (w.mode == 0)
                    velocity[i] += k * direction;
                else
                {
                    const glm::vec3 r = centre - position[i];
                    const float d = glm::length(r);
                    // The pull fades with the square of the distance: at half the radius f is 0.5
                    // and 0.75 of the strength remains, and from the radius outwards the clamp
                    // makes it zero.
                    const float f = glm::clamp(d / w.radius, 0.0f, 1.0f);
                    // Dividing r by d gives the direction to the centre, which does not exist for
                    // a particle sitting on it, so such a particle is left alone.
                    if (d > 1e-4f)
                        velocity[i] += k * (1.0f - f * f) * r / d;
                }
            }
        }
        benchmark::DoNotOptimize(velocity.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_PeerWindScalar);

} // namespace
