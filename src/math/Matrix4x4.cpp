/*
 * Builds, combines and inverts 4x4 column-major matrices and applies them to arrays of vectors;
 * the translation sits in elements 12 to 14. SetTR and SetTRS lay down a quaternion rotation
 * first, then add position and scale. Inverse takes the affine route when the bottom row is
 * exactly 0, 0, 0, 1 and a block-wise adjugate otherwise, while Invert eliminates with pivoting;
 * on a singular matrix each returns false with out zeroed. The projections look down -z and map
 * depth to -1 at the near plane and +1 at the far one. The array transforms share one strided SIMD
 * loop and do no divide by w.
 */
#include "math/Matrix4x4.h"

#include "math/Matrix3x3.h"
#include "math/MathTolerances.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <emmintrin.h>
#include <xmmintrin.h>

Matrix4x4& Matrix4x4::SetIdentity()
{
    // The diagonal of a column-major 4x4 lies at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        m_Data[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return *this;
}

Matrix4x4& Matrix4x4::SetZero()
{
    for (float& v : m_Data)
        v = 0.0f;
    return *this;
}

Matrix4x4& Matrix4x4::FromMatrix3x3(const Matrix3x3& m)
{
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
        Get(3, c) = 0.0f;
    }
    m_Data[12] = m_Data[13] = m_Data[14] = 0.0f;
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::SetAxes(const Vector3& x, const Vector3& y, const Vector3& z)
{
    return SetAxesAndPosition(Vector3::Zero, x, y, z);
}

Matrix4x4& Matrix4x4::SetRows(const Vector3& a, const Vector3& b, const Vector3& c)
{
    // The loop fills only the upper 3x3, so the identity supplies the zero translation and the
    // bottom row. The result is the transpose of what SetAxes builds from the same vectors.
    SetIdentity();
    for (int i = 0; i < 3; ++i)
    {
        Get(0, i) = a[i];
        Get(1, i) = b[i];
        Get(2, i) = c[i];
    }
    return *this;
}

