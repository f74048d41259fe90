/*
 * Times curve sampling, skeleton pose conversion, Euler extraction and the turning of clip samples
 * into values, on data from formulas or fixed seeds, so each run sees the same input. The clip,
 * the rigs and the rotations are built on first use in function statics and shared by a kernel and
 * its peers. This setup stays outside the timed loops. Benchmarks that read global transforms
 * compute them first, so any of them can run alone or in any order. Caches and buffers that carry
 * state from sample to sample are created anew for each run and destroyed after it.
 */
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/ClipSampling.h"
#include "animation/pose/EulerKernel.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/ValueExchange.h"
#include "math/Quaternion.h"
#include "math/curves/KeyframeCurve.h"

#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <vector>

// The pose kernels' hot paths, each beside its peer in the same run: a clip's
// curves sampled forward at 60 Hz (and stepping back) against keyframe curves
// with their caches; whole-pose global and local conversions against glm
// matrix products and inverses; the Euler kernel against glm and the scalar
// conversion; clip samples with Euler rotations turned into values against
// glm's quaternion from angles.

namespace
{

HeapBlobAllocator& Heap()
{
    return GetHeapBlobAllocator();
}

// Returns the bits of the float, not a converted number, because the curve stream keeps times and
// coefficients in the same words as its counts. Copying the bytes avoids reading a float through a
// pointer of another type.
uint32_t Word(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Curves are numbered across the three groups in this order: streamed 0 to 299, dense 300 to 339,
// constants 340 to 359. The keyframe list relies on the same numbering.
constexpr uint32_t kStreamed = 300, kDense = 40, kConstant = 20;
constexpr float kClipLength = 10.0f;
constexpr float kKeyInterval = 0.2f; // streamed curves
constexpr float kDenseRate = 30.0f;

// A sine whose phase and height grow with the curve number, so no two animated curves are alike.
// Curve 100, for instance, has phase 10 and height 2.
float CurveValue(uint32_t curve, float t)
{
    return std::sin(0.7f * t + 0.1f * float(curve)) * (1.0f + 0.01f * float(curve));
}

// One clip: 300 streamed curves with a key every 0.2 s (their times staggered),
// 40 dense curves at 30 frames per second, 20 constants; and the same curves as
// 360 keyframe curves.
struct Clip
{
    CurveData* curves = nullptr;
    std::vector<KeyframeCurve> keyframes;

    Clip()
    {
        // One cubic piece of one curve, starting at time. With u as the seconds since then, its
        // value is ((a * u + b) * u + c) * u + d.
        struct Key
        {
            float time;
            uint32_t curve;
            float a, b, c, d;
        };
        std::vector<Key> keys;
        keyframes.resize(kStreamed + kDense + kConstant);
        for (uint32_t c = 0; c < kStreamed; ++c)
        {
            // Spreads the curves over 20 offsets from 0 to 0.19 s. All of them lie below the key
            // interval, so a shifted key never reaches the next unshifted one.
            const float offset = float(c % 20) * 0.01f;
            std::vector<float> times;
            // The first key stays at 0 for every curve, so each has a value from the start; only
            // the later ones are shifted. Curve 5 gets its keys at about 0, 0.25 and 0.45. The
            // bound lies one interval past the end of the clip.
            for (float t = 0.0f; t <= kClipLength + kKeyInterval; t += kKeyInterval)
                times.push_back(t == 0.0f ? 0.0f : t + offset);
            for (size_t k = 0; k < times.size(); ++k)
                keyframes[c].AddKey(Keyframe(times[k], CurveValue(c, times[k]), 0.5f, 0.5f));
            // A piece needs a key at both ends, so the last time only closes the piece before it.
            for (size_t k = 0; k + 1 < times.size(); ++k)
            {
                // A Hermite piece as a cubic in u from the segment's start.
                const float t0 = times[k], t1 = times[k + 1], h = t1 - t0;
                const float p0 = CurveValue(c, t0), p1 = CurveValue(c, t1), m0 = 0.5f, m1 = 0.5f;
                // The coefficients are worked out for u in seconds, not for 0 to 1, hence the
                // divisions by powers of h. With h = 1, p0 = 0, p1 = 1 and both slopes 0.5, a is
                // -1 and b is 1.5, and at u = 1 the piece gives -1 + 1.5 + 0.5 = 1, which is p1.
                const float a = (2 * p0 - 2 * p1 + h * m0 + h * m1) / (h * h * h);
                const float b = (-3 * p0 + 3 * p1 - 2 * h * m0 - h * m1) / (h * h);
                keys.push_back({t0, c, a, b, m0, p0});
            }
        }
        // The stream is ordered by time across all curves. Being stable, the sort keeps keys of
        // equal time in curve order, as they were pushed curve by curve.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const Key& x, const Key& y) { return x.time < y.time; });
        std::vector<uint32_t> words;
        for (size_t i = 0; i < keys.size();)
        {
            size_t j = i;
            // Collects the keys that share one time into a frame. Exact comparison works, since
            // curves with the same offset get their times from the same additions.
            while (j < keys.size() && keys[j].time == keys[i].time)
                ++j;
            // A frame is its time, its key count and then five words per key. The first frame
            // holds all 300 curves at time 0 and so takes 2 + 300 * 5 = 1502 words.
            words.push_back(Word(keys[i].time));
            words.push_back(uint32_t(j - i));
            for (; i < j; ++i)
                for (uint32_t w :
                     {keys[i].curve, Word(keys[i].a), Word(keys[i].b), Word(keys[i].c), Word(keys[i].d)})
                    words.push_back(w);
        }
        // Closes the stream with a frame far beyond the clip's length, holding a single key of
        // zeros.
        words.push_back(Word(1.0e30f));
        words.push_back(1);
        for (uint32_t w : {0u, 0u, 0u, 0u, 0u})
            words.push_back(w);

        curves = new (Heap().Allocate(sizeof(CurveData), 4)) CurveData();
        RelativeArrayRef<uint32_t>(curves->stream.words, &Heap()).Resize(uint32_t(words.size()));
        std::copy(words.begin(), words.end(), curves->stream.words.begin());
        curves->stream.curveCount = kStreamed;
        // Counts both ends: 10 s at 30 frames per second needs 301 frames.
        const int32_t frames = int32_t(kClipLength * kDenseRate) + 1;
        curves->dense.frameCount = frames;
        curves->dense.curveCount = kDense;
        curves->dense.sampleRate = kDenseRate;
        RelativeArrayRef<float>(curves->dense.samples, &Heap()).Resize(uint32_t(frames) * kDense);
        for (int32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < kDense; ++c)
            {
                const float t = float(f) / kDenseRate;
                // Samples are stored frame by frame, so the 40 curves of one moment lie side by
                // side. Curve 3 of frame 2 is at 2 * 40 + 3 = 83.
                curves->dense.samples[uint32_t(f) * kDense + c] = CurveValue(kStreamed + c, t);
                keyframes[kStreamed + c].AddKey(Keyframe(t, CurveValue(kStreamed + c, t)));
            }
        // Waits until all keys are in, because the slope at a key depends on its neighbours.
        for (uint32_t c = 0; c < kDense; ++c)
            keyframes[kStreamed + c].SetLinearTangents();
        RelativeArrayRef<float>(curves->constants, &Heap()).Resize(kConstant);
        for (uint32_t c = 0; c < kConstant; ++c)
        {
            curves->constants[c] = float(c);
            // One key is enough for a curve that never changes.
            keyframes[kStreamed + kDense + c].AddKey(Keyframe(0.0f, float(c)));
        }
    }
};

// Built by whichever sampling benchmark runs first, which keeps the cost out of the timed loops,
// as each one calls it before its loop.
Clip& TheClip()
{
    static Clip clip;
    return clip;
}

void BM_Gannet_SampleClipCurvesForward60Hz(benchmark::State& state)
{
    Clip& clip = TheClip();
    // Made outside the loop so that it carries its place in the stream from one sample to the
    // next.
    StreamCache* cache = StreamCache::Create(*clip.curves, Heap());
    ClipValueBuffer* buffer = ClipValueBuffer::CreateForClip(*clip.curves, Heap());
    float t = 0.0f;
    for (auto _ : state)
    {
        SampleClipCurves(*clip.curves, t, *cache, *buffer);
        benchmark::DoNotOptimize(buffer->values[17]);
        // Steps through the clip in about 600 samples and then jumps back to 0, so roughly one
        // sample in 600 goes backward.
        t += 1.0f / 60.0f;
        if (t > kClipLength)
            t = 0.0f;
    }
    ClipValueBuffer::Destroy(buffer, Heap());
    StreamCache::Destroy(cache, Heap());
}
BENCHMARK(BM_Gannet_SampleClipCurvesForward60Hz);

void BM_Peer_KeyframeCurvesForward60Hz(benchmark::State& state)
{
    Clip& clip = TheClip();
    std::vector<float> out(clip.keyframes.size());
    float t = 0.0f;
    for (auto _ : state)
    {
        for (size_t c = 0; c < clip.keyframes.size(); ++c)
            out[c] = clip.keyframes[c].Evaluate(t);
        benchmark::DoNotOptimize(out[17]);
        t += 1.0f / 60.0f;
        if (t > kClipLength)
            t = 0.0f;
    }
}
BENCHMARK(BM_Peer_KeyframeCurvesForward60Hz);

// Every step goes back (a full re-seek from the start of the stream).
void BM_Gannet_SampleClipCurvesBackwardStep(benchmark::State& state)
{
    Clip& clip = TheClip();
    StreamCache* cache = StreamCache::Create(*clip.curves, Heap());
    ClipValueBuffer* buffer = ClipValueBuffer::CreateForClip(*clip.curves, Heap());
    float t = 5.0f;
    bool back = false;
    for (auto _ : state)
    {
        // The samples alternate between 5.0 and 4.5, so each step back of half a second is
        // followed by an equal step forward.
        SampleClipCurves(*clip.curves, back ? t - 0.5f : t, *cache, *buffer);
        benchmark::DoNotOptimize(buffer->values[17]);
        back = !back;
    }
    ClipValueBuffer::Destroy(buffer, Heap());
    StreamCache::Destroy(cache, Heap());
}
BENCHMARK(BM_Gannet_SampleClipCurvesBackwardStep);

void BM_Peer_KeyframeCurvesBackwardStep(benchmark::State& state)
{
    Clip& clip = TheClip();
    std::vector<float> out(clip.keyframes.size());
    float t = 5.0f;
    bool back = false;
    for (auto _ : state)
    {
        // Uses the same alternating times as the clip sampler, for all 360 curves.
        for (size_t c = 0; c < clip.keyframes.size(); ++c)
            out[c] = clip.keyframes[c].Evaluate(back ? t - 0.5f : t);
        benchmark::DoNotOptimize(out[17]);
        back = !back;
    }
}
BENCHMARK(BM_Peer_KeyframeCurvesBackwardStep);

// ---- whole-pose conversions, 100 nodes -------------------------------------

constexpr uint32_t kNodes = 100;

// One skeleton with random local transforms, kept both as a pose and as glm matrices. The global
// and back members are outputs that the benchmarks overwrite.
struct Rig
{
    Skeleton* skeleton = nullptr;
    SkeletonPose* local = nullptr;
    SkeletonPose* global = nullptr;
    SkeletonPose* back = nullptr;
    std::vector<int32_t> parents;
    std::vector<glm::mat4> localMatrices, globalMatrices, backMatrices;

    // Shape 0: every parent among the four nodes before (a hierarchy about 40 deep,
    // one long dependency chain); shape 1: chains of four nodes (limbs, fingers)
    // each hung on a random earlier node.
    explicit Rig(int shape)
    {
        std::mt19937 random(17);
        skeleton = CreateSkeleton(kNodes, 0, Heap());
        // Node 0 keeps -1 and is the root. Code that looks up a parent matrix has to handle it
        // separately.
        parents.resize(kNodes, -1);
        // Every parent gets a lower index than its child, which lets one forward pass compute all
        // global matrices.
        for (uint32_t i = 1; i < kNodes; ++i)
        {
            const int32_t n = int32_t(i);
            // In shape 0 the lower bound is held at 0, so node 2 picks between 0 and 1. In shape 1
            // a node with i % 4 == 1 starts a new chain on any earlier node and the next three
            // follow on, as with 5, 6, 7 and 8.
            if (shape == 0)
                parents[i] =
                    std::uniform_int_distribution<int32_t>(std::max<int32_t>(0, n - 4), n - 1)(random);
            else
                parents[i] = i % 4 != 1 ? n - 1 : std::uniform_int_distribution<int32_t>(0, n - 1)(random);
            skeleton->nodes[i].parent = parents[i];
        }
        local = CreateSkeletonPose(*skeleton, Heap());
        global = CreateSkeletonPose(*skeleton, Heap());
        back = CreateSkeletonPose(*skeleton, Heap());
        std::uniform_real_distribution<float> offset(-1, 1), scale(0.8f, 1.2f);
        std::normal_distribution<float> normal;
        for (uint32_t i = 0; i < kNodes; ++i)
        {
            TRSTransform& t = local->transforms[i];
            // Values in braces are evaluated from left to right, so the seed gives the same draws
            // in the same places each time.
            t.translation = {offset(random), offset(random), offset(random), 0};
            // Four normally distributed numbers, once normalized, give rotations spread evenly
            // over all directions.
            t.rotation =
                NormalizeQuaternion(Float4{normal(random), normal(random), normal(random), normal(random)});
            t.scale = {scale(random), scale(random), scale(random), 1};
            glm::mat4 m =
                glm::translate(glm::mat4(1.0f), glm::vec3(t.translation.x, t.translation.y, t.translation.z));
            // Builds translation * rotation * scale, so a point is scaled first and moved last.
            // glm's quaternion constructor takes w first.
            m = m * glm::mat4_cast(glm::quat(t.rotation.w, t.rotation.x, t.rotation.y, t.rotation.z));
            m = glm::scale(m, glm::vec3(t.scale.x, t.scale.y, t.scale.z));
            localMatrices.push_back(m);
        }
        globalMatrices.resize(kNodes);
        backMatrices.resize(kNodes);
    }
};

Rig& TheRig(int shape)
{
    // Both rigs are built on the first call, whichever shape is asked for.
    static Rig deep(0), limbs(1);
    return shape == 0 ? deep : limbs;
}

void BM_Gannet_ComputeGlobalPose100(benchmark::State& state)
{
    Rig& rig = TheRig(int(state.range(0)));
    for (auto _ : state)
    {
        ComputeGlobalPose(*rig.skeleton, *rig.local, *rig.global);
        benchmark::DoNotOptimize(rig.global->transforms[kNodes - 1].translation.x);
    }
}
BENCHMARK(BM_Gannet_ComputeGlobalPose100)->Arg(0)->Arg(1);

void BM_Peer_GlmGlobalMatrices100(benchmark::State& state)
{
    Rig& rig = TheRig(int(state.range(0)));
    for (auto _ : state)
    {
        // The root has no parent to multiply with; its -1, cast to unsigned, would index far
        // outside the vector.
        rig.globalMatrices[0] = rig.localMatrices[0];
        for (uint32_t i = 1; i < kNodes; ++i)
            rig.globalMatrices[i] = rig.globalMatrices[uint32_t(rig.parents[i])] * rig.localMatrices[i];
        benchmark::DoNotOptimize(rig.globalMatrices[kNodes - 1][3][0]);
    }
}
BENCHMARK(BM_Peer_GlmGlobalMatrices100)->Arg(0)->Arg(1);

void BM_Gannet_ComputeLocalPose100(benchmark::State& state)
{
    Rig& rig = TheRig(int(state.range(0)));
    // Fills the global pose that the loop reads, as the benchmark that computes it may not have
    // run.
    ComputeGlobalPose(*rig.skeleton, *rig.local, *rig.global);
    for (auto _ : state)
    {
        ComputeLocalPose(*rig.skeleton, *rig.global, *rig.back);
        benchmark::DoNotOptimize(rig.back->transforms[kNodes - 1].translation.x);
    }
}
BENCHMARK(BM_Gannet_ComputeLocalPose100)->Arg(0)->Arg(1);

void BM_Peer_GlmLocalMatrices100(benchmark::State& state)
{
    Rig& rig = TheRig(int(state.range(0)));
    // Prepares the global matrices before timing, so the loop measures only the way back to local
    // ones.
    rig.globalMatrices[0] = rig.localMatrices[0];
    for (uint32_t i = 1; i < kNodes; ++i)
        rig.globalMatrices[i] = rig.globalMatrices[uint32_t(rig.parents[i])] * rig.localMatrices[i];
    for (auto _ : state)
    {
        // The inverse of the parent's global matrix times the node's own gives back the local one.
        // It is computed anew for each child, even when several share a parent.
        for (uint32_t i = 1; i < kNodes; ++i)
            rig.backMatrices[i] =
                glm::inverse(rig.globalMatrices[uint32_t(rig.parents[i])]) * rig.globalMatrices[i];
        // Without a parent, the root's global matrix is its local one.
        rig.backMatrices[0] = rig.globalMatrices[0];
        benchmark::DoNotOptimize(rig.backMatrices[kNodes - 1][3][0]);
    }
}
BENCHMARK(BM_Peer_GlmLocalMatrices100)->Arg(0)->Arg(1);

// ---- Euler angles ------------------------------------------------------------

constexpr size_t kRotations = 256;

// One fixed set of unit quaternions for all three Euler benchmarks, so they convert the same
// rotations.
const std::vector<Float4>& Rotations()
{
    static const std::vector<Float4> rotations = []
    {
        std::mt19937 random(29);
        std::normal_distribution<float> normal;
        std::vector<Float4> q(kRotations);
        for (Float4& r : q)
            r = NormalizeQuaternion(Float4{normal(random), normal(random), normal(random), normal(random)});
        return q;
    }();
    return rotations;
}

void BM_Gannet_QuaternionToEulerKernel(benchmark::State& state)
{
    const std::vector<Float4>& q = Rotations();
    size_t i = 0;
    Float4 out;
    for (auto _ : state)
    {
        // The kernel gives a return value and also writes through the pointer, so both are kept
        // from being optimized away.
        benchmark::DoNotOptimize(QuaternionToEulerKernel(0, q[i], &out));
        benchmark::DoNotOptimize(out.x);
        i = (i + 1) % kRotations;
    }
}
BENCHMARK(BM_Gannet_QuaternionToEulerKernel);

void BM_Peer_GlmEulerAngles(benchmark::State& state)
{
    // Converted to glm's type ahead of the loop, so only the angle extraction is timed.
    std::vector<glm::quat> q;
    for (const Float4& r : Rotations())
        q.emplace_back(r.w, r.x, r.y, r.z);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(glm::eulerAngles(q[i]));
        i = (i + 1) % kRotations;
    }
}
BENCHMARK(BM_Peer_GlmEulerAngles);

void BM_Scalar_QuaternionToEuler(benchmark::State& state)
{
    std::vector<Quaternion> q;
    // This type takes x, y, z, w, unlike the glm constructor above with its leading w.
    for (const Float4& r : Rotations())
        q.push_back(Quaternion(r.x, r.y, r.z, r.w));
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(QuaternionToEuler(q[i], kRotationXYZ));
        i = (i + 1) % kRotations;
    }
}
BENCHMARK(BM_Scalar_QuaternionToEuler);

