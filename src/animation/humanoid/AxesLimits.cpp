#include "animation/humanoid/AxesLimits.h"

#include "animation/humanoid/HumanoidConstants.h"
#include "animation/humanoid/HumanoidMath.h"
#include "animation/pose/EulerKernel.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/PoseSimd.h"

#include <cmath>
#include <emmintrin.h>

using namespace humanoidmath;

namespace
{
inline __m128 Load(const Float4& v)
{
    return _mm_load_ps(&v.x);
}
inline Float4 Store(__m128 x)
{
    Float4 v;
    _mm_store_ps(&v.x, x);
    return v;
}

// sin(2 pi f) for f in [-1/4, 1/4] turns, the polynomial in f^2 evaluated in
// three independent pairs (a short dependency chain).
inline __m128 TurnSine(__m128 f)
{
    const __m128 f2 = _mm_mul_ps(f, f);
    const __m128 f4 = _mm_mul_ps(f2, f2);
    const __m128 f8 = _mm_mul_ps(f4, f4);
    auto pair = [f2](int i)
    {
        return _mm_add_ps(_mm_set1_ps(kTurnSineCoefficients[i]),
                          _mm_mul_ps(_mm_set1_ps(kTurnSineCoefficients[i + 1]), f2));
    };
    const __m128 p = _mm_add_ps(_mm_add_ps(pair(0), _mm_mul_ps(f4, pair(2))), _mm_mul_ps(f8, pair(4)));
    return _mm_mul_ps(p, f);
}

// Sine and cosine of half of each angle, the angle reduced into [-pi, pi)
// around zero with its sign kept; with clamp, the half angle is kept inside the
// bounds that keep its tangent finite.
inline void HalfAngleSineCosine(__m128 angles, bool clamp, __m128& sine, __m128& cosine)
{
    const __m128 signBits = _mm_set1_ps(-0.0f);
    const __m128 sign = _mm_and_ps(angles, signBits);
    const __m128 period = _mm_set1_ps(kAngleReductionPeriod);
    __m128 m = _mm_add_ps(_mm_andnot_ps(signBits, angles), _mm_set1_ps(kAngleReductionOffset));
    const __m128 turns = _mm_mul_ps(m, _mm_set1_ps(1.0f / kAngleReductionPeriod));
    // Past 2^23 a float has no fraction left (and the integer conversion would
    // overflow): the quotient is its own truncation.
    const __m128 big = _mm_cmpge_ps(turns, _mm_set1_ps(8388608.0f));
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(turns));
    const __m128 whole = _mm_or_ps(_mm_and_ps(big, turns), _mm_andnot_ps(big, truncated));
    m = _mm_sub_ps(m, _mm_mul_ps(whole, period));
    m = _mm_sub_ps(m, _mm_set1_ps(kAngleReductionOffset));
    m = _mm_xor_ps(m, sign);
    __m128 half = _mm_mul_ps(m, _mm_set1_ps(0.5f));
    if (clamp)
        half = _mm_min_ps(_mm_max_ps(half, _mm_set1_ps(kHalfAngleLowerBound)),
                          _mm_set1_ps(kHalfAngleUpperBound));
    const __m128 f = _mm_mul_ps(half, _mm_set1_ps(1.0f / kAngleReductionPeriod));
    sine = TurnSine(f);
    // The cosine is the sine a quarter turn on, folded back into the range.
    cosine = TurnSine(_mm_sub_ps(_mm_set1_ps(0.25f), _mm_andnot_ps(signBits, f)));
}

inline __m128 TanHalfAngle4(__m128 angles)
{
    __m128 sine, cosine;
    HalfAngleSineCosine(angles, true, sine, cosine);
    return _mm_div_ps(sine, cosine);
}

