// The root's values that scripts read and write, the predicted body-part
// pose, body-part alignment and the rig queries of an Animator.
#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorConstants.h"
#include "animation/animator/AnimatorLanes.h"
#include "animation/controller/ControllerNode.h"
#include "animation/humanoid/BodyFrame.h"
#include "animation/humanoid/CharacterPasses.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/RootMotionState.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/JointLimitMath.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace animator_lanes;

// Parts 2 to 5 name limb goals, so subtracting 2 gives an index 0 to 3 into the goal table: part 5
// reads goals[3]. Part 1 stands for the body root, and lower values select no goal.
constexpr int32_t kLastBodyPart = 5;
constexpr int32_t kFirstGoalPart = 2;

// A divisor too close to zero becomes 1, so an axis with collapsed scale passes through undivided
// instead of turning into infinity or NaN.
float SafeDivisor(float v)
{
    return std::fabs(v) < kAnimatorTinySquaredLength ? 1.0f : v;
}
} // namespace

// ---- the root ----------------------------------------------------------------------------------

float Animator::GetRigHumanScale() const
{
    // Without a humanoid description the scale is 1, so callers can multiply and divide by it
    // without a test of their own.
    const HumanoidDescription* human = main.rigData ? main.rigData->humanoid.Get() : nullptr;
    return human ? human->tuning[0] : 1.0f;
}

Vector3 Animator::GetRootPosition() const
{
    return main.bound && main.frameOutput ? VectorOf(main.frameOutput->rootTransform.translation)
                                          : Vector3(0.0f, 0.0f, 0.0f);
}

// The fourth lane of the stored translation is kept. While nothing is bound the value is dropped,
// not remembered for a later binding.
void Animator::SetRootPosition(const Vector3& v)
{
    if (main.bound && main.frameOutput)
        main.frameOutput->rootTransform.translation =
            Lanes3Of(v, main.frameOutput->rootTransform.translation.w);
}

void Animator::SetRootRotation(const Quaternion& q)
{
    if (main.bound && main.frameOutput)
        main.frameOutput->rootTransform.rotation = LanesOf(q);
}

// For parts 2 to 5 the stored rotation is multiplied on the right by the goal's frame correction,
// so part 3 uses correction 1. Other parts, or an unbound Animator (part -1), get
// predictedPartRotation as ComputeRootMotion left it.
Quaternion Animator::GetPredictedPartRotation() const
{
    const int32_t part = main.bound && main.frameInput ? main.frameInput->targetIndex : -1;
    if (part < kFirstGoalPart || part > kLastBodyPart)
        return predictedPartRotation;
    const Float4 reference = GetGoalFrameCorrection(part - kFirstGoalPart);
    return QuaternionOf(
        NormalizeQuaternionSafe(MultiplyQuaternions(LanesOf(predictedPartRotation), reference)));
}

float Animator::GetFrameOutputValue() const
{
    return main.bound && main.frameOutput ? main.frameOutput->pivotWeight : 0.0f;
}

float Animator::GetRootMotionWeight() const
{
    const RigEvaluationOutput* memory = main.bound ? main.evaluationMemory : nullptr;
    return memory && memory->motion ? memory->motion->horizontalWeight : 0.0f;
}

float Animator::GetFrameInputWeight() const
{
    return main.bound && main.frameInput ? main.frameInput->weight : 0.0f;
}

void Animator::SetFrameInputWeight(float w)
{
    if (main.bound && main.frameInput)
        main.frameInput->weight = w;
}

bool Animator::GetFrameInputSwitch() const
{
    return main.bound && main.frameInput && main.frameInput->inputSwitch != 0;
}

void Animator::SetFrameInputSwitch(bool on)
{
    if (main.bound && main.frameInput)
        main.frameInput->inputSwitch = on ? 1 : 0;
}

bool Animator::GetPoseSwitch() const
{
    return main.bound && main.frameInput && main.frameInput->singleLayerSwitch != 0;
}

