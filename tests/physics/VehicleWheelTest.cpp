/*
 * Drives wheel colliders, their bodies and the vehicle module together on the real physics engine.
 * Waking a wheel looks for a body on its entity or above it, gives it a slot in that body's single
 * vehicle and registers the vehicle with the module; disabling the last wheel takes the vehicle
 * away again. Wheel fields are turned into the vehicle's simulation records, and the module's
 * Update casts the suspension rays, applies the forces and refreshes the vehicle index held in
 * filter data, so tests call it before reading those results. The module is shared through a
 * global pointer that the fixture sets and clears.
 */
#include "BodyTestSupport.h"

#include "core/memory/Allocation.h"
#include "physics/PrimitiveColliders.h"
#include "physics/VehicleModule.h"
#include "physics/VehicleWheel.h"
#include "support/DispatchSlot.h"
#include "support/LayoutTreeRead.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace
{


// Pins the position of the interface's virtual functions. Adding, removing or reordering one
// shifts the slots after it, which would break callers that rely on the dispatch order; the ten
// listed here have to occupy slots 2 to 11.
TEST(VehicleModuleDispatchTest, TheTenOperationsKeepTheirSlots)
{
    using I = VehicleModuleInterface;
    // Slots 0 and 1: the destructors of every module interface.
    const ptrdiff_t slots[] = {
        DispatchSlot(&I::HasVehicles),   DispatchSlot(&I::ForgetShape),      DispatchSlot(&I::Update),     DispatchSlot(&I::UpdateVehicleMass),
        DispatchSlot(&I::GetWheelOwner), DispatchSlot(&I::MarkVehicleDirty), DispatchSlot(&I::StartSdk),   DispatchSlot(&I::CreateState),
        DispatchSlot(&I::DestroyState),  DispatchSlot(&I::CloseSdk),
    };
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i], ptrdiff_t(2 + i)) << i;
}

// Bodies, wheels and the vehicle module on the real engine. The module is made
// by hand: its state is made with a scene, which the fixture's start made before.
class VehicleWheelTest : public BodyTest
{
protected:
    void RegisterMoreClasses() override
    {
        // The class may be registered already from an earlier test in the same process, so it is
        // looked up by id first.
        if (!FindTypeById(kVehicleWheelClassId))
            RegisterClass<VehicleWheel>({kVehicleWheelClassId, "VehicleWheel"});
    }
    void SetUp() override
    {
        BodyTest::SetUp();
        // The global pointer is set before a test adds its first wheel, because wheels reach the
        // module through it when they attach and detach.
        SetVehicleModule(&module);
        module.StartSdk();
        module.CreateState();
    }
    void TearDown() override
    {
        // Base teardown runs while the module pointer is still set, so wheels and bodies that go
        // away there can still reach their module; the pointer is cleared after that.
        BodyTest::TearDown();
        SetVehicleModule(nullptr);
    }

    static std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        // Copied into a standard vector so that the test macros can compare and print the bytes.
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // A body with mass on a fresh entity at the position.
    PhysicsBody* MakeBody(Entity*& entity, const Vector3& position = Vector3::Zero, float mass = 1000.0f)
    {
        entity = MakeNode();
        TransformOf(entity)->SetLocalPosition(position);
        PhysicsBody* body = Add<PhysicsBody>(entity);
        body->SetMass(mass);
        body->WakeAfterLoad(0);
        return body;
    }
    VehicleWheel* AddWheelAt(Entity* parent, const Vector3& local)
    {
        Entity* node = MakeNode(parent);
        // The local position is set before the wheel wakes, since attaching already works out its
        // offset from the body.
        TransformOf(node)->SetLocalPosition(local);
        VehicleWheel* wheel = Add<VehicleWheel>(node);
        wheel->WakeAfterLoad(0);
        return wheel;
    }
    // Four wheels at the corners of a 2 x 3 rectangle about the body.
    std::vector<VehicleWheel*> AddFourWheels(Entity* body, float y = 0.0f)
    {
        // The order fixes the slot numbers: 0 and 1 are the pair at z = 1.5, 2 and 3 the pair at z
        // = -1.5, with x = -1 first in each pair.
        std::vector<VehicleWheel*> wheels;
        for (const Vector3& p : {Vector3(-1, y, 1.5f), Vector3(1, y, 1.5f), Vector3(-1, y, -1.5f),
                                 Vector3(1, y, -1.5f)})
            wheels.push_back(AddWheelAt(body, p));
        return wheels;
    }
    static PhysicsVehicleNoDrive* VehicleOf(PhysicsBody* body)
    {
        // The cast leaves null as null, so the result can be compared with nullptr for a body that
        // has no vehicle.
        return static_cast<PhysicsVehicleNoDrive*>(body->GetVehicle());
    }

    VehicleModule module;
};

// ---- stored form --------------------------------------------------------------------------------------

