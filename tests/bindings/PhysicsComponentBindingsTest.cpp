/*
 * Calls the script-facing physics bindings the way managed code would and compares what they
 * return with the native components behind them. The calls run inside Raised or CallAsManaged and
 * write into captured locals, which are checked after the managed call has ended. The first half
 * covers joints, the force applier, colliders, materials and the mover; the second builds managed
 * collision, hit and break-force arguments and follows them into script methods. Those script
 * methods are plain native functions, so they hand their results back through file-level variables
 * that must be reset before use. Tests that read managed fields declare them first, because the
 * reads go by field offset.
 */
#include "PhysicsBindingsFixture.h"

#include "gfx/camera/CullCompletion.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/base/Renderer.h"
#include "physics/PhysicsContacts.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsScriptCollision.h"
#include "bindings/ColliderBindings.h"
#include "bindings/JointBindings.h"
#include "object/managed/ScriptArrays.h"
#include "scene/script/ScriptComponent.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace
{

// Compares object bytes rather than values, so 0.0 and -0.0 differ and a NaN equals an identical
// NaN. Padding bytes take part too, so T should be a plain type whose bytes are all set.
template <class T> bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

Quaternion QuarterTurnAboutX(float sign)
{
    // A quaternion holds half the rotation angle: a quarter turn is pi/2, so h is pi/4 and sin and
    // cos are both about 0.7071. A sign of -1 flips x and leaves w alone, because cosine is even.
    const float h = sign * float(M_PI) / 4.0f;
    return Quaternion(std::sin(h), 0.0f, 0.0f, std::cos(h));
}

// ---- joints and the force applier ----

TEST_F(PhysicsBindingsTest, APartnerIsSetByWrapperClearedByNullAndReadBackWrapped)
{
    Entity* own = BodyAt(Vector3(0, 5, 0));
    Entity* other = BodyAt(Vector3(2, 5, 0));
    auto* joint = Add<FixedJoint>(own);
    ScriptObject* self = Wrap(joint);
    auto set = Bound<void (*)(ScriptObject*, ScriptObject*)>("Joint::SetPartnerBody");
    auto get = Bound<ScriptObject* (*)(ScriptObject*)>("Joint::GetPartnerBody");
    ScriptObject* partner = nullptr;
    // Raised runs the lambda and returns what it raised, so comparing with kNoRaise proves that
    // both binding calls finished normally before their results are checked.
    EXPECT_EQ(Raised(
                  [&]
                  {
                      set(self, Wrap(Of<PhysicsBody>(other)));
                      partner = get(self);
                  }),
              kNoRaise);
    // The joint keeps its partner as an instance id, not a pointer, so the native side is compared
    // by id while the script side is compared by wrapper identity.
    EXPECT_EQ(joint->GetPartnerBody(), Of<PhysicsBody>(other)->GetInstanceId());
    EXPECT_EQ(partner, Wrap(Of<PhysicsBody>(other)));
    ASSERT_NE(joint->GetSdkJoint(), nullptr);
    PhysicsActor *a0 = nullptr, *a1 = nullptr;
    // The second actor is the partner's. Checking it shows that the setter rebuilt or updated the
    // live engine joint and did not merely store the id.
    joint->GetSdkJoint()->GetActors(a0, a1);
    EXPECT_EQ(a1, Of<PhysicsBody>(other)->GetActor());

    EXPECT_EQ(Raised(
                  [&]
                  {
                      set(self, nullptr);
                      partner = get(self);
                  }),
              kNoRaise);
    EXPECT_EQ(joint->GetPartnerBody(), 0);
    EXPECT_EQ(partner, nullptr);
    // Clearing the partner must leave an engine joint in place. The actors are fetched again
    // because a0 and a1 still hold the answer from before the change.
    ASSERT_NE(joint->GetSdkJoint(), nullptr);
    joint->GetSdkJoint()->GetActors(a0, a1);
    EXPECT_EQ(a1, nullptr) << "held to the world";
}

TEST_F(PhysicsBindingsTest, TheHingeAngleIsZeroWithoutAnEngineJointAndSignedDegreesWithOne)
{
    auto get = Bound<float (*)(ScriptObject*)>("HingeJoint::GetAngle");
    auto force = Bound<void (*)(ScriptObject*, Vector3*)>("Joint::GetCurrentForce");
    auto torque = Bound<void (*)(ScriptObject*, Vector3*)>("Joint::GetCurrentTorque");
    // The node is created inactive, so the hinge added to it gets no engine joint; the ASSERT
    // below pins that precondition for the three getters.
    Entity* inactive = MakeNode(nullptr, false);
    Add<PhysicsBody>(inactive);
    auto* idle = Add<HingeJoint>(inactive);
    ASSERT_EQ(idle->GetSdkJoint(), nullptr);
    // Nonzero starting values make a getter that writes nothing fail, since the expected answers
    // are all zero.
    float angle = 5.0f;
    Vector3 f(9, 9, 9), t(9, 9, 9);
    EXPECT_EQ(Raised(
                  [&]
                  {
                      angle = get(Wrap(idle));
                      force(Wrap(idle), &f);
                      torque(Wrap(idle), &t);
                  }),
              kNoRaise);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_TRUE(SameBits(f, Vector3::Zero));
    EXPECT_TRUE(SameBits(t, Vector3::Zero));

    Entity* own = BodyAt(Vector3(0, 5, 0));
    auto* hinge = Add<HingeJoint>(own);
    ASSERT_NE(hinge->GetSdkJoint(), nullptr);
    for (const auto& [sign, expected] : std::vector<std::pair<float, float>>{{1.0f, 90.0f}, {-1.0f, -90.0f}})
    {
        // The pose is written straight to the actor, with no simulation step. The position stays
        // at (0, 5, 0) and just the rotation changes, so the angle read back comes from the turn
        // about X: +90 degrees for sign 1 and -90 for sign -1. The second row catches a getter
        // that drops the sign.
        Of<PhysicsBody>(own)->GetActor()->SetGlobalPose(
            PhysicsPose{QuarterTurnAboutX(sign), Vector3(0, 5, 0)}, true);
        runtime.CallAsManaged([&] { angle = get(Wrap(hinge)); });
        EXPECT_NEAR(angle, expected, 1e-3f);
    }
}

TEST_F(PhysicsBindingsTest, JointRecordsRoundTripThroughTheirClamps)
{
    // The hinge sits on a real body, while the other two joints are loose objects with no entity,
    // so the record setters are also shown to work without one.
    Entity* own = BodyAt(Vector3(0, 5, 0));
    auto* hinge = Add<HingeJoint>(own);
    auto* swing = MakeLoose<SwingTwistJoint>();
    auto* six = MakeLoose<SixAxisJoint>();

    // The limits reach outside what the clamp accepts, so the record read back has to differ from
    // the one written.
    const HingeLimitSettings limits{-400.0f, 400.0f, 3.0f, -1.0f, -2.0f};
    HingeLimitSettings limitsOut{};
    const HingeDriveSettings drive{90.0f, -5.0f, 7};
    HingeDriveSettings driveOut{};
    // This one record goes through both the twist and the cone setter. Each result is compared
    // with its own clamp, so a binding wired to the wrong clamp shows up wherever the two clamps
    // disagree on it.
    const JointLimitSettings twist{-300.0f, 2.0f, -1.0f};
    JointLimitSettings twistOut{}, coneOut{};
    const JointSpringSettings spring{-3.0f, 4.0f};
    JointSpringSettings springOut{};
    const JointDriveSettings sixDrive{-1.0f, 2.0f, -3.0f};
    JointDriveSettings sixDriveOut{};
    // Already of unit length, as 0.36 + 0.64 = 1, so it is a valid rotation as it stands.
    const Quaternion target(0.0f, 0.0f, 0.6f, 0.8f);
    Quaternion targetOut;
    EXPECT_EQ(Raised(
                  [&]
                  {
                      HingeJoint_SetLimits(Wrap(hinge), &limits);
                      HingeJoint_GetLimits(Wrap(hinge), &limitsOut);
                      HingeJoint_SetDrive(Wrap(hinge), &drive);
                      HingeJoint_GetDrive(Wrap(hinge), &driveOut);
                      SwingTwistJoint_SetTwistMinimum(Wrap(swing), &twist);
                      SwingTwistJoint_GetTwistMinimum(Wrap(swing), &twistOut);
                      SwingTwistJoint_SetConeLimitZ(Wrap(swing), &twist);
                      SwingTwistJoint_GetConeLimitZ(Wrap(swing), &coneOut);
                      SwingTwistJoint_SetTwistRangeSpring(Wrap(swing), &spring);
                      SwingTwistJoint_GetTwistRangeSpring(Wrap(swing), &springOut);
                      SixAxisJoint_SetDriveX(Wrap(six), &sixDrive);
                      SixAxisJoint_GetDriveX(Wrap(six), &sixDriveOut);
                      SixAxisJoint_SetTargetRotation(Wrap(six), &target);
                      SixAxisJoint_GetTargetRotation(Wrap(six), &targetOut);
                  }),
              kNoRaise);
    // The expected values come from the same clamp functions the engine exposes. These checks
    // therefore prove that the setters apply the clamps, not that the clamp ranges themselves are
    // right; a changed range passes here unnoticed.
    EXPECT_TRUE(SameBits(limitsOut, ClampHingeLimits(limits)));
    // Without this line, a clamp that changed nothing and a setter that stored its input raw would
    // pass together.
    EXPECT_FALSE(SameBits(limitsOut, limits)) << "clamped";
    EXPECT_TRUE(SameBits(driveOut, ClampHingeDrive(drive)));
    EXPECT_TRUE(SameBits(twistOut, ClampTwistLimit(twist)));
    EXPECT_TRUE(SameBits(coneOut, ClampConeLimit(twist)));
    EXPECT_TRUE(SameBits(springOut, ClampJointSpring(spring)));
    // The drive is compared with the component's stored field, and the stiffness check after it
    // shows that no negative stiffness is left in the record.
    EXPECT_TRUE(SameBits(sixDriveOut, six->driveX));
    EXPECT_GE(sixDriveOut.driveStiffness, 0.0f);
    EXPECT_TRUE(SameBits(targetOut, six->targetRotation));

    // Plain values: the stored field of the setter.
    int32_t motion = 0;
    float tolerance = 0.0f;
    runtime.CallAsManaged(
        [&]
        {
            SixAxisJoint_SetTwistMotion(Wrap(six), 2);
            motion = SixAxisJoint_GetTwistMotion(Wrap(six));
            // 500 goes in and the getter must answer no more than kJointMaximumProjectionAngle, so
            // the angular tolerance is limited on its way in or out.
            SwingTwistJoint_SetProjectionAngularTolerance(Wrap(swing), 500.0f);
            tolerance = SwingTwistJoint_GetProjectionAngularTolerance(Wrap(swing));
        });
    EXPECT_EQ(motion, six->motionTwist);
    EXPECT_EQ(tolerance, swing->GetProjectionAngularTolerance());
    EXPECT_LE(tolerance, kJointMaximumProjectionAngle);
}

TEST_F(PhysicsBindingsTest, ForceApplierVectorsAreStoredAndReadBitForBit)
{
    auto* applier = MakeLoose<ForceApplier>();
    ScriptObject* self = Wrap(applier);
    // 0.1 has no exact float form, the second value is the largest finite float negated and the
    // third is the smallest normal float. Scaling by two, for example, would turn the second into
    // minus infinity, so arithmetic on the way through is likely to show in the bits.
    const Vector3 odd(0.1f, -3.4028235e38f, 1.17549435e-38f);
    struct Row
    {
        const char* setter;
        const char* getter;
        // The member pointer lets one loop check the field behind each setter. If SetLocalForce
        // wrote worldForce, localForce would lack the odd vector and its row would fail.
        Vector3 ForceApplier::*field;
    };
    for (const Row& row :
         {Row{"ForceApplier::SetWorldForce", "ForceApplier::GetWorldForce", &ForceApplier::worldForce},
          Row{"ForceApplier::SetLocalForce", "ForceApplier::GetLocalForce", &ForceApplier::localForce},
          Row{"ForceApplier::SetWorldTorque", "ForceApplier::GetWorldTorque", &ForceApplier::worldTorque},
          Row{"ForceApplier::SetLocalTorque", "ForceApplier::GetLocalTorque", &ForceApplier::localTorque}})
    {
        Vector3 out;
        EXPECT_EQ(Raised(
                      [&]
                      {
                          Bound<void (*)(ScriptObject*, const Vector3*)>(row.setter)(self, &odd);
                          Bound<void (*)(ScriptObject*, Vector3*)>(row.getter)(self, &out);
                      }),
                  kNoRaise);
        EXPECT_TRUE(SameBits(out, odd)) << row.getter;
        EXPECT_TRUE(SameBits(applier->*row.field, odd)) << row.setter;
    }
}

// ---- colliders, materials and the mover ----

TEST_F(PhysicsBindingsTest, AColliderRayNeedsAShapeAndWrapsTheColliderItHits)
{
    auto ray = Bound<uint8_t (*)(ScriptObject*, const Ray*, ScriptQueryHit*, float)>("Collider::Raycast");
    Entity* inactive = MakeNode(nullptr, false);
    auto* idle = Add<BoxCollider>(inactive);
    // Without a shape there is nothing to cast against; the binding must then answer 0 rather than
    // raise.
    ASSERT_EQ(idle->GetShape(), nullptr);
    const Ray down(Vector3(0, 5, 0), Vector3(0, -1, 0));
    ScriptQueryHit hit{};
    // A live wrapper is placed in the hit beforehand, so the null found afterwards proves that a
    // miss clears the reference instead of leaving the caller's old one.
    hit.collider = Wrap(idle);
    // 9 is neither answer, so a call that never assigned found cannot pass as a miss or a hit.
    uint8_t found = 9;
    EXPECT_EQ(Raised([&] { found = ray(Wrap(idle), &down, &hit, 100.0f); }), kNoRaise);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(hit.collider, nullptr);

    // The box is 2 high and centred on the origin, so its top face is at y = 1. A ray going down
    // from y = 5 meets it after 4 units, with the normal pointing up.
    BoxCollider* box = StaticBoxAt(Vector3(0, 0, 0), Vector3(2, 2, 2));
    EXPECT_EQ(Raised([&] { found = ray(Wrap(box), &down, &hit, 100.0f); }), kNoRaise);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(hit.collider, Wrap(box));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    // With a reach of 3 the ray ends at y = 2, one unit above the top face, so the same box is now
    // missed.
    EXPECT_EQ(Raised([&] { found = ray(Wrap(box), &down, &hit, 3.0f); }), kNoRaise);
    EXPECT_EQ(found, 0) << "out of reach";
}

TEST_F(PhysicsBindingsTest, AColliderOwnMaterialIsMadeOnceAndANullMaterialStoresNone)
{
    BoxCollider* box = StaticBoxAt(Vector3(0, 0, 0));
    auto* shared = MakeLoose<SurfaceMaterial>();
    shared->WakeAfterLoad(0);
    box->SetMaterial(shared->GetInstanceId());
    auto instance = Bound<ScriptObject* (*)(ScriptObject*)>("Collider::GetMaterialInstance");
    ScriptObject* first = nullptr;
    ScriptObject* second = nullptr;
    EXPECT_EQ(Raised(
                  [&]
                  {
                      // The first call replaces the shared material with one of the collider's
                      // own. The second must find that one and return it, or every read by a
                      // script would make another material.
                      first = instance(Wrap(box));
                      second = instance(Wrap(box));
                  }),
              kNoRaise);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Goes from the wrapper back to the native material, so that its id and owner can be compared
    // with what the collider stores.
    auto* own = static_cast<SurfaceMaterial*>(GetScriptWrapperTarget(first));
    EXPECT_NE(own, shared);
    EXPECT_EQ(box->GetMaterial(), own->GetInstanceId()) << "stored on the collider the first time";
    EXPECT_EQ(own->GetInstanceOwner(), box->GetInstanceId());
    // The binding created this material, not MakeLoose, so the test enters it in the fixture's
    // table itself.
    m_Loose[own] = own->GetInstanceId();

    EXPECT_EQ(
        Raised(
            [&]
            { Bound<void (*)(ScriptObject*, ScriptObject*)>("Collider::SetMaterial")(Wrap(box), nullptr); }),
        kNoRaise);
    // Instance id 0 means no material; the setter turns a null wrapper into it.
    EXPECT_EQ(box->GetMaterial(), 0);
}

TEST_F(PhysicsBindingsTest, AttachedBodiesAndMeshesAreResolvedAndWrapped)
{
    auto attached = Bound<ScriptObject* (*)(ScriptObject*)>("Collider::GetAttachedBody");
    BoxCollider* still = StaticBoxAt(Vector3(0, 0, 0));
    Entity* moving = BodyAt(Vector3(0, 5, 0));
    // Starts as a real wrapper so that the null expected for the static box must come from the
    // binding.
    ScriptObject* none = Wrap(still);
    ScriptObject* body = nullptr;
    EXPECT_EQ(Raised(
                  [&]
                  {
                      none = attached(Wrap(still));
                      // The body is looked up from the collider on the same entity, and the answer
                      // has to be the very wrapper that Wrap gives for the body.
                      body = attached(Wrap(Of<SphereCollider>(moving)));
                  }),
              kNoRaise);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(body, Wrap(Of<PhysicsBody>(moving)));

    auto* mesh = MakeLoose<Mesh>();
    auto* meshCollider = MakeLoose<MeshCollider>();
    ScriptObject* read = nullptr;
    EXPECT_EQ(Raised(
                  [&]
                  {
                      MeshCollider_SetMesh(Wrap(meshCollider), Wrap(mesh));
                      read = MeshCollider_GetMesh(Wrap(meshCollider));
                  }),
              kNoRaise);
    EXPECT_EQ(meshCollider->GetMesh(), mesh->GetInstanceId());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read, Wrap(mesh));
    runtime.CallAsManaged(
        [&]
        {
            // Null clears the mesh, and the getter then answers null rather than a wrapper around
            // nothing.
            MeshCollider_SetMesh(Wrap(meshCollider), nullptr);
            read = MeshCollider_GetMesh(Wrap(meshCollider));
        });
    EXPECT_EQ(read, nullptr);
}

