/*
 * Exercises how animation nodes are connected, weighted, bound, evaluated and destroyed, on graphs
 * built with the shared fixture. Data flows from inputs to the root: Connect takes the source
 * first and the target second, weights multiply on the way down, and values written by later
 * inputs replace earlier ones. Binding runs from a node to its inputs, releasing from the inputs
 * back up. WriterNode serves as a probe that writes chosen values and records the order and
 * weights it was called with. Foreign nodes live on the stack, so tests that use them must
 * disconnect them before returning.
 */
#include "GraphTestSupport.h"

#include "animation/graph/ClipNode.h"
#include "animation/graph/GraphEvaluationConstants.h"
#include "animation/graph/MixerNode.h"

#include <cmath>
#include <limits>

namespace
{

using AnimationNodeTest = GraphFixture;

TEST_F(AnimationNodeTest, ANewNodeIsOfKindZeroWithItsFieldsClear)
{
    WriterNode* node = Make<WriterNode>();
    EXPECT_EQ(node->GetKind(), 0);
    // Just the two lowest flag bits are checked; other bits may be set in a new node.
    EXPECT_EQ(node->GetFlags() & 3u, 0u);
    EXPECT_EQ(node->inputsChanged, 0);
    EXPECT_EQ(node->bound, 0);
    EXPECT_EQ(node->needsOutputReset, 0);
    EXPECT_EQ(node->needsBind, 0);
    EXPECT_TRUE(node->sourceObject.IsEmpty());
    EXPECT_EQ(node->allocator.GetCategory(), kAnimationCategory);
    EXPECT_EQ(node->GetModeWord(), 0);
    EXPECT_EQ(Make<ClipNode>()->GetModeWord(), kClipNodeModeWord);
    EXPECT_EQ(Make<MixerNode>()->GetModeWord(), 0);
}

// Connect leaves the mark alone, while SetInput raises it on the node it is called on.
// HasInputsChanged also asks the inputs, so a change further down is visible at the root.
TEST_F(AnimationNodeTest, OnlyADirectSetInputRaisesInputsChangedUntilResetOutputs)
{
    MixerNode* root = Make<MixerNode>();
    MixerNode* middle = Make<MixerNode>();
    ASSERT_TRUE(AnimationNode::Connect(middle, root, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(Make<WriterNode>(), middle, -1, -1));
    EXPECT_FALSE(root->HasInputsChanged());

    ASSERT_TRUE(middle->SetInput(Make<WriterNode>(), -1));
    EXPECT_TRUE(middle->HasInputsChanged());
    EXPECT_TRUE(root->HasInputsChanged()) << "the inputs' answers join the node's own";
    // Resetting middle is enough to make root answer false, which shows that root held no mark of
    // its own.
    middle->ResetOutputs(context, output.buffers);
    EXPECT_FALSE(root->HasInputsChanged());
}

TEST_F(AnimationNodeTest, ConnectingToTheReservedSlotOrBeyondTheInputsFailsWithoutChange)
{
    MixerNode* mixer = Make<MixerNode>();
    WriterNode* source = Make<WriterNode>();
    ASSERT_TRUE(mixer->SetInput(GraphOutputSlot(), -1));
    // The direct SetInput above raised the mark. Without clearing it, the last check could not
    // tell whether the failed connections raised it.
    mixer->inputsChanged = 0;
    // Input 0 holds the reserved marker and 5 is past the single input, so both are refused. A
    // refusal must leave neither end half linked: the mixer keeps its marker and its count of 1,
    // and the source has no target.
    EXPECT_FALSE(AnimationNode::Connect(source, mixer, -1, 0));
    EXPECT_FALSE(AnimationNode::Connect(source, mixer, -1, 5));
    EXPECT_FALSE(mixer->TrySetInput(0, source));
    EXPECT_EQ(mixer->GetInput(0).node, GraphOutputSlot());
    EXPECT_EQ(mixer->GetInputCount(), 1u);
    EXPECT_EQ(source->GetOutputSlot(0).node, nullptr) << "the source's port is freed again";
    EXPECT_EQ(mixer->inputsChanged, 0);
}

// An index outside the two inputs or a negative weight must leave both weights as they were. Zero
// is accepted, and so is NaN: a comparison such as NaN < 0 is false, so a test for negative
// weights doesn't stop it.
TEST_F(AnimationNodeTest, SetInputBlendStoresOnlyValidWeights)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        int32_t index;
        float weight;
        bool stored;
    } cases[] = {{2, 0.25f, false}, {-1, 0.25f, false}, {0, -0.5f, false},
                 {0, 0.0f, true},   {1, nan, true},     {1, 0.75f, true}};
    MixerNode* mixer = Make<MixerNode>();
    ASSERT_TRUE(AnimationNode::Connect(Make<WriterNode>(), mixer, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(Make<WriterNode>(), mixer, -1, -1));
    for (const Case& c : cases)
    {
        // The cases build on one another, so the expected values come from the state just before
        // the call. Input 1, for instance, holds NaN from the fifth case until the sixth replaces
        // it with 0.75.
        const float before[2] = {mixer->GetInput(0).weight, mixer->GetInput(1).weight};
        AnimationNode::SetInputBlend(*mixer, c.index, c.weight);
        for (int32_t i = 0; i < 2; ++i)
        {
            const float now = mixer->GetInput(uint32_t(i)).weight;
            const float expected = c.stored && i == c.index ? c.weight : before[i];
            // NaN is unequal even to itself, so EXPECT_EQ would fail on a correctly stored NaN.
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(now)) << c.index;
            else
                EXPECT_EQ(now, expected) << c.index << " " << c.weight;
        }
    }
}