TEST_F(VehicleWheelTest, StoresItsOwnFieldsWithoutTheColliderBaseFields)
{
    auto* wheel = MakeLoose<VehicleWheel>();
    wheel->SetCenter(Vector3(1, 2, 3));
    wheel->SetRadius(0.4f);
    wheel->SetSuspensionSpring({100.0f, 10.0f, 0.25f});
    wheel->SetSuspensionTravel(0.5f);
    wheel->SetForceAppPointDistance(0.1f);
    wheel->SetMass(30.0f);
    wheel->SetWheelDampingRate(0.5f);
    wheel->SetLongitudinalTyreCurve({0.1f, 2.0f, 0.3f, 1.5f, 0.9f});
    wheel->SetLateralTyreCurve({0.2f, 3.0f, 0.6f, 2.5f, 0.8f});
    // The expected bytes are the complete record: 21 floats, 84 bytes, and the four bytes added
    // below make 88. Anything written for the collider base would lengthen it and fail the
    // comparison.
    std::vector<uint8_t> expected;
    for (float f : {1.0f, 2.0f, 3.0f, 0.4f, 100.0f, 10.0f, 0.25f, 0.5f, 0.1f, 30.0f, 0.5f, 0.1f, 2.0f, 0.3f, 1.5f,
                    0.9f, 0.2f, 3.0f, 0.6f, 2.5f, 0.8f})
        AppendFloat(expected, f);
    expected.insert(expected.end(), {1, 0, 0, 0});
    const std::vector<uint8_t> bytes = Write(*wheel);
    EXPECT_EQ(bytes, expected);

    auto* into = MakeLoose<VehicleWheel>();
    DynamicArray<uint8_t> stored(MemoryCategory::Default);
    for (uint8_t b : bytes)
        stored.PushBack(b);
    ASSERT_TRUE(ReadObjectFromMemory(*into, stored, kTransferKeepOwner));
    // Objects are compared by writing them again, which covers the stored fields without naming
    // them one by one.
    EXPECT_EQ(Write(*into), bytes);
    auto* viaTree = MakeLoose<VehicleWheel>();
    ReadThroughLayoutTree(*wheel, *viaTree);
    EXPECT_EQ(Write(*viaTree), bytes);
}

// A stored spring target can be any float: the consistency check holds it in 0..1.
TEST_F(VehicleWheelTest, TheConsistencyCheckHoldsTheSpringTargetInTheUnitRange)
{
    auto* wheel = MakeLoose<VehicleWheel>();
    // Pairs of spring target and expected result. NaN needs a case of its own because it compares
    // false with both limits, so a plain clamp can let it through; it becomes 0.
    const float cases[][2] = {{std::nanf(""), 0.0f}, {-1.0f, 0.0f}, {1.5f, 1.0f}, {0.25f, 0.25f}};
    for (const auto& c : cases)
    {
        wheel->SetSuspensionSpring({100.0f, 10.0f, c[0]});
        wheel->CheckConsistency();
        EXPECT_EQ(wheel->GetSuspensionSpring().targetAngle, c[1]) << c[0];
    }
}

// ---- attachment ---------------------------------------------------------------------------------------

TEST_F(VehicleWheelTest, AWheelWithoutABodyWarnsAndStaysDetached)
{
    LogCapture log;
    Entity* lonely = MakeNode();
    VehicleWheel* wheel = Add<VehicleWheel>(lonely);
    wheel->WakeAfterLoad(0);
    // An index of -1 is how a wheel says that it has no slot in a vehicle.
    EXPECT_EQ(wheel->GetWheelIndex(), -1);
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().mode, 512u);
    EXPECT_EQ(LogCapture::Records().back().context, wheel);
}

TEST_F(VehicleWheelTest, ABodyWithoutAnActorIsAnErrorAndTheWheelStaysDetached)
{
    // Actor creation is made to fail on purpose, which leaves a body that the wheel can find but
    // cannot build a vehicle on.
    SetPhysicsLayerFailure(PhysicsLayerFailure::Actors);
    Entity* car;
    PhysicsBody* body = MakeBody(car);
    ASSERT_EQ(body->actor, nullptr);
    // Capturing starts after the body is made, so whatever its own failure logs is kept out of the
    // records.
    LogCapture log;
    VehicleWheel* wheel = AddWheelAt(car, Vector3(1, 0, 1));
    // The failure is switched off before the checks, so it cannot leak into teardown or the next
    // test.
    SetPhysicsLayerFailure(PhysicsLayerFailure::None);
    EXPECT_EQ(wheel->GetWheelIndex(), -1);
    EXPECT_EQ(wheel->GetAttachedBody(), nullptr);
    // Giving up must leave nothing half made: no vehicle on the body and none in the module.
    EXPECT_EQ(body->GetVehicle(), nullptr);
    EXPECT_EQ(module.GetVehicleCount(), 0u);
    ASSERT_FALSE(LogCapture::Records().empty());
    const auto& record = LogCapture::Records().back();
    EXPECT_EQ(record.mode, 1u);
    EXPECT_EQ(record.line, kWheelNoActorLine);
    EXPECT_EQ(record.context, wheel);
}