TEST_F(PhysicsBindingsTest, TheMoverAnswersItsMovesFlagsAndTheGroundedBit)
{
    InstallFrameTime();
    // The slab is 1 high and centred at y = -0.5, which puts its top at y = 0.
    StaticBoxAt(Vector3(0, -0.5f, 0), Vector3(20, 1, 20));
    Entity* entity = MakeNode();
    TransformOf(entity)->SetWorldPosition(Vector3(0, 1.5f, 0));
    auto* mover = Add<CharacterMover>(entity);
    ScriptObject* self = Wrap(mover);
    // A drop of 2 is more than the starting height of 1.5 above the floor, so the mover must be
    // stopped from below and report the down flag.
    const Vector3 fall(0, -2, 0), sideways(1, 0, 0);
    int32_t flags = -1;
    int32_t stored = -1;
    uint8_t grounded = 9, onGround = 9;
    EXPECT_EQ(Raised(
                  [&]
                  {
                      // The move has to come first: the two getters after it read the state that
                      // it leaves on the mover.
                      flags = CharacterMover_Move(self, &fall);
                      stored = CharacterMover_GetCollisionFlags(self);
                      onGround = CharacterMover_IsOnGround(self);
                  }),
              kNoRaise);
    EXPECT_TRUE(flags & int32_t(kControllerCollisionDown));
    EXPECT_EQ(stored, flags);
    EXPECT_EQ(onGround, 1);
    EXPECT_EQ(Raised([&] { grounded = CharacterMover_MoveWithGravity(self, &sideways); }), kNoRaise);
    // The answer is checked against the mover's current flags and then against 1, so the two
    // cannot agree on a wrong "not grounded".
    EXPECT_EQ(grounded, (mover->GetCollisionFlags() & kControllerCollisionDown) ? 1 : 0);
    EXPECT_EQ(grounded, 1);
}

} // namespace

