/*
 * Calls the 2D collider, joint, area and force applier bindings the way managed code would: a test
 * fetches a function pointer by its managed name with Bound, passes wrappers from Wrap as
 * receivers, and then looks at the native object or reads back through a getter binding. Raised
 * turns a managed exception into a pair of type and message, which is compared with kNoRaise when
 * the call should go through. Where a value may be clamped on the way in, a second native object
 * is often driven directly and the two are compared bit for bit. The last test instead feeds a
 * native contact record to the module and reads the managed object it builds by field offset.
 */
#include "Physics2DBindingsFixture.h"

#include "physics2d/Physics2DScriptCollision.h"
#include "object/managed/ScriptClasses.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Compares the raw bytes, so it is stricter than == for floats: 0.0f and -0.0f differ, while two
// NaNs with the same bits match. Padding bytes would count too, which makes it fit for plain
// records of floats such as the settings structs used here.
template <class T> bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Adds helpers that move point lists between native vectors and managed Vector2 arrays, and two
// point lists of different length, so that a count alone tells which list a path holds.
class Physics2DComponentBindingsTest : public Physics2DBindingsTest
{
protected:
    // Makes a managed Vector2 array of the same length and writes the points straight into its
    // element storage. The element size given at creation and the one used for each address must
    // agree, or the points land at the wrong stride. An empty vector gives an array of length 0.
    ScriptObject* Points(const std::vector<Vector2>& points)
    {
        ScriptObject* array = NewScriptArray(CoreScriptClasses().Vector2Class, int32_t(sizeof(Vector2)),
                                             uint32_t(points.size()));
        for (uint32_t i = 0; i < points.size(); ++i)
            *static_cast<Vector2*>(ScriptArrayElementAddress(array, i, int32_t(sizeof(Vector2)))) = points[i];
        return array;
    }
    // The reverse of Points: copies the elements out into a native vector. It takes the array to
    // hold Vector2 elements and does not check the element class.
    static std::vector<Vector2> Read(ScriptObject* array)
    {
        std::vector<Vector2> out;
        for (uint32_t i = 0; i < GetScriptArrayLength(array); ++i)
            out.push_back(
                *static_cast<Vector2*>(ScriptArrayElementAddress(array, i, int32_t(sizeof(Vector2)))));
        return out;
    }
    // Lets a test require that a message names the offending value without fixing the whole
    // wording.
    static bool Contains(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }
    const std::vector<Vector2> triangle = {{0, 0}, {1, 0}, {0, 1}};
    // Five corners in counter-clockwise order, forming a convex outline; beside the three of the
    // triangle they make sums and counts easy to tell apart.
    const std::vector<Vector2> pentagon = {{0, 0}, {2, 0}, {3, 1}, {1, 2}, {-1, 1}};
};

// ---- colliders ----

