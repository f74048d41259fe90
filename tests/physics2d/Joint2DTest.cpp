/*
 * Checks the 2D joint components against the Box2D joints they build, from stored bytes and older
 * data to clamping, body order, anchors, breaking and rebuilding. Join puts a joint on an entity
 * and wires it to a partner, or to the ground body when there is none; GetB2Joint is null when
 * nothing could be built. Storing and clamping tests use Fresh instead, which makes a joint with
 * no entity that the test destroys itself. A live joint picks up changes through its setters,
 * through WakeAfterLoad or through a rebuild after a body has moved.
 */
#include "Joint2DTestSupport.h"
#include "support/LayoutTreeRead.h"

#include <box2d/b2_contact.h>
#include <box2d/b2_revolute_joint.h>

#include <functional>
#include <string>

namespace
{

// The Joint2D and PinnedJoint2D fields, as every kind's image starts.
void AppendJointBase(std::vector<uint8_t>& out, bool collide, float breakForce, float breakTorque)
{
    Append(out, uint32_t(1)); // enabled, aligned
    // A bool and its three padding bytes written as one word, which gives 1, 0, 0, 0 on a
    // little-endian machine.
    Append(out, uint32_t(collide ? 1 : 0));
    // The reference to the partner body takes twelve bytes, a 32-bit and a 64-bit part. Both are
    // zero because no stored case sets a partner.
    Append(out, int32_t(0));
    Append(out, int64_t(0));
    Append(out, breakForce);
    Append(out, breakTorque);
}
// Follows AppendJointBase for the kinds with two anchors. The motor and target joints go straight
// from the base to their own fields.
void AppendPinned(std::vector<uint8_t>& out, bool autoAnchor, Vector2 a, Vector2 b)
{
    Append(out, uint32_t(autoAnchor ? 1 : 0));
    Append(out, a.x);
    Append(out, a.y);
    Append(out, b.x);
    Append(out, b.y);
}

// Returns the flags of the first node with this name, so a nested field of the same name that came
// earlier would win. A missing field fails the test explicitly, because the 0 returned could
// otherwise pass for a field without flags.
uint32_t MetaFlagsOf(const LayoutTree& tree, const char* field)
{
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const char* name = tree.GetString(tree.GetNode(i).fieldNameOffset);
        if (name && std::string(name) == field)
            return tree.GetNode(i).metaFlags;
    }
    ADD_FAILURE() << "no field " << field;
    return 0;
}

// One row of the byte test. The loop owns the joint that make returns and must destroy it;
// expected appends to the vector it is given, so the shared base bytes can come first.
struct StoredCase
{
    const char* name;
    std::function<Joint2D*(Joint2DTest&)> make;
    std::function<void(std::vector<uint8_t>&)> expected;
};

class Joint2DBaseTest : public Joint2DTest
{
public:
    // Reset fills in the defaults, so a test sets just the fields it cares about. The joint has no
    // entity, and the caller has to destroy it.
    template <class T> T* Fresh()
    {
        T* j = Make<T>();
        j->Reset();
        return j;
    }
};

