#pragma once

#include "animation/definitions/BlendTree.h"
#include "animation/definitions/BlendTreeDefinitions.h"
#include "animation/definitions/DefinitionConstants.h"
#include "animation/pose/ValueArray.h"
#include "object/serialize/BlobAllocator.h"
#include "object/serialize/RelativePointer.h"

#include <cstdint>
#include <limits>

// The state machine records of a controller definition (relocatable, stored
// layout) and the per-instance records the evaluation runs on.

// A destination at or above this code names the junction (selector) of index
// destination - kJunctionDestinationBase; below it, a state index.
constexpr int32_t kJunctionDestinationBase = 30000;
// The effective duration of a state that does not advance.
constexpr float kInfiniteDuration = std::numeric_limits<float>::infinity();

// The events of a nested machine that the stop callback is notified of.
constexpr uint32_t kStateMachineEnteredEvent = 32;
constexpr uint32_t kStateMachineLeftEvent = 64;

enum ConditionMode : uint32_t
{
    kConditionIf = 1,
    kConditionIfNot = 2,
    kConditionGreater = 3,
    kConditionLess = 4,
    kConditionEquals = 6,
    kConditionNotEqual = 7,
};

enum InterruptionSource : int32_t
{
    kInterruptNone = 0,
    kInterruptSource = 1,
    kInterruptDestination = 2,
    kInterruptSourceThenDestination = 3,
    kInterruptDestinationThenSource = 4,
};

// The phase codes of the clip nodes and of the output.
enum PhaseCode : int32_t
{
    kPhaseNone = 128,
    kPhaseStarted = 25,
    kPhaseCompleted = 26,
    kPhaseRunning = 28,
};

struct ConditionDef
{
    uint32_t mode = 0;
    uint32_t parameterId = 0;
    float threshold = 0.0f;
    // Stored and carried; the evaluation does not read it.
    float leaveTime = 0.0f;
};
static_assert(sizeof(ConditionDef) == 16);

struct TransitionDef
{
    RelativeArray<RelativePointer<ConditionDef>> conditions;
    // A state index, or kJunctionDestinationBase + a junction index (signed:
    // the evaluation reads -1 as no destination).
    int32_t targetStateIndex = 0;
    uint32_t pathId = 0;
    uint32_t nameId = 0;
    uint32_t userId = 0;
    // Normalised to the source state's duration unless in seconds.
    float duration = 0.0f;
    float offset = 0.0f;
    float leaveTime = 0.0f;
    uint8_t usesLeaveTime = 0;
    uint8_t durationInSeconds = 0;
    uint8_t padding0[2] = {};
    int32_t interruptSource = kInterruptNone;
    uint8_t interruptInOrder = 0;
    uint8_t allowsSelfTarget = 0;
    uint8_t padding1[2] = {};
};
static_assert(sizeof(TransitionDef) == 48);

struct JunctionRouteDef
{
    int32_t destination = 0;
    RelativeArray<RelativePointer<ConditionDef>> conditions;
};
static_assert(sizeof(JunctionRouteDef) == 12);

// The entry (atEntry set) or exit node of a nested machine.
struct JunctionDef
{
    // The routes, tried in order.
    RelativeArray<RelativePointer<JunctionRouteDef>> transitions;
    uint32_t fullPathId = 0;
    uint8_t atEntry = 0;
    uint8_t padding[3] = {};
};
static_assert(sizeof(JunctionDef) == 16);

struct StateDef
{
    // The blend tree of a motion track, or null.
    static const BlendTreeDef* GetBlendTree(const StateDef& state, uint32_t track);