// ---- clip samples to values, 100 Euler rotations -----------------------------

constexpr uint32_t kEulerValues = 100;

// The table points into this object's own vectors. A copy would still point at the original, and
// resizing a vector would leave its pointer dangling, so the object has to stay in place; the
// benchmarks hold it in function statics.
struct EulerValues
{
    ValueArraySchema* schema = nullptr;
    ValueArray* defaults = nullptr;
    ValueArray* out = nullptr;
    ValueArrayMask* mask = nullptr;
    std::vector<float> samples;
    std::vector<int16_t> none, eulers, orders;
    ClipValueIndexTable table;

    EulerValues()
    {
        schema = new (Heap().Allocate(sizeof(ValueArraySchema), 4)) ValueArraySchema();
        RelativeArrayRef<ValueSchemaEntry>(schema->entries, &Heap()).Resize(kEulerValues);
        // The schema consists of quaternions alone, so the Euler row is the one row of the table
        // that refers to samples.
        for (uint32_t i = 0; i < kEulerValues; ++i)
            schema->entries[i] = ValueSchemaEntry{i, kValueQuaternion, i};
        defaults = CreateValueArray(*schema, Heap());
        out = CreateValueArray(*schema, Heap());
        mask = CreateValueArrayMask(*schema, Heap());
        std::mt19937 random(31);
        std::uniform_real_distribution<float> degrees(-180, 180);
        // Three angles in degrees for each rotation, stored next to each other.
        samples.resize(3 * kEulerValues);
        for (float& s : samples)
            s = degrees(random);
        none.assign(kEulerValues, -1);
        orders.assign(kEulerValues, 4);
        // Points to the first of a value's three angles: value 7 reads samples 21 to 23, and value
        // 99 ends at 299, the last one.
        for (uint32_t i = 0; i < kEulerValues; ++i)
            eulers.push_back(int16_t(3 * i));
        // The pointers are taken only now that the vectors have their final size. The rows without
        // samples share one list of -1.
        table.positionIndices = none.data();
        table.quaternionIndices = none.data();
        table.eulerIndices = eulers.data();
        table.eulerOrders = orders.data();
        table.scaleIndices = none.data();
        table.floatIndices = none.data();
        table.integerIndices = none.data();
    }
};

void BM_Gannet_ClipSamplesToValues100Euler(benchmark::State& state)
{
    static EulerValues values;
    for (auto _ : state)
    {
        ClipSamplesToValues(*values.defaults, values.samples.data(), values.table, 4, *values.out,
                            *values.mask, 0);
        benchmark::DoNotOptimize(values.out->quaternions[kEulerValues - 1].x);
    }
}
BENCHMARK(BM_Gannet_ClipSamplesToValues100Euler);

void BM_Peer_GlmQuatFromAngles100(benchmark::State& state)
{
    static EulerValues values;
    std::vector<glm::quat> out(kEulerValues);
    for (auto _ : state)
    {
        // Reads the same samples as the kernel. glm expects radians, so the conversion from
        // degrees is part of the timed work.
        for (uint32_t i = 0; i < kEulerValues; ++i)
            out[i] = glm::quat(glm::radians(
                glm::vec3(values.samples[3 * i], values.samples[3 * i + 1], values.samples[3 * i + 2])));
        benchmark::DoNotOptimize(out[kEulerValues - 1].x);
    }
}
BENCHMARK(BM_Peer_GlmQuatFromAngles100);

} // namespace