Matrix4x4& Matrix4x4::SetAxesAndPosition(const Vector3& position, const Vector3& x, const Vector3& y,
                                         const Vector3& z)
{
    const Vector3* columns[4] = {&x, &y, &z, &position};
    for (int c = 0; c < 4; ++c)
    {
        m_Data[c * 4] = columns[c]->x;
        m_Data[c * 4 + 1] = columns[c]->y;
        m_Data[c * 4 + 2] = columns[c]->z;
        m_Data[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
    }
    return *this;
}

Matrix4x4& Matrix4x4::SetLookAt(const Vector3& eye, const Vector3& target, const Vector3& up)
{
    const Vector3 forward = Normalize(target - eye);
    const Vector3 side = Normalize(Cross(forward, up));
    // Already unit length, since side and forward are unit and perpendicular. When up is parallel
    // to target - eye, the cross product for side vanishes and gives no direction.
    const Vector3 upward = Cross(side, forward);
    const Vector3 rows[3] = {side, upward, -forward};
    for (int r = 0; r < 3; ++r)
    {
        Get(r, 0) = rows[r].x;
        Get(r, 1) = rows[r].y;
        Get(r, 2) = rows[r].z;
        // Rotating p - eye equals rotating p and subtracting the rotated eye. With eye (0, 0, 5),
        // target at the origin and up (0, 1, 0), row 2 is (0, 0, 1) and its last element -5, so
        // the target lands at z = -5.
        Get(r, 3) = -Dot(rows[r], eye);
        Get(3, r) = 0.0f;
    }
    Get(3, 3) = 1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::SetTranslate(const Vector3& v)
{
    SetIdentity();
    m_Data[12] = v.x;
    m_Data[13] = v.y;
    m_Data[14] = v.z;
    return *this;
}

Matrix4x4& Matrix4x4::SetScale(const Vector3& v)
{
    SetIdentity();
    m_Data[0] = v.x;
    m_Data[5] = v.y;
    m_Data[10] = v.z;
    return *this;
}

Matrix4x4& Matrix4x4::Scale(const Vector3& v)
{
    // Multiplies by diag(v, 1) on the right, so the scale acts before the existing transform. The
    // bottom row is scaled as well, which keeps the result right for projective matrices.
    for (int r = 0; r < 4; ++r)
    {
        m_Data[r] *= v.x;
        m_Data[4 + r] *= v.y;
        m_Data[8 + r] *= v.z;
    }
    return *this;
}

Matrix4x4& Matrix4x4::Translate(const Vector3& v)
{
    // Multiplies by a translation on the right: v is in the matrix's local space and passes
    // through its first three columns. Only the last column changes, so the columns read here stay
    // intact through the loop.
    for (int r = 0; r < 4; ++r)
        m_Data[12 + r] += m_Data[r] * v.x + m_Data[4 + r] * v.y + m_Data[8 + r] * v.z;
    return *this;
}

Matrix4x4& Matrix4x4::MultiplyInPlace(const Matrix4x4& other)
{
    // A separate target keeps *this and other unchanged while the product is formed, also when
    // both are the same matrix.
    Matrix4x4 temporary;
    MultiplySimd(*this, other, temporary);
    *this = temporary;
    return *this;
}

void MultiplyAffine(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out)
{
    // Both bottom rows are taken as 0, 0, 0, 1 without a check, so a projection matrix must not
    // come through here. The local array lets out be the same matrix as a or b.
    float result[16];
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 3; ++r)
        {
            float sum = a.Get(r, 0) * b.Get(0, c) + a.Get(r, 1) * b.Get(1, c) + a.Get(r, 2) * b.Get(2, c);
            // The implied 1 at the bottom of b's last column brings in a's translation; the other
            // columns have 0 there.
            if (c == 3)
                sum += a.Get(r, 3);
            result[c * 4 + r] = sum;
        }
        result[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
    }
    std::memcpy(out.m_Data, result, sizeof(result));
}

float Matrix4x4::Determinant() const
{
    const float* m = m_Data;
    const float m00 = m[0], m01 = m[4], m02 = m[8], m03 = m[12];
    const float m10 = m[1], m11 = m[5], m12 = m[9], m13 = m[13];
    const float m20 = m[2], m21 = m[6], m22 = m[10], m23 = m[14];
    const float m30 = m[3], m31 = m[7], m32 = m[11], m33 = m[15];
    // Full expansion over the 24 permutations, with no assumption about the bottom row.
    return m03 * m12 * m21 * m30 - m02 * m13 * m21 * m30 - m03 * m11 * m22 * m30 + m01 * m13 * m22 * m30 +
           m02 * m11 * m23 * m30 - m01 * m12 * m23 * m30 - m03 * m12 * m20 * m31 + m02 * m13 * m20 * m31 +
           m03 * m10 * m22 * m31 - m00 * m13 * m22 * m31 - m02 * m10 * m23 * m31 + m00 * m12 * m23 * m31 +
           m03 * m11 * m20 * m32 - m01 * m13 * m20 * m32 - m03 * m10 * m21 * m32 + m00 * m13 * m21 * m32 +
           m01 * m10 * m23 * m32 - m00 * m11 * m23 * m32 - m02 * m11 * m20 * m33 + m01 * m12 * m20 * m33 +
           m02 * m10 * m21 * m33 - m00 * m12 * m21 * m33 - m01 * m10 * m22 * m33 + m00 * m11 * m22 * m33;
}

// Gauss-Jordan on the 4 x 8 system [M | I]. Rows move by pointer; pivots are the
// larger magnitude compared bottom-up and must be non-zero exactly.
bool Matrix4x4::Invert(Matrix4x4& out) const
{
    // Working on a copy lets out be *this: out is written only on failure or after the last step.
    float rows[4][8];
    for (int i = 0; i < 4; ++i)
    {
        for (int c = 0; c < 4; ++c)
        {
            rows[i][c] = m_Data[c * 4 + i];
            rows[i][4 + c] = i == c ? 1.0f : 0.0f;
        }
    }
    float* r0 = rows[0];
    float* r1 = rows[1];
    float* r2 = rows[2];
    float* r3 = rows[3];
    auto magnitude = [](float v) { return std::fabs(static_cast<double>(v)); };
    auto fail = [&out] {
        out.SetZero();
        return false;
    };

    // Bubbles the largest magnitude of column 0 up to r0; on a tie the rows stay put. Magnitudes
    // 1, 3, 2, 5 in r0 to r3 become 5, 1, 3, 2. Changing this order changes which pivots are used
    // and so the rounding of the result.
    if (magnitude(r3[0]) > magnitude(r2[0]))
        std::swap(r3, r2);
    if (magnitude(r2[0]) > magnitude(r1[0]))
        std::swap(r2, r1);
    if (magnitude(r1[0]) > magnitude(r0[0]))
        std::swap(r1, r0);
    if (r0[0] == 0.0f)
        return fail();

    // Column 0 of the lower rows would become zero and is not read again, so the loops start at
    // column 1.
    float m1 = r1[0] / r0[0], m2 = r2[0] / r0[0], m3 = r3[0] / r0[0];
    for (int c = 1; c < 4; ++c)
    {
        const float s = r0[c];
        r1[c] -= m1 * s;
        r2[c] -= m2 * s;
        r3[c] -= m3 * s;
    }
    for (int c = 4; c < 8; ++c)
    {
        const float s = r0[c];
        // A zero in the pivot row would subtract nothing. At this point the right half of r0 is
        // still a row of the identity, so three of its four columns are skipped.
        if (s != 0.0f)
        {
            r1[c] -= m1 * s;
            r2[c] -= m2 * s;
            r3[c] -= m3 * s;
        }
    }

    // r0 is settled; only the three remaining rows compete for the second pivot.
    if (magnitude(r3[1]) > magnitude(r2[1]))
        std::swap(r3, r2);
    if (magnitude(r2[1]) > magnitude(r1[1]))
        std::swap(r2, r1);
    if (r1[1] == 0.0f)
        return fail();

    m2 = r2[1] / r1[1];
    m3 = r3[1] / r1[1];
    for (int c = 2; c < 4; ++c)
    {
        r2[c] -= m2 * r1[c];
        r3[c] -= m3 * r1[c];
    }
    for (int c = 4; c < 8; ++c)
    {
        const float s = r1[c];
        if (s != 0.0f)
        {
            r2[c] -= m2 * s;
            r3[c] -= m3 * s;
        }
    }

    if (magnitude(r3[2]) > magnitude(r2[2]))
        std::swap(r3, r2);
    if (r2[2] == 0.0f)
        return fail();

    m3 = r3[2] / r2[2];
    for (int c = 3; c < 8; ++c)
        r3[c] -= m3 * r2[c];

    // The last row has no other to swap with, so a zero here means the matrix is singular.
    if (r3[3] == 0.0f)
        return fail();

    // Back substitution runs from the last row up, each row using the finished ones below it. Only
    // the right half is updated: the left half would end as the identity, and its entries are
    // still needed as factors.
    float s = 1.0f / r3[3];
    for (int c = 4; c < 8; ++c)
        r3[c] *= s;

    m2 = r2[3];
    s = 1.0f / r2[2];
    for (int c = 4; c < 8; ++c)
        r2[c] = s * (r2[c] - r3[c] * m2);
    m1 = r1[3];
    for (int c = 4; c < 8; ++c)
        r1[c] -= r3[c] * m1;
    float m0 = r0[3];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r3[c] * m0;

    m1 = r1[2];
    s = 1.0f / r1[1];
    for (int c = 4; c < 8; ++c)
        r1[c] = s * (r1[c] - r2[c] * m1);
    m0 = r0[2];
    for (int c = 4; c < 8; ++c)
        r0[c] -= r2[c] * m0;

    m0 = r0[1];
    s = 1.0f / r0[0];
    for (int c = 4; c < 8; ++c)
        r0[c] = s * (r0[c] - r1[c] * m0);

    // Read through the pointers, not rows[], because the swaps reordered only the pointers. The
    // right half has gone through the same exchanges, so the row behind r0 is row 0 of the
    // inverse.
    const float* result[4] = {r0, r1, r2, r3};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m_Data[c * 4 + r] = result[r][4 + c];
    return true;
}

namespace
{

// Four-lane helpers of the block inverse below: lanes picked from one vector
// or from two.
#define GANNET_INVERSE_MASK(x, y, z, w) ((x) | ((y) << 2) | ((z) << 4) | ((w) << 6))
// The cast to integer lanes only reinterprets the bits; it lets a one-operand shuffle be used on
// floats.
#define GANNET_INVERSE_SWIZZLE(v, x, y, z, w)                                                                     \
    _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), GANNET_INVERSE_MASK(x, y, z, w)))