TEST_F(Physics2DComponentBindingsTest, PolygonPathsAreReadAndWrittenByIndexWithTheIndexChecked)
{
    auto* polygon = Add<PolygonCollider2D>(MakeEntity());
    ScriptObject* self = Wrap(polygon);
    // The signatures follow the managed call: the wrapper of the receiver first, then the path
    // index, then the point array for the setter.
    const auto getPath = Bound<ScriptObject* (*)(ScriptObject*, int32_t)>("PolygonCollider2D::GetPath");
    const auto setPath = Bound<void (*)(ScriptObject*, int32_t, ScriptObject*)>("PolygonCollider2D::SetPath");
    const auto setCount = Bound<void (*)(ScriptObject*, int32_t)>("PolygonCollider2D::SetPathCount");
    const auto getCount = Bound<int32_t (*)(ScriptObject*)>("PolygonCollider2D::GetPathCount");

    // The first path made by writing index 0 of an empty list.
    EXPECT_EQ(Raised([&] { setCount(self, 0); }), kNoRaise);
    // A count of 0 is a valid request, and the points of a collider with no paths come back as an
    // array of length 0 that can still be measured.
    EXPECT_EQ(getCount(self), 0);
    EXPECT_EQ(
        GetScriptArrayLength(Bound<ScriptObject* (*)(ScriptObject*)>("PolygonCollider2D::GetPoints")(self)),
        0u);
    // Index 0 equals the current count here, yet the write is accepted and the count goes from 0
    // to 1.
    EXPECT_EQ(Raised([&] { setPath(self, 0, Points(triangle)); }), kNoRaise);
    EXPECT_EQ(getCount(self), 1);
    EXPECT_FALSE(polygon->fixtures.empty()) << "rebuilt";

    // Growing the count to 2 makes room for index 1 and keeps the triangle at index 0, which is
    // why the total afterwards is 3 + 5 = 8 points.
    EXPECT_EQ(Raised([&] { setCount(self, 2); }), kNoRaise);
    EXPECT_EQ(Raised([&] { setPath(self, 1, Points(pentagon)); }), kNoRaise);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("PolygonCollider2D::GetTotalPointCount")(self), 8);
    ScriptObject* second = nullptr;
    // The array is handed out through the captured variable because Raised itself returns the
    // exception pair, not the result of the call.
    EXPECT_EQ(Raised([&] { second = getPath(self, 1); }), kNoRaise);
    const std::vector<Vector2> read = Read(second);
    // This has to stop the test on a mismatch, since the comparison below reads read.size() points
    // from the pentagon as well.
    ASSERT_EQ(read.size(), pentagon.size());
    EXPECT_TRUE(std::memcmp(read.data(), pentagon.data(), sizeof(Vector2) * read.size()) == 0);

    // Both index errors name the index, each with its own message.
    const auto negative = Raised([&] { getPath(self, -1); });
    // With two paths the valid indices are 0 and 1, so 2 is the first one past the end.
    const auto beyond = Raised([&] { getPath(self, 2); });
    EXPECT_EQ(negative.first, "System.ArgumentException");
    EXPECT_EQ(beyond.first, "System.ArgumentException");
    EXPECT_TRUE(Contains(negative.second, "-1")) << negative.second;
    EXPECT_TRUE(Contains(beyond.second, "2")) << beyond.second;
    EXPECT_NE(negative.second, beyond.second);
    // The setter's index is checked before its receiver.
    EXPECT_EQ(Raised([&] { setPath(nullptr, -1, nullptr); }).first, "System.ArgumentException");

    // A negative count is refused and changes nothing.
    const auto refused = Raised([&] { setCount(self, -3); });
    EXPECT_EQ(refused.first, "System.ArgumentException");
    EXPECT_TRUE(Contains(refused.second, "-3")) << refused.second;
    // The count is still the 2 set earlier, so the refusal came before any path was dropped.
    EXPECT_EQ(getCount(self), 2);

    // The points replace every path by one.
    EXPECT_EQ(Raised(
                  [&] {
                      Bound<void (*)(ScriptObject*, ScriptObject*)>("PolygonCollider2D::SetPoints")(
                          self, Points(pentagon));
                  }),
              kNoRaise);
    EXPECT_EQ(getCount(self), 1);
    // Five points rather than the earlier eight: the triangle and the old second path are gone,
    // and GetPoints now returns the new pentagon.
    EXPECT_EQ(Read(Bound<ScriptObject* (*)(ScriptObject*)>("PolygonCollider2D::GetPoints")(self)).size(), 5u);
    EXPECT_FALSE(polygon->fixtures.empty());
}

// An open chain of n points has n - 1 edges, so the pentagon's five points give four edges and no
// closing one. A single point makes no edge and is refused with a log record instead of an
// exception, leaving the previous points in place.
TEST_F(Physics2DComponentBindingsTest, EdgeChainsCountEdgesRefuseOnePointAndResetThroughTheVirtualReset)
{
    auto* chain = Add<EdgeChainCollider2D>(MakeEntity());
    ScriptObject* self = Wrap(chain);
    const auto setPoints = Bound<void (*)(ScriptObject*, ScriptObject*)>("EdgeChainCollider2D::SetPoints");
    setPoints(self, Points(pentagon));
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("EdgeChainCollider2D::GetPointCount")(self), 5);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("EdgeChainCollider2D::GetEdgeCount")(self), 4);
    {
        // The capture lives in its own block, so it covers the refused call and ends before the
        // points are read back.
        LogCapture log;
        EXPECT_EQ(Raised([&] { setPoints(self, Points({{9, 9}})); }), kNoRaise);
        // The size is asserted before the first record is indexed; one refused call must log
        // exactly once.
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kEdgeChainTooFewPointsLine);
    }
    const std::vector<Vector2> kept =
        Read(Bound<ScriptObject* (*)(ScriptObject*)>("EdgeChainCollider2D::GetPoints")(self));
    ASSERT_EQ(kept.size(), 5u);
    // The point at index 2 is (3, 1), which shows that the old list survived and was not
    // overwritten by (9, 9).
    EXPECT_TRUE(SameBits(kept[2], pentagon[2]));
    Bound<void (*)(ScriptObject*)>("EdgeChainCollider2D::Reset")(self);
    // The chain held five points before the call, so a size of 2 can only come from Reset having
    // replaced them.
    EXPECT_EQ(chain->GetPoints().size(), 2u) << "the chain's own defaults";
}

