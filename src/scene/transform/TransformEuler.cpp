#include "scene/transform/TransformEuler.h"

#include "scene/transform/Transform.h"

#include <cmath>
#include <cstdint>

#include <emmintrin.h>

namespace
{
// sign pattern of the second product vector by order: q = P + sign * Q with
// P = (sx cy cz, cx sy cz, cx cy sz, cx cy cz), Q = (cx sy sz, sx cy sz, sx sy cz, sx sy sz)
// of the half angles.
constexpr float kEulerSigns[6][4] = {
    {-1, 1, -1, 1}, {1, 1, -1, -1}, {-1, -1, 1, 1}, {-1, 1, 1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1},
};
// The axes applied first, in the middle and last, by order.
constexpr int kEulerAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

constexpr int ValidOrder(int order)
{
    return uint32_t(order) <= 5 ? order : 0;
}

constexpr float kPiOver4 = 0.78539816339744830962f;
constexpr float kPiOver2 = 1.57079632679489661923f;
constexpr float kPi = 3.14159265358979323846f;
// pi / 4 split so that the range reduction keeps its precision.
constexpr float kReduce1 = 0.78515625f;
constexpr float kReduce2 = 2.4187564849853515625e-4f;
constexpr float kReduce3 = 3.77489497744594108e-8f;

// atan of |x| <= 1 after reduction to |x| <= tan(pi/8).
inline float AtanReduced(float x)
{
    float offset = 0.0f;
    if (x > 0.41421356f)
    {
        offset = kPiOver4;
        x = (x - 1.0f) / (x + 1.0f);
    }
    const float z = x * x;
    return offset +
           ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) *
                z * x +
            x);
}
} // namespace

namespace
{
// All four lanes at once, without branches: the quadrant's swaps and signs are masks.
inline void SinCosPs(__m128 a, __m128& sineOut, __m128& cosineOut)
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 magnitude = _mm_andnot_ps(signBit, a);
    // The octant, rounded up to even: the remainder lies in [-pi/4, pi/4].
    __m128i j = _mm_cvttps_epi32(_mm_mul_ps(magnitude, _mm_set1_ps(1.0f / kPiOver4)));
    j = _mm_add_epi32(j, _mm_and_si128(j, _mm_set1_epi32(1)));
    const __m128 y = _mm_cvtepi32_ps(j);
    __m128 r = _mm_sub_ps(magnitude, _mm_mul_ps(y, _mm_set1_ps(kReduce1)));
    r = _mm_sub_ps(r, _mm_mul_ps(y, _mm_set1_ps(kReduce2)));
    r = _mm_sub_ps(r, _mm_mul_ps(y, _mm_set1_ps(kReduce3)));
    const __m128 z = _mm_mul_ps(r, r);
    __m128 sp = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-1.9515295891e-4f), z), _mm_set1_ps(8.3321608736e-3f));
    sp = _mm_add_ps(_mm_mul_ps(sp, z), _mm_set1_ps(-1.6666654611e-1f));
    const __m128 sn = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(sp, z), r), r);
    __m128 cp =
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.443315711809948e-5f), z), _mm_set1_ps(-1.388731625493765e-3f));
    cp = _mm_add_ps(_mm_mul_ps(cp, z), _mm_set1_ps(4.166664568298827e-2f));
    const __m128 cs = _mm_add_ps(
        _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(cp, z), z), _mm_mul_ps(_mm_set1_ps(0.5f), z)), _mm_set1_ps(1.0f));
    const __m128i quadrant = _mm_and_si128(_mm_srli_epi32(j, 1), _mm_set1_epi32(3));
    const __m128 swap =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    __m128 sine = _mm_or_ps(_mm_and_ps(swap, cs), _mm_andnot_ps(swap, sn));
    __m128 cosine = _mm_or_ps(_mm_and_ps(swap, sn), _mm_andnot_ps(swap, cs));
    // Cosine negative in quadrants 1 and 2, sine in 2 and 3; the sine takes the angle's sign.
    const __m128i two = _mm_set1_epi32(2);
    const __m128 cosineNegative = _mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(quadrant, _mm_set1_epi32(1)), two), two));
    const __m128 sineNegative = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(quadrant, two), two));
    cosine = _mm_xor_ps(cosine, _mm_and_ps(cosineNegative, signBit));
    sine = _mm_xor_ps(sine, _mm_and_ps(sineNegative, signBit));
    sine = _mm_xor_ps(sine, _mm_and_ps(a, signBit));
    sineOut = sine;
    cosineOut = cosine;
}
} // namespace

