/*
 * Converts between two layouts of animation state: a pose, with one translation, rotation and
 * scale per skeleton node, and value arrays grouped by kind. Bindings name the array slot behind
 * each node channel, with -1 for none, and the whole-skeleton and parent-chain functions apply
 * them through the same two per-node helpers. Clip samples, a flat run of floats, reach the value
 * arrays through a table of indices, which also fills a mask telling sampled slots from defaulted
 * ones. The range function reads a clip's bounds through the same table, filtered by such a mask.
 */
#include "animation/pose/ValueExchange.h"

#include "animation/pose/KernelConstants.h"

#include <cassert>
#include <cstring>

#include <emmintrin.h>

namespace
{

// Copies 16 bytes in one register, starting at x, so x has to be the first member of both types.
// The load and store are the aligned forms: an address off a 16-byte boundary faults. The fourth
// lane travels along, whatever it holds.
template <class To, class From> inline void Move(To& to, const From& from)
{
    static_assert(sizeof(To) == 16 && sizeof(From) == 16);
    _mm_store_ps(&to.x, _mm_load_ps(&from.x));
}

// Each channel is decided on its own: a node with only a rotation bound takes its rotation from
// the arrays and its translation and scale from the fallback. All of out is therefore written,
// whatever the binding.
inline void ValuesToTransform(const ValueArray& values, const TransformValueBinding& b,
                              const TRSTransform& fallback, TRSTransform& out)
{
    if (b.position != -1)
        Move(out.translation, values.positions[uint32_t(b.position)]);
    else
        Move(out.translation, fallback.translation);
    if (b.rotation != -1)
        Move(out.rotation, values.quaternions[uint32_t(b.rotation)]);
    else
        Move(out.rotation, fallback.rotation);
    if (b.scale != -1)
        Move(out.scale, values.scales[uint32_t(b.scale)]);
    else
        Move(out.scale, fallback.scale);
}

// The reverse direction has no fallback: an unbound channel is dropped, and array slots that no
// binding names keep their earlier contents.
inline void TransformToValues(const TRSTransform& t, const TransformValueBinding& b, ValueArray& values)
{
    if (b.position != -1)
        Move(values.positions[uint32_t(b.position)], t.translation);
    if (b.rotation != -1)
        Move(values.quaternions[uint32_t(b.rotation)], t.rotation);
    if (b.scale != -1)
        Move(values.scales[uint32_t(b.scale)], t.scale);
}

inline int32_t Parent(const Skeleton& skeleton, int32_t node)
{
    const int32_t parent = skeleton.nodes[uint32_t(node)].parent;
    assert(parent < node && "a skeleton node's parent comes before it");
    return parent;
}

// sin and cos in every lane: x less the nearest whole number of half turns, an
// odd and an even polynomial, and the sign of that number's parity.
inline void SineCosine4(__m128 x, __m128& sine, __m128& cosine)
{
    // Under the default rounding mode the conversion goes to the nearest integer, which keeps r
    // within about pi/2 of zero. For x = 3.0, x/pi is 0.955, so turns is 1 and r is about -0.1416;
    // the sine of r, -0.1411, then has its sign flipped to give 0.1411.
    const __m128i turns = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(0.31830988618379067f)));
    const __m128 k = _mm_cvtepi32_ps(turns);
    // Pi is subtracted in two pieces, the large one first, so that the rounding error of a
    // single-float pi isn't multiplied by k. Folding both steps into one would lose that
    // precision.
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(k, _mm_set1_ps(kPiHigh)));
    r = _mm_sub_ps(r, _mm_mul_ps(k, _mm_set1_ps(kPiLow)));
    const __m128 r2 = _mm_mul_ps(r, r);
    // Both polynomials are evaluated from the highest coefficient down, in powers of r squared.
    // They hold only the terms after the leading one: r for the sine and 1 for the cosine are
    // added at the end.
    __m128 ps = _mm_set1_ps(kHalfTurnSineCoefficients[4]);
    for (int i = 3; i >= 0; --i)
        ps = _mm_add_ps(_mm_mul_ps(ps, r2), _mm_set1_ps(kHalfTurnSineCoefficients[i]));
    __m128 pc = _mm_set1_ps(kHalfTurnCosineCoefficients[5]);
    for (int i = 4; i >= 0; --i)
        pc = _mm_add_ps(_mm_mul_ps(pc, r2), _mm_set1_ps(kHalfTurnCosineCoefficients[i]));
    // The lowest bit of turns is moved into the float sign bit, so an odd number of half turns
    // negates both results and an even one leaves them alone. This works for negative counts too.
    const __m128 sign = _mm_castsi128_ps(_mm_slli_epi32(turns, 31));
    sine = _mm_xor_ps(_mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(r, r2), ps)), sign);
    cosine = _mm_xor_ps(_mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(r2, pc)), sign);
}

