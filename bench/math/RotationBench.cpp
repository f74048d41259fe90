/*
 * Times slerp and both directions of Euler conversion for the engine's quaternions and glm's. One
 * cached set of 256 random angle triples is the source of all input: the quaternions are made from
 * it with the engine's own conversion, then copied into glm's type. All of this happens before the
 * timed loops, which step through the set by index and wrap.
 */
#include "math/Quaternion.h"

#include <benchmark/benchmark.h>

#include <glm/gtc/quaternion.hpp>

#include <random>
#include <vector>

// Quaternion slerp and the Euler conversions of the default order against glm.
// glm's eulerAngles and its quaternion-from-angles use their own axis order, so the
// pairs compare the same amount of work, not identical results.

namespace {

constexpr size_t kCount = 256;

const std::vector<Vector3>& Angles()
{
    static const std::vector<Vector3> angles = [] {
        std::mt19937 random(23);
        // Read as radians, these angles stay inside a quarter turn (about 1.571), away from the
        // pole where an Euler conversion becomes degenerate.
        std::uniform_real_distribution<float> angle(-1.4f, 1.4f);
        std::vector<Vector3> a(kCount);
        for (Vector3& v : a)
            v = Vector3(angle(random), angle(random), angle(random));
        return a;
    }();
    return angles;
}

std::vector<Quaternion> Quaternions()
{
    std::vector<Quaternion> q;
    for (const Vector3& a : Angles())
        q.push_back(EulerToQuaternion(a));
    return q;
}

std::vector<glm::quat> GlmQuaternions()
{
    std::vector<glm::quat> q;
    // glm's constructor takes w first, so the components are passed by name, not copied as a
    // block.
    for (const Quaternion& v : Quaternions())
        q.emplace_back(v.w, v.x, v.y, v.z);
    return q;
}

void BM_Gannet_QuaternionSlerp(benchmark::State& state)
{
    const std::vector<Quaternion> q = Quaternions();
    size_t i = 0;
    float t = 0.0f;
    for (auto _ : state)
    {
        // The partner is seven places on, wrapping at the end: i = 250 pairs with 1.
        benchmark::DoNotOptimize(QuaternionSlerp(q[i], q[(i + 7) % kCount], t));
        i = (i + 1) % kCount;
        // Sweeps t upward in steps of 0.01 and restarts it once it has passed 1. The test follows
        // the call, so the last sample of a sweep lies slightly above 1. The glm loop steps the
        // same way, so both see equal weights.
        t = t > 1.0f ? 0.0f : t + 0.01f;
    }
}
BENCHMARK(BM_Gannet_QuaternionSlerp);

void BM_Glm_Slerp(benchmark::State& state)
{
    const std::vector<glm::quat> q = GlmQuaternions();
    size_t i = 0;
    float t = 0.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(glm::slerp(q[i], q[(i + 7) % kCount], t));
        i = (i + 1) % kCount;
        t = t > 1.0f ? 0.0f : t + 0.01f;
    }
}
BENCHMARK(BM_Glm_Slerp);

void BM_Gannet_QuaternionToEuler(benchmark::State& state)
{
    const std::vector<Quaternion> q = Quaternions();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(QuaternionToEuler(q[i]));
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_Gannet_QuaternionToEuler);

void BM_Glm_EulerAngles(benchmark::State& state)
{
    const std::vector<glm::quat> q = GlmQuaternions();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(glm::eulerAngles(q[i]));
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_Glm_EulerAngles);

void BM_Gannet_EulerToQuaternion(benchmark::State& state)
{
    const std::vector<Vector3>& a = Angles();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(EulerToQuaternion(a[i]));
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_Gannet_EulerToQuaternion);

void BM_Glm_QuatFromEulerAngles(benchmark::State& state)
{
    // Converted to glm vectors up front, so the loop times only the quaternion construction.
    std::vector<glm::vec3> a;
    for (const Vector3& v : Angles())
        a.emplace_back(v.x, v.y, v.z);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(glm::quat(a[i]));
        i = (i + 1) % kCount;
    }
}
BENCHMARK(BM_Glm_QuatFromEulerAngles);

} // namespace
