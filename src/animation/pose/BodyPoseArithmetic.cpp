/*
 * Does the weighted, masked and relative arithmetic on body poses. Each operation treats three
 * kinds of data apart: the root and goal targets as transforms, the body and finger values as
 * plain floats, and the translation vectors by x, y and z. A weighted sum starts from
 * ClearForAccumulation, takes one AccumulateWeighted for each source and ends with
 * CompleteAccumulation, since the rotations are not unit length in between. The other operations
 * are complete in one call.
 */
#include "animation/pose/BodyPose.h"
#include "animation/pose/KernelConstants.h"
#include "animation/pose/PoseSimd.h"

#include <cstring>
#include <utility>

namespace
{

using namespace posesimd;

// The goal targets and the root, in one list.
constexpr uint32_t kTransformCount = BodyPose::kGoalCount + 1;

// Goals are 0..3 and the root is 4. TransformBit must use the same numbering, or a mask would
// select the wrong transform.
TRSTransform& TransformAt(BodyPose& pose, uint32_t k)
{
    return k < BodyPose::kGoalCount ? pose.goals[k].target : pose.root;
}
const TRSTransform& TransformAt(const BodyPose& pose, uint32_t k)
{
    return k < BodyPose::kGoalCount ? pose.goals[k].target : pose.root;
}
// k = 2 gives bit 55, the third goal, and k = 4 gives bit 0, the root.
uint32_t TransformBit(uint32_t k)
{
    return k < BodyPose::kGoalCount ? BodyPoseMask::kFirstGoalBit + k : BodyPoseMask::kRootBit;
}

// x, y, z from a, the fourth lane from b.
__m128 XyzFrom(__m128 a, __m128 b)
{
    return Select(XyzMask(), a, b);
}

// The float arrays of a pose with their mask bits: the body values first, then
// the two extremities' finger values.
struct ValueRun
{
    float* values;
    uint32_t count;
};
// The same as ValueRun for a pose that may only be read.
struct ConstValueRun
{
    const float* values;
    uint32_t count;
};
// ValueBit depends on this order of the runs.
void ValueRuns(BodyPose& pose, ValueRun (&runs)[3])
{
    runs[0] = {pose.values, BodyPose::kValueCount};
    runs[1] = {pose.firstExtremity.values, ExtremityPose::kValueCount};
    runs[2] = {pose.secondExtremity.values, ExtremityPose::kValueCount};
}
void ValueRuns(const BodyPose& pose, ConstValueRun (&runs)[3])
{
    runs[0] = {pose.values, BodyPose::kValueCount};
    runs[1] = {pose.firstExtremity.values, ExtremityPose::kValueCount};
    runs[2] = {pose.secondExtremity.values, ExtremityPose::kValueCount};
}
// The mask bit of float i of run r.
uint32_t ValueBit(uint32_t run, uint32_t i)
{
    // Body values have a bit each, so float 51 of run 0 is bit 52. The fingers of an extremity
    // share one, whatever i is: 57 for run 1 and 58 for run 2.
    return run == 0 ? BodyPoseMask::kFirstValueBit + i : BodyPoseMask::kFirstExtremityBit + run - 1;
}

// Every value, finger value and vector: out = f(a, b) per float (vectors x, y, z).
template <class F> void CombineValues(BodyPose& result, const BodyPose& a, const BodyPose& b, F f)
{
    // Each float depends only on the inputs at the same index, so result may be a or b.
    for (uint32_t i = 0; i < BodyPose::kValueCount; ++i)
        result.values[i] = f(a.values[i], b.values[i]);
    for (uint32_t i = 0; i < ExtremityPose::kValueCount; ++i)
    {
        result.firstExtremity.values[i] = f(a.firstExtremity.values[i], b.firstExtremity.values[i]);
        result.secondExtremity.values[i] = f(a.secondExtremity.values[i], b.secondExtremity.values[i]);
    }
    for (uint32_t v = 0; v < BodyPose::kVectorCount; ++v)
    {
        Float3& r = result.vectors[v];
        const Float3 &x = a.vectors[v], &y = b.vectors[v];
        // w is taken from the result itself, so the function never combines or changes it.
        r = Float3{f(x.x, y.x), f(x.y, y.y), f(x.z, y.z), r.w};
    }
}

// q with its x, y, z scaled by x, normalised: the rotation scaled toward the identity.
__m128 ScaledRotation(__m128 q, float x)
{
    // _mm_set_ps takes the highest lane first, so w is multiplied by 1 and x, y, z by the weight.
    // The angle does not scale exactly: half of a 90 degree turn gives about 53 degrees, because
    // it is the tangent of the half angle that is halved.
    return Normalize(_mm_mul_ps(q, _mm_set_ps(1.0f, x, x, x)));
}

// Goes through memory because RotateVector takes plain structures. Callers use only x, y and z of
// the result.
__m128 Rotate(__m128 q, __m128 v)
{
    Float3 in;
    Store(in, v);
    return Load(RotateVector(ToFloat4(q), in));
}

// Exchanges the targets alone; weights and hints stay with their goal.
void ExchangeTargets(BodyPose& pose, uint32_t a, uint32_t b)
{
    const TRSTransform t = pose.goals[a].target;
    pose.goals[a].target = pose.goals[b].target;
    pose.goals[b].target = t;
}

// The unaligned load asks no alignment of the constant tables.
__m128 LoadConstant(const float (&c)[4])
{
    return _mm_loadu_ps(c);
}

} // namespace