// Everything lies on the x axis: the circle at 1, the sibling box at 3 on the same entity, and a
// separate wall at 6. A ray or cast to the right from the circle therefore meets the sibling first
// and the wall second, and the circle itself must not appear.
TEST_F(Physics2DComponentBindingsTest, AColliderRayStartsAtItsOffsetSkipsItselfAndItsCastHonoursSiblings)
{
    Entity* entity = MakeEntity();
    // One body on the entity makes the circle and the box siblings; being kinematic, it is not
    // pulled from its place by gravity.
    Add<Body2D>(entity, [](Body2D* body) { body->motionType = kMotionKinematic; });
    auto* circle =
        Add<CircleCollider2D>(entity, [](CircleCollider2D* c) { c->offset = Vector2(1.0f, 0.0f); });
    auto* sibling = Add<BoxCollider2D>(entity, [](BoxCollider2D* b) { b->offset = Vector2(3.0f, 0.0f); });
    CircleCollider2D* wall = CircleAt(6.0f, 0.0f);
    ScriptObject* self = Wrap(circle);
    const Vector2 right(1.0f, 0.0f);
    // After the receiver come the direction, the result array, the length, the layer mask and the
    // lowest and highest depth.
    const auto raycast =
        Bound<int32_t (*)(ScriptObject*, const Vector2*, ScriptObject*, float, int32_t, float, float)>(
            "Collider2D::Raycast");
    // A null result array gives a count of 0 and no exception, even though there are colliders in
    // the ray's path.
    EXPECT_EQ(raycast(self, &right, nullptr, 20.0f, -1, -1000.0f, 1000.0f), 0);
    // Four slots for two expected hits, so the returned count reflects what was hit and not the
    // length of the array.
    ScriptObject* hits = HitArray(4);
    ASSERT_EQ(raycast(self, &right, hits, 20.0f, -1, -1000.0f, 1000.0f), 2)
        << "the sibling and the wall, not itself";
    EXPECT_EQ(HitAt(hits, 0).collider, Wrap(sibling));
    // A ray from the entity's origin at x 0 would give 2.5 instead, so the distance tells the two
    // starting points apart.
    EXPECT_NEAR(HitAt(hits, 0).distance, 1.5f, 1e-3f) << "from the offset: x 1 to the box's face at 2.5";
    EXPECT_EQ(HitAt(hits, 1).collider, Wrap(wall));

    const auto cast =
        Bound<int32_t (*)(ScriptObject*, const Vector2*, ScriptObject*, float, uint8_t)>("Collider2D::Cast");
    ScriptObject* moved = HitArray(4);
    // The last argument selects what the cast ignores. With 0 the sibling is still reported, and
    // just the nearest hit is checked, hence the lower bound on the count.
    ASSERT_GE(cast(self, &right, moved, 20.0f, 0), 1);
    EXPECT_EQ(HitAt(moved, 0).collider, Wrap(sibling));
    // With 2 the sibling is passed over, so the same array now has the wall in its first slot and
    // the count is exactly 1.
    ASSERT_EQ(cast(self, &right, moved, 20.0f, 2), 1);
    EXPECT_EQ(HitAt(moved, 0).collider, Wrap(wall)) << "siblings ignored";
}

