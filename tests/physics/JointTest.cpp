/*
 * Checks how joints store, load, clamp and frame their settings, without stepping a simulation.
 * Storage tests set values, compare the written bytes with a sequence built by hand, then read
 * those bytes into a fresh joint and often write it again. Conversion tests take another path: a
 * small class that writes an older layout is stored together with a tree describing that layout,
 * and the current joint reads the bytes through that tree. Frame tests attach bodies to entities,
 * because the results depend on their transforms. The older classes' default field values are the
 * test data, so changing one means changing the expectations in the test that loads it.
 */
#include "BodyTestSupport.h"

#include "physics/Joint.h"
#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/LayoutTreeReader.h"

#include <limits>

namespace
{

// The ids of the older classes must stay distinct from one another, as RegisterMoreClasses
// registers them side by side in the same fixture.
constexpr int32_t kOldHingeClassId = 9957;

// A hinge stored before the limit had one restitution: a bounciness per end.
class OldHingeJoint : public Joint
{
    GANNET_CLASS(OldHingeJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;
    // Field names and nesting are what tie this data to the current hinge, so they must keep their
    // old spelling. The spring and drive records are left out; a reader going through the layout
    // has to cope with their absence.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        TransferHead(pass, true);
        // One member feeds all three switches, so they are stored with the same value. The
        // conversion test looks only at the limit switch.
        TransferField(pass, flag, "m_UseSpring");
        // The switch takes a single byte, so the position is aligned before the next entry, as in
        // the current hinge layout, where padding follows each switch.
        pass.Align();
        TransferField(pass, flag, "m_UseMotor");
        pass.Align();
        TransferField(pass, flag, "m_UseLimits");
        pass.Align();
        // Fields go between BeginComposite and EndComposite only when the record was opened;
        // EndComposite must stay inside the branch so the two calls remain paired.
        if (pass.BeginComposite("m_Limits", "JointLimits", this, 0))
        {
            TransferField(pass, lower, "min");
            TransferField(pass, upper, "max");
            TransferField(pass, minBounce, "minBounce");
            TransferField(pass, maxBounce, "maxBounce");
            pass.EndComposite();
        }
        TransferTail(pass);
    }
    bool flag = true;
    float lower = -10.0f;
    float upper = 20.0f;
    // The two ends differ on purpose: with 0.2 and 0.5 a conversion that took the lower end, or an
    // average of 0.35, would fail the expected 0.5.
    float minBounce = 0.2f;
    float maxBounce = 0.5f;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldHingeJoint)

constexpr int32_t kOldSwingTwistClassId = 9958;

// A swing-twist joint of the first layout: each limit with its own spring.
class OldSwingTwistJoint : public Joint
{
    GANNET_CLASS(OldSwingTwistJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        TransferHead(pass, true);
        TransferVector3(pass, secondary, "m_SwingAxis");
        // The order of the names must match the rows of the records array, since the same index
        // picks both. Index 1, for example, stores the row {20, 0.2, 40, 0.5} as the high twist
        // limit.
        const char* names[] = {"m_LowTwistLimit", "m_HighTwistLimit", "m_Swing1Limit", "m_Swing2Limit"};
        for (int i = 0; i < 4; ++i)
            if (pass.BeginComposite(names[i], "SoftJointLimit", &records[i], 0))
            {
                TransferField(pass, records[i][0], "limit");
                TransferField(pass, records[i][1], "bounciness");
                TransferField(pass, records[i][2], "spring");
                TransferField(pass, records[i][3], "damper");
                pass.EndComposite();
            }
        TransferTail(pass);
    }
    Vector3 secondary{0, 0, 1};
    // Columns are limit, bounciness, spring and damper. In the twist rows the larger spring (40)
    // sits in the second row and the larger damper (1) in the first, so copying either row whole
    // cannot give the expected pair of 40 and 1.
    float records[4][4] = {{-10, 0.1f, 10, 1}, {20, 0.2f, 40, 0.5f}, {30, 0.3f, 5, 2}, {35, 0.4f, 6, 3}};
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldSwingTwistJoint)

constexpr int32_t kOldDriveHolderClassId = 9959;

// A six-axis joint whose X drive uses the first drive record, without a force limit.
class OldDriveHolder : public Joint
{
    GANNET_CLASS(OldDriveHolder, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The object and its drive record carry separate versions: 2 here, and 1 set after the
        // record is opened. The second call must stay inside the composite to mark the drive as
        // old rather than the joint.
        pass.SetVersion(2);
        if (pass.BeginComposite("m_XDrive", "JointDrive", this, 0))
        {
            pass.SetVersion(1);
            TransferField(pass, stiffness, "positionSpring");
            TransferField(pass, damping, "positionDamper");
            pass.EndComposite();
        }
    }
    float stiffness = 5.0f;
    float damping = 6.0f;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldDriveHolder)

constexpr int32_t kOldSixAxisClassId = 9960;

// A six-axis joint of the first layout, up to its limit records.
class OldSixAxisJoint : public Joint
{
    GANNET_CLASS(OldSixAxisJoint, Joint)
    GANNET_TRANSFER_ENTRIES()
public:
    using Joint::Joint;
    // Neither the head nor the tail is written, so the conversion has just the base data and the
    // limit records to work from.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        const char* names[] = {"m_LinearLimit", "m_LowAngularXLimit", "m_HighAngularXLimit", "m_AngularYLimit",
                               "m_AngularZLimit"};
        for (int i = 0; i < 5; ++i)
            if (pass.BeginComposite(names[i], "SoftJointLimit", &records[i], 0))
            {
                TransferField(pass, records[i][0], "limit");
                TransferField(pass, records[i][1], "bounciness");
                TransferField(pass, records[i][2], "spring");
                TransferField(pass, records[i][3], "damper");
                pass.EndComposite();
            }
    }
    // Rows follow the names in Transfer, with columns limit, bounciness, spring and damper. The
    // linear row has a spring of its own (7 and 8). The two angular X rows again split the larger
    // spring and the larger damper between them, so a merge must compare each value separately.
    float records[5][4] = {{2, 0.5f, 7, 8}, {-10, 0, 10, 1}, {20, 0, 40, 0.5f}, {30, 0, 5, 2}, {35, 0, 6, 3}};
};
GANNET_DEFINE_TRANSFER_ENTRIES(OldSixAxisJoint)

