#include "animation/pose/EulerKernel.h"

#include "animation/pose/KernelConstants.h"
#include "math/Vector4.h"
#include "scene/transform/TransformEuler.h"

#include <cmath>

#include <emmintrin.h>

namespace
{
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kPi = 3.14159265358979323846f;

// The reciprocal estimate with two Newton steps; where the refinement is not a
// number (r infinite) the raw estimate, so that 1/inf is 0.
inline __m128 Reciprocal(__m128 r)
{
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 e = _mm_rcp_ps(r);
    __m128 refined = _mm_mul_ps(e, _mm_sub_ps(two, _mm_mul_ps(r, e)));
    refined = _mm_mul_ps(refined, _mm_sub_ps(two, _mm_mul_ps(r, refined)));
    const __m128 isNumber = _mm_cmpord_ps(refined, refined);
    return _mm_or_ps(_mm_and_ps(isNumber, refined), _mm_andnot_ps(isNumber, e));
}

// arctan of r >= 0 (reduced to [0, 1] through 1/r).
inline __m128 AtanMagnitude(__m128 r)
{
    const __m128 above = _mm_cmpgt_ps(r, _mm_set1_ps(1.0f));
    const __m128 t = _mm_or_ps(_mm_and_ps(above, Reciprocal(r)), _mm_andnot_ps(above, r));
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 t4 = _mm_mul_ps(t2, t2);
    const __m128 t6 = _mm_mul_ps(t4, t2);
    const __m128 t8 = _mm_mul_ps(t4, t4);
    const __m128 t10 = _mm_mul_ps(t8, t2);
    const __m128 t12 = _mm_mul_ps(t8, t4);
    __m128 sum = _mm_set1_ps(kAtanCoefficients[0]);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[1]), t2));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[2]), t4));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[3]), t6));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[4]), t8));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[5]), t10));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(kAtanCoefficients[6]), t12));
    const __m128 p = _mm_mul_ps(t, sum);
    const __m128 complement = _mm_sub_ps(_mm_set1_ps(kHalfPi), p);
    return _mm_or_ps(_mm_and_ps(above, complement), _mm_andnot_ps(above, p));
}

// atan2(n, d) in every lane, in (-pi, pi].
inline __m128 Atan2(__m128 n, __m128 d)
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    // 0/0 gives 0 rather than a non-number.
    const __m128 r = _mm_max_ps(_mm_andnot_ps(signBit, _mm_div_ps(n, d)), _mm_setzero_ps());
    __m128 p = AtanMagnitude(r);
    const __m128 negativeD = _mm_cmplt_ps(d, _mm_setzero_ps());
    p = _mm_or_ps(_mm_and_ps(negativeD, _mm_sub_ps(_mm_set1_ps(kPi), p)), _mm_andnot_ps(negativeD, p));
    return _mm_xor_ps(p, _mm_and_ps(n, signBit));
}

// The products every order's formulas are built from.
struct alignas(16) Products
{
    float xy2, yz2, zx2, pad0;
    float wx2, wy2, wz2, pad1;
    float xx, yy, zz, ww;
};
} // namespace