// The per-lane case table of the two limit scalings: multiply selects the
// products, otherwise the quotients.
inline __m128 ScaleByLimits(__m128 v, const SkeletonAxes& axes, bool multiply)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 lo = Load(axes.lowerLimits), hi = Load(axes.upperLimits);
    const __m128 negative = _mm_cmplt_ps(v, zero);
    const __m128 limit = _mm_or_ps(_mm_and_ps(negative, lo), _mm_andnot_ps(negative, hi));
    // The limit on the value's side as a magnitude: |lo| below zero, hi above.
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), limit);
    const __m128 rightSign = _mm_or_ps(_mm_and_ps(negative, _mm_cmplt_ps(lo, zero)),
                                       _mm_andnot_ps(negative, _mm_cmpgt_ps(hi, zero)));
    const __m128 isZero = _mm_cmpeq_ps(limit, zero);
    // The masked-off lanes divide by 1, so no lane divides by zero.
    const __m128 divisor =
        _mm_or_ps(_mm_and_ps(rightSign, magnitude), _mm_andnot_ps(rightSign, _mm_set1_ps(1.0f)));
    const __m128 scaled = multiply ? _mm_mul_ps(v, magnitude) : _mm_div_ps(v, divisor);
    const __m128 result = _mm_or_ps(_mm_and_ps(rightSign, scaled), _mm_andnot_ps(rightSign, v));
    return _mm_andnot_ps(isZero, result);
}

// The sign vector's negative lanes as sign bits.
inline __m128 SignFlips(const SkeletonAxes& axes)
{
    return _mm_and_ps(_mm_cmplt_ps(Load(axes.sign), _mm_setzero_ps()),
                      _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, INT32_MIN)));
}

// (2 atan x, 2 atan y, 2 atan z, 0) through the polynomial arc tangent.
inline __m128 TwiceArcTangent4(__m128 v)
{
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return _mm_and_ps(xyz, _mm_mul_ps(_mm_set1_ps(2.0f), posesimd::Atan(v)));
}

inline float GuardedW(float w, float guard)
{
    return std::fabs(w) < guard ? guard : w;
}
} // namespace

Float4 NormalizeToLimits(const Float4& value, const SkeletonAxes& axes)
{
    return Store(ScaleByLimits(Load(value), axes, false));
}

Float4 DenormalizeFromLimits(const Float4& value, const SkeletonAxes& axes)
{
    return Store(ScaleByLimits(Load(value), axes, true));
}

Float4 TanHalfAngle(const Float4& angles)
{
    return Store(TanHalfAngle4(Load(angles)));
}

Float4 TwiceArcTangent(const Float4& v)
{
    return Store(TwiceArcTangent4(Load(v)));
}

Float4 ToAxesFrame(const Float4& q, const SkeletonAxes& axes)
{
    return NormalizeQuaternion(Multiply(Multiply(Conjugate(axes.preRotation), q), axes.postRotation));
}

Float4 FromAxesFrame(const Float4& q, const SkeletonAxes& axes)
{
    return NormalizeQuaternion(Multiply(Multiply(axes.preRotation, q), Conjugate(axes.postRotation)));
}

