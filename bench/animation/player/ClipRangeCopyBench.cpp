/*
 * Builds a source clip from smooth functions with exact slopes, then repeatedly copies the range
 * from 0.5 to 1.5 seconds into a second clip. CopyMiddleSecond does the work for both benchmarks,
 * which differ only in the loop frame flag. Both clips come from NewClip, whose first call also
 * sets up the object system.
 */
#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipRangeCopy.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The copy of a time range of a 100-curve clip (40 rotation, 40 position and
// 20 float curves of 61 keys over two seconds at 30 frames per second): the
// middle second, with and without the loop frame. No peer: the figure is the
// time per copy and per curve.

namespace
{

ClipAsset* NewClip()
{
    // The static initialiser runs once per process, as the registrations must not be repeated for
    // each clip. The id tables are built last, once all the classes are known.
    static const bool ready = []
    {
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)ready;
    return static_cast<ClipAsset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

constexpr uint32_t kRotationCurves = 40;
constexpr uint32_t kPositionCurves = 40;
constexpr uint32_t kFloatCurves = 20;
constexpr uint32_t kCurves = kRotationCurves + kPositionCurves + kFloatCurves;

ClipAsset* HundredCurveClip()
{
    ClipAsset* clip = NewClip();
    clip->SetSampleRate(30.0f);
    // Two seconds at 30 frames need 60 steps and so 61 keys; key 60 lands on t = 2.0.
    constexpr uint32_t kKeys = 61;
    std::vector<QuaternionKeyframe> q(kKeys);
    std::vector<VectorKeyframe> v(kKeys);
    std::vector<Keyframe> f(kKeys);
    for (uint32_t k = 0; k < kKeys; ++k)
    {
        const float t = float(k) / 30.0f;
        q[k].time = v[k].time = f[k].time = t;
        q[k].value = Quaternion(0, std::sin(t * 0.5f), 0, std::cos(t * 0.5f));
        // The slopes are the derivatives of the values above: the sine of t/2 changes at half the
        // cosine of t/2. In and out slopes match, so the curve has no kinks at its keys.
        q[k].inSlope = q[k].outSlope = Quaternion(0, 0.5f * std::cos(t * 0.5f), 0, -0.5f * std::sin(t * 0.5f));
        v[k].value = Vector3(t, std::sin(t), 0);
        v[k].inSlope = v[k].outSlope = Vector3(1, std::cos(t), 0);
        // Here too the slope is the derivative, 3 cos(3t) for sin(3t).
        f[k] = Keyframe(t, std::sin(3 * t), 3 * std::cos(3 * t), 3 * std::cos(3 * t));
    }
    clip->rotationCurves.resize(kRotationCurves);
    clip->positionCurves.resize(kPositionCurves);
    clip->floatCurves.resize(kFloatCurves);
    for (RotationCurveEntry& entry : clip->rotationCurves)
    {
        entry.path = "root/hips/spine/chest";
        entry.curve.SetKeys(q.data(), kKeys);
    }
    for (VectorCurveEntry& entry : clip->positionCurves)
    {
        entry.path = "root/hips/spine/chest";
        entry.curve.SetKeys(v.data(), kKeys);
    }
    for (FloatCurveEntry& entry : clip->floatCurves)
    {
        entry.path = "root/lamp";
        entry.attribute = "m_Intensity";
        entry.classId = 108;
        entry.curve.SetKeys(f.data(), kKeys);
    }
    return clip;
}

void CopyMiddleSecond(benchmark::State& state, bool addLoopFrame)
{
    ClipAsset* source = HundredCurveClip();
    ClipAsset* destination = NewClip();
    for (auto _ : state)
    {
        // Empties the destination so that each iteration does the same work and curves cannot pile
        // up from one copy to the next. The clearing is part of the timed loop.
        destination->rotationCurves.clear();
        destination->positionCurves.clear();
        destination->floatCurves.clear();
        CopyClipCurveRange(*source, *destination, 0.5f, 1.5f, addLoopFrame);
        benchmark::DoNotOptimize(destination->floatCurves.data());
    }
    // Describes the last copy only, since the lists were cleared before each one. It shows how
    // many curves arrived, against the 100 in the source.
    state.counters["curves"] = double(destination->rotationCurves.size() + destination->positionCurves.size() +
                                      destination->floatCurves.size());
    // Seconds per source curve.
    state.counters["per_curve"] =
        benchmark::Counter(double(kCurves), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    DestroySceneObject(destination);
    DestroySceneObject(source);
}

void BM_CopyClipCurveRange100Curves(benchmark::State& state)
{
    CopyMiddleSecond(state, false);
}
BENCHMARK(BM_CopyClipCurveRange100Curves);

void BM_CopyClipCurveRange100CurvesLoopFrame(benchmark::State& state)
{
    CopyMiddleSecond(state, true);
}
BENCHMARK(BM_CopyClipCurveRange100CurvesLoopFrame);

} // namespace
