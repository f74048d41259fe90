#pragma once

#include "object/graph/GraphNode.h"

// A node that blends its inputs by their weights.
class MixerNode : public GraphNode
{
public:
    using GraphNode::GraphNode;

    // Ignores an index beyond the inputs and a negative weight.
    static void SetInputWeight(GraphNode& node, int32_t index, float weight);
};
