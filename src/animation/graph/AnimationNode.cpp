/*
 * Gives the operations of the animation graph defaults that pass them on to the animation inputs,
 * looking through nodes of other kinds along their first input. A node kind overrides what it does
 * itself and calls the default to reach its inputs, as ClipNode does. Around the evaluation,
 * BeginGraphEvaluation clears the value mask and resets the poses, the nodes mark what they write,
 * and EndGraphEvaluation fills the rest with defaults and finishes the motion.
 */
#include "animation/graph/AnimationNode.h"

#include "animation/graph/AnimationScriptClassTable.h"
#include "animation/graph/GraphEvaluationConstants.h"

#include <cmath>

AnimationNode::AnimationNode() : GraphNode(kAnimationNodeKind)
{
    SetFlags(GetFlags() & ~3u);
}

AnimationNode::~AnimationNode()
{
    sourceObject.Release();
}

ScriptClass* AnimationNode::GetScriptClass() const
{
    return GetAnimationScriptClass(kAnimationScriptAnimationNode);
}

bool AnimationNode::IsOfScriptClass(ScriptClass* klass) const
{
    if (klass == GetScriptClass() || klass == GetAnimationScriptClass(kAnimationScriptAnimationNode))
        return true;
    // The call has to name GraphNode: AcceptsScriptClass is overridden to come back to this
    // method, so a plain call would recurse without end.
    return GraphNode::AcceptsScriptClass(klass);
}

void AnimationNode::Release()
{
    bound = 0;
    GraphNode::Release();
}

bool AnimationNode::ConnectInput(GraphNode* node, int32_t port)
{
    if (!GraphNode::ConnectInput(node, port))
        return false;
    inputsChanged = 1;
    return true;
}

void AnimationNode::Bind(const AnimatorEvaluationContext&)
{
    bound = 1;
}

void AnimationNode::Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                             EvaluationOutput& output)
{
    ForEachAnimationInput(*this,
                          [&](AnimationNode& node, float) { node.Evaluate(context, settings, output); });
}

void AnimationNode::CollectClips(AnimationClipList& list)
{
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { node.CollectClips(list); });
}

void AnimationNode::ResetOutputs(const AnimatorEvaluationContext& context, GraphEvaluationOutput* outputs)
{
    // Lowers this node's flag while the recursion lowers those of its inputs, so HasInputsChanged
    // answers false afterwards until an input is connected directly again.
    inputsChanged = 0;
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { node.ResetOutputs(context, outputs); });
}

void AnimationNode::PrepareFrameWeights(float weight, FiredClipEventList& events)
{
    // Weights multiply on the way down: with 0.5 arriving here, an input of weight 0.5 gets 0.25.
    ForEachAnimationInput(*this, [&](AnimationNode& node, float inputWeight)
                          { node.PrepareFrameWeights(inputWeight * weight, events); });
}

void AnimationNode::CollectControllers(AnimationNodeList& list)
{
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { node.CollectControllers(list); });
}

void AnimationNode::ClearState()
{
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { node.ClearState(); });
}

void AnimationNode::ResetBindings()
{
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { node.ResetBindings(); });
}

void AnimationNode::LinkClipDependencies(ClipDependencyList* dependencies)
{
    ForEachAnimationInput(*this,
                          [&](AnimationNode& node, float) { node.LinkClipDependencies(dependencies); });
}

bool AnimationNode::HasInputsChanged() const
{
    bool changed = inputsChanged != 0;
    ForEachAnimationInput(*this,
                          [&](AnimationNode& node, float) { changed = node.HasInputsChanged() || changed; });
    return changed;
}

bool AnimationNode::NeedsUpdate() const
{
    bool needed = false;
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { needed = node.NeedsUpdate() || needed; });
    return needed;
}

bool AnimationNode::PrepareBehaviours(SceneObject* owner)
{
    bool any = false;
    // The call stands before the ||, so every input is prepared even after one has answered true.
    // Swapped, the first true would skip the work of the inputs behind it.
    ForEachAnimationInput(*this,
                          [&](AnimationNode& node, float) { any = node.PrepareBehaviours(owner) || any; });
    return any;
}

void AnimationNode::ProcessRootMotion(const GraphEvaluationInput* input, GraphEvaluationOutput& output)
{
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { node.ProcessRootMotion(input, output); });
}

void AnimationNode::DestroyTree(BlobAllocator& treeAllocator)
{
    // The inputs go first because reaching them needs this node's input list, which is gone once
    // DestroySelf has run.
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { node.DestroyTree(treeAllocator); });
    DestroySelf(treeAllocator);
}

void AnimationNode::DestroySelf(BlobAllocator& treeAllocator)
{
    // The destructor is virtual, so this runs the one of the actual node kind. The allocator must
    // be the one the node was made from, and no member may be touched after these two steps.
    this->~AnimationNode();
    treeAllocator.Deallocate(this);
}

GraphNode* FindAnimationNode(const GraphNode* node, uint32_t index, int32_t kind)
{
    if (!IsRealNode(node) || index >= node->GetInputCount())
        return nullptr;
    GraphNode* reached = node->GetInput(index).node;
    // Foreign nodes are looked through along their first input; a cycle of
    // them ends the search after as many steps as could be distinct.
    for (uint32_t steps = 0; IsRealNode(reached) && reached->GetKind() != kind; ++steps)
    {
        // A foreign node without inputs is a dead end and gives null, just as a chain that is too
        // long does.
        if (reached->GetInputCount() == 0 || steps > kForeignNodeSearchLimit)
            return nullptr;
        reached = reached->GetInput(0).node;
    }
    return IsRealNode(reached) ? reached : nullptr;
}