void BodyPose::AccumulateWeighted(BodyPose& accumulator, const BodyPose& source, float weight)
{
    const double w = weight;
    CombineValues(accumulator, accumulator, source,
                  [w](float a, float s) { return float(double(a) + w * double(s)); });
    const __m128 wv = _mm_set1_ps(weight);
    for (uint32_t k = 0; k < kTransformCount; ++k)
    {
        TRSTransform& a = TransformAt(accumulator, k);
        const TRSTransform& s = TransformAt(source, k);
        const __m128 at = Load(a.translation);
        // The fourth lane keeps the accumulator's own value.
        Store(a.translation, XyzFrom(_mm_add_ps(at, _mm_mul_ps(wv, Load(s.translation))), at));
        const __m128 aq = Load(a.rotation);
        // q and -q are the same rotation, but they cancel in a sum: (0, 0, 0, 1) and (0, 0, 0, -1)
        // at weight 0.5 each would add up to zero.
        const __m128 sq = _mm_xor_ps(Load(s.rotation), OppositeSign(Load(s.rotation), aq));
        // Left without normalising, so that later sources still count by their own weights;
        // CompleteAccumulation does it at the end.
        Store(a.rotation, _mm_add_ps(aq, _mm_mul_ps(wv, sq)));
    }
}

void BodyPose::CompleteAccumulation(BodyPose& pose, float totalWeight)
{
    // A total of 0.75 adds 0.25 of the identity, and a total of 1.3 adds nothing. With no source
    // at all the total is 0, and the zero rotation becomes the identity instead of being
    // normalised at zero length.
    double missing = 1.0 - double(totalWeight);
    missing = missing < 0.0 ? 0.0 : (missing > 1.0 ? 1.0 : missing);
    const __m128 identity = _mm_set_ps(float(missing), 0.0f, 0.0f, 0.0f);
    for (uint32_t k = 0; k < kTransformCount; ++k)
    {
        TRSTransform& t = TransformAt(pose, k);
        Store(t.rotation, Normalize(_mm_add_ps(Load(t.rotation), identity)));
    }
}

int BodyPose::BlendMasked(BodyPose& destination, const BodyPose& source, float weight, const BodyPoseMask& mask)
{
    // Written as a negated comparison so that a weight that is not a number is turned away too.
    if (!(weight > kBodyPoseBlendThreshold))
        return 0;
    // From weight 1 on the source is taken exactly, with no rounding, and larger weights do not
    // overshoot it.
    const bool copy = weight >= 1.0f;
    const double x = weight;
    const double rest = double(1.0f - weight);

    ValueRun to[3];
    ConstValueRun from[3];
    ValueRuns(destination, to);
    ValueRuns(source, from);
    // At weight 0.25 a destination of 2 and a source of 6 give 6 * 0.25 + 2 * 0.75 = 3.
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t i = 0; i < to[r].count; ++i)
            if (BodyPoseMask::Test(mask, ValueBit(r, i)))
                to[r].values[i] = copy ? from[r].values[i]
                                       : float(double(from[r].values[i]) * x + double(to[r].values[i]) * rest);

    const __m128 xv = _mm_set1_ps(weight);
    for (uint32_t k = 0; k < kTransformCount; ++k)
    {
        if (!BodyPoseMask::Test(mask, TransformBit(k)))
            continue;
        TRSTransform& d = TransformAt(destination, k);
        const TRSTransform& s = TransformAt(source, k);
        if (copy)
        {
            // The whole transform is taken over, scale included.
            d = s;
            continue;
        }
        const __m128 dt = Load(d.translation), ds = Load(d.scale), dq = Load(d.rotation);
        Store(d.translation, _mm_add_ps(dt, _mm_mul_ps(_mm_sub_ps(Load(s.translation), dt), xv)));
        Store(d.scale, _mm_add_ps(ds, _mm_mul_ps(_mm_sub_ps(Load(s.scale), ds), xv)));
        // Brings the source to the destination's side, so that the blend takes the shorter way
        // round.
        const __m128 sq = _mm_xor_ps(Load(s.rotation), OppositeSign(Load(s.rotation), dq));
        // A straight blend between two unit rotations is shorter than unit length, hence the
        // normalising.
        Store(d.rotation, Normalize(_mm_add_ps(dq, _mm_mul_ps(_mm_sub_ps(sq, dq), xv))));
    }

    const __m128 restv = _mm_set1_ps(1.0f - weight);
    for (uint32_t v = 0; v < kVectorCount; ++v)
    {
        if (!BodyPoseMask::Test(mask, BodyPoseMask::kFirstVectorBit + v))
            continue;
        const __m128 d = Load(destination.vectors[v]);
        const __m128 s = Load(source.vectors[v]);
        Store(destination.vectors[v], copy ? XyzFrom(s, d) : XyzFrom(_mm_add_ps(_mm_mul_ps(s, xv), _mm_mul_ps(d, restv)), d));
    }
    // Reports that the weight passed the threshold, even if the mask selected nothing.
    return 1;
}