// The quaternion of three stored Euler angles (degrees) in a rotation order: the
// sines and cosines of the half angles in one four-lane evaluation, then one
// fixed expression with the order's two sign vectors. Orders outside 0..5 count as 0.
inline Float4 EulerSamplesToQuaternion(const float* angles, int order)
{
    // Lane 0 holds the first angle, lane 1 the second and lane 2 the third. The unused fourth lane
    // is zero, and no shuffle below picks it.
    const __m128 halfAngles = _mm_mul_ps(_mm_set_ps(0.0f, angles[2], angles[1], angles[0]),
                                         _mm_set1_ps(0.5f * kEulerCurveToRadians));
    __m128 s, c;
    SineCosine4(halfAngles, s, c);
    // (sx, sx, cx, cx) and (cz, sz, sz, cz).
    const __m128 x = _mm_shuffle_ps(s, c, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 zz = _mm_shuffle_ps(c, s, _MM_SHUFFLE(2, 2, 2, 2)); // (cz, cz, sz, sz)
    const __m128 z = _mm_shuffle_ps(zz, zz, _MM_SHUFFLE(0, 2, 2, 0));
    // p is (sx cz, sx sz, cx sz, cx cz), and swapping its halves gives (cx sz, cx cz, sx cz, sx
    // sz). Scaled by cy and sy, these are the two products summed in each quaternion component;
    // rotation orders differ only in the signs.
    const __m128 p = _mm_mul_ps(x, z);
    const __m128 swapped = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 0, 3, 2));
    // The unsigned cast turns a negative order into a huge number, so one comparison catches both
    // ends before the sign tables are indexed.
    const int o = uint32_t(order) <= 5 ? order : 0;
    const __m128 cy = _mm_shuffle_ps(c, c, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 sy = _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 q = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(cy, p), _mm_loadu_ps(kEulerCosineSigns[o])),
                                _mm_mul_ps(_mm_mul_ps(sy, swapped), _mm_loadu_ps(kEulerSineSigns[o])));
    Float4 out;
    _mm_store_ps(&out.x, q);
    return out;
}

// Three samples and a zero lane, built in a register: a record assembled in
// memory and then loaded whole stalls on the partial stores.
inline void MoveTriple(Float4& to, const float* s)
{
    // Only three floats are read, so a triple may sit at the very end of the samples.
    _mm_store_ps(&to.x, _mm_setr_ps(s[0], s[1], s[2], 0.0f));
}

} // namespace

// Bindings, defaults and output are all indexed by node here. A node is written only if there is
// no exclusion list or its entry is -1; excluded nodes, and node 0 under skipRoot, keep what
// outPose already held.
void ValuesToPose(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values,
                  const TransformValueBinding* bindings, SkeletonPose& outPose, const int32_t* exclusion,
                  bool skipRoot)
{
    const TRSTransform* defaults = defaultPose.transforms.begin();
    TRSTransform* out = outPose.transforms.begin();
    for (uint32_t i = skipRoot ? 1 : 0; i < skeleton.nodeCount; ++i)
        if (!exclusion || exclusion[i] == -1)
            ValuesToTransform(values, bindings[i], defaults[i], out[i]);
}

// Nodes are visited in index order, so if two bindings name the same slot, the later node's value
// remains.
void PoseToValues(const Skeleton& skeleton, const SkeletonPose& pose, const TransformValueBinding* bindings,
                  ValueArray& values)
{
    const TRSTransform* transforms = pose.transforms.begin();
    for (uint32_t i = 0; i < skeleton.nodeCount; ++i)
        TransformToValues(transforms[i], bindings[i], values);
}

// Handles node and its ancestors up to, but not including, stop. If stop is not among them, the
// walk ends past the root, at parent -1.
void ChainValuesToPose(const Skeleton& skeleton, const SkeletonPose& defaultPose, const ValueArray& values,
                       const TransformValueBinding* bindings, const int32_t* nodeTable, SkeletonPose& outPose,
                       int32_t node, int32_t stop)
{
    if (node == -1 || node == stop)
        return;
    // Recursing first writes ancestors before descendants, and the depth equals the chain length.
    // With parents 5 to 2 to 0 and stop 0, node 2 is written, then node 5.
    ChainValuesToPose(skeleton, defaultPose, values, bindings, nodeTable, outPose, Parent(skeleton, node),
                      stop);
    // Two index spaces meet here: bindings and the default pose go by the table's entry k, the
    // output pose by node. Every node on the chain needs a valid table entry, since k is used
    // unchecked.
    const uint32_t k = uint32_t(nodeTable[node]);
    ValuesToTransform(values, bindings[k], defaultPose.transforms[k], outPose.transforms[uint32_t(node)]);
}

