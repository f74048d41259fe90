#include "animation/graph/MixerNode.h"

void MixerNode::SetInputWeight(GraphNode& node, int32_t index, float weight)
{
    if (index < 0 || uint32_t(index) >= node.GetInputCount() || !(weight >= 0.0f))
        return;
    node.GraphNode::SetInputWeight(index, weight);
}

float MixerNode::GetInputWeight(const GraphNode& node, int32_t index)
{
    return node.GraphNode::GetInputWeight(index);
}