void Animator::SetPoseSwitch(bool on)
{
    if (main.bound && main.frameInput)
        main.frameInput->singleLayerSwitch = on ? 1 : 0;
}

// Stores the part and the time that the next evaluation predicts for. AlignBodyPart writes the
// same two inputs, so a call made during an alignment changes which part is matched and when.
void Animator::SetPredictedPart(int32_t bodyPart, float normalizedTime)
{
    if (bodyPart > kLastBodyPart || !IsBound() || !main.frameInput)
        return;
    main.frameInput->targetIndex = bodyPart;
    main.frameInput->targetNormalizedTime = normalizedTime;
}

// ---- rig queries --------------------------------------------------------------------------------

bool Animator::IsRigValid() const
{
    const CharacterRig* asset = ResolveRig();
    return asset && asset->HasData();
}

bool Animator::IsHumanoid() const
{
    const CharacterRig* asset = ResolveRig();
    return asset && asset->IsHumanoid();
}

bool Animator::HasRigRoot() const
{
    const CharacterRig* asset = ResolveRig();
    return asset && asset->HasRootNode();
}

// The rig queries resolve the rig asset on each call and need no binding. Without an asset the
// scale falls back to 1, which is neutral in products, and the two lengths below to 0.
float Animator::GetBodyScale() const
{
    const CharacterRig* asset = ResolveRig();
    return asset ? asset->GetBodyScale() : 1.0f;
}

float Animator::GetRigBodyLengthA() const
{
    const CharacterRig* asset = ResolveRig();
    return asset ? asset->GetSlot5FrameLength() : 0.0f;
}

float Animator::GetRigBodyLengthB() const
{
    const CharacterRig* asset = ResolveRig();
    return asset ? asset->GetSlot6FrameLength() : 0.0f;
}

// ---- body-part alignment ------------------------------------------------------------------------

bool Animator::IsAlignStateCurrent() const
{
    if (!IsBound() || !HasOwnController() || ownNode->GetLayerCount() == 0)
        return false;
    const ControllerDef* constant = ownNode->GetConstant();
    const StateMachineRunData* run = ownNode->GetStateMachineRecord(0);
    const LayerDef* layer = constant && constant->layers.count ? constant->layers[0].Get() : nullptr;
    const StateMachineDef* machine = layer && layer->stateMachineIndex < constant->stateMachines.count
                                         ? constant->stateMachines[layer->stateMachineIndex].Get()
                                         : nullptr;
    // The sign is tested before the cast, because a negative index would turn into a huge unsigned
    // one.
    if (!run || !machine || run->currentState < 0 || uint32_t(run->currentState) >= machine->states.count)
        return false;
    const StateDef* state = machine->states[uint32_t(run->currentState)].Get();
    const uint32_t id = uint32_t(partAlign.stateId);
    return state && (state->nameId == id || state->pathId == id || state->fullPathId == id);
}

