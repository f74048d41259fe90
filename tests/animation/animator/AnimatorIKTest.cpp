/*
 * These tests drive an animator's IK accessors and read the results back, both through the getters
 * and straight from the BodyPose memory behind them. The fixture builds a humanoid, registers a
 * message handler that logs into a file-level vector, and clears that state between tests. One
 * test pins the byte layout of BodyPose, and others check storage, out-of-range goals and a rig
 * without a goal table. The last two cover callback delivery and the mapping from humanoid slots
 * to skeleton nodes.
 */
#include "AnimatorDriverFixture.h"

#include "animation/animator/AnimatorConstants.h"
#include "animation/humanoid/BodyFrame.h"
#include "animation/pose/BodyPose.h"

#include <cstddef>

namespace
{

struct IKMessage
{
    int32_t layer;
    bool inCallback;
};
// File-level because RecordIK is a plain function with no fixture pointer. It outlives each test,
// so SetUp has to empty it.
std::vector<IKMessage> s_IKMessages;
Animator* s_IKAnimator = nullptr;

void RecordIK(SceneObject*, int32_t, MessageData* data)
{
    // The flag is sampled while the message is being delivered, since it is already down again
    // once RunIKCallback returns. With s_IKAnimator null it records false.
    s_IKMessages.push_back({int32_t(uint32_t(data->value)), s_IKAnimator && s_IKAnimator->IsInIKCallback()});
}

class AnimatorIKTest : public AnimatorDriverTest
{
protected:
    // Holds back the base fixture's BuildBits() so that SetUp can register the IK handler first
    // and then call it.
    bool BuildBitsAtSetUp() const override { return false; }
    void SetUp() override
    {
        AnimatorDriverTest::SetUp();
        s_IKMessages.clear();
        GetMessageRegistry().RegisterHandler(ProbeComponent::GetClassTypeInfo(), kAnimatorIKMessage, RecordIK,
                                             kAnimatorIKMessage.argumentType);
        BuildBits();
    }
    void TearDown() override
    {
        // Dropped before the base teardown so that RecordIK cannot query an animator that is being
        // torn down.
        s_IKAnimator = nullptr;
        AnimatorDriverTest::TearDown();
    }
    Animator* HumanoidAnimator()
    {
        rig = MakeHumanoid(h, human, bones);
        Animator* a = AnimatorOn(human);
        // The rig is assigned before Activate(), because the animator is expected to be bound as
        // soon as activation returns. The check is an EXPECT since gtest's ASSERT macros need a
        // function returning void.
        a->rig = rig->GetInstanceId();
        human->Activate();
        EXPECT_TRUE(a->IsBound());
        return a;
    }