TEST_F(VehicleWheelTest, WheelsOfOneBodyShareOneVehicleAndReuseDisabledSlots)
{
    Entity* car;
    PhysicsBody* body = MakeBody(car);
    // An inactive body entity still takes the wheel: activity is not tested.
    std::vector<VehicleWheel*> wheels = AddFourWheels(car);
    ASSERT_EQ(module.GetVehicleCount(), 1u);
    PhysicsVehicleNoDrive* vehicle = VehicleOf(body);
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->GetWheelCount(), 4u);
    EXPECT_EQ(body->vehicleIndex, 0);
    // The records carry the index from the next update on.
    module.Update(0.0f);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(wheels[i]->GetWheelIndex(), i);
        EXPECT_EQ(wheels[i]->GetAttachedBody(), body);
        EXPECT_EQ(module.GetWheelOwner(vehicle, i), wheels[i]);
        // The upper 16 bits of word2 hold the vehicle index plus one, here 0 + 1 = 1. A body
        // without a vehicle has index -1, which gives 0, so zero never names a vehicle.
        EXPECT_EQ(vehicle->GetWheelsSimData().GetSceneQueryFilterData(i).word2 >> 16, 1u);
    }

    wheels[1]->SetEnabled(false);
    EXPECT_EQ(VehicleOf(body), vehicle);
    // Disabling one wheel of several keeps the vehicle and its slot count: the slot is marked
    // disabled and loses its owner, ready to be reused.
    EXPECT_TRUE(vehicle->GetWheelsSimData().IsWheelDisabled(1));
    EXPECT_EQ(module.GetWheelOwner(vehicle, 1), nullptr);
    // A new wheel takes the free slot; the vehicle is not made again.
    VehicleWheel* again = AddWheelAt(car, Vector3(1, 0, 1.5f));
    EXPECT_EQ(VehicleOf(body), vehicle);
    EXPECT_EQ(again->GetWheelIndex(), 1);
    EXPECT_FALSE(vehicle->GetWheelsSimData().IsWheelDisabled(1));

    for (VehicleWheel* w : {wheels[0], again, wheels[2], wheels[3]})
        w->SetEnabled(false);
    // The last wheel takes the vehicle with it, so the local vehicle pointer must not be used from
    // here on.
    EXPECT_EQ(body->GetVehicle(), nullptr);
    EXPECT_EQ(body->vehicleIndex, -1);
    EXPECT_EQ(module.GetVehicleCount(), 0u);
}

TEST_F(VehicleWheelTest, ABodyInAParentIsFoundAndTheTwentyFirstWheelStaysDetached)
{
    Entity* car;
    PhysicsBody* body = MakeBody(car);
    // The axle stands between wheel and body, so the search has to climb past an entity that has
    // no body.
    Entity* axle = MakeNode(car);
    std::vector<VehicleWheel*> wheels;
    // Places ten rows of two: x alternates between -1 and 1, and the integer division i / 2 moves
    // z from -5 to 4, so no two wheels coincide.
    for (int i = 0; i < 20; ++i)
        wheels.push_back(AddWheelAt(axle, Vector3(float(i % 2) * 2 - 1, 0, float(i / 2) - 5)));
    EXPECT_EQ(VehicleOf(body)->GetWheelCount(), 20u);
    EXPECT_EQ(wheels[0]->GetAttachedBody(), body);
    LogCapture log;
    VehicleWheel* extra = AddWheelAt(axle, Vector3(0, 0, 6));
    EXPECT_EQ(extra->GetWheelIndex(), -1);
    EXPECT_EQ(extra->GetAttachedBody(), nullptr);
    ASSERT_FALSE(LogCapture::Records().empty());
    EXPECT_EQ(LogCapture::Records().back().mode, 1u);
    // The refused wheel leaves the existing vehicle as it was, with its 20 wheels.
    EXPECT_EQ(VehicleOf(body)->GetWheelCount(), 20u);
    EXPECT_EQ(module.GetVehicleCount(), 1u);
}

// ---- records from the fields --------------------------------------------------------------------------