// Starts a match of one body part to a world pose. The times come in as fractions of one loop and
// are stored as running normalized times, which keep counting across loops. The work itself is
// done by UpdateBodyPartAlign in later evaluations.
void Animator::AlignBodyPart(const Vector3& position, const Quaternion& rotation, int32_t bodyPart,
                             const Vector3& positionWeights, float rotationWeight, float startTime, float targetTime)
{
    // A running alignment is not replaced; it has to end first. Layer 0 must not be blending
    // either, since the match belongs to a single state.
    if (bodyPart > kLastBodyPart || IsAligningBodyPart() || !IsBound() || !ownNode ||
        ownNode->IsLayerBlendingUnchecked(0))
        return;
    const StateMachineRunData* run = ownNode->GetStateMachineRecord(0);
    if (!run)
        return;
    const float n = run->currentTime;
    const float loops = std::floor(n);
    const float f = n - loops;
    float start = 0.0f;
    float target = 0.0f;
    // With the state at 2.4, a window of 0.5 to 0.8 lies ahead and becomes 2.5 to 2.8. A window of
    // 0.2 to 0.8 is already open and becomes 2.4 to 2.8. A window of 0.1 to 0.3 has passed and
    // moves to the next loop, 3.1 to 3.3.
    if (startTime >= f)
        start = loops + startTime, target = loops + targetTime;
    else if (targetTime > f)
        start = loops + f, target = loops + targetTime;
    else
        start = loops + startTime + 1.0f, target = loops + targetTime + 1.0f;
    StateInfo state;
    if (!GetStateStatus(0, 0, state))
        return;
    // A state that does not loop has no next loop to wait for.
    if (state.flag == 0 && targetTime < start)
        return;
    partAlign.positionWeights = positionWeights;
    partAlign.rotationWeight = rotationWeight;
    partAlign.startTime = start;
    partAlign.stateId = int32_t(state.nameId);
    partAlign.targetPosition = position;
    // A quaternion of zero length has no direction to normalize, so it counts as no rotation.
    partAlign.targetRotation = Dot(rotation, rotation) > 0.0f ? rotation : Quaternion::Identity();
    main.frameInput->targetIndex = bodyPart;
    // A window that runs over the loop's end gets its target in the following loop: start 2.8 with
    // target 2.2 is stored as 3.2.
    main.frameInput->targetNormalizedTime = start > target ? target + 1.0f : target;
}

// With complete set this only raises a flag, and the next evaluation takes the whole remaining
// correction. Otherwise the alignment is dropped where it stands, without moving anything.
void Animator::EndBodyPartAlign(bool complete)
{
    if (complete)
    {
        partAlign.completeNow = 1;
        return;
    }
    partAlign.startTime = kAnimatorNoTime;
    partAlign.stateId = -1;
}

