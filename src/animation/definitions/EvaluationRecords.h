#pragma once

#include "animation/definitions/StateMachineRecords.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/RootMotionState.h"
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

struct LayerDef
{
    // The two indices, the first flag 1; the name id and weight are the caller's.
    static LayerDef* Create(uint32_t stateMachineIndex, uint32_t trackIndex, BlobAllocator& allocator);

    uint32_t stateMachineIndex = 0;
    uint32_t trackIndex = 0;
    uint32_t humanoidPartMask[3] = {};
    RelativePointer<struct NodeMask> nodeMask;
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
