/*
 * Measures sprite sheet frames, trail recording and particle lights, the first two against scalar
 * peers written out here. FillStore gives all of them their particles from a fixed seed, so a
 * module and its peer see equal input. The sheet benchmarks take the loop number as their argument
 * and configure the module through SetSheetMode. The trail benchmarks first run enough steps to
 * reach a steady trail length and only then start timing. The light benchmark attaches a template
 * before its loop and detaches it afterwards.
 */
#include "particles/modules/ParticleLightModule.h"
#include "particles/modules/ParticleTrailModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/SpriteSheetModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <random>
#include <vector>

// SpriteSheetModule::ComputeFrames over 100000 particles in each of its four
// loops against a scalar loop with std::floor and KeyframeCurve::Evaluate;
// ParticleTrailModule::RecordPoints over 10000 particles with 32-point rings
// against a std::deque of points per particle; ParticleLightModule::Step with
// 500 marked particles (its time per step; the allocations after the first
// steps are counted by the tests).

namespace {

bool Smoke()
{
    return std::getenv("GANNET_BENCH_SMOKE") != nullptr;
}

uint32_t Padded(uint32_t n)
{
    // Rounds up to a multiple of four by adding 3 and clearing the low two bits: 1000 stays 1000,
    // 1001 becomes 1004, 0 stays 0.
    return (n + 3) & ~3u;
}

void FillStore(ParticleArrays& p, uint32_t n, bool trails)
{
    // Room is reserved for the padded count, because the loop below also fills the slots between n
    // and the end of the last group of four.
    p.Reserve(Padded(n));
    if (trails)
        p.EnableTrail();
    p.Resize(n);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (uint32_t i = 0; i < Padded(n); ++i)
    {
        // The writes go through data() because an index from n upwards lies beyond the store's
        // count, though inside its reserved room. The counts used here are already multiples of
        // four, so no such slots arise with them.
        p.positionX.data()[i] = unit(random);
        p.positionY.data()[i] = unit(random);
        p.positionZ.data()[i] = unit(random);
        p.velocityX.data()[i] = unit(random) - 0.5f;
        p.velocityY.data()[i] = unit(random) - 0.5f;
        p.velocityZ.data()[i] = unit(random) - 0.5f;
        p.animatedVelocityX.data()[i] = p.animatedVelocityY.data()[i] = p.animatedVelocityZ.data()[i] = 0.0f;
        p.size.data()[i] = 1.0f;
        p.color.data()[i] = PackedColor(255, 200, 100, 255);
        // Age is a percentage of the lifetime; the scalar loops turn it into a curve time from 0
        // to 1 with a factor of 0.01.
        p.age.data()[i] = unit(random) * 100.0f;
        p.inverseLifetime.data()[i] = 0.5f;
        p.randomSeed.data()[i] = uint32_t(random());
    }
}

// ---- sprite sheet ----

uint32_t SheetCount()
{
    return Smoke() ? 1000 : 100000;
}

// The four loops: 0 constant, 1 random with forms, 2 curve with forms, 3 general.
void SetSheetMode(SpriteSheetModule& sheet, int loop)
{
    sheet.cycleCount = 3.0f;
    sheet.startFrame.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    // A flat curve at 1 leaves the scalar 0.5 as the upper end of the random start, which is why
    // the peer can use scalar * rs without evaluating this curve. The temporary vector lives until
    // the end of this statement.
    sheet.startFrame.maxCurve.SetKeys(std::vector<Keyframe>{Keyframe(0, 1), Keyframe(1, 1)}.data(), 2);
    sheet.startFrame.SetScalar(0.5f);
    switch (loop)
    {
    case 0:
        sheet.frameOverTime.mode = int16_t(ParticleCurveMode::Constant);
        break;
    case 1:
        sheet.frameOverTime.mode = int16_t(ParticleCurveMode::RandomBetweenCurves);
        break;
    // Loop 2 keeps the mode that frameOverTime had when the module was constructed.
    case 2:
        break;
    default:
        sheet.frameOverTime.mode = int16_t(ParticleCurveMode::Curve);
        break;
    }
    sheet.frameOverTime.SetScalar(0.9f);
    // Clearing the flag is what separates the general loop from loop 2. It comes after the mode
    // and the scalar are set, so neither step can turn the flag on again.
    if (loop == 3)
        sheet.frameOverTime.fastFormsValid = false;
}

void BM_SpriteSheetComputeFrames(benchmark::State& state)
{
    ParticleArrays p;
    FillStore(p, SheetCount(), false);
    SpriteSheetModule sheet;
    SetSheetMode(sheet, int(state.range(0)));
    // The output has the padded length, so a loop that writes four frames at a time has room for
    // its last group.
    std::vector<float> out(Padded(SheetCount()));
    for (auto _ : state)
    {
        sheet.ComputeFrames(p, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(SheetCount()));
}
BENCHMARK(BM_SpriteSheetComputeFrames)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The same positions one particle at a time, the curves through their own
// evaluation and the fraction through std::floor.
void BM_SpriteSheetComputeFrames_ScalarPeer(benchmark::State& state)
{
    ParticleArrays p;
    FillStore(p, SheetCount(), false);
    SpriteSheetModule sheet;
    SetSheetMode(sheet, int(state.range(0)));
    std::vector<float> out(Padded(SheetCount()));
    const uint32_t n = Padded(SheetCount());
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            // Two offsets on the same seed give the start frame and the frame blend separate
            // random values.
            const float rs = ParticleRandomValue(p.randomSeed[i], kSpriteSheetStartFrameRandomOffset);
            const float rf = ParticleRandomValue(p.randomSeed[i], kSpriteSheetFrameRandomOffset);
            const float start = sheet.startFrame.scalar * rs;
            const float t = p.age[i] * 0.01f;
            // In constant mode the scalar is the whole value, and neither curve is evaluated.
            float frame = sheet.frameOverTime.scalar;
            if (sheet.frameOverTime.mode != int16_t(ParticleCurveMode::Constant))
            {
                const float high = sheet.frameOverTime.maxCurve.Evaluate(t) * sheet.frameOverTime.scalar;
                const float low = sheet.frameOverTime.minCurve.Evaluate(t) * sheet.frameOverTime.scalar;
                frame = sheet.frameOverTime.mode == int16_t(ParticleCurveMode::RandomBetweenCurves)
                            ? low + (high - low) * rf
                            : high;
            }
            const float v = start + frame * sheet.cycleCount;
            // Keeps the fraction of the sheet position. In constant mode with rs = 0.8, start is
            // 0.4 and frame * cycleCount is 0.9 * 3 = 2.7, so v = 3.1 and the result is about 0.1.
            // Floor also maps negative positions into the same range: -0.2 becomes 0.8, where
            // truncation would leave -0.2.
            out[i] = v - std::floor(v);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(SheetCount()));
}
BENCHMARK(BM_SpriteSheetComputeFrames_ScalarPeer)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// ---- trails ----

uint32_t TrailCount()
{
    return Smoke() ? 200 : 10000;
}
constexpr int32_t kTrailRing = 32;
// Steps of 1/32 s with a 1-second point lifetime: 32 points each, one
// dropped and one laid per step.
constexpr float kTrailStep = 1.0f / 32.0f;

void BM_TrailRecordPoints(benchmark::State& state)
{
    ParticleArrays p;
    const uint32_t n = TrailCount();
    FillStore(p, n, true);
    // The rings are sized by the store's capacity, not its count, and are reserved before
    // ResetTrails and the first recorded step.
    p.trailPoints.Reserve(int32_t(p.GetCapacity()), kTrailRing);
    p.ResetTrails();
    // FillStore leaves 0.5 here, a lifetime of two seconds. Trail lifetime scales with particle
    // lifetime, so that would make points live twice as long and call for about 64 per particle in
    // a ring of 32.
    for (uint32_t i = 0; i < Padded(n); ++i)
        p.inverseLifetime.data()[i] = 1.0f;
    ParticleTrailModule trail;
    trail.minPointDistance = 0.0f;
    // Half a step below one second puts the limit at 0.984375, between two possible point ages. A
    // point aged 31/32 (0.96875) stays and one aged 32/32 goes, so rounding cannot tip the
    // comparison and 32 points remain.
    trail.trailLifetime.SetScalar(1.0f - 0.5f * kTrailStep);
    PlaybackModule playback;
    playback.simulationSpace = kParticleSpaceWorld;
    ParticleSystemState s;
    // 64 steps, twice the ring length, bring each trail to full length, so the timed steps do not
    // include the cheaper phase in which points are added and none expire.
    for (int warm = 0; warm < 2 * kTrailRing; ++warm)
    {
        for (uint32_t i = 0; i < n; ++i)
            p.positionX[i] += 0.01f;
        trail.RecordPoints(playback, s, p, 0, kTrailStep);
    }
    for (auto _ : state)
    {
        // The move is needed for a new point to be laid in each step. It is timed, but the peer
        // does the same inside its own loop.
        for (uint32_t i = 0; i < n; ++i)
            p.positionX[i] += 0.01f;
        trail.RecordPoints(playback, s, p, 0, kTrailStep);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_TrailRecordPoints)->Unit(benchmark::kMicrosecond);

struct PeerPoint
{
    float x, y, z, time;
};

// The same recording with a deque of points per particle.
void BM_TrailRecordPoints_DequePeer(benchmark::State& state)
{
    ParticleArrays p;
    const uint32_t n = TrailCount();
    FillStore(p, n, false);
    std::vector<std::deque<PeerPoint>> trails(n);
    // Only the lifetime curve and scalar of this module are used; the recording itself is done by
    // the lambda below.
    ParticleTrailModule trail;
    trail.trailLifetime.SetScalar(1.0f - 0.5f * kTrailStep);
    float clock = 0.0f;
    // One step for all particles: advance the clock, drop expired points from the front, then lay
    // a point at the back if the particle has moved.
    auto record = [&]() {
        clock += kTrailStep;
        for (uint32_t i = 0; i < n; ++i)
        {
            const float t = p.age[i] * 0.01f;
            // Dividing by the inverse lifetime multiplies by the lifetime in seconds, so the curve
            // gives a share of the particle's life.
            const float lifetime = trail.trailLifetime.maxCurve.Evaluate(t) * trail.trailLifetime.scalar /
                                   p.inverseLifetime[i];
            std::deque<PeerPoint>& points = trails[i];
            // Points are stored oldest first, so the scan can stop at the first one still alive.
            while (!points.empty() && clock > points.front().time + lifetime)
                points.pop_front();
            const PeerPoint at{p.positionX[i], p.positionY[i], p.positionZ[i], clock};
            // A trail with no points takes the new one without a distance test, as there is
            // nothing to measure from.
            if (!points.empty())
            {
                const PeerPoint& last = points.back();
                const float dx = at.x - last.x, dy = at.y - last.y, dz = at.z - last.z;
                // Written as a negated comparison so that a NaN distance is skipped as well; the
                // plain form d <= 0 would let it through.
                if (!(dx * dx + dy * dy + dz * dz > 0.0f))
                    continue;
            }
            points.push_back(at);
        }
    };
    // Must come before the warm-up, since record() divides by these values.
    for (uint32_t i = 0; i < Padded(n); ++i)
        p.inverseLifetime.data()[i] = 1.0f;
    for (int warm = 0; warm < 2 * kTrailRing; ++warm)
    {
        for (uint32_t i = 0; i < n; ++i)
            p.positionX[i] += 0.01f;
        record();
    }
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < n; ++i)
            p.positionX[i] += 0.01f;
        record();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_TrailRecordPoints_DequePeer)->Unit(benchmark::kMicrosecond);

// ---- lights ----

void BM_ParticleLightStep(benchmark::State& state)
{
    constexpr uint32_t kMarked = 500;
    ParticleArrays p;
    FillStore(p, kMarked, false);
    // The owner channel is enabled before AssignLights marks particles in it. With a fraction of 1
    // and a limit equal to the count, all 500 are meant to be marked.
    p.EnableLightOwner();
    ParticleLightModule light;
    light.enabled = true;
    light.lightFraction = 1.0f;
    light.AssignLights(p, 0, kMarked, kMarked);
    LightSettings* settings = LightSettings::Create(MemoryCategory::Default);
    settings->type = kLightSpot;
    PlaybackModule playback;
    ParticleSystemState s;
    light.UseTemplate(settings, 1, 0);
    for (auto _ : state)
    {
        light.Step(playback, s, p, 0, kMarked, _mm_set1_ps(0.02f), ParticleLightSources{});
        benchmark::ClobberMemory();
    }
    // The module lets go of the template first; only then is the reference taken by Create
    // released.
    light.ReleaseTemplate();
    settings->Release();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kMarked));
}
BENCHMARK(BM_ParticleLightStep)->Unit(benchmark::kMicrosecond);

} // namespace