void SinCos4(const float (&angles)[4], float (&sines)[4], float (&cosines)[4])
{
    __m128 sine, cosine;
    SinCosPs(_mm_loadu_ps(angles), sine, cosine);
    _mm_storeu_ps(sines, sine);
    _mm_storeu_ps(cosines, cosine);
}

float ApproxAtan2(float y, float x)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    if (ax == 0.0f && ay == 0.0f)
        return 0.0f;
    float angle = ay <= ax ? AtanReduced(ay / ax) : kPiOver2 - AtanReduced(ax / ay);
    if (x < 0.0f)
        angle = kPi - angle;
    return y < 0.0f ? -angle : angle;
}

Quaternion EulerToQuaternionByOrder(int order, const Vector3& radians)
{
    // The half angles' sines and cosines in registers; P and Q as products of
    // lane-wise picks: P = (sx, cx, cx, cx)(cy, sy, cy, cy)(cz, cz, sz, cz),
    // Q = (cx, sx, sx, sx)(sy, cy, sy, sy)(sz, sz, cz, sz).
    __m128 s, c;
    SinCosPs(_mm_mul_ps(_mm_set_ps(0.0f, radians.z, radians.y, radians.x), _mm_set1_ps(0.5f)), s, c);
    const __m128 sx = _mm_shuffle_ps(s, s, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 cx = _mm_shuffle_ps(c, c, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 sy = _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 cy = _mm_shuffle_ps(c, c, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 sz = _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 cz = _mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 lane0 = _mm_castsi128_ps(_mm_set_epi32(0, 0, 0, -1));
    const __m128 lane1 = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, 0));
    const __m128 lane2 = _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, 0));
    const auto pick = [](__m128 mask, __m128 a, __m128 b)
    { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
    const __m128 p = _mm_mul_ps(_mm_mul_ps(pick(lane0, sx, cx), pick(lane1, sy, cy)), pick(lane2, sz, cz));
    const __m128 q = _mm_mul_ps(_mm_mul_ps(pick(lane0, cx, sx), pick(lane1, cy, sy)), pick(lane2, cz, sz));
    const __m128 result = _mm_add_ps(p, _mm_mul_ps(_mm_loadu_ps(kEulerSigns[ValidOrder(order)]), q));
    Quaternion out;
    _mm_storeu_ps(&out.x, result);
    return out;
}