void BodyPose::AddMasked(BodyPose& destination, const BodyPose& source, float weight, const BodyPoseMask& mask)
{
    // Unlike in BlendMasked there is no copy case: a weight of 2 adds the values twice.
    if (!(weight > kBodyPoseBlendThreshold))
        return;
    const double x = weight;
    ValueRun to[3];
    ConstValueRun from[3];
    ValueRuns(destination, to);
    ValueRuns(source, from);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t i = 0; i < to[r].count; ++i)
            if (BodyPoseMask::Test(mask, ValueBit(r, i)))
                to[r].values[i] = float(double(to[r].values[i]) + double(from[r].values[i]) * x);

    const __m128 xv = _mm_set1_ps(weight);
    for (uint32_t k = 0; k < kTransformCount; ++k)
    {
        if (!BodyPoseMask::Test(mask, TransformBit(k)))
            continue;
        TRSTransform& d = TransformAt(destination, k);
        const TRSTransform& s = TransformAt(source, k);
        // Scaled toward the identity first, so a small weight adds only a small turn.
        const __m128 r = ScaledRotation(Load(s.rotation), weight);
        const __m128 dq = Load(d.rotation);
        // The source's translation is read in the destination's own frame, so it is scaled and
        // turned by the destination before being added. The source's scale is not used, and the
        // destination's stays as it is.
        const __m128 offset = Rotate(dq, _mm_mul_ps(Load(d.scale), _mm_mul_ps(xv, Load(s.translation))));
        const __m128 dt = Load(d.translation);
        Store(d.translation, XyzFrom(_mm_add_ps(dt, offset), dt));
        // The added rotation stands on the right and so acts in the destination's local frame. dq
        // was loaded before, so the offset and this product use the same old rotation.
        Store(d.rotation, QuaternionMultiply(dq, r));
    }
    for (uint32_t v = 0; v < kVectorCount; ++v)
    {
        if (!BodyPoseMask::Test(mask, BodyPoseMask::kFirstVectorBit + v))
            continue;
        const __m128 d = Load(destination.vectors[v]);
        // Vectors are added directly, without being turned by any transform.
        Store(destination.vectors[v], XyzFrom(_mm_add_ps(d, _mm_mul_ps(xv, Load(source.vectors[v]))), d));
    }
}

void BodyPose::Compose(BodyPose& result, const BodyPose& a, const BodyPose& b)
{
    for (uint32_t k = 0; k < kTransformCount; ++k)
    {
        const TRSTransform& p = TransformAt(a, k);
        const TRSTransform& c = TransformAt(b, k);
        // Built aside and stored last, because result may be a or b and the later lines still read
        // p and c.
        TRSTransform out;
        const __m128 pt = Load(p.translation);
        // With p at x = 1, scale 2 and no rotation, a c at x = 3 ends at 1 + 2 * 3 = 7.
        Store(out.translation, XyzFrom(_mm_add_ps(pt, Rotate(Load(p.rotation), _mm_mul_ps(Load(p.scale), Load(c.translation)))), pt));
        Store(out.rotation, QuaternionMultiply(Load(p.rotation), Load(c.rotation)));
        Store(out.scale, _mm_mul_ps(Load(p.scale), Load(c.scale)));
        // The multiplication above covers all four lanes, so w is put back to the value from a.
        out.scale.w = p.scale.w;
        TransformAt(result, k) = out;
    }
    CombineValues(result, a, b, [](float x, float y) { return x + y; });
}

