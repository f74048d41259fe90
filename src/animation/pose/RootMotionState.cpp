/*
 * Mixes root motion states and converts between their velocities and the movement of one step. A
 * weighted mix runs ClearForAccumulation, then Accumulate for each source, then Complete with the
 * sum of the weights; until Complete has run, the rotations are unnormalised sums. Lerp and
 * CopyFrom work on two states directly. All calls of one mix need the same motion, body and mask
 * arguments, since these choose the fields touched. The velocity conversions depend on the state's
 * deltaTime, which the mixing functions leave alone.
 */
#include "animation/pose/RootMotionState.h"

#include "animation/pose/KernelConstants.h"
#include "animation/pose/PoseSimd.h"

#include <cmath>
#include <initializer_list>

using namespace posesimd;

namespace
{

// The groups of fields a mix touches, worked out in one place so that copying, summing, completing
// and interpolating agree on them.
struct Parts
{
    bool motion, target, goal0, goal1, horizontal;
};

Parts SelectParts(bool motion, bool body, const BodyPoseMask& mask)
{
    // The root bit counts only with body. Body and that bit select motion and target even when the
    // motion argument is false; motion alone selects the motion group without the target.
    const bool root = body && BodyPoseMask::Test(mask, BodyPoseMask::kRootBit);
    return Parts{motion || root, root, body && BodyPoseMask::HasFootGoal0(mask), body && BodyPoseMask::HasFootGoal1(mask),
                 body};
}

// x, y, z += w·source, the fourth lane kept.
void AddWeighted(Float4& a, const Float4& b, float w)
{
    Store(a, _mm_add_ps(Load(a), _mm_and_ps(XyzMask(), _mm_mul_ps(_mm_set1_ps(w), Load(b)))));
}
void AddWeighted(Float3& a, const Float3& b, float w)
{
    Store(a, _mm_add_ps(Load(a), _mm_and_ps(XyzMask(), _mm_mul_ps(_mm_set1_ps(w), Load(b)))));
}

// A += w·q, negated when q points away from A.
void AddAligned(Float4& a, const Float4& q, float w)
{
    const __m128 qa = Load(q), aa = Load(a);
    // q and -q are the same rotation, but their sum cancels. With a.w = 0.5, q.w = -1 and w = 0.5,
    // a plain sum gives 0; with the sign flipped it gives 1.
    Store(a, _mm_add_ps(aa, _mm_xor_ps(_mm_mul_ps(_mm_set1_ps(w), qa), OppositeSign(qa, aa))));
}

// Translation and rotation; scales are not accumulated.
void AccumulateTransform(TRSTransform& a, const TRSTransform& b, float w)
{
    AddWeighted(a.translation, b.translation, w);
    AddAligned(a.rotation, b.rotation, w);
}

// m is the share of weight that no source supplied. If nothing was accumulated, the rotation is
// all zero and m is 1, so the identity comes out instead of a zero vector being normalised.
void CompleteRotation(Float4& rotation, float m)
{
    AddAligned(rotation, kIdentityRotation, m);
    Store(rotation, Normalize(Load(rotation)));
}

// Works on all four lanes, unlike AddWeighted, which masks the last one out.
template <class V> void LerpVector(V& a, const V& b, float t)
{
    const __m128 x = Load(a);
    Store(a, _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(Load(b), x), _mm_set1_ps(t))));
}

void LerpTransform(TRSTransform& a, const TRSTransform& b, float t)
{
    LerpVector(a.translation, b.translation, t);
    LerpVector(a.scale, b.scale, t);
    const __m128 from = Load(a.rotation);
    // Brings b's rotation to the same side as a's, so that the blend takes the shorter way round.
    // The straight blend leaves unit length and is normalised afterwards.
    const __m128 to = _mm_xor_ps(Load(b.rotation), OppositeSign(Load(b.rotation), from));
    Store(a.rotation, Normalize(_mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), _mm_set1_ps(t)))));
}

float Larger(float a, float b)
{
    return a > b ? a : b;
}

// arctan(t) / t on [0, 1].
float ArcTangentRatio(float t)
{
    // The ratio is even in t, so a polynomial in t squared suffices. Returning the ratio rather
    // than the arc tangent spares callers a division by t, which may be 0.
    const float t2 = t * t;
    float r = kAtanCoefficients[6];
    for (int k = 5; k >= 0; --k)
        r = r * t2 + kAtanCoefficients[k];
    return r;
}

} // namespace

