/*
 * Builds small animation graphs by hand and checks the root offset node with its mixer and clip
 * neighbours. Nodes come from the fixture's Make, which records them so that TearDown can destroy
 * them through the phase scheduler. Stub inputs write a known motion and log their turn in one
 * static list, so a test can check both the resulting motion and the order of the steps. That list
 * and the script class table outlive a single test, so both are reset after use.
 */
#include "animation/graph/RootOffsetNode.h"
#include "animation/definitions/EvaluationRecords.h"
#include "animation/graph/AnimationScriptClassTable.h"
#include "animation/graph/ClipNode.h"
#include "animation/graph/MixerNode.h"
#include "object/graph/PhaseScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// An input whose root-motion step moves the motion forward and notes its turn.
class MovingNode : public AnimationNode
{
public:
    void ProcessRootMotion(const GraphEvaluationInput*, GraphEvaluationOutput& output) override
    {
        // Logged before the motion check, so a run without root motion still counts as a turn.
        order.push_back(this);
        if (output.motion)
            output.motion->motionTransform.translation = Float3{0.0f, 0.0f, 1.0f, 0.0f};
    }
    static std::vector<const AnimationNode*> order;
};
std::vector<const AnimationNode*> MovingNode::order;

class RootOffsetNodeTest : public ::testing::Test
{
protected:
    // Destruction takes two steps: each node is queued, then phase 0 is run. The shared log is
    // cleared last, so the next test starts counting from zero and keeps no pointers to dead
    // nodes.
    void TearDown() override
    {
        for (GraphNode* node : nodes)
            GetPhaseScheduler().QueueNodeDestruction(node);
        GetPhaseScheduler().RunPhase(0);
        MovingNode::order.clear();
    }
    template <class T> T* Make()
    {
        T* node = CreateGraphNode<T>();
        nodes.push_back(node);
        return node;
    }
    std::vector<GraphNode*> nodes;
};

TEST_F(RootOffsetNodeTest, RotationsReadBackNormalisedAndZeroAsIdentity)
{
    RootOffsetNode* node = Make<RootOffsetNode>();
    Quaternion q;
    // Starts at 9 so that a getter which writes nothing fails the check for 0.
    Vector3 p(9, 9, 9);
    node->GetRotation(q);
    node->GetPosition(p);
    EXPECT_EQ(q, Quaternion::Identity());
    EXPECT_EQ(p.x, 0.0f);
    node->SetRotation(Quaternion(0, 0, 0, 0));
    node->GetRotation(q);
    EXPECT_EQ(q, Quaternion::Identity());
    node->SetRotation(Quaternion(0, 0, 0, 2));
    // The setter keeps the raw value and the getter normalises: w = 2 is stored as 2 and reads
    // back as 2 / 2 = 1. A zero quaternion has no direction to normalise, so it reads as identity.
    EXPECT_EQ(node->GetStoredRotation().w, 2.0f);
    node->GetRotation(q);
    EXPECT_EQ(q, Quaternion::Identity());
}