TEST_F(Joint2DBaseTest, EveryKindsStoredFormIsByteExactAndReadsBack)
{
    const Vector2 a(0.5f, -1.0f), b(2.0f, 3.0f);
    // One set of values for the pinned kinds lets pinnedBytes serve them all. breakTorque is left
    // alone on purpose: its default, kNoBreakLimit2D, is what those bytes expect.
    auto pinned = [&](PinnedJoint2D* j) {
        j->enableCollision = true;
        j->breakForce = 12.0f;
        j->anchor = a;
        j->partnerAnchor = b;
        j->autoPartnerAnchor = true;
    };
    auto pinnedBytes = [&](std::vector<uint8_t>& out) {
        AppendJointBase(out, true, 12.0f, kNoBreakLimit2D);
        AppendPinned(out, true, a, b);
    };
    const StoredCase cases[] = {
        {"distance",
         [&](Joint2DTest&) {
             auto* j = Fresh<DistanceJoint2D>();
             pinned(j);
             j->distance = 4.0f;
             j->maxDistanceOnly = true;
             j->autoDistance = false;
             return j;
         },
         [&](std::vector<uint8_t>& out) {
             pinnedBytes(out);
             // Stored order differs from the order of the assignments above: the automatic switch
             // comes first, then the distance, then the maximum-only flag.
             Append(out, uint32_t(0));
             Append(out, 4.0f);
             Append(out, uint32_t(1));
         }},
        {"spring",
         [&](Joint2DTest&) {
             auto* j = Fresh<SpringJoint2D>();
             pinned(j);
             j->distance = 2.0f;
             j->dampingRatio = 0.25f;
             j->frequency = 3.0f;
             return j;
         },
         [&](std::vector<uint8_t>& out) {
             pinnedBytes(out);
             // The case never touches autoDistance, so this 1 also pins its default as on.
             Append(out, uint32_t(1));
             Append(out, 2.0f);
             Append(out, 0.25f);
             Append(out, 3.0f);
         }},
        {"friction",
         [&](Joint2DTest&) {
             auto* j = Fresh<FrictionJoint2D>();
             pinned(j);
             j->maxForce = 5.0f;
             j->maxTorque = 6.0f;
             return j;
         },
         [&](std::vector<uint8_t>& out) {
             pinnedBytes(out);
             Append(out, 5.0f);
             Append(out, 6.0f);
         }},
        {"revolute",
         [&](Joint2DTest&) {
             auto* j = Fresh<RevoluteJoint2D>();
             pinned(j);
             j->useMotor = true;
             j->motor = {30.0f, 7.0f};
             j->limits = {-10.0f, 20.0f};
             return j;
         },
         [&](std::vector<uint8_t>& out) {
             pinnedBytes(out);
             Append(out, uint32_t(1));
             Append(out, 30.0f);
             Append(out, 7.0f);
             // Limits are off by default, yet both angles are still stored. An unused setting must
             // survive a save and a load.
             Append(out, uint32_t(0));
             Append(out, -10.0f);
             Append(out, 20.0f);
         }},
        {"weld",
         [&](Joint2DTest&) {
             auto* j = Fresh<WeldJoint2D>();
             pinned(j);
             j->dampingRatio = 0.5f;
             j->frequency = 8.0f;
             return j;
         },
         [&](std::vector<uint8_t>& out) {
             pinnedBytes(out);
             Append(out, 0.5f);
             Append(out, 8.0f);
         }},
        {"prismatic",
         [&](Joint2DTest&) {
             auto* j = Fresh<PrismaticJoint2D>();
             pinned(j);
             j->autoAngle = false;
             j->angle = 45.0f;
             j->motor = {2.0f, 9.0f};
             j->useLimits = true;
             j->limits = {-1.0f, 1.5f};
             return j;
         },
         [&](std::vector<uint8_t>& out) {
             pinnedBytes(out);
             // Automatic angle off, then the angle. The motor switch that follows is off as well,
             // while its speed and force are kept.
             Append(out, uint32_t(0));
             Append(out, 45.0f);
             Append(out, uint32_t(0));
             Append(out, 2.0f);
             Append(out, 9.0f);
             Append(out, uint32_t(1));
             Append(out, -1.0f);
             Append(out, 1.5f);
         }},
        {"wheel",
         [&](Joint2DTest&) {
             auto* j = Fresh<WheelJoint2D>();
             pinned(j);
             j->suspension = {0.3f, 4.0f, 80.0f};
             j->useMotor = true;
             j->motor = {90.0f, 11.0f};
             return j;
         },
         [&](std::vector<uint8_t>& out) {
             pinnedBytes(out);
             Append(out, 0.3f);
             Append(out, 4.0f);
             Append(out, 80.0f);
             Append(out, uint32_t(1));
             Append(out, 90.0f);
             Append(out, 11.0f);
         }},
        {"motor",
         [&](Joint2DTest&) {
             auto* j = Fresh<MotorJoint2D>();
             j->breakTorque = 3.0f;
             j->maxForce = 1.0f;
             j->maxTorque = 2.0f;
             j->correctionFactor = 0.5f;
             j->autoOffset = false;
             j->linearOffset = Vector2(1.0f, -2.0f);
             j->angularOffset = 15.0f;
             return j;
         },
         [&](std::vector<uint8_t>& out) {
             // Just the torque limit is set here, whereas the pinned kinds set just the force
             // limit. Between them they would catch the two fields being swapped.
             AppendJointBase(out, false, kNoBreakLimit2D, 3.0f);
             Append(out, 1.0f);
             Append(out, 2.0f);
             Append(out, 0.5f);
             Append(out, uint32_t(0));
             Append(out, 1.0f);
             Append(out, -2.0f);
             Append(out, 15.0f);
         }},
        {"target",
         [&](Joint2DTest&) {
             auto* j = Fresh<MouseJoint2D>();
             j->enableCollision = true;
             j->anchor = a;
             j->target = b;
             j->autoTarget = false;
             j->maxForce = 100.0f;
             j->dampingRatio = 0.5f;
             j->frequency = 2.0f;
             return j;
         },
         [&](std::vector<uint8_t>& out) {
             // Here the automatic switch comes after the two points; in the pinned layout it comes
             // before them.
             AppendJointBase(out, true, kNoBreakLimit2D, kNoBreakLimit2D);
             Append(out, a.x);
             Append(out, a.y);
             Append(out, b.x);
             Append(out, b.y);
             Append(out, uint32_t(0));
             Append(out, 100.0f);
             Append(out, 0.5f);
             Append(out, 2.0f);
         }},
    };
    for (const StoredCase& c : cases)
    {
        Joint2D* joint = c.make(*this);
        std::vector<uint8_t> expected;
        c.expected(expected);
        const auto bytes = WriteWith([&](auto& pass) { joint->TransferWrite(pass); }, kTransferKeepOwner);
        EXPECT_EQ(bytes, expected) << c.name;

        // The loop knows the joint only as a Joint2D, so the second object is created from the
        // first one's type info to get the same concrete kind.
        auto* into = static_cast<Joint2D*>(CreateObjectOfType(const_cast<TypeInfo*>(joint->GetTypeInfo()), 0, MemoryCategory::Default, 0));
        ReadWith(bytes, [&](auto& pass) { into->TransferRead(pass); }, kTransferKeepOwner);
        // Writing the copy again and comparing bytes covers each stored field without a comparison
        // per kind. A field that is written but not read back would show its default here.
        EXPECT_EQ(WriteWith([&](auto& pass) { into->TransferWrite(pass); }, kTransferKeepOwner), expected) << c.name;

        // Kinds without a connected body mark its two fields; the limits are always marked.
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*joint, tree, 0);
        // The low flag bit must be clear for a kind that takes a partner and set for one that does
        // not, such as the target joint.
        const uint32_t partnerFlags = joint->UsesPartnerBody() ? 0u : 1u;
        EXPECT_EQ(MetaFlagsOf(tree, "m_EnableCollision") & 1u, partnerFlags) << c.name;
        EXPECT_EQ(MetaFlagsOf(tree, "m_ConnectedRigidbody") & 1u, partnerFlags) << c.name;
        EXPECT_EQ(MetaFlagsOf(tree, "m_BreakForce") & 1u, 1u) << c.name;
        EXPECT_EQ(MetaFlagsOf(tree, "m_BreakTorque") & 1u, 1u) << c.name;
        DestroyObjectWithChecks(joint, true);
        DestroyObjectWithChecks(into, true);
    }
}