float ScalarArcTangent(float t)
{
    const float a = std::fabs(t);
    // Above 1 the identity atan(a) = pi/2 - atan(1/a) keeps the polynomial's argument within [0,
    // 1]. For t = -2, the ratio at 0.5 times 0.5 is 0.4636, h is 1.1071, and the sign restored
    // below gives -1.1071.
    const float h = a <= 1.0f ? a * ArcTangentRatio(a) : kHalfPi - ArcTangentRatio(1.0f / a) / a;
    return t < 0.0f ? -h : h;
}

void ScalarSineCosine(float angle, float& sine, float& cosine)
{
    // Nearest multiple of pi, then the polynomials on [-pi/2, pi/2].
    const float k = std::nearbyint(angle * (1.0f / 3.14159265f));
    // Pi is subtracted in two parts to keep digits that a single float product would lose. For an
    // angle of 4, k is 1 and r is about 0.8584.
    const float r = (angle - k * kPiHigh) - k * kPiLow;
    const float r2 = r * r;
    float s = kHalfTurnSineCoefficients[4];
    for (int i = 3; i >= 0; --i)
        s = s * r2 + kHalfTurnSineCoefficients[i];
    float c = kHalfTurnCosineCoefficients[5];
    for (int i = 4; i >= 0; --i)
        c = c * r2 + kHalfTurnCosineCoefficients[i];
    // The leading terms r and 1 stay outside the polynomials, so an angle of 0 gives exactly 0 and
    // 1.
    sine = r + r * r2 * s;
    cosine = 1.0f + r2 * c;
    // Each half turn flips both signs, so only an odd k matters. For the angle 4, 0.7568 and
    // 0.6536 become -0.7568 and -0.6536.
    if (int64_t(k) & 1)
    {
        sine = -sine;
        cosine = -cosine;
    }
}

void RootMotionState::Reset(RootMotionState& state)
{
    state = RootMotionState{};
}

void RootMotionState::ClearForAccumulation(RootMotionState& state)
{
    // The assignment below would reset deltaTime, and the conversions still need it after the mix.
    const float deltaTime = state.deltaTime;
    state = RootMotionState{};
    state.deltaTime = deltaTime;
    // An identity left in these rotations would enter the sum as an extra source of weight 1.
    // Scales can stay at 1, because Accumulate never adds to them.
    for (TRSTransform* t : {&state.bodyTransform, &state.motionTransform, &state.motionStart, &state.motionStop,
                            &state.firstGoalDelta, &state.secondGoalDelta, &state.targetTransform})
        t->rotation = Float4{0.0f, 0.0f, 0.0f, 0.0f};
}

// Fields of groups that are not selected keep the destination's values.
void RootMotionState::CopyFrom(RootMotionState& destination, const RootMotionState& source, bool motion, bool body,
                               const BodyPoseMask& mask)
{
    const Parts parts = SelectParts(motion, body, mask);
    if (parts.motion)
    {
        destination.velocity = source.velocity;
        destination.angularVelocity = source.angularVelocity;
        destination.keepHeightWeight = source.keepHeightWeight;
        destination.bodyTransform = source.bodyTransform;
        destination.motionTransform = source.motionTransform;
        destination.motionStart = source.motionStart;
        destination.motionStop = source.motionStop;
    }
    if (parts.target)
        destination.targetTransform = source.targetTransform;
    if (parts.goal0)
    {
        destination.firstGoalDelta = source.firstGoalDelta;
        destination.firstGoalSpeed = source.firstGoalSpeed;
        destination.firstGoalAngularSpeed = source.firstGoalAngularSpeed;
    }
    if (parts.goal1)
    {
        destination.secondGoalDelta = source.secondGoalDelta;
        destination.secondGoalSpeed = source.secondGoalSpeed;
        destination.secondGoalAngularSpeed = source.secondGoalAngularSpeed;
    }
    if (parts.horizontal)
        destination.horizontalWeight = source.horizontalWeight;
}