class JointTest : public BodyTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<OldHingeJoint>({kOldHingeClassId, "OldHingeJoint"});
        RegisterClass<OldSwingTwistJoint>({kOldSwingTwistClassId, "OldSwingTwistJoint"});
        RegisterClass<OldDriveHolder>({kOldDriveHolderClassId, "OldDriveHolder"});
        RegisterClass<OldSixAxisJoint>({kOldSixAxisClassId, "OldSixAxisJoint"});
    }
    // Reads the target through the layout of the stored object.
    static void ReadWithLayoutOf(SceneObject& stored, SceneObject& target)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        // A failed assertion returns from this helper only. The calling test carries on with an
        // unread target, so its later expectations may fail as well.
        ASSERT_TRUE(WriteObjectToMemory(bytes, stored, kTransferKeepOwner));
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(stored, tree, kTransferKeepOwner);
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        target.TransferLayoutTreeRead(reader);
        // The reader is ended before its error state is checked, so a problem found while
        // finishing would count too.
        reader.End();
        EXPECT_FALSE(reader.HasError());
    }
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

    // A fixed joint stores neither anchors nor axis: two 12-byte references, two floats and two
    // switch bytes make 34 bytes. The switches follow each other without padding.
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

// The setter and loading behave differently: the setter rejects the own body at once and keeps the
// earlier partner, while loading accepts the id as stored and leaves the repair to
// CheckConsistency.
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
        // This has to be an assertion, not an expectation, because the next line indexes the first
        // record.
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
    // Confirms that the bad id really arrived. Without this, the zero expected below could come
    // from a load that dropped the reference.
    EXPECT_EQ(joint->GetPartnerBody(), body->GetInstanceId());
    joint->CheckConsistency();
    EXPECT_EQ(joint->GetPartnerBody(), 0);
}

