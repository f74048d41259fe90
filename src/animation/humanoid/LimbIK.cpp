/*
 * Fits a three-node limb to a goal in closed form, with trigonometry on segment lengths and
 * quaternion arcs instead of iteration. The limb functions measure node positions in the global
 * pose and write their results to the local one, so both must agree on entry. StretchLimb changes
 * local translations only and leaves the global pose stale, while ApplyLimbHint refreshes no node
 * but the top one. SolveTwoBoneLimb recomputes the middle-to-end chain itself before it measures,
 * bends the middle joint through LawOfCosinesAngle, then aims the top joint with
 * ShortestArcUnnormalised.
 */
#include "animation/humanoid/LimbIK.h"

#include "animation/humanoid/AxesLimits.h"
#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/pose/KernelConstants.h"
#include "animation/pose/PoseConversions.h"

#include <cmath>
#include <initializer_list>

using namespace humanoidmath;

namespace
{

// 1 / x from the hardware estimate and two Newton steps; where the refinement
// gives a non-number (x infinite or 0) the estimate stands.
__m128 Reciprocal(__m128 x)
{
    const __m128 estimate = _mm_rcp_ps(x);
    const __m128 two = _mm_set1_ps(2.0f);
    __m128 y = _mm_mul_ps(estimate, _mm_sub_ps(two, _mm_mul_ps(x, estimate)));
    y = _mm_mul_ps(y, _mm_sub_ps(two, _mm_mul_ps(x, y)));
    // Comparing y with itself is false only for a non-number. For infinite x the estimate is 0 and
    // infinity times 0 is a non-number, so 0 is returned; LawOfCosinesAngle needs this when the
    // cosine is 0 and the tangent infinite, to arrive at a right angle.
    const __m128 number = _mm_cmpord_ps(y, y);
    return _mm_or_ps(_mm_and_ps(number, y), _mm_andnot_ps(number, estimate));
}

// arctan(u) for u in [0, 1].
__m128 ArcTangentUnit(__m128 u)
{
    const __m128 u2 = _mm_mul_ps(u, u);
    __m128 sum = _mm_set1_ps(kAtanCoefficients[6]);
    for (int i = 5; i >= 0; --i)
        sum = _mm_add_ps(_mm_set1_ps(kAtanCoefficients[i]), _mm_mul_ps(sum, u2));
    return _mm_mul_ps(u, sum);
}

// sin(2 pi f) for f in [-1/2, 1/2] turns, folded into [-1/4, 1/4].
float TurnSine(float f)
{
    // One fold is enough, since the sine is symmetric about a quarter turn: f = 0.4 becomes 0.1,
    // and f = -0.4 becomes -0.1.
    if (f > 0.25f)
        f = 0.5f - f;
    else if (f < -0.25f)
        f = -0.5f - f;
    const float f2 = f * f;
    float p = kTurnSineCoefficients[5];
    for (int i = 4; i >= 0; --i)
        p = kTurnSineCoefficients[i] + p * f2;
    return p * f;
}

// The rotation by angle about the unit axis (zero axis: zero vector part).
Float4 AxisRotation(const Float4& axis, float angle)
{
    // A quaternion holds the half angle, here expressed in turns, and the cosine is the sine a
    // quarter turn ahead. Angles up to half a turn either way keep f + 0.25 within TurnSine's
    // range; differences of two LawOfCosinesAngle results satisfy that.
    const float f = angle * 0.5f / kAngleReductionPeriod;
    const float s = TurnSine(f);
    const float c = TurnSine(f + 0.25f);
    return Float4{axis.x * s, axis.y * s, axis.z * s, c};
}

// The global rotation of node becomes rotation (normalised), its local one follows.
void SetGlobalRotation(const Skeleton& skeleton, SkeletonPose& local, SkeletonPose& global, int32_t node,
                       const Float4& rotation)
{
    // Globals of the nodes below are not touched, so a caller that reads them next must recompute
    // the chain first.
    global.transforms[uint32_t(node)].rotation = NormalizeQuaternion(rotation);
    ComputeLocalPoseChain(skeleton, global, local, node, node);
}

float Dot4(const Float4& a, const Float4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

Float4 Negate(const Float4& q)
{
    return Float4{-q.x, -q.y, -q.z, -q.w};
}

} // namespace

__m128 LawOfCosinesAngle(__m128 a, __m128 b, __m128 c)
{
    const __m128 ab = _mm_mul_ps(a, b);
    // Cosine of the angle between a and b: (a² + b² - c²) / (2ab). Sides 1, 1, 1 give 0.5, or 60
    // degrees. A goal out of reach, say 1, 1, 3, gives -3.5, which the lower clamp turns into the
    // widest angle allowed.
    __m128 k = _mm_div_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)), _mm_mul_ps(c, c)), ab);
    k = _mm_mul_ps(k, _mm_set1_ps(0.5f));
    // A zero-length segment closes the joint; the clamps take the bound for a
    // non-number, as max and min return their second operand then.
    const __m128 degenerate = _mm_cmpeq_ps(ab, _mm_setzero_ps());
    k = _mm_or_ps(_mm_and_ps(degenerate, _mm_set1_ps(1.0f)), _mm_andnot_ps(degenerate, k));
    k = _mm_max_ps(k, _mm_set1_ps(kLimbCosineLowerBound));
    k = _mm_min_ps(k, _mm_set1_ps(1.0f));

    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 sine = _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(k, k)), _mm_setzero_ps()));
    // The arctangent works on |sine / cosine|, and a ratio above 1 goes through its reciprocal,
    // because the polynomial covers only [0, 1]. For cosine 0.5 the ratio is 1.732, u is 0.577
    // with arctangent 30 degrees, and 90 - 30 gives 60.
    const __m128 t = _mm_andnot_ps(signBit, _mm_div_ps(sine, k));
    const __m128 above = _mm_cmpgt_ps(t, _mm_set1_ps(1.0f));
    const __m128 u = _mm_or_ps(_mm_and_ps(above, Reciprocal(t)), _mm_andnot_ps(above, t));
    __m128 p = ArcTangentUnit(u);
    p = _mm_or_ps(_mm_and_ps(above, _mm_sub_ps(_mm_set1_ps(kHalfPi), p)), _mm_andnot_ps(above, p));
    // The arithmetic shift spreads the sign bit into a full lane mask. The absolute value above
    // lost the cosine's sign, so a negative one mirrors the angle: -0.5 gives 180 - 60 = 120
    // degrees.
    const __m128 negative = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(k), 31));
    const __m128 pi = _mm_set1_ps(2.0f * kHalfPi);
    return _mm_or_ps(_mm_and_ps(negative, _mm_sub_ps(pi, p)), _mm_andnot_ps(negative, p));
}

