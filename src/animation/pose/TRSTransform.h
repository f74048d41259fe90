#pragma once

#include "animation/pose/PoseConstants.h"

#include <cstdint>

// Four floats, one vector lane each. A position's fourth float is 0; a three-
// float vector of the stored records (Float3) keeps its fourth float in memory
// but does not store it.
struct alignas(16) Float4
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};
struct alignas(16) Float3
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

constexpr Float4 kIdentityRotation{0.0f, 0.0f, 0.0f, 1.0f};
constexpr Float3 kIdentityScale{1.0f, 1.0f, 1.0f, kIdentityScaleW};

// Translation, rotation (x, y, z, w), scale: 48 bytes. New ones are identity.
struct alignas(16) TRSTransform
{
    Float3 translation{};
    Float4 rotation = kIdentityRotation;
    Float3 scale = kIdentityScale;
};
static_assert(sizeof(TRSTransform) == 48 && alignof(TRSTransform) == 16);

inline TRSTransform IdentityTransform()
{
    return TRSTransform{};
}

// Hamilton product p × q (q applied first).
inline Float4 MultiplyQuaternions(const Float4& p, const Float4& q)
{
    return Float4{p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                  p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// v rotated by the unit quaternion q; the fourth lane stays 0.
inline Float3 RotateVector(const Float4& q, const Float3& v)
{
    // t = 2 (q.xyz × v); v' = v + w t + q.xyz × t
    const float tx = 2.0f * (q.y * v.z - q.z * v.y);
    const float ty = 2.0f * (q.z * v.x - q.x * v.z);
    const float tz = 2.0f * (q.x * v.y - q.y * v.x);
    return Float3{v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
                  v.z + q.w * tz + (q.x * ty - q.y * tx), 0.0f};
}

// parent ∘ child: (P.t + rotate(P.q, P.s ⊙ C.t), P.q × C.q, P.s ⊙ C.s).
inline TRSTransform ComposeTransforms(const TRSTransform& parent, const TRSTransform& child)
{
    const Float3 scaled{parent.scale.x * child.translation.x, parent.scale.y * child.translation.y,
                        parent.scale.z * child.translation.z, 0.0f};
    const Float3 moved = RotateVector(parent.rotation, scaled);
    TRSTransform out;
    out.translation = Float3{parent.translation.x + moved.x, parent.translation.y + moved.y,
                             parent.translation.z + moved.z, 0.0f};
    out.rotation = MultiplyQuaternions(parent.rotation, child.rotation);
    out.scale = Float3{parent.scale.x * child.scale.x, parent.scale.y * child.scale.y, parent.scale.z * child.scale.z,
                       parent.scale.w * child.scale.w};
    return out;
}
