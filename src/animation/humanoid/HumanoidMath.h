#pragma once

#include "animation/humanoid/HumanoidConstants.h"
#include "animation/pose/PoseConversions.h"
#include "animation/pose/TRSTransform.h"

#include <cmath>

// Small vector helpers of the humanoid kernels: positions carry 0 in the
// fourth lane, rotations are (x, y, z, w).
namespace humanoidmath
{

inline Float4 ToFloat4(const Float3& v)
{
    return Float4{v.x, v.y, v.z, 0.0f};
}
inline Float3 ToFloat3(const Float4& v)
{
    return Float3{v.x, v.y, v.z, 0.0f};
}
inline Float4 Add(const Float4& a, const Float4& b)
{
    return Float4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Float4 Sub(const Float4& a, const Float4& b)
{
    return Float4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Float4 Scale(const Float4& a, float s)
{
    return Float4{a.x * s, a.y * s, a.z * s, a.w * s};
}
inline Float4 Mul(const Float4& a, const Float4& b)
{
    return Float4{a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
inline float Dot3(const Float4& a, const Float4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Float4 Cross(const Float4& a, const Float4& b)
{
    return Float4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// The length with the guard in the fourth lane: a zero vector has a tiny length.
inline float GuardedLength(const Float4& v)
{
    return std::sqrt(Dot3(v, v) + kLengthGuard);
}
inline float Length(const Float4& v)
{
    return std::sqrt(Dot3(v, v));
}
inline Float4 NormalizeVector(const Float4& v)
{
    const float length = GuardedLength(v);
    return Float4{v.x / length, v.y / length, v.z / length, 0.0f};
}
inline Float4 Conjugate(const Float4& q)
{
    return Float4{-q.x, -q.y, -q.z, q.w};
}
inline Float4 Multiply(const Float4& p, const Float4& q)
{
    return MultiplyQuaternions(p, q);
}
inline Float4 Rotate(const Float4& q, const Float4& v)
{
    return ToFloat4(RotateVector(q, ToFloat3(v)));
}
inline Float4 Position(const SkeletonPose& pose, int32_t node)
{
    return ToFloat4(pose.transforms[uint32_t(node)].translation);
}
// 1 / s per component, components of smaller magnitude than the guard taking 1.
inline Float4 ScaleReciprocal(const Float3& s)
{
    auto one = [](float v) { return std::fabs(v) < kHumanoidScaleGuard ? 1.0f : 1.0f / v; };
    return Float4{one(s.x), one(s.y), one(s.z), 0.0f};
}
inline int32_t Parent(const Skeleton& skeleton, int32_t node)
{
    return skeleton.nodes[uint32_t(node)].parent;
}

} // namespace humanoidmath
