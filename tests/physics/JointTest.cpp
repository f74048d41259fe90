#include "BodyTestSupport.h"

#include "physics/Joint.h"
#include "serialize/BinaryTestSupport.h"

#include <limits>

namespace
{

class JointTest : public BodyTest
{
};

TEST_F(JointTest, FixedJointStoresPartnerAndTailAndReadsThemBack)
{
    auto* joint = MakeLoose<FixedJoint>();
    EXPECT_EQ(joint->GetBodyAnchor(), Vector3::Zero);
    EXPECT_EQ(joint->GetPrimaryAxis(), kJointDefaultPrimaryAxis);
    EXPECT_TRUE(joint->GetAutoPartnerAnchor());
    EXPECT_EQ(joint->GetBreakingForce(), std::numeric_limits<float>::infinity());
    joint->SetBreakingForce(10.0f);
    joint->SetBreakingTorque(20.0f);
    joint->SetBodiesCollide(true);
    joint->SetSolverPreprocessing(false);
    joint->SetPartnerBody(77);

    StoredBytes expected;
    expected.Put<int32_t>(0).Put<int64_t>(0);  // owner
    expected.Put<int32_t>(77).Put<int64_t>(0); // partner
    expected.Put(10.0f).Put(20.0f).Put<uint8_t>(1).Put<uint8_t>(0);
    const auto bytes = WriteWith([&](auto& pass) { joint->Transfer(pass); });
    EXPECT_EQ(bytes, expected.data);

    auto* copy = MakeLoose<FixedJoint>();
    ReadWith(bytes, [&](auto& pass) { copy->Transfer(pass); });
    EXPECT_EQ(copy->GetPartnerBody(), 77);
    EXPECT_EQ(copy->GetBreakingForce(), 10.0f);
    EXPECT_EQ(copy->GetBreakingTorque(), 20.0f);
    EXPECT_TRUE(copy->GetBodiesCollide());
    EXPECT_FALSE(copy->GetSolverPreprocessing());
}

TEST_F(JointTest, PartnerThatIsTheOwnBodyIsRefusedAndClearedByTheConsistencyCheck)
{
    Entity* own = MakeNode();
    Entity* other = MakeNode();
    auto* body = Add<PhysicsBody>(own);
    auto* partner = Add<PhysicsBody>(other);
    auto* joint = Add<FixedJoint>(own);
    joint->SetPartnerBody(partner->GetInstanceId());
    {
        LogCapture log;
        joint->SetPartnerBody(body->GetInstanceId());
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kJointPartnerIsOwnBodyLine);
        EXPECT_EQ(joint->GetPartnerBody(), partner->GetInstanceId());
    }
    // Loaded data can name the own body; the check clears it.
    StoredBytes stored;
    stored.Put<int32_t>(own->GetInstanceId()).Put<int64_t>(0);
    stored.Put<int32_t>(body->GetInstanceId()).Put<int64_t>(0);
    stored.Put(1.0f).Put(1.0f).Put<uint8_t>(0).Put<uint8_t>(1);
    ReadWith(stored.data, [&](auto& pass) { joint->Transfer(pass); });
    EXPECT_EQ(joint->GetPartnerBody(), body->GetInstanceId());
    joint->CheckConsistency();
    EXPECT_EQ(joint->GetPartnerBody(), 0);
}

TEST_F(JointTest, ConstraintForceIsZeroWithoutAnEngineJoint)
{
    auto* joint = MakeLoose<FixedJoint>();
    Vector3 linear{1, 2, 3}, angular{4, 5, 6};
    joint->GetConstraintForce(linear, angular);
    EXPECT_EQ(linear, Vector3::Zero);
    EXPECT_EQ(angular, Vector3::Zero);
}

} // namespace
