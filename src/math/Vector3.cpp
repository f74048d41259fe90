/*
 * Builds perpendicular frames, normalises, and steps or interpolates vectors. The directional
 * functions split a vector into direction and length, turn the direction about an axis through a
 * rotation matrix and scale it back. Where two directions are nearly parallel or a length is close
 * to zero, no usable axis exists and they fall back to straight-line movement.
 */
#include "math/Vector3.h"

#include "math/MathTolerances.h"
#include "math/Matrix3x3.h"

#include <algorithm>
#include <cmath>

namespace {

Vector3 RotateAboutAxis(const Vector3& v, const Vector3& axis, float angle)
{
    Matrix3x3 rotation;
    rotation.SetAxisAngle(axis, angle);
    return rotation.MultiplyVector(v);
}

} // namespace

// Swaps two components and negates one, which makes the dot product with n zero; the branch picks
// a pair whose length is not close to zero. For (0.6, 0.8, 0) the second branch has k = 1 and
// gives (-0.8, 0.6, 0). n must not be zero.
Vector3 OrthoNormalVector(const Vector3& n)
{
    if (std::fabs(n.z) > kPerpendicularZ)
    {
        const float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
        return {0.0f, -n.z * k, n.y * k};
    }
    const float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    return {-n.y * k, n.x * k, 0.0f};
}

void OrthoNormalize(Vector3& a, Vector3& b)
{
    const float aLength = a.Magnitude();
    a = aLength > kNormalizeEpsilon ? a / aLength : Vector3(1.0f, 0.0f, 0.0f);
    // a is unit length by now, so the dot product is b's extent along it. With a = (1, 0, 0), b =
    // (3, 4, 0) becomes (0, 4, 0) and then (0, 1, 0).
    b -= a * Dot(a, b);
    const float bLength = b.Magnitude();
    b = bLength > kNormalizeEpsilon ? b / bLength : OrthoNormalVector(a);
}

void OrthoNormalize(Vector3& a, Vector3& b, Vector3& c)
{
    OrthoNormalize(a, b);
    c -= a * Dot(a, c);
    // Uses the c already reduced by a, which loses less precision than projecting the original c.
    // The fallback below needs no normalising, since a and b are perpendicular unit vectors.
    c -= b * Dot(b, c);
    const float cLength = c.Magnitude();
    c = cLength > kNormalizeEpsilon ? c / cLength : Cross(a, b);
}

// Divides by the magnitude of the largest component (its sign stays with the
// component itself), so neither huge nor tiny inputs overflow.
Vector3 NormalizeRobust(const Vector3& v, float& inverseLength)
{
    Vector3 c = v;
    // Tiny components are cleared, so a vector made of nothing else takes the (0, 1, 0) return as
    // well.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(c[i]) <= kNormalizeEpsilon)
            c[i] = 0.0f;
    int axis = 0;
    if (std::fabs(c.y) > std::fabs(c[axis]))
        axis = 1;
    if (std::fabs(c.z) > std::fabs(c[axis]))
        axis = 2;
    if (c[axis] == 0.0f)
    {
        inverseLength = 0.0f;
        return {0.0f, 1.0f, 0.0f};
    }
    const float largest = std::fabs(c[axis]);
    const int j = (axis + 1) % 3;
    const int k = (axis + 2) % 3;
    const float p = c[j] / largest;
    const float q = c[k] / largest;
    // Both ratios are at most 1 in magnitude, so for finite input the sum stays between 1 and 3.
    // For (0, 3, -4), largest is 4, q is 0.75 and s is 0.8, giving (0, 0.6, -0.8) and an inverse
    // length of 0.2.
    const float s = 1.0f / std::sqrt(p * p + q * q + 1.0f);
    Vector3 result;
    result[axis] = c[axis] > 0.0f ? s : -s;
    result[j] = p * s;
    result[k] = q * s;
    inverseLength = s / largest;
    return result;
}

Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistance)
{
    const Vector3 delta = target - current;
    const float squared = delta.SqrMagnitude();
    // Returning the target itself avoids overshooting and makes arrival exact.
    if (squared <= maxDistance * maxDistance)
        return target;
    const float distance = std::sqrt(squared);
    if (distance <= kNormalizeEpsilon)
        return current;
    return current + delta / distance * maxDistance;
}

Vector3 RotateTowards(const Vector3& current, const Vector3& target, float maxRadians, float maxMagnitude)
{
    const float currentLength = current.Magnitude();
    const float targetLength = target.Magnitude();
    if (currentLength <= kNormalizeEpsilon || targetLength <= kNormalizeEpsilon)
        return MoveTowards(current, target, maxMagnitude);

    const Vector3 from = current / currentLength;
    const Vector3 to = target / targetLength;
    const float k = Dot(from, to);
    if (k > kVectorParallelCosine)
        return MoveTowards(current, target, maxMagnitude);

    Vector3 direction;
    // The cross product of opposite vectors vanishes too, so any axis perpendicular to from serves
    // for the half turn.
    if (k < kVectorOppositeCosine)
        direction = RotateAboutAxis(from, OrthoNormalVector(from), maxRadians);
    else
        direction = RotateAboutAxis(from, Normalize(Cross(from, to)), std::min(std::acos(k), maxRadians));

    // The length changes separately from the angle and stops at the target's: from 2 towards 5
    // with a limit of 1 it becomes 3.
    const float length = targetLength > currentLength
                             ? currentLength + std::min(targetLength - currentLength, maxMagnitude)
                             : currentLength - std::min(currentLength - targetLength, maxMagnitude);
    return direction * length;
}

Vector3 Vector3Slerp(const Vector3& a, const Vector3& b, float t)
{
    const float aLength = a.Magnitude();
    const float bLength = b.Magnitude();
    if (aLength < kNormalizeEpsilon || bLength < kNormalizeEpsilon)
        return Lerp(a, b, t);

    const float length = aLength * (1.0f - t) + bLength * t;
    // Dividing by both lengths gives the cosine of the angle without normalising b.
    const float k = Dot(a, b) / (aLength * bLength);
    if (k > kVectorParallelCosine)
        return Lerp(a, b, t);

    const Vector3 from = a / aLength;
    Vector3 direction;
    if (k < kVectorOppositeCosine)
        direction = RotateAboutAxis(from, OrthoNormalVector(from), t * kPi);
    else
        direction = RotateAboutAxis(from, Normalize(Cross(a, b)), std::acos(k) * t);
    // Halfway from (1, 0, 0) to (0, 2, 0) the direction has turned 45 degrees and the length is
    // 1.5.
    return direction * length;
}
