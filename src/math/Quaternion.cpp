/*
 * Converts rotations between quaternions, matrices and Euler angles in radians, and measures,
 * blends and builds them. Quaternion to matrix goes through one set of column formulas, and matrix
 * to quaternion through one 3x3 routine, which the from-to and look rotations also use after
 * building a matrix. Quaternions passed in are expected to have unit length; apart from the final
 * step of Matrix3x3ToQuaternion and the near-parallel blend, nothing here renormalises. The two
 * Euler functions must agree on what each rotation order means.
 */
#include "math/Quaternion.h"

#include "math/MathTolerances.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"

#include <algorithm>
#include <cmath>

namespace {

// Columns of the rotation matrix of a unit quaternion, for column vectors.
void RotationColumns(const Quaternion& q, Vector3& c0, Vector3& c1, Vector3& c2)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // For a quarter turn about z, z and w are both about 0.7071, so c0 becomes (0, 1, 0): the x
    // axis turns onto y.
    c0 = {1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
    c1 = {2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x)};
    c2 = {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y)};
}

float EulerAtan2(float a, float b) { return std::atan2(a, b); }
// Rounding can push a sine slightly past 1, where asin would return NaN, hence the clamp.
float EulerAsin(float sign, float v) { return sign * std::asin(std::clamp(v, -1.0f, 1.0f)); }

} // namespace

void QuaternionToMatrix3x3(const Quaternion& q, Matrix3x3& out)
{
    Vector3 c0, c1, c2;
    RotationColumns(q, c0, c1, c2);
    out.SetColumn(0, c0);
    out.SetColumn(1, c1);
    out.SetColumn(2, c2);
}

void QuaternionToMatrix4x4(const Quaternion& q, Matrix4x4& out)
{
    Vector3 c0, c1, c2;
    RotationColumns(q, c0, c1, c2);
    out.SetAxes(c0, c1, c2);
}

// Sums the rotated axes weighted by v's components, which equals the matrix product without
// storing a matrix.
Vector3 RotateVectorByQuaternion(const Quaternion& q, const Vector3& v)
{
    Vector3 c0, c1, c2;
    RotationColumns(q, c0, c1, c2);
    return c0 * v.x + c1 * v.y + c2 * v.z;
}

// Expects a pure rotation without scale. Each branch first finds a component that is at least
// about a half in size, then divides by it to get the others, which avoids dividing by something
// near zero.
void Matrix3x3ToQuaternion(const Matrix3x3& m, Quaternion& out)
{
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    Quaternion q;
    if (trace > 0.0f)
    {
        // For a rotation, trace + 1 is 4w², so s is 2w and the second s is 1 / (4w). The identity
        // has trace 3, giving s = 2 and w = 1.
        float s = std::sqrt(trace + 1.0f);
        q.w = 0.5f * s;
        s = 0.5f / s;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    }
    else
    {
        static const int kNext[3] = {1, 2, 0};
        // Picks the largest diagonal element, which belongs to the largest of x, y and z. A half
        // turn about x has diagonal 1, -1, -1, so i is 0, s is 2 and x comes out as 1.
        int i = m.Get(0, 0) < m.Get(1, 1) ? 1 : 0;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        // i, j and k stay in cyclic order; swapping j and k would flip the sign of w.
        const int j = kNext[i];
        const int k = kNext[j];
        float s = std::sqrt(m.Get(i, i) - m.Get(j, j) - m.Get(k, k) + 1.0f);
        q[i] = 0.5f * s;
        s = 0.5f / s;
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
        q[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        q[k] = (m.Get(k, i) + m.Get(i, k)) * s;
    }
    out = Normalize(q);
}

void Matrix4x4ToQuaternion(const Matrix4x4& m, Quaternion& out)
{
    Matrix3x3 upper;
    upper.FromMatrix4x4(m);
    Matrix3x3ToQuaternion(upper, out);
}

// The order names the axes as they are applied, first to last. Since the right factor acts first,
// XYZ multiplies as qz * qy * qx.
Quaternion EulerToQuaternion(const Vector3& angles, RotationOrder order)
{
    const Quaternion qx(std::sin(angles.x * 0.5f), 0.0f, 0.0f, std::cos(angles.x * 0.5f));
    const Quaternion qy(0.0f, std::sin(angles.y * 0.5f), 0.0f, std::cos(angles.y * 0.5f));
    const Quaternion qz(0.0f, 0.0f, std::sin(angles.z * 0.5f), std::cos(angles.z * 0.5f));
    switch (order)
    {
    case kRotationXYZ:
        return qz * qy * qx;
    case kRotationXZY:
        return qy * qz * qx;
    case kRotationYZX:
        return qx * qz * qy;
    case kRotationYXZ:
        return qz * qx * qy;
    case kRotationZXY:
        return qy * qx * qz;
    case kRotationZYX:
        return qx * qy * qz;
    }
    // Not an order: the identity rather than an unwritten value.
    return Quaternion::Identity();
}

// Inverse of EulerToQuaternion for the same order. The middle axis comes from an arcsine, the
// outer two from arctangents of matrix elements. Near a middle angle of ±90 degrees the outer axes
// line up and only their combined turn is defined, so the first axis is set to 0 and the last
// carries it all.
Vector3 QuaternionToEuler(const Quaternion& q, RotationOrder order)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float xx = x * x, yy = y * y, zz = z * z, ww = w * w;
    const float xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
    // Halves of the off-diagonal matrix elements, some negated: L is half of row 1, column 0, and
    // U half of row 0, column 1. The missing factor 2 is why the limit tests compare against half
    // a sine.
    const float A = wy + xz, B = wy - xz, L = wz + xy, U = xy - wz, P = wx - yz, W = yz + wx;

    Vector3 r;
    switch (order)
    {
    case kRotationXYZ:
        r.y = EulerAsin(-1.0f, 2.0f * (xz - wy));
        if (std::fabs(xz - wy) >= kGimbalHalfSine)
        {
            r.x = 0.0f;
            r.z = EulerAtan2(A * W - P * B, P * W + A * B);
        }
        else
        {
            // Away from the limit both arguments share the cosine of the middle angle as a factor,
            // which is positive and cancels in atan2.
            r.x = EulerAtan2(2.0f * W, ww - xx - yy + zz);
            r.z = EulerAtan2(2.0f * L, ww + xx - yy - zz);
        }
        break;
    case kRotationXZY:
        r.z = EulerAsin(1.0f, 2.0f * L);
        if (std::fabs(L) >= kGimbalHalfSine)
        {
            r.x = 0.0f;
            r.y = EulerAtan2(U * P + W * L, P * W - U * L);
        }
        else
        {
            r.x = EulerAtan2(2.0f * P, ww - xx + yy - zz);
            r.y = EulerAtan2(2.0f * B, ww + xx - yy - zz);
        }
        break;
    case kRotationYZX:
        r.z = EulerAsin(-1.0f, 2.0f * U);
        if (std::fabs(U) >= kGimbalHalfSine)
        {
            r.y = 0.0f;
            r.x = EulerAtan2(L * A + B * U, B * A - U * L);
        }
        else
        {
            r.x = EulerAtan2(2.0f * W, ww - xx + yy - zz);
            r.y = EulerAtan2(2.0f * A, ww + xx - yy - zz);
        }
        break;
    case kRotationYXZ:
        r.x = EulerAsin(1.0f, 2.0f * W);
        if (std::fabs(W) >= kGimbalHalfSine)
        {
            r.y = 0.0f;
            r.z = EulerAtan2(-P * B + A * W, B * A + P * W);
        }
        else
        {
            r.y = EulerAtan2(2.0f * B, ww - xx - yy + zz);
            r.z = EulerAtan2(-2.0f * U, ww - xx + yy - zz);
        }
        break;
    case kRotationZXY:
        r.x = EulerAsin(-1.0f, -2.0f * P);
        if (std::fabs(P) >= kGimbalHalfSine)
        {
            r.z = 0.0f;
            r.y = EulerAtan2(U * P + W * L, P * W - U * L);
        }
        else
        {
            r.y = EulerAtan2(2.0f * A, ww - xx - yy + zz);
            r.z = EulerAtan2(2.0f * L, ww - xx + yy - zz);
        }
        break;
    case kRotationZYX:
        r.y = EulerAsin(1.0f, 2.0f * A);
        if (std::fabs(A) >= kGimbalHalfSine)
        {
            // U with its sign turned, as this order's formula needs it.
            const float U2 = wz - xy;
            r.z = 0.0f;
            r.x = EulerAtan2(L * A - B * U2, L * U2 + A * B);
        }
        else
        {
            r.x = EulerAtan2(2.0f * P, ww - xx - yy + zz);
            r.z = EulerAtan2(-2.0f * U, ww + xx - yy - zz);
        }
        break;
    default:
        return Vector3::Zero;
    }
    return r;
}