    RelativeArray<RelativePointer<TransitionDef>> transitions;
    // Per motion track the index into blendTrees, -1 (0xFFFFFFFF) for none.
    RelativeArray<int32_t> blendTreeOfTrack;
    RelativeArray<RelativePointer<BlendTreeDef>> blendTrees;
    // A state is found by any of the three.
    uint32_t nameId = 0;
    uint32_t pathId = 0;
    uint32_t fullPathId = 0;
    uint32_t tagId = 0;
    uint32_t speedScaleParameterId = 0;
    uint32_t mirrorSwitchParameterId = 0;
    uint32_t phaseParameterId = 0;
    float speed = kDefaultStateSpeed;
    float phaseOffset = 0.0f;
    uint8_t clipOutputFlag = 0;
    uint8_t keepUnanimatedValues = 0;
    uint8_t clipPlayerFlag = 0;
    uint8_t mirror = 0;
};
static_assert(sizeof(StateDef) == 64);

struct StateMachineDef
{
    // The first state (index order) any of whose ids is the key; -1 for none.
    static int32_t FindState(const StateMachineDef& machine, uint32_t key);

    RelativeArray<RelativePointer<StateDef>> states;
    RelativeArray<RelativePointer<TransitionDef>> globalTransitions;
    RelativeArray<RelativePointer<JunctionDef>> junctions;
    int32_t initialState = 0;
    uint32_t trackCount = 0;
};
static_assert(sizeof(StateMachineDef) == 32);

// What CreateStateDefinition copies; plain pointers.
struct StateDescription
{
    const TransitionDef* const* transitions = nullptr;
    uint32_t transitionCount = 0;
    // Per motion track the tree, or null where the state has no motion.
    const BlendTreeDef* const* blendTrees = nullptr;
    uint32_t trackSlotCount = 0;
    uint32_t nameId = 0;
    uint32_t pathId = 0;
    uint32_t fullPathId = 0;
    uint32_t tagId = 0;
    uint32_t speedScaleParameterId = 0;
    uint32_t mirrorSwitchParameterId = 0;
    uint32_t phaseParameterId = 0;
    float speed = kDefaultStateSpeed;
    float phaseOffset = 0.0f;
    uint8_t clipOutputFlag = 0;
    uint8_t keepUnanimatedValues = 0;
    uint8_t clipPlayerFlag = 0;
    uint8_t mirror = 0;
};

StateMachineDef* CreateStateMachineDefinition(const StateDef* const* states, uint32_t stateCount,
                                              int32_t initialState, const TransitionDef* const* transitions,
                                              uint32_t transitionCount, const JunctionDef* const* junctions,
                                              uint32_t junctionCount, uint32_t trackCount,
                                              BlobAllocator& allocator);
// The three pointer arrays, then the record; null does nothing. The element
// records belong to their owners.
void DestroyStateMachineDefinition(const StateMachineDef* machine, BlobAllocator& allocator);
StateDef* CreateStateDefinition(const StateDescription& description, BlobAllocator& allocator);
// Its three arrays, then the record (the trees and transitions belong to their owners).
void DestroyStateDefinition(const StateDef* state, BlobAllocator& allocator);

// The per-instance state of one machine (relative links only).
struct StateMachineRunData
{
    // The transition in progress, or null.
    static const TransitionDef* GetCurrentTransition(const StateMachineDef& machine, const StateMachineRunData& run);
    static bool IsTransitionFromAnyState(const StateMachineRunData& run) { return run.transitionSource == -1; }

    RelativeArray<float> motionSetWeights;
    int32_t currentState = 0;
    int32_t nextState = 0;
    int32_t previousState = 0;
    int32_t transitionIndex = -1;
    int32_t transitionSource = -1;
    int32_t transitionFlags = 1;
    float currentTime = 0.0f;
    float nextTime = 0.0f;
    float currentDuration = 0.0f;
    float nextDuration = 0.0f;
    float previousDuration = 0.0f;
    float currentSpeedMultiplier = 0.0f;
    float nextSpeedMultiplier = 0.0f;
    float reserved = 0.0f;
    float transitionSourceTime = 0.0f;
    float transitionProgress = 0.0f;
    float transitionDuration = 0.0f;
    float transitionOffset = 0.0f;
    uint8_t interruptedLayout = 0;
    uint8_t inTransition = 0;
    uint8_t notInterruptible = 0;
    uint8_t transitionStarted = 0;
    uint8_t fixedDuration = 0;
    uint8_t stateChanged = 0;
    uint8_t rebindClips = 0;
    // Set on the records of a recorded workspace when playback puts it back.
    uint8_t restored = 0;
};
static_assert(sizeof(StateMachineRunData) == 88);