#define GANNET_INVERSE_SHUFFLE(a, b, x, y, z, w) _mm_shuffle_ps(a, b, GANNET_INVERSE_MASK(x, y, z, w))

// 2 x 2 blocks stored as four lanes by rows: a * b, adj(a) * b and a * adj(b).
__m128 InverseBlockMultiply(__m128 a, __m128 b)
{
    // With a = (a0, a1, a2, a3) as rows (a0, a1) and (a2, a3), lane 0 comes to a0 * b0 + a1 * b2.
    return _mm_add_ps(_mm_mul_ps(a, GANNET_INVERSE_SWIZZLE(b, 0, 3, 0, 3)),
                      _mm_mul_ps(GANNET_INVERSE_SWIZZLE(a, 1, 0, 3, 2), GANNET_INVERSE_SWIZZLE(b, 2, 1, 2, 1)));
}
__m128 InverseBlockAdjugateMultiply(__m128 a, __m128 b)
{
    // adj(a) is (a3, -a1, -a2, a0), so lane 0 comes to a3 * b0 - a1 * b2. The minus signs are
    // folded into the subtraction.
    return _mm_sub_ps(_mm_mul_ps(GANNET_INVERSE_SWIZZLE(a, 3, 3, 0, 0), b),
                      _mm_mul_ps(GANNET_INVERSE_SWIZZLE(a, 1, 1, 2, 2), GANNET_INVERSE_SWIZZLE(b, 2, 3, 0, 1)));
}
__m128 InverseBlockMultiplyAdjugate(__m128 a, __m128 b)
{
    // Here adj(b) is folded in the same way: lane 0 is a0 * b3 - a1 * b2.
    return _mm_sub_ps(_mm_mul_ps(a, GANNET_INVERSE_SWIZZLE(b, 3, 0, 3, 0)),
                      _mm_mul_ps(GANNET_INVERSE_SWIZZLE(a, 1, 0, 3, 2), GANNET_INVERSE_SWIZZLE(b, 2, 1, 2, 1)));
}

} // namespace