namespace
{

// ---- the managed collision object ----

// The module interface of the running engine, for one case.
struct PhysicsModuleForCase
{
    // Tying the interface to an object's lifetime means it is also destroyed when a failed ASSERT
    // returns from the test early.
    PhysicsModuleForCase() { CreatePhysicsModuleInterface(); }
    ~PhysicsModuleForCase() { DestroyPhysicsModuleInterface(); }
};

// The managed collision class's fields: two vectors (three floats each) and
// three references; the contact point's nine floats.
void DeclareCollisionFields(ScriptTestRuntime& runtime, ScriptClass* collisionClass, ScriptClass* contactClass)
{
    // The order matters. Each constant names the first float of a vector, and the two names after
    // it supply y and z; ReadField copies 12 bytes from the first offset and relies on the other
    // two following directly.
    for (const char* name : {kCollisionImpulseField, "iy", "iz", kCollisionRelativeVelocityField, "vy", "vz"})
        runtime.Control().AddField(collisionClass, name, runtime.CoreType("Single"), 0);
    for (const char* name : {kCollisionBodyField, kCollisionColliderField, kCollisionContactsField})
        runtime.Control().AddField(collisionClass, name, runtime.CoreType("Object"), 0);
    // Nine 4-byte fields make a 36-byte element. The two collider slots are declared as floats as
    // well, though the test reads an instance id from the native view of the element; their width
    // is what counts.
    for (const char* name : {"px", "py", "pz", "nx", "ny", "nz", "this", "other", "separation"})
        runtime.Control().AddField(contactClass, name, runtime.CoreType("Single"), 0);
}

template <class T> void ReadField(ScriptObject* object, ScriptClass* klass, const char* field, T& value)
{
    // Copies sizeof(T) bytes from the field's offset and ignores its declared type, so a Vector3
    // can be read from three adjacent floats. The object must be non-null and of the given class,
    // and the field must exist.
    std::memcpy(&value, reinterpret_cast<const char*>(object) + GetScriptFieldOffset(FindScriptField(klass, field)),
                sizeof value);
}

// What one receiver reads of its managed collision.
struct SeenCollision
{
    Vector3 impulse, velocity;
    ScriptObject* body = nullptr;
    ScriptObject* collider = nullptr;
    // Stays 0 both when the contacts reference is null and when the array is empty; lastContact is
    // then left zeroed.
    uint32_t contactCount = 0;
    ScriptContactPoint lastContact{};
};

SeenCollision Read(ScriptObject* collision, ScriptClass* collisionClass)
{
    SeenCollision seen;
    ScriptObject* contacts = nullptr;
    ReadField(collision, collisionClass, kCollisionImpulseField, seen.impulse);
    ReadField(collision, collisionClass, kCollisionRelativeVelocityField, seen.velocity);
    ReadField(collision, collisionClass, kCollisionBodyField, seen.body);
    ReadField(collision, collisionClass, kCollisionColliderField, seen.collider);
    ReadField(collision, collisionClass, kCollisionContactsField, contacts);
    if (contacts)
    {
        seen.contactCount = GetScriptArrayLength(contacts);
        // The count is unsigned, so count - 1 on an empty array would wrap to 4294967295 and
        // address memory far outside it.
        if (seen.contactCount > 0)
            seen.lastContact = *static_cast<const ScriptContactPoint*>(
                ScriptArrayElementAddress(contacts, seen.contactCount - 1, sizeof(ScriptContactPoint)));
    }
    return seen;
}

// A body falling onto a static box, as the contact report gives it: two
// points, and the velocity of party 0 minus that of party 1.
CollisionRecord FallOnto(PhysicsBody* body, Collider* bodyCollider, Collider* ground)
{
    // body1 is not assigned because the ground has no body, and side is left for the caller or the
    // manager to set.
    CollisionRecord record;
    record.events = kPhysicsPairTouchFound;
    record.body0 = body;
    record.collider0 = bodyCollider;
    record.collider1 = ground;
    record.totalImpulse = Vector3(1, 2, 3);
    record.relativeVelocity = Vector3(0, -4, 0);
    ContactPoint point;
    point.collider0 = bodyCollider;
    point.collider1 = ground;
    point.point = Vector3(0, 0.5f, 0);
    point.normal = Vector3(0, 1, 0);
    point.separation = -0.01f;
    // The same point is added twice, which lets a test tell a full copy of the contacts from a
    // copy of the first one alone.
    record.contacts.PushBack(point);
    record.contacts.PushBack(point);
    return record;
}

// Each receiver's side as the conversion gives it: the other party's body and
// collider, the velocity and the normals turned to the receiver. The
// conversion is reached directly and through the module interface that the
// script component calls for a collision message.
TEST_F(PhysicsBindingsTest, ACollisionRecordBecomesAManagedObjectSeenFromItsSide)
{
    // The fields must exist before the first conversion, since both the reads here and the
    // filled-in object depend on their offsets.
    DeclareCollisionFields(runtime, collisionClass, contactClass);
    PhysicsModuleForCase module;
    ASSERT_NE(GetPhysicsModule(), nullptr);

    Entity* first = BodyAt(Vector3(0, 5, 0));
    BoxCollider* ground = StaticBoxAt(Vector3(0, 0, 0));
    CollisionRecord record = FallOnto(Of<PhysicsBody>(first), Of<SphereCollider>(first), ground);

    // The lambdas capture the record by reference, so the side set inside the loop is seen by the
    // next conversion.
    const std::vector<std::pair<const char*, std::function<ScriptObject*()>>> conversions = {
        {"MakeScriptCollision", [&] { return MakeScriptCollision(record); }},
        {"the module interface",
         [&] { return GetPhysicsModule()->BuildScriptCollision(reinterpret_cast<uintptr_t>(&record)); }},
    };
    for (const auto& [through, convert] : conversions)
    {
        // The side is the receiver's own index: with side 1 the receiver is the ground, and the
        // other party is the falling body.
        for (uint8_t side : {uint8_t(0), uint8_t(1)})
        {
            record.side = side;
            ScriptObject* collision = nullptr;
            // The explicit capture of convert is needed because C++17 does not let a lambda
            // capture a structured binding by default.
            runtime.CallAsManaged([&, &convert = convert] { collision = convert(); });
            ASSERT_NE(collision, nullptr) << through;
            const SeenCollision seen = Read(collision, collisionClass);
            // The impulse is the same from both sides, unlike the velocity and the normals.
            EXPECT_EQ(seen.impulse.z, 3.0f) << through;
            // The record holds party 0 minus party 1, here -4. The ground, as party 1, sees that
            // value as it is; the body, as party 0, sees it negated to 4.
            EXPECT_EQ(seen.velocity.y, side == 1 ? -4.0f : 4.0f) << through;
            EXPECT_EQ(seen.body, side == 1 ? Wrap(record.body0) : nullptr) << through;
            EXPECT_EQ(seen.collider, side == 1 ? Wrap(record.collider0) : Wrap(ground)) << through;
            ASSERT_EQ(seen.contactCount, 2u) << through;
            EXPECT_EQ(seen.lastContact.normal.y, side == 1 ? 1.0f : -1.0f) << through;
            EXPECT_EQ(seen.lastContact.otherCollider,
                      side == 1 ? record.collider0->GetInstanceId() : ground->GetInstanceId())
                << through;
        }
    }
    EXPECT_EQ(GetPhysicsModule()->BuildScriptCollision(0), nullptr) << "no record";
}

// ---- a script receiving a collision message ----

SeenCollision s_Received;
// Shared by every case in the process, so SetUp puts it back to zero.
int s_Deliveries = 0;
// TakeCollision needs this class to find field offsets, so it must be set before a message is
// delivered.
ScriptClass* s_ReceivedClass = nullptr;

// The script method reads its argument while it runs: the record is seen from
// this receiver's side only during the delivery.
ScriptObject* TakeCollision(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    ++s_Deliveries;
    // A reference-type argument arrives as the object pointer itself, unlike a float, which
    // arrives as a pointer to its value.
    auto* collision = static_cast<ScriptObject*>(arguments[0]);
    // A null argument still counts as a delivery but is recorded as an empty collision, so it
    // appears as failed expectations instead of a crash.
    s_Received = collision ? Read(collision, s_ReceivedClass) : SeenCollision{};
    return nullptr;
}

// The manager's collision messages delivered to a script component (the
// message carries the registry's default-handler bit), so the whole road runs:
// manager, entity, script component, module interface, managed collision.
class PhysicsCollisionMessageTest : public PhysicsBindingsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kCollisionBeganMessage.flags & kMessageDefaultHandled);
        PhysicsBindingsTest::SetUp();
        CreatePhysicsModuleInterface();
        s_Received = SeenCollision{};
        s_Deliveries = 0;
        s_ReceivedClass = collisionClass;
    }
    void TearDown() override
    {
        // Scripted entities go before the scripts close: their components hold the class records.
        for (Entity* entity : scripted)
            DestroyEntityWithComponents(entity);
        // The module interface stays up until the base fixture has been torn down.
        PhysicsBindingsTest::TearDown();
        DestroyPhysicsModuleInterface();
        s_ReceivedClass = nullptr;
    }
    void RegisterMoreHandlers() override
    {
        // The base fixture's handlers are kept, and the script component's class is registered on
        // top of them so that Add can create one.
        PhysicsBindingsTest::RegisterMoreHandlers();
        ScriptComponent::InitClass();
    }
    // Entities that TearDown destroys itself. Tests add an entity here before giving it a script,
    // so an ASSERT that ends the test early still leaves it to be cleaned up.
    std::vector<Entity*> scripted;
};

