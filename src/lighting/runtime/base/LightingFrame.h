#pragma once

#include "lighting/runtime/base/LightingContainers.h"

// 4x4 matrices of the runtime are four column vectors of four floats.

// The adjugate of a flat 4x4 matrix (the cofactor expansion, element order as
// given) into inv; returns the determinant. The inverse is inv / determinant.
float Matrix4x4Cofactors(const float m[16], float inv[16]);
// Inverts in place (general inverse); a singular matrix gives non-finite values.
void InvertMatrix4x4(LightingFloat4* columns);
// True when all four are finite (no infinity, no NaN).
bool IsFiniteVector4(const float* v);
inline bool IsFiniteVector4(const LightingFloat4& v)
{
    return IsFiniteVector4(v.v);
}
// column 0 * v.x + column 1 * v.y + column 2 * v.z + column 3 * v.w.
LightingFloat4 LightingTransformVector4(const LightingFloat4& v, const LightingFloat4* columns);
// out[i] = a[i].x * b[0] + a[i].y * b[1] + a[i].z * b[2] + a[i].w * b[3]; returns out.
LightingFloat4* MatrixProduct4(const LightingFloat4* a, const LightingFloat4* b, LightingFloat4* out);

// A coordinate frame that keeps its local-to-world matrix and its inverse.
struct LightingFrame
{
    LightingFloat4 position{{0, 0, 0, 1}};
    LightingFloat4 scale{{1, 1, 1, 1}};
    LightingFloat4 axisX{{1, 0, 0, 0}};
    LightingFloat4 axisY{{0, 1, 0, 0}};
    LightingFloat4 axisZ{{0, 0, 1, 0}};
    LightingFloat4 matrix[4] = {{{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}, {{0, 0, 0, 1}}};
    LightingFloat4 inverse[4] = {{{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}, {{0, 0, 0, 1}}};

    // Rebuilds matrix and inverse; false when the inverse is not finite. Axes
    // that are not orthogonal are reported once and used as they are.
    bool Update();
    // matrix * v, all four components used.
    LightingFloat4 TransformVector(const LightingFloat4& v) const;
    // inverse * (p.x, p.y, p.z, 1).
    LightingFloat4 InverseTransformPoint(const LightingFloat4& p) const;
};

// Largest |dot product| of two frame axes that still counts as orthogonal.
constexpr float kLightingFrameOrthogonalityTolerance = 1e-3f;
