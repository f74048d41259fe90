/*
 * Builds and combines 3x3 rotation and scale matrices, stored column-major, in place. The members
 * defined here return *this for chaining, except InvertTranspose, which goes through Matrix4x4 and
 * reports whether it succeeded. SetAxisAngle and SetFromToRotation expect unit vectors, while
 * LookRotationToMatrix normalises its own input.
 */
#include "math/Matrix3x3.h"

#include "math/MathTolerances.h"
#include "math/Matrix4x4.h"

#include <cmath>
#include <utility>

Matrix3x3& Matrix3x3::SetIdentity()
{
    for (int i = 0; i < 9; ++i)
        m_Data[i] = (i % 4 == 0) ? 1.0f : 0.0f;
    return *this;
}

Matrix3x3& Matrix3x3::SetZero()
{
    for (float& v : m_Data)
        v = 0.0f;
    return *this;
}

Matrix3x3& Matrix3x3::FromMatrix4x4(const Matrix4x4& m)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = m.Get(r, c);
    return *this;
}

Matrix3x3& Matrix3x3::Scale(const Vector3& v)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) *= v[c];
    return *this;
}

Matrix3x3& Matrix3x3::MultiplyInPlace(const Matrix3x3& other)
{
    // The product is built apart because each new element needs a full row of the old *this; other
    // may be *this too.
    Matrix3x3 result;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            result.Get(r, c) = Get(r, 0) * other.Get(0, c) + Get(r, 1) * other.Get(1, c) + Get(r, 2) * other.Get(2, c);
    *this = result;
    return *this;
}

Matrix3x3& Matrix3x3::Transpose()
{
    std::swap(m_Data[1], m_Data[3]);
    std::swap(m_Data[2], m_Data[6]);
    std::swap(m_Data[5], m_Data[7]);
    return *this;
}

bool Matrix3x3::InvertTranspose()
{
    // A zero translation and a bottom row of 0, 0, 0, 1 keep the 3x3 inverse in the upper block of
    // the 4x4 one. Reading it with row and column exchanged gives the transpose.
    Matrix4x4 wide, inverse;
    wide.FromMatrix3x3(*this);
    const bool inverted = wide.Invert(inverse);
    // On failure the inverse is all zeros, and so is this.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            Get(r, c) = inverse.Get(c, r);
    return inverted;
}

Matrix3x3& Matrix3x3::SetAxisAngle(const Vector3& axis, float angle)
{
    // Rodrigues' formula; a non-unit axis would add scale. A quarter turn about (0, 0, 1) has c =
    // 0, s = 1, t = 1, so column 0 becomes (0, 1, 0): x turns to y.
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    Get(0, 0) = c + t * x * x;
    Get(1, 1) = c + t * y * y;
    Get(2, 2) = c + t * z * z;
    Get(0, 1) = t * x * y - s * z;
    Get(1, 0) = t * x * y + s * z;
    Get(0, 2) = t * x * z + s * y;
    Get(2, 0) = t * x * z - s * y;
    Get(1, 2) = t * y * z - s * x;
    Get(2, 1) = t * y * z + s * x;
    return *this;
}

Matrix3x3& Matrix3x3::SetFromToRotation(const Vector3& from, const Vector3& to)
{
    const float e = Dot(from, to);
    if (e > kParallelCosine)
        return SetIdentity();
    if (e < kOppositeCosine)
    {
        // Half-turn about an axis perpendicular to from.
        Vector3 n(0.0f, from.z, -from.y);
        // When from lies almost along x, the first candidate is too short to normalise, so one in
        // the xz plane is taken. For from = (1, 0, 0), n = (0, 0, 1), a = (0, -1, 0) and the
        // matrix is diag(-1, 1, -1).
        if (Dot(n, n) < kSmallEpsilon)
            n = Vector3(-from.z, 0.0f, from.x);
        n = Normalize(n);
        const Vector3 a = Cross(from, n);
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r)
                Get(r, c) = 2.0f * a[r] * a[c] - (r == c ? 1.0f : 0.0f);
        return *this;
    }
    const Vector3 v = Cross(from, to);
    // For unit vectors |v|^2 = 1 - e^2, so h equals 1 / (1 + e). The early returns keep Dot(v, v)
    // away from zero.
    const float h = (1.0f - e) / Dot(v, v);
    Get(0, 0) = e + h * v.x * v.x;
    Get(1, 1) = e + h * v.y * v.y;
    Get(2, 2) = e + h * v.z * v.z;
    Get(0, 1) = h * v.x * v.y - v.z;
    Get(1, 0) = h * v.x * v.y + v.z;
    Get(0, 2) = h * v.x * v.z + v.y;
    Get(2, 0) = h * v.x * v.z - v.y;
    Get(1, 2) = h * v.y * v.z - v.x;
    Get(2, 1) = h * v.y * v.z + v.x;
    return *this;
}

void EulerToMatrix3x3(const Vector3& angles, Matrix3x3& out)
{
    const float cx = std::cos(angles.x), sx = std::sin(angles.x);
    const float cy = std::cos(angles.y), sy = std::sin(angles.y);
    const float cz = std::cos(angles.z), sz = std::sin(angles.z);
    out.Get(0, 0) = cy * cz + sy * sx * sz;
    out.Get(0, 1) = -cy * sz + sy * sx * cz;
    out.Get(0, 2) = sy * cx;
    out.Get(1, 0) = cx * sz;
    out.Get(1, 1) = cx * cz;
    out.Get(1, 2) = -sx;
    out.Get(2, 0) = -sy * cz + cy * sx * sz;
    out.Get(2, 1) = sy * sz + cy * sx * cz;
    out.Get(2, 2) = cy * cx;
}

bool LookRotationToMatrix(const Vector3& forward, const Vector3& up, Matrix3x3& out)
{
    const float forwardLength = forward.Magnitude();
    // Written as a negated >= so that a NaN length also fails.
    if (!(forwardLength >= kVectorEpsilon))
    {
        out.SetIdentity();
        return false;
    }
    const Vector3 z = forward / forwardLength;
    Vector3 x = Cross(up, z);
    const float rightLength = x.Magnitude();
    if (!(rightLength >= kVectorEpsilon))
    {
        out.SetIdentity();
        return false;
    }
    x /= rightLength;
    const Vector3 y = Cross(z, x);
    if (std::fabs(y.SqrMagnitude() - 1.0f) > kSmallEpsilon)
        return false;
    out.SetColumn(0, x);
    out.SetColumn(1, y);
    out.SetColumn(2, z);
    return true;
}