TEST_F(PhysicsCollisionMessageTest, AScriptOnTheBodyReceivesTheCollisionFromItsSide)
{
    DeclareCollisionFields(runtime, collisionClass, contactClass);
    ScriptClass* behaviour = runtime.Api().FindClass(engine, kEngineScriptNamespace, "ScriptBehaviour");
    ASSERT_NE(behaviour, nullptr);
    ScriptClass* listener = runtime.Class(runtime.Image("Game"), "Game", "Listener", behaviour);
    // The method takes the message's own name and a collision parameter; that pairing is what lets
    // the component match the message to it.
    runtime.Method(listener, kCollisionBeganMessage.name, {runtime.TypeOf(collisionClass)}, &TakeCollision);

    Entity* falling = BodyAt(Vector3(0, 5, 0));
    BoxCollider* ground = StaticBoxAt(Vector3(0, 0, 0));
    scripted.push_back(falling);
    auto* script = Add<ScriptComponent>(falling);
    // Capturing starts before the class is set, because setting it is the moment at which a method
    // with an unsuitable signature would be logged.
    LogCapture log;
    script->SetScriptClass(listener, nullptr);
    ASSERT_TRUE(script->IsInstanceAlive());
    EXPECT_TRUE(LogCapture::Records().empty()) << "the message method is accepted";
    // The script's method is what makes physics report the body's touches at all (the mask is
    // gathered when the component wakes).
    falling->UpdateMessageMask();
    EXPECT_TRUE(falling->GetMessageMask() & 2u);
    PhysicsShape* shape = Of<SphereCollider>(falling)->GetShape();
    ASSERT_NE(shape, nullptr);
    // The pair flags lie above the low 8 bits of word0, so the shift drops those bits before the
    // comparison.
    EXPECT_EQ(shape->GetSimulationFilterData().word0 >> 8, kPairFlagsTouchFoundLost);

    // The record is queued by hand, so delivery is tested without a simulation step having to
    // produce a real contact.
    m_Manager->collisionRecords.push_back(FallOnto(Of<PhysicsBody>(falling), Of<SphereCollider>(falling), ground));
    runtime.CallAsManaged([&] { m_Manager->SendCollisionMessages(); });
    ASSERT_EQ(s_Deliveries, 1) << "once, to the body's entity; the ground has no script";
    // The body is party 0: the other party is the ground, with no body.
    EXPECT_EQ(s_Received.body, nullptr);
    EXPECT_EQ(s_Received.collider, Wrap(ground));
    // The queued velocity of -4 reaches the body, party 0, as +4, and the normal is turned in the
    // same way.
    EXPECT_EQ(s_Received.velocity.y, 4.0f);
    EXPECT_EQ(s_Received.impulse.z, 3.0f);
    ASSERT_EQ(s_Received.contactCount, 2u);
    EXPECT_EQ(s_Received.lastContact.normal.y, -1.0f);
    EXPECT_EQ(s_Received.lastContact.otherCollider, ground->GetInstanceId());
    // Sending empties the queue; a record left behind would be delivered again by the next send.
    EXPECT_TRUE(m_Manager->collisionRecords.empty());
}

