#pragma once

#include "animation/binding/ClipBindingSet.h"
#include "animation/controller/ControllerNode.h"
#include "animation/controller/FrameCaptureRing.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/graph/AnimationEvaluation.h"
#include "animation/graph/AnimationNode.h"
#include "animation/graph/NodeBlobAllocator.h"
#include "app/JobQueue.h"
#include "core/containers/EventCallbackLists.h"
#include "core/containers/LinkList.h"
#include "core/memory/DynamicArray.h"
// kAnimatorClassId: the skinned renderers bind to Animators by it.
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "object/managed/ScriptClasses.h"
#include "math/Vector3.h"
#include "object/GraphBehaviour.h"
#include "object/MessageRegistry.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>
#include <vector>

class AnimationControllerBase;
class AnimationNode;
struct BodyGoal;
struct BodyPose;
class CharacterRig;
class ClipAsset;
class Transform;
class ControllerNode;
class Renderer;
struct BoundOutputSet;
struct ClipBindingSet;
struct SkeletonTransformBinding;

// Graph nodes and run-time blobs of an Animator.
constexpr MemoryCategory kAnimatorGraphCategory = MemoryCategory(25);
constexpr MemoryCategory kAnimatorListCategory = MemoryCategory(68);
constexpr int32_t kAnimatorVersion = 3;
// The entity's message bit of components that take the root-move message, and
// the message: sent instead of moving the entity by the root.
constexpr uint32_t kRootMoveMessageBit = 1u << 6;
extern MessageDescriptor kAnimatorMoveMessage;
// The entity's message bit of components that take the IK message, sent with
// the layer during a humanoid's IK callback.
constexpr uint32_t kIKMessageBit = 1u << 7;
extern MessageDescriptor kAnimatorIKMessage;
// Sent to the object's event callbacks when the Animator drops its bindings.
constexpr int32_t kAnimatorClearedEvent = 3;

enum AnimatorCullPolicy : int32_t
{
    kRunAlways = 0,
    kSkipPoseWhenHidden = 1,
    kPauseWhenHidden = 2,
};

enum AnimatorTickMode : int32_t
{
    kScaledFrameTime = 0,
    kFixedStepTime = 1,
    kRealFrameTime = 2,
};

enum AnimatorBusyFlags : uint32_t
{
    // The root-motion step runs (the entity may be moved by the root).
    kBusyMovingRoot = 2,
    kBusyInIKCallback = 4,
    kBusyFiringEvents = 8,
    kBusyApplyingPose = 16,
};

enum AnimatorCaptureMode : int32_t
{
    kCaptureIdle = 0,
    kCaptureReplaying = 1,
    kCaptureCapturing = 2,
};

// The stored names of the Animator's fields, written once.
inline constexpr const char* kAnimatorRigField = "m_Rig";
inline constexpr const char* kAnimatorControllerFieldName = "m_Controller";
inline constexpr const char* kAnimatorCullPolicyField = "m_CullPolicy";
inline constexpr const char* kAnimatorTickModeField = "m_TickMode";
inline constexpr const char* kAnimatorMoveByRootMotionField = "m_MoveByRootMotion";
inline constexpr const char* kAnimatorRootMotionOptionField = "m_RootMotionOption";
inline constexpr const char* kAnimatorFormerFixedStepField = "m_FixedStepTime";
inline constexpr const char* kAnimatorKeepsHierarchyField = "m_KeepsHierarchy";
inline constexpr const char* kAnimatorBindingSwitchField = "m_BindingSwitch";
// The stored switches are read thread-safely.
constexpr uint32_t kAnimatorSwitchMetaFlags = 0x800000;

// A body-part alignment request.
struct PartAlignRequest
{
    float startTime = -1.0f;
    int32_t stateId = -1;
    Vector3 targetPosition{0.0f, 0.0f, 0.0f};
    Quaternion targetRotation = Quaternion::Identity();
    Vector3 positionWeights{1.0f, 1.0f, 1.0f};
    float rotationWeight = 0.0f;
    uint8_t completeNow = 0;
};