// Bends this frame's root motion so that the chosen part reaches its target. It runs after the
// predicted target was scaled to the rig and before ComputeRootMotion, because it changes only the
// motion's velocities and relies on that method to move the root.
void Animator::UpdateBodyPartAlign()
{
    if (IsAligningBodyPart() && ownNode && (ownNode->IsLayerBlendingUnchecked(0) || !IsAlignStateCurrent()))
        partAlign.completeNow = 1;
    RigEvaluationOutput* memory = main.evaluationMemory;
    RootMotionState* motion = memory ? memory->motion : nullptr;
    if (!IsBound() || !IsAligningBodyPart() || !motion || !main.frameOutput || !main.frameInput)
        return;
    const bool humanoid = main.rigData && IsHumanoidRig(*main.rigData);
    const float s = humanoid ? GetRigHumanScale() : 1.0f;
    const TRSTransform& root = main.frameOutput->rootTransform;
    Vector3 partPosition = VectorOf(motion->targetTransform.translation);
    Quaternion partRotation = QuaternionOf(motion->targetTransform.rotation);

    float t = 0.0f;
    float length = 1.0f;
    StateInfo state;
    if (HasOwnController() && ownNode->GetStateStatus(0, 0, state))
        t = state.normalizedTime, length = state.length;
    if (t < partAlign.startTime)
        return;
    float w = 1.0f;
    // A state without length would divide infinity by infinity: the match then completes at once.
    if (length > 0.0f)
    {
        // The share of the remaining error to take now. The time t already includes this frame's
        // step, so the step is taken off again. With steps of 0.1 and target 0.8, t = 0.6 gives
        // 0.1 / 0.3, then 0.1 / 0.2, then 0.1 / 0.1: equal parts of the first error, ending at 1.
        const float step = main.frameInput->deltaTime / length;
        const float divisor = std::max(0.0f, main.frameInput->targetNormalizedTime - (t - step));
        w = divisor == 0.0f ? 1.0f : std::clamp(step / divisor, 0.0f, 1.0f);
    }
    if (partAlign.completeNow)
    {
        // A forced completion takes the full correction from the part's evaluated pose instead of
        // its predicted one. A part that is neither 1 nor a goal keeps zero and identity, which
        // aligns the root itself.
        w = 1.0f;
        const int32_t part = main.frameInput->targetIndex;
        const BodyPose* table = GetGoalTable();
        partPosition = Vector3(0.0f, 0.0f, 0.0f);
        partRotation = Quaternion::Identity();
        if (part == 1 && table)
        {
            partPosition = VectorOf(table->root.translation);
            partRotation = QuaternionOf(table->root.rotation);
        }
        else if (part >= kFirstGoalPart && part <= kLastBodyPart && table)
        {
            const BodyGoal& goal = table->goals[part - kFirstGoalPart];
            partPosition = VectorOf(goal.target.translation);
            partRotation = NormalizedOrIdentity(QuaternionOf(
                MultiplyQuaternions(goal.target.rotation, GetGoalFrameCorrection(part - kFirstGoalPart))));
        }
    }

    // The root after this frame's motion.
    TRSTransform delta;
    RootMotionState::DeltaFromVelocities(delta, *motion);
    const Quaternion rootRotation = QuaternionOf(root.rotation);
    const Vector3 rootScale = VectorOf(root.scale);
    const Quaternion deltaRotation = QuaternionOf(delta.rotation);
    const Vector3 advancedPosition =
        VectorOf(root.translation) +
        RotateVectorByQuaternion(rootRotation, Scaled(VectorOf(delta.translation) * s, rootScale));
    const Quaternion advancedRotation = rootRotation * deltaRotation;
    const Vector3 advancedScale = Scaled(rootScale, VectorOf(delta.scale));

    // The world target is brought into the frame of the advanced root: offset, inverse rotation,
    // then division by scale.
    Vector3 local = RotateVectorByQuaternion(Conjugate(NormalizedOrIdentity(advancedRotation)),
                                             partAlign.targetPosition - advancedPosition);
    local = Vector3(local.x / SafeDivisor(advancedScale.x), local.y / SafeDivisor(advancedScale.y),
                    local.z / SafeDivisor(advancedScale.z));
    // Dividing by s returns to the motion's unit, which ComputeRootMotion multiplies by s again.
    // An error of 1 with s = 2 and w = 0.25 stores 0.125 and moves the root by 0.25.
    const Vector3 positionCorrection =
        Scaled((local - partPosition) * (1.0f / s), partAlign.positionWeights * w);

    const Quaternion localTarget =
        Conjugate(NormalizedOrIdentity(advancedRotation)) * partAlign.targetRotation;
    Quaternion turn = NormalizedOrIdentity(localTarget * Conjugate(NormalizedOrIdentity(partRotation)));
    // A quaternion and its negative are the same rotation. The one with positive w is nearer to
    // identity, so the blend below takes the short way round.
    if (turn.w < 0.0f)
        turn = turn * -1.0f;
    const float share = partAlign.rotationWeight * w;
    const Quaternion identity = Quaternion::Identity();
    // A normalized blend from identity to the full turn: share 0 turns nothing, share 1 turns all
    // of it.
    const Quaternion rotationCorrection = NormalizedOrIdentity(Quaternion{
        turn.x * share, turn.y * share, turn.z * share, identity.w + (turn.w - identity.w) * share});

    // The correction was measured in the root's frame after its turn, while the delta's
    // translation is in the frame before it, hence the rotation.
    const Vector3 moved =
        VectorOf(delta.translation) + RotateVectorByQuaternion(deltaRotation, positionCorrection);
    delta.translation = Lanes3Of(moved, delta.translation.w);
    delta.rotation = LanesOf(NormalizedOrIdentity(deltaRotation * rotationCorrection));
    RootMotionState::VelocitiesFromDelta(*motion, delta);
    // A full share leaves no error to spread over later frames, so the alignment ends here.
    if (w >= 1.0f)
        EndBodyPartAlign(false);
}