float LawOfCosinesAngle(float a, float b, float c)
{
    return _mm_cvtss_f32(LawOfCosinesAngle(_mm_set1_ps(a), _mm_set1_ps(b), _mm_set1_ps(c)));
}

Float4 ShortestArcUnnormalised(const Float4& e, const Float4& f)
{
    const Float4 axis = Cross(e, f);
    const float ee = Dot3(e, e), ff = Dot3(f, f);
    const float lengths = std::sqrt(ee * ff);
    const float dot = Dot3(e, f);
    // Near opposition both the cross product and lengths + dot vanish, leaving nothing to
    // normalise. The test is relative to the squared lengths, so it does not depend on the
    // vectors' scale.
    if (dot < 0.0f && Dot3(axis, axis) <= kOppositeDirectionShare * ee * ff)
    {
        // A half turn about any axis perpendicular to e: across the axis e leans least on.
        const Float4 other = std::fabs(e.x) < std::fabs(e.y) ? Float4{1, 0, 0, 0} : Float4{0, 1, 0, 0};
        const Float4 perpendicular = NormalizeVector(Cross(e, other));
        return Float4{perpendicular.x * lengths, perpendicular.y * lengths, perpendicular.z * lengths, 0.0f};
    }
    return Float4{axis.x, axis.y, axis.z, lengths + dot};
}