void RootMotionState::Accumulate(RootMotionState& a, const RootMotionState& source, float w, bool motion, bool body,
                                 const BodyPoseMask& mask)
{
    const Parts parts = SelectParts(motion, body, mask);
    if (parts.motion)
    {
        AddWeighted(a.velocity, source.velocity, w);
        AddWeighted(a.angularVelocity, source.angularVelocity, w);
        a.keepHeightWeight += w * source.keepHeightWeight;
        AccumulateTransform(a.bodyTransform, source.bodyTransform, w);
        AccumulateTransform(a.motionTransform, source.motionTransform, w);
        AccumulateTransform(a.motionStart, source.motionStart, w);
        AccumulateTransform(a.motionStop, source.motionStop, w);
    }
    if (parts.target)
        AccumulateTransform(a.targetTransform, source.targetTransform, w);
    if (parts.goal0)
    {
        AccumulateTransform(a.firstGoalDelta, source.firstGoalDelta, w);
        // Goal speeds take the maximum, whatever the weight: 2 mixed with 5 at weight 0.1 gives 5.
        // Complete therefore has nothing to divide here.
        a.firstGoalSpeed = Larger(a.firstGoalSpeed, source.firstGoalSpeed);
        a.firstGoalAngularSpeed = Larger(a.firstGoalAngularSpeed, source.firstGoalAngularSpeed);
    }
    if (parts.goal1)
    {
        AccumulateTransform(a.secondGoalDelta, source.secondGoalDelta, w);
        a.secondGoalSpeed = Larger(a.secondGoalSpeed, source.secondGoalSpeed);
        a.secondGoalAngularSpeed = Larger(a.secondGoalAngularSpeed, source.secondGoalAngularSpeed);
    }
    if (parts.horizontal)
        a.horizontalWeight += w * source.horizontalWeight;
}

// Only the two scalar weights are divided by the sum; velocities and translations stay as summed,
// so a missing share counts as no movement. One source at weight 0.5 with keepHeightWeight 1 ends
// with keepHeightWeight 1, half its velocity, and rotations joined by 0.5 of the identity.
void RootMotionState::Complete(RootMotionState& state, bool motion, bool body, const BodyPoseMask& mask,
                               float weightSum)
{
    const Parts parts = SelectParts(motion, body, mask);
    if (parts.motion && weightSum > 0.0f)
        state.keepHeightWeight /= weightSum;
    float m = 1.0f - weightSum;
    // Weights adding up to more than 1 must not subtract identity: a sum of 1.5 gives -0.5,
    // clamped to 0.
    m = m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
    if (parts.motion)
        for (TRSTransform* t : {&state.bodyTransform, &state.motionTransform, &state.motionStart, &state.motionStop})
            CompleteRotation(t->rotation, m);
    if (parts.target)
        CompleteRotation(state.targetTransform.rotation, m);
    if (parts.goal0)
        CompleteRotation(state.firstGoalDelta.rotation, m);
    if (parts.goal1)
        CompleteRotation(state.secondGoalDelta.rotation, m);
    if (body && weightSum > 0.0f)
        state.horizontalWeight /= weightSum;
}

void RootMotionState::Lerp(RootMotionState& a, const RootMotionState& b, float t, bool motion, bool body,
                           const BodyPoseMask& mask)
{
    // Copying gives b's exact values and also replaces the goal speeds, which below 1 become the
    // larger of the two. A negative t is not clamped.
    if (t >= 1.0f)
    {
        CopyFrom(a, b, motion, body, mask);
        return;
    }
    const Parts parts = SelectParts(motion, body, mask);
    if (parts.motion)
    {
        LerpVector(a.velocity, b.velocity, t);
        LerpVector(a.angularVelocity, b.angularVelocity, t);
        a.keepHeightWeight += (b.keepHeightWeight - a.keepHeightWeight) * t;
        LerpTransform(a.bodyTransform, b.bodyTransform, t);
        LerpTransform(a.motionTransform, b.motionTransform, t);
        LerpTransform(a.motionStart, b.motionStart, t);
        LerpTransform(a.motionStop, b.motionStop, t);
    }
    if (parts.target)
        LerpTransform(a.targetTransform, b.targetTransform, t);
    if (parts.goal0)
    {
        LerpTransform(a.firstGoalDelta, b.firstGoalDelta, t);
        a.firstGoalSpeed = Larger(a.firstGoalSpeed, b.firstGoalSpeed);
        a.firstGoalAngularSpeed = Larger(a.firstGoalAngularSpeed, b.firstGoalAngularSpeed);
    }
    if (parts.goal1)
    {
        LerpTransform(a.secondGoalDelta, b.secondGoalDelta, t);
        a.secondGoalSpeed = Larger(a.secondGoalSpeed, b.secondGoalSpeed);
        a.secondGoalAngularSpeed = Larger(a.secondGoalAngularSpeed, b.secondGoalAngularSpeed);
    }
    if (parts.horizontal)
        a.horizontalWeight += (b.horizontalWeight - a.horizontalWeight) * t;
}

