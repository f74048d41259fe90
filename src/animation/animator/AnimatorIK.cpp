// The IK goals, body pose and gaze that scripts steer during a humanoid
// Animator's IK callback, and the callback itself.
#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorConstants.h"
#include "animation/animator/AnimatorLanes.h"
#include "animation/binding/BoundOutputs.h"
#include "animation/humanoid/BodyFrame.h"
#include "animation/humanoid/CharacterPasses.h"
#include "animation/pose/BodyPose.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/JointLimitMath.h"
#include "object/Entity.h"
#include "object/types/SceneObject.h"
#include "scene/script/ScriptComponent.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace animator_lanes;

// The IK message carries the layer as an integer.
TypeInfo s_LayerArgument = {nullptr, nullptr, "int", "", kMessageTagInteger, 0, 0, 0, 0, 0, 0};

// For a unit quaternion this is the inverse rotation.
Float4 Conjugated(const Float4& q)
{
    return Float4{-q.x, -q.y, -q.z, q.w};
}

// q times an estimate of 1 / |q|: the estimate is capped (a near-zero
// rotation is not blown up) and refined by one Newton-Raphson step.
Float4 NormalizeByReciprocalRoot(const Float4& q)
{
    // With |q| = 2, squared is 4, the estimate is 0.5 and the refinement keeps it: 0.5 * (1.5 -
    // 0.5 * 4 * 0.25) = 0.5. A zero quaternion skips the division and stays zero, so a reader that
    // needs a valid rotation has to normalise it safely afterwards.
    const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    float estimate = squared > 0.0f ? std::min(1.0f / std::sqrt(squared), kGoalRsqrtCap) : kGoalRsqrtCap;
    estimate = estimate * (1.5f - 0.5f * squared * estimate * estimate);
    return Float4{q.x * estimate, q.y * estimate, q.z * estimate, q.w * estimate};
}
} // namespace

// Default-handled, so that a component script's method of this name is found
// and sets the entity's IK receiver bit, as for the root-move message.
MessageDescriptor kAnimatorIKMessage = {"OnAnimatorIK", 0, kNoMessageId, &s_LayerArgument, kMessageDefaultHandled};
namespace
{
// The constructor registers the message during static initialisation. The descriptor is defined
// above it in the same source, so it is initialised first.
struct AnimatorIKMessageAtStartup
{
    AnimatorIKMessageAtStartup() { AddMessageDescriptor(&kAnimatorIKMessage); }
} s_AnimatorIKMessageAtStartup;
} // namespace

// The gate for the body, goal and gaze accessors. When it gives null, the setters do nothing and
// the getters fall back to a default, so scripts may call them on an unbound or non-humanoid
// Animator.
BodyPose* Animator::GetGoalTable() const
{
    if (!main.bound || !main.rigData || !IsHumanoidRig(*main.rigData) || !main.evaluationMemory)
        return nullptr;
    return main.evaluationMemory->secondBodyPose;
}

BodyGoal* Animator::GetGoal(int32_t goal) const
{
    // The range is tested before the table is indexed, so a negative or too large goal is treated
    // like a missing table.
    BodyPose* table = goal >= 0 && goal < int32_t(BodyPose::kGoalCount) ? GetGoalTable() : nullptr;
    return table ? &table->goals[goal] : nullptr;
}

// ---- body ---------------------------------------------------------------------------------------

Vector3 Animator::GetIKBodyPosition() const
{
    const BodyPose* table = GetGoalTable();
    return table ? VectorOf(table->root.translation) : Vector3(0.0f, 0.0f, 0.0f);
}

void Animator::SetIKBodyPosition(const Vector3& v)
{
    if (BodyPose* table = GetGoalTable())
        table->root.translation = Lanes3Of(v);
}

// Without a goal table, out keeps what the caller put in it, so initialise it before the call.
void Animator::GetIKBodyRotation(Quaternion& out) const
{
    if (const BodyPose* table = GetGoalTable())
        out = QuaternionOf(NormalizeQuaternionSafe(table->root.rotation));
}

// Stored as given; normalisation happens when the rotation is read back.
void Animator::SetIKBodyRotation(const Quaternion& q)
{
    if (BodyPose* table = GetGoalTable())
        table->root.rotation = LanesOf(q);
}

// ---- goals --------------------------------------------------------------------------------------

Vector3 Animator::GetIKGoalPosition(int32_t goal) const
{
    const BodyGoal* g = GetGoal(goal);
    return g ? VectorOf(g->target.translation) : Vector3(0.0f, 0.0f, 0.0f);
}

void Animator::SetIKGoalPosition(int32_t goal, const Vector3& v)
{
    if (BodyGoal* g = GetGoal(goal))
        g->target.translation = Lanes3Of(v);
}

Quaternion Animator::GetIKGoalRotation(int32_t goal) const
{
    const BodyGoal* g = GetGoal(goal);
    if (!g)
        return Quaternion::Identity();
    // Puts back the reference rotation that SetIKGoalRotation took off: (q * conjugate(c)) * c is
    // q again for a unit correction c. The safe normalisation comes last because the reciprocal
    // root leaves a zero rotation at zero.
    const Float4 turned = MultiplyQuaternions(g->target.rotation, GetGoalFrameCorrection(goal));
    return QuaternionOf(NormalizeQuaternionSafe(NormalizeByReciprocalRoot(turned)));
}

void Animator::SetIKGoalRotation(int32_t goal, const Quaternion& q)
{
    // Stored in the solver's frame: the goal's reference rotation taken off.
    if (BodyGoal* g = GetGoal(goal))
        g->target.rotation = NormalizeByReciprocalRoot(
            MultiplyQuaternions(LanesOf(q), Conjugated(GetGoalFrameCorrection(goal))));
}

