#pragma once

#include "animation/graph/AnimationNode.h"

#include <cstdint>

// Stores an output set when asked and replays it (the frozen pose of an
// interrupted transition). Scripts do not see it.
class PoseCacheNode : public AnimationNode
{
public:
    PoseCacheNode() = default;
    ~PoseCacheNode() override;

    // Scripts have no class for it.
    ScriptClass* GetScriptClass() const override { return nullptr; }
    void Bind(const AnimatorEvaluationContext& context) override;
    void Release() override;
    void Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                  EvaluationOutput& output) override;
    // With a capture requested: keeps a copy of the given set (full mask).
    void ResetOutputs(const AnimatorEvaluationContext& context, GraphEvaluationOutput* outputs) override;

    const OutputBuffers* GetCachedOutput() const { return cachedOutput; }

    uint8_t captureRequested = 0;

private:
    void FreeCachedOutput();

    OutputBuffers* cachedOutput = nullptr;
};