// The adjugate over the determinant, in 2 x 2 blocks four lanes wide. The
// storage's columns go in as rows: the inverse of the transpose is the
// transpose of the inverse, so the columns of the inverse come out.
bool Matrix4x4::Inverse(Matrix4x4& out) const
{
    // The exact comparison sends any other bottom row, however close, to the general path. The two
    // paths judge singularity differently: InvertAffine compares the squared determinant with a
    // tolerance, the code below tests for exactly zero.
    if (Get(3, 0) == 0.0f && Get(3, 1) == 0.0f && Get(3, 2) == 0.0f && Get(3, 3) == 1.0f)
        return InvertAffine(out);
    // All sixteen elements are loaded before anything is stored, so out may be *this.
    const __m128 r0 = _mm_loadu_ps(m_Data), r1 = _mm_loadu_ps(m_Data + 4), r2 = _mm_loadu_ps(m_Data + 8),
                 r3 = _mm_loadu_ps(m_Data + 12);
    // The blocks are [a b; c d]: a holds the first two lanes of r0 and r1, b their last two, and c
    // and d the same for r2 and r3.
    const __m128 a = _mm_movelh_ps(r0, r1), b = _mm_movehl_ps(r1, r0);
    const __m128 c = _mm_movelh_ps(r2, r3), d = _mm_movehl_ps(r3, r2);
    // One pass gives all four 2 x 2 determinants, in the order a, b, c, d. Lane 0 is r0[0] * r1[1]
    // - r0[1] * r1[0].
    const __m128 blockDeterminants =
        _mm_sub_ps(_mm_mul_ps(GANNET_INVERSE_SHUFFLE(r0, r2, 0, 2, 0, 2), GANNET_INVERSE_SHUFFLE(r1, r3, 1, 3, 1, 3)),
                   _mm_mul_ps(GANNET_INVERSE_SHUFFLE(r0, r2, 1, 3, 1, 3), GANNET_INVERSE_SHUFFLE(r1, r3, 0, 2, 0, 2)));
    const __m128 detA = GANNET_INVERSE_SWIZZLE(blockDeterminants, 0, 0, 0, 0);
    const __m128 detB = GANNET_INVERSE_SWIZZLE(blockDeterminants, 1, 1, 1, 1);
    const __m128 detC = GANNET_INVERSE_SWIZZLE(blockDeterminants, 2, 2, 2, 2);
    const __m128 detD = GANNET_INVERSE_SWIZZLE(blockDeterminants, 3, 3, 3, 3);
    // dc = adj(d) * c and ab = adj(a) * b are shared by the four result blocks and by the
    // determinant.
    const __m128 dc = InverseBlockAdjugateMultiply(d, c);
    const __m128 ab = InverseBlockAdjugateMultiply(a, b);
    // x, y, z and w are the adjugates of the inverse's blocks, not yet divided by the determinant:
    // x is top left, y top right, z bottom left and w bottom right. The signs and the final
    // shuffles turn each one back.
    __m128 x = _mm_sub_ps(_mm_mul_ps(detD, a), InverseBlockMultiply(b, dc));
    __m128 w = _mm_sub_ps(_mm_mul_ps(detA, d), InverseBlockMultiply(c, ab));
    __m128 y = _mm_sub_ps(_mm_mul_ps(detB, c), InverseBlockMultiplyAdjugate(d, ab));
    __m128 z = _mm_sub_ps(_mm_mul_ps(detC, b), InverseBlockMultiplyAdjugate(a, dc));
    // Trace of ab * dc: the swizzle pairs ab1 with dc2 and ab2 with dc1, and the two additions sum
    // the lanes. The whole determinant is then detA * detD + detB * detC minus this trace.
    __m128 trace = _mm_mul_ps(ab, GANNET_INVERSE_SWIZZLE(dc, 0, 2, 1, 3));
    trace = _mm_add_ps(trace, GANNET_INVERSE_SWIZZLE(trace, 2, 3, 0, 1));
    trace = _mm_add_ps(trace, GANNET_INVERSE_SWIZZLE(trace, 1, 0, 3, 2));
    const __m128 determinant = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(detA, detD), _mm_mul_ps(detB, detC)), trace);
    const float value = _mm_cvtss_f32(determinant);
    if (value == 0.0f)
    {
        out.SetZero();
        return false;
    }
    // A determinant of exactly 1 needs no division.
    const __m128 signs = _mm_setr_ps(1.0f, -1.0f, -1.0f, 1.0f);
    // The alternating signs are half of the 2 x 2 adjugate; the exchange of its diagonal happens
    // in the stores.
    const __m128 scale = value == 1.0f ? signs : _mm_div_ps(signs, determinant);
    x = _mm_mul_ps(x, scale);
    y = _mm_mul_ps(y, scale);
    z = _mm_mul_ps(z, scale);
    w = _mm_mul_ps(w, scale);
    // Lanes 3 and 1 form the first row of each block's adjugate, lanes 2 and 0 the second. The
    // first store thus writes x3, x1, y3, y1, with the signs already applied.
    _mm_storeu_ps(out.m_Data, GANNET_INVERSE_SHUFFLE(x, y, 3, 1, 3, 1));
    _mm_storeu_ps(out.m_Data + 4, GANNET_INVERSE_SHUFFLE(x, y, 2, 0, 2, 0));
    _mm_storeu_ps(out.m_Data + 8, GANNET_INVERSE_SHUFFLE(z, w, 3, 1, 3, 1));
    _mm_storeu_ps(out.m_Data + 12, GANNET_INVERSE_SHUFFLE(z, w, 2, 0, 2, 0));
    return true;
}