TEST_F(AnimationNodeTest, AForeignNodeBetweenTwoAnimationNodesIsLookedThrough)
{
    MixerNode* mixer = Make<MixerNode>();
    WriterNode* writer = Make<WriterNode>();
    writer->writes = {{1, 7.0f}};
    GraphNode foreign(GraphNode::kScriptNodeKind);
    ASSERT_TRUE(AnimationNode::Connect(writer, &foreign, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(&foreign, mixer, -1, -1));
    EXPECT_EQ(mixer->GetAnimationInput(0), writer);
    EXPECT_EQ(mixer->GetAnimationInput(1), nullptr);
    EXPECT_EQ(FindAnimationNode(mixer, 3, 0), nullptr);
    // Asking for the script kind finds the foreign node itself, which GetAnimationInput passes
    // over to reach the writer behind it.
    EXPECT_EQ(FindAnimationNode(mixer, 0, GraphNode::kScriptNodeKind), &foreign);

    EvaluateRoot(*mixer);
    EXPECT_EQ(Value(1), 7.0f);
    // The foreign node is a local variable, while mixer and writer come from the fixture. Both
    // links are cut so that neither keeps pointing at it once the test returns.
    AnimationNode::Disconnect(&foreign, 0);
    AnimationNode::Disconnect(mixer, 0);
}

TEST_F(AnimationNodeTest, DefaultRecursionsVisitInputsInOrder)
{
    AnimationNode* root = Make<WriterNode>();
    WriterNode* first = Make<WriterNode>();
    WriterNode* second = Make<WriterNode>();
    WriterNode* deep = Make<WriterNode>();
    ASSERT_TRUE(AnimationNode::Connect(deep, first, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(first, root, -1, -1));
    // A null source still takes up an input, so second becomes input 2. This is why its weight is
    // set through index 2 below, and it also makes the recursions step over an empty input.
    ASSERT_TRUE(AnimationNode::Connect(nullptr, root, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(second, root, -1, -1));
    AnimationNode::SetInputBlend(*root, 0, 0.5f);
    AnimationNode::SetInputBlend(*root, 2, 0.0f);
    AnimationNode::SetInputBlend(*first, 0, 0.5f);

    FiredClipEventList events(kGraphArrayCategory);
    // Each weight is the product along the path: first gets 1.0 * 0.5 = 0.5, deep gets 0.5 * 0.5 =
    // 0.25, and second gets 1.0 * 0 = 0.
    root->PrepareFrameWeights(1.0f, events);
    EXPECT_EQ(first->lastWeight, 0.5f);
    EXPECT_EQ(second->lastWeight, 0.0f) << "a zero product is passed on too";
    EXPECT_EQ(deep->lastWeight, 0.25f);

    root->ApplyBindingsRecursive(context);
    // A node is bound before its inputs, and deep follows first because a branch is finished
    // before the next input starts. Releasing visits the inputs in the same order, but each node
    // comes after its own inputs.
    EXPECT_EQ(WriterNode::Order(), (std::vector<const AnimationNode*>{root, first, deep, second}));
    EXPECT_EQ(root->bound + first->bound + second->bound + deep->bound, 4);
    // The order list is shared by all writers, so the binding entries must go before the release
    // order is compared.
    WriterNode::Order().clear();
    root->ReleaseRecursive();
    EXPECT_EQ(WriterNode::Order(), (std::vector<const AnimationNode*>{deep, first, second, root}));
    EXPECT_EQ(root->bound + first->bound + second->bound + deep->bound, 0);
}

TEST_F(AnimationNodeTest, EvaluatingThroughTheBaseLetsLaterInputsOverwrite)
{
    // A plain animation node (the base's own Evaluate) over two writers.
    struct PlainNode : AnimationNode
    {
    };
    PlainNode* root = Make<PlainNode>();
    WriterNode* a = Make<WriterNode>();
    WriterNode* b = Make<WriterNode>();
    // Both writers set value 1. Since b is connected after a, its 3.0 replaces the 2.0, while
    // value 0 comes from a alone.
    a->writes = {{0, 1.0f}, {1, 2.0f}};
    b->writes = {{1, 3.0f}};
    a->flag = 1;
    b->flag = 4;
    ASSERT_TRUE(AnimationNode::Connect(a, root, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(b, root, -1, -1));
    EvaluateRoot(*root);
    EXPECT_EQ(Value(0), 1.0f);
    EXPECT_EQ(Value(1), 3.0f);
    EXPECT_EQ(Value(2), 102.0f) << "unwritten values take the defaults at the end";
    // The flags of both inputs are combined, 1 and 4 giving 5, rather than the later one replacing
    // the earlier.
    EXPECT_EQ(output.resultFlag, 5);
}

TEST_F(AnimationNodeTest, DestroyTreeFreesInputsFirstThroughTheAllocator)
{
    // This count covers all allocators of the category, including blocks that are already live, so
    // the end is compared with this starting value and not with zero.
    const int64_t before = NodeBlobAllocator::GetLiveBlocksOfCategory(kAnimationCategory);
    // A separate allocator lets the test count this tree alone: root, middle and the clip make
    // three blocks.
    NodeBlobAllocator treeMemory(kAnimationCategory);
    MixerNode* root = CreateAnimationNode<MixerNode>(treeMemory);
    MixerNode* middle = CreateAnimationNode<MixerNode>(treeMemory);
    ASSERT_TRUE(AnimationNode::Connect(middle, root, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(CreateAnimationNode<ClipNode>(treeMemory), middle, -1, -1));
    EXPECT_EQ(treeMemory.GetLiveBlocks(), 3);
    // The nodes are released while the tree is still whole, as the release walks through the
    // inputs that DestroyTree then frees.
    root->ReleaseRecursive();
    root->DestroyTree(treeMemory);
    EXPECT_EQ(treeMemory.GetLiveBlocks(), 0);
    EXPECT_EQ(NodeBlobAllocator::GetLiveBlocksOfCategory(kAnimationCategory), before);
}

// Root motion is divided by the frame time: 2.0 over 0.5 s gives 4.0. A frame time of zero gives 0
// instead of a division by zero, and with rootMotionCopy set the 2.0 stays as it is.
TEST_F(AnimationNodeTest, EndGraphEvaluationTurnsMotionIntoVelocities)
{
    MakeOutput(true);
    WriterNode* node = Make<WriterNode>();
    node->writes = {{0, 5.0f}};
    node->velocityX = 2.0f;
    struct Case
    {
        float delta;
        uint8_t keepDeltas;
        float expected;
    } cases[] = {{0.5f, 0, 4.0f}, {0.0f, 0, 0.0f}, {0.5f, 1, 2.0f}};
    for (const Case& c : cases)
    {
        frame.deltaTime = c.delta;
        frame.rootMotionCopy = c.keepDeltas;
        BeginGraphEvaluation(context, settings, output);
        // Beginning an evaluation clears the written marks, which matters here because the same
        // output is used for all three cases and the previous one left it with inverted marks.
        for (uint32_t i = 0; i < kValueCount; ++i)
            EXPECT_EQ(Written(i), 0);
        node->Evaluate(context, settings, output);
        // Set between Evaluate and EndGraphEvaluation, so that the result shows what the ending
        // alone does to this lane.
        output.buffers->motion->velocity.w = 3.0f;
        EndGraphEvaluation(context, settings, output);
        const RootMotionState& pose = *output.buffers->motion;
        EXPECT_EQ(pose.deltaTime, c.delta);
        EXPECT_FLOAT_EQ(pose.velocity.x, c.expected) << c.delta << " " << int(c.keepDeltas);
        EXPECT_EQ(pose.velocity.w, c.delta == 0.0f && !c.keepDeltas ? 0.0f : 3.0f)
            << "the w lane lies outside the divided lanes";
        EXPECT_EQ(Written(0), 0) << "after the inversion, written values read 0";
        EXPECT_EQ(Written(1), 1);
        EXPECT_EQ(Value(0), 5.0f);
        EXPECT_EQ(Value(1), 101.0f);
    }
}

TEST(HumanBodyMaskTest, ItHasSixtySixBitsAndTheRestPoseIsTheIdentity)
{
    HumanBodyMask mask;
    InitHumanBodyMask(mask);
    EXPECT_EQ(mask.words[0], 0xFFFFFFFFu);
    EXPECT_EQ(mask.words[1], 0xFFFFFFFFu);
    // Two full words give 64 bits, and the remaining two bits of the 66 make the last word 3.
    EXPECT_EQ(mask.words[2], 3u);
    EXPECT_TRUE(BodyPoseMask::Test(mask, 65));
    // With every bit of the last word set, 66 and 95 must still test false. The answer therefore
    // depends on the limit of 66 bits and not just on the stored word.
    mask.words[2] = 0xFFFFFFFFu;
    EXPECT_FALSE(BodyPoseMask::Test(mask, 66));
    EXPECT_FALSE(BodyPoseMask::Test(mask, 95));

    RootMotionState pose;
    EXPECT_EQ(pose.deltaTime, 0.0f);
    // A rotation with w of 1 is the identity quaternion, so a new state moves and turns nothing.
    EXPECT_EQ(pose.motionTransform.rotation.w, 1.0f);
    EXPECT_EQ(pose.targetTransform.rotation.w, 1.0f);
    EXPECT_EQ(pose.bodyTransform.scale.x, 1.0f);
    EXPECT_EQ(pose.velocity.x, 0.0f);
}

TEST_F(AnimationNodeTest, SetTimeAndSetPlayStateReachTheInputs)
{
    MixerNode* root = Make<MixerNode>();
    ClipNode* clip = Make<ClipNode>();
    GraphNode foreign(GraphNode::kScriptNodeKind);
    ASSERT_TRUE(AnimationNode::Connect(&foreign, root, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(clip, root, -1, -1));
    root->SetPlayState(0);
    EXPECT_EQ(clip->GetPlayState(), 0);
    EXPECT_EQ(foreign.GetPlayState(), 0);
    root->SetTime(2.5);
    EXPECT_EQ(foreign.GetTime(), 2.5);
    // The clip's own time member is read here, whereas the foreign node is asked through GetTime.
    EXPECT_EQ(clip->time, 2.5) << "the clip node keeps its own time";
    // Input 0 is the foreign node, a local variable that must be unlinked before it goes away. The
    // clip at input 1 belongs to the fixture and can stay connected.
    AnimationNode::Disconnect(root, 0);
}

TEST_F(AnimationNodeTest, TheSourceObjectIsKeptByInstanceId)
{
    WriterNode* node = Make<WriterNode>();
    // A null source object is accepted and stored as an empty reference, whose Get returns null
    // again.
    node->SetSourceObject(nullptr);
    EXPECT_TRUE(node->sourceObject.IsEmpty());
    EXPECT_EQ(node->sourceObject.Get(), nullptr);
    EXPECT_TRUE(ObjectReference::Make(nullptr).IsEmpty());
}

} // namespace