// Same walk as ChainValuesToPose, with the pose read by node and the binding by k. Parents go
// first, so the deeper node wins a shared slot.
void ChainPoseToValues(const Skeleton& skeleton, const SkeletonPose& pose,
                       const TransformValueBinding* bindings, const int32_t* nodeTable, ValueArray& values,
                       int32_t node, int32_t stop)
{
    if (node == -1 || node == stop)
        return;
    ChainPoseToValues(skeleton, pose, bindings, nodeTable, values, Parent(skeleton, node), stop);
    const uint32_t k = uint32_t(nodeTable[node]);
    TransformToValues(pose.transforms[uint32_t(node)], bindings[k], values);
}

// The counts in out drive every loop, so the defaults, the mask and the index tables must be at
// least as long. Nothing is resized here. Because the outputs are declared __restrict, out must
// not share storage with defaults, the samples or the mask.
void ClipSamplesToValues(const ValueArray& defaults, const float* s, const ClipValueIndexTable& table,
                         uint32_t integerStride, ValueArray& out, ValueArrayMask& mask,
                         uint8_t defaultMaskByte)
{
    // Each array's address and count are read once: the stores below could
    // otherwise be taken for writes to the arrays' own headers.
    {
        Float4* __restrict values = out.positions.begin();
        uint8_t* __restrict marks = mask.positions.begin();
        const Float4* fallback = defaults.positions.begin();
        const uint32_t count = out.positions.count;
        for (uint32_t j = 0; j < count; ++j)
        {
            const int32_t i = table.positionIndices[j];
            if (i != -1)
                MoveTriple(values[j], s + i);
            else
                Move(values[j], fallback[j]);
            // A defaulted slot gets the caller's byte, so the caller decides whether such slots
            // count as set.
            marks[j] = i != -1 ? 1 : defaultMaskByte;
        }
    }
    {
        Float4* __restrict values = out.quaternions.begin();
        uint8_t* __restrict marks = mask.quaternions.begin();
        const Float4* fallback = defaults.quaternions.begin();
        const uint32_t count = out.quaternions.count;
        for (uint32_t j = 0; j < count; ++j)
        {
            // A slot may be fed by four quaternion samples or by three Euler angles; the
            // quaternion wins if both indices are present. Its samples are loaded unaligned
            // because i can be any offset.
            const int32_t i = table.quaternionIndices[j];
            const int32_t e = table.eulerIndices[j];
            if (i != -1)
                _mm_store_ps(&values[j].x, _mm_loadu_ps(s + i));
            else if (e != -1)
                Move(values[j], EulerSamplesToQuaternion(s + e, table.eulerOrders[j]));
            else
                Move(values[j], fallback[j]);
            marks[j] = i != -1 || e != -1 ? 1 : defaultMaskByte;
        }
    }
    {
        Float4* __restrict values = out.scales.begin();
        uint8_t* __restrict marks = mask.scales.begin();
        const Float4* fallback = defaults.scales.begin();
        const uint32_t count = out.scales.count;
        for (uint32_t j = 0; j < count; ++j)
        {
            const int32_t i = table.scaleIndices[j];
            if (i != -1)
                MoveTriple(values[j], s + i);
            else
                Move(values[j], fallback[j]);
            marks[j] = i != -1 ? 1 : defaultMaskByte;
        }
    }
    {
        float* __restrict values = out.floats.begin();
        uint8_t* __restrict marks = mask.floats.begin();
        const float* fallback = defaults.floats.begin();
        const uint32_t count = out.floats.count;
        for (uint32_t j = 0; j < count; ++j)
        {
            const int32_t i = table.floatIndices[j];
            values[j] = i != -1 ? s[i] : fallback[j];
            marks[j] = i != -1 ? 1 : defaultMaskByte;
        }
    }
    const unsigned char* integerBytes = reinterpret_cast<const unsigned char*>(table.integerTable);
    for (uint32_t j = 0; j < out.integers.count; ++j)
    {
        const int32_t i = table.integerIndices[j];
        // The sample is a float from the clip's data: only an entry of the table is read.
        const float sample = i != -1 ? s[i] : 0.0f;
        // NaN fails both comparisons and falls back to the default. Samples between -1 and 0 pass
        // because the cast below truncates toward zero: with a count of 4, -0.5 reads entry 0, 2.7
        // reads entry 2, and 4.0 takes the default.
        const bool inTable = i != -1 && sample > -1.0f && sample < float(table.integerTableCount);
        if (inTable)
        {
            const int64_t entry = int64_t(sample);
            int32_t value;
            // The value is the first four bytes of an entry, and entries lie integerStride bytes
            // apart. Copying bytes makes no demand on the alignment of that address.
            std::memcpy(&value, integerBytes + entry * int64_t(integerStride), 4);
            out.integers[j] = value;
        }
        else
            out.integers[j] = defaults.integers[j];
        // Unlike the other kinds, a slot with a sample index can still be marked as defaulted,
        // when its sample falls outside the table.
        mask.integers[j] = inTable ? 1 : defaultMaskByte;
    }
}

