/*
 * Checks how mixing nodes combine their inputs, with writer nodes whose values and weights can be
 * worked out by hand. The plain mixer sums its inputs by weight and fills a missing share from the
 * defaults. The layer mixer applies its inputs in order over the result so far, and gives each
 * layer an output set that is created by binding and dropped by ReleaseRecursive. The pose cache
 * copies an output when asked and replays it later.
 */
#include "GraphTestSupport.h"

#include "animation/graph/LayerMixerNode.h"
#include "animation/graph/MixerNode.h"
#include "animation/graph/PoseCacheNode.h"

namespace
{

using MixerNodeTest = GraphFixture;

TEST_F(MixerNodeTest, AFullWeightSingleInputEvaluatesDirectlyIntoTheOutput)
{
    MixerNode* mixer = Make<MixerNode>();
    WriterNode* first = Make<WriterNode>();
    WriterNode* second = Make<WriterNode>();
    first->writes = {{0, 1.0f}};
    second->writes = {{1, 2.0f}};
    ASSERT_TRUE(AnimationNode::Connect(first, mixer, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(second, mixer, -1, -1));
    // A connected input starts at full weight, so setting the second to 0 leaves a single active
    // input at weight 1. No blending is needed then, and the input can write straight into the
    // root set.
    AnimationNode::SetInputBlend(*mixer, 1, 0.0f);
    EvaluateRoot(*mixer);
    EXPECT_EQ(first->lastTarget, output.buffers);
    EXPECT_EQ(second->evaluations, 0);
    EXPECT_EQ(Value(0), 1.0f);
    // The second input would have written 2 here; it was never evaluated, so the default of 101
    // remains.
    EXPECT_EQ(Value(1), 101.0f);
}

TEST_F(MixerNodeTest, AHalfWeightInputIsAccumulatedAndCompletedWithTheDefaults)
{
    const int64_t temporaries = NodeBlobAllocator::GetLiveBlocksOfCategory(kEvaluationTemporaryCategory);
    MixerNode* mixer = Make<MixerNode>();
    WriterNode* input = Make<WriterNode>();
    input->writes = {{0, 10.0f}};
    input->flag = 2;
    ASSERT_TRUE(AnimationNode::Connect(input, mixer, -1, -1));
    AnimationNode::SetInputBlend(*mixer, 0, 0.5f);
    EvaluateRoot(*mixer);
    EXPECT_NE(input->lastTarget, output.buffers) << "the input went through a temporary set";
    // The weights add up to only 0.5, so the default supplies the other half: 5 + 50 = 55.
    EXPECT_FLOAT_EQ(Value(0), 0.5f * 10.0f + 0.5f * 100.0f);
    EXPECT_EQ(Value(1), 101.0f);
    EXPECT_EQ(output.resultFlag, 2);
    EXPECT_EQ(NodeBlobAllocator::GetLiveBlocksOfCategory(kEvaluationTemporaryCategory), temporaries);
}

TEST_F(MixerNodeTest, TwoInputsBlendByWeightAndOrTheirFlags)
{
    MixerNode* mixer = Make<MixerNode>();
    WriterNode* a = Make<WriterNode>();
    WriterNode* b = Make<WriterNode>();
    a->writes = {{0, 10.0f}};
    b->writes = {{0, 20.0f}, {2, 4.0f}};
    a->flag = 1;
    b->flag = 8;
    ASSERT_TRUE(AnimationNode::Connect(a, mixer, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(b, mixer, -1, -1));
    AnimationNode::SetInputBlend(*mixer, 0, 0.25f);
    AnimationNode::SetInputBlend(*mixer, 1, 0.75f);
    EvaluateRoot(*mixer);
    // The weights add up to 1, so no default is mixed in: 2.5 + 15 = 17.5.
    EXPECT_FLOAT_EQ(Value(0), 0.25f * 10.0f + 0.75f * 20.0f);
    // Input a did not write value 2, so its share of 0.25 falls to the default of 102: 3 + 25.5 =
    // 28.5.
    EXPECT_FLOAT_EQ(Value(2), 0.75f * 4.0f + 0.25f * 102.0f);
    // The flags 1 and 8 are joined with OR whatever the weights are.
    EXPECT_EQ(output.resultFlag, 9);
}

TEST_F(MixerNodeTest, NoActiveInputWritesNothing)
{
    MixerNode* mixer = Make<MixerNode>();
    WriterNode* input = Make<WriterNode>();
    input->writes = {{0, 1.0f}};
    ASSERT_TRUE(AnimationNode::Connect(input, mixer, -1, -1));
    AnimationNode::SetInputBlend(*mixer, 0, 0.0f);
    MakeOutput(true);
    output.buffers->motion->velocity.x = 9.0f;
    BeginGraphEvaluation(context, settings, output);
    // Set after BeginGraphEvaluation, so finding it clear later shows that the mixer itself resets
    // the mask when it has nothing to blend.
    output.buffers->mask->floats[0] = 1;
    mixer->Evaluate(context, settings, output);
    EXPECT_EQ(input->evaluations, 0);
    EXPECT_EQ(Written(0), 0);
    EXPECT_EQ(output.buffers->motion->velocity.x, 0.0f);
}

using LayerMixerNodeTest = GraphFixture;

TEST_F(LayerMixerNodeTest, AppendingAnInputGrowsTheLayersByAZeroEntry)
{
    LayerMixerNode* mixer = Make<LayerMixerNode>();
    ASSERT_TRUE(AnimationNode::Connect(Make<WriterNode>(), mixer, -1, -1));
    // Changed from its initial value to show that growing the layers keeps the entries already
    // there.
    mixer->GetLayerData(0)->isAdditive = 1;
    // An index of -1 appends the input, and the layer count has to follow the input count.
    ASSERT_TRUE(mixer->SetInput(Make<WriterNode>(), -1));
    ASSERT_EQ(mixer->GetLayerCount(), 2u);
    EXPECT_EQ(mixer->GetLayerData(0)->isAdditive, 1);
    const LayerBlendData* added = mixer->GetLayerData(1);
    EXPECT_EQ(added->isAdditive, 0);
    EXPECT_EQ(added->blendsRoot, 0);
    EXPECT_EQ(added->valueMask, nullptr);
    EXPECT_EQ(added->humanMask, nullptr);
}

TEST_F(LayerMixerNodeTest, ASingleInputIgnoresItsWeightAndUsesLayerZero)
{
    LayerMixerNode* mixer = Make<LayerMixerNode>();
    WriterNode* input = Make<WriterNode>();
    input->writes = {{0, 3.0f}, {1, 4.0f}};
    ASSERT_TRUE(AnimationNode::Connect(input, mixer, -1, -1));
    // With a single input the weight is not consulted: the input is still evaluated once, and its
    // value arrives in full.
    AnimationNode::SetInputBlend(*mixer, 0, 0.0f);
    ValueArrayMask* onlyFirst = CreateValueArrayMask(*schema, GetHeapBlobAllocator());
    onlyFirst->floats[0] = 1;
    mixer->GetLayerData(0)->isAdditive = 1;
    mixer->GetLayerData(0)->valueMask = onlyFirst;
    // Binding creates one output set per input, and these sets start out holding the defaults.
    mixer->ApplyBindingsRecursive(context);
    ASSERT_EQ(mixer->GetLayerOutputs().size(), 1u);
    EXPECT_EQ(mixer->GetLayerOutputs()[0]->values->floats[2], 102.0f)
        << "layer outputs start from the defaults";

    EvaluateRoot(*mixer);
    EXPECT_EQ(input->evaluations, 1);
    EXPECT_EQ(input->lastAdditive, 1);
    // An additive input is handed the values of its own layer set as reference, which hold the
    // defaults before it writes.
    EXPECT_EQ(input->lastReference, mixer->GetLayerOutputs()[0]->values);
    EXPECT_EQ(Value(0), 3.0f);
    EXPECT_EQ(Value(1), 101.0f) << "the layer's value mask drops value 1";
    EXPECT_EQ(mixer->GetLayerOutputs()[0]->values->floats[0], 3.0f) << "layer output 0 keeps the result";
    mixer->ReleaseRecursive();
    EXPECT_TRUE(mixer->GetLayerOutputs().empty());
    // The layer only points at the mask, so the test frees it, and does so after the mixer has
    // been released.
    FreeValueArrayMask(onlyFirst, GetHeapBlobAllocator());
}

TEST_F(LayerMixerNodeTest, LayersBlendOverrideAndAdditiveOverTheDefaults)
{
    LayerMixerNode* mixer = Make<LayerMixerNode>();
    WriterNode* base = Make<WriterNode>();
    WriterNode* over = Make<WriterNode>();
    WriterNode* add = Make<WriterNode>();
    base->writes = {{0, 10.0f}};
    over->writes = {{0, 20.0f}, {1, 50.0f}};
    add->writes = {{0, 2.0f}};
    ASSERT_TRUE(AnimationNode::Connect(base, mixer, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(over, mixer, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(add, mixer, -1, -1));
    // The base layer keeps its full weight; the override and the additive layer each count half.
    AnimationNode::SetInputBlend(*mixer, 1, 0.5f);
    AnimationNode::SetInputBlend(*mixer, 2, 0.5f);
    mixer->GetLayerData(2)->isAdditive = 1;
    mixer->ApplyBindingsRecursive(context);
    EvaluateRoot(*mixer);
    // 10, then 10 + (20 - 10) x 0.5, then + 2 x 0.5.
    EXPECT_FLOAT_EQ(Value(0), 16.0f);
    // Unwritten before the second layer: its base is the default.
    EXPECT_FLOAT_EQ(Value(1), 101.0f + (50.0f - 101.0f) * 0.5f);
    // Values 0 and 1, which the layers wrote, end with a clear mask entry, while value 2, which no
    // layer touched, ends with a set one.
    EXPECT_EQ(Written(0), 0);
    EXPECT_EQ(Written(1), 0);
    EXPECT_EQ(Written(2), 1);
    mixer->ReleaseRecursive();
}

TEST_F(LayerMixerNodeTest, LayersAllAtWeightZeroLeaveEveryValueUnwritten)
{
    LayerMixerNode* mixer = Make<LayerMixerNode>();
    WriterNode* a = Make<WriterNode>();
    WriterNode* b = Make<WriterNode>();
    a->writes = {{0, 1.0f}};
    ASSERT_TRUE(AnimationNode::Connect(a, mixer, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(b, mixer, -1, -1));
    // With two inputs the weights do count, unlike in the single-input case, so a weight of 0
    // keeps a layer from being evaluated.
    AnimationNode::SetInputBlend(*mixer, 0, 0.0f);
    AnimationNode::SetInputBlend(*mixer, 1, 0.0f);
    mixer->ownsLayerOutputs = 0;
    MakeOutput(true);
    output.buffers->motion->velocity.x = 9.0f;
    BeginGraphEvaluation(context, settings, output);
    mixer->Evaluate(context, settings, output);
    for (uint32_t i = 0; i < kValueCount; ++i)
        EXPECT_EQ(Written(i), 0) << i;
    EXPECT_EQ(output.buffers->motion->velocity.x, 0.0f);
    EXPECT_EQ(a->evaluations, 0);
}

TEST_F(LayerMixerNodeTest, AHumanoidLayerBlendsOnlyTheHandsTheRigHas)
{
    RigDescription* rig = CreateRigDescription(GetHeapBlobAllocator(), 16);
    HumanoidDescription* humanoid =
        HumanoidDescription::Create(nullptr, nullptr, 0, 0, GetHeapBlobAllocator());
    // The writer puts 1 into both extremities, so the two flags alone decide which of them gets
    // through the blend.
    humanoid->firstHandMapped = 1;
    humanoid->secondHandMapped = 0;
    rig->humanoid.Set(humanoid);
    context.rigData = rig;
    MakeOutput(false, true);

    LayerMixerNode* mixer = Make<LayerMixerNode>();
    WriterNode* base = Make<WriterNode>();
    WriterNode* hands = Make<WriterNode>();
    hands->extremityValue = 1.0f;
    ASSERT_TRUE(AnimationNode::Connect(base, mixer, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(hands, mixer, -1, -1));
    mixer->ApplyBindingsRecursive(context);
    EvaluateRoot(*mixer);
    EXPECT_EQ(output.buffers->bodyPose->firstExtremity.values[0], 1.0f);
    EXPECT_EQ(output.buffers->bodyPose->secondExtremity.values[0], 0.0f) << "the rig has no second hand";
    mixer->ReleaseRecursive();
    // The humanoid description was allocated separately, so it is freed on its own, before the rig
    // that refers to it.
    GetHeapBlobAllocator().Deallocate(humanoid);
    GetHeapBlobAllocator().Deallocate(rig);
}

// A layer input a script adds after the bind gets its own layer output before
// it is evaluated, instead of one past the end of the bound sets.
TEST_F(LayerMixerNodeTest, AnInputAddedAfterTheBindGetsItsLayerOutputFirst)
{
    LayerMixerNode* mixer = Make<LayerMixerNode>();
    WriterNode* a = Make<WriterNode>();
    WriterNode* b = Make<WriterNode>();
    a->writes = {{0, 1.0f}};
    b->writes = {{1, 5.0f}};
    ASSERT_TRUE(AnimationNode::Connect(a, mixer, -1, -1));
    mixer->ApplyBindingsRecursive(context);
    ASSERT_EQ(mixer->GetLayerOutputs().size(), 1u);

    ASSERT_TRUE(mixer->SetInput(b, -1));
    // Adding an input does not create its set at once; it only marks the mixer. The next
    // evaluation binds first, without an explicit ApplyBindingsRecursive, and clears the mark.
    EXPECT_EQ(mixer->needsBind, 1);
    EvaluateRoot(*mixer);
    ASSERT_EQ(mixer->GetLayerOutputs().size(), 2u);
    EXPECT_EQ(b->lastTarget, mixer->GetLayerOutputs()[1]);
    // The second layer has full weight but did not write value 0, so the first layer's 1 shows
    // through.
    EXPECT_EQ(Value(0), 1.0f);
    EXPECT_EQ(Value(1), 5.0f);
    EXPECT_EQ(mixer->needsBind, 0);
    mixer->ReleaseRecursive();
}

TEST_F(LayerMixerNodeTest, OnlyPositiveProductsReachTheLayers)
{
    LayerMixerNode* mixer = Make<LayerMixerNode>();
    WriterNode* a = Make<WriterNode>();
    WriterNode* b = Make<WriterNode>();
    ASSERT_TRUE(AnimationNode::Connect(a, mixer, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(b, mixer, -1, -1));
    AnimationNode::SetInputBlend(*mixer, 0, 0.0f);
    AnimationNode::SetInputBlend(*mixer, 1, 0.5f);
    FiredClipEventList events(kGraphArrayCategory);
    mixer->PrepareFrameWeights(0.5f, events);
    // The product 0 x 0.5 is not passed on, so the writer keeps its initial -1. The other input
    // receives 0.5 x 0.5 = 0.25.
    EXPECT_EQ(a->lastWeight, -1.0f);
    EXPECT_EQ(b->lastWeight, 0.25f);
}

using PoseCacheNodeTest = GraphFixture;

TEST_F(PoseCacheNodeTest, ACaptureIsStoredByResetOutputsAndReplayed)
{
    // Taken before the node is made, so the node's own block is part of the final difference.
    const int64_t before = NodeBlobAllocator::GetLiveBlocksOfCategory(kAnimationCategory);
    PoseCacheNode* cache = Make<PoseCacheNode>();
    // Binding allocates the cached set; without it there would be nowhere to store a capture.
    cache->Bind(context);
    ASSERT_NE(cache->GetCachedOutput(), nullptr);

    OutputBuffers* source = AllocateOutputBuffers(*schema, false, false, true, GetHeapBlobAllocator());
    source->values->floats[3] = 42.0f;
    source->mask->floats[3] = 1;
    cache->ResetOutputs(context, source);
    EXPECT_EQ(cache->GetCachedOutput()->values->floats[3], 0.0f) << "nothing is kept unless asked";
    cache->captureRequested = 1;
    cache->ResetOutputs(context, source);
    // A request covers one capture only and is cleared once served.
    EXPECT_EQ(cache->captureRequested, 0);
    // The source is freed before the replay, so the 42 read below must come from the cache's own
    // copy.
    FreeOutputBuffers(source, GetHeapBlobAllocator());

    BeginGraphEvaluation(context, settings, output);
    cache->Evaluate(context, settings, output);
    EXPECT_EQ(Value(3), 42.0f);
    EXPECT_EQ(Written(3), 1);
    cache->Release();
    EXPECT_EQ(cache->GetCachedOutput(), nullptr);
    EXPECT_EQ(NodeBlobAllocator::GetLiveBlocksOfCategory(kAnimationCategory), before + 1)
        << "only the node itself is left";
}

} // namespace