void RootMotionState::DisplacementFromVelocity(Float4& out, const RootMotionState& state)
{
    Store(out, _mm_mul_ps(_mm_set1_ps(state.deltaTime), Load(state.velocity)));
}

void RootMotionState::VelocityFromDisplacement(RootMotionState& state, const Float3& translation)
{
    // A step of no duration has no defined velocity; zero is stored rather than the result of a
    // division by 0.
    if (state.deltaTime == 0.0f)
        state.velocity = Float4{};
    else
        Store(state.velocity, _mm_div_ps(Load(translation), _mm_set1_ps(state.deltaTime)));
}

// deltaTime must be set beforehand, as both conversions divide by it. The delta's scale is not
// kept.
void RootMotionState::VelocitiesFromDelta(RootMotionState& state, const TRSTransform& delta)
{
    VelocityFromDisplacement(state, delta.translation);
    state.angularVelocity = AngularVelocityFromRotation(state, delta.rotation);
}

// With a deltaTime of 0 this yields no displacement and the identity rotation.
void RootMotionState::DeltaFromVelocities(TRSTransform& out, const RootMotionState& state)
{
    Float4 displacement;
    DisplacementFromVelocity(displacement, state);
    out.translation = Float3{displacement.x, displacement.y, displacement.z, displacement.w};
    out.rotation = RotationFromAngularVelocity(state);
    out.scale = kIdentityScale;
}

Float4 RotationFromAngularVelocity(const RootMotionState& state)
{
    const float d = state.deltaTime;
    const Float4& w = state.angularVelocity;
    const float rx = d * w.x, ry = d * w.y, rz = d * w.z;
    const float theta = std::sqrt(rx * rx + ry * ry + rz * rz);
    // Without this exit, the division by theta below would be 0 / 0.
    if (theta == 0.0f)
        return kIdentityRotation;
    float s, c;
    ScalarSineCosine(0.5f * theta, s, c);
    // Dividing by theta makes the rotation vector a unit axis, which the half-angle sine then
    // scales. Angular velocity x = 2 over 0.5 seconds gives theta 1 and the quaternion (0.4794, 0,
    // 0, 0.8776).
    const float f = s / theta;
    return Float4{f * rx, f * ry, f * rz, c};
}

Float4 AngularVelocityFromRotation(const RootMotionState& state, const Float4& rotation)
{
    const float d = state.deltaTime;
    Float4 q = ToFloat4(Normalize(Load(rotation)));
    // q and -q are one rotation; the half angle below is taken from a
    // non-negative w, so the axis must come from that sign too.
    if (q.w < 0.0f)
        q = Float4{-q.x, -q.y, -q.z, -q.w};
    // v is the sine of the half angle. With w made non-negative, the angle found is at most half a
    // turn, so a larger turn comes back as the shorter one the other way.
    const float v = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (d == 0.0f || v == 0.0f)
        return Float4{};
    // Rounding may put v just above 1.
    const float c2 = 1.0f - v * v;
    const float c = std::sqrt(c2 > 0.0f ? c2 : 0.0f);
    // The smaller of v and c is divided by the larger, which keeps the ratio's argument within [0,
    // 1]. c may be 0 only in the first branch, where it is not a divisor.
    const float h = v > c ? kHalfPi - c / v * ArcTangentRatio(c / v) : v / c * ArcTangentRatio(v / c);
    // Doubles the half angle, makes the axis unit length and divides by the time. For (0.4794, 0,
    // 0, 0.8776) over 0.5 seconds, h is 0.5, f about 4.172 and x comes back as 2.
    const float f = kHalfAngleToAngle * h / v / d;
    return Float4{f * q.x, f * q.y, f * q.z, 0.0f};
}

// Each component is converted on its own and stays between -pi and pi; an input of 1 gives pi/2.
Float4 HalfTangentToAngles(const Float4& v)
{
    return Float4{kHalfAngleToAngle * ScalarArcTangent(v.x), kHalfAngleToAngle * ScalarArcTangent(v.y),
                  kHalfAngleToAngle * ScalarArcTangent(v.z), 0.0f};
}