// Covers both ways a material reaches managed code: a native one that is wrapped and assigned, and
// a managed object that has a native one created for it.
TEST_F(Physics2DComponentBindingsTest, MaterialsAreSetByWrapperReadBackAndMadeByScripts)
{
    auto* circle = Add<CircleCollider2D>(MakeEntity());
    auto* material = MakeLoose<SurfaceMaterial2D>();
    ScriptObject* self = Wrap(circle);
    const auto set = Bound<void (*)(ScriptObject*, ScriptObject*)>("Collider2D::SetMaterial");
    const auto get = Bound<ScriptObject* (*)(ScriptObject*)>("Collider2D::GetMaterial");
    set(self, Wrap(material));
    // Comparing pointers is enough here, because asking for the wrapper of the same native object
    // again has to give the same managed object.
    EXPECT_EQ(get(self), Wrap(material));
    set(self, nullptr);
    // The collider refers to its material by instance id, so clearing it stores 0, and the getter
    // turns that back into null.
    EXPECT_EQ(circle->surfaceMaterial, 0);
    EXPECT_EQ(get(self), nullptr);

    // This managed object has no native counterpart yet; Create makes one and binds it, which the
    // target lookup below relies on.
    ScriptObject* managed = NewScriptObject(classes["SurfaceMaterial2D"]);
    EXPECT_EQ(Raised(
                  [&]
                  {
                      Bound<void (*)(ScriptObject*, ScriptObject*)>("SurfaceMaterial2D::Create")(
                          managed, runtime.Api().NewStringFromUtf8("Ice"));
                  }),
              kNoRaise);
    auto* made = static_cast<SurfaceMaterial2D*>(GetScriptWrapperTarget(managed));
    // Stops here when Create bound nothing, since the lines below dereference the pointer.
    ASSERT_NE(made, nullptr);
    loose.emplace_back(made, made->GetInstanceId());
    EXPECT_TRUE(made->IsDerivedFrom(SurfaceMaterial2D::GetClassTypeInfo()));
    EXPECT_EQ(Wrap(made), managed) << "bound both ways";
    EXPECT_STREQ(made->GetName(), "Ice");
    EXPECT_EQ(made->GetMemoryCategory(), MemoryCategory(50));
    EXPECT_NE(made->GetInstanceId(), 0);
    // The other material was made natively and never changed, so it supplies the default values
    // and the test need not repeat them. Setting friction or bounciness on it earlier in this test
    // would break the comparison.
    EXPECT_EQ(made->GetFriction(), material->GetFriction()) << "the defaults";
    EXPECT_EQ(made->GetBounciness(), material->GetBounciness());
}

// ---- joints, the force applier and the areas ----

TEST_F(Physics2DComponentBindingsTest, APartnerIsClearedByNullAndReadOutsWithoutALibraryJointAreZero)
{
    Entity* own = MakeEntity();
    Add<Body2D>(own);
    Entity* other = MakeEntity(nullptr, Vector3(2, 0, 0));
    auto* partner = Add<Body2D>(other);
    auto* joint = Add<RevoluteJoint2D>(own);
    const auto setPartner = Bound<void (*)(ScriptObject*, ScriptObject*)>("Joint2D::SetPartnerBody");
    setPartner(Wrap(joint), Wrap(partner));
    // The joint keeps its partner as an instance id rather than a pointer, so null is stored as 0.
    EXPECT_EQ(joint->partnerBody, partner->GetInstanceId());
    setPartner(Wrap(joint), nullptr);
    EXPECT_EQ(joint->partnerBody, 0);

    auto* loose = MakeLoose<RevoluteJoint2D>();
    // The precondition for the rest of the test: a joint made without an entity has no library
    // joint to ask for forces or angles.
    ASSERT_EQ(loose->GetB2Joint(), nullptr);
    // Starts at a non-zero value, so the zeros checked below prove that the binding wrote the
    // output and did not just return early.
    Vector2 force(5.0f, 5.0f);
    Bound<void (*)(ScriptObject*, float, Vector2*)>("Joint2D::GetReactionForce")(Wrap(loose), 0.02f, &force);
    EXPECT_EQ(force.x, 0.0f);
    EXPECT_EQ(force.y, 0.0f);
    EXPECT_EQ(Bound<float (*)(ScriptObject*)>("RevoluteJoint2D::GetJointAngle")(Wrap(loose)), 0.0f);
    EXPECT_EQ(Bound<float (*)(ScriptObject*)>("RevoluteJoint2D::GetReferenceAngle")(Wrap(loose)), 0.0f);
}