class MixerNode;

struct StateMachineOutput
{
    uint32_t stateFlags = 0;
    int32_t currentPhase = kPhaseNone;
    int32_t nextPhase = kPhaseNone;
    // Per motion set the top mixer of the graph; set by the animator.
    MixerNode* const* topMixers = nullptr;
    uint8_t defaultInputInUse = 0;
    uint8_t interrupted = 0;
    uint8_t clipsRebound = 0;
    uint8_t spare = 0;
};

// Per motion set: the blend tree input record, output (leaf list) and scratch.
struct BlendTreeScratchSet
{
    StateBlendRecord** inputs = nullptr;
    BlendTreeLeafList** outputs = nullptr;
    BlendTreeScratch** scratches = nullptr;
    uint32_t motionSetCount = 0;
};

struct StateMachineScratch
{
    BlendTreeScratchSet* blendTrees = nullptr;
    const ValueArraySchema* parameterSchema = nullptr;
    // One byte per boolean or trigger parameter, 1 once an evaluation consumed it.
    uint8_t* consumedTriggers = nullptr;
    uint32_t leafCapacity = 0;
};

StateMachineRunData* CreateStateMachineRunData(const StateMachineDef& machine, BlobAllocator& allocator);
// Its weight block, then the record; null does nothing.
void DestroyStateMachineRunData(StateMachineRunData* run, BlobAllocator& allocator);
StateMachineOutput* CreateStateMachineOutput(BlobAllocator& allocator);
void DestroyStateMachineOutput(StateMachineOutput* output, BlobAllocator& allocator);
StateMachineScratch* CreateStateMachineScratch(const StateMachineDef& machine, uint32_t leafCapacity,
                                               BlobAllocator& allocator);
void DestroyStateMachineScratch(StateMachineScratch* scratch, BlobAllocator& allocator);
void DestroyBlendTreeScratches(BlendTreeScratchSet* set, BlobAllocator& allocator);
// The largest node count of any blend tree of the machine; 0 when none.
uint32_t LargestBlendTreeSize(const StateMachineDef& machine);

// A pending play request, shared with the animator.
struct TransitionInfo
{
    uint32_t requestedId = 0;
    float offset = 0.0f;
    float duration = 0.0f;
    float startProgress = 0.0f;
    float timeOffset = 0.0f;
    uint8_t fixedDuration = 0;
};

// Pairs of (clip instance id, replacement) of a controller override.
struct ClipOverridePair
{
    int32_t clip = 0;
    int32_t replacement = 0;
};
struct ClipOverrideTable
{
    const ClipOverridePair* pairs = nullptr;
    uint32_t count = 0;
};

// The stop callback of an evaluation: the state behaviour dispatcher, reached
// through this small interface so that the records stay below it.
class StateMachineListener
{
public:
    // False once the evaluation has to stop.
    virtual bool ContinueEvaluation() = 0;
    virtual bool HasListeners() = 0;
    virtual bool NotifyStateMachine(uint32_t machineId, int32_t context, uint32_t kind) = 0;

protected:
    ~StateMachineListener() = default;
};

struct StateMachineInput
{
    float deltaTime = 0.0f;
    const ClipOverrideTable* overrides = nullptr;
    const StateClipList* clips = nullptr;
    float speed = 1.0f;
    const ValueArray* parameters = nullptr;
    float* motionSetWeights = nullptr;
    TransitionInfo* transitionInfo = nullptr;
    int32_t evaluationMode = 0;
    StateMachineListener* stopCallback = nullptr;
    int32_t notificationContext = 0;
    uint32_t reserved = 0;
};

// The machine record of a former field name the animator's stored data may use.
void RegisterAnimatorFieldAlias();