TEST_F(VehicleWheelTest, RecordsFollowTheFieldsAndTheWorldScale)
{
    Entity* car;
    PhysicsBody* body = MakeBody(car);
    VehicleWheel* wheel = AddWheelAt(car, Vector3(1, 0, 1));
    wheel->SetSuspensionSpring({2000.0f, 300.0f, 0.5f});
    wheel->SetSuspensionTravel(0.4f);
    wheel->SetRadius(0.3f);
    wheel->SetMass(10.0f);
    // This reference is read after later setter calls, which works because they update the records
    // of the existing vehicle and do not build a new one.
    PhysicsVehicleWheelsSimData& data = VehicleOf(body)->GetWheelsSimData();
    const Vector3 centreOfMass = body->GetCenterOfMass();
    // Record offsets are relative to the centre of mass, so it is added back to compare in body
    // space. Half of the 0.4 travel is compression, which puts the resting wheel at 0 - 0.2 =
    // -0.2.
    ExpectNear(data.GetWheelCentreOffset(0) + centreOfMass, Vector3(1, -0.2f, 1));
    const PhysicsVehicleSuspensionData& s = data.GetSuspensionData(0);
    EXPECT_NEAR(s.maxCompression, 0.2f, 1e-6f);
    EXPECT_NEAR(s.maxDroop, 0.2f, 1e-6f);
    EXPECT_EQ(s.springStrength, 2000.0f);
    EXPECT_EQ(s.springDamperRate, 300.0f);
    EXPECT_NEAR(data.GetWheelData(0).radius, 0.3f, 1e-6f);
    // The moment of inertia of a solid disc, half of mass times radius squared: 0.5 * 10 * 0.09 =
    // 0.45.
    EXPECT_NEAR(data.GetWheelData(0).moi, 0.5f * 10.0f * 0.09f, 1e-5f);
    // Force points at the bottom of the wheel.
    ExpectNear(data.GetSuspForceAppPointOffset(0) + centreOfMass, Vector3(1, -0.5f, 1));
    EXPECT_EQ(data.GetSubStepsBelow(), 5u);
    EXPECT_EQ(data.GetSubStepsAbove(), 1u);
    EXPECT_EQ(data.GetSubStepThreshold(), kWheelSubStepThresholdSpeed);

    // Twice the scale doubles radius and travel.
    TransformOf(wheel->GetEntity())->SetLocalScale(Vector3(2, 2, 2));
    // The test reports the scale change itself; this call is what makes the wheel recompute its
    // records.
    wheel->OnTransformChanged(kTransformChangedScale);
    EXPECT_NEAR(data.GetWheelData(0).radius, 0.6f, 1e-5f);
    EXPECT_NEAR(data.GetSuspensionData(0).maxCompression, 0.4f, 1e-5f);

    // Sizes below the minimum take the fallbacks.
    wheel->SetRadius(0.0f);
    // The entity is still at scale 2 here, yet the record equals the constant, so the fallback is
    // not scaled.
    EXPECT_EQ(data.GetWheelData(0).radius, kWheelFallbackRadius);
    wheel->SetMass(-1.0f);
    EXPECT_EQ(wheel->GetMass(), kWheelFallbackMass);
    wheel->SetWheelDampingRate(0.0f);
    EXPECT_EQ(wheel->GetWheelDampingRate(), kWheelFallbackDampingRate);

    LogCapture log;
    // Each triple has one bad value: a zero threshold, no steps below it, or a negative count
    // above it. Such a call logs one error and changes nothing, not even the values that were
    // fine.
    for (auto [threshold, below, above] : {std::tuple{0.0f, 3, 1}, std::tuple{2.0f, 0, 1}, std::tuple{2.0f, 3, -1}})
    {
        wheel->ConfigureSubsteps(threshold, below, above);
        EXPECT_EQ(data.GetSubStepsBelow(), 5u);
        EXPECT_EQ(data.GetSubStepThreshold(), kWheelSubStepThresholdSpeed);
    }
    EXPECT_EQ(LogCapture::Records().size(), 3u);
    wheel->ConfigureSubsteps(2.0f, 8, 2);
    EXPECT_EQ(data.GetSubStepsBelow(), 8u);
    EXPECT_EQ(data.GetSubStepsAbove(), 2u);
}

// ---- the tyre model -----------------------------------------------------------------------------------

