#pragma once

#include "animation/definitions/StateMachineRecords.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/RigDescription.h"
#include "animation/pose/RootMotionState.h"
#include "animation/pose/Skeleton.h"
#include "animation/pose/TRSTransform.h"
#include "animation/pose/ValueArray.h"
#include "object/serialize/BlobAllocator.h"
#include "object/serialize/RelativePointer.h"

#include <cstdint>

// The records one evaluation of a controller runs on, with the routines that
// build, copy and free them through one BlobAllocator. Records hold plain
// pointers to their parts unless a link is relative.

// What one node of the animation graph produces.
struct GraphEvaluationOutput
{
    static GraphEvaluationOutput* Create(const ValueArraySchema& schema, bool withMotion, bool humanoid,
                                         bool singleBodyPose, BlobAllocator& allocator);
    static void Copy(const GraphEvaluationOutput& source, GraphEvaluationOutput& destination, bool withMotion,
                     bool humanoid, const BodyPoseMask& bodyMask);
    // Values, mask, motion, body pose, second body pose, header; null is ignored.
    static void Destroy(GraphEvaluationOutput* output, BlobAllocator& allocator);

    ValueArray* values = nullptr;
    ValueArrayMask* mask = nullptr;
    RootMotionState* motion = nullptr;
    BodyPose* bodyPose = nullptr;
    BodyPose* secondBodyPose = nullptr;
};

// The character's root record.
struct alignas(16) RigRootState
{
    static RigRootState* Create(BlobAllocator& allocator);
    // A time step of exactly 0 keeps bit 0 of the rest flag; any other (NaN too) clears it.
    static void UpdateRestFlag(RigRootState& state, float value);

    TRSTransform rootTransform{};
    TRSTransform firstFootGoal{};
    TRSTransform secondFootGoal{};
    Float4 footPivot{};
    float pivotWeight = 0.0f;
    uint8_t restFlag = 1;
    uint8_t secondFlag = 0;
    // The Animator's frame bytes: evaluate even while unseen (a catch-up is
    // due), and the pose was written this frame.
    uint8_t forceEvaluate = 0;
    uint8_t poseWritten = 0;
};

struct ControllerDef
{
    // Zeroed; the two link arrays from the plain pointers (null stays 0).
    static ControllerDef* Create(uint32_t layerCount, const struct LayerDef* const* layers, uint32_t machineCount,
                                 const StateMachineDef* const* machines, const ValueArraySchema* schema,
                                 const ValueArray* defaults, BlobAllocator& allocator);
    // The layer array, the machine array, the header; null is ignored.
    static void Destroy(ControllerDef* controller, BlobAllocator& allocator);

    RelativeArray<RelativePointer<LayerDef>> layers;
    RelativeArray<RelativePointer<StateMachineDef>> stateMachines;
    RelativePointer<ValueArraySchema> parameterTable;
    RelativePointer<ValueArray> defaultValues;
};
static_assert(sizeof(ControllerDef) == 24);

// A layer's per-node weights, by the node's path id.
struct NodeMaskEntry
{
    uint32_t pathId = 0;
    float weight = 0.0f;
};
static_assert(sizeof(NodeMaskEntry) == 8);

struct NodeMask
{
    RelativeArray<NodeMaskEntry> entries;
};
static_assert(sizeof(NodeMask) == 8);

struct LayerDef
{
    // The two indices, the first flag 1; the name id and weight are the caller's.
    static LayerDef* Create(uint32_t stateMachineIndex, uint32_t trackIndex, BlobAllocator& allocator);

    uint32_t stateMachineIndex = 0;
    uint32_t trackIndex = 0;
    uint32_t humanoidPartMask[3] = {};
    RelativePointer<NodeMask> nodeMask;
    uint32_t nameId = 0;
    int32_t mixMode = 0;
    float initialWeight = 0.0f;
    uint8_t limbGoalPass = 1;
    uint8_t drivesTiming = 0;
    uint8_t padding[2] = {};
};
static_assert(sizeof(LayerDef) == 40);

// The controller's persistent run-time state (relative links only).
struct ControllerRunData
{
    static ControllerRunData* Create(const ControllerDef& controller, BlobAllocator& allocator);
    static void Destroy(ControllerRunData* run, BlobAllocator& allocator);

    RelativeArray<RelativePointer<StateMachineRunData>> stateMachines;
    RelativeArray<float> layerWeights;
    RelativePointer<ValueArray> values;
    uint32_t word = 0;
    uint8_t flag = 0;
};
static_assert(sizeof(ControllerRunData) == 28);

// The scratch of one controller evaluation.
struct ControllerScratch
{
    static ControllerScratch* Create(const ControllerDef& controller, BlobAllocator& allocator);
    static void Destroy(ControllerScratch* scratch, BlobAllocator& allocator);

    StateMachineScratch** machineScratches = nullptr;
    StateMachineOutput** machineOutputs = nullptr;
    // One byte per boolean or trigger parameter; null when there are none.
    uint8_t* consumedTriggers = nullptr;
    uint32_t stateMachineCount = 0;
    // The largest motion-set count of the machines' floats; null for 0.
    float* motionSetWeights = nullptr;
    uint32_t motionSetWeightCount = 0;
    uint32_t consumedTriggerCount = 0;
};