// The records one binding of an Animator runs on, with the two allocators they
// come from. Filled by the binding; a released set is all zero.
struct AnimatorBindingSet
{
    AnimatorBindingSet() = default;
    AnimatorBindingSet(const AnimatorBindingSet&) = delete;
    AnimatorBindingSet& operator=(const AnimatorBindingSet&) = delete;

    // The rig part: the rig data when built here, the frame records, workspace
    // and transform bindings; the pointers, size and bytes become zero.
    void ReleaseRig();
    // The controller bindings: the binding records and the clip set.
    void ReleaseControllerBindings();

    RigDescription* rigData = nullptr;
    AnimatorFrameInput* frameInput = nullptr;
    RigEvaluationOutput* evaluationMemory = nullptr;
    // The root the evaluation advances and the transform follows.
    RigRootState* frameOutput = nullptr;
    HumanoidScratch* workspace = nullptr;
    SkeletonTransformBinding* transformBindings = nullptr;
    uint32_t blobSize = 0;
    uint8_t ownsRigData = 0;
    uint8_t bound = 0;
    NodeBlobAllocator allocator{kAnimatorGraphCategory};
    // The controller bindings: where the evaluated values go, the clip set
    // they come from (the controller's, or built here for a script's graph)
    // and each clip's place among the values.
    BoundOutputSet* bindings = nullptr;
    const ClipBindingSet* clipSet = nullptr;
    uint8_t ownsClipSet = 0;
    ClipBindingEntry* clipEntries = nullptr;
    uint32_t clipEntryCount = 0;
    NodeBlobAllocator bindingAllocator{kAnimatorGraphCategory};
};

