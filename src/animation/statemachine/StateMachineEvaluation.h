#pragma once

#include "animation/definitions/StateMachineRecords.h"

#include <cstdint>

class MixerNode;

// The offset added to the cycle offset of every clip of a mirrored state.
constexpr float kMirrorCycleOffset = 0.5f;

// The frame step of one state machine: advances the current state, evaluates
// its blend trees into the clip nodes of the animation graph, tests and runs
// transitions and finishes cross-fades.
void EvaluateStateMachine(const StateMachineDef& machine, const StateMachineInput& input, StateMachineOutput& output,
                          StateMachineRunData& run, StateMachineScratch& scratch);

bool EvaluateCondition(const ConditionDef& condition, const ValueArraySchema* schema, const ValueArray* parameters);

struct TransitionWindow
{
    // The normalised state time before and after the frame's advance.
    float before = 0.0f;
    float now = 0.0f;
};
struct TransitionTest
{
    bool valid = false;
    float overshoot = 0.0f;
};
TransitionTest TestTransition(const TransitionDef& transition, const TransitionWindow& window,
                              const ValueArraySchema* schema, const ValueArray* parameters);
// True for a route without conditions.
bool AllConditionsHold(const JunctionRouteDef& route, const ValueArraySchema* schema, const ValueArray* parameters);
void ConsumeTriggers(const RelativeArray<RelativePointer<ConditionDef>>& conditions, const ValueArraySchema* schema,
                     StateMachineScratch& scratch);
// The state a destination leads to through the junctions; 0 when none holds,
// when the walk is stopped, or for a destination outside the machine.
int32_t ResolveSelectors(const StateMachineDef& machine, int32_t destination, const StateMachineInput& input,
                         StateMachineRunData& run, StateMachineScratch& scratch);
void BindStateClips(const StateMachineDef& machine, const StateMachineInput& input, StateMachineOutput& output,
                    const StateMachineRunData& run, bool isCurrent);
void RewireAfterStateChange(const StateMachineInput& input, StateMachineOutput& output, StateMachineRunData& run,
                            uint32_t motionSetCount);
void SetPhaseCodes(int32_t code, const StateMachineRunData& run, StateMachineOutput& output, bool isCurrent,
                   uint32_t motionSetCount);
// The stop callback exists and says stop.
bool IsEvaluationStopped(const StateMachineInput& input);
inline float MirrorCycleOffset(bool mirrored)
{
    return mirrored ? kMirrorCycleOffset : 0.0f;
}
// The mixer of the current (input 0) or next (input 1) state of a motion set.
MixerNode* GetStateMixer(const StateMachineOutput& output, uint32_t motionSet, bool isCurrent);
