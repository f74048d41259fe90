#pragma once

#include "animation/graph/AnimationGraphNode.h"

#include <cstdint>

// A node that blends its inputs by their weights. The state machine marks the
// input that carries a state's default motion.
class MixerNode : public AnimationGraphNode
{
public:
    using AnimationGraphNode::AnimationGraphNode;

    // Ignores an index beyond the inputs and a negative weight.
    static void SetInputWeight(GraphNode& node, int32_t index, float weight);
    // The weight of an input; the default input weight beyond the inputs.
    static float GetInputWeight(const GraphNode& node, int32_t index);

    uint8_t GetMark() const { return m_Mark; }
    void SetMark(uint8_t mark) { m_Mark = mark; }

private:
    uint8_t m_Mark = 0;
};