void StretchLimb(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const Float4& goal,
                 __m128 stretch, SkeletonPose& local, const SkeletonPose& global)
{
    (void)skeleton;
    const Float4 t = Position(global, top), m = Position(global, middle), e = Position(global, end);
    const float h = _mm_cvtss_f32(stretch);
    // Goal distance as a share of the two segments' summed length; 1 is a fully straight limb. The
    // negated comparison below also returns when r is a non-number.
    const float r = Length(Sub(goal, t)) / (Length(Sub(e, m)) + Length(Sub(m, t)));
    if (!((1.0f - h) < r))
        return;
    // s runs from 0 at r = 1 - h to 1 at r = 1 + h, and squaring it makes the stretch set in
    // gradually. With h = 0.1, r = 1 gives s = 0.5 and k = 1.025, and r = 1.1 gives k = 1.1.
    float s = (r - (1.0f - h)) / (2.0f * h);
    // Clamped so that a non-number (h = 0 over a zero reach) takes the bound.
    s = std::fmin(std::fmax(s, 0.0f), 1.0f);
    if (!(s == s))
        s = 1.0f;
    const float k = 1.0f + h * s * s;
    for (int32_t node : {middle, end})
    {
        Float3& translation = local.transforms[uint32_t(node)].translation;
        translation = Float3{translation.x * k, translation.y * k, translation.z * k, translation.w};
    }
}

void ApplyLimbHint(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const Float4& hint,
                   float weight, SkeletonPose& local, SkeletonPose& global, float activationShare)
{
    const Float4 t = Position(global, top), m = Position(global, middle), e = Position(global, end);
    const Float4 v = Sub(e, t);
    const float vLength = Length(v);
    if (!(vLength > 0.0f))
        return;
    const Float4 axis = Scale(v, 1.0f / vLength);
    auto offAxis = [&axis](const Float4& p) { return Sub(p, Scale(axis, Dot3(p, axis))); };
    // Offsets of the middle node and of the hint, measured at right angles to the limb axis. If
    // either is zero there is no plane to swing from or to, so the pose stays as it is.
    const Float4 d = offAxis(Sub(m, t));
    const Float4 i = offAxis(Sub(hint, t));
    const float dLength = Length(d), iLength = Length(i);
    if (!(dLength > 0.0f) || !(iLength > 0.0f))
        return;
    const float l = (Length(Sub(e, m)) + Length(Sub(m, t))) * activationShare;
    if (dLength <= l)
        return;
    // Fades the swing in so that a nearly straight limb does not flip: 0 at l, 1 from g on. With l
    // = 2 and g = 3, an offset of 2.5 gives 0.5. As dLength exceeds l here, the division is
    // reached only when g is greater than l.
    const double g = double(l) * kLimbHintRampRatio;
    const double ramp = double(dLength) > g ? 1.0 : 1.0 - (g - double(dLength)) / (g - double(l));
    // Exactly opposite offsets swing half about the limb's own axis.
    Float4 k = ShortestArcUnnormalised(d, i);
    // The arc's own choice of axis is merely perpendicular to d and could carry the end node away;
    // the limb axis keeps it in place.
    if (k.w == 0.0f && Dot3(Cross(d, i), Cross(d, i)) <= kOppositeDirectionShare * dLength * dLength * iLength * iLength)
        k = Float4{axis.x * dLength * iLength, axis.y * dLength * iLength, axis.z * dLength * iLength, 0.0f};
    // Scaling only the vector part scales the tangent of the half angle, not the angle: half of a
    // 90-degree swing comes out near 53 degrees after normalising.
    const float share = float(ramp) * weight;
    k = Float4{k.x * share, k.y * share, k.z * share, k.w};
    SetGlobalRotation(skeleton, local, global, top, Multiply(k, global.transforms[uint32_t(top)].rotation));
}