TEST_F(VehicleWheelTest, TyreModelFollowsTheCurvesAndTheFrictionCircle)
{
    const TyreForceCurve curve{0.5f, 2.0f, 1.5f, 1.0f, 1.0f};
    struct Case
    {
        float slip;
        float value;
    };
    // Slip 0.25 is half of the peak slip 0.5, so the rising part gives (0.5 + 0.25 - 0.125) * 2 =
    // 1.25. At x = 1 the same polynomial is 1 and meets the peak exactly.
    const float x = 0.25f / 0.5f;
    // Slip 1.0 lies halfway between the peak at 0.5 and the tail at 1.5. The smooth step there is
    // 0.5, so the value is 2 - 0.5 = 1.5; past 1.5 the curve stays flat at 1.
    const float mid = 0.5f;
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.25f, (x + x * x - x * x * x) * 2.0f}, Case{0.5f, 2.0f},
                          Case{-0.5f, 2.0f}, Case{1.0f, 2.0f + (1.0f - 2.0f) * (3 * mid * mid - 2 * mid * mid * mid)},
                          Case{1.5f, 1.0f}, Case{9.0f, 1.0f}})
        EXPECT_NEAR(EvaluateTyreCurve(curve, c.slip), c.value, 1e-5f) << c.slip;

    TyreCurvePair pair;
    pair.longitudinal = {0.5f, 1.0f, 1.0f, 0.5f, 2.0f};
    pair.lateral = {0.5f, 1.0f, 1.0f, 0.5f, 3.0f};
    PhysicsTyreForces out;
    // Only a forward slip: no scaling, stiffness applied, torque against it.
    VehicleWheelTyreModel(&pair, 0.5f, 0.0f, 0.4f, 100.0f, out);
    EXPECT_NEAR(out.longitudinalForce, 200.0f, 1e-3f);
    EXPECT_NEAR(out.lateralForce, 0.0f, 1e-5f);
    EXPECT_NEAR(out.wheelTorque, -80.0f, 1e-3f);
    EXPECT_EQ(out.aligningMoment, 0.0f);
    // Both at the peak: scaled back onto the circle; the sideways force opposes the slip.
    VehicleWheelTyreModel(&pair, 0.5f, 0.5f, 0.4f, 100.0f, out);
    // Both curves give 1, a combined length of the square root of 2, so each is multiplied by
    // about 0.707: roughly 141 forward and -212 sideways once the stiffnesses 2 and 3 are applied.
    const float k = 1.0f / std::sqrt(2.0f);
    EXPECT_NEAR(out.longitudinalForce, 2.0f * 100.0f * k, 1e-3f);
    EXPECT_NEAR(out.lateralForce, -3.0f * 100.0f * k, 1e-3f);
    // Negative slips turn the signs.
    VehicleWheelTyreModel(&pair, -0.25f, -0.25f, 0.4f, 100.0f, out);
    // The curve works on the size of the slip, so the sign has to be put back from the slip
    // itself.
    EXPECT_LT(out.longitudinalForce, 0.0f);
    EXPECT_GT(out.lateralForce, 0.0f);
}

// ---- mass split ---------------------------------------------------------------------------------------

TEST_F(VehicleWheelTest, SprungMassesBalanceAboutTheCentreOrFallBackToEqualShares)
{
    const Vector3 corners[] = {Vector3(-1, 0, 2), Vector3(1, 0, 2), Vector3(-1, 0, -2), Vector3(1, 0, -2)};
    float masses[4];
    ASSERT_TRUE(PhysicsVehicleComputeSprungMasses(4, corners, Vector3::Zero, 1200.0f, 1, masses));
    for (float m : masses)
        EXPECT_NEAR(m, 300.0f, 1e-2f);
    // Nearer the front: the front carries more.
    const Vector3 shifted[] = {Vector3(-1, 0, 1), Vector3(1, 0, 1), Vector3(-1, 0, -3), Vector3(1, 0, -3)};
    ASSERT_TRUE(PhysicsVehicleComputeSprungMasses(4, shifted, Vector3::Zero, 1200.0f, 1, masses));
    EXPECT_NEAR(masses[0], 450.0f, 1e-2f);
    EXPECT_NEAR(masses[2], 150.0f, 1e-2f);

    // All wheels behind the centre of mass: a balance needs a negative share.
    Entity* car;
    PhysicsBody* body = MakeBody(car, Vector3::Zero, 900.0f);
    VehicleWheel* a = AddWheelAt(car, Vector3(0, 0, 1));
    VehicleWheel* b = AddWheelAt(car, Vector3(0, 0, 2));
    VehicleWheel* c = AddWheelAt(car, Vector3(0, 0, 3));
    // With the wheels at z = 1, 2 and 3, positive shares cannot cancel about the centre, so each
    // gets 900 / 3 = 300. The shares are read after the third wheel is on, as each attachment
    // divides the mass anew.
    for (VehicleWheel* w : {a, b, c})
        EXPECT_NEAR(w->GetSprungMass(), body->GetMass() / 3.0f, 1e-2f);
}

// ---- driving ------------------------------------------------------------------------------------------

