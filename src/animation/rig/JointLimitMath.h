#pragma once

#include "animation/humanoid/AxesLimits.h"
#include "animation/pose/EulerKernel.h"
#include "animation/rig/RigData.h"
#include "scene/transform/TransformEuler.h"

#include <cstdint>

// The conversions between a joint's rotation and its three degree-of-freedom
// values (angles over the limit on their side, so the limits are -1 and 1),
// on four-float vectors and quaternions (x, y, z, w). They are the humanoid
// kernels' joint-limit routines under the rig's names: one build of each.

// Rotations whose squared length is at most this normalise to the identity.
constexpr float kJointNormalizeThreshold = 1.0e-12f;
// The twist a twistless rotation keeps (0 removes it).
constexpr float kJointTwistlessTwist = 0.0f;

// q over its length, or the identity when q is (nearly) zero.
Float4 NormalizeQuaternionSafe(const Float4& q);
// normalize(conjugate(pre) q post) / normalize(pre q conjugate(post)).
inline Float4 ToJointSpace(const Float4& q, const JointLimitFrame& frame)
{
    return ToAxesFrame(q, frame);
}
inline Float4 FromJointSpace(const Float4& q, const JointLimitFrame& frame)
{
    return FromAxesFrame(q, frame);
}
// (2 atan t.x, 2 atan t.y, 2 atan t.z, 0), polynomial.
Float4 ArcTanScaled(const Float4& t);
// tan(wrap(a) / 2) per lane, the half angle clamped short of a right angle.
Float4 TanOfScaledAngles(const Float4& angles);
// Angles to values and back, per lane by the limit on the value's side: a zero
// limit gives 0, a limit of the wrong sign passes the value through.
Float4 NormalizeAngleByLimits(const Float4& angles, const Float4& minimum, const Float4& maximum);
Float4 ScaleDofByLimits(const Float4& values, const Float4& minimum, const Float4& maximum);
// The three values of a rotation in the frame's conversion type (0 tangent
// vector, 1 swing after twist, 2 twist after swing, 3 Euler angles), and back.
// Type 3 composes from the values as angles, without the limits.
inline Float4 DecomposeJointRotation(const Float4& rotation, const JointLimitFrame& frame)
{
    return RotationToLimitValues(rotation, frame);
}
inline Float4 ComposeJointRotation(const Float4& values, const JointLimitFrame& frame)
{
    return LimitValuesToRotation(values, frame);
}
// Three angles (x, y, z) of a unit rotation in the rotation order 0..5;
// order 0 inverts the type 3 composition.
inline Float4 QuaternionToEuler(int32_t order, const Float4& q)
{
    Float4 out;
    QuaternionToEulerKernel(order, q, &out);
    out.w = 0.0f;
    return out;
}
// The type 1 form of three values scaled by the frame's limits, without the
// frame's pre- and post-rotations.
Float4 LimitedRotationOfFrame(const JointLimitFrame& frame, const Float4& values);
