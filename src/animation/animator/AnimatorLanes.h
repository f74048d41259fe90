#pragma once

#include "animation/animator/AnimatorConstants.h"
#include "animation/pose/TRSTransform.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

// Conversions between the pose code's lanes and the Animator's vectors and
// rotations, for the Animator's own files.
namespace animator_lanes
{
inline Vector3 VectorOf(const Float4& v)
{
    return Vector3(v.x, v.y, v.z);
}
inline Vector3 VectorOf(const Float3& v)
{
    return Vector3(v.x, v.y, v.z);
}
inline Float3 Lanes3Of(const Vector3& v, float w = 0.0f)
{
    return Float3{v.x, v.y, v.z, w};
}
inline Quaternion QuaternionOf(const Float4& q)
{
    return Quaternion{q.x, q.y, q.z, q.w};
}
inline Float4 LanesOf(const Quaternion& q)
{
    return Float4{q.x, q.y, q.z, q.w};
}
inline Quaternion NormalizedOrIdentity(const Quaternion& q)
{
    return Dot(q, q) > kAnimatorTinySquaredLength ? Normalize(q) : Quaternion::Identity();
}
inline Vector3 Scaled(const Vector3& a, const Vector3& b)
{
    return Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
}
} // namespace animator_lanes
