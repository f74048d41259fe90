/*
 * Converts a quaternion to three Euler angles in radians for a given rotation order. The order
 * picks which products form the middle angle's sine and the tangent ratios of the other two, one
 * four-lane Atan2 yields all angles, and a permutation moves them from order of application to
 * their output places. The quaternion must be of unit length, or s is no sine.
 */
#include "animation/pose/EulerKernel.h"

#include "animation/pose/KernelConstants.h"
#include "animation/pose/PoseSimd.h"
#include "math/Vector4.h"
#include "scene/transform/TransformEuler.h"

#include <cmath>

#include <emmintrin.h>

namespace
{
using posesimd::Atan2;

// The products every order's formulas are built from.
struct alignas(16) Products
{
    // Each row is written by one four-lane store, so the field order matters and the pads take the
    // unused fourth lane.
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
    // In every order a0 to a3 are the two products of s and the two of nL, with the w products in
    // a1 and a3; the signs of the gimbal case depend on that. For the default order, a quarter
    // turn about z gives s = 0, nL = 1 and dL = 0, so the applied-last angle is pi / 2.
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
    // Near s = 1 or -1 the outer ratios both approach 0 / 0 and only a combination of the two
    // angles is defined. Clamping the sine keeps 1 - s^2 from going negative through rounding.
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
    // The cap keeps the estimate finite when v is 0, and one Newton step then refines it. For s =
    // 0.6, v is 0.64, y about 1.25 and the tangent 0.75, whose arctangent is asin(0.6).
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
    // The order has to be the one the switch used, or angles land on the wrong axes.
    const Vector4 permuted =
        PermuteByRotationOrder(Vector4(arranged[0], arranged[1], arranged[2], arranged[3]), order);
    out->x = permuted.x;
    out->y = permuted.y;
    out->z = permuted.z;
    out->w = permuted.w;
    return out;
}
