/*
 * Times curve evaluation under three patterns of time (forward, random and repeating) and then the
 * assembly of a vector curve from three scalar ones. MakeKeys reseeds on each call, so the
 * engine's curve, the plain evaluator and the Eigen spline all start from equal keys. RunTimes is
 * the shared timed loop: it takes a cached list of times and a callable, and writes one sample per
 * time. Curves, splines and time lists are made before the loop starts.
 */
#include "math/curves/CurveInterpolation.h"
#include "math/curves/KeyframeCurve.h"
#include "support/BenchScale.h"

#include <benchmark/benchmark.h>

#include <eigen3/unsupported/Eigen/Splines>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// Evaluation of a 64-key curve at forward times in small steps (the cached
// path), at random times (the search path) and wrapped over 100 periods, beside
// a plain evaluation (std::upper_bound for the segment, then the Hermite
// segment) and Eigen's cubic spline through the same key values. Then building
// a Vector3 curve from three component curves of n and of 4n keys.

namespace
{

constexpr int kKeyCount = 64;
constexpr float kLastTime = float(kKeyCount - 1);

std::vector<Keyframe> MakeKeys()
{
    std::mt19937 random(67);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    std::vector<Keyframe> keys;
    // One key per unit of time puts the last at 63, which is kLastTime.
    for (int i = 0; i < kKeyCount; ++i)
        keys.push_back(Keyframe(float(i), value(random), value(random), value(random)));
    return keys;
}

KeyframeCurve MakeCurve(int32_t postWrapCode = 8)
{
    const std::vector<Keyframe> keys = MakeKeys();
    KeyframeCurve curve;
    curve.SetKeys(keys.data(), uint32_t(keys.size()));
    curve.SetPostWrapMode(postWrapCode);
    return curve;
}

// The peer: find the segment with std::upper_bound, evaluate the Hermite segment.
float PlainEvaluate(const std::vector<Keyframe>& keys, float t)
{
    // Times outside the keys hold the end values. These two returns also guarantee the search
    // below a key on either side: t is past the first key and before the last.
    if (t <= keys.front().time)
        return keys.front().value;
    if (t >= keys.back().time)
        return keys.back().value;
    // Finds the first key later than t. For t = 2.25 that is key 3, so the left key is 2 and u is
    // 0.25; at exactly t = 2 it is again key 3, with u = 0.
    const auto upper =
        std::upper_bound(keys.begin(), keys.end(), t, [](float time, const Keyframe& k) { return time < k.time; });
    const Keyframe& r = *upper;
    const Keyframe& l = *(upper - 1);
    const float dx = r.time - l.time;
    const float u = (t - l.time) / dx;
    // The slopes are per unit of time while u runs from 0 to 1 over the segment, so both are
    // scaled by its length.
    return HermiteInterpolate(u, l.value, l.outSlope * dx, r.inSlope * dx, r.value);
}

using Spline1 = Eigen::Spline<float, 1, 3>;

Spline1 MakeSpline()
{
    const std::vector<Keyframe> keys = MakeKeys();
    Eigen::Matrix<float, 1, Eigen::Dynamic> points(1, kKeyCount);
    Eigen::Matrix<float, 1, Eigen::Dynamic> parameters(1, kKeyCount);
    for (int i = 0; i < kKeyCount; ++i)
    {
        points(0, i) = keys[size_t(i)].value;
        // The spline is parameterised over 0 to 1, so key 21 sits at 21 / 63 = 1/3. Callers must
        // divide their times by kLastTime in the same way.
        parameters(0, i) = keys[size_t(i)].time / kLastTime;
    }
    // The cubic passes through the key values but is given no slopes, so between keys it differs
    // from the Hermite curves.
    return Eigen::SplineFitting<Spline1>::Interpolate(points, 3, parameters);
}

const std::vector<float>& ForwardTimes()
{
    static const std::vector<float> times = []
    {
        std::vector<float> v;
        // About 6300 times, roughly a hundred in a row within each segment.
        for (float t = 0.0f; t < kLastTime; t += 0.01f)
            v.push_back(t);
        return v;
    }();
    return times;
}

const std::vector<float>& RandomTimes()
{
    static const std::vector<float> times = []
    {
        std::mt19937 random(68);
        // Consecutive times usually fall in different segments, so a remembered segment seldom
        // helps.
        std::uniform_real_distribution<float> t(0.0f, kLastTime);
        std::vector<float> v(4096);
        for (float& x : v)
            x = t(random);
        return v;
    }();
    return times;
}

// Forward over 100 periods in steps of a twentieth of a second.
const std::vector<float>& RepeatTimes()
{
    static const std::vector<float> times = []
    {
        std::vector<float> v;
        // About 126000 times, up to 100 * 63 = 6300.
        for (float t = 0.0f; t < 100.0f * kLastTime; t += 0.05f)
            v.push_back(t);
        return v;
    }();
    return times;
}

// Samples go to a buffer, as a sampling pass writes them: no evaluation waits
// for the one before it through an accumulated sum.
template <class Evaluate> void RunTimes(benchmark::State& state, const std::vector<float>& times, Evaluate&& evaluate)
{
    // Allocated once, before timing.
    std::vector<float> samples(times.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < times.size(); ++i)
            samples[i] = evaluate(times[i]);
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(times.size()));
}

