#pragma once

#include "animation/graph/AnimationNode.h"

#include <cstdint>

// Blends its inputs by their weights. The state machine marks the input that
// carries a state's default motion.
class MixerNode : public AnimationNode
{
public:
    MixerNode() = default;

    // The weight of an input; the default input weight beyond the inputs.
    static float GetInputWeight(const GraphNode& node, int32_t index) { return node.GetInputWeight(index); }

    ScriptClass* GetScriptClass() const override;
    void Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                  EvaluationOutput& output) override;

    uint8_t GetMark() const { return m_Mark; }
    void SetMark(uint8_t mark) { m_Mark = mark; }

private:
    uint8_t m_Mark = 0;
};