#undef GANNET_INVERSE_MASK
#undef GANNET_INVERSE_SWIZZLE
#undef GANNET_INVERSE_SHUFFLE

bool Matrix4x4::InvertAffine(Matrix4x4& out) const
{
    // The upper 3x3 and the translation are copied first, so out may be *this. The bottom row is
    // not read: it is taken as 0, 0, 0, 1.
    const float a00 = Get(0, 0), a01 = Get(0, 1), a02 = Get(0, 2);
    const float a10 = Get(1, 0), a11 = Get(1, 1), a12 = Get(1, 2);
    const float a20 = Get(2, 0), a21 = Get(2, 1), a22 = Get(2, 2);
    const Vector3 translation = GetPosition();

    // Positive and negative terms summed apart, then added.
    float positive = 0.0f, negative = 0.0f, term;
    term = a00 * a11 * a22;
    (term >= 0.0f ? positive : negative) += term;
    term = a01 * a12 * a20;
    (term >= 0.0f ? positive : negative) += term;
    term = a02 * a10 * a21;
    (term >= 0.0f ? positive : negative) += term;
    term = -a02 * a11 * a20;
    (term >= 0.0f ? positive : negative) += term;
    term = -a01 * a10 * a22;
    (term >= 0.0f ? positive : negative) += term;
    term = -a00 * a12 * a21;
    (term >= 0.0f ? positive : negative) += term;
    const float det = positive + negative;

    // Squaring lets mirrored matrices with a negative determinant through, and the negated >= also
    // rejects NaN. The limit is a determinant of about 3.2e-13: a uniform scale of 1e-4 gives a
    // square near 1e-24 and passes, while 1e-5 gives 1e-30 and counts as singular.
    if (!(det * det >= kAffineDeterminantEpsilon))
    {
        out.SetZero();
        return false;
    }

    const float inv = 1.0f / det;
    // Cofactors in transposed order, column by column, so r[c * 3 + row] is element (row, c) of
    // the inverse.
    float r[9];
    r[0] = (a11 * a22 - a12 * a21) * inv; // (0, 0)
    r[1] = -(a10 * a22 - a12 * a20) * inv; // (1, 0)
    r[2] = (a10 * a21 - a11 * a20) * inv; // (2, 0)
    r[3] = -(a01 * a22 - a02 * a21) * inv; // (0, 1)
    r[4] = (a00 * a22 - a02 * a20) * inv; // (1, 1)
    r[5] = -(a00 * a21 - a01 * a20) * inv; // (2, 1)
    r[6] = (a01 * a12 - a02 * a11) * inv; // (0, 2)
    r[7] = -(a00 * a12 - a02 * a10) * inv; // (1, 2)
    r[8] = (a00 * a11 - a01 * a10) * inv; // (2, 2)

    for (int c = 0; c < 3; ++c)
    {
        for (int row = 0; row < 3; ++row)
            out.m_Data[c * 4 + row] = r[c * 3 + row];
        out.m_Data[c * 4 + 3] = 0.0f;
    }
    // Undoing p -> M * p + t gives M^-1 * p - M^-1 * t, so the new translation is the old one
    // through the inverted 3x3, negated.
    for (int row = 0; row < 3; ++row)
        out.m_Data[12 + row] =
            -(r[row] * translation.x + r[3 + row] * translation.y + r[6 + row] * translation.z);
    out.m_Data[15] = 1.0f;
    return true;
}

