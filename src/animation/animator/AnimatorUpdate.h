#pragma once

#include "object/graph/NodeGraph.h"

#include <cstdint>

class Animator;
class GraphNode;
class BlobAllocator;
struct RigDescription;
class Transform;
struct FiredClipEvent;

// One Animator of a phase: the phase clock's times, the Animator, and the
// node (with its output index) that drives it.
struct AnimatorPhaseEntry
{
    double time = 0.0;
    double previousTime = 0.0;
    Animator* animator = nullptr;
    int32_t outputIndex = 0;
    GraphNode* node = nullptr;
};

// Runs the prepare part (state machines and graph, events, state scripts, root
// motion) and the evaluate part (humanoid, IK and write passes, pose
// application) over all Animators of a phase. Each step is one job group,
// waited for before the next.
void RunAnimatorUpdate(AnimatorPhaseEntry* entries, uint32_t count, bool prepare, bool evaluate, bool manual);
// One Animator on a temporary clock that moved by delta.
void RunSingleAnimatorUpdate(Animator& animator, float delta, bool prepare, bool manual);

// The main-thread IK callback of one layer (null: the Animator's own, which
// sends the IK message and calls the state scripts), and the dispatch
// of one clip's events crossed this frame (null: the clip fires them at the
// Animator's entity).
using AnimatorIKCallback = void (*)(Animator& animator, int32_t layer);
void SetAnimatorIKCallback(AnimatorIKCallback callback);
using AnimatorClipEventDispatcher = void (*)(Animator& animator, const FiredClipEvent& event);
void SetAnimatorClipEventDispatcher(AnimatorClipEventDispatcher dispatcher);

// The scheduler's flush functions: the prepare and the evaluate callback.
void AnimatorPrepareCallback(DynamicArray<GraphOutputRecord>& records);
void AnimatorEvaluateCallback(DynamicArray<GraphOutputRecord>& records);
// The phase keys of both callbacks.
constexpr int32_t kAnimatorFramePreparePhase = 3;
constexpr int32_t kAnimatorFrameEvaluatePhase = 4;
constexpr int32_t kAnimatorFixedPreparePhase = 0;
constexpr int32_t kAnimatorFixedEvaluatePhase = 1;
// The clock's timing modes: counted in fixed steps, or per frame.
constexpr int32_t kAnimatorFixedTimingMode = 0;
constexpr int32_t kAnimatorFrameTimingMode = 3;

// A rig of the hierarchy below root for a rig-less Animator: one node per
// transform (depth first, ids the path hashes, root 0), the identity pose.
RigDescription* BuildGenericRigData(Transform& root, BlobAllocator& allocator);
void FreeGenericRigData(RigDescription* rig, BlobAllocator& allocator);