// Slots that are masked out or have no sample index are left untouched in all three outputs, so
// callers must not expect defaults there. Integers are not handled. The loops follow the counts of
// startValues, which the other two outputs must match or exceed.
void ClipRangeValues(const ClipData& clip, const ClipValueIndexTable& table, const ValueArrayMask& mask,
                     ValueArray& startValues, ValueArray& stopValues, ValueArray& referenceValues)
{
    const FloatPair* range = clip.valueRange.begin();
    // A clip without reference values uses the start of each range as its reference.
    const float* references = clip.referenceValues.count ? clip.referenceValues.begin() : nullptr;
    const auto start = [range](int32_t i) { return range[i].first; };
    const auto stop = [range](int32_t i) { return range[i].second; };
    const auto reference = [range, references](int32_t i)
    { return references ? references[i] : range[i].first; };
    for (uint32_t j = 0; j < startValues.positions.count; ++j)
    {
        const int32_t i = table.positionIndices[j];
        // Both tests are needed: a nonzero default mask byte can mark a slot that the clip doesn't
        // drive, and index -1 would then read before the range.
        if (!mask.positions[j] || i == -1)
            continue;
        startValues.positions[j] = Float4{start(i), start(i + 1), start(i + 2), 0.0f};
        stopValues.positions[j] = Float4{stop(i), stop(i + 1), stop(i + 2), 0.0f};
        referenceValues.positions[j] = Float4{reference(i), reference(i + 1), reference(i + 2), 0.0f};
    }
    for (uint32_t j = 0; j < startValues.quaternions.count; ++j)
    {
        const int32_t i = table.quaternionIndices[j];
        const int32_t e = table.eulerIndices[j];
        if (!mask.quaternions[j])
            continue;
        if (i != -1)
        {
            startValues.quaternions[j] = Float4{start(i), start(i + 1), start(i + 2), start(i + 3)};
            stopValues.quaternions[j] = Float4{stop(i), stop(i + 1), stop(i + 2), stop(i + 3)};
            referenceValues.quaternions[j] =
                Float4{reference(i), reference(i + 1), reference(i + 2), reference(i + 3)};
        }
        else if (e != -1)
        {
            // Start, stop and reference angles are each converted whole, with the same order as
            // the samples, so the results are comparable with the sampled quaternions.
            const int order = table.eulerOrders[j];
            const float a[3] = {start(e), start(e + 1), start(e + 2)};
            const float b[3] = {stop(e), stop(e + 1), stop(e + 2)};
            const float r[3] = {reference(e), reference(e + 1), reference(e + 2)};
            startValues.quaternions[j] = EulerSamplesToQuaternion(a, order);
            stopValues.quaternions[j] = EulerSamplesToQuaternion(b, order);
            referenceValues.quaternions[j] = EulerSamplesToQuaternion(r, order);
        }
    }
    for (uint32_t j = 0; j < startValues.scales.count; ++j)
    {
        const int32_t i = table.scaleIndices[j];
        if (!mask.scales[j] || i == -1)
            continue;
        startValues.scales[j] = Float4{start(i), start(i + 1), start(i + 2), 0.0f};
        stopValues.scales[j] = Float4{stop(i), stop(i + 1), stop(i + 2), 0.0f};
        referenceValues.scales[j] = Float4{reference(i), reference(i + 1), reference(i + 2), 0.0f};
    }
    for (uint32_t j = 0; j < startValues.floats.count; ++j)
    {
        const int32_t i = table.floatIndices[j];
        if (!mask.floats[j] || i == -1)
            continue;
        startValues.floats[j] = start(i);
        stopValues.floats[j] = stop(i);
        referenceValues.floats[j] = reference(i);
    }
}
