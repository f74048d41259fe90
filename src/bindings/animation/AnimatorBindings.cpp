#include "bindings/animation/AnimatorBindings.h"

#include "animation/animator/Animator.h"
#include "bindings/animation/AnimationBindingFrame.h"
#include "bindings/animation/AnimationControllerMembers.h"
#include "animation/binding/BoundOutputs.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/rig/CharacterRig.h"
#include "core/memory/Allocation.h"
#include "object/managed/NodeHandleChecks.h"
#include "scene/transform/Transform.h"

#include <cstring>
#include <vector>

namespace
{

// Wrapper pointers below this many bytes are collected on the stack.
constexpr uint32_t kStackListLimit = 2000;

Animator& Self(ScriptObject* self)
{
    return *GetNativeReceiver<Animator>(self);
}

struct AnimatorSurface
{
    using Handle = ScriptObject*;
    using Target = Animator;
    static Animator& Receiver(ScriptObject* self) { return Self(self); }
    static uint32_t CurveStatus(Animator& a, uint32_t id) { return a.GetParameterStatus(id); }
    static void ClipWeights(Animator& a, int32_t layer, bool current, std::vector<ClipWeightEntry>& list)
    {
        a.GetCurrentClips(layer, current, list);
    }
};
using AnimatorMembers = AnimationControllerMembers<AnimatorSurface>;

// ---- rig and binding state ---------------------------------------------------------------------

uint8_t IsRigValid(ScriptObject* self) { return ScriptBoolResult(Self(self).IsRigValid()); }
uint8_t IsHumanoid(ScriptObject* self) { return ScriptBoolResult(Self(self).IsHumanoid()); }
uint8_t HasRigRoot(ScriptObject* self) { return ScriptBoolResult(Self(self).HasRigRoot()); }
uint8_t HasRootBindings(ScriptObject* self)
{
    const Animator& a = Self(self);
    const BoundOutputSet* bindings = a.main.bindings;
    return ScriptBoolResult(bindings && (bindings->rootPositionOutput >= 0 || bindings->rootRotationOutput >= 0));
}
float GetBodyScale(ScriptObject* self) { return Self(self).GetBodyScale(); }
float GetRigBodyLengthA(ScriptObject* self) { return Self(self).GetRigBodyLengthA(); }
float GetRigBodyLengthB(ScriptObject* self) { return Self(self).GetRigBodyLengthB(); }
uint8_t IsBound(ScriptObject* self) { return ScriptBoolResult(Self(self).IsBound()); }
ScriptObject* GetRig(ScriptObject* self) { return ScriptObjectResultById(Self(self).rig); }
void SetRig(ScriptObject* self, ScriptObject* rig)
{
    Animator& a = Self(self);
    a.SetRig(dynamic_cast<CharacterRig*>(GetNativeArgument<SceneObject>(rig)));
}
ScriptObject* GetController(ScriptObject* self) { return ScriptObjectResultById(Self(self).controller); }
void SetController(ScriptObject* self, ScriptObject* controller)
{
    Animator& a = Self(self);
    a.SetController(dynamic_cast<AnimationControllerBase*>(GetNativeArgument<SceneObject>(controller)));
}
ScriptObject* GetBindingRoot(ScriptObject* self) { return ScriptObjectResult(Self(self).GetBindingRoot()); }
ScriptObject* GetSlotTransform(ScriptObject* self, int32_t slot)
{
    return ScriptObjectResult(Self(self).GetHumanoidSlotTransform(slot));
}
uint8_t IsTransformBound(ScriptObject* self, ScriptObject* transform)
{
    Animator& a = Self(self);
    // The transform itself is looked for: its instance id is no skeleton node id.
    const auto* native = dynamic_cast<const Transform*>(GetNativeArgument<SceneObject>(transform));
    return ScriptBoolResult(native && a.HasBoundTransform(*native));
}
void RebuildBindings(ScriptObject* self) { Self(self).ResetBindings(true); }
void StepManually(ScriptObject* self, float delta) { Self(self).StepManually(delta); }
// The output of a graph the script built drives the Animator from now on.
void PlayGraphOutput(ScriptObject* self, const WeakHandle* output)
{
    Animator& animator = Self(self);
    RaiseIfNullArgument(output);
    CheckWeakHandleArgument(*output, false);
    animator.PlayGraphOutput(output->record->node.load(std::memory_order_acquire));
}
ScriptObject* GetBindingStatistics(ScriptObject* self) { return ScriptStringResult(Self(self).GetStatisticsText()); }
ScriptObject* FindStateScript(ScriptObject* self, ScriptObject* type)
{
    RaiseIfNullArgument(type);
    ScriptClass* klass = ClassFromTypeObject(type);
    return ScriptObjectResult(Self(self).FindStateScript(klass));
}
ScriptObject* ListStateScripts(ScriptObject* self, ScriptObject* type)
{
    RaiseIfNullArgument(type);
    ScriptClass* klass = ClassFromTypeObject(type);
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    Self(self).ListStateScripts(klass, ids);
    const uint32_t count = uint32_t(ids.size());
    const uint32_t bytes = (count * uint32_t(sizeof(ScriptObject*)) + 3u) & ~3u;
    // Small lists stay on the stack; longer ones use the thread's scratch category.
    ScriptObject* stackList[kStackListLimit / sizeof(ScriptObject*)];
    ScriptObject** wrappers =
        bytes < kStackListLimit
            ? stackList
            : static_cast<ScriptObject**>(AllocateTagged(bytes, MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    struct Release
    {
        ScriptObject** block;
        ScriptObject** stack;
        ~Release()
        {
            if (block != stack)
                FreeTagged(block, MemoryCategory::Temporary);
        }
    } release{wrappers, stackList};
    for (uint32_t i = 0; i < count; ++i)
    {
        wrappers[i] = ScriptObjectResultById(ids[i]);
        RaiseIfNullArgument(wrappers[i]);
    }
    return NewScriptObjectArray(wrappers, count, klass);
}
ScriptObject* ObjectFromInstanceId(int32_t id) { return id ? ScriptObjectResultById(InstanceId(id)) : nullptr; }

// ---- switches and modes ------------------------------------------------------------------------

uint8_t GetMoveByRootMotion(ScriptObject* self) { return ScriptBoolResult(Self(self).moveByRootMotion != 0); }
void SetMoveByRootMotion(ScriptObject* self, uint32_t on) { Self(self).SetMoveByRootMotion(AnimationBoolArgument(on)); }
uint8_t GetRootMotionOption(ScriptObject* self) { return ScriptBoolResult(Self(self).rootMotionOption != 0); }
void SetRootMotionOption(ScriptObject* self, uint32_t on) { Self(self).SetRootMotionOption(AnimationBoolArgument(on)); }
uint8_t GetBindingSwitch(ScriptObject* self) { return ScriptBoolResult(Self(self).GetBindingSwitch()); }
void SetBindingSwitch(ScriptObject* self, uint32_t on) { Self(self).SetBindingSwitch(AnimationBoolArgument(on)); }
uint8_t KeepsHierarchy(ScriptObject* self) { return ScriptBoolResult(Self(self).keepsHierarchy != 0); }
uint8_t GetDispatchClipEvents(ScriptObject* self) { return ScriptBoolResult(Self(self).dispatchClipEvents != 0); }
void SetDispatchClipEvents(ScriptObject* self, uint32_t on)
{
    Self(self).dispatchClipEvents = AnimationBoolArgument(on) ? 1 : 0;
}
uint8_t GetScriptSwitch(ScriptObject* self) { return ScriptBoolResult(Self(self).scriptSwitch != 0); }
void SetScriptSwitch(ScriptObject* self, uint32_t on) { Self(self).scriptSwitch = AnimationBoolArgument(on) ? 1 : 0; }
void SetTickMode(ScriptObject* self, int32_t mode) { Self(self).SetTickMode(AnimatorTickMode(mode)); }
void SetCullPolicy(ScriptObject* self, int32_t mode) { Self(self).SetCullPolicy(AnimatorCullPolicy(mode)); }
float GetSpeed(ScriptObject* self) { return Self(self).GetSpeed(); }
void SetSpeed(ScriptObject* self, float speed) { Self(self).SetSpeed(speed); }
uint8_t GetFrameInputSwitch(ScriptObject* self) { return ScriptBoolResult(Self(self).GetFrameInputSwitch()); }
void SetFrameInputSwitch(ScriptObject* self, uint32_t on) { Self(self).SetFrameInputSwitch(AnimationBoolArgument(on)); }
uint8_t GetPoseSwitch(ScriptObject* self) { return ScriptBoolResult(Self(self).GetPoseSwitch()); }
void SetPoseSwitch(ScriptObject* self, uint32_t on) { Self(self).SetPoseSwitch(AnimationBoolArgument(on)); }
float GetFrameInputWeight(ScriptObject* self) { return Self(self).GetFrameInputWeight(); }
void SetFrameInputWeight(ScriptObject* self, float w) { Self(self).SetFrameInputWeight(w); }
uint8_t IsInIKCallback(ScriptObject* self) { return ScriptBoolResult(Self(self).IsInIKCallback()); }

// ---- root motion, body and body-part alignment -----------------------------------------------

void GetRootStep(ScriptObject* self, Vector3* out) { *out = Self(self).GetRootStep(); }
void GetRootTwist(ScriptObject* self, Quaternion* out) { *out = Self(self).GetRootTwist(); }
void GetRootLinearRate(ScriptObject* self, Vector3* out) { *out = Self(self).GetRootLinearRate(); }
void GetRootAngularRate(ScriptObject* self, Vector3* out) { *out = Self(self).GetRootAngularRate(); }
void GetPivotPoint(ScriptObject* self, Vector3* out) { *out = Self(self).GetPivotPoint(); }
void GetPredictedPartPosition(ScriptObject* self, Vector3* out) { *out = Self(self).GetPredictedPartPosition(); }
void GetPredictedPartRotation(ScriptObject* self, Quaternion* out) { *out = Self(self).GetPredictedPartRotation(); }
void GetRootPosition(ScriptObject* self, Vector3* out) { *out = Self(self).GetRootPosition(); }
void SetRootPosition(ScriptObject* self, const Vector3* v) { Self(self).SetRootPosition(*v); }
void GetRootRotation(ScriptObject* self, Quaternion* out) { *out = Self(self).GetRootRotation(); }
void SetRootRotation(ScriptObject* self, const Quaternion* q) { Self(self).SetRootRotation(*q); }
float GetRootMotionWeight(ScriptObject* self) { return Self(self).GetRootMotionWeight(); }
float GetFrameOutputValue(ScriptObject* self) { return Self(self).GetFrameOutputValue(); }
void MoveTransformByRoot(ScriptObject* self) { Self(self).MoveTransformByRoot(); }
// The weights record: three position weights, then the rotation weight.
struct AlignWeights
{
    Vector3 position;
    float rotation;
};
static_assert(sizeof(AlignWeights) == 16);
void AlignBodyPart(ScriptObject* self, const Vector3* position, const Quaternion* rotation, int32_t bodyPart,
                   const AlignWeights* weights, float startTime, float targetTime)
{
    Self(self).AlignBodyPart(*position, *rotation, bodyPart, weights->position, weights->rotation, startTime,
                             targetTime);
}
void EndBodyPartAlign(ScriptObject* self, uint32_t complete) { Self(self).EndBodyPartAlign(AnimationBoolArgument(complete)); }
uint8_t IsAligningBodyPart(ScriptObject* self) { return ScriptBoolResult(Self(self).IsAligningBodyPart()); }
void SetPredictedPart(ScriptObject* self, int32_t part, float time) { Self(self).SetPredictedPart(part, time); }

// ---- IK ------------------------------------------------------------------------------------------

void GetIKBodyPosition(ScriptObject* self, Vector3* out) { *out = Self(self).GetIKBodyPosition(); }
void SetIKBodyPosition(ScriptObject* self, const Vector3* v) { Self(self).SetIKBodyPosition(*v); }
void GetIKBodyRotation(ScriptObject* self, Quaternion* out) { Self(self).GetIKBodyRotation(*out); }
void SetIKBodyRotation(ScriptObject* self, const Quaternion* q) { Self(self).SetIKBodyRotation(*q); }
void GetIKGoalPosition(ScriptObject* self, int32_t goal, Vector3* out) { *out = Self(self).GetIKGoalPosition(goal); }
void SetIKGoalPosition(ScriptObject* self, int32_t goal, const Vector3* v) { Self(self).SetIKGoalPosition(goal, *v); }
void GetIKGoalRotation(ScriptObject* self, int32_t goal, Quaternion* out) { *out = Self(self).GetIKGoalRotation(goal); }
void SetIKGoalRotation(ScriptObject* self, int32_t goal, const Quaternion* q) { Self(self).SetIKGoalRotation(goal, *q); }
float GetIKGoalPositionWeight(ScriptObject* self, int32_t goal) { return Self(self).GetIKGoalPositionWeight(goal); }
void SetIKGoalPositionWeight(ScriptObject* self, int32_t goal, float w) { Self(self).SetIKGoalPositionWeight(goal, w); }
float GetIKGoalRotationWeight(ScriptObject* self, int32_t goal) { return Self(self).GetIKGoalRotationWeight(goal); }
void SetIKGoalRotationWeight(ScriptObject* self, int32_t goal, float w) { Self(self).SetIKGoalRotationWeight(goal, w); }
void GetIKHintPosition(ScriptObject* self, int32_t goal, Vector3* out) { *out = Self(self).GetIKHintPosition(goal); }
void SetIKHintPosition(ScriptObject* self, int32_t goal, const Vector3* v) { Self(self).SetIKHintPosition(goal, *v); }
float GetIKHintWeight(ScriptObject* self, int32_t goal) { return Self(self).GetIKHintWeight(goal); }
void SetIKHintWeight(ScriptObject* self, int32_t goal, float w) { Self(self).SetIKHintWeight(goal, w); }
void SetGazePoint(ScriptObject* self, const Vector3* v) { Self(self).SetGazePoint(*v); }
// The receiver is looked up again before each lane: a lane's write may end
// in code that destroys the Animator.
void SetGazeWeights(ScriptObject* self, float weight, float body, float head, float eyes, float clamp)
{
    Self(self).SetGazeWeight1(weight * body);
    Self(self).SetGazeWeight2(weight * head);
    Self(self).SetGazeWeight3(weight * eyes);
    Self(self).SetGazeWeight(clamp);
}
void SetSlotLocalRotation(ScriptObject* self, int32_t slot, const Quaternion* q)
{
    Self(self).SetHumanoidSlotLocalRotation(slot, *q);
}

// ---- layers, states and clips ---------------------------------------------------------------

int32_t GetCurrentClipCount(ScriptObject* self, int32_t layer) { return int32_t(Self(self).GetClipCount(layer, true)); }
int32_t GetNextClipCount(ScriptObject* self, int32_t layer) { return int32_t(Self(self).GetClipCount(layer, false)); }
void FillClips(ScriptObject* self, int32_t layer, uint32_t current, ScriptObject* list)
{
    RaiseIfNullArgument(list);
    ClipWeightsIntoScriptList(list, AnimatorMembers::ClipsOf(Self(self), layer, AnimationBoolArgument(current)));
}

// ---- parameters ------------------------------------------------------------------------------------

// Only the Animator smooths a float parameter towards its target.
void WriteFloatParameterSmoothed(ScriptObject* self, ScriptObject* name, float target, float damp, float delta)
{
    AnimatorMembers::ByName(self, name, [&](Animator& a, uint32_t id) {
        return a.WriteFloatParameterSmoothed(id, target, damp, delta);
    });
}
void WriteFloatParameterSmoothedById(ScriptObject* self, int32_t id, float target, float damp, float delta)
{
    AnimatorMembers::ById(self, id, [&](Animator& a, uint32_t i) {
        return a.WriteFloatParameterSmoothed(i, target, damp, delta);
    });
}

// ---- recording and playback ------------------------------------------------------------------------

void BeginCapture(ScriptObject* self, int32_t frames) { Self(self).BeginCapture(frames); }
void EndCapture(ScriptObject* self) { Self(self).EndCapture(); }
void BeginReplay(ScriptObject* self) { Self(self).BeginReplay(); }
void EndReplay(ScriptObject* self) { Self(self).EndReplay(); }
float GetReplayTime(ScriptObject* self) { return Self(self).GetReplayTime(); }
void SetReplayTime(ScriptObject* self, float t) { Self(self).SetReplayTime(t); }
float GetCaptureFirstTime(ScriptObject* self) { return Self(self).GetCaptureFirstTime(); }
float GetCaptureLastTime(ScriptObject* self) { return Self(self).GetCaptureLastTime(); }
int32_t GetCaptureMode(ScriptObject* self) { return Self(self).captureMode; }

#define ANIMATOR_BINDINGS(X)                                                                                    \
    X(HashName, AnimatorHashName)                                                                               \
    X(ObjectFromInstanceId, ObjectFromInstanceId)                                                               \
    X(IsRigValid, IsRigValid)                                                                                   \
    X(IsHumanoid, IsHumanoid)                                                                                   \
    X(HasRigRoot, HasRigRoot)                                                                                   \
    X(HasRootBindings, HasRootBindings)                                                                         \
    X(GetBodyScale, GetBodyScale)                                                                               \
    X(GetRigBodyLengthA, GetRigBodyLengthA)                                                                     \
    X(GetRigBodyLengthB, GetRigBodyLengthB)                                                                     \
    X(IsBound, IsBound)                                                                                         \
    X(GetRig, GetRig)                                                                                           \
    X(SetRig, SetRig)                                                                                           \
    X(GetController, GetController)                                                                             \
    X(SetController, SetController)                                                                             \
    X(GetBindingRoot, GetBindingRoot)                                                                           \
    X(GetSlotTransform, GetSlotTransform)                                                                       \
    X(IsTransformBound, IsTransformBound)                                                                       \
    X(RebuildBindings, RebuildBindings)                                                                         \
    X(StepManually, StepManually)                                                                               \
    X(PlayGraphOutput, PlayGraphOutput)                                                                         \
    X(GetBindingStatistics, GetBindingStatistics)                                                               \
    X(FindStateScript, FindStateScript)                                                                         \
    X(ListStateScripts, ListStateScripts)                                                                       \
    X(GetMoveByRootMotion, GetMoveByRootMotion)                                                                 \
    X(SetMoveByRootMotion, SetMoveByRootMotion)                                                                 \
    X(GetRootMotionOption, GetRootMotionOption)                                                                 \
    X(SetRootMotionOption, SetRootMotionOption)                                                                 \
    X(GetBindingSwitch, GetBindingSwitch)                                                                       \
    X(SetBindingSwitch, SetBindingSwitch)                                                                       \
    X(KeepsHierarchy, KeepsHierarchy)                                                                           \
    X(GetDispatchClipEvents, GetDispatchClipEvents)                                                             \
    X(SetDispatchClipEvents, SetDispatchClipEvents)                                                             \
    X(GetScriptSwitch, GetScriptSwitch)                                                                         \
    X(SetScriptSwitch, SetScriptSwitch)                                                                         \
    X(SetTickMode, SetTickMode)                                                                                 \
    X(SetCullPolicy, SetCullPolicy)                                                                             \
    X(GetSpeed, GetSpeed)                                                                                       \
    X(SetSpeed, SetSpeed)                                                                                       \
    X(GetFrameInputSwitch, GetFrameInputSwitch)                                                                 \
    X(SetFrameInputSwitch, SetFrameInputSwitch)                                                                 \
    X(GetPoseSwitch, GetPoseSwitch)                                                                             \
    X(SetPoseSwitch, SetPoseSwitch)                                                                             \
    X(GetFrameInputWeight, GetFrameInputWeight)                                                                 \
    X(SetFrameInputWeight, SetFrameInputWeight)                                                                 \
    X(IsInIKCallback, IsInIKCallback)                                                                           \
    X(GetRootStep, GetRootStep)                                                                                 \
    X(GetRootTwist, GetRootTwist)                                                                               \
    X(GetRootLinearRate, GetRootLinearRate)                                                                     \
    X(GetRootAngularRate, GetRootAngularRate)                                                                   \
    X(GetPivotPoint, GetPivotPoint)                                                                             \
    X(GetPredictedPartPosition, GetPredictedPartPosition)                                                       \
    X(GetPredictedPartRotation, GetPredictedPartRotation)                                                       \
    X(GetRootPosition, GetRootPosition)                                                                         \
    X(SetRootPosition, SetRootPosition)                                                                         \
    X(GetRootRotation, GetRootRotation)                                                                         \
    X(SetRootRotation, SetRootRotation)                                                                         \
    X(GetRootMotionWeight, GetRootMotionWeight)                                                                 \
    X(GetFrameOutputValue, GetFrameOutputValue)                                                                 \
    X(MoveTransformByRoot, MoveTransformByRoot)                                                                 \
    X(AlignBodyPart, AlignBodyPart)                                                                             \
    X(EndBodyPartAlign, EndBodyPartAlign)                                                                       \
    X(IsAligningBodyPart, IsAligningBodyPart)                                                                   \
    X(SetPredictedPart, SetPredictedPart)                                                                       \
    X(GetIKBodyPosition, GetIKBodyPosition)                                                                     \
    X(SetIKBodyPosition, SetIKBodyPosition)                                                                     \
    X(GetIKBodyRotation, GetIKBodyRotation)                                                                     \
    X(SetIKBodyRotation, SetIKBodyRotation)                                                                     \
    X(GetIKGoalPosition, GetIKGoalPosition)                                                                     \
    X(SetIKGoalPosition, SetIKGoalPosition)                                                                     \
    X(GetIKGoalRotation, GetIKGoalRotation)                                                                     \
    X(SetIKGoalRotation, SetIKGoalRotation)                                                                     \
    X(GetIKGoalPositionWeight, GetIKGoalPositionWeight)                                                         \
    X(SetIKGoalPositionWeight, SetIKGoalPositionWeight)                                                         \
    X(GetIKGoalRotationWeight, GetIKGoalRotationWeight)                                                         \
    X(SetIKGoalRotationWeight, SetIKGoalRotationWeight)                                                         \
    X(GetIKHintPosition, GetIKHintPosition)                                                                     \
    X(SetIKHintPosition, SetIKHintPosition)                                                                     \
    X(GetIKHintWeight, GetIKHintWeight)                                                                         \
    X(SetIKHintWeight, SetIKHintWeight)                                                                         \
    X(SetGazePoint, SetGazePoint)                                                                               \
    X(SetGazeWeights, SetGazeWeights)                                                                           \
    X(SetSlotLocalRotation, SetSlotLocalRotation)                                                               \
    X(GetLayerCount, AnimatorMembers::GetLayerCount)                                                            \
    X(GetLayerLabel, AnimatorMembers::GetLayerLabel)                                                            \
    X(FindLayer, AnimatorMembers::FindLayer)                                                                    \
    X(GetLayerBlend, AnimatorMembers::GetLayerBlend)                                                            \
    X(SetLayerBlend, AnimatorMembers::SetLayerBlend)                                                            \
    X(GetCurrentStateStatus, AnimatorMembers::GetCurrentStateStatus)                                            \
    X(GetNextStateStatus, AnimatorMembers::GetNextStateStatus)                                                  \
    X(GetTransitionStatus, AnimatorMembers::GetTransitionStatus)                                                \
    X(IsLayerBlending, AnimatorMembers::IsLayerBlending)                                                        \
    X(ContainsState, AnimatorMembers::ContainsState)                                                            \
    X(GetCurrentClipCount, GetCurrentClipCount)                                                                 \
    X(GetNextClipCount, GetNextClipCount)                                                                       \
    X(GetCurrentClips, AnimatorMembers::GetCurrentClips)                                                        \
    X(GetNextClips, AnimatorMembers::GetNextClips)                                                              \
    X(FillClips, FillClips)                                                                                     \
    X(GetParameterCount, AnimatorMembers::GetParameterCount)                                                    \
    X(GetParameters, AnimatorMembers::GetParameters)                                                            \
    X(ResolveHash, AnimatorMembers::ResolveHash)                                                                \
    X(CrossFadeSeconds, AnimatorMembers::CrossFadeSeconds)                                                      \
    X(CrossFade, AnimatorMembers::CrossFade)                                                                    \
    X(PlaySeconds, AnimatorMembers::PlaySeconds)                                                                \
    X(Play, AnimatorMembers::Play)                                                                              \
    X(WriteFloatParameter, AnimatorMembers::WriteFloat<ScriptObject*>)                                       \
    X(WriteFloatParameterById, AnimatorMembers::WriteFloat<int32_t>)                                         \
    X(WriteFloatParameterSmoothed, WriteFloatParameterSmoothed)                                                 \
    X(WriteFloatParameterSmoothedById, WriteFloatParameterSmoothedById)                                         \
    X(ReadFloatParameter, AnimatorMembers::ReadFloat<ScriptObject*>)                                         \
    X(ReadFloatParameterById, AnimatorMembers::ReadFloat<int32_t>)                                           \
    X(WriteBoolParameter, AnimatorMembers::WriteBool<ScriptObject*>)                                         \
    X(WriteBoolParameterById, AnimatorMembers::WriteBool<int32_t>)                                           \
    X(ReadBoolParameter, AnimatorMembers::ReadBool<ScriptObject*>)                                           \
    X(ReadBoolParameterById, AnimatorMembers::ReadBool<int32_t>)                                             \
    X(WriteIntParameter, AnimatorMembers::WriteInt<ScriptObject*>)                                           \
    X(WriteIntParameterById, AnimatorMembers::WriteInt<int32_t>)                                             \
    X(ReadIntParameter, AnimatorMembers::ReadInt<ScriptObject*>)                                             \
    X(ReadIntParameterById, AnimatorMembers::ReadInt<int32_t>)                                               \
    X(ArmTrigger, AnimatorMembers::ArmTrigger<ScriptObject*>)                                                \
    X(ArmTriggerById, AnimatorMembers::ArmTrigger<int32_t>)                                                  \
    X(DisarmTrigger, AnimatorMembers::DisarmTrigger<ScriptObject*>)                                          \
    X(DisarmTriggerById, AnimatorMembers::DisarmTrigger<int32_t>)                                            \
    X(IsParameterCurveDriven, AnimatorMembers::IsCurveDriven<ScriptObject*>)                                 \
    X(IsParameterCurveDrivenById, AnimatorMembers::IsCurveDriven<int32_t>)                                   \
    X(BeginCapture, BeginCapture)                                                                               \
    X(EndCapture, EndCapture)                                                                                   \
    X(BeginReplay, BeginReplay)                                                                                 \
    X(EndReplay, EndReplay)                                                                                     \
    X(GetReplayTime, GetReplayTime)                                                                             \
    X(SetReplayTime, SetReplayTime)                                                                             \
    X(GetCaptureFirstTime, GetCaptureFirstTime)                                                                 \
    X(GetCaptureLastTime, GetCaptureLastTime)                                                                   \
    X(GetCaptureMode, GetCaptureMode)

#define ANIMATOR_NAME(name, function) "GannetCore.Animator::" #name,
#define ANIMATOR_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kAnimatorNames[] = {ANIMATOR_BINDINGS(ANIMATOR_NAME) nullptr};
const void* const kAnimatorFunctions[] = {ANIMATOR_BINDINGS(ANIMATOR_FUNCTION) nullptr};
static_assert(sizeof(kAnimatorNames) == sizeof(kAnimatorFunctions));

} // namespace

int32_t AnimatorHashName(ScriptObject* name)
{
    return int32_t(AnimationParameterHash(ScriptStringArg(name)));
}

const ScriptBindingTable kAnimatorScriptBindings = {kAnimatorNames, kAnimatorFunctions};