// q and -q are the same rotation, so the absolute dot product gives the smaller angle, from 0 to
// pi. The cap at 1 keeps rounding from making acos return NaN. Identity against a quarter turn:
// the dot product is 0.7071, acos gives pi/4, doubled to pi/2.
float QuaternionAngle(const Quaternion& a, const Quaternion& b)
{
    return 2.0f * std::acos(std::min(std::fabs(Dot(a, b)), 1.0f));
}

Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t)
{
    Quaternion target = b;
    float d = Dot(a, b);
    if (d < 0.0f)
    {
        // Negating b keeps its rotation but takes the shorter way round.
        target = -b;
        d = -d;
    }
    if (d < kSlerpCosine)
    {
        // Used only below kSlerpCosine, because the sine being divided by shrinks towards 0 as the
        // inputs meet. Closer pairs are blended linearly and normalised instead.
        const float theta = std::acos(d);
        const float inverseSine = 1.0f / std::sin(theta);
        return a * (std::sin((1.0f - t) * theta) * inverseSine) + target * (std::sin(t * theta) * inverseSine);
    }
    return Normalize(a + (target - a) * t);
}

// Passes both vectors on as they are; FromToRotationNormalized is the form for vectors of other
// lengths.
Quaternion FromToRotation(const Vector3& from, const Vector3& to)
{
    Matrix3x3 m;
    m.SetFromToRotation(from, to);
    Quaternion q;
    Matrix3x3ToQuaternion(m, q);
    return q;
}

Quaternion FromToRotationNormalized(const Vector3& from, const Vector3& to)
{
    const float fromLength = from.Magnitude();
    const float toLength = to.Magnitude();
    // Written as negated comparisons so that a NaN length also gives the identity, as a near-zero
    // vector does.
    if (!(fromLength >= kVectorEpsilon) || !(toLength >= kVectorEpsilon))
        return Quaternion::Identity();
    return FromToRotation(from / fromLength, to / toLength);
}

// On failure out keeps its previous value, so callers must check the result.
bool LookRotation(const Vector3& forward, const Vector3& up, Quaternion& out)
{
    Matrix3x3 m;
    if (!LookRotationToMatrix(forward, up, m))
        return false;
    Matrix3x3ToQuaternion(m, out);
    return true;
}
