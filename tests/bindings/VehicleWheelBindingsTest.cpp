/*
 * Checks the script-facing wheel functions by finding them in the binding table by managed name
 * and calling them with a wrapper as the receiver. Values go in through a binding and are then
 * read back through the matching getter, the wheel object or the simulation data of the vehicle
 * that the body owns. The fixture registers its own vehicle module, and WheelOnBody must run
 * before a test touches the vehicle, since it fills the shared car and body pointers. Ground
 * contact also needs module updates and a physics step before it can be read.
 */
#include "PhysicsBindingsFixture.h"

#include "physics/VehicleModule.h"
#include "bindings/VehicleWheelBindings.h"
#include "object/managed/ScriptNativeMethods.h"
#include "support/LogCapture.h"

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace
{

// Compares raw bytes instead of using operator==, so a value must come back unchanged to the last
// bit: 0.0f and -0.0f count as different, and a NaN equals itself if its bits match. Padding bytes
// would be compared too, so T should have none.
template <class T> bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The wheel bindings over the physics binding fixture, with a vehicle module
// of its own (the fixture's engine made the scene before the module existed).
// The wheel's wrapper is of the nearest declared class, the collider's.
class VehicleWheelBindingsTest : public PhysicsBindingsTest
{
protected:
    // The lookup makes this hook repeatable: a class id that is already known is not registered a
    // second time.
    void RegisterMoreClasses() override
    {
        if (!FindTypeById(kVehicleWheelClassId))
            RegisterClass<VehicleWheel>({kVehicleWheelClassId, "VehicleWheel"});
    }
    // The base fixture comes first because the module needs the engine it sets up. The module is
    // then made the current one before its SDK is started and its state is created, in that order.
    void SetUp() override
    {
        PhysicsBindingsTest::SetUp();
        SetVehicleModule(&module);
        module.StartSdk();
        module.CreateState();
    }
    // The base teardown runs while the module is still registered, so wheels and bodies that go
    // away in it still find one. Only then is the global pointer cleared, before the module member
    // itself is destroyed with the fixture.
    void TearDown() override
    {
        PhysicsBindingsTest::TearDown();
        SetVehicleModule(nullptr);
    }

    // The wheel binding registered under "GannetCore.VehicleWheel::<member>".
    template <class Function> static Function Wheel(const std::string& member)
    {
        // Function must be the exact signature of the binding, because the table does not carry
        // the types. The scan stops at the null name that ends the table. An unknown name is
        // reported as a test failure before the null result reaches the caller, which calls it
        // without a check.
        const std::string managed = "GannetCore.VehicleWheel::" + member;
        for (uint32_t i = 0; kVehicleWheelScriptBindings.names[i]; ++i)
            if (managed == kVehicleWheelScriptBindings.names[i])
                return ScriptTestRuntime::AsFunction<Function>(kVehicleWheelScriptBindings.functions[i]);
        ADD_FAILURE() << "not registered: " << managed;
        return nullptr;
    }

    // A 1000 kg body at the position with one wheel at the local point.
    VehicleWheel* WheelOnBody(const Vector3& at, const Vector3& local = Vector3(1, 0, 1))
    {
        // The body is given its mass and woken before the wheel is added to a child node, so the
        // wheel finds a ready body above it when it wakes. As the first wheel on that body it must
        // get index 0, which some tests use directly as the SDK's wheel number.
        car = MakeNode();
        TransformOf(car)->SetLocalPosition(at);
        body = Add<PhysicsBody>(car);
        body->SetMass(1000.0f);
        body->WakeAfterLoad(0);
        Entity* node = MakeNode(car);
        TransformOf(node)->SetLocalPosition(local);
        VehicleWheel* wheel = Add<VehicleWheel>(node);
        wheel->WakeAfterLoad(0);
        EXPECT_EQ(wheel->GetWheelIndex(), 0);
        return wheel;
    }
    // Valid only after WheelOnBody, because body is null until then. The static cast relies on the
    // vehicle being of the kind without a drive.
    PhysicsVehicleNoDrive* Vehicle() const { return static_cast<PhysicsVehicleNoDrive*>(body->GetVehicle()); }

    // SetUp hands out the address of this member, so it has to live until TearDown has withdrawn
    // the pointer.
    VehicleModule module;
    // Both pointers stay null until WheelOnBody sets them, and a second call would replace them
    // with the new pair.
    Entity* car = nullptr;
    PhysicsBody* body = nullptr;
};

TEST_F(VehicleWheelBindingsTest, TheModuleRegistersWhatTheBindingsInstalledAndNothingWithoutThem)
{
    // The set catches a name listed twice: insert reports false for a duplicate.
    std::set<std::string> names;
    uint32_t count = 0;
    // The loop leaves count at the index of the closing null name, which is then used to look at
    // the same slot of the function table and to size the registration check.
    for (; kVehicleWheelScriptBindings.names[count]; ++count)
    {
        const std::string name = kVehicleWheelScriptBindings.names[count];
        EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
        // Searching backwards from position 0 can match at the very start only, so this is a
        // prefix test.
        EXPECT_EQ(name.rfind("GannetCore.VehicleWheel::", 0), 0u) << name;
        EXPECT_NE(kVehicleWheelScriptBindings.functions[count], nullptr) << name;
    }
    EXPECT_EQ(kVehicleWheelScriptBindings.functions[count], nullptr) << "the function table ends with the names";

    // Other bindings may be registered already, so the counts and indices below are relative to
    // this starting number.
    const int32_t before = runtime.Control().NativeMethodCount();
    // Passing functions without names gives an incomplete pair. Registration must then add
    // nothing, since a function without a name could not be bound.
    SetVehicleScriptBindingTables(nullptr, kVehicleWheelScriptBindings.functions);
    RegisterVehicleScriptBindings();
    EXPECT_EQ(runtime.Control().NativeMethodCount(), before) << "half a table: nothing registered";
    // Puts the complete pair back in place of the half table, so that the second registration has
    // something to add.
    InstallVehicleWheelScriptBindings();
    RegisterVehicleScriptBindings();
    // This stops the test on a wrong count, because the loop below indexes the registered methods
    // from before up to before + count - 1.
    ASSERT_EQ(runtime.Control().NativeMethodCount(), before + int32_t(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        EXPECT_STREQ(runtime.Control().NativeMethodName(before + int32_t(i)), kVehicleWheelScriptBindings.names[i]);
        EXPECT_EQ(runtime.Control().NativeMethodFunction(before + int32_t(i)), kVehicleWheelScriptBindings.functions[i]);
    }
}

// Each member called with a null receiver and with the wrapper of a destroyed
// wheel: the bare null reference, and not a byte of the other arguments touched.
TEST_F(VehicleWheelBindingsTest, EveryMemberRaisesTheBareNullReferenceForAMissingWheelAndTouchesNothing)
{
    // The wrapper has to be made while the wheel still exists. Destroying the wheel afterwards
    // leaves a wrapper that is not null itself but has no target, which is the second kind of
    // missing receiver.
    auto* gone = Make<VehicleWheel>();
    gone->Reset();
    ScriptObject* destroyed = Wrap(gone);
    ASSERT_NE(destroyed, nullptr);
    DestroySceneObject(gone);
    ASSERT_EQ(GetScriptWrapperTarget(destroyed), nullptr);

    using Generic = void (*)(ScriptObject*, void*, void*, void*);
    // One generic signature serves members with different parameters, because the receiver comes
    // first in all of them and the call must be refused on that alone, before another argument is
    // looked at.
    for (uint32_t i = 0; kVehicleWheelScriptBindings.names[i]; ++i)
    {
        auto call = ScriptTestRuntime::AsFunction<Generic>(kVehicleWheelScriptBindings.functions[i]);
        for (ScriptObject* receiver : {static_cast<ScriptObject*>(nullptr), destroyed})
        {
            // The three pointers share one buffer of 32 floats holding 7.0f. A binding that
            // cleared or filled its output before checking the receiver would change those bytes,
            // and the comparison with the copy would show it.
            std::vector<float> scratch(32, 7.0f);
            const std::vector<float> before = scratch;
            void* p = scratch.data();
            EXPECT_EQ(Raised([&] { call(receiver, p, p, p); }), kNullReferenceRaise)
                << kVehicleWheelScriptBindings.names[i] << (receiver ? " (destroyed)" : " (null)");
            EXPECT_EQ(std::memcmp(scratch.data(), before.data(), scratch.size() * sizeof(float)), 0)
                << kVehicleWheelScriptBindings.names[i];
        }
    }
}

TEST_F(VehicleWheelBindingsTest, SettersReachTheFieldsAndTheVehiclesRecordsAndRecordsComeBackWhole)
{
    VehicleWheel* wheel = WheelOnBody(Vector3(0, 5, 0));
    ScriptObject* self = Wrap(wheel);
    const uint32_t w = uint32_t(wheel->GetWheelIndex());
    // Added to the wheel node at (1, 0, 1), this puts the authored centre at (1.5, -0.25, 1.125)
    // in the body's frame. The expected SDK centre further down has y at -0.45, which is -0.25
    // less 0.2 of travel.
    const Vector3 centre(0.5f, -0.25f, 0.125f);
    const HingeSpringSettings spring{20000.0f, 3000.0f, 0.5f};
    // The two curves differ in each of their five numbers, and no number repeats within a curve,
    // so swapped fields or a mix-up of forward and sideways cannot pass.
    const TyreForceCurve forward{0.3f, 1.25f, 0.9f, 0.6f, 1.5f};
    const TyreForceCurve sideways{0.15f, 1.1f, 0.45f, 0.7f, 0.8f};
    HingeSpringSettings springOut{};
    TyreForceCurve forwardOut{}, sidewaysOut{};
    float damping = 0.0f;
    // The whole sequence runs inside one Raised call, so an exception from any of these bindings
    // shows up as a result other than kNoRaise.
    EXPECT_EQ(Raised(
                  [&]
                  {
                      Wheel<void (*)(ScriptObject*, const Vector3*)>("SetCenter")(self, &centre);
                      Wheel<void (*)(ScriptObject*, float)>("SetRadius")(self, 0.4f);
                      Wheel<void (*)(ScriptObject*, float)>("SetSuspensionTravel")(self, 0.4f);
                      Wheel<void (*)(ScriptObject*, const HingeSpringSettings*)>("SetSuspensionSpring")(self,
                                                                                                      &spring);
                      Wheel<void (*)(ScriptObject*, HingeSpringSettings*)>("GetSuspensionSpring")(self, &springOut);
                      Wheel<void (*)(ScriptObject*, float)>("SetForceAppPointDistance")(self, 0.1f);
                      Wheel<void (*)(ScriptObject*, float)>("SetMass")(self, 30.0f);
                      Wheel<void (*)(ScriptObject*, float)>("SetWheelDampingRate")(self, 0.75f);
                      damping = Wheel<float (*)(ScriptObject*)>("GetWheelDampingRate")(self);
                      Wheel<void (*)(ScriptObject*, const TyreForceCurve*)>("SetLongitudinalTyreCurve")(self,
                                                                                                      &forward);
                      Wheel<void (*)(ScriptObject*, TyreForceCurve*)>("GetLongitudinalTyreCurve")(self, &forwardOut);
                      Wheel<void (*)(ScriptObject*, const TyreForceCurve*)>("SetLateralTyreCurve")(self, &sideways);
                      Wheel<void (*)(ScriptObject*, TyreForceCurve*)>("GetLateralTyreCurve")(self, &sidewaysOut);
                  }),
              kNoRaise);
    // The first checks look at the wheel's own fields and the records returned to the script; the
    // SDK's copies follow separately, since a setter has to reach both.
    EXPECT_TRUE(SameBits(wheel->GetCenter(), centre));
    EXPECT_TRUE(SameBits(springOut, spring));
    EXPECT_TRUE(SameBits(forwardOut, forward));
    EXPECT_TRUE(SameBits(sidewaysOut, sideways));
    EXPECT_TRUE(SameBits(wheel->GetLongitudinalTyreCurve(), forward));
    EXPECT_TRUE(SameBits(wheel->GetLateralTyreCurve(), sideways));
    EXPECT_EQ(damping, 0.75f);
    EXPECT_EQ(wheel->GetForceAppPointDistance(), 0.1f);

    // These are the numbers the simulation works with, so they show that the setters updated the
    // existing vehicle and not just the wheel object.
    const PhysicsVehicleWheelsSimData& data = Vehicle()->GetWheelsSimData();
    EXPECT_FLOAT_EQ(data.GetWheelData(w).radius, 0.4f);
    EXPECT_FLOAT_EQ(data.GetWheelData(w).mass, 30.0f);
    // The moment of inertia is that of a solid disc, half the mass times the radius squared: 0.5 *
    // 30 * 0.4 * 0.4 = 2.4. It depends on both setters, so neither may leave it at an older value.
    EXPECT_FLOAT_EQ(data.GetWheelData(w).moi, 0.5f * 30.0f * 0.4f * 0.4f);
    EXPECT_FLOAT_EQ(data.GetWheelData(w).dampingRate, 0.75f);
    EXPECT_FLOAT_EQ(data.GetSuspensionData(w).springStrength, 20000.0f);
    EXPECT_FLOAT_EQ(data.GetSuspensionData(w).springDamperRate, 3000.0f);
    // Compression and droop share the 0.4 of travel. With 0.5 as the spring's last value each gets
    // half, 0.2.
    EXPECT_FLOAT_EQ(data.GetSuspensionData(w).maxCompression, 0.2f);
    EXPECT_FLOAT_EQ(data.GetSuspensionData(w).maxDroop, 0.2f);
    // The authored centre in the body's frame, 0.2 down the travel; the force
    // point the radius less the force offset further down.
    ExpectNear(data.GetWheelCentreOffset(w) + body->GetCenterOfMass(), Vector3(1.5f, -0.45f, 1.125f), 1e-5f);
    // Subtracting the two offsets removes the centre of mass from the comparison. What is left is
    // the radius 0.4 less the force distance 0.1, so 0.3 straight down.
    ExpectNear(data.GetSuspForceAppPointOffset(w) - data.GetWheelCentreOffset(w), Vector3(0, -0.3f, 0), 1e-5f);

    // The setters' own fallbacks hold for scripts too.
    Wheel<void (*)(ScriptObject*, float)>("SetMass")(self, 0.0f);
    // A mass of zero and a negative damping rate are not taken as given; reading them back yields
    // the fallback constants.
    Wheel<void (*)(ScriptObject*, float)>("SetWheelDampingRate")(self, -1.0f);
    EXPECT_EQ(wheel->GetMass(), kWheelFallbackMass);
    EXPECT_EQ(Wheel<float (*)(ScriptObject*)>("GetWheelDampingRate")(self), kWheelFallbackDampingRate);
}

TEST_F(VehicleWheelBindingsTest, TorquesAndSteeringPassThroughAndSubstepsAreCheckedFirst)
{
    VehicleWheel* wheel = WheelOnBody(Vector3(0, 5, 0));
    ScriptObject* self = Wrap(wheel);
    const uint32_t w = uint32_t(wheel->GetWheelIndex());
    struct Case
    {
        // One row names a setter and getter pair, the value the script passes, the value expected
        // in the SDK vehicle, and the value the script should read again.
        const char* setter;
        const char* getter;
        float value;
        float sdkValue;
        float readBack;
    };
    // Torques reach the SDK unchanged, while steering is in degrees for scripts and radians for
    // the SDK: 30 * pi / 180 = 0.5235988. A NaN angle must end up as 0 on both sides.
    const Case cases[] = {
        {"SetMotorTorque", "GetMotorTorque", 120.0f, 120.0f, 120.0f},
        {"SetBrakeTorque", "GetBrakeTorque", 45.0f, 45.0f, 45.0f},
        {"SetSteerAngle", "GetSteerAngle", 30.0f, 0.5235988f, 30.0f},
        {"SetSteerAngle", "GetSteerAngle", std::nanf(""), 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        // Starts at a value that none of the rows expects, so a getter that was not reached cannot
        // pass.
        float got = -1.0f;
        EXPECT_EQ(Raised(
                      [&]
                      {
                          Wheel<void (*)(ScriptObject*, float)>(c.setter)(self, c.value);
                          got = Wheel<float (*)(ScriptObject*)>(c.getter)(self);
                      }),
                  kNoRaise)
            << c.setter;
        // Picks the SDK getter by the setter's name; a name that is neither of the torques falls
        // through to steering.
        const float sdk = std::string(c.setter) == "SetMotorTorque"   ? Vehicle()->GetDriveTorque(w)
                          : std::string(c.setter) == "SetBrakeTorque" ? Vehicle()->GetBrakeTorque(w)
                                                                      : Vehicle()->GetSteerAngle(w);
        EXPECT_NEAR(sdk, c.sdkValue, 1e-5f) << c.setter << " " << c.value;
        // A NaN that slipped through would fail here as well, because EXPECT_NEAR is false for any
        // comparison with NaN.
        EXPECT_NEAR(got, c.readBack, 1e-3f) << c.getter << " " << c.value;
    }

    auto configure = Wheel<void (*)(ScriptObject*, float, int32_t, int32_t)>("ConfigureSubsteps");
    {
        // The inner block limits the capture to the refused call. A step count of 0 is refused
        // with a log record that names the wheel, not with an exception.
        LogCapture log;
        EXPECT_EQ(Raised([&] { configure(self, 2.0f, 0, 1); }), kNoRaise);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, wheel);
    }
    EXPECT_EQ(Vehicle()->GetWheelsSimData().GetSubStepsBelow(), kWheelSubStepsBelow) << "nothing changed";
    // Two different counts, 7 and 3, tell the below and above arguments apart.
    configure(self, 2.0f, 7, 3);
    EXPECT_EQ(Vehicle()->GetWheelsSimData().GetSubStepThreshold(), 2.0f);
    EXPECT_EQ(Vehicle()->GetWheelsSimData().GetSubStepsBelow(), 7u);
    EXPECT_EQ(Vehicle()->GetWheelsSimData().GetSubStepsAbove(), 3u);

    // One wheel carries the whole body.
    EXPECT_FLOAT_EQ(Wheel<float (*)(ScriptObject*)>("GetSprungMass")(self), 1000.0f);
    // One turn backwards per second: -2 pi rad/s times 60 / (2 pi) gives -60 rpm, so the sign has
    // to survive the conversion.
    Vehicle()->SetWheelRotationSpeed(w, -2.0f * float(M_PI));
    EXPECT_NEAR(Wheel<float (*)(ScriptObject*)>("GetRpm")(self), -60.0f, 1e-3f);
}

TEST_F(VehicleWheelBindingsTest, AWheelOnAGroundBoxReportsItsContactWithTheBoxsWrapper)
{
    // A box one unit high centred at y = -0.5 has its top at y = 0, the height later expected of
    // the contact point.
    BoxCollider* floor = StaticBoxAt(Vector3(0, -0.5f, 0), Vector3(20, 1, 20));
    floor->WakeAfterLoad(0);
    // The wheel sits at the body's own origin, 0.6 above the ground.
    VehicleWheel* wheel = WheelOnBody(Vector3(0, 0.6f, 0), Vector3::Zero);
    ScriptObject* self = Wrap(wheel);
    auto onGround = Wheel<uint8_t (*)(ScriptObject*)>("IsOnGround");
    auto contact = Wheel<uint8_t (*)(ScriptObject*, ScriptWheelHit*)>("GetWheelContact");
    ScriptWheelHit hit;
    uint8_t touching = 0, grounded = 0;
    runtime.CallAsManaged([&] { grounded = onGround(self); });
    EXPECT_EQ(grounded, 0) << "no cast yet";

    // The contact is read after two module updates with a physics step between them; before the
    // first update there is no cast result to report.
    module.Update(0.02f);
    Step(0.02f);
    module.Update(0.02f);
    EXPECT_EQ(Raised(
                  [&]
                  {
                      grounded = onGround(self);
                      touching = contact(self, &hit);
                  }),
              kNoRaise);
    EXPECT_EQ(grounded, 1);
    ASSERT_EQ(touching, 1);
    // Comparing the pointers checks identity: the script gets the collider's existing wrapper, not
    // another object for the same box.
    EXPECT_EQ(hit.collider, Wrap(floor));
    ExpectNear(hit.normal, Vector3(0, 1, 0), 1e-3f);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
    EXPECT_GT(hit.force, 0.0f);

    // Every field from its own place in the wheel's last result.
    auto* result = const_cast<PhysicsWheelQueryResult*>(wheel->GetQueryResult());
    ASSERT_NE(result, nullptr);
    // Overwrites the stored result with the distinct values 1 to 15. No update follows before the
    // read, which would replace them.
    result->tireContactPoint = Vector3(1, 2, 3);
    result->tireContactNormal = Vector3(4, 5, 6);
    result->tireLongitudinalDir = Vector3(7, 8, 9);
    result->tireLateralDir = Vector3(10, 11, 12);
    result->suspSpringForce = 13.0f;
    result->longitudinalSlip = 14.0f;
    result->lateralSlip = 15.0f;
    runtime.CallAsManaged([&] { touching = contact(self, &hit); });
    ASSERT_EQ(touching, 1);
    // Fifteen floats are 60 bytes, compared from the start of the record. That fixes the field
    // order as point, normal, forward direction, sideways direction, force and the two slips. The
    // collider reference is left out and checked by itself.
    const float expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(std::memcmp(&hit, expected, sizeof expected), 0);
    EXPECT_EQ(hit.collider, Wrap(floor));

    // The ground gone: no contact, and the caller's record reads as empty.
    floor->SetEnabled(false);
    // No module update runs after the box is disabled, so the lost contact must show at once and
    // not with the next cast. The record still holds 1 to 15 from the earlier read, so zeros prove
    // that it was cleared.
    runtime.CallAsManaged([&] {
        grounded = onGround(self);
        touching = contact(self, &hit);
    });
    EXPECT_EQ(grounded, 0);
    EXPECT_EQ(touching, 0);
    EXPECT_TRUE(SameBits(hit.point, Vector3::Zero));
    EXPECT_EQ(hit.sidewaysSlip, 0.0f);
    EXPECT_EQ(hit.collider, nullptr);
}

TEST_F(VehicleWheelBindingsTest, TheWorldPoseComesOutAsPositionThenRotation)
{
    VehicleWheel* wheel = WheelOnBody(Vector3(0, 5, 0));
    ScriptObject* self = Wrap(wheel);
    // A turned body and a steered, rolled wheel: neither part of the pose is trivial.
    const float h = float(M_PI) / 8.0f;
    // The quaternion uses the half angle pi / 8, so the body is turned by pi / 4, or 45 degrees,
    // about the y axis.
    TransformOf(car)->SetLocalRotation(Quaternion(0.0f, std::sin(h), 0.0f, std::cos(h)));
    Vehicle()->SetWheelRotationAngle(0, 0.5f);
    // The steer angle is written straight into the wheel's stored result, because no module update
    // runs here to bring it there.
    const_cast<PhysicsWheelQueryResult*>(wheel->GetQueryResult())->steerAngle = 0.3f;
    Vector3 expectedPosition;
    Quaternion expectedRotation;
    wheel->GetWorldPose(expectedPosition, expectedRotation);
    // Guards the test itself: a rotation about y alone has zero x and z parts, and the roll must
    // make them clearly non-zero.
    ASSERT_GT(std::fabs(expectedRotation.x) + std::fabs(expectedRotation.z), 0.1f);

    Vector3 position(9, 9, 9);
    Quaternion rotation(9, 9, 9, 9);
    auto pose = Wheel<void (*)(ScriptObject*, Vector3*, Quaternion*)>("GetWorldPose");
    EXPECT_EQ(Raised([&] { pose(self, &position, &rotation); }), kNoRaise);
    // Bitwise equality is reasonable here, as the binding should hand over the result of the same
    // GetWorldPose calculation. The starting nines show whether both outputs were written.
    EXPECT_TRUE(SameBits(position, expectedPosition));
    EXPECT_TRUE(SameBits(rotation, expectedRotation));
    EXPECT_NEAR(position.y, 5.0f - 0.15f, 0.2f) << "about the wheel's place below the body";
}

} // namespace