int s_Rendered = 0;

ScriptObject* TakeWillRender(ScriptObject*, void**, void*, ScriptObject**)
{
    ++s_Rendered;
    return nullptr;
}

// A live component given a class listens at once: the entity's mask (which
// physics and the camera read to decide whether to report at all) follows the
// class, and the camera's visibility message is the one behind the 0x10 bit.
TEST_F(PhysicsCollisionMessageTest, ALiveScriptGivenAClassRaisesTheEntityMaskBitsItsMethodsAskFor)
{
    ScriptClass* behaviour = runtime.Api().FindClass(engine, kEngineScriptNamespace, "ScriptBehaviour");
    ASSERT_NE(behaviour, nullptr);
    ScriptClass* contacts = runtime.Class(runtime.Image("Game"), "Game", "Contacts", behaviour);
    runtime.Method(contacts, kCollisionBeganMessage.name, {runtime.TypeOf(collisionClass)}, &TakeCollision);
    ScriptClass* watcher = runtime.Class(runtime.Image("Game"), "Game", "Watcher", behaviour);
    runtime.Method(watcher, kWillRenderObjectMessage.name, {}, &TakeWillRender);

    Entity* falling = BodyAt(Vector3(0, 5, 0));
    scripted.push_back(falling);
    auto* script = Add<ScriptComponent>(falling);
    falling->UpdateMessageMask();
    // The baseline: with no class set, neither bit is up, so the bits seen later must come from
    // the classes' methods.
    ASSERT_EQ(falling->GetMessageMask() & (2u | kVisibilityMessageMaskBit), 0u);

    // UpdateMessageMask is deliberately not called after this, as setting the class on a live
    // component has to refresh the mask by itself.
    script->SetScriptClass(contacts, nullptr);
    ASSERT_TRUE(script->IsInstanceAlive());
    EXPECT_EQ(falling->GetMessageMask() & 2u, 2u);
    PhysicsShape* shape = Of<SphereCollider>(falling)->GetShape();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetSimulationFilterData().word0 >> 8, kPairFlagsTouchFoundLost) << "physics was told";

    // The mask must be computed afresh for the new class. Merely adding bits would leave 2u set
    // although Watcher has no contact method.
    script->SetScriptClass(watcher, nullptr);
    ASSERT_TRUE(script->IsInstanceAlive());
    EXPECT_EQ(falling->GetMessageMask() & 2u, 0u) << "the contact method left with the old class";
    EXPECT_EQ(falling->GetMessageMask() & kVisibilityMessageMaskBit, kVisibilityMessageMaskBit);
    // This counter is not reset by SetUp, so it is cleared right before the message that should
    // raise it to 1.
    s_Rendered = 0;
    MessageData data;
    runtime.CallAsManaged([&] { script->SendMessageToEntity(kWillRenderObjectMessage, data); });
    EXPECT_EQ(s_Rendered, 1);
}


