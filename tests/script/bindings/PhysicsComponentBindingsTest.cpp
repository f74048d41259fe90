/*
 * Runs the script-facing physics functions against real engine objects and checks both the value
 * handed back to script and the state left on the component. Some functions are looked up by their
 * registered name through Bound, others are called directly. Calls run inside Raised or
 * runtime.CallAsManaged, so results go to captured locals and are checked after the call returns.
 * Many of those locals start with a value the binding must not leave behind, which makes a
 * function that writes nothing fail.
 */
#include "PhysicsBindingsFixture.h"

#include "gfx/mesh/Mesh.h"
#include "physics/PhysicsScriptCollision.h"
#include "script/bindings/ColliderBindings.h"
#include "script/bindings/JointBindings.h"
#include "script/bridge/ScriptArrays.h"

#include <cmath>
#include <cstring>

namespace
{

// Compares raw bytes instead of using operator==, so 0.0f and -0.0f differ and a NaN equals an
// identical NaN. Padding bytes would be compared too, so T should be a plain record of packed
// fields.
template <class T> bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

Quaternion QuarterTurnAboutX(float sign)
{
    // A quaternion holds the half angle: pi/4 here gives sin = cos = 0.7071, which is a turn of 90
    // degrees. A sign of -1 negates the sine alone, giving -90 degrees.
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
    EXPECT_EQ(Raised(
                  [&]
                  {
                      set(self, Wrap(Of<PhysicsBody>(other)));
                      partner = get(self);
                  }),
              kNoRaise);
    // The joint keeps its partner as an instance id, so the getter has to turn that id back into
    // the object's wrapper. Comparing with Wrap shows that script gets the same wrapper again, not
    // a second one for the same body.
    EXPECT_EQ(joint->GetPartnerBody(), Of<PhysicsBody>(other)->GetInstanceId());
    EXPECT_EQ(partner, Wrap(Of<PhysicsBody>(other)));
    ASSERT_NE(joint->GetSdkJoint(), nullptr);
    PhysicsActor *a0 = nullptr, *a1 = nullptr;
    // The partner is the second actor of the engine joint. Checking it shows that the setter
    // reached the engine and did not just store an id.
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
    // The engine joint is fetched again instead of being kept from above, so the check holds
    // whether or not clearing the partner replaces it.
    ASSERT_NE(joint->GetSdkJoint(), nullptr);
    joint->GetSdkJoint()->GetActors(a0, a1);
    EXPECT_EQ(a1, nullptr) << "held to the world";
}

TEST_F(PhysicsBindingsTest, TheHingeAngleIsZeroWithoutAnEngineJointAndSignedDegreesWithOne)
{
    auto get = Bound<float (*)(ScriptObject*)>("HingeJoint::GetAngle");
    auto force = Bound<void (*)(ScriptObject*, Vector3*)>("Joint::GetCurrentForce");
    auto torque = Bound<void (*)(ScriptObject*, Vector3*)>("Joint::GetCurrentTorque");
    Entity* inactive = MakeNode(nullptr, false);
    Add<PhysicsBody>(inactive);
    auto* idle = Add<HingeJoint>(inactive);
    // The rest of this half depends on the joint having no engine counterpart, which is why the
    // entity was made inactive.
    ASSERT_EQ(idle->GetSdkJoint(), nullptr);
    // Starting values that are not zero: the getters must write zeros themselves when there is no
    // engine joint, not just return early.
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
    // Both directions are needed, since a getter that returned the unsigned size of the turn would
    // pass with +90 alone.
    for (const auto& [sign, expected] : std::vector<std::pair<float, float>>{{1.0f, 90.0f}, {-1.0f, -90.0f}})
    {
        // The actor is turned in place: the position repeats the one the body was made with, so
        // only the rotation changes. No simulation step follows, so the angle has to come from the
        // poses as they stand at the call.
        Of<PhysicsBody>(own)->GetActor()->SetGlobalPose(
            PhysicsPose{QuarterTurnAboutX(sign), Vector3(0, 5, 0)}, true);
        runtime.CallAsManaged([&] { angle = get(Wrap(hinge)); });
        EXPECT_NEAR(angle, expected, 1e-3f);
    }
}

TEST_F(PhysicsBindingsTest, JointRecordsRoundTripThroughTheirClamps)
{
    Entity* own = BodyAt(Vector3(0, 5, 0));
    auto* hinge = Add<HingeJoint>(own);
    auto* swing = MakeLoose<SwingTwistJoint>();
    auto* six = MakeLoose<SixAxisJoint>();

    // The inputs include negative and very large numbers, so that the clamps have something to
    // change. A record that was already in range would round trip even if the setter skipped its
    // clamp.
    const HingeLimitSettings limits{-400.0f, 400.0f, 3.0f, -1.0f, -2.0f};
    HingeLimitSettings limitsOut{};
    const HingeDriveSettings drive{90.0f, -5.0f, 7};
    HingeDriveSettings driveOut{};
    const JointLimitSettings twist{-300.0f, 2.0f, -1.0f};
    JointLimitSettings twistOut{}, coneOut{};
    const JointSpringSettings spring{-3.0f, 4.0f};
    JointSpringSettings springOut{};
    const JointDriveSettings sixDrive{-1.0f, 2.0f, -3.0f};
    JointDriveSettings sixDriveOut{};
    // Already of unit length, as 0.36 + 0.64 = 1.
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
                      // The same input goes through the twist and the cone setter. The results are
                      // held to two different clamps below, so a setter that used the other one's
                      // rule is caught wherever those rules differ for this record.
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
    // The expected values come from the engine's own clamp functions, so this test follows a
    // change to the ranges. What it pins down is that the binding applies them and that the getter
    // returns the clamped record.
    EXPECT_TRUE(SameBits(limitsOut, ClampHingeLimits(limits)));
    EXPECT_FALSE(SameBits(limitsOut, limits)) << "clamped";
    EXPECT_TRUE(SameBits(driveOut, ClampHingeDrive(drive)));
    EXPECT_TRUE(SameBits(twistOut, ClampTwistLimit(twist)));
    EXPECT_TRUE(SameBits(coneOut, ClampConeLimit(twist)));
    EXPECT_TRUE(SameBits(springOut, ClampJointSpring(spring)));
    // Here the getter is compared with the joint's stored field, which alone says nothing about
    // the range. The check on driveStiffness adds the lower bound.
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
            SwingTwistJoint_SetProjectionAngularTolerance(Wrap(swing), 500.0f);
            tolerance = SwingTwistJoint_GetProjectionAngularTolerance(Wrap(swing));
        });
    EXPECT_EQ(motion, six->motionTwist);
    // Agreement with the joint shows only that both read the same field, so the upper bound is
    // checked on its own.
    EXPECT_EQ(tolerance, swing->GetProjectionAngularTolerance());
    EXPECT_LE(tolerance, kJointMaximumProjectionAngle);
}