void QuaternionToEulerByOrder(int order, Vector3& out, const Quaternion& q)
{
    order = ValidOrder(order);
    // The rotation matrix from the products of the components, formed once.
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, ww = q.w * q.w;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    const float m[3][3] = {{ww + xx - yy - zz, 2 * (xy - wz), 2 * (xz + wy)},
                           {2 * (xy + wz), ww - xx + yy - zz, 2 * (yz - wx)},
                           {2 * (xz - wy), 2 * (yz + wx), ww - xx - yy + zz}};
    const int i = kEulerAxes[order][0];
    const int j = kEulerAxes[order][1];
    const int k = kEulerAxes[order][2];
    // Cyclic sequences (X, Y, Z and its rotations) are even.
    const float e = (order & 1) ? -1.0f : 1.0f;
    float s = -e * m[k][i];
    float first, middle, last;
    if (s * s < kEulerGimbalThreshold)
    {
        middle = ApproxAtan2(s, std::sqrt(1.0f - s * s));
        first = ApproxAtan2(e * m[k][j], m[k][k]);
        last = ApproxAtan2(e * m[j][i], m[i][i]);
    }
    else
    {
        // Gimbal lock: the last axis takes no turn and the first one carries the
        // rest: Rj^T M is then the first axis's rotation, whose sine and cosine
        // sit at fixed places.
        s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
        const float cj = std::sqrt(1.0f - s * s);
        middle = ApproxAtan2(s, cj);
        last = 0.0f;
        const int a = (i + 1) % 3;
        const int b = (i + 2) % 3;
        const int ja = (j + 1) % 3;
        const int jb = (j + 2) % 3;
        float n[3][3];
        for (int col = 0; col < 3; ++col)
        {
            n[j][col] = m[j][col];
            n[ja][col] = cj * m[ja][col] + s * m[jb][col];
            n[jb][col] = cj * m[jb][col] - s * m[ja][col];
        }
        first = ApproxAtan2(n[b][a], n[a][a]);
    }
    const Vector4 applied(first, middle, last, 0.0f);
    const Vector4 xyz = PermuteByRotationOrder(applied, order);
    out = Vector3(xyz.x, xyz.y, xyz.z);
}

// ---- transforms -----------------------------------------------------------------------------------

bool TransformTree::SetLocalEulerAngles(int32_t slot, const Vector3& degrees, int order)
{
    return SetLocalRotation(slot, EulerToQuaternionByOrder(order, degrees * kDegreesToRadians));
}

bool TransformTree::RotateAroundWorldAxis(int32_t slot, const Vector3& axis, float radians)
{
    const float lengthSquared = Dot(axis, axis);
    // A zero axis leaves the rotation as it is (a round trip through the world
    // rotation would not give back the same bits).
    if (!(lengthSquared > kRotationAxisTolerance))
        return false;
    Quaternion turn = Quaternion::Identity();
    {
        // A fast reciprocal square root refined once, never above the exact one's scale.
        float inverse = 1.0f / std::sqrt(lengthSquared);
        inverse = inverse * (1.5f - 0.5f * lengthSquared * inverse * inverse);
        const Vector3 v = axis * (inverse * radians * 0.5f);
        const float length = std::sqrt(Dot(v, v));
        if (length > 0.0f)
        {
            const float angles[4] = {length, 0, 0, 0};
            float s[4], c[4];
            SinCos4(angles, s, c);
            const Vector3 u = v * (s[0] / length);
            turn = Quaternion(u.x, u.y, u.z, c[0]);
        }
    }
    return SetLocalRotation(slot, WorldRotationToLocal(slot, turn * GetWorldRotation(slot)));
}

void Transform::SetLocalEulerAngles(const Vector3& degrees, int order)
{
    NotifyChanged(Tree().SetLocalEulerAngles(m_Slot, degrees, order), kTransformRotationChanged);
}

Vector3 Transform::GetLocalEulerAngles(int order) const
{
    Vector3 radians;
    QuaternionToEulerByOrder(order, radians, GetLocalRotation());
    return radians * kRadiansToDegrees;
}

void Transform::RotateInParentSpace(const Vector3& axis, float radians)
{
    const float lengthSquared = Dot(axis, axis);
    if (!(lengthSquared > kRotationAxisTolerance))
        return;
    const float angles[4] = {radians * 0.5f, 0, 0, 0};
    float s[4], c[4];
    SinCos4(angles, s, c);
    const Vector3 u = axis * (s[0] / std::sqrt(lengthSquared));
    TransformTree& tree = Tree();
    NotifyChanged(
        tree.SetLocalRotation(m_Slot, Quaternion(u.x, u.y, u.z, c[0]) * tree.GetLocalRotation(m_Slot)),
        kTransformRotationChanged);
}

void Transform::RotateAroundWorldAxis(const Vector3& axis, float radians)
{
    NotifyChanged(Tree().RotateAroundWorldAxis(m_Slot, axis, radians), kTransformRotationChanged);
}
