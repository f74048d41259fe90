#pragma once

#include "animation/clips/ClipEvent.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/definitions/StateClipList.h"
#include "animation/graph/AnimationNode.h"
#include "animation/statemachine/StateBehaviourDispatcher.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>
#include <vector>

class AnimationControllerBase;
class ControllerNode;
class LayerMixerNode;
class MixerNode;
class ScriptClass;
class ScriptObject;
class SceneObject;

// Source lines of the controller node's log lines; the Animator and the script
// bindings report through the same ones.
constexpr int kControllerWithoutConstantLine = 373;
constexpr int kInvalidLayerLine = 734;
constexpr int kParameterWrongTypeLine = 750;
constexpr int kParameterMissingLine = 754;
constexpr int kControllerNotReadyLine = 758;
constexpr int kParameterCurveDrivenLine = 762;
constexpr int kPlayStateNotFoundLine = 1172;
constexpr int kPlayMachineOutOfRangeLine = 1186;
constexpr int kPlaySyncedLayerLine = 1193;

// The outcome bits of a parameter operation; an operation over several
// controller nodes answers the OR of theirs.
enum AnimatorStatus : uint32_t
{
    kAnimatorStatusDone = 1,
    kAnimatorStatusWrongType = 2,
    kAnimatorStatusNoParameter = 4,
    kAnimatorStatusNotReady = 8,
    kAnimatorStatusCurveDriven = 16,
    kAnimatorStatusNoGraph = 64,
};

// The time a cross-fade passes for "from where the state is": the current state
// keeps playing instead of being entered again.
constexpr float kDefaultTransitionTime = -1e30f;

// The state-script memory category of the node's lists.
constexpr MemoryCategory kControllerListCategory = MemoryCategory(68);

// The script class whose state scripts all controller nodes share instead of
// copying; the script layer names it at start-up (none: every script is copied).
using SharedBehaviourClassSource = ScriptClass* (*)();
void SetSharedBehaviourClassSource(SharedBehaviourClassSource source);

// One state machine's state mixers, one slot per motion track.
struct StateMachineTable
{
    MixerNode** nodes = nullptr;
    uint32_t count = 0;
};

// What a state machine update hands every machine: one frame of one controller.
struct StateMachineFrame
{
    StateMachineInput input;
    StateMachineOutput* output = nullptr;
    StateMachineRunData* run = nullptr;
    StateMachineScratch* scratch = nullptr;
    const StateMachineDef* machine = nullptr;
    LayerScratchEntry* layerRecord = nullptr;
    int32_t layerIndex = -1;
    uint32_t* frameState = nullptr;
    BlobAllocator* allocator = nullptr;
};

// The state scripts' answer after one machine's update: nonzero stops the update.
int32_t InvokeStateBehaviourCallbacks(const StateMachineFrame& frame);

struct StateInfo
{
    uint32_t nameId = 0;
    uint32_t pathId = 0;
    uint32_t fullPathId = 0;
    float normalizedTime = 0.0f;
    float length = 0.0f;
    float speed = 0.0f;
    float speedMultiplier = 0.0f;
    uint32_t tagId = 0;
    uint8_t flag = 0;
};
static_assert(sizeof(StateInfo) == 36);

struct TransitionStatus
{
    uint32_t pathId = 0;
    uint32_t userId = 0;
    uint32_t nameId = 0;
    float normalizedTime = 0.0f;
    int32_t global = 0;
    int32_t word = 0;
};
static_assert(sizeof(TransitionStatus) == 24);

using ClipWeightEntry = ClipInfoPair;

// A parameter as scripts see it: five words, the name a managed string.
struct ScriptParameterRecord
{
    ScriptObject* name = nullptr;
    int32_t type = 0;
    float defaultFloat = 0.0f;
    int32_t defaultInt = 0;
    uint8_t defaultBool = 0;
};

struct ParameterRecord
{
    String name;
    int32_t type = 1;
    float defaultFloat = 0.0f;
    int32_t defaultInt = 0;
    uint8_t defaultBool = 0;
    uint32_t word = 0;

    // The managed record; the name becomes a new managed string.
    void ToScript(ScriptParameterRecord& out) const;
};

// What the state machines and the queries reach of a controller node: whether
// it is ready (has a workspace) and its state scripts.
class ControllerBinding final : public StateBehaviourEventSource
{
public:
    explicit ControllerBinding(ControllerNode& node) : m_Node(node) {}