// Sends the same out-of-range settings through the binding and straight into a second joint, then
// compares the stored records. A binding that skipped the joint's own setter, and with it the
// clamps, would leave different bits.
TEST_F(Physics2DComponentBindingsTest, RecordSettingsRoundTripThroughTheJointsClamps)
{
    // Both members are out of range in different directions: the speed comes back as
    // kMaximumValue2D and the negative torque as 0.
    const MotorSettings2D wildMotor{5.0e9f, -4.0f};
    const AngleLimitSettings2D wildAngles{-5.0e9f, 5.0e9f};
    const TranslationLimitSettings2D wildTranslations{3.0f, -5.0e9f};
    const SuspensionSettings2D suspension{0.25f, 3.0f, 45.0f};
    auto* viaBinding = MakeLoose<RevoluteJoint2D>();
    auto* direct = MakeLoose<RevoluteJoint2D>();
    Bound<void (*)(ScriptObject*, const MotorSettings2D*)>("RevoluteJoint2D::SetMotor")(Wrap(viaBinding),
                                                                                        &wildMotor);
    Bound<void (*)(ScriptObject*, const AngleLimitSettings2D*)>("RevoluteJoint2D::SetLimits")(
        Wrap(viaBinding), &wildAngles);
    direct->SetMotor(wildMotor);
    direct->SetLimits(wildAngles);
    MotorSettings2D motor;
    Bound<void (*)(ScriptObject*, MotorSettings2D*)>("RevoluteJoint2D::GetMotor")(Wrap(viaBinding), &motor);
    EXPECT_TRUE(SameBits(motor, direct->GetMotor()));
    EXPECT_EQ(motor.motorSpeed, kMaximumValue2D);
    EXPECT_EQ(motor.maxMotorTorque, 0.0f);
    AngleLimitSettings2D angles;
    Bound<void (*)(ScriptObject*, AngleLimitSettings2D*)>("RevoluteJoint2D::GetLimits")(Wrap(viaBinding),
                                                                                        &angles);
    EXPECT_TRUE(SameBits(angles, direct->GetLimits()));

    auto* prismatic = MakeLoose<PrismaticJoint2D>();
    auto* prismaticDirect = MakeLoose<PrismaticJoint2D>();
    Bound<void (*)(ScriptObject*, const TranslationLimitSettings2D*)>("PrismaticJoint2D::SetLimits")(
        Wrap(prismatic), &wildTranslations);
    prismaticDirect->SetLimits(wildTranslations);
    // The setter alone is under test here, so both sides are read with the native getter.
    EXPECT_TRUE(SameBits(prismatic->GetLimits(), prismaticDirect->GetLimits()));
    Bound<void (*)(ScriptObject*, const MotorSettings2D*)>("PrismaticJoint2D::SetMotor")(Wrap(prismatic),
                                                                                         &wildMotor);
    Bound<void (*)(ScriptObject*, MotorSettings2D*)>("PrismaticJoint2D::GetMotor")(Wrap(prismatic), &motor);
    // Compares with the revolute joint's motor, so it also requires that both joint kinds clamp a
    // motor record in the same way.
    EXPECT_TRUE(SameBits(motor, direct->GetMotor()));

    auto* wheel = MakeLoose<WheelJoint2D>();
    Bound<void (*)(ScriptObject*, const SuspensionSettings2D*)>("WheelJoint2D::SetSuspension")(Wrap(wheel),
                                                                                               &suspension);
    SuspensionSettings2D read;
    Bound<void (*)(ScriptObject*, SuspensionSettings2D*)>("WheelJoint2D::GetSuspension")(Wrap(wheel), &read);
    // The reading is compared with what the wheel holds, not with the values passed in, so the
    // check stays right if the setter adjusts them.
    EXPECT_TRUE(SameBits(read, wheel->GetSuspension()));
    auto* wheelDirect = MakeLoose<WheelJoint2D>();
    Bound<void (*)(ScriptObject*, const MotorSettings2D*)>("WheelJoint2D::SetMotor")(Wrap(wheel), &wildMotor);
    wheelDirect->SetMotor(wildMotor);
    EXPECT_TRUE(SameBits(wheel->GetMotor(), wheelDirect->GetMotor()));
}

