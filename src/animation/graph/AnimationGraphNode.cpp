/*
 * Hands the root-motion step down to the animation inputs and wraps connecting and disconnecting
 * so that the animation nodes involved get their change byte set back to 0. An input that is empty
 * or of another type is skipped and not searched through.
 */
#include "animation/graph/AnimationGraphNode.h"

void AnimationGraphNode::ProcessRootMotion(const GraphEvaluationInput* input, GraphEvaluationOutput& output)
{
    for (uint32_t i = 0; i < GetInputCount(); ++i)
        if (AnimationGraphNode* node = GetAnimationInput(i))
            node->ProcessRootMotion(input, output);
}

AnimationGraphNode* AnimationGraphNode::GetAnimationInput(uint32_t index) const
{
    if (index >= GetInputCount())
        return nullptr;
    GraphNode* node = GetInput(index).node;
    return IsRealNode(node) ? dynamic_cast<AnimationGraphNode*>(node) : nullptr;
}

bool AnimationGraphNode::Connect(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetInput)
{
    // The bytes are cleared whatever the result, so a refused connection lowers them too.
    const bool connected = ::Connect(source, target, sourcePort, targetInput);
    if (auto* node = dynamic_cast<AnimationGraphNode*>(source))
        node->m_Changed = 0;
    if (IsRealNode(target))
        if (auto* node = dynamic_cast<AnimationGraphNode*>(target))
            node->m_Changed = 0;
    return connected;
}

void AnimationGraphNode::Disconnect(GraphNode* node, int32_t input)
{
    if (!IsRealNode(node))
        return;
    node->DisconnectInput(input);
    if (auto* animation = dynamic_cast<AnimationGraphNode*>(node))
        animation->m_Changed = 0;
}