Float4* QuaternionToEulerKernel(int order, const Float4& quaternion, Float4* out)
{
    alignas(16) Products k;
    {
        const __m128 q = _mm_load_ps(&quaternion.x);
        const __m128 two = _mm_set1_ps(2.0f);
        const __m128 yzxw = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 wwww = _mm_shuffle_ps(q, q, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_store_ps(&k.xy2, _mm_mul_ps(two, _mm_mul_ps(q, yzxw)));
        _mm_store_ps(&k.wx2, _mm_mul_ps(two, _mm_mul_ps(wwww, q)));
        _mm_store_ps(&k.xx, _mm_mul_ps(q, q));
    }
    const float xx = k.xx, yy = k.yy, zz = k.zz, ww = k.ww;
    // s: the middle angle's sine; (nL, dL) the applied-last angle, (nF, dF) the
    // applied-first one; a0..a3 the products of the gimbal case.
    float s, nL, dL, nF, dF, a0, a1, a2, a3;
    switch (order)
    {
    case 1:
        s = k.xy2 + k.wz2;
        nL = k.wy2 - k.zx2, dL = ww + xx - yy - zz;
        nF = k.wx2 - k.yz2, dF = ww - xx + yy - zz;
        a0 = k.xy2, a1 = k.wz2, a2 = k.zx2, a3 = k.wy2;
        break;
    case 2:
        s = k.wz2 - k.xy2;
        nL = k.yz2 + k.wx2, dL = ww - xx + yy - zz;
        nF = k.zx2 + k.wy2, dF = ww + xx - yy - zz;
        a0 = k.xy2, a1 = k.wz2, a2 = k.yz2, a3 = k.wx2;
        break;
    case 3:
        s = k.yz2 + k.wx2;
        nL = k.wz2 - k.xy2, dL = ww - xx + yy - zz;
        nF = k.wy2 - k.zx2, dF = ww - xx - yy + zz;
        a0 = k.xy2, a1 = k.wz2, a2 = k.yz2, a3 = k.wx2;
        break;
    case 4:
        s = k.wx2 - k.yz2;
        nL = k.zx2 + k.wy2, dL = ww - xx - yy + zz;
        nF = k.xy2 + k.wz2, dF = ww - xx + yy - zz;
        a0 = k.zx2, a1 = k.wy2, a2 = k.yz2, a3 = k.wx2;
        break;
    case 5:
        s = k.zx2 + k.wy2;
        nL = k.wx2 - k.yz2, dL = ww - xx - yy + zz;
        nF = k.wz2 - k.xy2, dF = ww + xx - yy - zz;
        a0 = k.zx2, a1 = k.wy2, a2 = k.yz2, a3 = k.wx2;
        break;
    default:
        s = k.wy2 - k.zx2;
        nL = k.xy2 + k.wz2, dL = ww + xx - yy - zz;
        nF = k.yz2 + k.wx2, dF = ww - xx - yy + zz;
        a0 = k.zx2, a1 = k.wy2, a2 = k.xy2, a3 = k.wz2;
        break;
    }
    __m128 sine = _mm_set1_ps(s);
    if (!(s * s < kEulerKernelGimbalThreshold))
    {
        // The applied-last angle is 0; the applied-first one takes the whole turn.
        sine = _mm_min_ps(_mm_max_ps(sine, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
        const __m128 a = _mm_set_ps(a3, a2, a1, a0);
        const __m128 squares = _mm_mul_ps(_mm_mul_ps(a, a), _mm_set_ps(1.0f, -1.0f, 1.0f, -1.0f));
        alignas(16) float sq[4];
        _mm_store_ps(sq, squares);
        nF = 2.0f * (a0 * a3 + a1 * a2);
        dF = (sq[0] + sq[1]) + (sq[2] + sq[3]);
        nL = 0.0f;
        dL = 1.0f;
    }
    // asin(s) = atan(s / sqrt(1 - s^2)), with a capped reciprocal square root.
    const __m128 v = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(sine, sine));
    __m128 y = _mm_min_ps(_mm_rsqrt_ps(v), _mm_set1_ps(kRsqrtEstimateCap));
    y = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), y),
                   _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(v, _mm_mul_ps(y, y))));
    const __m128 middleTangent = _mm_mul_ps(sine, y);
    // Lanes: applied-first, middle, applied-last, applied-last.
    const __m128 middleLane = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, 0));
    const __m128 numerators = _mm_or_ps(_mm_and_ps(middleLane, middleTangent),
                                        _mm_andnot_ps(middleLane, _mm_set_ps(nL, nL, 0.0f, nF)));
    const __m128 angles = Atan2(numerators, _mm_set_ps(dL, dL, 1.0f, dF));
    alignas(16) float arranged[4];
    _mm_store_ps(arranged, angles);
    const Vector4 permuted =
        PermuteByRotationOrder(Vector4(arranged[0], arranged[1], arranged[2], arranged[3]), order);
    out->x = permuted.x;
    out->y = permuted.y;
    out->z = permuted.z;
    out->w = permuted.w;
    return out;
}