// Each float setter gets a value outside its range, and the stored field must sit on the limit: a
// damping of -1 becomes 0 and a force factor of 5 becomes 1. A binding that wrote the field
// directly would keep the raw number.
TEST_F(Physics2DComponentBindingsTest, AreaSettersReachTheirClampsAndEachKindAnswersItsFixedOption)
{
    auto* directional = MakeLoose<DirectionalForceArea2D>();
    auto* buoyancy = MakeLoose<BuoyancyArea2D>();
    auto* radial = MakeLoose<RadialForceArea2D>();
    auto* platform = MakeLoose<OneWayPlatform2D>();
    auto* surface = MakeLoose<SurfaceSpeedArea2D>();
    using Setter = void (*)(ScriptObject*, float);
    Bound<Setter>("DirectionalForceArea2D::SetStrengthJitter")(Wrap(directional), 5.0e9f);
    EXPECT_EQ(directional->strengthJitter, kMaximumValue2D);
    Bound<Setter>("DirectionalForceArea2D::SetLinearDamping")(Wrap(directional), -1.0f);
    EXPECT_EQ(directional->linearDamping, 0.0f);
    Bound<Setter>("BuoyancyArea2D::SetCurrentAngle")(Wrap(buoyancy), -5.0e9f);
    EXPECT_EQ(buoyancy->currentAngle, kMinimumAngle2D);
    Bound<Setter>("RadialForceArea2D::SetDistanceFactor")(Wrap(radial), 0.0f);
    // Zero is out of range for this factor; it is raised to a small positive minimum, the same
    // constant that bounds masses.
    EXPECT_EQ(radial->distanceFactor, kMinimumMass2D);
    Bound<Setter>("RadialForceArea2D::SetStrength")(Wrap(radial), 5.0e9f);
    EXPECT_EQ(Bound<float (*)(ScriptObject*)>("RadialForceArea2D::GetStrength")(Wrap(radial)),
              kMaximumValue2D);
    Bound<Setter>("SurfaceSpeedArea2D::SetForceFactor")(Wrap(surface), 5.0f);
    EXPECT_EQ(surface->forceFactor, 1.0f);
    Bound<void (*)(ScriptObject*, int32_t)>("ForceArea2D::SetLayerMask")(Wrap(surface), 0x30);
    // The mask crosses the binding as a signed integer and is stored unsigned with its bits
    // unchanged; 0x30 sets bits 4 and 5.
    EXPECT_EQ(surface->layerMask, 0x30u);

    // No option was set on these areas, so the answer depends on the kind alone: 1 for the
    // directional, buoyancy and radial areas, 0 for the platform and the surface.
    const auto option = Bound<uint8_t (*)(ScriptObject*)>("ForceArea2D::GetAreaOption");
    EXPECT_EQ(option(Wrap(directional)), 1);
    EXPECT_EQ(option(Wrap(buoyancy)), 1);
    EXPECT_EQ(option(Wrap(radial)), 1);
    EXPECT_EQ(option(Wrap(platform)), 0);
    EXPECT_EQ(option(Wrap(surface)), 0);
}

// These ordinary values, one of them negative, must come back exactly as given. The vector travels
// by pointer in both directions, the torque by value.
TEST_F(Physics2DComponentBindingsTest, TheForceApplierStoresWhatItIsGiven)
{
    auto* applier = MakeLoose<ForceApplier2D>();
    const Vector2 force(3.0f, -2.0f);
    Bound<void (*)(ScriptObject*, const Vector2*)>("ForceApplier2D::SetBodyForce")(Wrap(applier), &force);
    Bound<void (*)(ScriptObject*, float)>("ForceApplier2D::SetSpinTorque")(Wrap(applier), 7.0f);
    Vector2 read;
    Bound<void (*)(ScriptObject*, Vector2*)>("ForceApplier2D::GetBodyForce")(Wrap(applier), &read);
    EXPECT_TRUE(SameBits(read, force));
    EXPECT_EQ(Bound<float (*)(ScriptObject*)>("ForceApplier2D::GetSpinTorque")(Wrap(applier)), 7.0f);
}

// ---- the managed collision object ----

