/*
 * Sets a graph node's input weight, leaving it unchanged for a NaN too.
 */
#include "animation/MixerNode.h"

void MixerNode::SetInputWeight(GraphNode& node, int32_t index, float weight)
{
    if (index < 0 || uint32_t(index) >= node.GetInputCount() || !(weight >= 0.0f))
        return;
    node.GraphNode::SetInputWeight(index, weight);
}