TEST_F(PhysicsBindingsTest, ForceApplierVectorsAreStoredAndReadBitForBit)
{
    auto* applier = MakeLoose<ForceApplier>();
    ScriptObject* self = Wrap(applier);
    // Values that arithmetic on the way would disturb: 0.1 has no exact float form, the second is
    // the lowest finite float, and the third is the smallest positive normal one. Doubling the
    // second would overflow and halving the third would leave the normal range.
    const Vector3 odd(0.1f, -3.4028235e38f, 1.17549435e-38f);
    struct Row
    {
        const char* setter;
        const char* getter;
        // The member pointer ties a pair of names to the field they must use. A setter and getter
        // both wired to the same wrong field would agree with each other, and only the direct read
        // of the field reveals it.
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
    ASSERT_EQ(idle->GetShape(), nullptr);
    const Ray down(Vector3(0, 5, 0), Vector3(0, -1, 0));
    ScriptQueryHit hit{};
    // Filled in beforehand so that the null seen after the miss proves the binding cleared the
    // hit, and did not leave an old collider for script to read.
    hit.collider = Wrap(idle);
    uint8_t found = 9;
    EXPECT_EQ(Raised([&] { found = ray(Wrap(idle), &down, &hit, 100.0f); }), kNoRaise);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(hit.collider, nullptr);

    // The box is 2 units high and centred on the origin, so its top is at y = 1. A ray going down
    // from y = 5 meets it after 4 units, on a face whose normal points up.
    BoxCollider* box = StaticBoxAt(Vector3(0, 0, 0), Vector3(2, 2, 2));
    EXPECT_EQ(Raised([&] { found = ray(Wrap(box), &down, &hit, 100.0f); }), kNoRaise);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(hit.collider, Wrap(box));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-4f);
    // The same ray with a reach of 3 stops at y = 2, one unit above the box.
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
                      // The first call finds a shared material and must give the collider one of
                      // its own. The second must recognise that one and return it, or every read
                      // from script would make another material.
                      first = instance(Wrap(box));
                      second = instance(Wrap(box));
                  }),
              kNoRaise);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    auto* own = static_cast<SurfaceMaterial*>(GetScriptWrapperTarget(first));
    EXPECT_NE(own, shared);
    EXPECT_EQ(box->GetMaterial(), own->GetInstanceId()) << "stored on the collider the first time";
    // The owner id ties the new material to this collider, and tells it apart from a shared one.
    EXPECT_EQ(own->GetInstanceOwner(), box->GetInstanceId());
    // The binding made this material, not the test, so it is entered by hand in the fixture's map
    // under its id.
    m_Loose[own] = own->GetInstanceId();

    EXPECT_EQ(
        Raised(
            [&]
            { Bound<void (*)(ScriptObject*, ScriptObject*)>("Collider::SetMaterial")(Wrap(box), nullptr); }),
        kNoRaise);
    // Id 0 stands for no material, so a null from script drops the collider's own instance as
    // well.
    EXPECT_EQ(box->GetMaterial(), 0);
}