TEST_F(VehicleWheelTest, SteeringTorquesAndRpmReachTheVehicle)
{
    Entity* car;
    PhysicsBody* body = MakeBody(car);
    VehicleWheel* wheel = AddWheelAt(car, Vector3(1, 0, 1));
    PhysicsVehicleNoDrive* vehicle = VehicleOf(body);
    wheel->SetSteerAngle(30.0f);
    // Scripts use degrees and the vehicle radians: 30 * pi / 180 is about 0.5236.
    EXPECT_NEAR(vehicle->GetSteerAngle(0), 0.5236f, 1e-4f);
    EXPECT_NEAR(wheel->GetSteerAngle(), 30.0f, 1e-3f);
    wheel->SetSteerAngle(std::numeric_limits<float>::quiet_NaN());
    // NaN is turned into 0 before it reaches the vehicle, where it would spread through the
    // simulation.
    EXPECT_EQ(vehicle->GetSteerAngle(0), 0.0f);
    wheel->SetMotorTorque(120.0f);
    wheel->SetBrakeTorque(45.0f);
    EXPECT_EQ(vehicle->GetDriveTorque(0), 120.0f);
    EXPECT_EQ(wheel->GetMotorTorque(), 120.0f);
    EXPECT_EQ(wheel->GetBrakeTorque(), 45.0f);
    // One full turn, 2 pi radians, per second is 60 turns per minute.
    vehicle->SetWheelRotationSpeed(0, 6.283185307f);
    EXPECT_NEAR(wheel->GetRpm(), 60.0f, 1e-3f);
    // Not attached: the getters answer zero.
    wheel->SetEnabled(false);
    EXPECT_EQ(wheel->GetMotorTorque(), 0.0f);
    EXPECT_EQ(wheel->GetRpm(), 0.0f);
    EXPECT_FALSE(wheel->IsOnGround());
    WheelContact contact;
    EXPECT_FALSE(wheel->GetWheelContact(contact));
}

TEST_F(VehicleWheelTest, ACarSettlesAtItsRestLengthDrivesAndStops)
{
    Entity* ground = MakeNode();
    TransformOf(ground)->SetLocalPosition(Vector3(0, -0.5f, 0));
    BoxCollider* floor = Add<BoxCollider>(ground);
    floor->SetSize(Vector3(400, 1, 400));
    floor->WakeAfterLoad(0);

    Entity* car;
    PhysicsBody* body = MakeBody(car, Vector3(0, 1.0f, 0), 1000.0f);
    BoxCollider* chassis = Add<BoxCollider>(car);
    chassis->SetSize(Vector3(2, 0.4f, 4));
    chassis->WakeAfterLoad(0);
    std::vector<VehicleWheel*> wheels = AddFourWheels(car, 0.0f);
    for (VehicleWheel* w : wheels)
    {
        w->SetRadius(0.4f);
        w->SetSuspensionTravel(0.3f);
        w->SetSuspensionSpring({35000.0f, 4500.0f, 0.5f});
    }
    // The module goes first in each tick, so that the forces it applies are taken up by the scene
    // step that follows.
    auto run = [&](int steps) {
        for (int i = 0; i < steps; ++i)
        {
            module.Update(0.02f);
            Step(0.02f);
        }
    };
    run(150);
    for (VehicleWheel* w : wheels)
    {
        EXPECT_TRUE(w->IsOnGround());
        const PhysicsWheelQueryResult* r = w->GetQueryResult();
        ASSERT_NE(r, nullptr);
        // Jounce is measured from the rest length, so it is close to 0 once the springs carry the
        // weight.
        EXPECT_NEAR(r->suspJounce, 0.0f, 0.03f);
        WheelContact contact;
        ASSERT_TRUE(w->GetWheelContact(contact));
        EXPECT_EQ(contact.collider, floor);
        ExpectNear(contact.normal, Vector3(0, 1, 0), 1e-3f);
        EXPECT_GT(contact.force, 0.0f);
    }
    // At rest the spring's top sits max compression plus the radius above the ground.
    EXPECT_NEAR(body->GetPosition().y, 0.15f + 0.4f, 0.04f);
    Vector3 wheelPosition;
    Quaternion wheelRotation;
    // The simulated position is copied to the car's transform before the wheel's world pose is
    // read, and without a notification, so it is not treated as a move made by the user.
    TransformOf(car)->SetWorldPositionNoNotify(body->GetPosition());
    wheels[0]->GetWorldPose(wheelPosition, wheelRotation);
    EXPECT_NEAR(wheelPosition.y, 0.4f, 0.04f);
    EXPECT_NEAR(wheelPosition.x, -1.0f, 0.05f);

    // Four wheels at 400 / 0.4 give at most 4000 N, or 4 m/s² on 1000 kg. Over 2 seconds that is
    // up to 8 m/s, so the limits below leave room for losses.
    for (VehicleWheel* w : wheels)
        w->SetMotorTorque(400.0f);
    run(100);
    const float speed = body->GetVelocity().z;
    EXPECT_GT(speed, 2.0f);
    EXPECT_GT(body->GetPosition().z, 1.0f);
    EXPECT_GT(wheels[0]->GetRpm(), 0.0f);

    for (VehicleWheel* w : wheels)
    {
        w->SetMotorTorque(0.0f);
        w->SetBrakeTorque(3000.0f);
    }
    run(200);
    EXPECT_NEAR(body->GetVelocity().z, 0.0f, 0.05f);
    EXPECT_NEAR(wheels[0]->GetRpm(), 0.0f, 0.5f);
}

