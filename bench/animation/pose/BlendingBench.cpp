/*
 * Fills value arrays from fixed formulas, copies the inputs into Eigen containers and runs the
 * same mixing and layering steps on both, so that each pair of timings covers matching work. One
 * side calls the ValueArray functions on heap blobs, while the other writes the loops out value by
 * value. A touched mask carries the state from one input to the next: it is cleared before a mix
 * and filled with ones before a stack of layers. Each value benchmark holds its own static arrays,
 * so none sees the output of another. The body pose and root motion benchmarks use separate data.
 */
#include "animation/pose/AnimatorBlobAllocators.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/ClipRootMotion.h"
#include "animation/pose/ValueArray.h"

#include <benchmark/benchmark.h>

#include <eigen3/Eigen/Dense>
#include <eigen3/Eigen/Geometry>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// The blending hot paths beside their peers: a weighted mix of four inputs and a
// stack of three layers over 100 positions, 100 quaternions, 100 scales and 300
// floats, against the same arithmetic on Eigen arrays and quaternions; a masked
// body pose copy against memcpy of the whole record; one clip root motion step
// with a wanted body pose and loop correction.

namespace
{

// Counts positions, quaternions and scales separately, so with the floats the schema has 3 * 100 +
// 300 = 600 entries.
constexpr uint32_t kVectors = 100;
constexpr uint32_t kFloats = 300;
// The weights add up to 0.75, below 1 on purpose of the completion step: the remaining 0.25 has to
// come from the defaults.
constexpr float kMixWeights[4] = {0.1f, 0.2f, 0.3f, 0.15f};
// Together with the additive flags these reach all three ways to apply a layer: a partial blend at
// 0.6, an addition at 0.3 and a full replacement at 1.0.
constexpr float kLayerWeights[3] = {0.6f, 0.3f, 1.0f};
constexpr bool kLayerAdditive[3] = {false, true, false};

// Holds the schema and the blobs made from it. The benchmarks keep it in function statics, so the
// blobs stay allocated for the whole process.
struct OurArrays
{
    HeapBlobAllocator& heap = GetHeapBlobAllocator();
    ValueArraySchema* schema = nullptr;
    ValueArray* inputs[4] = {};
    ValueArrayMask* inputMasks[4] = {};
    ValueArray* output = nullptr;
    ValueArray* defaults = nullptr;
    ValueArrayMask* touched = nullptr;
    ValueArrayWeights* weights = nullptr;

    OurArrays()
    {
        schema = new (heap.Allocate(sizeof(ValueArraySchema), 4)) ValueArraySchema();
        // The schema has to be sized and filled before any array or mask is created, because each
        // of them is created from it.
        RelativeArrayRef<ValueSchemaEntry>(schema->entries, &heap).Resize(3 * kVectors + kFloats);
        uint32_t at = 0;
        // Each entry gets its overall position, its kind and its index within that kind. Entry
        // 250, for example, is scale number 50, after 100 positions and 100 quaternions.
        for (uint32_t kind : {kValuePosition, kValueQuaternion, kValueScale})
            for (uint32_t i = 0; i < kVectors; ++i, ++at)
                schema->entries[at] = ValueSchemaEntry{at, kind, i};
        // The counter runs on from the vectors, so float 0 is entry 300.
        for (uint32_t i = 0; i < kFloats; ++i, ++at)
            schema->entries[at] = ValueSchemaEntry{at, kValueFloat, i};
        for (int k = 0; k < 4; ++k)
        {
            inputs[k] = CreateValueArray(*schema, heap);
            inputMasks[k] = CreateValueArrayMask(*schema, heap);
            // All ones, so no value of any input is skipped.
            ValueArrayMask::Fill(*inputMasks[k], 1);
            for (uint32_t i = 0; i < kVectors; ++i)
            {
                // Gives each value of each input its own number. For i = 2 and k = 3 it is 11,
                // which makes the position (11, 12, 13) and the x scale 1.11.
                const float f = float(i * 4 + k);
                inputs[k]->positions[i] = Float4{f, f + 1, f + 2, 0};
                inputs[k]->scales[i] = Float4{1 + f * 0.01f, 1, 1, 0};
                const float s = std::sin(f * 0.01f), c = std::cos(f * 0.01f);
                // A unit quaternion turning about x. The third input is stored negated, which is
                // the same rotation with the opposite sign, so mixing it with the others has to
                // take the sign correction path.
                inputs[k]->quaternions[i] = Float4{k == 2 ? -s : s, 0, 0, k == 2 ? -c : c};
            }
            for (uint32_t i = 0; i < kFloats; ++i)
                inputs[k]->floats[i] = float(i + k);
        }
        output = CreateValueArray(*schema, heap);
        defaults = CreateValueArray(*schema, heap);
        touched = CreateValueArrayMask(*schema, heap);
        weights = ValueArrayWeights::Create(*schema, heap);
    }
};

// The same arithmetic on Eigen's types.
struct EigenArrays
{
    struct Values
    {
        std::vector<Eigen::Array4f> positions, scales;
        std::vector<Eigen::Quaternionf> quaternions;
        Eigen::ArrayXf floats;
        Values() : positions(kVectors), scales(kVectors), quaternions(kVectors), floats(kFloats) {}
    };
    // One byte per value, all starting at v.
    struct Mask
    {
        std::vector<uint8_t> positions, quaternions, scales, floats;
        Mask(uint8_t v) : positions(kVectors, v), quaternions(kVectors, v), scales(kVectors, v), floats(kFloats, v) {}
    };
    // The mixing loops read the same input mask for all inputs, as each of the library's input
    // masks is filled with ones too.
    Values inputs[4], output, defaults;
    Mask inputMask{1}, touched{0};
    // Eigen leaves these coefficients unset. That is enough here, because the mix zeroes each
    // weight on first touch before it adds to it.
    Eigen::ArrayXf weightPositions{kVectors}, weightQuaternions{kVectors}, weightScales{kVectors}, weightFloats{kFloats};