Float4 QuaternionFromBasis(const Float4& x, const Float4& y, const Float4& z)
{
    // m[row][column] with the columns x, y, z.
    const float m00 = x.x, m10 = x.y, m20 = x.z;
    const float m01 = y.x, m11 = y.y, m21 = y.z;
    const float m02 = z.x, m12 = z.y, m22 = z.z;
    const float trace = m00 + m11 + m22;
    Float4 q;
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = Float4{(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    }
    else if (m00 > m11 && m00 > m22)
    {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = Float4{0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    }
    else if (m11 > m22)
    {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = Float4{(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    }
    else
    {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = Float4{(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return NormalizeQuaternion(q);
}

namespace
{
// The tangent components' split terms: t + t.x (0, t.z, t.y, 0) * signs, over
// (1, 1 + t.x^2, 1 + t.x^2, 1) when dividing; signs per kind (kind 1 takes
// (-, +) to split and (+, -) to join, kind 2 the reverse).
inline __m128 SplitTerms(__m128 t, int32_t kind, bool split)
{
    if (kind != 1 && kind != 2)
        return t;
    const bool minusFirst = (kind == 1) == split;
    const __m128 signs =
        minusFirst ? _mm_set_ps(0.0f, 1.0f, -1.0f, 0.0f) : _mm_set_ps(0.0f, -1.0f, 1.0f, 0.0f);
    const __m128 tx = _mm_shuffle_ps(t, t, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 swapped = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 sum = _mm_add_ps(t, _mm_mul_ps(_mm_mul_ps(tx, swapped), signs));
    if (!split)
        return sum;
    const __m128 across = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(tx, tx));
    const __m128 yz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, 0));
    return _mm_div_ps(sum, _mm_or_ps(_mm_and_ps(yz, across), _mm_andnot_ps(yz, _mm_set1_ps(1.0f))));
}
} // namespace

LimitValues RotationToLimitValues(const Float4& rotation, const SkeletonAxes& axes)
{
    const __m128 pre = Load(axes.preRotation), post = Load(axes.postRotation);
    const __m128 r = posesimd::Normalize(posesimd::QuaternionMultiply(
        posesimd::QuaternionMultiply(posesimd::Conjugate(pre), Load(rotation)), post));
    if (axes.kind == 3)
    {
        Float4 euler;
        QuaternionToEulerKernel(0, Store(r), &euler);
        euler.w = 0.0f;
        return NormalizeToLimits(euler, axes);
    }
    const __m128 w = _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 small =
        _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), w), _mm_set1_ps(kLimitRotationWGuard));
    const __m128 divisor =
        _mm_or_ps(_mm_and_ps(small, _mm_set1_ps(kLimitRotationWGuard)), _mm_andnot_ps(small, w));
    const __m128 t = _mm_div_ps(r, divisor);
    const __m128 angles = TwiceArcTangent4(_mm_xor_ps(SplitTerms(t, axes.kind, true), SignFlips(axes)));
    return Store(ScaleByLimits(angles, axes, false));
}

Float4 LimitValuesToRotation(const LimitValues& values, const SkeletonAxes& axes)
{
    if (axes.kind == 3)
    {
        __m128 sine, cosine;
        HalfAngleSineCosine(Load(values), false, sine, cosine);
        const Float4 s = Store(sine), c = Store(cosine);
        const Float4 q{c.y * s.x * c.z - s.y * c.x * s.z, c.y * s.x * s.z + s.y * c.x * c.z,
                       c.y * c.x * s.z - s.y * s.x * c.z, c.y * c.x * c.z + s.y * s.x * s.z};
        // FromAxesFrame in four lanes.
        const __m128 pre = Load(axes.preRotation), post = Load(axes.postRotation);
        return Store(posesimd::Normalize(
            posesimd::QuaternionMultiply(posesimd::QuaternionMultiply(pre, Load(q)), posesimd::Conjugate(post))));
    }
    const __m128 scaled = ScaleByLimits(Load(values), axes, true);
    // The tangent form (t, 1) times cx cy cz, the three half-angle cosines
    // (positive inside the clamp): the normalisation below takes the factor
    // out again, and no lane divides.
    __m128 sine, cosine;
    HalfAngleSineCosine(scaled, true, sine, cosine);
    sine = _mm_xor_ps(sine, SignFlips(axes));
    const __m128 others = _mm_mul_ps(_mm_shuffle_ps(cosine, cosine, _MM_SHUFFLE(3, 0, 2, 1)),
                                     _mm_shuffle_ps(cosine, cosine, _MM_SHUFFLE(3, 1, 0, 2)));
    __m128 xyz = _mm_mul_ps(sine, others);
    if (axes.kind == 1 || axes.kind == 2)
    {
        // t.x (0, t.z, t.y) scaled alike: s.x (0, s.z c.y, s.y c.z), signed by kind.
        const __m128 signs =
            axes.kind == 1 ? _mm_set_ps(0.0f, -1.0f, 1.0f, 0.0f) : _mm_set_ps(0.0f, 1.0f, -1.0f, 0.0f);
        const __m128 sx = _mm_shuffle_ps(sine, sine, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 swapped = _mm_shuffle_ps(sine, sine, _MM_SHUFFLE(3, 1, 2, 0));
        xyz = _mm_add_ps(xyz, _mm_mul_ps(_mm_mul_ps(sx, swapped), _mm_mul_ps(cosine, signs)));
    }
    const __m128 all = _mm_mul_ps(cosine, others);
    const __m128 wLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const __m128 p = _mm_or_ps(_mm_andnot_ps(wLane, xyz), _mm_and_ps(wLane, _mm_shuffle_ps(all, all, 0)));
    // The frame change is linear in p and keeps lengths, so normalising once
    // after it is normalising p first.
    const __m128 pre = Load(axes.preRotation), post = Load(axes.postRotation);
    return Store(posesimd::Normalize(
        posesimd::QuaternionMultiply(posesimd::QuaternionMultiply(pre, p), posesimd::Conjugate(post))));
}

const SkeletonAxes* GetNodeAxes(const Skeleton& skeleton, int32_t node)
{
    if (node < 0 || uint32_t(node) >= skeleton.nodeCount)
        return nullptr;
    const int32_t index = skeleton.nodes[uint32_t(node)].axes;
    if (index < 0 || uint32_t(index) >= skeleton.axesCount)
        return nullptr;
    return &skeleton.axes[uint32_t(index)];
}

void GetNodeLimitValues(Float4& out, const Skeleton& skeleton, const SkeletonPose& pose, int32_t node)
{
    const Float4& q = pose.transforms[uint32_t(node)].rotation;
    if (const SkeletonAxes* axes = GetNodeAxes(skeleton, node))
    {
        out = RotationToLimitValues(q, *axes);
        return;
    }
    const float w = GuardedW(q.w, kLimitRotationWGuard);
    out = Float4{q.x / w, q.y / w, q.z / w, 1.0f};
}

void SetNodeRotationFromLimitValues(const Skeleton& skeleton, SkeletonPose& pose, const Float4& values,
                                    int32_t node)
{
    const __m128 wLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const Float4 v =
        Store(_mm_or_ps(_mm_andnot_ps(wLane, Load(values)), _mm_and_ps(wLane, _mm_set1_ps(1.0f))));
    const SkeletonAxes* axes = GetNodeAxes(skeleton, node);
    pose.transforms[uint32_t(node)].rotation =
        axes ? LimitValuesToRotation(v, *axes) : NormalizeQuaternion(v);
}

namespace
{
// The unit x axis turned by the unit quaternion.
inline Float4 RotatedXAxis(const Float4& q)
{
    return Float4{2.0f * (q.w * q.w + q.x * q.x - 0.5f), 2.0f * (q.x * q.y + q.w * q.z),
                  2.0f * (q.x * q.z - q.w * q.y), 0.0f};
}
} // namespace

void AlignNodeAxis(const Skeleton& skeleton, const Float4& target, Float4& rotation, int32_t node)
{
    const SkeletonAxes* axes = GetNodeAxes(skeleton, node);
    if (!axes)
        return;
    const Float4 e = RotatedXAxis(NormalizeQuaternion(Multiply(rotation, axes->postRotation)));
    const Float4 h = RotatedXAxis(NormalizeQuaternion(Multiply(target, axes->postRotation)));
    const Float4 axis = Cross(e, h);
    const Float4 k{axis.x, axis.y, axis.z, Length(e) * Length(h) + Dot3(e, h)};
    rotation = NormalizeQuaternion(Multiply(k, rotation));
}

void AlignNodeAxisInPoses(const Skeleton& skeleton, const SkeletonPose& target, SkeletonPose& pose,
                          int32_t node)
{
    AlignNodeAxis(skeleton, target.transforms[uint32_t(node)].rotation,
                  pose.transforms[uint32_t(node)].rotation, node);
}
