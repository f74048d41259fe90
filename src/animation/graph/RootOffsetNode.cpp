/*
 * Turns and shifts the root motion that comes out of the base class. The base call must run first,
 * since the offset is applied in place to the motion transform it leaves. The rotation is stored
 * as given and normalised at each use.
 */
#include "animation/graph/RootOffsetNode.h"

#include "animation/definitions/EvaluationRecords.h"
#include "animation/graph/AnimationScriptClassTable.h"

#include <cmath>

namespace
{
// Below this squared length a rotation has no direction to normalise to.
constexpr float kRotationLengthThreshold = 1.0e-12f;

Float4 NormalisedRotation(const Float4& q)
{
    const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // Written as a negated comparison so that NaN also ends in the identity. A rotation (0, 0, 0,
    // 2) has squared 4 and becomes (0, 0, 0, 1).
    if (!(squared > kRotationLengthThreshold))
        return kIdentityRotation;
    const float inverse = 1.0f / std::sqrt(squared);
    return Float4{q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
}
} // namespace

void RootOffsetNode::GetRotation(Quaternion& out) const
{
    const Float4 q = NormalisedRotation(m_Rotation);
    out = Quaternion(q.x, q.y, q.z, q.w);
}

void RootOffsetNode::ProcessRootMotion(const GraphEvaluationInput* input, GraphEvaluationOutput& output)
{
    AnimationNode::ProcessRootMotion(input, output);
    RootMotionState* motion = output.motion;
    if (!motion)
        return;
    // A non-unit stored rotation would scale the motion; turn by its direction only.
    const Float4 rotation = NormalisedRotation(m_Rotation);
    TRSTransform& transform = motion->motionTransform;
    // Turning before shifting keeps the offset itself unturned: a half turn about y with position
    // (0, 0, 5) takes a translation of (1, 0, 0) to (-1, 0, 5).
    const Float3 turned = RotateVector(rotation, transform.translation);
    transform.translation = Float3{turned.x + m_Position.x, turned.y + m_Position.y, turned.z + m_Position.z,
                                   transform.translation.w};
    transform.rotation = MultiplyQuaternions(rotation, transform.rotation);
}

ScriptClass* RootOffsetNode::GetScriptClass() const
{
    return GetAnimationScriptClass(kAnimationScriptRootOffsetNode);
}

bool RootOffsetNode::IsOfScriptClass(ScriptClass* klass) const
{
    // Without the null check, a null klass would match a table entry that is null.
    if (klass && (klass == GetAnimationScriptClass(kAnimationScriptRootOffsetNode) ||
                  klass == GetAnimationScriptClass(kAnimationScriptRootOffsetNodeBase)))
        return true;
    return AnimationNode::IsOfScriptClass(klass);
}