// The component that animates an entity and its transform subtree from an
// animation controller and an optional character rig. This part holds the
// stored settings, the life cycle and the message handlers; the binding, the
// update driver and the queries build on it.
class Animator : public GraphBehaviour
{
    GANNET_CLASS(Animator, GraphBehaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    Animator(MemoryCategory category, int32_t creationMode);
    ~Animator() override;

    void AboutToDestroy() override;
    void Reset() override;
    void Deactivate(int32_t mode) override;

    // Drops every binding; refused while the pose is applied, and then run as
    // soon as that ends.
    void Clear();
    // Waking (load, activation, being added) and a change of the enabled switch
    // drop the bindings and build them again.
    void WakeAfterLoad(int32_t mode) override;
    void UpdateEnabledState(int32_t mode);
    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    void OnTransformChanged(uint32_t bits);

    // ---- binding ------------------------------------------------------------------------------
    // Bound with controller bindings: what every frame and query needs.
    bool IsBound() const { return main.bound != 0 && main.bindings != nullptr; }
    bool HasRigBindings() const { return main.bound != 0; }
    // Binds when needed and hands the own node its speed; false when it cannot bind.
    bool EnsureBound();
    void RebuildBindings();
    void BindRig();
    bool BuildRigBindings(RigDescription* rigData, AnimatorBindingSet& set, bool forSampling);
    void BindController();
    void BuildControllerBindings(const ControllerDef* constant, const ClipBindingSet& clipSet, AnimatorBindingSet& set);
    void BindOwnNode();
    // The per-frame form of "has a controller and its own node": the own node
    // holds the controller the binding resolved.
    bool HasOwnController() const;
    // Root motion moves the entity, or something on it listens for the root moves.
    bool WantsRootMotion() const;
    void FillEvaluationContext();
    void ClearNodes();
    void CollectClips();
    void CollectPropertyRenderers();
    bool HasBoundTransform(uint32_t id) const;
    // Whether the bindings hold the transform itself (the question scripts ask).
    bool HasBoundTransform(const Transform& transform) const;
    // The graph connects an output to this Animator (a node not its own).
    void SetOutput(GraphNode* node, int32_t index);
    // A script's graph drives this Animator: its output node (or the animation
    // node it feeds from) becomes the output, on the phase scheduler's clock,
    // playing as the Animator's visibility allows; the binding is rebuilt on next use.
    void PlayGraphOutput(GraphNode* node);
    void BindToOutput(GraphNode* node, int32_t index);
    void ClearOutput() { output = WeakHandle{}; }
    // The controller: a non-controller is taken as none; one without a
    // definition is refused with a message and the old one stays.
    void SetController(SceneObject* asset);
    void SetRig(SceneObject* asset);
    void ResetBindings(bool restoreDefaults);
    void RestoreDefaultPose();
    // Binds one clip for sampling into the entity at time; false when the
    // caller must sample the clip's curves itself (a legacy clip, no
    // controller, or a clip without humanoid pose; a humanoid rig is then
    // left at its default pose).
    bool SampleClip(ClipAsset& clip, float time);
    void ReleaseSampling();
    // The humanoid half of SampleClip, on the bindings it made.
    bool SampleHumanoidClip(ClipAsset& clip, float time);
    // A humanoid rig's default pose, or a body pose, written onto the bones
    // through the transform bindings of one binding set.
    void WriteDefaultHumanoidPose(AnimatorBindingSet& set);
    void WriteSkeletonFromBodyPose(AnimatorBindingSet& set, const BodyPose& body);
    // The node this Animator drives from (its own node, or a script graph's).
    AnimationNode* GetOutputNode() const;
    // Whether the own node's controller runs state scripts (0 without own node).
    int32_t OwnNodeAnswer() const;

    // ---- culling ------------------------------------------------------------------------------
    void RefreshVisibility();
    void CollectRenderers(Transform& transform);
    void ClearRenderers();
    bool AnyRendererVisible() const;
    void OnRendererEvent(SceneObject* renderer, int32_t kind);
    void OnComponentAdded(SceneObject* component);
    void UpdateOutputPlayState();
    void SetVisible(bool flag);
    void SetCullPolicy(AnimatorCullPolicy mode);
    // The stored mode when it is one of the three, else RunAlways.
    AnimatorCullPolicy GetEffectiveCullPolicy() const;

    // ---- update -------------------------------------------------------------------------------
    void SetTickMode(AnimatorTickMode mode);
    // The stored mode when it is one of the three, else ScaledFrameTime.
    AnimatorTickMode GetEffectiveTickMode() const;
    // The prepare and evaluate callbacks with their phases: 3 and 4 per frame, 0 and 1 per fixed step.
    uint32_t GetFlushBindings(GraphFlushBinding* out) const override;
    // The clock's time source: 2 real time, else 1.
    int32_t GetClockTimeMode() const { return GetEffectiveTickMode() == kRealFrameTime ? 2 : 1; }
    void ApplyClockMode();
    bool IsPlaying() const;
    // The scheduler runs this Animator's phases from a graph whose output is the node.
    void AttachToScheduler(AnimationNode* node);
    void DetachFromScheduler();
    // A manual step of deltaTime (scripts): binds if needed, then prepare and evaluate.
    void StepManually(float deltaTime);
    void UpdateStateMachinesNow(float deltaTime);
    // Puts the recorded frame at or before t back (its frame output and
    // controller state) and keeps the step from it to t as the next frame's
    // delta; replay time and step 0 when no frame could be put back.
    void SeekReplay(float t);
    // Writes a recorded frame output over the frame output's block, else over
    // a fresh block of the stored size; false when neither holds it.
    bool CopyIntoFrameOutput(const RigRootState& snapshot);
    // The frame's steps, run by the update driver.
    void EvaluateGraph();
    void FireAnimationEvents();
    void ApplyRootMove();
    // Moves the entity to the root the evaluation advanced, unless a body or
    // mover took the motion; only inside the root-motion step.
    void MoveTransformByRoot();
    // The root's step, turn and rates of the last evaluation, from its motion
    // record; the root is advanced when the rig names a root.
    void ComputeRootMotion();
    Quaternion GetRootRotation() const;
    void WriteSkeleton();
    void WriteFlattenedPose();
    void ApplyPose(float delta, float unscaledDelta);
    void EndOutputFrame(float delta);
    // The pose application brackets: while between them a clear waits.
    void BeginPoseApplication() { busyFlags |= kBusyApplyingPose; }
    void EndPoseApplication();

    // ---- parameters and controller queries --------------------------------------------------
    // Every operation first asks whether the output is valid and, when no
    // controller node was collected yet, collects them from the output node.
    // Writes reach every controller node and answer the OR of their statuses
    // (0 without node); reads and queries ask the first node only.
    bool HasGraph();
    uint32_t WriteFloatParameter(uint32_t id, float value);
    // Moves the value toward target by |delta| / (|delta| + dampTime) of the way.
    uint32_t WriteFloatParameterSmoothed(uint32_t id, float target, float dampTime, float delta);
    uint32_t WriteIntParameter(uint32_t id, int32_t value);
    uint32_t WriteBoolParameter(uint32_t id, bool value);
    uint32_t DisarmTrigger(uint32_t id);
    uint32_t ArmTrigger(uint32_t id);
    void SetLayerBlend(int32_t layer, float weight);
    uint32_t ReadFloatParameter(uint32_t id, float& out) { return ReadFloatParameterWithSampling(id, out, false); }
    // With useSampling the value comes from the clip-sampling controller.
    uint32_t ReadFloatParameterWithSampling(uint32_t id, float& out, bool useSampling);
    uint32_t ReadIntParameter(uint32_t id, int32_t& out);
    uint32_t ReadBoolParameter(uint32_t id, uint8_t& out);
    uint32_t GetParameterStatus(uint32_t id);
    uint32_t GetLayerCount();
    int32_t FindLayer(const char* name);
    float GetLayerBlend(int32_t layer);
    bool IsLayerBlending(int32_t layer);
    String GetLayerLabel(int32_t layer);
    bool GetCurrentClips(int32_t layer, bool current, std::vector<ClipWeightEntry>& list);
    uint32_t GetClipCount(int32_t layer, bool current);
    bool GetStateStatus(int32_t layer, int32_t which, StateInfo& out);
    bool GetTransitionStatus(int32_t layer, TransitionStatus& out);
    bool ContainsState(int32_t layer, uint32_t stateId);
    void CrossFade(int32_t layer, uint32_t stateId, float time, float duration, float extra);
    void CrossFadeSeconds(int32_t layer, uint32_t stateId, float time, float duration, float extra);
    std::vector<ParameterRecord> GetParameters();
    SceneObject* FindStateScript(ScriptClass* type);
    void ListStateScripts(ScriptClass* type, DynamicArray<InstanceId>& out);
    String ResolveHash(uint32_t id) const;
    // A failed parameter call from scripts stays silent: its zero result says it.
    void ReportParameterStatus(uint32_t, const char*) const {}
    void ReportParameterStatusById(uint32_t, uint32_t) const {}
    // Calls the state scripts of the states that the last state-machine update
    // marked for the callbacks in mask (7 enter, update and exit; 8 root
    // move; 16 IK); true when one asked to take the step over.
    bool InvokeStateScripts(uint32_t mask);
    // The sums of the twelve clip counters over the Animator's clips.
    ClipBindingStatistics GetStatistics();
    String GetStatisticsText();

    // ---- root motion, predicted part, body-part alignment -------------------------------------
    const Vector3& GetRootStep() const { return rootStep; }
    const Quaternion& GetRootTwist() const { return rootTwist; }
    const Vector3& GetRootLinearRate() const { return rootLinearRate; }
    const Vector3& GetRootAngularRate() const { return rootAngularRate; }
    const Vector3& GetPivotPoint() const { return pivotPoint; }
    const Vector3& GetPredictedPartPosition() const { return predictedPartPosition; }
    Vector3 GetRootPosition() const;
    void SetRootPosition(const Vector3& v);
    void SetRootRotation(const Quaternion& q);
    // For a goal (parts 2 to 5) with the goal's reference rotation put back on.
    Quaternion GetPredictedPartRotation() const;
    float GetFrameOutputValue() const;
    float GetRootMotionWeight() const;
    float GetFrameInputWeight() const;
    void SetFrameInputWeight(float w);
    bool GetFrameInputSwitch() const;
    void SetFrameInputSwitch(bool on);
    bool GetPoseSwitch() const;
    void SetPoseSwitch(bool on);
    // Body parts: 0 root, 1 body, 2 to 5 the IK goals.
    void SetPredictedPart(int32_t bodyPart, float normalizedTime);
    // Moves the body part onto the target between the two normalized times
    // of layer 0's current state (the next loop's when they have passed).
    void AlignBodyPart(const Vector3& position, const Quaternion& rotation, int32_t bodyPart,
                       const Vector3& positionWeights, float rotationWeight, float startTime, float targetTime);
    // With complete the next evaluation snaps onto the target and ends the match.
    void EndBodyPartAlign(bool complete);
    bool IsAligningBodyPart() const { return partAlign.startTime >= 0.0f; }
    bool IsAlignStateCurrent() const;
    // Steers this frame's motion record toward the alignment target.
    void UpdateBodyPartAlign();
    // The bound rig data's human scale; 1 without a humanoid part.
    float GetRigHumanScale() const;
    bool IsRigValid() const;
    bool IsHumanoid() const;
    bool HasRigRoot() const;
    float GetBodyScale() const;
    float GetRigBodyLengthA() const;
    float GetRigBodyLengthB() const;

    // ---- the pose for skinning --------------------------------------------------------------
    // The global matrix of every skeleton node of the current pose (hung from
    // the frame output's root) and the node's pose in outPose; null without
    // an evaluated pose. The caller gives the matrices back with ReleaseTemporaryPose.
    Matrix4x4* GetSkeletonNodePose(int32_t node, TRSTransform& outPose) const;
    static void ReleaseTemporaryPose(Matrix4x4* pose);

    // ---- capture, replay and speed -------------------------------------------------------------
    // Records up to frameCount frames (below 1: without bound) from the next pose on.
    void BeginCapture(int32_t frameCount);
    void EndCapture();
    // Ignored while recording; the node's own state-machine update stops.
    void BeginReplay();
    void EndReplay();
    // A speed that is not positive becomes 0 unless a recording plays backwards.
    void SetSpeed(float x);
    float GetSpeed() const { return speed; }
    float GetReplayTime() const;
    void SetReplayTime(float t);
    float GetCaptureFirstTime() const;
    float GetCaptureLastTime() const;
    // The frame output and the own node's workspace as self-contained blocks, once.
    void EnsureOutputCopy();
    // Frees the frame output's own block (graph allocator) before the rig goes.
    void ReleaseFrameOutputCopy();

    // ---- IK goals and gaze (humanoids only; elsewhere zero, identity, nothing) -----------------
    // Goals 0 and 1 are the feet, 2 and 3 the hands; other indices are ignored.
    Vector3 GetIKBodyPosition() const;
    void SetIKBodyPosition(const Vector3& v);
    // Leaves out as it is unless there is a body pose.
    void GetIKBodyRotation(Quaternion& out) const;
    void SetIKBodyRotation(const Quaternion& q);
    Vector3 GetIKGoalPosition(int32_t goal) const;
    void SetIKGoalPosition(int32_t goal, const Vector3& v);
    Quaternion GetIKGoalRotation(int32_t goal) const;
    void SetIKGoalRotation(int32_t goal, const Quaternion& q);
    float GetIKGoalPositionWeight(int32_t goal) const;
    void SetIKGoalPositionWeight(int32_t goal, float w);
    float GetIKGoalRotationWeight(int32_t goal) const;
    void SetIKGoalRotationWeight(int32_t goal, float w);
    Vector3 GetIKHintPosition(int32_t goal) const;
    void SetIKHintPosition(int32_t goal, const Vector3& v);
    float GetIKHintWeight(int32_t goal) const;
    void SetIKHintWeight(int32_t goal, float w);
    void SetGazePoint(const Vector3& v);
    void SetGazeWeight(float w) { SetGazeWeightLane(0, w); }
    void SetGazeWeight1(float w) { SetGazeWeightLane(1, w); }
    void SetGazeWeight2(float w) { SetGazeWeightLane(2, w); }
    void SetGazeWeight3(float w) { SetGazeWeightLane(3, w); }
    // The layer's IK callback: the IK message to the entity, then the state scripts.
    void RunIKCallback(int32_t layer);
    Transform* GetHumanoidSlotTransform(int32_t slot) const;
    void SetHumanoidSlotLocalRotation(int32_t slot, const Quaternion& q);
    // The body pose the IK pass solves toward (null unless bound with a humanoid).
    BodyPose* GetGoalTable() const;

    // ---- references --------------------------------------------------------------------------
    // The stored references when they name an object of the right class; a
    // damaged scene's reference to anything else counts as absent.
    CharacterRig* ResolveRig() const;
    AnimationControllerBase* ResolveController() const;
    // The owner's transform, or with a rig skeleton the transform of the
    // subtree that matches it best.
    Transform* GetBindingRoot() const;

    // ---- settings ----------------------------------------------------------------------------
    AnimatorCullPolicy GetCullPolicy() const { return AnimatorCullPolicy(cullPolicy); }
    AnimatorTickMode GetTickMode() const { return AnimatorTickMode(tickMode); }
    void SetMoveByRootMotion(bool on);
    void SetRootMotionOption(bool on);
    void SetBindingSwitch(bool on);
    bool GetBindingSwitch() const { return bindingSwitch != 0; }
    void SetKeepsHierarchy(bool on);
    bool IsInIKCallback() const { return (busyFlags & kBusyInIKCallback) != 0; }
    bool HasPendingClear() const { return m_ClearPending != 0; }
    JobGroup* GetJobFence() { return &evaluationFence; }
    // A stored update or culling mode that is none of the three runs as the
    // default one; the stored value stays. Warns once per read.
    void WarnOfUnknownModes() const;
    // Frees the clips and the controller bindings (the rest stays bound).
    void DropScriptBindings();

    template <class Pass> void Transfer(Pass& pass);

    static void InitClass();
    static void CleanupClass();

    // ---- fields ------------------------------------------------------------------------------
    AnimatorEvaluationContext context{};
    uint8_t outputRootMotion = 0;
    uint8_t visible = 1;
    int32_t cullPolicy = kRunAlways;
    int32_t tickMode = kScaledFrameTime;
    uint32_t busyFlags = 0;
    InstanceId rig = 0;
    InstanceId controller = 0;
    NodeBlobAllocator graphAllocator{kAnimatorGraphCategory};
    AnimatorBindingSet main;
    JobGroup evaluationFence{};
    AnimatorBindingSet sampling;
    const ControllerDef* samplingDefinition = nullptr;
    ControllerRunData* samplingMemory = nullptr;
    ClipBindingSet* samplingClipSet = nullptr;
    Vector3 rootStep{0.0f, 0.0f, 0.0f};
    Quaternion rootTwist = Quaternion::Identity();
    Vector3 rootLinearRate{0.0f, 0.0f, 0.0f};
    Vector3 rootAngularRate{0.0f, 0.0f, 0.0f};
    Vector3 pivotPoint{0.0f, 0.0f, 0.0f};
    Vector3 predictedPartPosition{0.0f, 0.0f, 0.0f};
    Quaternion predictedPartRotation = Quaternion::Identity();
    PartAlignRequest partAlign;
    uint8_t moveByRootMotion = 0;
    uint8_t rootMotionOption = 0;
    float speed = 1.0f;
    uint8_t scriptSwitch = 1;
    uint8_t dispatchClipEvents = 1;
    uint8_t hasStateCallbacks = 0;
    DynamicArray<InstanceId> renderers{kAnimatorListCategory};
    // Renderers whose animated properties the bindings write, by id: one may
    // be destroyed while the bindings still name it.
    DynamicArray<InstanceId> boundComponents{kAnimatorListCategory};
    LinkList rigLink{kAnimatorListCategory};
    LinkMember controllerLink;
    LinkList assetLinks{kAnimatorListCategory};
    FrameCaptureRing recording;
    int32_t captureMode = kCaptureIdle;
    float replayStep = 0.0f;
    float replayTime = 0.0f;
    uint8_t bindingSwitch = 1;
    uint8_t keepsHierarchy = 1;
    DynamicArray<FiredClipEvent> firedEvents{MemoryCategory::FrameTemporary};
    DynamicArray<ControllerNode*> controllerNodes{kAnimatorGraphCategory};
    DynamicArray<SceneObject*> clips{kAnimatorListCategory};
    ControllerNode* ownNode = nullptr;
    WeakHandle output{};

private:
    void ReleaseLinks();
    void RebindAfterEnabledChange();
    void CollectAndRecomputeVisibility();
    void ReleaseOwnNode();
    BodyGoal* GetGoal(int32_t goal) const;
    void SetGazeWeightLane(int32_t lane, float w);

    // GraphBehaviour: the graph that the scheduler runs this Animator's phases from.
    void PrepareGraph(NodeGraph& graph) override;
    int32_t GetGraphUpdateMode() const override { return GetClockTimeMode(); }
    GraphNode* GetRootNode() const override;
    AnimationNode* m_SchedulerNode = nullptr;

    // Set while the enabled state is being brought up to date, so that the
    // attach hooks it runs do not rebind a second time.
    uint8_t m_InEnabledUpdate = 0;

    uint8_t m_ClearPending = 0;
};

Animator* CreateAnimator(MemoryCategory category, int32_t creationMode);
void RegisterAnimatorClass();

// The managed classes the state-message checks compare with, by their index in
// the animation script class block; installed by the script bindings (none:
// every class is unknown and typed state messages are refused).
using AnimatorScriptClassSource = ScriptClass* (*)(uint32_t index);
void SetAnimatorScriptClassSource(AnimatorScriptClassSource source);

// The checks of the state-script messages (entries 22 to 28 of the message-method table).
ScriptMethodRef CheckStateMessageMethod(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);
ScriptMethodRef CheckStateMachineMessageMethod(ScriptMethodRef method, ScriptClass* klass, SceneObject* owner);

// ---- the stored form ----------------------------------------------------------------------------------

template <class Pass> void Animator::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kAnimatorVersion);
    TransferObjectRef(pass, rig, kAnimatorRigField, "PPtr<CharacterRig>");
    TransferObjectRef(pass, controller, kAnimatorControllerFieldName, "PPtr<AnimationControllerBase>");
    pass.TransferScalar(cullPolicy, kAnimatorCullPolicyField, kSInt32TypeName, 0);
    pass.TransferScalar(tickMode, kAnimatorTickModeField, kSInt32TypeName, 0);
    pass.TransferScalar(moveByRootMotion, kAnimatorMoveByRootMotionField, kBoolTypeName, kAnimatorSwitchMetaFlags);
    pass.TransferScalar(rootMotionOption, kAnimatorRootMotionOptionField, kBoolTypeName, kAnimatorSwitchMetaFlags);
    if constexpr (std::is_same_v<Pass, LayoutTreeReader>)
    {
        // Before version 3 a bool chose between the fixed step and the scaled frame time.
        if (pass.IsVersionAtMost(2))
        {
            uint8_t fixedStep = 0;
            pass.TransferScalar(fixedStep, kAnimatorFormerFixedStepField, kBoolTypeName, 0);
            tickMode = fixedStep ? kFixedStepTime : kScaledFrameTime;
        }
    }
    pass.Align();
    pass.TransferScalar(keepsHierarchy, kAnimatorKeepsHierarchyField, kBoolTypeName, kAnimatorSwitchMetaFlags);
    pass.TransferScalar(bindingSwitch, kAnimatorBindingSwitchField, kBoolTypeName, kAnimatorSwitchMetaFlags);
    pass.Align();
    if constexpr (PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
        WarnOfUnknownModes();
}