// ---- the module ---------------------------------------------------------------------------------------

TEST_F(VehicleWheelTest, SuspensionRaysSkipTheirOwnVehicleAndHitAnother)
{
    Entity* a;
    PhysicsBody* bodyA = MakeBody(a, Vector3(0, 0, 0));
    VehicleWheel* wheelA = AddWheelAt(a, Vector3(0, 0, 0));
    Entity* b;
    MakeBody(b, Vector3(5, 0, 0));
    VehicleWheel* wheelB = AddWheelAt(b, Vector3(0, 0, 0));
    module.Update(0.0f);
    const PhysicsFilterData rayA = VehicleOf(bodyA)->GetWheelsSimData().GetSceneQueryFilterData(0);
    // word1 carries the wheel's address, which lets the filter find the wheel from the ray data
    // alone.
    EXPECT_EQ(rayA.word1, reinterpret_cast<uintptr_t>(wheelA));

    Entity* partA = MakeNode(a);
    BoxCollider* shapeA = Add<BoxCollider>(partA);
    shapeA->WakeAfterLoad(0);
    Entity* partB = MakeNode(b);
    BoxCollider* shapeB = Add<BoxCollider>(partB);
    shapeB->WakeAfterLoad(0);
    // The new shapes get their vehicle index from this update; without it the filter could not
    // tell the car's own parts from another's.
    module.Update(0.0f);
    const PhysicsShape& ownShape = *shapeA->GetShape();
    const PhysicsShape& otherShape = *shapeB->GetShape();
    EXPECT_EQ(ownShape.GetQueryFilterData().word2 >> 16, uint32_t(bodyA->vehicleIndex + 1));
    // The filter is called directly with the shape's current data, so a rule changed below takes
    // effect at once and no ray has to be cast.
    auto filter = [&](const PhysicsFilterData& ray, const PhysicsShape& shape) {
        return VehicleModule::SuspensionPreFilter(ray, shape.GetQueryFilterData(), shape, *shape.GetActor());
    };
    EXPECT_EQ(filter(rayA, ownShape), kPhysicsHitNone);
    EXPECT_EQ(filter(rayA, otherShape), kPhysicsHitBlock);
    (void)wheelB;

    // The rest is passed through to the manager's and the colliders' rules.
    PhysicsFilterData noWheel = rayA;
    noWheel.word1 = 0;
    EXPECT_EQ(filter(noWheel, otherShape), kPhysicsHitNone);
    // From here one rule at a time is switched on, checked and undone, so that a later miss cannot
    // come from an earlier change. The final check proves that the ray blocks again.
    shapeB->SetIsTrigger(true);
    EXPECT_EQ(filter(rayA, otherShape), kPhysicsHitNone);
    shapeB->SetIsTrigger(false);
    m_Manager->SetLayerPairIgnored(0, 0, true);
    EXPECT_EQ(filter(rayA, otherShape), kPhysicsHitNone);
    m_Manager->SetLayerPairIgnored(0, 0, false);
    wheelA->SetColliderPairIgnored(shapeB, true);
    EXPECT_EQ(filter(rayA, otherShape), kPhysicsHitNone);
    wheelA->SetColliderPairIgnored(shapeB, false);
    PhysicsFilterData off = rayA;
    off.word2 |= kFilterCollisionsOff;
    EXPECT_EQ(filter(off, otherShape), kPhysicsHitNone);
    EXPECT_EQ(filter(rayA, otherShape), kPhysicsHitBlock);
}

TEST_F(VehicleWheelTest, RemovingAVehicleMovesTheLastIntoItsIndex)
{
    Entity* cars[3];
    PhysicsBody* bodies[3];
    VehicleWheel* wheels[3];
    for (int i = 0; i < 3; ++i)
    {
        bodies[i] = MakeBody(cars[i], Vector3(float(i) * 5, 0, 0));
        wheels[i] = AddWheelAt(cars[i], Vector3::Zero);
        EXPECT_EQ(bodies[i]->vehicleIndex, i);
    }
    module.Update(0.0f);
    // The dirty list is emptied first, so the count of 1 after the removal can only come from the
    // vehicle that moved.
    EXPECT_EQ(module.GetDirtyCount(), 0u);
    wheels[0]->SetEnabled(false);
    EXPECT_EQ(module.GetVehicleCount(), 2u);
    EXPECT_EQ(bodies[2]->vehicleIndex, 0);
    EXPECT_EQ(module.GetVehicle(0), VehicleOf(bodies[2]));
    EXPECT_EQ(module.GetDirtyCount(), 1u);
    EXPECT_TRUE(module.HasVehicles());
    module.Update(0.0f);
    // The moved vehicle went from index 2 to 0, and its ray data held the old number until this
    // update rewrote it as 0 + 1 = 1.
    EXPECT_EQ(VehicleOf(bodies[2])->GetWheelsSimData().GetSceneQueryFilterData(0).word2 >> 16, 1u);
}

