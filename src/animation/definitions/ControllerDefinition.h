#pragma once

#include "animation/definitions/BlendTreeDefinitions.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/pose/ValueArray.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>
#include <new>

// The controller definition blob as a whole: its records made with their
// creation defaults, the walk that follows every link, and its release.

// Each record from the allocator at alignment 4 (null when refused), with the
// defaults a builder or reader starts from.
TransitionDef* CreateTransitionDef(BlobAllocator& allocator);
// Empty arrays and ids, the default speed, clip output on, unanimated values kept.
StateDef* CreateStateDef(BlobAllocator& allocator);
BlendNodeDef* CreateBlendNodeDef(BlobAllocator& allocator);
// A condition about to be read: {mode 1, id 0, threshold 0, leave time 0}.
ConditionDef* CreateConditionDefForReading(BlobAllocator& allocator);
// The records whose fields all start at zero (every array empty, every link null).
template <class T> T* CreateZeroedDefinitionRecord(BlobAllocator& allocator);

// The motion of a state for motion track m: blendTrees[blendTreeOfTrack[m]];
// null when the track has no motion in this state (or is out of range).
inline const BlendTreeDef* GetStateMotion(const StateDef& state, uint32_t track)
{
    return StateDef::GetBlendTree(state, track);
}

// The timing weight of motion track `track` of state machine `machine`: 1 for
// track 0; for another, the weight of the first layer that plays it when that
// layer drives timing, else 0. layerWeights: the layers' current weights, in
// layer order.
float GetMotionTrackTimingWeight(const ControllerDef& controller, uint32_t machine, uint32_t track,
                                 const float* layerWeights);

enum class DefinitionRecordKind : uint32_t
{
    kController,
    kLayer,
    kNodeMask,
    kStateMachine,
    kState,
    kTransition,
    kCondition,
    kJunction,
    kJunctionRoute,
    kBlendTree,
    kBlendNode,
    kLinearBlend,
    kPlanarBlend,
    kWeightedBlend,
    kValueLayout,
    // One block holding its six arrays, as CreateValueArray makes it.
    kValueSet,
    // The element block of a non-empty array (count elements).
    kArrayBlock,
};

// Told of every record and array block of a blob, each after everything it
// links to (so a release can free as it goes). A record linked from several
// places is reported once per link; the blobs built here link each record once.
class DefinitionVisitor
{
public:
    virtual void Visit(DefinitionRecordKind kind, const void* block, uint32_t count) = 0;

protected:
    ~DefinitionVisitor() = default;
};

// Null roots are skipped.
void WalkControllerDef(const ControllerDef* controller, DefinitionVisitor& visitor);
void WalkStateMachineDef(const StateMachineDef* machine, DefinitionVisitor& visitor);
void WalkBlendTreeDef(const BlendTreeDef* tree, DefinitionVisitor& visitor);

// Every record and array block of the blob, one by one through the allocator
// that built it (for record-by-record allocators; an arena is released by
// giving back its pages instead). Null is ignored.
void FreeControllerDef(ControllerDef* controller, BlobAllocator& allocator);
void FreeStateMachineDefTree(StateMachineDef* machine, BlobAllocator& allocator);

template <class T> T* CreateZeroedDefinitionRecord(BlobAllocator& allocator)
{
    static_assert(sizeof(T) % 4 == 0);
    void* block = allocator.Allocate(uint32_t(sizeof(T)), 4);
    if (!block)
        return nullptr;
    auto* words = static_cast<uint32_t*>(block);
    for (uint32_t i = 0; i < sizeof(T) / 4; ++i)
        words[i] = 0;
    return new (block) T();
}
