#pragma once

#include "animation/graph/AnimationNode.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

// How one layer of a layer mixer blends.
struct LayerBlendData
{
    // With a transform pose: the layer's root part of the pose is blended.
    uint8_t blendsRoot = 0;
    uint8_t isAdditive = 0;
    // Null: every value.
    const ValueArrayMask* valueMask = nullptr;
    // Null: the mask of the incoming settings.
    const HumanBodyMask* humanMask = nullptr;
};

// Stacks one input per layer, each with its own masks and additive flag, and
// can keep one output set per layer.
class LayerMixerNode : public AnimationNode
{
public:
    static constexpr MemoryCategory kLayerArrayCategory = MemoryCategory(68);

    LayerMixerNode() = default;
    ~LayerMixerNode() override;

    ScriptClass* GetScriptClass() const override;
    // Appending or setting an input keeps one layer entry per input (new ones
    // zero). An input beyond the bound layer outputs asks for a bind, so no
    // layer ever evaluates into a set that was not made.
    bool ConnectInput(GraphNode* node, int32_t port) override;
    void Bind(const AnimatorEvaluationContext& context) override;
    void Release() override;
    void Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                  EvaluationOutput& output) override;
    // Passes weight x input weight only where the product is above 0.
    void PrepareFrameWeights(float weight, FiredClipEventList& events) override;

    // Nothing when there are count sets already; otherwise every set is remade.
    void ResizeLayerOutputs(uint32_t count, const ValueArraySchema& layout, bool hasTransform, bool humanoid,
                            bool option, BlobAllocator& setAllocator);
    // Callers pass an index below the input count.
    LayerBlendData* GetLayerData(uint32_t index);

    const DynamicArray<OutputBuffers*>& GetLayerOutputs() const { return layerOutputs; }
    uint32_t GetLayerCount() const { return layers.size(); }

    DynamicArray<OutputBuffers*> layerOutputs{kLayerArrayCategory};
    DynamicArray<LayerBlendData> layers{kLayerArrayCategory};
    uint8_t ownsLayerOutputs = 1;

private:
    void FreeLayerOutputs();
    // Makes the sets a grown input list still lacks, with the bound context.
    void EnsureLayerOutputs(const AnimatorEvaluationContext& context);
};
