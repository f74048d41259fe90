/*
 * Measures the step from a skeleton pose to a body pose, the step back, and both in a row, then
 * two smaller kernels over a million values each. RetargetSetUp prepares one random pose and runs
 * the first step once, so the second can be timed alone on a valid body pose. The kernels draw
 * their inputs from fixed seeds before timing starts, and add up results so the compiler cannot
 * drop the work.
 */
#include "../../../tests/animation/humanoid/HumanoidRig.h"
#include "animation/humanoid/AxesLimits.h"
#include "animation/humanoid/Retargeting.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

// The humanoid hot paths: the two retargeting entries on the generated rig
// (about 60 nodes; one call of each per character and frame, against a budget
// of 20 us together), the half-angle tangent beside the library tangent of the
// halved angles, and the rotation to limit values and back.

namespace
{
constexpr int kAngleCount = 1000000;

struct RetargetSetUp
{
    // Members are initialised in the order of their declaration, so rig must stay declared before
    // the pose pointers that are requested from it here.
    RetargetSetUp()
        : gin(rig.NewPose()), g(rig.NewPose()), l(rig.NewPose()), w(rig.NewPose()), out(rig.NewPose())
    {
        std::mt19937 random(4);
        BodyPose values;
        HumanoidRig::RandomValues(values, random, 0.6f);
        input = rig.PoseFromValues(values);
        // Fills body, which BM_ApplyBodyPoseToSkeleton reads without ever computing it.
        RetargetSkeletonToBodyPose(*rig.description, *input, body, *gin, *g, *l, *w, nullptr);
    }
    HumanoidRig rig;
    SkeletonPose *input, *gin, *g, *l, *w, *out;
    BodyPose body, placed;
};

void BM_RetargetSkeletonToBodyPose(benchmark::State& state)
{
    RetargetSetUp s;
    for (auto _ : state)
    {
        RetargetSkeletonToBodyPose(*s.rig.description, *s.input, s.body, *s.gin, *s.g, *s.l, *s.w, nullptr);
        benchmark::DoNotOptimize(s.body);
    }
    state.counters["nodes"] = double(s.rig.NodeCount());
}
BENCHMARK(BM_RetargetSkeletonToBodyPose);

void BM_ApplyBodyPoseToSkeleton(benchmark::State& state)
{
    RetargetSetUp s;
    for (auto _ : state)
    {
        // s.g serves as the work pose here, though the retarget also writes to it; the two calls
        // run one after the other, so neither needs the old contents.
        ApplyBodyPoseToSkeleton(*s.rig.description, s.body, nullptr, TRSTransform{}, s.placed, *s.out, *s.g);
        benchmark::DoNotOptimize(s.out->transforms[0]);
    }
}
BENCHMARK(BM_ApplyBodyPoseToSkeleton);

void BM_RetargetAndApply(benchmark::State& state)
{
    RetargetSetUp s;
    for (auto _ : state)
    {
        // The body pose written here is the input of the next call, so the pair is timed as one
        // dependent chain.
        RetargetSkeletonToBodyPose(*s.rig.description, *s.input, s.body, *s.gin, *s.g, *s.l, *s.w, nullptr);
        ApplyBodyPoseToSkeleton(*s.rig.description, s.body, nullptr, TRSTransform{}, s.placed, *s.out, *s.g);
        benchmark::DoNotOptimize(s.out->transforms[0]);
    }
}
BENCHMARK(BM_RetargetAndApply);

// Built on the first call and shared by both tangent benchmarks, which fetch it before their loops
// so that the generation is not timed.
const std::vector<Float4>& Angles()
{
    static const std::vector<Float4> angles = []
    {
        std::mt19937 random(1);
        // Halved, these angles reach at most 1.5 in size, just short of pi/2 (about 1.571) where
        // the tangent has its pole, so the sums stay finite.
        std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
        std::vector<Float4> v(kAngleCount / 4);
        for (Float4& a : v)
            a = Float4{angle(random), angle(random), angle(random), angle(random)};
        return v;
    }();
    return angles;
}

void BM_TanHalfAngle(benchmark::State& state)
{
    const std::vector<Float4>& angles = Angles();
    for (auto _ : state)
    {
        // One running sum per lane makes every component of the result count.
        Float4 sum{};
        for (const Float4& a : angles)
        {
            const Float4 t = TanHalfAngle(a);
            sum.x += t.x;
            sum.y += t.y;
            sum.z += t.z;
            sum.w += t.w;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Counts single angles, not vectors of four, so the rate compares directly with the library
    // version.
    state.SetItemsProcessed(int64_t(state.iterations()) * kAngleCount);
}
BENCHMARK(BM_TanHalfAngle)->Unit(benchmark::kMillisecond);

void BM_LibraryTanOfHalfAngle(benchmark::State& state)
{
    const std::vector<Float4>& angles = Angles();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const Float4& a : angles)
            sum += std::tan(a.x * 0.5f) + std::tan(a.y * 0.5f) + std::tan(a.z * 0.5f) + std::tan(a.w * 0.5f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kAngleCount);
}
BENCHMARK(BM_LibraryTanOfHalfAngle)->Unit(benchmark::kMillisecond);

void BM_RotationToLimitValuesAndBack(benchmark::State& state)
{
    // One set of axes for each kind, with the same limits but different random pre and post
    // rotations.
    const int kinds[4] = {0, 1, 2, 3};
    std::mt19937 random(2);
    std::vector<Float4> rotations(kAngleCount);
    for (Float4& q : rotations)
        q = RandomRotation(random);
    SkeletonAxes axes[4];
    for (int k = 0; k < 4; ++k)
    {
        axes[k].kind = kinds[k];
        axes[k].preRotation = RandomRotation(random);
        axes[k].postRotation = RandomRotation(random);
        axes[k].lowerLimits = Float4{-1.5f, -1.0f, -2.0f, 0};
        axes[k].upperLimits = Float4{1.5f, 1.0f, 2.0f, 0};
    }
    for (auto _ : state)
    {
        Float4 sum{};
        for (int i = 0; i < kAngleCount; ++i)
        {
            // The low two bits of i cycle through the four kinds, so each gets a quarter of the
            // rotations: 0, 4, 8 go to kind 0 and 1, 5, 9 to kind 1.
            const SkeletonAxes& a = axes[i & 3];
            const Float4 q = LimitValuesToRotation(RotationToLimitValues(rotations[size_t(i)], a), a);
            sum.x += q.x;
            sum.w += q.w;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kAngleCount);
}
BENCHMARK(BM_RotationToLimitValuesAndBack)->Unit(benchmark::kMillisecond);
} // namespace
