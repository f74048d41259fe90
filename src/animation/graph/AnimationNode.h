#pragma once

#include "animation/graph/AnimationEvaluation.h"
#include "animation/graph/NodeBlobAllocator.h"
#include "app/ObjectReference.h"
#include "core/memory/DynamicArray.h"
#include "object/graph/GraphNode.h"

#include <cstdint>

class ClipAsset;
class SceneObject;
class ScriptClass;
class AnimationNode;
// The settings of the root-motion step; filled by the controller that runs it.
struct GraphEvaluationInput;

// The lists the collecting operations fill.
using AnimationClipList = DynamicArray<ClipAsset*>;
using AnimationNodeList = DynamicArray<AnimationNode*>;
using FiredClipEventList = DynamicArray<FiredClipEvent>;
// Where the clips of a graph link their dependencies (the owner's user list);
// the graph only hands it on to each bound clip.
struct ClipDependencyList
{
    virtual void Link(ClipAsset& clip) = 0;

protected:
    ~ClipDependencyList() = default;
};

// Mode words the graph keeps on nodes for their owners.
constexpr int32_t kClipNodeModeWord = 1;
constexpr int32_t kControllerNodeModeWord = 3;
constexpr int32_t kControllerCreatedModeWord = 7;

// The layer every animation node kind shares: the evaluation memory and its
// flags, the source asset a script handed over, and the virtual operations
// whose defaults recurse over the animation inputs in input order.
class AnimationNode : public GraphNode
{
public:
    // Animation nodes are all of kind 0; other kinds are foreign nodes.
    static constexpr int32_t kAnimationNodeKind = 0;

    AnimationNode();
    ~AnimationNode() override;

    // ---- generic node operations --------------------------------------------------------------
    virtual ScriptClass* GetScriptClass() const;
    // The kind's own class, the AnimationNode class, else the generic test.
    virtual bool IsOfScriptClass(ScriptClass* klass) const;
    bool AcceptsScriptClass(ScriptClass* klass) const override { return IsOfScriptClass(klass); }
    // Clears bound, then the generic release (script handle freed).
    void Release() override;
    // The generic connection of an input, then inputsChanged = 1.
    bool ConnectInput(GraphNode* node, int32_t port) override;
    bool SetInput(GraphNode* node, int32_t index) { return ConnectInput(node, index); }
    bool TrySetInput(int32_t index, GraphNode* node) { return SetInput(node, index) == true; }

    // ---- animation operations -------------------------------------------------------------------
    virtual void Bind(const AnimatorEvaluationContext& context);
    virtual void Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                          EvaluationOutput& output);
    virtual void CollectClips(AnimationClipList& list);
    virtual void ResetOutputs(const AnimatorEvaluationContext& context, GraphEvaluationOutput* outputs);
    virtual void PrepareFrameWeights(float weight, FiredClipEventList& events);
    virtual void CollectControllers(AnimationNodeList& list);
    virtual void ClearState();
    virtual void ResetBindings();
    virtual void LinkClipDependencies(ClipDependencyList* dependencies);
    virtual bool HasInputsChanged() const;
    virtual bool NeedsUpdate() const;
    virtual bool PrepareBehaviours(SceneObject* owner);
    // Only clip nodes answer a clip.
    virtual ClipAsset* GetClip() const { return nullptr; }
    virtual void SetEventMode(int32_t) {}
    // The root-motion step of the root offset node and its inputs.
    virtual void ProcessRootMotion(const GraphEvaluationInput* input, GraphEvaluationOutput& output);
    // Every animation input's tree first, then this node.
    void DestroyTree(BlobAllocator& allocator);
    // The destructor without delete, then the memory back to the allocator.
    virtual void DestroySelf(BlobAllocator& allocator);

    // ---- connections ----------------------------------------------------------------------------
    // The generic connection; clears inputsChanged on both nodes, so only a
    // direct SetInput (as scripts make) raises it.
    static bool Connect(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetInput);
    static void Disconnect(GraphNode* node, int32_t input);
    // The weight of an input; an index not below the count or a weight below 0
    // changes nothing (NaN is stored).
    static void SetInputBlend(GraphNode& node, int32_t index, float weight);
    // The animation node input i leads to, through foreign nodes along input 0.
    AnimationNode* GetAnimationInput(uint32_t index) const;

    void ApplyBindingsRecursive(const AnimatorEvaluationContext& context);
    // The deepest nodes first.
    void ReleaseRecursive();
    void SetSourceObject(const SceneObject* object) { sourceObject.Assign(object); }

    uint8_t inputsChanged = 0;
    NodeBlobAllocator allocator{kAnimationCategory};
    uint8_t bound = 0;
    uint8_t needsOutputReset = 0;
    uint8_t needsBind = 0;
    ObjectReference sourceObject;
};

// From input index of node: the first node of the kind, looking through other
// kinds along their input 0; null when an index is out of range or a node is missing.
GraphNode* FindAnimationNode(const GraphNode* node, uint32_t index, int32_t kind);

// The default recursions' step: f(animation node, input weight) for every
// input in index order that leads to an animation node. An input that is one
// is taken at once; only foreign nodes need the search.
template <class F> inline void ForEachAnimationInput(const AnimationNode& node, F&& f)
{
    // The list is read afresh each round: an input's operation may change it.
    for (uint32_t i = 0; i < node.GetInputCount(); ++i)
    {
        const GraphNodeInput& entry = node.GetInput(i);
        GraphNode* input = entry.node;
        if (!IsRealNode(input))
            continue;
        AnimationNode* found =
            input->GetKind() == AnimationNode::kAnimationNodeKind
                ? static_cast<AnimationNode*>(input)
                : static_cast<AnimationNode*>(FindAnimationNode(&node, i, AnimationNode::kAnimationNodeKind));
        if (found)
            f(*found, entry.weight);
    }
}

// A node of a controller's sub-graph, made through its allocator (alignment 8).
template <typename T, typename... Args> T* CreateAnimationNode(BlobAllocator& allocator, Args... args)
{
    void* memory = allocator.Allocate(uint32_t(sizeof(T)), alignof(T) < 8 ? 8 : uint32_t(alignof(T)));
    return memory ? new (memory) T(args...) : nullptr;
}

// The visitor of the per-frame walk (GraphTraversal::Visit): a is the frame record.
void VisitAnimationNodeForFrame(void* context, GraphNode* node, GraphNode* parent, void* a, void* b,
                                int32_t c);
// Walks the graph from node with the frame record, advancing the nodes' times.
void TraverseGraphForFrame(const GraphFrameRecord& frame, GraphNode* node);

// No value written; the poses reset.
void BeginGraphEvaluation(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                          EvaluationOutput& output);
// The mask inverted, the defaults in every unwritten value, the frame's delta
// in the pose and (unless the frame keeps deltas) the motion as velocities.
void EndGraphEvaluation(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                        EvaluationOutput& output);