Matrix4x4& Matrix4x4::Transpose()
{
    std::swap(m_Data[1], m_Data[4]);
    std::swap(m_Data[2], m_Data[8]);
    std::swap(m_Data[3], m_Data[12]);
    std::swap(m_Data[6], m_Data[9]);
    std::swap(m_Data[7], m_Data[13]);
    std::swap(m_Data[11], m_Data[14]);
    return *this;
}

bool Matrix4x4::IsIdentity(float tolerance) const
{
    for (int i = 0; i < 16; ++i)
    {
        const float identity = (i % 5 == 0) ? 1.0f : 0.0f;
        // The negated comparison makes a NaN element fail instead of passing as identity.
        if (!(std::fabs(m_Data[i] - identity) <= tolerance))
            return false;
    }
    return true;
}

bool Matrix4x4::ApproximatelyEqual(const Matrix4x4& a, const Matrix4x4& b, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m_Data[i] - b.m_Data[i]) <= tolerance))
            return false;
    return true;
}

Matrix4x4& Matrix4x4::SetPerspective(float fovY, float aspect, float zNear, float zFar)
{
    // Half the field of view, from degrees to radians: 90 becomes 45 / 360 * 2 * pi = pi / 4,
    // whose cotangent is 1. At 0 degrees the sine is zero and the cotangent has no finite value.
    const double angle = fovY * 0.5 / 360.0 * 2.0 * 3.14159265358979323846;
    const float cotangent = static_cast<float>(std::cos(angle) / std::sin(angle));
    SetPerspectiveCotan(cotangent, zNear, zFar);
    // Must follow SetPerspectiveCotan, which puts the same cotangent on both axes. An aspect of 2
    // halves the x scale, so twice the width fits.
    m_Data[0] = cotangent / aspect;
    return *this;
}

Matrix4x4& Matrix4x4::SetPerspectiveCotan(float cotangent, float zNear, float zFar)
{
    SetZero();
    const float depth = zNear - zFar;
    m_Data[0] = cotangent;
    m_Data[5] = cotangent;
    // With zNear = 1 and zFar = 3 this is -2 and element 14 is -3. At z = -1 clip z is -1 and w is
    // 1, giving depth -1; at z = -3 both are 3, giving 1. Equal planes would divide by zero.
    m_Data[10] = (zNear + zFar) / depth;
    m_Data[11] = -1.0f;
    m_Data[14] = 2.0f * zNear * zFar / depth;
    return *this;
}