float Animator::GetIKGoalPositionWeight(int32_t goal) const
{
    const BodyGoal* g = GetGoal(goal);
    return g ? g->translationWeight : 0.0f;
}

// The weight is stored without clamping; the same holds for the rotation and hint weights.
void Animator::SetIKGoalPositionWeight(int32_t goal, float w)
{
    if (BodyGoal* g = GetGoal(goal))
        g->translationWeight = w;
}

float Animator::GetIKGoalRotationWeight(int32_t goal) const
{
    const BodyGoal* g = GetGoal(goal);
    return g ? g->rotationWeight : 0.0f;
}

void Animator::SetIKGoalRotationWeight(int32_t goal, float w)
{
    if (BodyGoal* g = GetGoal(goal))
        g->rotationWeight = w;
}

// The hint is kept in the same BodyGoal as the target, so it follows the same goal index and
// range.
Vector3 Animator::GetIKHintPosition(int32_t goal) const
{
    const BodyGoal* g = GetGoal(goal);
    return g ? VectorOf(g->hintPosition) : Vector3(0.0f, 0.0f, 0.0f);
}

void Animator::SetIKHintPosition(int32_t goal, const Vector3& v)
{
    if (BodyGoal* g = GetGoal(goal))
        g->hintPosition = Lanes3Of(v);
}

float Animator::GetIKHintWeight(int32_t goal) const
{
    const BodyGoal* g = GetGoal(goal);
    return g ? g->hintWeight : 0.0f;
}

void Animator::SetIKHintWeight(int32_t goal, float w)
{
    if (BodyGoal* g = GetGoal(goal))
        g->hintWeight = w;
}

// ---- gaze ---------------------------------------------------------------------------------------

void Animator::SetGazePoint(const Vector3& v)
{
    if (BodyPose* table = GetGoalTable())
        table->lookAtTarget = Lanes3Of(v);
}

void Animator::SetGazeWeightLane(int32_t lane, float w)
{
    BodyPose* table = GetGoalTable();
    if (!table)
        return;
    // The mask keeps the index within the four lanes by wrapping: lane 5 writes y and lane -1
    // writes w.
    float* lanes[4] = {&table->lookAtWeights.x, &table->lookAtWeights.y, &table->lookAtWeights.z,
                       &table->lookAtWeights.w};
    *lanes[lane & 3] = w;
}

// ---- the callback and the slots -----------------------------------------------------------------

void Animator::RunIKCallback(int32_t layer)
{
    busyFlags |= kBusyInIKCallback;
    if (Entity* entity = GetEntity(); entity && (entity->GetMessageMask() & kIKMessageBit))
    {
        MessageData data;
        data.type = &s_LayerArgument;
        // Going through uint32_t avoids sign extension: layer -1 is carried as 0xFFFFFFFF, not as
        // a value with all 64 bits set.
        data.value = uintptr_t(uint32_t(layer));
        SendMessageToEntity(kAnimatorIKMessage, data);
    }
    // The previous mode is kept and put back after the state scripts, so a caller that had already
    // changed it finds it as it was.
    const int32_t previous = ExchangeActivationMode(1);
    InvokeStateScripts(16);
    ExchangeActivationMode(previous);
    busyFlags &= ~uint32_t(kBusyInIKCallback);
}

// Goes through three index spaces: slot to humanoid skeleton index, that index to rig node through
// humanoidToRig, and rig node to transform. A negative or out-of-range index on the way gives
// null.
Transform* Animator::GetHumanoidSlotTransform(int32_t slot) const
{
    if (!main.bound || !main.rigData || !IsHumanoidRig(*main.rigData))
        return nullptr;
    const CharacterRig* asset = ResolveRig();
    const int32_t human = asset ? asset->GetSlotSkeletonIndex(slot) : -1;
    if (human < 0 || uint32_t(human) >= main.rigData->humanoidToRig.count)
        return nullptr;
    const int32_t node = main.rigData->humanoidToRig[uint32_t(human)];
    const SkeletonTransformBinding* binding = main.transformBindings;
    if (node < 0 || !binding)
        return nullptr;
    // With the hierarchy kept, transforms are indexed directly by rig node. Otherwise just the
    // exposed nodes have one, and the list has to be searched by node number.
    if (keepsHierarchy)
        return uint32_t(node) < binding->nodeCount && binding->nodeTransforms ? binding->nodeTransforms[node]
                                                                              : nullptr;
    for (uint32_t i = 0; i < binding->exposedCount; ++i)
        if (binding->exposed[i].node == node)
            return binding->exposed[i].transform;
    return nullptr;
}

void Animator::SetHumanoidSlotLocalRotation(int32_t slot, const Quaternion& q)
{
    if (!main.bound || !main.rigData || !IsHumanoidRig(*main.rigData) || !main.workspace)
        return;
    const CharacterRig* asset = ResolveRig();
    // This is the humanoid skeleton index and it is used directly: localPose is not indexed by rig
    // node, so humanoidToRig must not be applied here. The write goes to the workspace pose, not
    // to a scene transform.
    const int32_t node = asset ? asset->GetSlotSkeletonIndex(slot) : -1;
    SkeletonPose* overrides = main.workspace->localPose;
    if (node < 0 || !overrides || uint32_t(node) >= overrides->transforms.count)
        return;
    overrides->transforms[uint32_t(node)].rotation = LanesOf(q);
}