// The per-character output of an evaluation.
struct RigEvaluationOutput
{
    // Output kind set: with a humanoid, its skeleton pose (when the rig skeleton
    // has nodes) and both body poses. Clear: skeleton and matrix poses when the
    // skeleton has nodes, both body poses with a humanoid.
    static RigEvaluationOutput* Create(const RigDescription& rig, bool outputKind, BlobAllocator& allocator);
    static void InitValues(RigEvaluationOutput& output, bool withMotion, const ValueArraySchema& schema,
                           BlobAllocator& allocator);
    // Motion, values, mask; the pointers become null, the header stays.
    static void ReleaseValues(RigEvaluationOutput& output, BlobAllocator& allocator);
    static void Destroy(RigEvaluationOutput* output, BlobAllocator& allocator);

    ValueArray* values = nullptr;
    ValueArrayMask* mask = nullptr;
    SkeletonPose* skeletonPose = nullptr;
    SkeletonMatrixPose* matrixPose = nullptr;
    RootMotionState* motion = nullptr;
    BodyPose* bodyPose = nullptr;
    BodyPose* secondBodyPose = nullptr;
    uint8_t flag = 0;
};

// Scratch of the humanoid passes.
struct alignas(16) HumanoidScratch
{
    static HumanoidScratch* Create(const RigDescription& rig, BlobAllocator& allocator);
    // The third, second and first pose, then the header; null is ignored.
    static void Destroy(HumanoidScratch* scratch, BlobAllocator& allocator);

    SkeletonPose* localPose = nullptr;
    SkeletonPose* workingPose = nullptr;
    SkeletonPose* scratchPose = nullptr;
    TRSTransform rootAfterStep{};
    uint8_t recomputeHints = 0;
    uint8_t goalPassEnabled = 0;
    uint8_t animatorFlag = 0;
    // The update driver's pass switches: solve IK in this pass, run the IK
    // pass, write the pose into the skeleton.
    uint8_t ikFirstPass = 0;
    uint8_t ikPassPending = 0;
    uint8_t skeletonWritePending = 0;
};

// A character's per-update settings.
struct RigEvaluationInput
{
    static RigEvaluationInput* Create(BlobAllocator& allocator);

    float timeStep = 0.0f;
    int32_t mode = -1;
    float first = 0.0f;
    float pivotCorrection = 0.0f;
    uint8_t footPinning = 0;
    uint8_t replaceFirstBodyPose = 0;
    uint8_t settingsFlag = 0;
    uint8_t pinningPass = 0;
};

struct LayerScratchEntry
{
    int32_t value = 0;
    float floats[4] = {};
    uint8_t flag = 0;
};
static_assert(sizeof(LayerScratchEntry) == 24);

// Scratch per controller layer.
struct LayerScratch
{
    static LayerScratch* Create(const ControllerDef& controller, BlobAllocator& allocator);
    static void Destroy(LayerScratch* scratch, BlobAllocator& allocator);

    float weight = 0.0f;
    uint32_t words[2] = {};
    LayerScratchEntry* entries = nullptr;
    uint32_t entryCount = 0;
};

// One bound target of the value-binding table.
struct BoundValueTarget
{
    void* target = nullptr;
    uint32_t word = 0;
    void* blocks[7] = {};
    // The clip's referenced objects (instance ids, one word each): an
    // object-reference sample is an entry number into them. Owned by the clip.
    const int32_t* objects = nullptr;
    uint32_t objectCount = 0;
};

// The value-binding part of the bound-target table.
struct BoundValueTable
{
    // B zeroed targets, C indices of -1, A null mask pointers.
    static BoundValueTable* Create(uint32_t targetCount, uint32_t maskCount, uint32_t indexCount,
                                   BlobAllocator& allocator);
    static void Destroy(BoundValueTable* table, BlobAllocator& allocator);

    uint32_t maskCount = 0;
    uint32_t targetCount = 0;
    BoundValueTarget* targets = nullptr;
    uint32_t indexCount = 0;
    int32_t* indices = nullptr;
    ValueArraySchema* schema = nullptr;
    ValueArrayMask** masks = nullptr;
    int32_t pair[2] = {-1, -1};
    uint8_t flag = 0;
};

// A rig made at run time: the five parts linked, the root index and transform;
// with a humanoid its two node tables, else with a root index the root-to-rig table.
RigDescription* BuildRigDescription(const Skeleton* skeleton, const SkeletonPose* defaultPose,
                                    const SkeletonPose* secondPose, const HumanoidDescription* humanoid,
                                    const Skeleton* rootSkeleton, int32_t rootNode, const TRSTransform& rootTransform,
                                    BlobAllocator& allocator);
// Its three tables, then the record; the parts belong to their owner.
void DestroyBuiltRigDescription(RigDescription* rig, BlobAllocator& allocator);