std::vector<ScriptObject*> s_Hits;

ScriptObject* TakeHit(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    // Keeps the hit object itself; its fields are read after the move has returned.
    s_Hits.push_back(static_cast<ScriptObject*>(arguments[0]));
    return nullptr;
}

// A mover's hits reach a script as managed hit objects: the mover's and the
// touched collider's wrappers, the point, normal and move.
TEST_F(PhysicsCollisionMessageTest, AMoverHitReachesAScriptAsTheManagedHitObject)
{
    ScriptClass* hitReport = runtime.Api().FindClass(engine, kEngineScriptNamespace, kMoverHitScriptClass);
    ASSERT_NE(hitReport, nullptr);
    for (const char* name : {"controller", "collider"})
        runtime.Control().AddField(hitReport, name, runtime.CoreType("Object"), 0);
    // Each vector is again three floats in a row, with the first carrying the vector's name, so
    // that "normal" can be read as a whole Vector3.
    for (const char* name : {"point", "py", "pz", "normal", "ny", "nz", "moveDirection", "dy", "dz", "moveLength"})
        runtime.Control().AddField(hitReport, name, runtime.CoreType("Single"), 0);
    ScriptClass* behaviour = runtime.Api().FindClass(engine, kEngineScriptNamespace, "ScriptBehaviour");
    ScriptClass* listener = runtime.Class(runtime.Image("Game"), "Game", "HitListener", behaviour);
    runtime.Method(listener, kControllerHitMessage.name, {runtime.TypeOf(hitReport)}, &TakeHit);
    InstallFrameTime();

    // The wall is 1 wide and centred at x = 3, so its near face is at x = 2.5. A move of 3 from x
    // = 0 cannot finish without touching it.
    BoxCollider* wall = StaticBoxAt(Vector3(3, 1, 0), Vector3(1, 4, 4));
    Entity* entity = MakeNode();
    TransformOf(entity)->SetWorldPosition(Vector3(0, 1.1f, 0));
    auto* mover = Add<CharacterMover>(entity);
    scripted.push_back(entity);
    auto* script = Add<ScriptComponent>(entity);
    LogCapture log;
    script->SetScriptClass(listener, nullptr);
    ASSERT_TRUE(script->IsInstanceAlive());
    EXPECT_TRUE(LogCapture::Records().empty()) << "the method taking the hit object is accepted";

    // SetUp does not clear this list, so hits from another case are dropped before the move.
    s_Hits.clear();
    // The hit message runs the script method during Move itself, so the whole move is made as a
    // managed call.
    runtime.CallAsManaged([&] { mover->Move(Vector3(3, 0, 0)); });
    ASSERT_EQ(s_Hits.size(), 1u);
    ScriptObject* hit = s_Hits[0];
    ASSERT_NE(hit, nullptr);
    ScriptObject* controller = nullptr;
    ScriptObject* collider = nullptr;
    Vector3 normal;
    float length = 0.0f;
    ReadField(hit, hitReport, "controller", controller);
    ReadField(hit, hitReport, "collider", collider);
    ReadField(hit, hitReport, "normal", normal);
    ReadField(hit, hitReport, "moveLength", length);
    EXPECT_EQ(controller, Wrap(mover));
    EXPECT_EQ(collider, Wrap(wall));
    // The normal points from the wall back towards the mover, which is -X for a move along +X.
    EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
    EXPECT_GT(length, 0.0f);
}