    HumanoidRig h;
    Entity* human = nullptr;
    std::vector<Entity*> bones;
    CharacterRig* rig = nullptr;
};

// Compares rotations, not components: q and -q are the same rotation, hence the absolute dot
// product. Both inputs must be unit length; a doubled quaternion against its unit form gives 2,
// not 1, and fails.
bool Near(const Quaternion& a, const Quaternion& b)
{
    return std::fabs(std::fabs(Dot(a, b)) - 1.0f) < 1e-5f;
}

TEST_F(AnimatorIKTest, TheGoalTableIsTheBodyPoseTheSolverReads)
{
    EXPECT_EQ(offsetof(BodyPose, root) + offsetof(TRSTransform, translation), 0u);
    EXPECT_EQ(offsetof(BodyPose, root) + offsetof(TRSTransform, rotation), 16u);
    EXPECT_EQ(offsetof(BodyPose, lookAtTarget), 48u);
    EXPECT_EQ(offsetof(BodyPose, lookAtWeights), 64u);
    for (size_t g = 0; g < 4; ++g)
    {
        // Goals start at byte 80 with a stride of 96. For g = 1 the goal begins at 176, its
        // rotation is at 192, its weights at 224 and 228, and its hint at 240 and 256.
        const size_t goal = offsetof(BodyPose, goals) + g * sizeof(BodyGoal);
        EXPECT_EQ(goal + offsetof(BodyGoal, target) + offsetof(TRSTransform, translation), 80 + 96 * g);
        EXPECT_EQ(goal + offsetof(BodyGoal, target) + offsetof(TRSTransform, rotation), 96 + 96 * g);
        EXPECT_EQ(goal + offsetof(BodyGoal, translationWeight), 128 + 96 * g);
        EXPECT_EQ(goal + offsetof(BodyGoal, rotationWeight), 132 + 96 * g);
        EXPECT_EQ(goal + offsetof(BodyGoal, hintPosition), 144 + 96 * g);
        EXPECT_EQ(goal + offsetof(BodyGoal, hintWeight), 160 + 96 * g);
    }
}

TEST_F(AnimatorIKTest, AGenericRigIgnoresEveryAccessor)
{
    Animator* a = AnimatorOn(mover);
    mover->Activate();
    ASSERT_TRUE(a->IsBound());
    EXPECT_EQ(a->GetGoalTable(), nullptr);
    a->SetIKGoalPosition(0, Vector3(1, 2, 3));
    a->SetIKGoalPositionWeight(0, 1.0f);
    a->SetIKBodyPosition(Vector3(1, 2, 3));
    EXPECT_EQ(a->GetIKGoalPosition(0), Vector3(0, 0, 0));
    EXPECT_EQ(a->GetIKGoalPositionWeight(0), 0.0f);
    EXPECT_EQ(a->GetIKBodyPosition(), Vector3(0, 0, 0));
    EXPECT_EQ(a->GetIKGoalRotation(0), Quaternion::Identity());
    // A non-identity start value shows that the getter leaves its out parameter alone; writing
    // identity would be noticed.
    Quaternion untouched{0.5f, 0.5f, 0.5f, 0.5f};
    a->GetIKBodyRotation(untouched);
    EXPECT_EQ(untouched, (Quaternion{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(a->GetHumanoidSlotTransform(0), nullptr);
}

TEST_F(AnimatorIKTest, AHumanoidsGoalsBodyAndGazeAreStoredInTheGoalTable)
{
    Animator* a = HumanoidAnimator();
    BodyPose* table = a->GetGoalTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table, a->main.evaluationMemory->secondBodyPose);

    a->SetIKBodyPosition(Vector3(1, 2, 3));
    EXPECT_EQ(a->GetIKBodyPosition(), Vector3(1, 2, 3));
    const Quaternion turn = Normalize(Quaternion{0.2f, 0.1f, 0.0f, 1.0f});
    // Doubled on purpose: without normalisation the dot product below would be 2 and Near would
    // fail.
    a->SetIKBodyRotation(turn * 2.0f);
    Quaternion body = Quaternion::Identity();
    a->GetIKBodyRotation(body);
    EXPECT_TRUE(Near(body, turn)) << "the body rotation is read back normalised";

    for (int32_t g = 0; g < 4; ++g)
    {
        a->SetIKGoalPosition(g, Vector3(float(g), 1, 0));
        // Gives 0, 0.25, 0.5 and 0.75, all exact in float, so exact comparison works and a
        // mixed-up goal index shows.
        a->SetIKGoalPositionWeight(g, 0.25f * float(g));
        a->SetIKGoalRotationWeight(g, 0.5f);
        a->SetIKHintPosition(g, Vector3(0, float(g), 1));
        a->SetIKHintWeight(g, 0.75f);
        a->SetIKGoalRotation(g, turn);
        EXPECT_EQ(a->GetIKGoalPosition(g), Vector3(float(g), 1, 0));
        EXPECT_EQ(table->goals[g].target.translation.x, float(g));
        EXPECT_EQ(a->GetIKGoalPositionWeight(g), 0.25f * float(g));
        EXPECT_EQ(a->GetIKGoalRotationWeight(g), 0.5f);
        EXPECT_EQ(a->GetIKHintPosition(g), Vector3(0, float(g), 1));
        EXPECT_EQ(a->GetIKHintWeight(g), 0.75f);
        EXPECT_TRUE(Near(a->GetIKGoalRotation(g), turn)) << g;
        // Stored with the goal's reference rotation taken off.
        const Float4 reference = GetGoalFrameCorrection(g);
        // The stored value is turn * conjugate(reference), so the getter must multiply by
        // reference again to return turn.
        const Quaternion stored =
            turn * Conjugate(Quaternion{reference.x, reference.y, reference.z, reference.w});
        const Float4& lanes = table->goals[g].target.rotation;
        EXPECT_TRUE(Near(Quaternion{lanes.x, lanes.y, lanes.z, lanes.w}, stored)) << g;
    }
    // Goal 4 is no goal.
    const BodyPose before = *table;
    a->SetIKGoalPosition(4, Vector3(9, 9, 9));
    a->SetIKGoalRotation(4, turn);
    a->SetIKGoalPositionWeight(4, 1.0f);
    // Index -1 needs its own check: by the layout above, its hint weight would fall at 160 - 96 =
    // 64, which is lookAtWeights.x.
    a->SetIKHintWeight(-1, 1.0f);
    EXPECT_EQ(std::memcmp(&before, table, sizeof before), 0);
    EXPECT_EQ(a->GetIKGoalPosition(4), Vector3(0, 0, 0));
    EXPECT_EQ(a->GetIKGoalRotation(4), Quaternion::Identity());
    EXPECT_EQ(a->GetIKGoalRotationWeight(4), 0.0f);
    EXPECT_EQ(a->GetIKHintPosition(4), Vector3(0, 0, 0));

    // Each gaze lane has its own setter.
    a->SetGazePoint(Vector3(0, 1, 5));
    EXPECT_EQ(table->lookAtTarget.z, 5.0f);
    a->SetGazeWeight(1.0f);
    a->SetGazeWeight1(0.1f);
    a->SetGazeWeight2(0.2f);
    a->SetGazeWeight3(0.3f);
    // Writing this lane again after its neighbour was set shows that the new value replaces the
    // old and leaves the other lanes alone.
    a->SetGazeWeight2(0.6f);
    EXPECT_EQ(table->lookAtWeights.x, 1.0f);
    EXPECT_EQ(table->lookAtWeights.y, 0.1f);
    EXPECT_EQ(table->lookAtWeights.z, 0.6f);
    EXPECT_EQ(table->lookAtWeights.w, 0.3f);
}

TEST_F(AnimatorIKTest, TheIKCallbackSendsTheLayerToReceiversOnlyAndMarksItself)
{
    Animator* a = HumanoidAnimator();
    s_IKAnimator = a;
    // A component without the IK bit does not listen: nothing is sent.
    human->AddComponent(Make<ProbeComponent>());
    a->RunIKCallback(1);
    EXPECT_TRUE(s_IKMessages.empty());
    auto* probe = Make<ProbeComponent>();
    probe->mask = kIKMessageBit;
    human->AddComponent(probe);
    ASSERT_NE(human->GetMessageMask() & kIKMessageBit, 0u);
    // Once one listens, every component that takes the message gets it.
    a->RunIKCallback(1);
    // Two records, one per probe: the mask bit decides whether the message is sent at all, not
    // which component receives it.
    ASSERT_EQ(s_IKMessages.size(), 2u);
    for (const IKMessage& m : s_IKMessages)
    {
        EXPECT_EQ(m.layer, 1);
        EXPECT_TRUE(m.inCallback);
    }
    EXPECT_FALSE(a->IsInIKCallback());

    // The driver runs it for the layer whose IK pass is on.
    s_IKMessages.clear();
    a->StepManually(0.1f);
    ASSERT_EQ(s_IKMessages.size(), 2u);
    EXPECT_EQ(s_IKMessages[0].layer, 0);
}

TEST_F(AnimatorIKTest, SlotTransformsAndSlotRotationsFollowTheSlotsSkeletonNode)
{
    Animator* a = HumanoidAnimator();
    const int32_t human0 = rig->GetSlotSkeletonIndex(0);
    ASSERT_GE(human0, 0);
    // Two index spaces meet here: the slot gives a humanoid skeleton index, and humanoidToRig
    // turns that into a rig node, which indexes bones. The local pose further down is indexed by
    // human0, not by node.
    const int32_t node = a->main.rigData->humanoidToRig[uint32_t(human0)];
    ASSERT_GT(node, 0);
    EXPECT_EQ(a->GetHumanoidSlotTransform(0), T(bones[size_t(node)])) << "kept hierarchy";
    EXPECT_EQ(a->GetHumanoidSlotTransform(-1), nullptr);

    const Quaternion turn = Normalize(Quaternion{0.0f, 0.3f, 0.0f, 1.0f});
    a->SetHumanoidSlotLocalRotation(0, turn);
    const Float4& written = a->main.workspace->localPose->transforms[uint32_t(human0)].rotation;
    // Exact equality holds because the slot rotation is stored as given, without the reference
    // correction that goal rotations get.
    EXPECT_EQ(written.y, turn.y);
    EXPECT_EQ(written.w, turn.w);
}

} // namespace
