/*
 * Builds a frame's local-to-world matrix from its position, scale and axes, and derives the
 * inverse with a general 4x4 inversion. Update writes both matrices and the two transform methods
 * only read them, so a changed position, scale or axis has no effect on transforms until Update
 * runs again. A finiteness test on the inverted columns is what tells Update whether the frame
 * could be inverted.
 */
#include "lighting/runtime/base/LightingFrame.h"

#include <cmath>

// The two arrays must not overlap, because inv is written while m is still being read. Row-major
// and column-major input both work: transposing a matrix transposes its inverse, so the result
// keeps the order of the input.
float Matrix4x4Cofactors(const float m[16], float inv[16])
{
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along m[0] to m[3], reusing four cofactors from above. For a diagonal matrix of 2,
    // 4, 1, 1, inv[0] is 4 and the determinant 2 * 4 = 8, so the inverse starts with 4 / 8 = 0.5.
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

void InvertMatrix4x4(LightingFloat4* columns)
{
    // Column-major element (row r, column c) is columns[c].v[r]; the cofactor
    // expansion is written over the flat array m[c * 4 + r].
    float m[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m[c * 4 + r] = columns[c].v[r];
    float inv[16];
    const float determinant = Matrix4x4Cofactors(m, inv);
    // No test for zero: a singular matrix gives infinities and NaNs, which
    // callers detect with IsFiniteVector4.
    const float reciprocal = 1.0f / determinant;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            columns[c].v[r] = inv[c * 4 + r] * reciprocal;
}

bool IsFiniteVector4(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

// The fourth component of v decides about translation: 1 adds column 3 in full, 0 leaves it out.
LightingFloat4 LightingTransformVector4(const LightingFloat4& v, const LightingFloat4* columns)
{
    LightingFloat4 out;
    for (int r = 0; r < 4; ++r)
        out.v[r] = columns[0].v[r] * v.v[0] + columns[1].v[r] * v.v[1] + columns[2].v[r] * v.v[2] +
                   columns[3].v[r] * v.v[3];
    return out;
}

// Read as column matrices this is b times a, so the product applies a first and b second.
LightingFloat4* MatrixProduct4(const LightingFloat4* a, const LightingFloat4* b, LightingFloat4* out)
{
    // The product is collected here before out is touched, so out may be the same array as a or b.
    LightingFloat4 result[4];
    for (int i = 0; i < 4; ++i)
        for (int lane = 0; lane < 4; ++lane)
            result[i].v[lane] = a[i].v[0] * b[0].v[lane] + a[i].v[1] * b[1].v[lane] + a[i].v[2] * b[2].v[lane] +
                                a[i].v[3] * b[3].v[lane];
    for (int i = 0; i < 4; ++i)
        out[i] = result[i];
    return out;
}

namespace
{

float FrameDot3(const LightingFloat4& a, const LightingFloat4& b)
{
    return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2];
}

} // namespace

bool LightingFrame::Update()
{
    const float tolerance = kLightingFrameOrthogonalityTolerance;
    // The axes are not normalised first, so the dot products grow with axis length. Unit axes 89.9
    // degrees apart give about 0.0017, which is above 0.001 and is reported.
    if (std::fabs(FrameDot3(axisX, axisY)) > tolerance || std::fabs(FrameDot3(axisX, axisZ)) > tolerance ||
        std::fabs(FrameDot3(axisY, axisZ)) > tolerance)
        LightingReport(ReportSeverity::Warning, "Lighting frame axes are not orthogonal");
    // Forcing the fourth components keeps the bottom row of the matrix at 0, 0, 0, 1, whatever was
    // stored in them before.
    axisX.v[3] = axisY.v[3] = axisZ.v[3] = 0.0f;
    position.v[3] = scale.v[3] = 1.0f;
    const LightingFloat4* axes[3] = {&axisX, &axisY, &axisZ};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            matrix[c].v[r] = axes[c]->v[r] * scale.v[c];
    matrix[3] = position;
    // The inversion works in place, so it gets a copy and matrix survives. On failure matrix is
    // already the new one and inverse holds the non-finite values.
    for (int c = 0; c < 4; ++c)
        inverse[c] = matrix[c];
    InvertMatrix4x4(inverse);
    return IsFiniteVector4(inverse[0]) && IsFiniteVector4(inverse[1]) && IsFiniteVector4(inverse[2]) &&
           IsFiniteVector4(inverse[3]);
}

LightingFloat4 LightingFrame::TransformVector(const LightingFloat4& v) const
{
    return LightingTransformVector4(v, matrix);
}

LightingFloat4 LightingFrame::InverseTransformPoint(const LightingFloat4& p) const
{
    // With default axes, scale 2 and position 3 on x, a point at x = 5 comes back as 5 * 0.5 - 1.5
    // = 1.
    return LightingTransformVector4(LightingFloat4{{p.v[0], p.v[1], p.v[2], 1.0f}}, inverse);
}