void BM_Gannet_CurveEvaluateForward(benchmark::State& state)
{
    KeyframeCurve curve = MakeCurve();
    // Captured by reference, so all calls go to the same curve object and whatever it caches
    // carries over from one time to the next.
    RunTimes(state, ForwardTimes(), [&](float t) { return curve.Evaluate(t); });
}
BENCHMARK(BM_Gannet_CurveEvaluateForward);

void BM_Plain_CurveEvaluateForward(benchmark::State& state)
{
    const std::vector<Keyframe> keys = MakeKeys();
    RunTimes(state, ForwardTimes(), [&](float t) { return PlainEvaluate(keys, t); });
}
BENCHMARK(BM_Plain_CurveEvaluateForward);

void BM_Eigen_SplineEvaluateForward(benchmark::State& state)
{
    const Spline1 spline = MakeSpline();
    // Evaluation yields a one-element array, from which (0) takes the value.
    RunTimes(state, ForwardTimes(), [&](float t) { return spline(t / kLastTime)(0); });
}
BENCHMARK(BM_Eigen_SplineEvaluateForward);

void BM_Gannet_CurveEvaluateRandom(benchmark::State& state)
{
    KeyframeCurve curve = MakeCurve();
    RunTimes(state, RandomTimes(), [&](float t) { return curve.Evaluate(t); });
}
BENCHMARK(BM_Gannet_CurveEvaluateRandom);

void BM_Plain_CurveEvaluateRandom(benchmark::State& state)
{
    const std::vector<Keyframe> keys = MakeKeys();
    RunTimes(state, RandomTimes(), [&](float t) { return PlainEvaluate(keys, t); });
}
BENCHMARK(BM_Plain_CurveEvaluateRandom);

void BM_Eigen_SplineEvaluateRandom(benchmark::State& state)
{
    const Spline1 spline = MakeSpline();
    RunTimes(state, RandomTimes(), [&](float t) { return spline(t / kLastTime)(0); });
}
BENCHMARK(BM_Eigen_SplineEvaluateRandom);

void BM_Gannet_CurveEvaluateRepeat(benchmark::State& state)
{
    // Sets a different post-wrap code from the default, since nearly all of these times lie past
    // the last key.
    KeyframeCurve curve = MakeCurve(2);
    RunTimes(state, RepeatTimes(), [&](float t) { return curve.Evaluate(t); });
}
BENCHMARK(BM_Gannet_CurveEvaluateRepeat);

void BM_Plain_CurveEvaluateRepeat(benchmark::State& state)
{
    const std::vector<Keyframe> keys = MakeKeys();
    // PlainEvaluate clamps past the last key, so the time is wrapped first; without that, t = 130
    // would simply return the last value.
    RunTimes(state, RepeatTimes(), [&](float t) { return PlainEvaluate(keys, RepeatTime(t, 0.0f, kLastTime)); });
}
BENCHMARK(BM_Plain_CurveEvaluateRepeat);

// Three component curves on the same key times, as clips store them.
void BM_Gannet_VectorCurveFromComponents(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::mt19937 random(69);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    KeyframeCurve components[3];
    for (KeyframeCurve& component : components)
    {
        std::vector<Keyframe> keys;
        // The key times depend only on i, so all three components share them, while the values
        // continue one random sequence and differ.
        for (int i = 0; i < n; ++i)
            keys.push_back(Keyframe(i / 30.0f, value(random), value(random), value(random)));
        component.SetKeys(keys.data(), uint32_t(keys.size()));
    }
    for (auto _ : state)
    {
        // A new target on each pass, so every build starts from an empty curve.
        VectorKeyframeCurve built;
        // The three components are merged into the same target one after another.
        for (int c = 0; c < 3; ++c)
            VectorKeyframeCurve::SetComponentFromCurve(components[c], c, built, Vector3(0, 0, 0));
        benchmark::DoNotOptimize(built.GetKeys().data());
    }
    // Counts n keys per build, not 3 * n, so the two sizes show directly whether the cost per key
    // grows with the length.
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_Gannet_VectorCurveFromComponents)->Arg(BenchSize(1000, 16))->Arg(BenchSize(4000, 64));

} // namespace
