/*
 * Provides a node that writes chosen values and records how it was called, and a fixture that owns
 * a value layout, its defaults, an evaluation context and one root output set. Tests create nodes
 * through the fixture, which destroys them at teardown and then checks that their allocator holds
 * no live block. EvaluateRoot wraps an evaluation in its begin and end calls; tests that inspect
 * the mask as a node leaves it make the calls themselves.
 */
#pragma once

#include "animation/graph/AnimationNode.h"
#include "animation/graph/NodeBlobAllocator.h"
#include "animation/pose/AnimatorBlobAllocators.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Writes fixed float values (and marks them written), records the order of the
// calls it receives and the output set it was handed.
class WriterNode : public AnimationNode
{
public:
    std::vector<std::pair<uint32_t, float>> writes;
    uint8_t flag = 0;
    float velocityX = 0.0f;
    float extremityValue = 0.0f;
    // Kept to compare addresses only, since a temporary set may be freed by the time the
    // evaluation returns.
    OutputBuffers* lastTarget = nullptr;
    int evaluations = 0;
    // -1 means that no weight ever arrived.
    float lastWeight = -1.0f;
    uint8_t lastAdditive = 0;
    const ValueArray* lastReference = nullptr;
    // One list shared by all writer nodes, to which both Bind and Release append. SetUp clears it
    // so that entries do not carry over between tests.
    static std::vector<const AnimationNode*>& Order()
    {
        static std::vector<const AnimationNode*> order;
        return order;
    }

    void Evaluate(const AnimatorEvaluationContext&, const EvaluationSettings& settings,
                  EvaluationOutput& output) override
    {
        ++evaluations;
        lastTarget = output.buffers;
        lastAdditive = settings.additive;
        lastReference = settings.referenceValues;
        // Added with OR, so bits that are already in the output survive.
        output.resultFlag |= flag;
        for (const auto& [index, value] : writes)
        {
            // Value and mask are set together, because blending treats a value with a clear mask
            // entry as unwritten.
            output.buffers->values->floats[index] = value;
            output.buffers->mask->floats[index] = 1;
        }
        // Motion and body pose are optional parts of an output set, so each is checked before use.
        if (output.buffers->motion)
            output.buffers->motion->velocity.x = velocityX;
        if (BodyPose* pose = output.buffers->bodyPose)
            pose->firstExtremity.values[0] = pose->secondExtremity.values[0] = extremityValue;
    }
    void Bind(const AnimatorEvaluationContext& context) override
    {
        Order().push_back(this);
        AnimationNode::Bind(context);
    }
    void Release() override
    {
        Order().push_back(this);
        AnimationNode::Release();
    }
    void PrepareFrameWeights(float weight, FiredClipEventList& events) override
    {
        lastWeight = weight;
        AnimationNode::PrepareFrameWeights(weight, events);
    }
};

// A float-only value layout with its defaults (100 + i) and one root output set.
class GraphFixture : public ::testing::Test
{
protected:
    static constexpr uint32_t kValueCount = 4;

    void SetUp() override
    {
        WriterNode::Order().clear();
        schema = ValueArraySchema::Create(kValueFloat, kValueCount, GetHeapBlobAllocator());
        defaults = CreateValueArray(*schema, GetHeapBlobAllocator());
        for (uint32_t i = 0; i < kValueCount; ++i)
            defaults->floats[i] = 100.0f + float(i);
        context.valueLayout = schema;
        context.defaultValues = defaults;
        MakeOutput(false);
        InitHumanBodyMask(settings.humanMask);
        settings.frameInput = &frame;
    }
    void TearDown() override
    {
        // Nodes go first. The schema is destroyed after the arrays laid out from it.
        for (AnimationNode* node : nodes)
            node->DestroySelf(nodeMemory);
        FreeOutputBuffers(output.buffers, GetHeapBlobAllocator());
        FreeValueArray(defaults, GetHeapBlobAllocator());
        ValueArraySchema::Destroy(schema, GetHeapBlobAllocator());
        EXPECT_EQ(nodeMemory.GetLiveBlocks(), 0);
    }
    // Replaces the root output set, so pointers into the former one are invalid afterwards. The
    // context's flags are updated with it to match the parts the new set has.
    void MakeOutput(bool withPose, bool humanoid = false)
    {
        FreeOutputBuffers(output.buffers, GetHeapBlobAllocator());
        context.hasTransformPose = withPose ? 1 : 0;
        context.humanoid = humanoid ? 1 : 0;
        output.buffers = AllocateOutputBuffers(*schema, withPose, humanoid, true, GetHeapBlobAllocator());
    }
    // The fixture owns the node; a test must not destroy it without calling Forget.
    template <class T> T* Make()
    {
        T* node = CreateAnimationNode<T>(nodeMemory);
        nodes.push_back(node);
        return node;
    }
    // Nodes given to DestroyTree are no longer the fixture's.
    void Forget(AnimationNode* node) { std::erase(nodes, node); }
    float Value(uint32_t i) const { return output.buffers->values->floats[i]; }
    uint8_t Written(uint32_t i) const { return output.buffers->mask->floats[i]; }
    void EvaluateRoot(AnimationNode& root)
    {
        BeginGraphEvaluation(context, settings, output);
        root.Evaluate(context, settings, output);
        EndGraphEvaluation(context, settings, output);
    }

    NodeBlobAllocator nodeMemory{kAnimationCategory};
    std::vector<AnimationNode*> nodes;
    ValueArraySchema* schema = nullptr;
    ValueArray* defaults = nullptr;
    AnimatorEvaluationContext context;
    AnimatorFrameInput frame;
    EvaluationSettings settings;
    EvaluationOutput output;
};
