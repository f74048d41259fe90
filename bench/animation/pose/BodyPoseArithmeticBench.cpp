#include "animation/pose/BodyPose.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

// The body pose mixing hot paths, per call: a weighted sum of eight poses with
// its completion, and a masked blend over four layers. There is no peer (the
// values are summed in double precision); memcpy of the eight poses stands
// beside them as the floor of touching the same bytes.

namespace
{

BodyPose Varied(float seed)
{
    BodyPose pose;
    BodyPose::ResetToIdentity(pose);
    float v = seed;
    auto next = [&v] { return v = std::fmod(v * 1.37f + 0.61f, 2.0f) - 1.0f; };
    auto transform = [&next](TRSTransform& t)
    {
        t.translation = Float3{next(), next(), next(), 0};
        const float x = next(), y = next(), z = next(), w = 2.0f;
        const float n = std::sqrt(x * x + y * y + z * z + w * w);
        t.rotation = Float4{x / n, y / n, z / n, w / n};
    };
    transform(pose.root);
    for (BodyGoal& goal : pose.goals)
        transform(goal.target);
    for (float& f : pose.values)
        f = next();
    for (float& f : pose.firstExtremity.values)
        f = next();
    for (float& f : pose.secondExtremity.values)
        f = next();
    for (Float3& vector : pose.vectors)
        vector = Float3{next(), next(), next(), 0};
    return pose;
}

struct Poses
{
    BodyPose inputs[8];
    BodyPose output;
    Poses()
    {
        for (int i = 0; i < 8; ++i)
            inputs[i] = Varied(0.1f * float(i + 1));
    }
};

void BM_AccumulateEightAndComplete(benchmark::State& state)
{
    Poses p;
    for (auto _ : state)
    {
        BodyPose::ClearForAccumulation(p.output);
        for (const BodyPose& input : p.inputs)
            BodyPose::AccumulateWeighted(p.output, input, 0.125f);
        BodyPose::CompleteAccumulation(p.output, 1.0f);
        benchmark::DoNotOptimize(p.output);
    }
}
BENCHMARK(BM_AccumulateEightAndComplete);

void BM_BlendMaskedFourLayers(benchmark::State& state)
{
    Poses p;
    BodyPoseMask masks[4];
    BodyPoseMask::SetAll(masks[0]);
    for (uint32_t b = 0; b < BodyPoseMask::kBitCount; ++b)
    {
        BodyPoseMask::Set(masks[1], b, b % 2 == 0);
        BodyPoseMask::Set(masks[2], b, b < 40);
        BodyPoseMask::Set(masks[3], b, b >= 30);
    }
    const float weights[4] = {1.0f, 0.5f, 0.3f, 0.8f};
    for (auto _ : state)
    {
        p.output = p.inputs[7];
        for (int layer = 0; layer < 4; ++layer)
            BodyPose::BlendMasked(p.output, p.inputs[layer], weights[layer], masks[layer]);
        benchmark::DoNotOptimize(p.output);
    }
}
BENCHMARK(BM_BlendMaskedFourLayers);

void BM_CopyEightPosesFloor(benchmark::State& state)
{
    Poses p;
    for (auto _ : state)
    {
        for (const BodyPose& input : p.inputs)
        {
            std::memcpy(&p.output, &input, sizeof(BodyPose));
            benchmark::DoNotOptimize(p.output);
        }
    }
}
BENCHMARK(BM_CopyEightPosesFloor);

} // namespace