std::vector<float> s_BreakForces;

ScriptObject* TakeBreakForce(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    float force = 0.0f;
    // A value-type argument arrives as a pointer to its data, so the float is copied out of
    // arguments[0] rather than cast from it.
    std::memcpy(&force, arguments[0], sizeof force);
    s_BreakForces.push_back(force);
    return nullptr;
}

// A broken joint's message carries the force as a float, which a script method
// taking one receives.
TEST_F(PhysicsCollisionMessageTest, ABrokenJointTellsAScriptItsBreakForce)
{
    ScriptClass* behaviour = runtime.Api().FindClass(engine, kEngineScriptNamespace, "ScriptBehaviour");
    ScriptClass* listener = runtime.Class(runtime.Image("Game"), "Game", "BreakListener", behaviour);
    runtime.Method(listener, kJointBrokenMessage.name, {runtime.CoreType("Single")}, &TakeBreakForce);
    Entity* entity = BodyAt(Vector3(0, 0, 0));
    auto* joint = Add<FixedJoint>(entity);
    scripted.push_back(entity);
    auto* script = Add<ScriptComponent>(entity);
    LogCapture log;
    script->SetScriptClass(listener, nullptr);
    ASSERT_TRUE(script->IsInstanceAlive());
    EXPECT_TRUE(LogCapture::Records().empty()) << "the method taking the force is accepted";

    s_BreakForces.clear();
    // The joint is queued by id as if it had just broken, so no real force is needed to break it;
    // the manager finds the joint from the id when it processes the list.
    m_Manager->brokenJoints.push_back(joint->GetInstanceId());
    runtime.CallAsManaged([&] { m_Manager->ProcessBrokenJoints(); });
    ASSERT_EQ(s_BreakForces.size(), 1u);
    EXPECT_EQ(s_BreakForces[0], 0.0f) << "a joint the engine never loaded holds no force";
}

} // namespace