AnimationNode* AnimationNode::GetAnimationInput(uint32_t index) const
{
    // Kind 0 is the animation nodes' own (every other node kind, scripts'
    // included, carries another), so the kind alone tells the type; the walks
    // ask this for every input.
    return static_cast<AnimationNode*>(FindAnimationNode(this, index, kAnimationNodeKind));
}

bool AnimationNode::Connect(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetInput)
{
    const bool connected = ::Connect(source, target, sourcePort, targetInput);
    if (IsRealNode(source))
        if (auto* node = dynamic_cast<AnimationNode*>(source))
            node->inputsChanged = 0;
    if (IsRealNode(target))
        if (auto* node = dynamic_cast<AnimationNode*>(target))
            node->inputsChanged = 0;
    return connected;
}

void AnimationNode::Disconnect(GraphNode* node, int32_t input)
{
    if (!IsRealNode(node))
        return;
    node->DisconnectInput(input);
    if (auto* animation = dynamic_cast<AnimationNode*>(node))
        animation->inputsChanged = 0;
}

void AnimationNode::SetInputBlend(GraphNode& node, int32_t index, float weight)
{
    // NaN passes on purpose: only weights known to be below 0 are refused.
    if (index < 0 || uint32_t(index) >= node.GetInputCount() || weight < 0.0f)
        return;
    node.SetInputWeight(index, weight);
}

void AnimationNode::ApplyBindingsRecursive(const AnimatorEvaluationContext& context)
{
    // The node binds before its inputs. Binding a clip node can call ResetBindings, which
    // recurses, so inputs bound earlier would lose their bindings again.
    Bind(context);
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { node.ApplyBindingsRecursive(context); });
}

void AnimationNode::ReleaseRecursive()
{
    ForEachAnimationInput(*this, [&](AnimationNode& node, float) { node.ReleaseRecursive(); });
    Release();
}

namespace
{
void VisitForFrame(void*, GraphNode* node, GraphNode* parent, void* frame, void*, int32_t)
{
    node->OnGraphFrame(*static_cast<const GraphFrameRecord*>(frame), parent);
}
} // namespace

void TraverseGraphForFrame(const GraphFrameRecord& frame, GraphNode* node)
{
    GraphTraversal walk;
    walk.callback = VisitForFrame;
    walk.followPausedInputs = true;
    // The walk hands its data on as an untyped pointer, hence the const_cast; VisitForFrame makes
    // the record const again, so it is not written through.
    GraphTraversal::Visit(walk, nullptr, node, nullptr, const_cast<GraphFrameRecord*>(&frame), nullptr, 0,
                          kRootWeight);
}

void ResetOutputPoses(const AnimatorEvaluationContext& context, OutputBuffers& buffers)
{
    if ((context.hasTransformPose || context.humanoid) && buffers.motion)
        RootMotionState::Reset(*buffers.motion);
    if (!context.humanoid)
        return;
    if (buffers.bodyPose)
        BodyPose::ResetToIdentity(*buffers.bodyPose);
    if (buffers.secondBodyPose)
        BodyPose::ResetToIdentity(*buffers.secondBodyPose);
}

void BeginGraphEvaluation(const AnimatorEvaluationContext& context, const EvaluationSettings&,
                          EvaluationOutput& output)
{
    OutputBuffers* buffers = output.buffers;
    if (!buffers)
        return;
    // An entry left at 0 tells EndGraphEvaluation that no node wrote that value.
    if (buffers->mask)
        ValueArrayMask::Fill(*buffers->mask, 0);
    ResetOutputPoses(context, *buffers);
}

void EndGraphEvaluation(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                        EvaluationOutput& output)
{
    OutputBuffers* buffers = output.buffers;
    if (!buffers)
        return;
    if (buffers->mask)
    {
        // After the inversion a set entry means that the value was not written, which selects the
        // values to take from the defaults. The mask stays inverted in the buffers, so later
        // readers see the unwritten values marked.
        ValueArrayMask::Invert(*buffers->mask);
        if (context.defaultValues && buffers->values)
            ValueArray::CopyMasked(*context.defaultValues, *buffers->values, *buffers->mask);
    }
    if (!(context.hasTransformPose || context.humanoid) || !buffers->motion)
        return;
    RootMotionState& pose = *buffers->motion;
    const AnimatorFrameInput* frame = settings.frameInput;
    const float delta = frame ? frame->deltaTime : 0.0f;
    // Stored before the return below, so the pose carries the frame's delta even when the motion
    // stays as deltas.
    pose.deltaTime = delta;
    if (frame && frame->rootMotionCopy)
        return;
    for (Float4* vector : {&pose.velocity, &pose.angularVelocity})
    {
        float* lanes[4] = {&vector->x, &vector->y, &vector->z, &vector->w};
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            // A delta of 0, also used when there is no frame input, clears all four lanes, the
            // kept ones included, and avoids a division by zero. Otherwise a motion of 0.5 over
            // 0.25 seconds becomes 2 per second, while lanes with their bit set in
            // kEndEvaluationKeptLanes pass unchanged.
            if (delta == 0.0f)
                *lanes[lane] = 0.0f;
            else if ((kEndEvaluationKeptLanes & (1u << lane)) == 0)
                *lanes[lane] /= delta;
        }
    }
}