TEST_F(PhysicsBindingsTest, AttachedBodiesAndMeshesAreResolvedAndWrapped)
{
    auto attached = Bound<ScriptObject* (*)(ScriptObject*)>("Collider::GetAttachedBody");
    BoxCollider* still = StaticBoxAt(Vector3(0, 0, 0));
    Entity* moving = BodyAt(Vector3(0, 5, 0));
    // Begins as a real wrapper, so the null expected below can only come from the call.
    ScriptObject* none = Wrap(still);
    ScriptObject* body = nullptr;
    EXPECT_EQ(Raised(
                  [&]
                  {
                      none = attached(Wrap(still));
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
    // The collider stores the mesh by id, and the getter finds the object again from that id
    // before wrapping it.
    EXPECT_EQ(meshCollider->GetMesh(), mesh->GetInstanceId());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read, Wrap(mesh));
    runtime.CallAsManaged(
        [&]
        {
            MeshCollider_SetMesh(Wrap(meshCollider), nullptr);
            read = MeshCollider_GetMesh(Wrap(meshCollider));
        });
    // The variable still held the mesh's wrapper from the earlier read, so a null here is a real
    // answer.
    EXPECT_EQ(read, nullptr);
}

TEST_F(PhysicsBindingsTest, TheMoverAnswersItsMovesFlagsAndTheGroundedBit)
{
    InstallFrameTime();
    // A slab 1 unit thick centred at y = -0.5, which puts its top at y = 0. The mover starts at
    // 1.5 and is told to fall 2, which would take it to -0.5 if nothing stopped it, so the move
    // must end in contact below.
    StaticBoxAt(Vector3(0, -0.5f, 0), Vector3(20, 1, 20));
    Entity* entity = MakeNode();
    TransformOf(entity)->SetWorldPosition(Vector3(0, 1.5f, 0));
    auto* mover = Add<CharacterMover>(entity);
    ScriptObject* self = Wrap(mover);
    const Vector3 fall(0, -2, 0), sideways(1, 0, 0);
    int32_t flags = -1;
    int32_t stored = -1;
    uint8_t grounded = 9, onGround = 9;
    EXPECT_EQ(Raised(
                  [&]
                  {
                      flags = CharacterMover_Move(self, &fall);
                      stored = CharacterMover_GetCollisionFlags(self);
                      onGround = CharacterMover_IsOnGround(self);
                  }),
              kNoRaise);
    EXPECT_TRUE(flags & int32_t(kControllerCollisionDown));
    // The move's return value is also kept on the mover, so script can ask for it later without
    // moving again.
    EXPECT_EQ(stored, flags);
    EXPECT_EQ(onGround, 1);
    // The motion passed in has no downward part, so the contact with the floor has to come from
    // the gravity that this call adds.
    EXPECT_EQ(Raised([&] { grounded = CharacterMover_MoveWithGravity(self, &sideways); }), kNoRaise);
    // The answer is the down bit reduced to 0 or 1, not the raw mask. This line would also accept
    // a mover in the air, hence the fixed 1 on the next check.
    EXPECT_EQ(grounded, (mover->GetCollisionFlags() & kControllerCollisionDown) ? 1 : 0);
    EXPECT_EQ(grounded, 1);
}

} // namespace

namespace
{

// ---- the managed collision object ----

TEST_F(PhysicsBindingsTest, ACollisionRecordBecomesAManagedObjectSeenFromItsSide)
{
    // The managed class's fields: two vectors (three floats each) and three references.
    for (const char* name : {kCollisionImpulseField, "iy", "iz", kCollisionRelativeVelocityField, "vy", "vz"})
        runtime.Control().AddField(collisionClass, name, runtime.CoreType("Single"), 0);
    for (const char* name : {kCollisionBodyField, kCollisionColliderField, kCollisionContactsField})
        runtime.Control().AddField(collisionClass, name, runtime.CoreType("Object"), 0);
    // Contacts are read back through ScriptContactPoint, so the order and width of these fields
    // must match that struct. The two collider ids are declared as Single because only their size
    // counts here.
    for (const char* name : {"px", "py", "pz", "nx", "ny", "nz", "this", "other", "separation"})
        runtime.Control().AddField(contactClass, name, runtime.CoreType("Single"), 0);

    Entity* first = BodyAt(Vector3(0, 5, 0));
    BoxCollider* ground = StaticBoxAt(Vector3(0, 0, 0));
    CollisionRecord record;
    // The record has a body for the first party only. The second is static, which is what makes
    // the body null when seen from side 0.
    record.body0 = Of<PhysicsBody>(first);
    record.collider0 = Of<SphereCollider>(first);
    record.collider1 = ground;
    record.totalImpulse = Vector3(1, 2, 3);
    record.relativeVelocity = Vector3(0, -4, 0);
    ContactPoint point;
    point.collider0 = record.collider0;
    point.collider1 = ground;
    point.point = Vector3(0, 0.5f, 0);
    point.normal = Vector3(0, 1, 0);
    point.separation = -0.01f;
    record.contacts.PushBack(point);
    // The same point goes in twice so that the array has a second element, which a wrong element
    // size would misplace.
    record.contacts.PushBack(point);

    // Copies as many bytes as the target holds, starting at the named field. For a Vector3 that
    // covers the named field and the two after it, so x, y and z must lie next to each other.
    auto read = [](ScriptObject* object, ScriptClass* klass, const char* field, auto& value)
    {
        std::memcpy(&value,
                    reinterpret_cast<const char*>(object) +
                        GetScriptFieldOffset(FindScriptField(klass, field)),
                    sizeof value);
    };
    for (uint8_t side : {uint8_t(0), uint8_t(1)})
    {
        // The side picks whose view the object gives. Side 1 is shown party 0 as the other one,
        // with vectors as recorded: velocity y -4, normal y 1. Side 0 is shown the ground and both
        // are negated: 4 and -1.
        record.side = side;
        ScriptObject* collision = nullptr;
        runtime.CallAsManaged([&] { collision = MakeScriptCollision(record); });
        ASSERT_NE(collision, nullptr);
        Vector3 impulse, velocity;
        ScriptObject *body = nullptr, *collider = nullptr, *contacts = nullptr;
        read(collision, collisionClass, kCollisionImpulseField, impulse);
        read(collision, collisionClass, kCollisionRelativeVelocityField, velocity);
        read(collision, collisionClass, kCollisionBodyField, body);
        read(collision, collisionClass, kCollisionColliderField, collider);
        read(collision, collisionClass, kCollisionContactsField, contacts);
        // The impulse is the same from both sides, unlike the velocity. Reading z also shows that
        // all three floats were copied.
        EXPECT_EQ(impulse.z, 3.0f);
        EXPECT_EQ(velocity.y, side == 1 ? -4.0f : 4.0f);
        EXPECT_EQ(body, side == 1 ? Wrap(record.body0) : nullptr);
        EXPECT_EQ(collider, side == 1 ? Wrap(record.collider0) : Wrap(ground));
        ASSERT_NE(contacts, nullptr);
        ASSERT_EQ(GetScriptArrayLength(contacts), 2u);
        // Element 1 is read instead of 0, since element 0 would look right even with a wrong
        // stride.
        const auto* contact = static_cast<const ScriptContactPoint*>(
            ScriptArrayElementAddress(contacts, 1, sizeof(ScriptContactPoint)));
        EXPECT_EQ(contact->normal.y, side == 1 ? 1.0f : -1.0f);
        EXPECT_EQ(contact->otherCollider,
                  side == 1 ? record.collider0->GetInstanceId() : ground->GetInstanceId());
    }
}

} // namespace