// Both inputs assign z = 1, so the motion enters the offset as (0, 0, 1), not (0, 0, 2). The
// quarter turn about y takes that to (1, 0, 0), and adding the position (1, 0, 0) gives x = 2.
TEST_F(RootOffsetNodeTest, TheOffsetMovesAndTurnsTheInputsMotionAfterTheirSteps)
{
    RootOffsetNode* node = Make<RootOffsetNode>();
    MovingNode* first = Make<MovingNode>();
    MovingNode* second = Make<MovingNode>();
    ASSERT_TRUE(AnimationNode::Connect(first, node, -1, -1));
    ASSERT_TRUE(AnimationNode::Connect(second, node, -1, -1));
    const float h = std::sqrt(0.5f);
    node->SetPosition(Vector3(1, 0, 0));
    // 90 degrees about the vertical axis, stored at twice the unit length:
    // the motion turns by the direction only.
    node->SetRotation(Quaternion(0, 2 * h, 0, 2 * h));

    RootMotionState motion;
    RootMotionState::Reset(motion);
    // Uneven scale and an odd height weight show that the offset touches only translation and
    // rotation.
    motion.motionTransform.scale = Float3{2, 3, 4, 1};
    motion.keepHeightWeight = 0.75f;
    GraphEvaluationOutput output;
    output.motion = &motion;
    node->ProcessRootMotion(nullptr, output);
    ASSERT_EQ(MovingNode::order.size(), 2u);
    EXPECT_EQ(MovingNode::order[0], first);
    EXPECT_EQ(MovingNode::order[1], second);
    const TRSTransform& t = motion.motionTransform;
    EXPECT_NEAR(t.translation.x, 2.0f, 1e-6f);
    EXPECT_NEAR(t.translation.y, 0.0f, 1e-6f);
    EXPECT_NEAR(t.translation.z, 0.0f, 1e-6f);
    EXPECT_NEAR(t.rotation.y, h, 1e-6f);
    EXPECT_NEAR(t.rotation.w, h, 1e-6f);
    EXPECT_EQ(t.scale.x, 2.0f);
    EXPECT_EQ(t.scale.z, 4.0f);
    EXPECT_EQ(motion.keepHeightWeight, 0.75f);

    // An output without root motion is left alone; the inputs still run.
    GraphEvaluationOutput none;
    node->ProcessRootMotion(nullptr, none);
    // Two turns from the first call plus two from this one.
    EXPECT_EQ(MovingNode::order.size(), 4u);
}

TEST_F(RootOffsetNodeTest, MixerWeightsIgnoreBadIndicesAndConnectingClearsTheChangeByte)
{
    MixerNode* mixer = Make<MixerNode>();
    ClipNode* clip = Make<ClipNode>();
    mixer->inputsChanged = 1;
    clip->inputsChanged = 1;
    ASSERT_TRUE(AnimationNode::Connect(clip, mixer, -1, -1));
    EXPECT_EQ(mixer->inputsChanged, 0);
    EXPECT_EQ(clip->inputsChanged, 0);
    AnimationNode::SetInputBlend(*mixer, 0, 0.5f);
    AnimationNode::SetInputBlend(*mixer, 0, -1.0f);
    // Only input 0 is connected, so index 3 is out of range: the write is dropped and the read
    // gives the default weight. The negative weight before it is dropped too, which leaves 0.5.
    AnimationNode::SetInputBlend(*mixer, 3, 0.25f);
    EXPECT_EQ(MixerNode::GetInputWeight(*mixer, 0), 0.5f);
    EXPECT_EQ(MixerNode::GetInputWeight(*mixer, 3), kDefaultInputWeight);
    mixer->inputsChanged = 1;
    AnimationNode::Disconnect(mixer, 0);
    EXPECT_EQ(mixer->inputsChanged, 0);
    EXPECT_EQ(mixer->GetInput(0).node, nullptr);
    ClipNode::SetClip(*clip, nullptr);
    EXPECT_EQ(clip->GetDuration(), 0.0);
    EXPECT_EQ(clip->GetClipLength(), 0.0f);
}

TEST_F(RootOffsetNodeTest, TheScriptClassComesFromTheBindingsTable)
{
    RootOffsetNode* node = Make<RootOffsetNode>();
    EXPECT_EQ(node->GetScriptClass(), nullptr);
    // Made-up addresses that the test only compares and never dereferences. The node reports entry
    // 0 as its own class but accepts entry 1 as well.
    ScriptClass* classes[2] = {reinterpret_cast<ScriptClass*>(0x1000),
                               reinterpret_cast<ScriptClass*>(0x2000)};
    SetAnimationScriptClassTable(classes, 2);
    EXPECT_EQ(node->GetScriptClass(), classes[0]);
    EXPECT_TRUE(node->AcceptsScriptClass(classes[0]));
    EXPECT_TRUE(node->AcceptsScriptClass(classes[1]));
    // The table was set from a local array, so it is emptied before that array goes out of scope.
    SetAnimationScriptClassTable(nullptr, 0);
    EXPECT_EQ(GetAnimationScriptClass(0), nullptr);
    EXPECT_STREQ(RootOffsetNode::GetScriptClassName(), "RootOffsetNode");
}

} // namespace
