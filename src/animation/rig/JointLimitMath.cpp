/*
 * Forwards the rig's joint-limit names to the shared limit kernels. It adds a normalisation that
 * falls back to the identity and a composition that always uses one twist and swing form.
 */
#include "animation/rig/JointLimitMath.h"

#include "animation/pose/PoseConversions.h"

#include <cmath>

namespace
{
// A frame that carries only the limits, for the limit scalings.
JointLimitFrame LimitsOnly(const Float4& minimum, const Float4& maximum)
{
    JointLimitFrame frame;
    frame.lowerLimits = minimum;
    frame.upperLimits = maximum;
    return frame;
}
} // namespace

Float4 NormalizeQuaternionSafe(const Float4& q)
{
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Written as a negated comparison so that a NaN length also gives the identity.
    if (!(n > kJointNormalizeThreshold))
        return kIdentityRotation;
    return NormalizeQuaternion(q);
}

Float4 ArcTanScaled(const Float4& t)
{
    return TwiceArcTangent(t);
}

Float4 TanOfScaledAngles(const Float4& angles)
{
    return TanHalfAngle(angles);
}

Float4 NormalizeAngleByLimits(const Float4& angles, const Float4& minimum, const Float4& maximum)
{
    return NormalizeToLimits(angles, LimitsOnly(minimum, maximum));
}

Float4 ScaleDofByLimits(const Float4& values, const Float4& minimum, const Float4& maximum)
{
    return DenormalizeFromLimits(values, LimitsOnly(minimum, maximum));
}

Float4 LimitedRotationOfFrame(const JointLimitFrame& frame, const Float4& values)
{
    const Float4 angles = DenormalizeFromLimits(Float4{values.x, values.y, values.z, 0.0f}, frame);
    Float4 t = TanHalfAngle(angles);
    // signbit also sees a negative zero, which a comparison with 0 would miss.
    if (std::signbit(frame.sign.x))
        t.x = -t.x;
    if (std::signbit(frame.sign.y))
        t.y = -t.y;
    if (std::signbit(frame.sign.z))
        t.z = -t.z;
    // The type 1 form, whatever the frame's type.
    const Float4 q{t.x, t.y + t.x * t.z, t.z - t.x * t.y, 1.0f};
    // q is the swing (0, t.y, t.z, 1) times the twist (t.x, 0, 0, 1). Its w is 1, so its length
    // before normalising is at least 1.
    return NormalizeQuaternionSafe(NormalizeQuaternion(q));
}