Matrix4x4& Matrix4x4::SetFrustum(float left, float right, float top, float bottom, float zNear, float zFar)
{
    SetZero();
    // The window edges are measured on the near plane. Top comes before bottom in the parameters
    // here, while SetOrtho takes bottom first.
    m_Data[0] = 2.0f * zNear / (right - left);
    m_Data[8] = (right + left) / (right - left);
    m_Data[5] = 2.0f * zNear / (top - bottom);
    m_Data[9] = (top + bottom) / (top - bottom);
    m_Data[10] = -(zFar + zNear) / (zFar - zNear);
    m_Data[14] = -2.0f * zFar * zNear / (zFar - zNear);
    m_Data[11] = -1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::SetOrtho(float left, float right, float bottom, float top, float zNear, float zFar)
{
    SetZero();
    // Each axis is scaled and shifted so that its range becomes -1 to 1. With left = 0 and right =
    // 4 the scale is 0.5 and the shift -1, so x = 4 maps to 1. w stays 1.
    m_Data[0] = 2.0f / (right - left);
    m_Data[12] = -(right + left) / (right - left);
    m_Data[5] = 2.0f / (top - bottom);
    m_Data[13] = -(top + bottom) / (top - bottom);
    m_Data[10] = -2.0f / (zFar - zNear);
    m_Data[14] = -(zFar + zNear) / (zFar - zNear);
    m_Data[15] = 1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::AdjustDepthRange(float previousNear, float zNear, float zFar)
{
    // A bottom row of 0, 0, 0, 1 marks an orthographic matrix, whose window does not depend on
    // depth; replacing the two z terms is enough.
    if (m_Data[3] == 0.0f && m_Data[7] == 0.0f && m_Data[11] == 0.0f && m_Data[15] == 1.0f)
    {
        m_Data[10] = -2.0f / (zFar - zNear);
        m_Data[14] = -(zFar + zNear) / (zFar - zNear);
        return *this;
    }
    // Reverses SetFrustum: element 0 is 2 * near / width and element 8 is 2 * right / width - 1.
    // The edges must be read out before SetFrustum clears the matrix.
    const float width = 2.0f * previousNear / m_Data[0];
    const float height = 2.0f * previousNear / m_Data[5];
    const float right = (m_Data[8] + 1.0f) * 0.5f * width;
    const float left = right - width;
    const float top = (m_Data[9] + 1.0f) * 0.5f * height;
    const float bottom = top - height;
    // The window shrinks or grows with the near plane, which keeps the viewing angles. From
    // previousNear = 1 and element 0 = 1 the edges are -1 and 1; for zNear = 0.5 they become -0.5
    // and 0.5, and element 0 is 1 again. previousNear must not be zero.
    const float k = zNear / previousNear;
    return SetFrustum(left * k, right * k, top * k, bottom * k, zNear, zFar);
}

Matrix4x4& Matrix4x4::SetTR(const Vector3& position, const Quaternion& rotation)
{
    // The rotation goes in first, so that the position written afterwards stands.
    QuaternionToMatrix4x4(rotation, *this);
    m_Data[12] = position.x;
    m_Data[13] = position.y;
    m_Data[14] = position.z;
    return *this;
}

Matrix4x4& Matrix4x4::SetTRS(const Vector3& position, const Quaternion& rotation, const Vector3& scale)
{
    SetTR(position, rotation);
    // Scaling the columns after the rotation gives T * R * S, so scale acts first, along the local
    // axes. The position column is left alone.
    for (int r = 0; r < 3; ++r)
    {
        m_Data[r] *= scale.x;
        m_Data[4 + r] *= scale.y;
        m_Data[8 + r] *= scale.z;
    }
    return *this;
}

Matrix4x4& Matrix4x4::SetTRInverse(const Vector3& position, const Quaternion& rotation)
{
    // The conjugate is the inverse rotation only for a unit quaternion.
    QuaternionToMatrix4x4(Conjugate(rotation), *this);
    // The inverse moves by -position rotated by the inverse rotation, so the rotation has to be in
    // *this before this call. Adding below relies on the translation still being zero.
    const Vector3 t = MultiplyVector3(-position);
    m_Data[12] += t.x;
    m_Data[13] += t.y;
    m_Data[14] += t.z;
    return *this;
}

int ClassifyMatrixScale(const Matrix4x4& m, float tolerance)
{
    // Only axis lengths are compared, so neither skew nor mirroring shows in the result. The first
    // test uses squared lengths to avoid the square roots.
    const float lengths[3] = {m.GetAxis(0).SqrMagnitude(), m.GetAxis(1).SqrMagnitude(),
                              m.GetAxis(2).SqrMagnitude()};
    const float smallest = std::min({lengths[0], lengths[1], lengths[2]});
    const float largest = std::max({lengths[0], lengths[1], lengths[2]});
    if (smallest >= 1.0f - tolerance && largest <= 1.0f + tolerance)
        return kMatrixNoScale;
    // Zero is excluded before the division, so a collapsed axis counts as non-uniform. For a
    // tolerance of 0.01, axis lengths 2, 2, 2 give a ratio of 1 and are uniform, while 2, 2, 3
    // give 1.5 and are not.
    if (smallest != 0.0f && std::sqrt(largest) / std::sqrt(smallest) < 1.0f + tolerance)
        return kMatrixUniformScale;
    return kMatrixNonUniformScale;
}

namespace {

template <bool kPoints>
void TransformStrided(const Matrix4x4& m, const void* in, size_t inStride, void* out, size_t outStride,
                      size_t count)
{
    // Strides are in bytes, and kPoints decides at compile time whether the translation column is
    // added. The unaligned loads place no 16-byte alignment demand on the matrix.
    const __m128 c0 = _mm_loadu_ps(m.m_Data);
    const __m128 c1 = _mm_loadu_ps(m.m_Data + 4);
    const __m128 c2 = _mm_loadu_ps(m.m_Data + 8);
    const __m128 c3 = kPoints ? _mm_loadu_ps(m.m_Data + 12) : _mm_setzero_ps();
    const char* source = static_cast<const char*>(in);
    char* target = static_cast<char*>(out);

    auto transform = [&](const float* p) {
        // Sums the columns weighted by x, y and z. Only three floats are read from each record,
        // and the fourth lane of the sum is dropped by store.
        __m128 r = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p[0])), _mm_mul_ps(c1, _mm_set1_ps(p[1])));
        r = _mm_add_ps(r, _mm_mul_ps(c2, _mm_set1_ps(p[2])));
        return kPoints ? _mm_add_ps(r, c3) : r;
    };
    // Writes x, y and z only: a fourth float would land on the next record.
    auto store = [](char* destination, __m128 v) {
        // The low half writes x and y; movehl then brings z down to lane 0 for the single store.
        _mm_storel_pi(reinterpret_cast<__m64*>(destination), v);
        _mm_store_ss(reinterpret_cast<float*>(destination) + 2, _mm_movehl_ps(v, v));
    };

    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        // All four are read before any is written, so in may equal out.
        const __m128 r0 = transform(reinterpret_cast<const float*>(source));
        const __m128 r1 = transform(reinterpret_cast<const float*>(source + inStride));
        const __m128 r2 = transform(reinterpret_cast<const float*>(source + 2 * inStride));
        const __m128 r3 = transform(reinterpret_cast<const float*>(source + 3 * inStride));
        store(target, r0);
        store(target + outStride, r1);
        store(target + 2 * outStride, r2);
        store(target + 3 * outStride, r3);
        source += 4 * inStride;
        target += 4 * outStride;
    }
    // Handles the records left over from the blocks of four: a count of 6 takes one block and two
    // single steps, and a count of 0 does nothing.
    for (; i < count; ++i)
    {
        store(target, transform(reinterpret_cast<const float*>(source)));
        source += inStride;
        target += outStride;
    }
}

} // namespace

void TransformDirections(const Matrix4x4& m, const Vector3* in, Vector3* out, size_t count)
{
    // Tightly packed vectors are the strided case with the vector size as both strides. Lengths
    // follow the matrix's scale and are not normalised again.
    TransformStrided<false>(m, in, sizeof(Vector3), out, sizeof(Vector3), count);
}

void TransformDirectionsStrided(const Matrix4x4& m, const void* in, size_t inStride, void* out, size_t outStride,
                                size_t count)
{
    TransformStrided<false>(m, in, inStride, out, outStride, count);
}

void TransformPointsStrided(const Matrix4x4& m, const void* in, size_t inStride, void* out, size_t outStride,
                            size_t count)
{
    // The translation is added as for w = 1, but the resulting w is neither stored nor divided by,
    // so a projection matrix yields undivided x, y and z.
    TransformStrided<true>(m, in, inStride, out, outStride, count);
}