TEST_F(VehicleWheelTest, SlotCountsGrowTheRaycastBuffers)
{
    struct Case
    {
        std::vector<uint32_t> wheelCounts;
        uint32_t slots;
        uint32_t capacity;
    };
    // Slots come in blocks of four, so 10 wheels take 12 and the first case needs 20 + 12 = 32.
    // That fits in 128; 200 does not, and the buffer grows to 232, leaving 32 spare.
    for (const Case& c : {Case{{20, 10}, 32, 128}, Case{std::vector<uint32_t>(10, 20), 200, 232}})
    {
        // A fresh state for each case keeps buffers grown by one from hiding the size that the
        // next would choose.
        module.DestroyState();
        module.CreateState();
        std::vector<PhysicsVehicleNoDrive*> made;
        for (uint32_t count : c.wheelCounts)
        {
            made.push_back(PhysicsVehicleNoDrive::Allocate(count));
            module.AddVehicle(made.back(), count, nullptr);
        }
        EXPECT_EQ(module.GetTotalWheelSlots(), c.slots);
        module.Update(0.02f);
        EXPECT_EQ(module.GetRaycastCapacity(), c.capacity);
        // Removal runs from the back because taking out an earlier vehicle moves the last one into
        // its place, and i would no longer match.
        for (size_t i = made.size(); i-- > 0;)
        {
            module.RemoveVehicle(made[i], int32_t(i));
            // Freed after the removal, so the module never holds a pointer to a vehicle that is
            // gone.
            made[i]->Free();
        }
        EXPECT_EQ(module.GetVehicleCount(), 0u);
    }
}

TEST_F(VehicleWheelTest, ADestroyedGroundIsNoLongerTheWheelsContact)
{
    Entity* ground = MakeNode();
    TransformOf(ground)->SetLocalPosition(Vector3(0, -0.5f, 0));
    BoxCollider* floor = Add<BoxCollider>(ground);
    floor->SetSize(Vector3(20, 1, 20));
    floor->WakeAfterLoad(0);
    Entity* car;
    MakeBody(car, Vector3(0, 0.6f, 0));
    VehicleWheel* wheel = AddWheelAt(car, Vector3::Zero);
    module.Update(0.02f);
    ASSERT_TRUE(wheel->IsOnGround());
    // No update follows the disabling, so the stored ray result is still the old one; the wheel
    // must nevertheless stop reporting a collider that has left the scene.
    floor->SetEnabled(false);
    EXPECT_FALSE(wheel->IsOnGround());
    WheelContact contact;
    EXPECT_FALSE(wheel->GetWheelContact(contact));
}

TEST_F(VehicleWheelTest, TheWheelMaterialIsMadeOnceAndResetWithEachState)
{
    PhysicsMaterial* material = module.GetWheelMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetStaticFriction(), 0.0f);
    EXPECT_EQ(material->GetDynamicFriction(), 0.0f);
    EXPECT_EQ(material->GetRestitution(), 1.0f);
    EXPECT_TRUE(material->GetFlags() & kPhysicsMaterialDisableFriction);
    // The values are spoiled on purpose, so that the checks below can tell a reset from a material
    // that was merely kept.
    material->SetRestitution(0.2f);
    material->SetStaticFriction(3.0f);
    module.DestroyState();
    module.CreateState();
    EXPECT_EQ(module.GetWheelMaterial(), material);
    EXPECT_EQ(material->GetRestitution(), 1.0f);
    EXPECT_EQ(material->GetStaticFriction(), 0.0f);
    EXPECT_FALSE(module.HasVehicles());
}

TEST_F(VehicleWheelTest, TheModuleInterfaceLivesInThePhysicsCategory)
{
    // The fixture's own module stands aside while the real one is made.
    SetVehicleModule(nullptr);
    // The observer lambda captures nothing, so the list has to be static for it to reach it; it is
    // cleared because it outlives a repeated run of the test.
    static std::vector<std::pair<uint32_t, int32_t>> requests;
    requests.clear();
    SetAllocationObserver([](uint32_t size, MemoryCategory category) {
        requests.emplace_back(size, CategoryIndex(category));
    });
    CreateVehicleModuleInterface();
    // The observer is removed straight after the call, which limits the list to what creating the
    // module allocates.
    SetAllocationObserver(nullptr);
    VehicleModuleInterface* created = GetVehicleModule();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(uintptr_t(created) % 16, 0u);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].second, 35);
    EXPECT_FALSE(created->HasVehicles());
    DestroyVehicleModuleInterface();
    EXPECT_EQ(GetVehicleModule(), nullptr);
    // The fixture's module becomes current again before TearDown needs it.
    SetVehicleModule(&module);
}

} // namespace