TEST_F(Physics2DComponentBindingsTest, ACollisionRecordBecomesAManagedObjectSeenFromTheReceiversSide)
{
    // The fields are declared before any conversion, because both the module and the reads below
    // depend on their place in the object.
    for (const char* name : {kCollision2DBodyField, kCollision2DColliderField, kCollision2DContactsField})
        runtime.Control().AddField(collisionClass, name, runtime.CoreType("Object"), 0);
    // The two floats must be added one right after the other: the velocity is read below as one
    // Vector2 starting at the offset of the first field, so its y comes from "vy".
    for (const char* name : {kCollision2DRelativeVelocityField, "vy"})
        runtime.Control().AddField(collisionClass, name, runtime.CoreType("Single"), 0);
    runtime.Control().AddField(collisionClass, kCollision2DEnabledField, runtime.CoreType("Byte"), 0);
    // The order of these contact fields sets the layout that the local Point struct mirrors:
    // point, normal, then the two collider references.
    for (const char* name : {"px", "py", "nx", "ny"})
        runtime.Control().AddField(contactClass, name, runtime.CoreType("Single"), 0);
    for (const char* name : {"otherCollider", "collider"})
        runtime.Control().AddField(contactClass, name, runtime.CoreType("Object"), 0);

    Entity* falling = MakeEntity(nullptr, Vector3(0, 1, 0));
    ContactRecord2D record;
    record.bodyA = Add<Body2D>(falling);
    record.colliderA = Add<CircleCollider2D>(falling);
    // This side has no body in the record, unlike side A, which gives the body field a null case
    // to show.
    record.colliderB = CircleAt(0, 0);
    record.pointCount = 2;
    // Only the second point is filled in, and it is the one checked later, so a wrong element
    // stride would show.
    record.points[1] = Vector2(0.5f, 0.5f);
    record.normal = Vector2(0, 1);
    record.relativeVelocity = Vector2(0, -4);
    record.enabled = 1;
    // Copies a field out of a managed object by its offset. The type of value decides how many
    // bytes are read, so it must match what was declared at that offset.
    auto read = [](ScriptObject* object, ScriptClass* klass, const char* field, auto& value)
    {
        std::memcpy(&value,
                    reinterpret_cast<const char*>(object) +
                        GetScriptFieldOffset(FindScriptField(klass, field)),
                    sizeof value);
    };
    // The same record is converted twice, once for each side; only receiverIsA changes between the
    // passes.
    for (uint8_t receiverIsA : {uint8_t(0), uint8_t(1)})
    {
        record.receiverIsA = receiverIsA;
        ScriptObject* collision = nullptr;
        // The module receives the record as a plain address, so the record has to stay alive and
        // in place during the call.
        EXPECT_EQ(Raised([&] { collision = Module()->ConvertCollisionForScript(uintptr_t(&record)); }),
                  kNoRaise);
        ASSERT_NE(collision, nullptr);
        ScriptObject *body = nullptr, *collider = nullptr, *contacts = nullptr;
        Vector2 velocity;
        uint8_t enabled = 0;
        read(collision, collisionClass, kCollision2DBodyField, body);
        read(collision, collisionClass, kCollision2DColliderField, collider);
        read(collision, collisionClass, kCollision2DContactsField, contacts);
        read(collision, collisionClass, kCollision2DRelativeVelocityField, velocity);
        read(collision, collisionClass, kCollision2DEnabledField, enabled);
        Collider2D* receiver = receiverIsA ? record.colliderA : record.colliderB;
        Collider2D* other = receiverIsA ? record.colliderB : record.colliderA;
        // The body is the other side's, like the collider: side B sees body A, while side A sees
        // null because the record has no second body.
        EXPECT_EQ(body, receiverIsA ? nullptr : Wrap(record.bodyA));
        EXPECT_EQ(collider, Wrap(other));
        // The stored velocity (0, -4) is given unchanged to side B and negated for side A, which
        // sees 4.
        EXPECT_EQ(velocity.y, receiverIsA ? 4.0f : -4.0f);
        EXPECT_EQ(enabled, 1);
        ASSERT_NE(contacts, nullptr);
        ASSERT_EQ(GetScriptArrayLength(contacts), 2u);
        // Mirrors the managed contact class field by field. Its size is also the stride used to
        // reach element 1, so any change to the declared fields has to be made here as well.
        struct Point
        {
            Vector2 point, normal;
            ScriptObject *other, *receiver;
        };
        const auto* point = static_cast<const Point*>(ScriptArrayElementAddress(contacts, 1, sizeof(Point)));
        EXPECT_EQ(point->point.x, 0.5f);
        // The stored normal (0, 1) suits side B as it is; for side A it is turned round to (0,
        // -1).
        EXPECT_EQ(point->normal.y, receiverIsA ? -1.0f : 1.0f)
            << "from the other collider toward the receiver";
        EXPECT_EQ(point->other, Wrap(other));
        EXPECT_EQ(point->receiver, Wrap(receiver));
    }
}

} // namespace
