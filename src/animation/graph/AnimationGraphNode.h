#pragma once

#include "object/graph/GraphNode.h"

#include <cstdint>

struct GraphEvaluationOutput;
// The settings of one evaluation of the animation graph; filled by the
// controller that runs it.
struct GraphEvaluationInput;

// The node base of the animation graph: a graph node with a root-motion step
// and a change byte that connecting and disconnecting clear.
class AnimationGraphNode : public GraphNode
{
public:
    explicit AnimationGraphNode(int32_t userValue = 0) : GraphNode(userValue) {}

    // Runs the root-motion step of every connected animation input, in input order.
    virtual void ProcessRootMotion(const GraphEvaluationInput* input, GraphEvaluationOutput& output);

    // source's output (port -1: the default one) feeds target's input; clears
    // the change byte of both.
    static bool Connect(GraphNode* source, GraphNode* target, int32_t sourcePort, int32_t targetInput);
    // Disconnects that input and clears the node's change byte.
    static void Disconnect(GraphNode* node, int32_t input);

    uint8_t GetChangeByte() const { return m_Changed; }
    void SetChangeByte(uint8_t value) { m_Changed = value; }
    // The input node as an animation node, or null.
    AnimationGraphNode* GetAnimationInput(uint32_t index) const;

private:
    uint8_t m_Changed = 0;
};