void BodyPose::Relative(BodyPose& result, const BodyPose& a, const BodyPose& b)
{
    for (uint32_t k = 0; k < kTransformCount; ++k)
    {
        const TRSTransform& t = TransformAt(a, k);
        const TRSTransform& base = TransformAt(b, k);
        // The conjugate is the inverse only for a unit rotation, so b must hold normalised
        // rotations.
        const __m128 inverse = Conjugate(Load(base.rotation));
        TRSTransform out;
        const __m128 at = Load(t.translation);
        // The scale of b is not divided out. Composing b with the result therefore gives back the
        // translation of a only where b has unit scale.
        Store(out.translation, XyzFrom(Rotate(inverse, _mm_sub_ps(at, Load(base.translation))), at));
        Store(out.rotation, QuaternionMultiply(inverse, Load(t.rotation)));
        out.scale = kIdentityScale;
        TransformAt(result, k) = out;
    }
    CombineValues(result, a, b, [](float x, float y) { return x - y; });
}

void BodyPose::Scale(BodyPose& result, const BodyPose& source, float weight)
{
    const __m128 xv = _mm_set1_ps(weight);
    for (uint32_t k = 0; k < kTransformCount; ++k)
    {
        const TRSTransform& s = TransformAt(source, k);
        TRSTransform& out = TransformAt(result, k);
        const __m128 st = Load(s.translation);
        Store(out.translation, XyzFrom(_mm_mul_ps(xv, st), st));
        Store(out.rotation, ScaledRotation(Load(s.rotation), weight));
        out.scale = kIdentityScale;
    }
    const double x = weight;
    // CombineValues needs two inputs; the source is passed twice and the second is ignored.
    CombineValues(result, source, source, [x](float v, float) { return float(double(v) * x); });
}

void BodyPose::Mirror(BodyPose& pose)
{
    // Values 0 and 3 lie outside this list and keep their sign and size.
    for (uint32_t i : {1u, 2u, 4u, 5u})
        pose.values[i] = float(double(pose.values[i]) * kBodyValueMirrorFactor);
    for (uint32_t i = 0; i < 12; ++i)
        pose.values[6 + i] = float(double(pose.values[6 + i]) * kHeadValueMirrorFactors[i]);
    // The legs (18..25 and 26..33) and the arms (34..42 and 43..51) change sides.
    for (uint32_t i = 0; i < 8; ++i)
        std::swap(pose.values[18 + i], pose.values[26 + i]);
    // Value 34 changes with 43, and so on up to 42 with 51. The limb values change place only and
    // are not multiplied by a factor.
    for (uint32_t i = 0; i < 9; ++i)
        std::swap(pose.values[34 + i], pose.values[43 + i]);

    // Sides are exchanged first; the loop below then reflects each target in its new place.
    ExchangeTargets(pose, 0, 1);
    ExchangeTargets(pose, 2, 3);
    const __m128 translationSigns = LoadConstant(kMirrorTranslationSigns);
    const __m128 rotationSigns = LoadConstant(kMirrorRotationSigns);
    for (uint32_t g = 0; g < kGoalCount; ++g)
    {
        TRSTransform& t = pose.goals[g].target;
        Store(t.translation, XyzFrom(_mm_mul_ps(Load(t.translation), translationSigns), Load(t.translation)));
        // Feet (0 and 1) and hands (2 and 3) have different corrections. The correction stands on
        // the right of the product, so it acts in the goal's own frame.
        const __m128 correction = LoadConstant(g < 2 ? kGoalMirrorRotation : kHandGoalMirrorRotation);
        Store(t.rotation, Normalize(QuaternionMultiply(_mm_mul_ps(Load(t.rotation), rotationSigns), correction)));
    }
    Store(pose.root.translation, XyzFrom(_mm_mul_ps(Load(pose.root.translation), translationSigns), Load(pose.root.translation)));
    // The root has no counterpart to change with and gets no correction rotation.
    Store(pose.root.rotation, _mm_mul_ps(Load(pose.root.rotation), rotationSigns));

    float fingers[ExtremityPose::kValueCount];
    // Only the finger values change hands, with their signs kept; the extremities' transforms and
    // further floats stay where they are.
    std::memcpy(fingers, pose.firstExtremity.values, sizeof(fingers));
    std::memcpy(pose.firstExtremity.values, pose.secondExtremity.values, sizeof(fingers));
    std::memcpy(pose.secondExtremity.values, fingers, sizeof(fingers));

    for (Float3& v : pose.vectors)
        Store(v, XyzFrom(_mm_mul_ps(Load(v), translationSigns), Load(v)));
    // Vectors 0..2 are reflected in place, while 3 with 4 and 5 with 6 are pairs that also change
    // places.
    std::swap(pose.vectors[3], pose.vectors[4]);
    std::swap(pose.vectors[5], pose.vectors[6]);
}