// Joint data of older programs: a version and the fields under their names then.
class OlderJoint2D : public Component
{
    GANNET_CLASS(OlderJoint2D, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    // One layout serves as older data for several kinds. Fields are matched by name, so a distance
    // joint passes over the angle and motor, and a prismatic joint passes over the distance. The
    // version is a member, so each read can choose its own.
    template <class Pass> void Transfer(Pass& pass)
    {
        pass.SetVersion(version);
        // The former name of the field now stored as m_EnableCollision.
        TransferField(pass, collide, "m_CollideConnected");
        TransferField(pass, autoAnchor, "m_AutoConfigureConnectedAnchor");
        TransferField(pass, autoDistance, "m_AutoConfigureDistance");
        TransferField(pass, autoAngle, "m_AutoConfigureAngle");
        pass.Align();
        TransferField(pass, distance, "m_Distance");
        TransferField(pass, angle, "m_Angle");
        // The speed sits inside m_Motor because the reader looks for it there. EndComposite
        // belongs only to a BeginComposite that returned true.
        if (pass.BeginComposite("m_Motor", "JointMotor2D", &motorSpeed, 0))
        {
            TransferField(pass, motorSpeed, "m_MotorSpeed");
            pass.EndComposite();
        }
    }
    int16_t version = 3;
    bool collide = true;
    // These switches are stored as on, so one that reads back as off was turned off by the
    // conversion and not by the data.
    bool autoAnchor = true;
    bool autoDistance = true;
    bool autoAngle = true;
    float distance = 2.5f;
    float angle = 30.0f;
    float motorSpeed = 180.0f;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderJoint2D)

TEST_F(Joint2DBaseTest, OlderDataTurnsTheAutomaticStepsOffAndConvertsThePrismaticAxis)
{
    // The conversions are separate and do not add up from version to version. Version 1 moves the
    // angle by kPrismaticAngleOffset2D and keeps the speed. Version 3 keeps the angle of 30, turns
    // the speed of 180 degrees into 3.14159 radians and switches autoAngle off. Version 4 passes
    // everything through. The automatic anchor and distance go off for versions 1 and 3.
    struct Case
    {
        int16_t version;
        bool autoOn;
        float angle;
        float speed;
        bool autoAngle;
    } cases[] = {
        {1, false, 30.0f - kPrismaticAngleOffset2D, 180.0f, true},
        {3, false, 30.0f, 3.14159265f, false},
        {4, true, 30.0f, 180.0f, true},
    };
    for (const Case& c : cases)
    {
        OlderJoint2D older(MemoryCategory::Default, 0);
        older.version = c.version;
        auto* distance = Fresh<DistanceJoint2D>();
        ReadThroughLayoutTree(older, *distance);
        // Joints start with collision between the pair off, so true here must have come from the
        // older data.
        EXPECT_TRUE(distance->enableCollision) << "the former name is read, version " << c.version;
        EXPECT_EQ(distance->autoPartnerAnchor, c.autoOn) << c.version;
        EXPECT_EQ(distance->autoDistance, c.autoOn) << c.version;
        EXPECT_EQ(distance->distance, 2.5f);
        auto* spring = Fresh<SpringJoint2D>();
        ReadThroughLayoutTree(older, *spring);
        EXPECT_EQ(spring->autoDistance, c.autoOn) << c.version;
        auto* prismatic = Fresh<PrismaticJoint2D>();
        ReadThroughLayoutTree(older, *prismatic);
        EXPECT_TRUE(prismatic->enableCollision);
        EXPECT_FLOAT_EQ(prismatic->angle, c.angle) << c.version;
        EXPECT_NEAR(prismatic->motor.motorSpeed, c.speed, 1e-4f) << c.version;
        EXPECT_EQ(prismatic->autoAngle, c.autoAngle) << c.version;
        // The three joints have different types, so the list has to name the base pointer type
        // itself.
        for (SceneObject* o : std::initializer_list<SceneObject*>{distance, spring, prismatic})
            DestroyObjectWithChecks(o, true);
    }
}

TEST_F(Joint2DBaseTest, ConsistencyClampsLimitsAndWipesNonFiniteAnchors)
{
    auto* j = Fresh<RevoluteJoint2D>();
    // A negative limit becomes 0, the strictest one, while an infinite limit becomes
    // kNoBreakLimit2D.
    j->breakForce = -5.0f;
    j->breakTorque = INFINITY;
    // One bad component clears the whole point: the valid 1 in each of these anchors is lost along
    // with its neighbour.
    j->anchor = Vector2(INFINITY, 1.0f);
    j->partnerAnchor = Vector2(1.0f, std::nanf(""));
    j->CheckConsistency();
    EXPECT_EQ(j->breakForce, 0.0f);
    EXPECT_EQ(j->breakTorque, kNoBreakLimit2D);
    EXPECT_EQ(j->anchor, Vector2(0.0f, 0.0f));
    EXPECT_EQ(j->partnerAnchor, Vector2(0.0f, 0.0f));
    auto* target = Fresh<MouseJoint2D>();
    // No live object needs to have this id. The target joint takes no partner, so the check drops
    // whatever is set.
    target->partnerBody = 77;
    target->target = Vector2(std::nanf(""), 0.0f);
    target->CheckConsistency();
    EXPECT_EQ(target->partnerBody, 0);
    EXPECT_TRUE(target->enableCollision);
    EXPECT_EQ(target->target, Vector2(0.0f, 0.0f));
    DestroyObjectWithChecks(j, true);
    DestroyObjectWithChecks(target, true);
}

TEST_F(Joint2DBaseTest, BodiesAreOrderedOwnFirstAndTheTargetJointTheOtherWay)
{
    Entity* own = BodyAt(Vector2(0.0f, 0.0f));
    Entity* other = BodyAt(Vector2(1.0f, 0.0f));
    auto* revolute = Join<RevoluteJoint2D>(own, other);
    ASSERT_NE(revolute->GetB2Joint(), nullptr);
    EXPECT_EQ(revolute->GetB2Joint()->GetBodyA(), B2(own));
    EXPECT_EQ(revolute->GetB2Joint()->GetBodyB(), B2(other));
    // Box2D hands back only its own joint, and this pointer leads from there to the component.
    EXPECT_EQ(reinterpret_cast<Joint2D*>(revolute->GetB2Joint()->GetUserData().pointer), revolute);
    auto* grounded = Join<FrictionJoint2D>(other, nullptr);
    ASSERT_NE(grounded->GetB2Joint(), nullptr);
    // With no partner the ground body takes its place, still second.
    EXPECT_EQ(grounded->GetB2Joint()->GetBodyB(), GetGroundBody2D());
    auto* target = Join<MouseJoint2D>(own, nullptr);
    ASSERT_NE(target->GetB2Joint(), nullptr);
    // Box2D's mouse joint pulls its body B, so the joint's own body must be there and the ground
    // takes the first place.
    EXPECT_EQ(target->GetB2Joint()->GetBodyA(), GetGroundBody2D());
    EXPECT_EQ(target->GetB2Joint()->GetBodyB(), B2(own));
    // With this off, Box2D would drop contacts between the body and any fixtures on the ground
    // body.
    EXPECT_TRUE(target->GetB2Joint()->GetCollideConnected());
}

TEST_F(Joint2DBaseTest, AJointThatWouldJoinABodyToItselfOrToAnInactiveEntityBuildsNothing)
{
    LogCapture log;
    Entity* own = BodyAt(Vector2(0.0f, 0.0f));
    auto* self = Join<RevoluteJoint2D>(own, own);
    EXPECT_EQ(self->GetB2Joint(), nullptr);
    EXPECT_EQ(CountLines(kJoint2DSameBodyLine, kJoint2DLogMode), 1);
    // The line has to name the entity, or a user could not find the joint at fault in a large
    // scene.
    EXPECT_NE(LogCapture::Records().back().message.find(own->GetName()), std::string::npos);

    Entity* other = BodyAt(Vector2(2.0f, 0.0f));
    // Switched off before the join, so the partner has no usable body when the joint first tries
    // to build.
    other->SetActive(false);
    auto* waiting = Join<RevoluteJoint2D>(BodyAt(Vector2(0.0f, 1.0f)), other);
    EXPECT_EQ(waiting->GetB2Joint(), nullptr);
    other->SetActive(true);
    // This is the id the joint already holds. The setter must not return early on an equal value,
    // or the joint would stay unbuilt.
    waiting->SetPartnerBody(BodyOf(other)->GetInstanceId());
    EXPECT_NE(waiting->GetB2Joint(), nullptr) << "the next setter tries again";
}

TEST_F(Joint2DBaseTest, TheTargetJointRefusesAConnectedBodyAndACollisionSetting)
{
    LogCapture log;
    Entity* own = BodyAt(Vector2(0.0f, 0.0f));
    Entity* other = BodyAt(Vector2(1.0f, 0.0f));
    auto* target = Join<MouseJoint2D>(own, nullptr);
    // Kept for comparison below: a refused setter has to return before it rebuilds anything.
    b2Joint* before = target->GetB2Joint();
    target->SetPartnerBody(BodyOf(other)->GetInstanceId());
    target->SetEnableCollision(false);
    EXPECT_EQ(target->partnerBody, 0);
    EXPECT_TRUE(target->enableCollision);
    EXPECT_EQ(target->GetB2Joint(), before);
    // One line for each refused setter. The last of them must name the concrete class, not just
    // Joint2D.
    ASSERT_EQ(CountLines(kJoint2DNoPartnerLine, kJoint2DLogMode), 2);
    EXPECT_NE(LogCapture::Records().back().message.find("MouseJoint2D"), std::string::npos);
}

TEST_F(Joint2DBaseTest, BreakLimitsLinkAndUnlinkTheBreakableList)
{
    Entity* own = BodyAt(Vector2(0.0f, 0.0f));
    auto* j = Join<RevoluteJoint2D>(own, nullptr);
    // The list holds joints with at least one limit, and a new joint has none.
    EXPECT_FALSE(InBreakList(j));
    j->SetBreakForce(10.0f);
    EXPECT_TRUE(InBreakList(j));
    // 0 is a real limit, not the lack of one, so the joint stays in the list.
    j->SetBreakTorque(-3.0f);
    EXPECT_EQ(j->breakTorque, 0.0f);
    j->SetBreakTorque(std::nanf(""));
    EXPECT_EQ(j->breakTorque, kNoBreakLimit2D) << "not a number: no limit";
    // Puts the torque limit back so that lifting the force limit next leaves one in place.
    // Membership depends on both, and a setter that looked only at its own value would unlink too
    // early.
    j->SetBreakTorque(-3.0f);
    j->SetBreakForce(kNoBreakLimit2D);
    EXPECT_TRUE(InBreakList(j)) << "the torque limit still holds it";
    j->SetBreakTorque(INFINITY);
    EXPECT_EQ(j->breakTorque, kNoBreakLimit2D);
    EXPECT_FALSE(InBreakList(j));
    // A force is an impulse divided by the step length, so a zero step has no answer and returns
    // zero. The next check uses a positive step that is still too short to divide by.
    EXPECT_EQ(j->GetReactionForce(0.0f), Vector2(0.0f, 0.0f));
    EXPECT_EQ(j->GetReactionTorque(kMinimumExtent2D * 0.5f), 0.0f);
    // Links the joint once more, so the destruction below has something to unlink.
    j->SetBreakForce(1.0f);
    DestroyObjectWithChecks(j, true);
    EXPECT_TRUE(Module()->breakableJoints.IsEmptyList()) << "destruction unlinks";
}

// Records the joints that broke on its entity.
class BreakProbe2D : public Behaviour
{
    GANNET_CLASS(BreakProbe2D, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    // A function-local static, shared by every probe and outliving each test, so it must be
    // emptied before use.
    static std::vector<uintptr_t>& Heard()
    {
        static std::vector<uintptr_t> heard;
        return heard;
    }
    // The message carries the joint's address as its value. Missing data is recorded as 0, so the
    // call still counts.
    static void Handle(SceneObject*, int32_t, MessageData* data) { Heard().push_back(data ? data->value : 0); }
    // Passed to RegisterClass below. The handler is registered for the type, so a probe added to
    // an entity needs no set-up of its own.
    static void InitType()
    {
        GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kJointBroken2DMessage, &Handle, nullptr);
    }
};
GANNET_DEFINE_TRANSFER_ENTRIES(BreakProbe2D)

class Joint2DBreakTest : public Joint2DBaseTest
{
protected:
    void RegisterTestClasses() override
    {
        // Joints heard in an earlier test would otherwise make the emptiness check fail.
        BreakProbe2D::Heard().clear();
        RegisterClass<BreakProbe2D>({9140, "BreakProbe2D", "", false, false, &BreakProbe2D::InitType});
    }
};

TEST_F(Joint2DBreakTest, AJointHoldingAHeavyBodyBreaksInTheFirstStepOverItsLimit)
{
    Entity* hanging = BodyAt(Vector2(0.0f, 0.0f));
    BodyOf(hanging)->SetBodyMass(50.0f);
    Add<BreakProbe2D>(hanging);
    // Hung from the world at its own origin: the reaction is its weight, about 490.
    auto* j = Join<RevoluteJoint2D>(hanging, nullptr, [](RevoluteJoint2D* r) { r->breakForce = 1000.0f; });
    j->SetBreakForce(1000.0f);
    // Taken while the joint is alive, because after the break nothing may be read through j.
    const InstanceId id = j->GetInstanceId();
    Step(5);
    EXPECT_TRUE(BreakProbe2D::Heard().empty()) << "its weight is below the limit";
    // Box2D keeps impulses, so the step length used by Step is needed to turn them into a force:
    // 50 * 9.81 is about 490.
    const Vector2 reaction = j->GetReactionForce(kFallbackFixedDelta2D);
    const float weight = std::sqrt(reaction.x * reaction.x + reaction.y * reaction.y);
    EXPECT_NEAR(weight, 50.0f * 9.81f, 5.0f);
    // About 441, just under the measured weight, so the very next step must break the joint.
    j->SetBreakForce(weight * 0.9f);
    Step(1);
    ASSERT_EQ(BreakProbe2D::Heard().size(), 1u);
    // Compares the address alone, since the joint it named has been destroyed by now.
    EXPECT_EQ(BreakProbe2D::Heard()[0], reinterpret_cast<uintptr_t>(j));
    EXPECT_EQ(FindLiveObject(id), nullptr) << "the broken joint is destroyed";
    EXPECT_EQ(World()->GetJointCount(), 0);
}

TEST_F(Joint2DBaseTest, AnchorsAreScaledAndTheAutomaticPartnerAnchorStartsSatisfied)
{
    Entity* own = BodyAt(Vector2(1.0f, 2.0f));
    TransformOf(own)->SetLocalScale(Vector3(2.0f, 3.0f, 1.0f));
    auto* world = Join<RevoluteJoint2D>(own, nullptr, [](RevoluteJoint2D* r) { r->anchor = Vector2(1.0f, 1.0f); });
    auto* revolute = static_cast<b2RevoluteJoint*>(world->GetB2Joint());
    ASSERT_NE(revolute, nullptr);
    // The anchor (1, 1) is multiplied by the entity's scale (2, 3), as Box2D bodies have no scale.
    // Added to the position (1, 2) this gives the world point (3, 5).
    EXPECT_EQ(revolute->GetLocalAnchorA(), b2Vec2(2.0f, 3.0f));
    EXPECT_EQ(world->partnerAnchor, Vector2(3.0f, 5.0f)) << "the world point of the anchor";
    // The ground body's frame matches the world's, so the world point is used as it is.
    EXPECT_EQ(revolute->GetLocalAnchorB(), b2Vec2(3.0f, 5.0f));

    Entity* other = BodyAt(Vector2(4.0f, 2.0f));
    TransformOf(other)->SetLocalScale(Vector3(2.0f, 2.0f, 1.0f));
    auto* connected = Join<RevoluteJoint2D>(own, other, [](RevoluteJoint2D* r) { r->anchor = Vector2(1.0f, 0.0f); });
    // The own anchor lies at (1 + 2, 2) = (3, 2) in the world. Seen from the partner at (4, 2)
    // that is (-1, 0), and dividing by the scale of 2 gives (-0.5, 0).
    EXPECT_EQ(connected->partnerAnchor, Vector2(-0.5f, 0.0f)) << "(3, 2) in the connected frame, unscaled";

    auto* fixed = Join<RevoluteJoint2D>(own, other, [](RevoluteJoint2D* r) {
        r->autoPartnerAnchor = false;
        r->partnerAnchor = Vector2(1.0f, 1.0f);
    });
    // With the automatic step off the given anchor is kept, and only the scale is applied: (1, 1)
    // * 2.
    EXPECT_EQ(static_cast<b2RevoluteJoint*>(fixed->GetB2Joint())->GetLocalAnchorB(), b2Vec2(2.0f, 2.0f));
}

TEST_F(Joint2DBaseTest, AZeroConnectedScaleKeepsThatComponentOfThePartnerAnchor)
{
    LogCapture log;
    Entity* own = BodyAt(Vector2(0.0f, 0.0f));
    Entity* other = BodyAt(Vector2(0.0f, 3.0f));
    TransformOf(other)->SetLocalScale(Vector3(0.0f, 1.0f, 1.0f));
    auto* j = Join<RevoluteJoint2D>(own, other, [](RevoluteJoint2D* r) { r->partnerAnchor = Vector2(7.0f, 0.0f); });
    // The x component would need a division by the zero scale, so the 7 stays. The y component is
    // worked out as usual: world 0 minus the partner's 3.
    EXPECT_EQ(j->partnerAnchor, Vector2(7.0f, -3.0f));
    j->SetAnchor(Vector2(0.0f, 1.0f));
    // The new anchor raises the world point to y = 1, so y becomes 1 - 3 while x is again left
    // alone.
    EXPECT_EQ(j->partnerAnchor, Vector2(7.0f, -2.0f));
    EXPECT_EQ(CountLines(kJoint2DZeroScaleLine, kJoint2DLogMode), 1) << "logged once";
}

TEST_F(Joint2DBaseTest, AJointWithoutABodyOnItsEntityDoesNothingAndLogsOnce)
{
    LogCapture log;
    Entity* bare = MakeEntity();
    Entity* other = BodyAt(Vector2(1.0f, 0.0f));
    auto* j = Join<DistanceJoint2D>(bare, other);
    // Each of these calls would build a joint if there were a body. None may crash or build, and
    // the single line counted below covers the join and all three.
    j->SetDistance(2.0f);
    j->RecreateJoint(false);
    j->SetPartnerBody(BodyOf(other)->GetInstanceId());
    EXPECT_EQ(j->GetB2Joint(), nullptr);
    EXPECT_EQ(World()->GetJointCount(), 0);
    EXPECT_EQ(CountLines(kJoint2DWithoutBodyLine, kJoint2DLogMode), 1);
}

TEST_F(Joint2DBaseTest, DestroyingAJointWhileNotRunningLetsThePairCollideAtOnce)
{
    Entity* own = BodyAt(Vector2(0.0f, 0.0f));
    // Half a unit apart, so the two circles overlap from the start and the joint alone keeps them
    // from making a contact.
    Entity* other = BodyAt(Vector2(0.5f, 0.0f));
    Add<TestCircle2D>(own);
    Add<TestCircle2D>(other);
    auto* j = Join<DistanceJoint2D>(own, other);
    Step(1);
    // Looks for a contact of this pair whether or not the shapes touch. Box2D chooses which body
    // is A, so both orders are tried.
    auto touching = [&] {
        for (b2Contact* c = World()->GetContactList(); c; c = c->GetNext())
            if ((c->GetFixtureA()->GetBody() == B2(own) && c->GetFixtureB()->GetBody() == B2(other)) ||
                (c->GetFixtureA()->GetBody() == B2(other) && c->GetFixtureB()->GetBody() == B2(own)))
                return true;
        return false;
    };
    EXPECT_FALSE(touching()) << "the joint suppresses the pair";
    SetWorldRunning(false);
    // Box2D searches for new pairs during a step, and no step follows here, so the destruction
    // itself has to look for the pair.
    DestroyObjectWithChecks(j, true);
    EXPECT_TRUE(touching()) << "found before the next step";
    SetWorldRunning(true);
}

TEST_F(Joint2DBaseTest, WakeRebuildsAndForgetsTheReferenceAngleOnlyForANewBody)
{
    Entity* own = BodyAt(Vector2(0.0f, 0.0f));
    Entity* first = BodyAt(Vector2(1.0f, 0.0f), kMotionDynamic, 30.0f);
    Entity* second = BodyAt(Vector2(-1.0f, 0.0f), kMotionDynamic, 60.0f);
    auto* weld = Join<WeldJoint2D>(own, first);
    EXPECT_NEAR(weld->GetReferenceAngle(), 30.0f, 1e-3f);
    // The first body now stands at 45 degrees. A rebuild that measured afresh would read 45 where
    // the check below wants 30.
    TransformOf(first)->SetWorldRotation(EulerToQuaternion(Vector3(0.0f, 0.0f, 45.0f * kDegreesToRadians2D)));
    weld->WakeAfterLoad(4);
    ASSERT_NE(weld->GetB2Joint(), nullptr);
    EXPECT_NEAR(weld->GetReferenceAngle(), 30.0f, 1e-3f) << "same body: the angle is kept";
    // Written straight to the field, so no setter rebuilds the joint and the wake call is the
    // first to see the changed partner.
    weld->partnerBody = BodyOf(second)->GetInstanceId();
    weld->WakeAfterLoad(4);
    EXPECT_EQ(weld->GetB2Joint()->GetBodyB(), B2(second));
    EXPECT_NEAR(weld->GetReferenceAngle(), 60.0f, 1e-3f) << "a new body: the current angle";
    b2Joint* before = weld->GetB2Joint();
    weld->WakeAfterLoad(8);
    EXPECT_EQ(weld->GetB2Joint(), before) << "other modes leave the joint";
}

TEST_F(Joint2DBaseTest, MovingABodyWhileNotRunningRebuildsItsJoints)
{
    Entity* own = BodyAt(Vector2(0.0f, 0.0f));
    Entity* other = BodyAt(Vector2(3.0f, 0.0f));
    auto* d = Join<DistanceJoint2D>(own, other);
    auto* r = Join<RevoluteJoint2D>(own, other);
    EXPECT_NEAR(d->distance, 3.0f, 1e-5f);
    SetWorldRunning(false);
    // Nothing steps while the world is stopped, so the joint cannot pull the body back. The move
    // is taken as an edit, and the automatic distance follows it from 3 to 5.
    TransformOf(other)->SetWorldPosition(Vector3(5.0f, 0.0f, 0.0f));
    SetWorldRunning(true);
    EXPECT_NEAR(d->distance, 5.0f, 1e-5f) << "rebuilt from the new poses";
    EXPECT_NE(r->GetB2Joint(), nullptr);
    // Still two: a rebuild that left the former Box2D joints in the world would raise this count.
    EXPECT_EQ(World()->GetJointCount(), 2);
}

} // namespace
