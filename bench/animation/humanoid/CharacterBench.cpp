/*
 * Times a four-wide triangle angle against the scalar library call, then the humanoid passes at
 * three sizes: the body solve alone, the full chain for one character, and 256 pose builds run in
 * a loop or as jobs. Character supplies the passes with a rig, input, output and scratch storage,
 * wired together once in its constructor. The poses must be built before the solve, which starts
 * from what the build left in the scratch storage. Set-up happens outside the timed loops, apart
 * from the resets that keep one iteration from feeding on the result of the last.
 */
#include "../../../tests/animation/humanoid/HumanoidRig.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/humanoid/BodyIK.h"
#include "animation/humanoid/CharacterPasses.h"
#include "animation/humanoid/LimbIK.h"
#include "animation/humanoid/Retargeting.h"
#include "app/GlobalJobQueue.h"
#include "core/sync/ThreadIdentity.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// The inverse kinematics and character pass hot paths: the law-of-cosines
// angle over 10^6 triangles beside std::acos of the same cosines (target 2x);
// the body solve with look-at and four goals on the generated rig; the whole
// pass chain per character (budget 40 us); the body pose build of 256
// characters in parallel jobs beside the serial loop.

namespace
{

constexpr int kTriangles = 1000000;

struct Triangles
{
    std::vector<float> a, b, c, cosines, out;
    Triangles() : a(kTriangles), b(kTriangles), c(kTriangles), cosines(kTriangles), out(kTriangles)
    {
        // The fixed seed gives the separate Triangles objects of the two benchmarks identical
        // contents, so both work on the same angles.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> side(0.2f, 1.0f);
        for (int i = 0; i < kTriangles; ++i)
        {
            a[i] = side(random);
            b[i] = side(random);
            // Picks c between |a-b| and a+b so that the three sides can always form a triangle.
            // With a = 0.8, b = 0.5 and a draw of 0.6, c is 0.3 + 1.0 * 0.6 = 0.9.
            c[i] = std::fabs(a[i] - b[i]) + (a[i] + b[i] - std::fabs(a[i] - b[i])) * side(random);
            // Law of cosines; sides 0.8, 0.5 and 0.9 give 0.08 / 0.4 * 0.5 = 0.1. When c comes
            // close to a+b, rounding could push the value below -1, where std::acos returns NaN,
            // so it is held at -0.9999.
            cosines[i] = std::fmax((a[i] * a[i] + b[i] * b[i] - c[i] * c[i]) / (a[i] * b[i]) * 0.5f, -0.9999f);
        }
    }
};

void BM_LawOfCosinesAngle(benchmark::State& state)
{
    // Static, because the library may enter this function several times while it settles on an
    // iteration count, and a million triangles need generating only once.
    static Triangles t;
    for (auto _ : state)
    {
        // Each step handles four triangles. The last group stays inside the arrays only while
        // kTriangles is a multiple of 4.
        for (int i = 0; i < kTriangles; i += 4)
            _mm_storeu_ps(&t.out[i], LawOfCosinesAngle(_mm_loadu_ps(&t.a[i]), _mm_loadu_ps(&t.b[i]),
                                                       _mm_loadu_ps(&t.c[i])));
        benchmark::DoNotOptimize(t.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_LawOfCosinesAngle);

// Reads the cosines worked out in advance, so only std::acos is timed here, while the four-wide
// version starts from the sides and pays for that arithmetic as well.
void BM_StdAcosPeer(benchmark::State& state)
{
    static Triangles t;
    for (auto _ : state)
    {
        for (int i = 0; i < kTriangles; ++i)
            t.out[i] = std::acos(t.cosines[i]);
        benchmark::DoNotOptimize(t.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_StdAcosPeer);

// One character on the generated rig: rig node 0 above the humanoid.
struct Character final : HumanoidRigHolder
{
    // Declared first and so destroyed last: the skeletons, poses and scratch storage below are
    // made with its allocator.
    HumanoidRig humanoid;
    Skeleton* rigSkeleton = nullptr;
    SkeletonPose* rigDefault = nullptr;
    RigDescription* rig = nullptr;
    BodyPose first, second;
    RootMotionState motion;
    RigEvaluationOutput output;
    RigRootState root;
    HumanoidScratch* scratch = nullptr;
    RigEvaluationInput input;

    Character()
    {
        RigAllocator& allocator = humanoid.allocator;
        const uint32_t n = humanoid.NodeCount();
        // One node more than the humanoid has; every humanoid index h becomes rig index h + 1.
        rigSkeleton = CreateSkeleton(n + 1, 0, allocator);
        rigSkeleton->ids[0] = 1;
        for (uint32_t h = 0; h < n; ++h)
        {
            const int32_t parent = humanoid.skeleton->nodes[h].parent;
            // Parents shift along with the nodes: parent 3 becomes 4, and a humanoid root, whose
            // parent is negative, hangs under the new node 0.
            rigSkeleton->nodes[h + 1].parent = parent < 0 ? 0 : parent + 1;
            rigSkeleton->ids[h + 1] = humanoid.skeleton->ids[h];
        }
        rigDefault = CreateSkeletonPose(*rigSkeleton, allocator);
        // Starts at 1, so rig nodes 0 and 1 keep the transforms that CreateSkeletonPose gave them.
        for (uint32_t h = 1; h < n; ++h)
            rigDefault->transforms[h + 1] = humanoid.defaultPose->transforms[h];
        rig = BuildRigDescription(rigSkeleton, rigDefault, nullptr, humanoid.description, nullptr, -1,
                                  TRSTransform{}, allocator);
        scratch = HumanoidScratch::Create(*rig, allocator);
        output.skeletonPose = CreateSkeletonPose(*rigSkeleton, allocator);
        // The output points at members of this same object, so a Character has to stay at the
        // address where it was constructed; a copy would still write into the original.
        output.bodyPose = &first;
        output.secondBodyPose = &second;
        output.motion = &motion;
        RootMotionState::Reset(motion);
        motion.deltaTime = 1.0f / 60.0f;
        motion.velocity = Float4{0, 0, 1, 0};
        motion.horizontalWeight = 1.0f;
        SkeletonPose* g = humanoid.NewPose();
        SkeletonPose* w[3] = {humanoid.NewPose(), humanoid.NewPose(), humanoid.NewPose()};
        std::mt19937 random(3);
        BodyPose values;
        HumanoidRig::RandomValues(values, random, 0.3f);
        RetargetSkeletonToBodyPose(*humanoid.description, *humanoid.PoseFromValues(values), second, *g, *w[0],
                                   *w[1], *w[2], nullptr);
        // Runs before the copy below, so that the copy is taken with the composed targets.
        for (BodyGoal& goal : second.goals)
            goal.target = ComposeTransforms(second.root, goal.target);
        BodyPose::Copy(first, second, false);
        input.timeStep = 1.0f / 60.0f;
        input.pivotCorrection = 1.0f;
        input.footPinning = 1;
        input.pinningPass = 1;
        root.restFlag = 0;
        root.pivotWeight = 0.5f;
    }
    const RigDescription* GetRigDescription() const override { return rig; }
    bool IsHumanoid() const override { return true; }

    // The goals of the animation with look-at and all four limbs active.
    void ActivateGoals()
    {
        second.lookAtTarget = Float3{0.5f, 1.7f, 2.0f, 0};
        second.lookAtWeights = Float4{0.5f, 0.5f, 1.0f, 1.0f};
        for (BodyGoal& goal : second.goals)
        {
            goal.translationWeight = 1.0f;
            goal.rotationWeight = 1.0f;
            goal.hintWeight = 0.5f;
            // Adds to the current target, so two calls without a reset in between raise the goals
            // by 0.10 rather than 0.05.
            goal.target.translation.y += 0.05f;
        }
    }
    // The goals are switched on between build and solve, so the solve sees them at these weights
    // whatever the build did to them. The finishing step takes its root from the scratch storage,
    // not from the root member, so it belongs after the other passes.
    void Chain()
    {
        ApplyHumanoidRootMotion(*this, input, root, *scratch, output);
        BuildHumanoidPose(*rig, input, output, root, *scratch, false);
        ActivateGoals();
        SolveHumanoidGoals(*rig, output, root, *scratch, true);
        FinishHumanoidPose(*rig, output, scratch->rootAfterStep, *scratch);
    }
};

void BM_SolveBodyIK(benchmark::State& state)
{
    Character c;
    // A single untimed build fills scratch->localPose, the pose each iteration starts from.
    BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, false);
    c.ActivateGoals();
    SkeletonPose* local = c.humanoid.NewPose();
    SkeletonPose* global = c.humanoid.NewPose();
    for (auto _ : state)
    {
        // The solve works on local and global in place, so both are restored first; otherwise it
        // would begin from a pose that already meets the goals. This copy and the global pass
        // count towards the measured time.
        CopyPose(*c.scratch->localPose, *local);
        ComputeGlobalPose(*c.humanoid.skeleton, *local, *global);
        SolveBodyIK(*c.humanoid.description, c.second, *local, *global, *c.scratch->scratchPose);
        benchmark::DoNotOptimize(local->transforms.begin());
    }
}
BENCHMARK(BM_SolveBodyIK)->Unit(benchmark::kMicrosecond);

void BM_CharacterPassChain(benchmark::State& state)
{
    Character c;
    const BodyPose animated = c.second;
    for (auto _ : state)
    {
        // Undoes the raised goals of the previous chain; without it the targets could climb by
        // 0.05 per iteration and the solve would face a different problem each time.
        c.second = animated;
        c.Chain();
        benchmark::DoNotOptimize(c.output.skeletonPose->transforms.begin());
    }
}
BENCHMARK(BM_CharacterPassChain)->Unit(benchmark::kMicrosecond);

struct Crowd
{
    // Held by pointer so that growth of the vector never moves a Character, whose output refers to
    // its own members.
    std::vector<std::unique_ptr<Character>> characters;
    Crowd()
    {
        for (int i = 0; i < 256; ++i)
            characters.push_back(std::make_unique<Character>());
    }
};
// Has the shape the job queue calls: shared data and an index. Each index touches only its own
// Character, so the jobs of one batch share no scratch storage.
void BuildOne(void* data, uint32_t index)
{
    Character& c = *static_cast<Crowd*>(data)->characters[index];
    BuildHumanoidPose(*c.rig, c.input, c.output, c.root, *c.scratch, false);
}

void BM_BuildHumanoidPose256Serial(benchmark::State& state)
{
    static Crowd crowd;
    for (auto _ : state)
        for (uint32_t i = 0; i < 256; ++i)
            BuildOne(&crowd, i);
}
BENCHMARK(BM_BuildHumanoidPose256Serial)->Unit(benchmark::kMicrosecond);

void BM_BuildHumanoidPose256Jobs(benchmark::State& state)
{
    static Crowd crowd;
    SetMainThreadId(CurrentThreadId());
    StartDefaultJobQueue();
    for (auto _ : state)
    {
        // The group is waited on before it goes out of scope and before the next batch, so no two
        // jobs ever work on the same character at once.
        JobGroup fence;
        ScheduleParallelJob(fence, BuildOne, &crowd, 256, nullptr, 0);
        WaitForJobGroup(fence);
    }
    // Read while the queue is still running, ahead of the shutdown.
    state.counters["workers"] = float(GetWorkerThreadCount());
    ShutdownDefaultJobQueue();
}
// Wall-clock time is used because much of the work runs on worker threads, which the CPU time of
// the calling thread would leave out.
BENCHMARK(BM_BuildHumanoidPose256Jobs)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