TEST_F(JointTest, ConstraintForceIsZeroWithoutAnEngineJoint)
{
    auto* joint = MakeLoose<FixedJoint>();
    // Both vectors start non-zero so the test shows that the call overwrites its outputs, not
    // merely that it leaves them alone.
    Vector3 linear{1, 2, 3}, angular{4, 5, 6};
    joint->GetConstraintForce(linear, angular);
    EXPECT_EQ(linear, Vector3::Zero);
    EXPECT_EQ(angular, Vector3::Zero);
}

// The world point a local frame's position stands for.
Vector3 FrameWorldPoint(Transform* space, const PhysicsPose& frame)
{
    // The frame's position is rotated and moved but not scaled, so any scale of the body must
    // already be in the frame. A null space means the frame is given in world coordinates.
    return space ? space->GetWorldPosition() + space->RotateToWorld(frame.p) : frame.p;
}

void ExpectVectorNear(const Vector3& a, const Vector3& b)
{
    // The tolerance is absolute and applies to each component; it absorbs the float rounding of
    // going through rotations and back.
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(JointTest, AutoPartnerAnchorMakesBothFramesMeetWhereverThePartnerIs)
{
    Entity* own = MakeNode();
    TransformOf(own)->SetLocalPosition({1, 2, 3});
    TransformOf(own)->SetLocalRotation(EulerToQuaternion({0.3f, 0.5f, 0.1f}));
    // A scale other than 1 makes the test sensitive to how the anchor is scaled: with 2, the
    // anchor (0.5, 1, 0) lies at (1, 2, 0) from the body's origin before rotation.
    TransformOf(own)->SetLocalScale({2, 2, 2});
    Add<PhysicsBody>(own);
    auto* joint = Add<FixedJoint>(own);
    joint->SetBodyAnchor({0.5f, 1, 0});
    const Vector3 anchorW = TransformOf(own)->LocalPointToWorld({0.5f, 1, 0});

    // No partner: the world frame sits at the anchor's world position.
    PhysicsPose frame0, frame1;
    joint->ComputeLocalFrames(kJointFrameBoth, frame0, frame1);
    ExpectVectorNear(FrameWorldPoint(TransformOf(own), frame0), anchorW);
    ExpectVectorNear(frame1.p, anchorW);

    // The same joint is moved from one partner to the next, so the second pass also shows that the
    // partner's frame is worked out afresh and not kept from the first.
    for (const Vector3& at : {Vector3{-4, 0, 1}, Vector3{10, -3, 7}})
    {
        Entity* other = MakeNode();
        TransformOf(other)->SetLocalPosition(at);
        TransformOf(other)->SetLocalRotation(EulerToQuaternion({1.0f, 0.0f, 0.4f}));
        joint->SetPartnerBody(Add<PhysicsBody>(other)->GetInstanceId());
        joint->ComputeLocalFrames(kJointFrameBoth, frame0, frame1);
        ExpectVectorNear(FrameWorldPoint(TransformOf(own), frame0), anchorW);
        ExpectVectorNear(FrameWorldPoint(TransformOf(other), frame1), anchorW);
        // Both frames turn the X axis onto the same world axis.
        ExpectVectorNear(TransformOf(own)->RotateToWorld(RotateVectorByQuaternion(frame0.q, {1, 0, 0})),
                   TransformOf(other)->RotateToWorld(RotateVectorByQuaternion(frame1.q, {1, 0, 0})));
    }
}

TEST_F(JointTest, FrameFlagsRewriteOnlyTheirPartsAndAZeroAxisFallsBackToX)
{
    Entity* own = MakeNode();
    Add<PhysicsBody>(own);
    auto* joint = Add<FixedJoint>(own);
    joint->SetBodyAnchor({0, 1, 0});
    joint->SetPrimaryAxis(Vector3::Zero);
    // The marker's rotation is a half turn about Z, which takes X to -X, and its position is far
    // from the anchor. A part that is left alone can thus be told from one that was recomputed.
    const PhysicsPose marker{Quaternion(0, 0, 1, 0), Vector3(9, 9, 9)};
    PhysicsPose frame0 = marker, frame1 = marker;
    joint->ComputeLocalFrames(kJointFrameRotation, frame0, frame1);
    EXPECT_EQ(frame0.p, marker.p);
    EXPECT_EQ(frame1.p, marker.p);
    // With the marker's rotation still in place this would give (-1, 0, 0), so the result shows
    // both that the rotation was rewritten and that the zero axis was replaced by X.
    ExpectVectorNear(RotateVectorByQuaternion(frame0.q, {1, 0, 0}), {1, 0, 0});
    EXPECT_EQ(joint->GetPrimaryAxis(), Vector3::Zero) << "the stored axis keeps its value";
    frame0 = marker;
    frame1 = marker;
    joint->ComputeLocalFrames(kJointFramePosition, frame0, frame1);
    // The z component of 1 is the marker's, so asking for the position alone has not touched the
    // rotation.
    EXPECT_EQ(frame0.q.z, 1.0f);
    EXPECT_EQ(frame1.q.z, 1.0f);
    ExpectVectorNear(frame0.p, {0, 1, 0});
}

TEST(JointFrameRotationTest, ColumnsAreTheAxisTheSecondaryAndTheirCross)
{
    // The inputs are unit length and perpendicular (-0.5 + 0.5 = 0), and their cross product is
    // (0, 0, 1). The three directions therefore form a right-handed basis that a quaternion can
    // represent.
    const Vector3 a = Normalize(Vector3{1, 1, 0});
    const Vector3 s = Normalize(Vector3{-1, 1, 0});
    const Quaternion q = JointFrameRotation(a, s);
    ExpectVectorNear(RotateVectorByQuaternion(q, {1, 0, 0}), a);
    ExpectVectorNear(RotateVectorByQuaternion(q, {0, 1, 0}), s);
    ExpectVectorNear(RotateVectorByQuaternion(q, {0, 0, 1}), Cross(a, s));
}

// The joint itself keeps infinity as its default, and the storage tests expect it in the bytes;
// the replacement happens in this conversion. Zero passes through unchanged and is not treated as
// unlimited.
TEST(JointBreakThresholdTest, InfinityBecomesTheLargestFiniteValue)
{
    EXPECT_EQ(EngineBreakThreshold(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::max());
    EXPECT_EQ(EngineBreakThreshold(10.0f), 10.0f);
    EXPECT_EQ(EngineBreakThreshold(0.0f), 0.0f);
}

TEST_F(JointTest, HingeStoresTheCommonHeadItsRecordsAndTheTail)
{
    auto* hinge = MakeLoose<HingeJoint>();
    hinge->SetPartnerBody(5);
    hinge->SetBodyAnchor({1, 2, 3});
    hinge->SetPrimaryAxis({0, 1, 0});
    hinge->SetAutoPartnerAnchor(false);
    hinge->SetPartnerAnchor({4, 5, 6});
    hinge->SetSpringOn(true);
    hinge->SetSpring({10, 2, 45});
    hinge->SetDrive({90, 100, 1});
    hinge->SetLimitsOn(true);
    hinge->SetLimits({-30, 60, 0.25f, 1.5f, 2});
    hinge->SetBreakingForce(7);

    StoredBytes expected;
    expected.Put<int32_t>(0).Put<int64_t>(0);
    expected.Put<int32_t>(5).Put<int64_t>(0);
    expected.Put(1.0f).Put(2.0f).Put(3.0f).Put(0.0f).Put(1.0f).Put(0.0f).Put<uint8_t>(0).Pad();
    expected.Put(4.0f).Put(5.0f).Put(6.0f);
    expected.Put<uint8_t>(1).Pad().Put(10.0f).Put(2.0f).Put(45.0f);
    // The drive switch was not turned on, so a 0 is stored, yet the drive's values are still
    // written. Switches do not decide which records appear in the data.
    expected.Put<uint8_t>(0).Pad().Put(90.0f).Put(100.0f).Put<int32_t>(1);
    expected.Put<uint8_t>(1).Pad().Put(-30.0f).Put(60.0f).Put(0.25f).Put(1.5f).Put(2.0f);
    expected.Put(7.0f).Put(std::numeric_limits<float>::infinity()).Put<uint8_t>(0).Put<uint8_t>(1);
    const auto bytes = WriteWith([&](auto& pass) { hinge->Transfer(pass); });
    EXPECT_EQ(bytes, expected.data);

    auto* copy = MakeLoose<HingeJoint>();
    ReadWith(bytes, [&](auto& pass) { copy->Transfer(pass); });
    EXPECT_EQ(copy->GetPrimaryAxis(), Vector3(0, 1, 0));
    EXPECT_EQ(copy->GetPartnerAnchor(), Vector3(4, 5, 6));
    EXPECT_FALSE(copy->GetAutoPartnerAnchor());
    EXPECT_TRUE(copy->GetSpringOn());
    EXPECT_EQ(copy->GetSpring().targetAngle, 45.0f);
    EXPECT_EQ(copy->GetDrive().spinFreely, 1);
    EXPECT_EQ(copy->GetLimits().contactDistance, 2.0f);
    EXPECT_EQ(copy->GetBreakingForce(), 7.0f);
    // Writing the copy again compares every stored byte, which covers the fields that have no
    // check of their own above.
    EXPECT_EQ(WriteWith([&](auto& pass) { copy->Transfer(pass); }), bytes);
}

TEST_F(JointTest, OlderHingeDataLoadsTheLargerPerEndBouncinessAsRestitution)
{
    auto* stored = MakeLoose<OldHingeJoint>();
    auto* hinge = MakeLoose<HingeJoint>();
    ReadWithLayoutOf(*stored, *hinge);
    EXPECT_EQ(hinge->GetLimits().restitution, 0.5f);
    EXPECT_EQ(hinge->GetLimits().lowerAngle, -10.0f);
    EXPECT_EQ(hinge->GetLimits().upperAngle, 20.0f);
    // The older limits hold no such threshold, so the hinge must come out of the load with its
    // default.
    EXPECT_EQ(hinge->GetLimits().restitutionThreshold, kHingeDefaultRestitutionThreshold);
    EXPECT_TRUE(hinge->GetLimitsOn());
}

TEST_F(JointTest, SpringStoresTheHeadWithoutAxisItsValuesAndTheTail)
{
    auto* spring = MakeLoose<SpringJoint>();
    EXPECT_EQ(spring->GetStiffness(), kSpringDefaultStiffness);
    spring->SetBodyAnchor({1, 2, 3});
    spring->SetPartnerAnchor({4, 5, 6});
    // The range is given in reverse, minimum 2 and maximum 1, and both values must survive in the
    // getters and in the bytes. Code that uses them cannot assume they are ordered.
    spring->SetMinLength(2);
    spring->SetMaxLength(1);
    spring->SetStiffness(-3);
    spring->SetDamping(0.5f);
    spring->SetLengthTolerance(0.0f);
    EXPECT_EQ(spring->GetMinLength(), 2.0f) << "the range is ordered only for the engine";
    EXPECT_EQ(spring->GetMaxLength(), 1.0f);
    EXPECT_EQ(spring->GetStiffness(), 0.0f);
    EXPECT_EQ(spring->GetLengthTolerance(), kSpringLengthToleranceFloor);
    // Infinity is pulled down to the finite ceiling, just as -3 was raised to 0 above. The ceiling
    // is therefore what the expected bytes contain.
    spring->SetStiffness(std::numeric_limits<float>::infinity());
    EXPECT_EQ(spring->GetStiffness(), kJointValueCeiling);

    StoredBytes expected;
    expected.Put<int32_t>(0).Put<int64_t>(0).Put<int32_t>(0).Put<int64_t>(0);
    // The partner anchor is stored as set even though the automatic anchor switch beside it is
    // still 1.
    expected.Put(1.0f).Put(2.0f).Put(3.0f).Put<uint8_t>(1).Pad().Put(4.0f).Put(5.0f).Put(6.0f);
    expected.Put(kJointValueCeiling).Put(0.5f).Put(2.0f).Put(1.0f).Put(kSpringLengthToleranceFloor);
    const float inf = std::numeric_limits<float>::infinity();
    expected.Put(inf).Put(inf).Put<uint8_t>(0).Put<uint8_t>(1);
    const auto bytes = WriteWith([&](auto& pass) { spring->Transfer(pass); });
    EXPECT_EQ(bytes, expected.data);
    auto* copy = MakeLoose<SpringJoint>();
    ReadWith(bytes, [&](auto& pass) { copy->Transfer(pass); });
    EXPECT_EQ(WriteWith([&](auto& pass) { copy->Transfer(pass); }), bytes);
}

TEST_F(JointTest, SwingTwistStoresItsRecordsAndConvertsTheFirstLayout)
{
    auto* joint = MakeLoose<SwingTwistJoint>();
    EXPECT_EQ(joint->GetTwistMinimum().limit, kSwingTwistDefaultTwistMinimum);
    EXPECT_EQ(joint->GetConeLimitZ().limit, kSwingTwistDefaultConeAngle);
    joint->SetSecondaryAxis({0, 0, 1});
    joint->SetTwistRangeSpring({1, 2});
    joint->SetTwistMinimum({-10, 0.5f, 1});
    // The restitution of 2 is out of range and is stored as 1, which is why the expected bytes
    // read 30, 1, 2.
    joint->SetTwistMaximum({30, 2, 2});
    joint->SetConeSpring({3, 4});
    joint->SetConeLimitY({0, 0, 0});
    joint->SetConeLimitZ({45, 0.25f, 3});
    joint->SetProjectionOn(true);
    joint->SetProjectionLinearTolerance(0.5f);
    joint->SetProjectionAngularTolerance(10);
    EXPECT_EQ(joint->GetTwistMaximum().restitution, 1.0f);
    EXPECT_EQ(joint->GetConeLimitY().limit, 0.0f) << "a zero cone stays zero";

    StoredBytes expected;
    expected.Put<int32_t>(0).Put<int64_t>(0).Put<int32_t>(0).Put<int64_t>(0);
    expected.Put(0.0f).Put(0.0f).Put(0.0f).Put(1.0f).Put(0.0f).Put(0.0f).Put<uint8_t>(1).Pad();
    expected.Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(1.0f);
    expected.Put(1.0f).Put(2.0f).Put(-10.0f).Put(0.5f).Put(1.0f).Put(30.0f).Put(1.0f).Put(2.0f);
    expected.Put(3.0f).Put(4.0f).Put(0.0f).Put(0.0f).Put(0.0f).Put(45.0f).Put(0.25f).Put(3.0f);
    expected.Put<uint8_t>(1).Pad().Put(0.5f).Put(10.0f);
    const float inf = std::numeric_limits<float>::infinity();
    expected.Put(inf).Put(inf).Put<uint8_t>(0).Put<uint8_t>(1);
    const auto bytes = WriteWith([&](auto& pass) { joint->Transfer(pass); });
    EXPECT_EQ(bytes, expected.data);
    auto* copy = MakeLoose<SwingTwistJoint>();
    ReadWith(bytes, [&](auto& pass) { copy->Transfer(pass); });
    EXPECT_EQ(WriteWith([&](auto& pass) { copy->Transfer(pass); }), bytes);

    auto* older = MakeLoose<OldSwingTwistJoint>();
    auto* converted = MakeLoose<SwingTwistJoint>();
    ReadWithLayoutOf(*older, *converted);
    EXPECT_EQ(converted->GetSecondaryAxis(), Vector3(0, 0, 1));
    // Spring values merge by taking the larger of each pair: stiffness 40 from 10 and 40, damping
    // 1 from 1 and 0.5. The cone does the same, with 6 from 5 and 6, and 3 from 2 and 3.
    EXPECT_EQ(converted->GetTwistRangeSpring().stiffness, 40.0f);
    EXPECT_EQ(converted->GetTwistRangeSpring().damping, 1.0f);
    EXPECT_EQ(converted->GetTwistMinimum().limit, -10.0f);
    EXPECT_EQ(converted->GetTwistMaximum().restitution, 0.2f);
    // The fourth column of an older record is a damper, not a contact distance, so the 0.5 stored
    // there must not end up here.
    EXPECT_EQ(converted->GetTwistMaximum().contactDistance, 0.0f);
    EXPECT_EQ(converted->GetConeSpring().stiffness, 6.0f);
    EXPECT_EQ(converted->GetConeSpring().damping, 3.0f);
    EXPECT_EQ(converted->GetConeLimitZ().limit, 35.0f);
}

TEST_F(JointTest, SwingTwistTwistLimitsNeverCross)
{
    auto* joint = MakeLoose<SwingTwistJoint>();
    joint->SetTwistMaximum({30, 0, 0});
    // The limit being set gives way and the other stays: a minimum of 50 stops at the maximum of
    // 30, then a maximum of 10 stops at the minimum of 30. Moving both limits past the old range
    // therefore depends on the order of the calls.
    joint->SetTwistMinimum({50, 0, 0});
    EXPECT_EQ(joint->GetTwistMinimum().limit, 30.0f);
    joint->SetTwistMaximum({10, 0, 0});
    EXPECT_EQ(joint->GetTwistMaximum().limit, 30.0f);
    joint->SetConeLimitY({1000, -1, -1});
    EXPECT_EQ(joint->GetConeLimitY().limit, kJointTwistRangeLimit);
    EXPECT_EQ(joint->GetConeLimitY().restitution, 0.0f);
    joint->SetProjectionAngularTolerance(500);
    EXPECT_EQ(joint->GetProjectionAngularTolerance(), kJointMaximumProjectionAngle);
}

TEST_F(JointTest, SixAxisStartsFreeStoresEveryFieldAndOldDrivesLoadAnUnlimitedForce)
{
    auto* joint = MakeLoose<SixAxisJoint>();
    for (int32_t motion : {joint->motionX, joint->motionY, joint->motionZ, joint->motionTwist, joint->motionSwingY,
                           joint->motionSwingZ})
        EXPECT_EQ(motion, kJointMotionFree);
    EXPECT_EQ(joint->slerpDrive.driveForceLimit, kJointLargestBreakThreshold);
    joint->motionY = kJointMotionLocked;
    joint->driveZ = {1, 2, 3};
    joint->targetRotation = Quaternion(0, 0, 1, 0);
    joint->swapBodies = true;
    const auto bytes = WriteWith([&](auto& pass) { joint->Transfer(pass); });
    // References 24, head 40, axis 12, motions 24, springs 24 and limits 60, targets 24,
    // drives 36, rotation 16, angular velocity 12, mode 4, drives 36, projection 12,
    // flags and alignment 4, tail 10.
    EXPECT_EQ(bytes.size(), 338u);
    auto* copy = MakeLoose<SixAxisJoint>();
    ReadWith(bytes, [&](auto& pass) { copy->Transfer(pass); });
    EXPECT_EQ(copy->motionY, kJointMotionLocked);
    EXPECT_EQ(copy->driveZ.driveForceLimit, 3.0f);
    EXPECT_EQ(copy->targetRotation.z, 1.0f);
    EXPECT_TRUE(copy->swapBodies);
    EXPECT_EQ(WriteWith([&](auto& pass) { copy->Transfer(pass); }), bytes);

    auto* older = MakeLoose<OldDriveHolder>();
    auto* converted = MakeLoose<SixAxisJoint>();
    // A value other than the expected one is put in first. Otherwise a load that ignored the
    // missing force limit would pass on the default alone.
    converted->driveX.driveForceLimit = 1.0f;
    ReadWithLayoutOf(*older, *converted);
    EXPECT_EQ(converted->driveX.driveStiffness, 5.0f);
    EXPECT_EQ(converted->driveX.driveDamping, 6.0f);
    EXPECT_EQ(converted->driveX.driveForceLimit, kJointLargestBreakThreshold);

    auto* first = MakeLoose<OldSixAxisJoint>();
    auto* soft = MakeLoose<SixAxisJoint>();
    ReadWithLayoutOf(*first, *soft);
    // The linear limit has a single older record, so its spring moves over as it is, while the
    // angular springs below are merged from pairs.
    EXPECT_EQ(soft->linearLimitSpring.stiffness, 7.0f);
    EXPECT_EQ(soft->linearLimitSpring.damping, 8.0f);
    EXPECT_EQ(soft->linearLimit.limit, 2.0f);
    EXPECT_EQ(soft->linearLimit.restitution, 0.5f);
    EXPECT_EQ(soft->twistRangeSpring.stiffness, 40.0f);
    EXPECT_EQ(soft->twistRangeSpring.damping, 1.0f);
    EXPECT_EQ(soft->coneSpring.damping, 3.0f);
    EXPECT_EQ(soft->coneLimitY.limit, 30.0f);
}

TEST(HingeClampTest, SettingsStoreWithinTheirRanges)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        HingeLimitSettings in, out;
    } limitCases[] = {
        {{30, -30, 0, 0.5f, 0}, {-30, 30, 0, 0.5f, 0}},
        {{-inf, inf, -1, -2, -3}, {kJointValueFloor, kJointValueCeiling, 0, 0, 0}},
        {{5, 5, 2, 1, inf}, {5, 5, 2, 1, kJointValueCeiling}},
    };
    for (const Case& c : limitCases)
    {
        const HingeLimitSettings got = ClampHingeLimits(c.in);
        EXPECT_EQ(got.lowerAngle, c.out.lowerAngle);
        EXPECT_EQ(got.upperAngle, c.out.upperAngle);
        EXPECT_EQ(got.restitution, c.out.restitution);
        EXPECT_EQ(got.restitutionThreshold, c.out.restitutionThreshold);
        EXPECT_EQ(got.contactDistance, c.out.contactDistance);
    }
    const HingeSpringSettings spring = ClampHingeSpring({-1, inf, 500});
    EXPECT_EQ(spring.stiffness, 0.0f);
    EXPECT_EQ(spring.damping, kJointValueCeiling);
    EXPECT_EQ(spring.targetAngle, kHingeTargetAngleLimit);
    const HingeDriveSettings drive = ClampHingeDrive({-inf, -5, 7});
    EXPECT_EQ(drive.targetSpeed, kJointValueFloor);
    EXPECT_EQ(drive.maxForce, 0.0f);
    EXPECT_EQ(drive.spinFreely, 7) << "the switch stores as given";
}

TEST_F(JointTest, HingeSpringIsActiveOnlyWhileTheDriveIsOff)
{
    auto* hinge = MakeLoose<HingeJoint>();
    hinge->SetDriveOn(true);
    hinge->SetSpringOn(true);
    // Both switches are on here and the drive wins. Turning the drive off is enough to bring the
    // spring back, so its own switch was not cleared.
    EXPECT_FALSE(hinge->IsSpringActive());
    hinge->SetDriveOn(false);
    EXPECT_TRUE(hinge->IsSpringActive());
    EXPECT_EQ(hinge->GetSpeed(), 0.0f);
}

} // namespace