    inline bool IsReady() const;
    const DynamicArray<InstanceId>* GetBehaviourListAddress() const;
    // StateBehaviourEventSource.
    bool IsRunning() override { return IsReady(); }
    bool HasBehaviours() override;
    StateBehaviourList GetBehaviourList() override;
    StateBehaviourIndex GetBehaviourIndex() override;

private:
    ControllerNode& m_Node;
};

// Handed to the state machines for their behaviour callbacks.
struct BehaviourContext
{
    SceneObject* owner = nullptr;
    ControllerNode* node = nullptr;
    ControllerBinding* binding = nullptr;
};

// Runs an animation controller asset inside the node graph: it owns the
// controller's run-time memory, builds a fixed sub-graph of mixers, clip nodes
// and pose caches under itself, advances the state machines once per frame and
// answers the parameter and state queries.
class ControllerNode : public AnimationNode
{
public:
    ControllerNode();
    ~ControllerNode() override;
    ControllerNode(const ControllerNode&) = delete;
    ControllerNode& operator=(const ControllerNode&) = delete;

    // ---- the controller and its memory -------------------------------------------------------
    void SetController(AnimationControllerBase* asset);
    // Stores the asset and builds the sub-graph without remaking the memory.
    void SetControllerGraphOnly(AnimationControllerBase* asset);
    void Rebuild();
    void FreeState();
    void BuildGraph();
    // The state machines' frame step; nonzero when a state script stopped it.
    int32_t UpdateStateMachines(float deltaTime);
    void OnGraphFrame(const GraphFrameRecord& frame, GraphNode* parent) override;
    void AdvanceFrame(const GraphFrameRecord& frame, GraphNode* parent, bool force);
    void EndFrame();
    uint32_t GetLayerCount() const;
    // The workspace as one block of the allocator (for recording).
    void MakeWorkspaceSelfContained(BlobAllocator& allocator);
    // Puts a recorded workspace image back; it then counts as already updated.
    void RestoreWorkspace(const void* source, BlobAllocator& allocator);
    // The controller's clips (null for references that do not resolve); the sub-graph is not walked.
    void CollectClips(AnimationClipList& list) override;