void SolveTwoBoneLimb(const Skeleton& skeleton, int32_t top, int32_t middle, int32_t end, const Float4& goal,
                      float weight, SkeletonPose& local, SkeletonPose& global)
{
    // The incoming local rotations are kept because both blends at the end start from them, not
    // from the reset or bent joint.
    Float4 topRotation = local.transforms[uint32_t(top)].rotation;
    const Float4 middleRotation = local.transforms[uint32_t(middle)].rotation;

    // The middle joint reset to its bending plane.
    Float4 values;
    GetNodeLimitValues(values, skeleton, local, middle);
    values = Mul(values, Float4{kMiddleResetFactors[0], kMiddleResetFactors[1], kMiddleResetFactors[2],
                                kMiddleResetFactors[3]});
    SetNodeRotationFromLimitValues(skeleton, local, values, middle);
    ComputeGlobalPoseChain(skeleton, local, global, end, middle);

    // Bend to the goal's distance.
    Float4 t = Position(global, top), m = Position(global, middle), e = Position(global, end);
    const float a = Length(Sub(m, t)), b = Length(Sub(e, m)), c = Length(Sub(e, t));
    const float g = Length(Sub(goal, t));
    // _mm_set_ps lists the highest lane first, so lane 0 holds the angle for the present distance
    // c and lane 1 the one for the goal distance g. The upper lanes are unused.
    const __m128 angles = LawOfCosinesAngle(_mm_set_ps(0.0f, 0.0f, a, a), _mm_set_ps(0.0f, 0.0f, b, b),
                                            _mm_set_ps(0.0f, 0.0f, g, c));
    alignas(16) float angle[4];
    _mm_store_ps(angle, angles);
    const Float4 across = Cross(Sub(m, t), Sub(e, m));
    const float acrossLength = Length(across);
    const Float4 bendAxis = acrossLength > 0.0f ? Scale(across, 1.0f / acrossLength) : Float4{};
    // Turning the lower segment about this axis closes the joint, so the present angle less the
    // wanted one is the turn: 120 to 90 degrees gives +30. A straight limb has no such axis, and
    // the zero axis then adds no vector part.
    const Float4 bend = AxisRotation(bendAxis, angle[0] - angle[1]);
    SetGlobalRotation(skeleton, local, global, middle, Multiply(bend, global.transforms[uint32_t(middle)].rotation));

    Float4 bent = local.transforms[uint32_t(middle)].rotation;
    // q and -q are the same rotation, but a linear blend between opposite signs would pass near
    // zero or take the long way round.
    if (Dot4(bent, middleRotation) < 0.0f)
        bent = Negate(bent);
    local.transforms[uint32_t(middle)].rotation =
        NormalizeQuaternion(Add(middleRotation, Scale(Sub(bent, middleRotation), weight)));
    // The aim below must see the end where the blended bend leaves it, not where the full bend
    // would.
    ComputeGlobalPoseChain(skeleton, local, global, end, middle);

    // Aim the top joint at the goal.
    t = Position(global, top);
    e = Position(global, end);
    const Float4 arc = NormalizeQuaternion(ShortestArcUnnormalised(Sub(e, t), Sub(goal, t)));
    SetGlobalRotation(skeleton, local, global, top, Multiply(arc, global.transforms[uint32_t(top)].rotation));
    const Float4 aimed = local.transforms[uint32_t(top)].rotation;
    if (Dot4(topRotation, aimed) < 0.0f)
        topRotation = Negate(topRotation);
    const float rest = 1.0f - weight;
    float power = 0.0f;
    // The old rotation's share is (1 - weight) to the power kTopBlendExponent, with its logarithm
    // floored. At weight 1 the share stays 0, which avoids the logarithm of 0 and takes the aim
    // whole.
    if (rest > 0.0f)
        power = std::exp2(std::fmax(kTopBlendExponent * std::log2(rest), kTopBlendLog2Floor));
    local.transforms[uint32_t(top)].rotation = NormalizeQuaternion(Add(aimed, Scale(Sub(topRotation, aimed), power)));
}