    // Copies the inputs that the other side already holds, so both start from the same numbers.
    explicit EigenArrays(const OurArrays& ours)
    {
        for (int k = 0; k < 4; ++k)
        {
            for (uint32_t i = 0; i < kVectors; ++i)
            {
                const Float4& p = ours.inputs[k]->positions[i];
                const Float4& s = ours.inputs[k]->scales[i];
                const Float4& q = ours.inputs[k]->quaternions[i];
                inputs[k].positions[i] = Eigen::Array4f(p.x, p.y, p.z, p.w);
                inputs[k].scales[i] = Eigen::Array4f(s.x, s.y, s.z, s.w);
                // Eigen's constructor takes w first, although coeffs() keeps the order x, y, z, w.
                inputs[k].quaternions[i] = Eigen::Quaternionf(q.w, q.x, q.y, q.z);
            }
            for (uint32_t i = 0; i < kFloats; ++i)
                inputs[k].floats[i] = ours.inputs[k]->floats[i];
        }
        for (uint32_t i = 0; i < kVectors; ++i)
        {
            // The neutral values: zero for positions and floats, one for scales and identity for
            // rotations.
            output.positions[i] = defaults.positions[i] = Eigen::Array4f::Zero();
            output.scales[i] = defaults.scales[i] = Eigen::Array4f(1, 1, 1, 1);
            output.quaternions[i] = defaults.quaternions[i] = Eigen::Quaternionf::Identity();
        }
        output.floats.setZero();
        defaults.floats.setZero();
    }
};

// Limits arithmetic to the first three lanes. Multiplying by 1 - kXyz zeroes x, y and z but keeps
// the fourth lane, and a product with kXyz adds nothing to that lane.
const Eigen::Array4f kXyz(1, 1, 1, 0);

void BM_ValueMixOfFour_Ours(benchmark::State& state)
{
    static OurArrays a;
    for (auto _ : state)
    {
        // Without this, values touched in the previous iteration would still count as started, and
        // the new sum would be added to the old output.
        ValueArrayMask::Clear(*a.touched);
        for (int k = 0; k < 4; ++k)
            ValueArray::AccumulateWeighted(*a.output, *a.weights, *a.touched, *a.inputs[k], *a.inputMasks[k],
                                           kMixWeights[k]);
        // Has to follow the last input, since only then is the total weight of each value known.
        ValueArray::CompleteWithDefaults(*a.output, *a.touched, *a.weights, a.defaults);
        // Naming one element and then clobbering memory keeps the compiler from dropping the
        // writes to the arrays.
        benchmark::DoNotOptimize(a.output->floats[7]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ValueMixOfFour_Ours);

void BM_ValueMixOfFour_Eigen(benchmark::State& state)
{
    static OurArrays ours;
    static EigenArrays e(ours);
    for (auto _ : state)
    {
        // The resets stay inside the timed loop because the library side clears its mask there as
        // well.
        std::fill(e.touched.positions.begin(), e.touched.positions.end(), 0);
        std::fill(e.touched.quaternions.begin(), e.touched.quaternions.end(), 0);
        std::fill(e.touched.scales.begin(), e.touched.scales.end(), 0);
        std::fill(e.touched.floats.begin(), e.touched.floats.end(), 0);
        for (int k = 0; k < 4; ++k)
        {
            const float w = kMixWeights[k];
            const EigenArrays::Values& in = e.inputs[k];
            for (uint32_t i = 0; i < kVectors; ++i)
            {
                if (e.inputMask.positions[i])
                {
                    // The first input to reach a value starts its sum: the weight and the old
                    // output are zeroed here, so no separate pass over the output is needed.
                    if (!e.touched.positions[i])
                    {
                        e.weightPositions[i] = 0;
                        e.output.positions[i] *= (1 - kXyz);
                        e.touched.positions[i] = 1;
                    }
                    e.weightPositions[i] += w;
                    e.output.positions[i] += w * in.positions[i] * kXyz;
                }
                if (e.inputMask.scales[i])
                {
                    if (!e.touched.scales[i])
                    {
                        e.weightScales[i] = 0;
                        e.output.scales[i] *= (1 - kXyz);
                        e.touched.scales[i] = 1;
                    }
                    e.weightScales[i] += w;
                    e.output.scales[i] += w * in.scales[i] * kXyz;
                }
                if (e.inputMask.quaternions[i])
                {
                    Eigen::Quaternionf& acc = e.output.quaternions[i];
                    if (!e.touched.quaternions[i])
                    {
                        e.weightQuaternions[i] = 0;
                        // Zero is not a valid rotation, but it is the right start for a sum. It
                        // becomes a unit quaternion again only in the normalization at the end.
                        acc.coeffs().setZero();
                        e.touched.quaternions[i] = 1;
                    }
                    e.weightQuaternions[i] += w;
                    // q and -q are the same rotation, so an input that points away from the sum is
                    // subtracted; added as it is, it would cancel the others. For the first input
                    // the sum is zero and the dot product 0, so the weight keeps its sign. The
                    // negated third input then gets -0.3 and pulls the same way as the rest.
                    const float sign = acc.coeffs().dot(in.quaternions[i].coeffs()) < 0 ? -w : w;
                    acc.coeffs() += sign * in.quaternions[i].coeffs();
                }
            }
            for (uint32_t i = 0; i < kFloats; ++i)
                if (e.inputMask.floats[i])
                {
                    if (!e.touched.floats[i])
                    {
                        e.weightFloats[i] = 0;
                        e.output.floats[i] = 0;
                        e.touched.floats[i] = 1;
                    }
                    e.weightFloats[i] += w;
                    e.output.floats[i] += w * in.floats[i];
                }
        }
        for (uint32_t i = 0; i < kVectors; ++i)
        {
            // Tops the total weight up to 1 with the default. A scale y of 1 in all four inputs
            // sums to 0.75, and 0.25 * 1 brings it back to 1.
            if (e.touched.positions[i] && e.weightPositions[i] < 1)
                e.output.positions[i] += (1 - e.weightPositions[i]) * e.defaults.positions[i] * kXyz;
            if (e.touched.scales[i] && e.weightScales[i] < 1)
                e.output.scales[i] += (1 - e.weightScales[i]) * e.defaults.scales[i] * kXyz;
            Eigen::Quaternionf& acc = e.output.quaternions[i];
            if (e.touched.quaternions[i])
            {
                if (e.weightQuaternions[i] < 1)
                {
                    const float rest = 1 - e.weightQuaternions[i];
                    // The default needs the same sign choice as the inputs, or it could work
                    // against the sum.
                    const float sign = acc.coeffs().dot(e.defaults.quaternions[i].coeffs()) < 0 ? -rest : rest;
                    acc.coeffs() += sign * e.defaults.quaternions[i].coeffs();
                }
                // Comes after the default has been added, because a weighted sum of unit
                // quaternions is in general shorter than 1.
                acc.normalize();
            }
        }
        // Float 10 has the inputs 10, 11, 12 and 13, so its sum is 1 + 2.2 + 3.6 + 1.95 = 8.75;
        // the default of 0 adds nothing.
        for (uint32_t i = 0; i < kFloats; ++i)
            if (e.touched.floats[i] && e.weightFloats[i] < 1)
                e.output.floats[i] += (1 - e.weightFloats[i]) * e.defaults.floats[i];
        benchmark::DoNotOptimize(e.output.floats[7]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ValueMixOfFour_Eigen);

void BM_ValueLayersOfThree_Ours(benchmark::State& state)
{
    static OurArrays a;
    for (auto _ : state)
    {
        // Filled with ones where the mix clears it. In the Eigen loops a one means that no layer
        // has written the value yet.
        ValueArrayMask::Fill(*a.touched, 1);
        // The order matters, as each layer is blended over what the layers before it left in the
        // output.
        for (int k = 0; k < 3; ++k)
            ValueArray::BlendLayer(*a.defaults, *a.inputs[k], *a.inputMasks[k], kLayerWeights[k], kLayerAdditive[k],
                                   *a.output, *a.touched);
        benchmark::DoNotOptimize(a.output->floats[7]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ValueLayersOfThree_Ours);

void BM_ValueLayersOfThree_Eigen(benchmark::State& state)
{
    static OurArrays ours;
    static EigenArrays e(ours);
    for (auto _ : state)
    {
        std::fill(e.touched.positions.begin(), e.touched.positions.end(), 1);
        std::fill(e.touched.quaternions.begin(), e.touched.quaternions.end(), 1);
        std::fill(e.touched.scales.begin(), e.touched.scales.end(), 1);
        std::fill(e.touched.floats.begin(), e.touched.floats.end(), 1);
        for (int k = 0; k < 3; ++k)
        {
            const float t = kLayerWeights[k];
            const bool additive = kLayerAdditive[k];
            const EigenArrays::Values& layer = e.inputs[k];
            // Applies one layer to a list of vectors. A masked-out element keeps both its output
            // and its unwritten mark, so a later layer would still start from the base for it.
            auto blendVector = [&](std::vector<Eigen::Array4f>& out, const std::vector<Eigen::Array4f>& base,
                                   const std::vector<Eigen::Array4f>& d, std::vector<uint8_t>& unwritten,
                                   const std::vector<uint8_t>& mask)
            {
                for (uint32_t i = 0; i < kVectors; ++i)
                {
                    if (!mask[i])
                        continue;
                    // The first layer to reach an element blends over the default; later ones
                    // blend over the output so far. This is why the old output needs no clearing
                    // between iterations.
                    const Eigen::Array4f previous = unwritten[i] ? base[i] : out[i];
                    // The explicit Array4f gives the branches of the conditional one common type,
                    // since Eigen's expressions each have a type of their own. At full weight the
                    // layer is copied without any arithmetic.
                    out[i] = additive ? Eigen::Array4f(t * d[i] + previous)
                                      : (t < 1 ? Eigen::Array4f(previous + (d[i] - previous) * t) : d[i]);
                    unwritten[i] = 0;
                }
            };
            blendVector(e.output.positions, e.defaults.positions, layer.positions, e.touched.positions,
                        e.inputMask.positions);
            blendVector(e.output.scales, e.defaults.scales, layer.scales, e.touched.scales, e.inputMask.scales);
            for (uint32_t i = 0; i < kVectors; ++i)
            {
                if (!e.inputMask.quaternions[i])
                    continue;
                const Eigen::Quaternionf previous =
                    e.touched.quaternions[i] ? e.defaults.quaternions[i] : e.output.quaternions[i];
                Eigen::Quaternionf d = layer.quaternions[i];
                if (additive)
                {
                    // Scales the turn by weighting only the vector part and normalizing. This
                    // multiplies the tangent of the half angle by t, and a weight of 0 would give
                    // no turn at all.
                    Eigen::Quaternionf scaled(d.w(), t * d.x(), t * d.y(), t * d.z());
                    scaled.normalize();
                    // The layer's turn stands on the right, so it is applied in the frame of the
                    // rotation below it.
                    e.output.quaternions[i] = previous * scaled;
                }
                else if (t < 1)
                {
                    // Flips the layer to the nearer of its two signs, so the blend takes the
                    // shorter way. In the first layer, blended over identity, w is cos(0.04 * i),
                    // which turns negative from i = 40 on.
                    if (d.coeffs().dot(previous.coeffs()) < 0)
                        d.coeffs() = -d.coeffs();
                    Eigen::Quaternionf out;
                    // Blends the four components linearly, which shortens the quaternion; the
                    // normalization after it restores unit length.
                    out.coeffs() = previous.coeffs() + (d.coeffs() - previous.coeffs()) * t;
                    out.normalize();
                    e.output.quaternions[i] = out;
                }
                else
                    e.output.quaternions[i] = d;
                e.touched.quaternions[i] = 0;
            }
            for (uint32_t i = 0; i < kFloats; ++i)
            {
                if (!e.inputMask.floats[i])
                    continue;
                const float previous = e.touched.floats[i] ? e.defaults.floats[i] : e.output.floats[i];
                const float d = layer.floats[i];
                // Float 10 runs through all three cases: 0.6 * 10 over a default of 0 gives 6,
                // adding 0.3 * 11 gives 9.3, and the last layer at full weight replaces that with
                // 12.
                e.output.floats[i] = additive ? d * t + previous : (t < 1 ? (1 - t) * previous + t * d : d);
                e.touched.floats[i] = 0;
            }
        }
        benchmark::DoNotOptimize(e.output.floats[7]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ValueLayersOfThree_Eigen);

void BM_BodyPoseCopyMasked_Ours(benchmark::State& state)
{
    static BodyPose source, destination;
    for (int i = 0; i < 52; ++i)
        source.values[i] = float(i);
    BodyPoseMask mask;
    // Has to come before the three calls below, which then switch single bits off and leave gaps
    // that the copy must respect.
    BodyPoseMask::SetAll(mask);
    BodyPoseMask::Set(mask, 0, false);
    BodyPoseMask::Set(mask, 58, false);
    BodyPoseMask::Set(mask, 20, false);
    for (auto _ : state)
    {
        BodyPose::CopyMasked(destination, source, mask);
        benchmark::DoNotOptimize(destination.values[3]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BodyPoseCopyMasked_Ours);

void BM_BodyPoseCopyMasked_Memcpy(benchmark::State& state)
{
    static BodyPose source, destination;
    for (auto _ : state)
    {
        // Copies every byte, including what the mask of the other benchmark leaves out. The cast
        // to void* shows that overwriting the raw object is meant.
        std::memcpy(static_cast<void*>(&destination), &source, sizeof(BodyPose));
        benchmark::DoNotOptimize(destination.values[3]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BodyPoseCopyMasked_Memcpy);

void BM_ExtractClipRootMotion(benchmark::State& state)
{
    HeapBlobAllocator& heap = GetHeapBlobAllocator();
    ClipData* clip = new (heap.Allocate(sizeof(ClipData), 16)) ClipData();
    // Holds 21 channels: three sets of seven, for the body and the two goals.
    RelativeArrayRef<FloatPair>(clip->valueRange, &heap).Resize(21);
    for (uint32_t w = 0; w < 7; ++w)
    {
        // Maps the sets one after another onto the samples, so channel 3 of the first goal reads
        // sample 10.
        clip->channelIndices[ClipData::kBodySet + w] = int32_t(w);
        clip->channelIndices[ClipData::kFirstGoalSet + w] = int32_t(7 + w);
        clip->channelIndices[ClipData::kSecondGoalSet + w] = int32_t(14 + w);
    }
    // Both flags are set and the stop root is moved along z, which gives the loop correction a
    // displacement to work with.
    clip->flags[ClipData::kLoops] = 1;
    clip->flags[ClipData::kLoopBlend] = 1;
    clip->stopRoot.translation = Float3{0, 0, 2, 0};
    std::vector<float> previous(21, 0.1f), current(21, 0.2f);
    for (uint32_t k = 0; k < 3; ++k)
    {
        // The last channel of each set is 1 in both samples and at both ends of its range, so it
        // does not change over the step.
        previous[7 * k + 6] = current[7 * k + 6] = 1.0f;
        clip->valueRange[7 * k + 6] = FloatPair{1.0f, 1.0f};
    }
    ClipTimeInput time;
    time.previousTime = 0.4f;
    // Lies 0.05 after the previous time, so the step runs forward.
    time.currentTime = 0.45f;
    RootMotionState out;
    for (auto _ : state)
    {
        ExtractClipRootMotion(*clip, time, previous.data(), current.data(), out, true);
        benchmark::DoNotOptimize(out.velocity.x);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ExtractClipRootMotion);

} // namespace