    // ---- overrides ---------------------------------------------------------------------------
    void Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                  EvaluationOutput& output) override;
    void ResetOutputs(const AnimatorEvaluationContext& context, GraphEvaluationOutput* outputs) override;
    void CollectControllers(AnimationNodeList& list) override;
    void ResetBindings() override;
    bool PrepareBehaviours(SceneObject* owner) override;
    void Release() override;
    // The state-machine sub-graph lives in this node's allocator.
    bool DestroyOwnedInputs() override;
    bool NeedsUpdate() const override { return controllerFlag != 0; }
    bool GetControllerFlag() const { return controllerFlag != 0; }
    void DestroySelf(BlobAllocator& treeAllocator) override;

    // ---- parameters ---------------------------------------------------------------------------
    virtual uint32_t ReadFloatParameter(uint32_t id, float& out) const;
    virtual uint32_t WriteFloatParameter(uint32_t id, float value);
    virtual uint32_t ReadIntParameter(uint32_t id, int32_t& out) const;
    virtual uint32_t WriteIntParameter(uint32_t id, int32_t value);
    virtual uint32_t ReadBoolParameter(uint32_t id, uint8_t& out) const;
    virtual uint32_t WriteBoolParameter(uint32_t id, uint8_t value);
    virtual uint32_t DisarmTrigger(uint32_t id) { return WriteBoolParameter(id, 0); }
    virtual uint32_t ArmTrigger(uint32_t id) { return WriteBoolParameter(id, 1); }
    uint32_t GetParameterCurveStatus(uint32_t id) const;
    void ReportParameterStatus(uint32_t status, const char* name) const;
    void ReportParameterStatusById(uint32_t status, uint32_t id) const;

    // ---- layers, states and transitions --------------------------------------------------------
    bool IsLayerIndexValid(int32_t layer) const;
    int32_t FindLayer(const char* name) const;
    String GetLayerLabel(int32_t layer) const;
    String ResolveHash(uint32_t id) const;
    float GetLayerBlend(int32_t layer) const;
    void SetLayerBlend(int32_t layer, float weight);
    bool IsLayerBlending(int32_t layer) const;
    bool IsLayerBlendingUnchecked(int32_t layer) const;
    StateMachineRunData* GetStateMachineRecord(int32_t layer) const;
    bool GetStateStatus(int32_t layer, int32_t which, StateInfo& out) const;
    bool FillStateStatus(int32_t layer, int32_t stateIndex, StateInfo& out) const;
    bool GetTransitionStatus(int32_t layer, TransitionStatus& out) const;
    bool ContainsState(int32_t layer, uint32_t id) const;
    uint32_t GetClipCount(int32_t layer, bool current) const;
    bool GetClipWeights(int32_t layer, bool current, std::vector<ClipWeightEntry>& list) const;
    void CrossFade(int32_t layer, uint32_t stateId, float time, float duration, float extra);
    void CrossFadeSeconds(int32_t layer, uint32_t stateId, float time, float duration, float extra);
    bool ResolvePlayTarget(int32_t& layer, uint32_t stateId) const;
    void QueueTransition(int32_t layer, uint32_t stateId, float time, float duration, float extra, bool fixed);
    std::vector<ParameterRecord> GetParameters() const;

    // ---- state scripts -------------------------------------------------------------------------
    void DestroyStateBehaviours();
    SceneObject* FindStateScript(ScriptClass* type) const;
    void ListStateScripts(ScriptClass* type, DynamicArray<InstanceId>& out) const;
    // Calls the state scripts of one state of a layer for each callback bit
    // of flags (1 enter, 2 exit, 4 update, 8 root move, 16 IK); true when one
    // of them asked to take the step over.
    virtual bool InvokeStateBehaviour(int32_t layer, const StateInfo& state, uint32_t flags);

    // ---- access --------------------------------------------------------------------------------
    AnimationControllerBase* GetController() const { return controller; }
    const ControllerDef* GetConstant() const { return constant; }
    LayerMixerNode* GetLayerMixer() const;
    MixerNode* GetStateMixerOfLayer(int32_t layer) const;
    const StateMachineTable* GetLayerTables() const { return layerTables; }
    uint32_t GetStateMachineCount() const { return stateMachineCount; }
    const TransitionInfo* GetTransitionRequest(int32_t layer) const;
    const DynamicArray<InstanceId>& GetBehaviours() const { return behaviours; }
    bool IsReady() const { return binding.IsReady(); }

    ControllerBinding binding{*this};
    AnimationControllerBase* controller = nullptr;
    const ControllerDef* constant = nullptr;
    LayerScratch* memory = nullptr;
    ControllerRunData* workspace = nullptr;
    ControllerScratch* stateOutputs = nullptr;
    int32_t workspaceBlockSize = 0;
    DynamicArray<InstanceId> behaviours{kControllerListCategory};
    BehaviourContext behaviourContext{nullptr, nullptr, &binding};
    StateMachineTable* layerTables = nullptr;
    int32_t stateMachineCount = 0;
    uint8_t controllerFlag = 1;

private:
    const ControllerDef* AskConstant() const;
    const ValueSchemaEntry* FindParameter(uint32_t id, uint32_t& tableIndex) const;
    template <class Kind, class T> uint32_t ReadParameter(uint32_t id, T& out) const;
    template <class Kind, class T> uint32_t WriteParameter(uint32_t id, T value);
    bool IsCurveDriven(uint32_t tableIndex) const;
    void FreeLayerTables();
    void RefreshClipList();
    void WriteCurveParameters(const OutputBuffers& output);
    const StateMachineDef* MachineOfLayer(int32_t layer) const;

    // The per-layer play requests (beside memory, made with it).
    TransitionInfo* m_Requests = nullptr;
    uint32_t m_RequestCount = 0;
    // The controller's clips resolved for the state machines' frames.
    std::vector<StateClipEntry> m_ClipEntries;
    StateClipList m_ClipList;
    StateBehaviourDispatcher m_Dispatcher{&binding};
};

inline bool ControllerBinding::IsReady() const
{
    return m_Node.workspace != nullptr;
}

// From node up along first outputs to the top animation node: the first node
// of kind whose output is missing or of another kind; null when a node has
// more than one output, the walk meets a node of another kind without output,
// or comes back to a node it passed.
GraphNode* FindGraphTop(GraphNode* node, int32_t kind);
