/*
 * Checks the 2D physics bindings in layers. The table test compares the registered names with the
 * promised lists; the receiver test then calls nearly every member with a null and with a
 * destroyed object. The tests after that look at values: bool bytes, records, world settings,
 * layer and collider pairs, and body members. Many compare a call through a binding with the
 * engine object's own state or with the same operation called directly, so they hold the binding
 * to the engine's answer and not to a copied constant.
 */
#include "Physics2DBindingsFixture.h"

#include "physics2d/Physics2DModule.h"
#include "object/managed/ScriptNativeMethods.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

// The 2D fixture's test colliders are defined once per program.
GANNET_DEFINE_TRANSFER_ENTRIES(TestCircle2D)
GANNET_DEFINE_TRANSFER_ENTRIES(TestCluster2D)

namespace
{

// As a mask, -1 has all 32 bits set, so it lets every layer through.
constexpr int32_t kAllLayers = -1;

// Every binding the 2D classes promise scripts, by native name, family by
// family in the order the classes list them.
constexpr const char* kPromisedWorld = R"(
Script2DGetVelocityIterations Script2DSetVelocityIterations Script2DGetPositionIterations
Script2DSetPositionIterations Script2DGetGravity Script2DSetGravity Script2DGetReportSensorsInQueries
Script2DSetReportSensorsInQueries Script2DGetReportStartInsideInQueries Script2DSetReportStartInsideInQueries
Script2DGetStopDeliveryOnChange Script2DSetStopDeliveryOnChange Script2DGetSolverVelocityThreshold
Script2DSetSolverVelocityThreshold Script2DGetSolverMaxLinearCorrection Script2DSetSolverMaxLinearCorrection
Script2DGetSolverMaxAngularCorrection Script2DSetSolverMaxAngularCorrection Script2DGetSolverMaxTranslation
Script2DSetSolverMaxTranslation Script2DGetSolverMaxRotation Script2DSetSolverMaxRotation
Script2DGetSolverPolygonRadius Script2DSetSolverPolygonRadius Script2DGetSolverBaumgarte
Script2DSetSolverBaumgarte Script2DGetSolverToiBaumgarte Script2DSetSolverToiBaumgarte
Script2DGetSolverTimeToSleep Script2DSetSolverTimeToSleep Script2DGetSolverLinearSleepTolerance
Script2DSetSolverLinearSleepTolerance Script2DGetSolverAngularSleepTolerance
Script2DSetSolverAngularSleepTolerance Script2DGetDisplayFlagA Script2DSetDisplayFlagA Script2DGetDisplayFlagB
Script2DSetDisplayFlagB Script2DGetDisplayFlagC Script2DSetDisplayFlagC Script2DGetDisplayFlagD
Script2DSetDisplayFlagD Script2DGetDisplayScale Script2DSetDisplayScale Script2DGetDisplayColourA
Script2DSetDisplayColourA Script2DGetDisplayColourB Script2DSetDisplayColourB Script2DGetDisplayColourC
Script2DSetDisplayColourC Script2DGetDisplayColourD Script2DSetDisplayColourD Script2DSetLayerCollision
Script2DIsLayerPairIgnored Script2DSetLayerCollisionMask Script2DGetLayerCollisionMask
Script2DSetColliderPairIgnored Script2DIsColliderPairIgnored Script2DIsTouching Script2DIsTouchingAnyLayer
)";
// Names in this form carry their class before the underscore, whereas the world and query names
// start with Script2D. The line breaks mean nothing, since the test splits the lists at white
// space.
constexpr const char* kPromisedBody = R"(
Body2D_GetPosition Body2D_SetPosition Body2D_GetRotation Body2D_SetRotation Body2D_GetVelocity
Body2D_SetVelocity Body2D_GetAngularVelocity Body2D_SetAngularVelocity Body2D_GetMassFromShapes
Body2D_SetMassFromShapes Body2D_SetBodyMass Body2D_GetSurfaceMaterial Body2D_SetSurfaceMaterial
Body2D_GetCentreOfMass Body2D_SetCustomCentre Body2D_GetWorldCentreOfMass Body2D_GetInertia
Body2D_SetCustomInertia Body2D_SetLinearDamping Body2D_GetAngularDamping Body2D_SetAngularDamping
Body2D_SetGravityFactor Body2D_GetMotionType Body2D_SetMotionType Body2D_SetKinematicFlag
Body2D_SetKinematicContactsAll Body2D_GetFreezeRotation Body2D_SetFreezeRotation Body2D_SetFreezeFlags
Body2D_IsAsleep Body2D_IsAwake Body2D_SetSimulationEnabled Body2D_GetPoseSmoothing Body2D_SetPoseSmoothing
Body2D_SetSleepPolicy Body2D_SetSweepMode Body2D_MoveToPosition Body2D_MoveToRotation Body2D_Sleep Body2D_WakeUp
Body2D_IsTouching Body2D_IsTouchingAnyLayer Body2D_OverlapPoint Body2D_Cast Body2D_AddForce Body2D_AddLocalForce
Body2D_AddForceAtPoint Body2D_AddTorque Body2D_WorldPointToBody Body2D_BodyPointToWorld Body2D_WorldVectorToBody
Body2D_BodyVectorToWorld Body2D_VelocityAtWorldPoint Body2D_VelocityAtBodyPoint
)";
// These belong to the same managed class as the world list but form a separate run of the table,
// so they are checked as a family of their own.
constexpr const char* kPromisedQueries = R"(
Script2DSegmentCast Script2DRaycast Script2DCircleCast Script2DBoxCast Script2DCapsuleCast Script2DRay3DCast
Script2DSegmentCastIntoArray Script2DRaycastIntoArray Script2DCircleCastIntoArray Script2DBoxCastIntoArray
Script2DCapsuleCastIntoArray Script2DRay3DCastIntoArray Script2DSegmentCastMulti Script2DRaycastMulti
Script2DCircleCastMulti Script2DBoxCastMulti Script2DCapsuleCastMulti Script2DRay3DCastMulti
Script2DOverlapPoint Script2DOverlapCircle Script2DOverlapBox Script2DOverlapCorners Script2DOverlapCapsule
Script2DOverlapPointMulti Script2DOverlapCircleMulti Script2DOverlapBoxMulti Script2DOverlapCornersMulti
Script2DOverlapCapsuleMulti Script2DOverlapPointIntoArray Script2DOverlapCircleIntoArray
Script2DOverlapBoxIntoArray Script2DOverlapCornersIntoArray Script2DOverlapCapsuleIntoArray
)";
constexpr const char* kPromisedColliders = R"(
Collider2D_SetDensity Collider2D_SetIsTrigger Collider2D_GetUsedByForceArea Collider2D_SetUsedByForceArea
Collider2D_GetOffset Collider2D_SetOffset Collider2D_GetAttachedBody2D Collider2D_GetBounds
Collider2D_GetMaterial Collider2D_SetMaterial Collider2D_GetFriction Collider2D_GetBounciness
Collider2D_IsTouching Collider2D_IsTouchingAnyLayer Collider2D_OverlapPoint Collider2D_Raycast Collider2D_Cast
CircleCollider2D_GetRadius CircleCollider2D_SetRadius BoxCollider2D_GetSize BoxCollider2D_SetSize
CapsuleCollider2D_SetDirection EdgeChainCollider2D_GetEdgeCount EdgeChainCollider2D_GetPointCount
EdgeChainCollider2D_GetPoints EdgeChainCollider2D_SetPoints EdgeChainCollider2D_Reset
PolygonCollider2D_GetPoints PolygonCollider2D_SetPoints PolygonCollider2D_GetPathCount
PolygonCollider2D_SetPathCount PolygonCollider2D_GetTotalPointCount PolygonCollider2D_GetPath
PolygonCollider2D_SetPath SurfaceMaterial2D_SetBounciness SurfaceMaterial2D_GetFriction
SurfaceMaterial2D_SetFriction SurfaceMaterial2D_Create
)";
// The longest run, covering joints, force areas and the platform and surface areas. Moving a name
// here without moving its table entry fails the order check.
constexpr const char* kPromisedJointsAndAreas = R"(
Joint2D_SetPartnerBody Joint2D_SetEnableCollision Joint2D_SetBreakForce Joint2D_SetBreakTorque
Joint2D_GetReactionForce Joint2D_GetReactionTorque PinnedJoint2D_GetAnchor PinnedJoint2D_SetAnchor
PinnedJoint2D_GetPartnerAnchor PinnedJoint2D_SetPartnerAnchor PinnedJoint2D_GetAutoPartnerAnchor
PinnedJoint2D_SetAutoPartnerAnchor SpringJoint2D_GetAutoDistance SpringJoint2D_SetAutoDistance
SpringJoint2D_SetDistance SpringJoint2D_SetDampingRatio SpringJoint2D_SetFrequency
DistanceJoint2D_GetAutoDistance DistanceJoint2D_SetAutoDistance DistanceJoint2D_GetDistance
DistanceJoint2D_SetDistance DistanceJoint2D_GetMaxDistanceOnly DistanceJoint2D_SetMaxDistanceOnly
FrictionJoint2D_SetMaxForce FrictionJoint2D_SetMaxTorque RevoluteJoint2D_SetUseMotor
RevoluteJoint2D_GetUseLimits RevoluteJoint2D_SetUseLimits RevoluteJoint2D_GetMotor RevoluteJoint2D_SetMotor
RevoluteJoint2D_GetLimits RevoluteJoint2D_SetLimits RevoluteJoint2D_GetLimitState
RevoluteJoint2D_GetReferenceAngle RevoluteJoint2D_GetJointAngle RevoluteJoint2D_GetJointSpeed
RevoluteJoint2D_GetMotorTorque MotorJoint2D_SetMaxForce MotorJoint2D_SetMaxTorque
MotorJoint2D_SetCorrectionFactor MotorJoint2D_GetLinearOffset MotorJoint2D_SetLinearOffset
MotorJoint2D_GetAngularOffset MotorJoint2D_SetAngularOffset MotorJoint2D_GetTargetPosition
MotorJoint2D_SetAutoOffset PrismaticJoint2D_GetAutoAngle PrismaticJoint2D_SetAutoAngle PrismaticJoint2D_SetAngle
PrismaticJoint2D_SetUseMotor PrismaticJoint2D_SetUseLimits PrismaticJoint2D_GetMotor PrismaticJoint2D_SetMotor
PrismaticJoint2D_SetLimits PrismaticJoint2D_GetLimitState PrismaticJoint2D_GetReferenceAngle
PrismaticJoint2D_GetJointTranslation PrismaticJoint2D_GetJointSpeed PrismaticJoint2D_GetMotorForce
MouseJoint2D_SetAnchor MouseJoint2D_SetTarget MouseJoint2D_GetAutoTarget MouseJoint2D_SetAutoTarget
MouseJoint2D_SetMaxForce MouseJoint2D_SetDampingRatio MouseJoint2D_SetFrequency WeldJoint2D_SetDampingRatio
WeldJoint2D_SetFrequency WeldJoint2D_GetReferenceAngle WheelJoint2D_GetSuspension WheelJoint2D_SetSuspension
WheelJoint2D_GetUseMotor WheelJoint2D_SetUseMotor WheelJoint2D_SetMotor WheelJoint2D_GetJointTranslation
WheelJoint2D_GetMotorTorque ForceApplier2D_GetWorldForce ForceApplier2D_SetWorldForce
ForceApplier2D_GetBodyForce ForceApplier2D_SetBodyForce ForceApplier2D_GetSpinTorque
ForceApplier2D_SetSpinTorque ForceArea2D_GetFilterByMask ForceArea2D_SetFilterByMask ForceArea2D_SetLayerMask
ForceArea2D_GetAreaOption DirectionalForceArea2D_SetDirectionAngle DirectionalForceArea2D_GetAngleInWorldSpace
DirectionalForceArea2D_SetAngleInWorldSpace DirectionalForceArea2D_SetStrengthJitter
DirectionalForceArea2D_SetLinearDamping BuoyancyArea2D_SetFluidDensity BuoyancyArea2D_SetLinearDamping
BuoyancyArea2D_SetCurrentAngle BuoyancyArea2D_SetCurrentStrength BuoyancyArea2D_SetCurrentJitter
RadialForceArea2D_SetOriginKind RadialForceArea2D_GetStrength RadialForceArea2D_SetStrength
RadialForceArea2D_SetDistanceFactor RadialForceArea2D_SetAngularDamping RadialForceArea2D_SetApplyPoint
RadialForceArea2D_SetFalloff OneWayPlatform2D_GetOneWay OneWayPlatform2D_SetOneWay
OneWayPlatform2D_GetGroupContacts OneWayPlatform2D_SetGroupContacts OneWayPlatform2D_GetKeepSideFriction
OneWayPlatform2D_SetKeepSideFriction OneWayPlatform2D_GetKeepSideBounce OneWayPlatform2D_SetKeepSideBounce
OneWayPlatform2D_SetAcceptArc OneWayPlatform2D_SetSideArc OneWayPlatform2D_SetArcOffset
SurfaceSpeedArea2D_SetSpeedJitter SurfaceSpeedArea2D_SetForceFactor SurfaceSpeedArea2D_SetKeepFriction
SurfaceSpeedArea2D_GetKeepBounce SurfaceSpeedArea2D_SetKeepBounce
)";

// The managed name a native binding name is registered under.
std::string ManagedNameOf(const std::string& native)
{
    // The prefix is 8 characters long, so Script2DGetGravity becomes
    // GannetCore.Physics2D::GetGravity.
    if (native.rfind("Script2D", 0) == 0)
        return "GannetCore.Physics2D::" + native.substr(8);
    // For other names the first underscore parts class and member: Body2D_GetPosition splits at 6
    // and becomes GannetCore.Body2D::GetPosition.
    const size_t split = native.find('_');
    return "GannetCore." + native.substr(0, split) + "::" + native.substr(split + 1);
}

// Cuts the class out of a managed name, from behind the namespace up to the double colon. In
// GannetCore.Body2D::GetPosition that is 6 characters from position 11, Body2D. The name must hold
// both parts.
std::string ClassOf(const std::string& managed)
{
    const size_t start = std::strlen("GannetCore.");
    return managed.substr(start, managed.find("::") - start);
}

TEST(Physics2DBindingTables, TheTablesAreParallelAndRegisteredInOrderByTheModule)
{
    // Two views of the table are needed: this set tells which names exist, and the vector below
    // keeps their order.
    const std::set<std::string> registered = TableNames(kPhysics2DScriptBindings);
    std::vector<std::string> table;
    // The name table ends with a null entry, so it carries no separate length.
    for (uint32_t i = 0; kPhysics2DScriptBindings.names[i]; ++i)
        table.push_back(kPhysics2DScriptBindings.names[i]);
    // Each family is one run of the table, in its own order; together they
    // are the whole table.
    std::set<std::string> promised;
    for (const char* family :
         {kPromisedWorld, kPromisedBody, kPromisedQueries, kPromisedColliders, kPromisedJointsAndAreas})
    {
        std::vector<std::string> names;
        std::istringstream in(family);
        for (std::string native; in >> native;)
            names.push_back(ManagedNameOf(native));
        // The first name is used as the anchor below, so an empty family must stop the test here.
        ASSERT_FALSE(names.empty());
        // Only the family's first name is searched for; the rest must follow it without a gap. The
        // families themselves may stand in any order in the table.
        const auto start = std::find(table.begin(), table.end(), names.front());
        ASSERT_NE(start, table.end()) << names.front();
        const size_t first = size_t(start - table.begin());
        // Makes sure the run fits into the table before the loop indexes it.
        ASSERT_LE(first + names.size(), table.size()) << names.front();
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(table[first + i], names[i]) << "family of " << names.front() << ", entry " << i;
        promised.insert(names.begin(), names.end());
    }
    // The runs show that each promised name is present. This comparison also finds the opposite
    // case, a table entry that no family lists.
    EXPECT_EQ(registered, promised);

    // The last argument puts the module's tables back to null.
    ExpectRegisteredInOrder(kPhysics2DScriptBindings, &InstallPhysics2DScriptBindings, &RegisterPhysics2DScriptBindings,
                            [] { SetPhysics2DScriptBindingTables(nullptr, nullptr); });
}

// Each member called with a null receiver and with the wrapper of a destroyed
// object: the bare null reference, and not a byte of the other arguments or
// results touched.
TEST_F(Physics2DBindingsTest, EveryMemberRaisesTheBareNullReferenceForAMissingReceiverAndTouchesNothing)
{
    // One wrapper per managed class, each left without its native object. Filled first, so the
    // table walk below can pick a receiver by the member's class.
    std::map<std::string, ScriptObject*> destroyed;
    for (const char* name : kManagedClasses)
    {
        // The abstract classes' members get a concrete object's wrapper.
        const std::string klass = name;
        // Four names are replaced: Collider2D by a circle, Joint2D and PinnedJoint2D by a distance
        // joint, and ForceArea2D by a directional area. The wrapper is still filed under the
        // original name, which is how ClassOf asks for it.
        const std::string concrete = klass == "Collider2D"                            ? "CircleCollider2D"
                                     : klass == "Joint2D" || klass == "PinnedJoint2D" ? "DistanceJoint2D"
                                     : klass == "ForceArea2D" ? "DirectionalForceArea2D"
                                                              : klass;
        const TypeInfo* type = GetTypeRegistry()->FindByName(concrete.c_str(), false);
        ASSERT_NE(type, nullptr) << name;
        SceneObject* object = CreateObjectOfType(type, 0, MemoryCategory::Default, 0);
        object->Reset();
        // The wrapper has to be made while the object is alive; destroying the object afterwards
        // leaves a wrapper with no target.
        ScriptObject* wrapper = Wrap(object);
        ASSERT_NE(wrapper, nullptr) << name;
        DestroyObjectWithChecks(object, true);
        ASSERT_EQ(GetScriptWrapperTarget(wrapper), nullptr) << name;
        destroyed[klass] = wrapper;
    }
    using Generic = void (*)(ScriptObject*, void*, void*, void*, void*, void*);
    int members = 0;
    for (uint32_t i = 0; kPhysics2DScriptBindings.names[i]; ++i)
    {
        const std::string name = kPhysics2DScriptBindings.names[i];
        // The world functions and SurfaceMaterial2D::Create are left out because they have no
        // receiver that could be null, and SetPath gets its own calls after the loop.
        const std::string klass = ClassOf(name);
        // The path setter checks its index first; it is called with index 0.
        if (klass == "Physics2D" || name == "GannetCore.SurfaceMaterial2D::Create" ||
            name == "GannetCore.PolygonCollider2D::SetPath")
            continue;
        // Fails with the member's name if a class is in the table but not in kManagedClasses.
        ASSERT_EQ(destroyed.count(klass), 1u) << name;
        ++members;
        // One signature of six pointers is used for members whose real signatures differ. That
        // works because the receiver is the first argument and a binding is expected to raise on
        // it before it uses the others.
        auto call = ScriptTestRuntime::AsFunction<Generic>(kPhysics2DScriptBindings.functions[i]);
        for (ScriptObject* receiver : {static_cast<ScriptObject*>(nullptr), destroyed[klass]})
        {
            // All five other arguments point at this block of 64 floats, whether the binding takes
            // them as inputs or as results, so a write through any of them shows up in the
            // comparison.
            std::vector<float> scratch(64, 1.0f);
            const std::vector<float> before = scratch;
            void* p = scratch.data();
            // Null and destroyed receivers must raise the same bare exception, so a script cannot
            // tell them apart by it.
            EXPECT_EQ(Raised([&] { call(receiver, p, p, p, p, p); }), kNullReferenceRaise)
                << name << (receiver ? " (destroyed)" : " (null)");
            EXPECT_EQ(std::memcmp(scratch.data(), before.data(), scratch.size() * sizeof(float)), 0) << name;
        }
    }
    // Guards the loop itself: if the table came up short or the skip condition grew too wide, the
    // checks above would pass without testing much.
    EXPECT_GT(members, 200);
    // Called with its true signature, because its second argument is an index and a pointer passed
    // there would fail the index check before the receiver is looked at.
    auto setPath = Bound<void (*)(ScriptObject*, int32_t, ScriptObject*)>("PolygonCollider2D::SetPath");
    EXPECT_EQ(Raised([&] { setPath(nullptr, 0, nullptr); }), kNullReferenceRaise);
    EXPECT_EQ(Raised([&] { setPath(destroyed["PolygonCollider2D"], 0, nullptr); }), kNullReferenceRaise);
}

TEST_F(Physics2DBindingsTest, BoolBytesAreAnyNonZeroValueAndRecordResultsAreCopiedOutWhole)
{
    Entity* entity = MakeEntity(nullptr, Vector3(1, 2, 0));
    // These share one entity, so each wrapper used in the rows below has a live native object of
    // the right class.
    auto* body = Add<Body2D>(entity);
    auto* circle = Add<CircleCollider2D>(entity);
    auto* revolute = Add<RevoluteJoint2D>(entity);
    auto* wheel = Add<WheelJoint2D>(entity);
    auto* area = MakeLoose<OneWayPlatform2D>();
    // Each row pairs a setter and a getter with a receiver and a read of the native field, so a
    // pair that agrees with itself but misses the field is caught. The PinnedJoint2D row uses a
    // wheel joint, which shows a base class member working on a derived object.
    ExpectBoolPairs(
        {
            {"Body2D::SetMassFromShapes", "Body2D::GetMassFromShapes", Wrap(body),
             [&] { return body->massFromShapes; }},
            {"Body2D::SetFreezeRotation", "Body2D::GetFreezeRotation", Wrap(body),
             [&] { return (body->freezeFlags & kFreezeRotation) != 0; }},
            {"Collider2D::SetUsedByForceArea", "Collider2D::GetUsedByForceArea", Wrap(circle),
             [&] { return circle->usedByForceArea; }},
            {"RevoluteJoint2D::SetUseLimits", "RevoluteJoint2D::GetUseLimits", Wrap(revolute),
             [&] { return revolute->useLimits; }},
            {"PinnedJoint2D::SetAutoPartnerAnchor", "PinnedJoint2D::GetAutoPartnerAnchor", Wrap(wheel),
             [&] { return wheel->autoPartnerAnchor; }},
            {"OneWayPlatform2D::SetKeepSideBounce", "OneWayPlatform2D::GetKeepSideBounce", Wrap(area),
             [&] { return area->keepSideBounce; }},
        },
        [](const std::string& member) { return Physics2DBindingFunction("GannetCore." + member); });
    // The world settings' bools take the same bytes.
    Script2DSetStopDeliveryOnChange(2);
    // The byte passed was 2: it is stored as true and comes back as 1, not as the byte that went
    // in.
    EXPECT_TRUE(options->stopDeliveryOnChange);
    EXPECT_EQ(Script2DGetStopDeliveryOnChange(), 1);

    // Given values of their own, so that the records read back below are not just defaults.
    revolute->SetLimits({-30.0f, 45.0f});
    wheel->SetSuspension({0.3f, 4.0f, 80.0f});
    float out[8];
    // Reads a record through its getter and compares its bytes with the engine's copy. The buffer
    // must have at least one float more than the largest record, because the float behind the
    // record is inspected.
    auto filled = [&](const char* getter, ScriptObject* self, const void* expected, size_t bytes)
    {
        // NaN marks each float as unwritten. A position is two floats, so after the call out[2]
        // must still be NaN; a zero there could not be told from a written zero.
        std::fill(std::begin(out), std::end(out), std::nanf(""));
        EXPECT_EQ(Raised([&] { Bound<void (*)(ScriptObject*, float*)>(getter)(self, out); }), kNoRaise);
        EXPECT_EQ(std::memcmp(out, expected, bytes), 0) << getter;
        EXPECT_TRUE(std::isnan(out[bytes / sizeof(float)])) << getter << ": nothing past the record";
    };
    // The expected bytes come from the engine's getter after the setter ran, so any clamping or
    // reordering done there is part of the expectation.
    const AngleLimitSettings2D limits = revolute->GetLimits();
    filled("RevoluteJoint2D::GetLimits", Wrap(revolute), &limits, sizeof limits);
    const SuspensionSettings2D suspension = wheel->GetSuspension();
    filled("WheelJoint2D::GetSuspension", Wrap(wheel), &suspension, sizeof suspension);
    const AABB bounds = circle->GetBounds();
    filled("Collider2D::GetBounds", Wrap(circle), &bounds, sizeof bounds);
    const Vector2 position = body->GetPosition();
    filled("Body2D::GetPosition", Wrap(body), &position, sizeof position);
}

// ---- world settings and functions ----

TEST_F(Physics2DBindingsTest, SettingsReadTheStoredFieldAndSetThroughTheOptionsWhichClamp)
{
    // Ties a setter and getter to the stored field, so that both can be checked against the
    // options object and not only against each other.
    struct FloatCase
    {
        void (*set)(float);
        float (*get)();
        const float* field;
    };
    const std::vector<FloatCase> floats = {
        {&Script2DSetSolverVelocityThreshold, &Script2DGetSolverVelocityThreshold,
         &options->solverVelocityThreshold},
        {&Script2DSetSolverMaxLinearCorrection, &Script2DGetSolverMaxLinearCorrection,
         &options->solverMaxLinearCorrection},
        {&Script2DSetSolverMaxRotation, &Script2DGetSolverMaxRotation, &options->solverMaxRotation},
        {&Script2DSetSolverPolygonRadius, &Script2DGetSolverPolygonRadius, &options->solverPolygonRadius},
        {&Script2DSetSolverTimeToSleep, &Script2DGetSolverTimeToSleep, &options->solverTimeToSleep},
        {&Script2DSetSolverAngularSleepTolerance, &Script2DGetSolverAngularSleepTolerance,
         &options->solverAngularSleepTolerance},
        {&Script2DSetDisplayScale, &Script2DGetDisplayScale, &options->displayScale},
    };
    // Two passes for each setting: 0.75 must be stored unchanged, and a value far below the range
    // must be replaced.
    for (const FloatCase& c : floats)
    {
        c.set(0.75f);
        EXPECT_FLOAT_EQ(*c.field, 0.75f);
        EXPECT_FLOAT_EQ(c.get(), 0.75f);
        // Far out of range: the options' clamp, read back as stored.
        c.set(-1.0e9f);
        // The exact limit differs between settings, so only two things are required: the stored
        // value lies above the one given, and the getter returns what was stored and not what was
        // asked for.
        EXPECT_GT(*c.field, -1.0e9f);
        EXPECT_EQ(c.get(), *c.field);
    }
    // The iteration counts have a lower bound of 1: 12 stays 12, while 0 and -5 both become 1.
    for (const auto& [given, stored] : std::vector<std::pair<int32_t, int32_t>>{{12, 12}, {0, 1}, {-5, 1}})
    {
        Script2DSetVelocityIterations(given);
        EXPECT_EQ(options->velocityIterations, stored);
        EXPECT_EQ(Script2DGetVelocityIterations(), stored);
        Script2DSetPositionIterations(given);
        EXPECT_EQ(Script2DGetPositionIterations(), stored);
    }
    const Vector2 gravity(1.0f, -3.0f);
    Script2DSetGravity(&gravity);
    // Reads the physics world and not the options, because changing gravity has to reach the
    // running simulation too.
    EXPECT_FLOAT_EQ(World()->GetGravity().y, -3.0f) << "applied to the world";
    Vector2 read;
    Script2DGetGravity(&read);
    EXPECT_FLOAT_EQ(read.x, 1.0f);
    const Color colour(0.1f, 0.2f, 0.3f, 0.4f);
    Script2DSetDisplayColourC(&colour);
    Color readColour;
    Script2DGetDisplayColourC(&readColour);
    // Compares the bytes, so each of the four channels has to survive the trip unchanged.
    EXPECT_EQ(std::memcmp(&readColour, &colour, sizeof colour), 0);
}

TEST_F(Physics2DBindingsTest, WithoutOptionsGettersAnswerTheResetDefaultsAndSettersDoNothingEachWithOneLine)
{
    // A second options object with its default values, used as the source of the expected answers.
    // It never sits in the manager slot.
    Physics2DOptions* reference = MakeLoose<Physics2DOptions>();
    // Changes the real options before they leave the slot, so the last check can tell the 0.5 set
    // here from the 0.9 the refused setter is given.
    options->SetSolverBaumgarte(0.5f);
    // Empties the slot without destroying the options, which are put back further down.
    SetManager(kPhysics2DOptionsSlot, nullptr);
    LogCapture log;
    EXPECT_EQ(Script2DGetVelocityIterations(), reference->velocityIterations);
    EXPECT_EQ(Script2DGetSolverBaumgarte(), reference->solverBaumgarte);
    EXPECT_EQ(Script2DGetDisplayFlagB(), ScriptBoolResult(reference->displayFlagB));
    Color colour;
    Script2DGetDisplayColourB(&colour);
    EXPECT_EQ(std::memcmp(&colour, &reference->displayColourB, sizeof colour), 0);
    Script2DGetDisplayColourD(&colour);
    EXPECT_EQ(std::memcmp(&colour, &reference->displayColourD, sizeof colour), 0);
    Vector2 gravity;
    Script2DGetGravity(&gravity);
    EXPECT_FLOAT_EQ(gravity.y, reference->gravity.y);
    Script2DSetSolverBaumgarte(0.9f);
    // Six getters and one setter ran since the capture began, and each is expected to log one
    // line: 6 + 1 = 7. Another binding call in this stretch changes the count.
    EXPECT_EQ(LogCapture::Records().size(), 7u);
    for (const auto& record : LogCapture::Records())
        EXPECT_EQ(record.line, kPhysics2DOptionsMissingLine);
    // The slot is filled again before the final check and before the fixture takes the world down.
    SetManager(kPhysics2DOptionsSlot, options);
    EXPECT_FLOAT_EQ(options->solverBaumgarte, 0.5f) << "untouched";
}

TEST_F(Physics2DBindingsTest, WorldFunctionsTakeNullCollidersAsNoColliderAndLayerPairsThroughTheModule)
{
    // A wide flat box without a body, which acts as the ground for the resting box.
    auto* a = Add<BoxCollider2D>(MakeEntity(), [](BoxCollider2D* box) { box->size = Vector2(10.0f, 1.0f); });
    CircleCollider2D* b = CircleAt(8.0f, 0);
    Entity* resting = MakeEntity(nullptr, Vector3(0.0f, 0.99f, 0.0f));
    Add<Body2D>(resting);
    auto* c = Add<BoxCollider2D>(resting);
    // Contacts are found during a simulation step, so the touching questions below need one first.
    Step();
    EXPECT_EQ(Script2DIsTouching(Wrap(a), Wrap(c)), 1);
    EXPECT_EQ(Script2DIsTouching(Wrap(c), Wrap(c)), 0) << "the same collider twice";
    EXPECT_EQ(Script2DIsTouching(Wrap(c), nullptr), 0);
    EXPECT_EQ(Script2DIsTouching(nullptr, nullptr), 0);
    EXPECT_EQ(Script2DIsTouchingAnyLayer(Wrap(c), kAllLayers), 1);
    EXPECT_EQ(Script2DIsTouchingAnyLayer(nullptr, kAllLayers), 0);

    // Any non-zero byte turns ignoring on, here 2. The question is then asked with the colliders
    // swapped, since the order of a pair must not matter.
    Script2DSetColliderPairIgnored(Wrap(a), Wrap(b), 2);
    EXPECT_EQ(Script2DIsColliderPairIgnored(Wrap(b), Wrap(a)), 1);
    // Asking to ignore a pair with a null side raises nothing and leaves nothing behind, as the
    // next checks show.
    Script2DSetColliderPairIgnored(Wrap(a), nullptr, 1);
    EXPECT_EQ(Script2DIsColliderPairIgnored(Wrap(a), nullptr), 0)
        << "a pair with a null collider is never ignored";
    EXPECT_EQ(Script2DIsColliderPairIgnored(nullptr, Wrap(a)), 0);

    Script2DSetLayerCollision(3, 5, 1);
    EXPECT_EQ(Script2DIsLayerPairIgnored(5, 3), 1);
    // Ignoring layers 3 and 5 clears bit 5 in the mask of layer 3: a set bit means the layers
    // collide.
    EXPECT_EQ(Script2DGetLayerCollisionMask(3) & (1 << 5), 0);
    // All bits set makes layer 3 collide with every layer, which also ends the ignored pair from
    // above.
    Script2DSetLayerCollisionMask(3, -1);
    EXPECT_EQ(Script2DIsLayerPairIgnored(3, 5), 0);
}

// ---- the 2D body ----

TEST_F(Physics2DBindingsTest, BodyMembersReachTheirOperationsWithTheFlagsTheyPass)
{
    Entity* entity = MakeEntity(nullptr, Vector3(0, 3, 0));
    auto* body = Add<Body2D>(entity);
    // This test collider counts how often its shape is built, which is how the motion type check
    // below sees a rebuild.
    auto* shape = Add<TestCircle2D>(entity);
    ScriptObject* self = Wrap(body);
    const auto isAsleep = Bound<uint8_t (*)(ScriptObject*)>("Body2D::IsAsleep");
    const auto isAwake = Bound<uint8_t (*)(ScriptObject*)>("Body2D::IsAwake");
    // Asleep and awake are read as a pair at each stage, because they are separate bindings and
    // could disagree.
    EXPECT_EQ(isAsleep(self), 0);
    EXPECT_EQ(isAwake(self), 1);
    Bound<void (*)(ScriptObject*)>("Body2D::Sleep")(self);
    EXPECT_EQ(isAsleep(self), 1) << "a dynamic body put to sleep";
    EXPECT_EQ(isAwake(self), 0);
    Bound<void (*)(ScriptObject*)>("Body2D::WakeUp")(self);
    EXPECT_EQ(isAwake(self), 1);

    // The same kind again without the force flag rebuilds nothing.
    const int builds = shape->builds;
    Bound<void (*)(ScriptObject*, int32_t)>("Body2D::SetMotionType")(self, body->motionType);
    // An unchanged count means that setting the current motion type again returned early and did
    // not build the shape anew.
    EXPECT_EQ(shape->builds, builds);
    Bound<void (*)(ScriptObject*, int32_t)>("Body2D::SetMotionType")(self, kMotionKinematic);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("Body2D::GetMotionType")(self), kMotionKinematic);

    // Enabling the simulation takes the transform's pose.
    body->SetSimulationEnabled(false, false);
    // Moves only the Box2D body, while the entity's transform stays at y = 3. If enabling kept the
    // body's own pose, the check below would read 7.
    body->GetB2Body()->SetTransform(b2Vec2(7.0f, 7.0f), 0.0f);
    Bound<void (*)(ScriptObject*, uint8_t)>("Body2D::SetSimulationEnabled")(self, 3);
    EXPECT_TRUE(body->simulationEnabled);
    EXPECT_FLOAT_EQ(body->GetB2Body()->GetPosition().y, 3.0f);

    // The first point is the centre of the body's circle and the second is well outside it.
    const Vector2 point(0.0f, 3.0f), far(9.0f, 9.0f);
    EXPECT_EQ(Bound<uint8_t (*)(ScriptObject*, const Vector2*)>("Body2D::OverlapPoint")(self, &point), 1);
    EXPECT_EQ(Bound<uint8_t (*)(ScriptObject*, const Vector2*)>("Body2D::OverlapPoint")(self, &far), 0);
    Vector2 world;
    // The body is not turned, so local (1, 0) on a body at (0, 3) comes out as world (1, 3).
    const Vector2 local(1.0f, 0.0f);
    Bound<void (*)(ScriptObject*, const Vector2*, Vector2*)>("Body2D::BodyPointToWorld")(self, &local,
                                                                                         &world);
    EXPECT_FLOAT_EQ(world.x, 1.0f);
    EXPECT_FLOAT_EQ(world.y, 3.0f);
}

// Each row on one body through its binding and on a twin (same place, turn
// and spin) through the engine operation with the same arguments: both end in
// the same state, that state is not where they started, and a row's getter
// binding reads what the engine's getter reads.
TEST_F(Physics2DBindingsTest, BodyPropertyAndMethodRowsReachTheirEngineOperationsWithTheirArguments)
{
    // The components differ from each other and from zero, so a binding that swaps or drops one
    // ends in a different state.
    const Vector2 v(2.0f, -1.0f), w(0.25f, 0.75f), point(1.0f, 3.5f);
    using Vec = std::vector<float>;
    using Float = void (*)(ScriptObject*, float);
    using Int = void (*)(ScriptObject*, int32_t);
    using Bool = void (*)(ScriptObject*, uint8_t);
    using Record = void (*)(ScriptObject*, const Vector2*);
    using Force = void (*)(ScriptObject*, const Vector2*, int32_t);
    auto vec = [](const Vector2& x) { return Vec{x.x, x.y}; };
    // Wraps a getter that writes to an out parameter, so rows can treat all getters alike. The
    // result starts at (9, 9), which keeps a getter that writes nothing from passing as zero.
    auto readRecord = [&](const char* getter)
    {
        return [getter, vec](ScriptObject* s)
        {
            Vector2 out(9, 9);
            Bound<void (*)(ScriptObject*, Vector2*)>(getter)(s, &out);
            return vec(out);
        };
    };
    auto readFloat = [](const char* getter)
    { return [getter](ScriptObject* s) { return Vec{Bound<float (*)(ScriptObject*)>(getter)(s)}; }; };
    // Turned into a float only so that all readings share one list type; the small values used
    // here convert exactly.
    auto readInt = [](const char* getter) {
        return [getter](ScriptObject* s) { return Vec{float(Bound<int32_t (*)(ScriptObject*)>(getter)(s))}; };
    };
    // The binding and the engine call must be given the same arguments, because the loop expects
    // the two bodies to end in the same state.
    struct Row
    {
        const char* name;
        std::function<void(ScriptObject*)> binding;
        std::function<void(Body2D*)> engine;
        // The getter binding and the engine's read of the same value; none for a setter alone.
        std::function<Vec(ScriptObject*)> readBinding;
        std::function<Vec(Body2D*)> readEngine;
    };
    // The bool rows pass the byte 2 to the binding and true to the engine. The force rows use the
    // impulse mode because an impulse changes velocity at once, while a plain force acts only in a
    // later step, and no step is run here. Rows with null readers are setters whose effect is seen
    // through the state list alone.
    const std::vector<Row> rows = {
        {"SetPosition", [&](ScriptObject* s) { Bound<Record>("Body2D::SetPosition")(s, &point); },
         [&](Body2D* b) { b->SetPosition(point); }, readRecord("Body2D::GetPosition"),
         [&](Body2D* b) { return vec(b->GetPosition()); }},
        {"SetRotation", [](ScriptObject* s) { Bound<Float>("Body2D::SetRotation")(s, 75.0f); },
         [](Body2D* b) { b->SetRotation(75.0f); }, readFloat("Body2D::GetRotation"),
         [](Body2D* b) { return Vec{b->GetRotation()}; }},
        {"SetVelocity", [&](ScriptObject* s) { Bound<Record>("Body2D::SetVelocity")(s, &v); },
         [&](Body2D* b) { b->SetVelocity(v); }, readRecord("Body2D::GetVelocity"),
         [&](Body2D* b) { return vec(b->GetVelocity()); }},
        {"SetAngularVelocity", [](ScriptObject* s) { Bound<Float>("Body2D::SetAngularVelocity")(s, 45.0f); },
         [](Body2D* b) { b->SetAngularVelocity(45.0f); }, readFloat("Body2D::GetAngularVelocity"),
         [](Body2D* b) { return Vec{b->GetAngularVelocity()}; }},
        {"SetBodyMass", [](ScriptObject* s) { Bound<Float>("Body2D::SetBodyMass")(s, 3.0f); },
         [](Body2D* b) { b->SetBodyMass(3.0f); }, nullptr, nullptr},
        {"SetCustomCentre", [&](ScriptObject* s) { Bound<Record>("Body2D::SetCustomCentre")(s, &w); },
         [&](Body2D* b) { b->SetCustomCentre(w); }, readRecord("Body2D::GetCentreOfMass"),
         [&](Body2D* b) { return vec(b->GetCentreOfMass()); }},
        {"GetWorldCentreOfMass", [](ScriptObject*) {}, [](Body2D*) {},
         readRecord("Body2D::GetWorldCentreOfMass"),
         [&](Body2D* b) { return vec(b->GetWorldCentreOfMass()); }},
        {"SetCustomInertia", [](ScriptObject* s) { Bound<Float>("Body2D::SetCustomInertia")(s, 2.5f); },
         [](Body2D* b) { b->SetCustomInertia(2.5f); }, readFloat("Body2D::GetInertia"),
         [](Body2D* b) { return Vec{b->GetInertia()}; }},
        {"SetLinearDamping", [](ScriptObject* s) { Bound<Float>("Body2D::SetLinearDamping")(s, 0.4f); },
         [](Body2D* b) { b->SetLinearDamping(0.4f); }, nullptr, nullptr},
        {"SetAngularDamping", [](ScriptObject* s) { Bound<Float>("Body2D::SetAngularDamping")(s, 0.6f); },
         [](Body2D* b) { b->SetAngularDamping(0.6f); }, readFloat("Body2D::GetAngularDamping"),
         [](Body2D* b) { return Vec{b->angularDamping}; }},
        {"SetGravityFactor", [](ScriptObject* s) { Bound<Float>("Body2D::SetGravityFactor")(s, 0.5f); },
         [](Body2D* b) { b->SetGravityFactor(0.5f); }, nullptr, nullptr},
        {"SetKinematicFlag", [](ScriptObject* s) { Bound<Bool>("Body2D::SetKinematicFlag")(s, 2); },
         [](Body2D* b) { b->SetKinematicFlag(true); }, nullptr, nullptr},
        {"SetKinematicContactsAll",
         [](ScriptObject* s) { Bound<Bool>("Body2D::SetKinematicContactsAll")(s, 2); },
         [](Body2D* b) { b->SetKinematicContactsAll(true); }, nullptr, nullptr},
        {"SetFreezeFlags", [](ScriptObject* s) { Bound<Int>("Body2D::SetFreezeFlags")(s, 3); },
         [](Body2D* b) { b->SetFreezeFlags(3); }, nullptr, nullptr},
        {"SetPoseSmoothing", [](ScriptObject* s) { Bound<Int>("Body2D::SetPoseSmoothing")(s, 1); },
         [](Body2D* b) { b->SetPoseSmoothing(1); }, readInt("Body2D::GetPoseSmoothing"),
         [](Body2D* b) { return Vec{float(b->poseSmoothing)}; }},
        {"SetSleepPolicy", [](ScriptObject* s) { Bound<Int>("Body2D::SetSleepPolicy")(s, 2); },
         [](Body2D* b) { b->SetSleepPolicy(2); }, nullptr, nullptr},
        {"SetSweepMode", [](ScriptObject* s) { Bound<Int>("Body2D::SetSweepMode")(s, 1); },
         [](Body2D* b) { b->SetSweepMode(1); }, nullptr, nullptr},
        {"MoveToPosition", [&](ScriptObject* s) { Bound<Record>("Body2D::MoveToPosition")(s, &point); },
         [&](Body2D* b) { b->MoveToPosition(point); }, nullptr, nullptr},
        {"MoveToRotation", [](ScriptObject* s) { Bound<Float>("Body2D::MoveToRotation")(s, 60.0f); },
         [](Body2D* b) { b->MoveToRotation(60.0f); }, nullptr, nullptr},
        {"AddForce", [&](ScriptObject* s) { Bound<Force>("Body2D::AddForce")(s, &v, kImpulse2D); },
         [&](Body2D* b) { b->AddForce(v, kImpulse2D); }, nullptr, nullptr},
        {"AddLocalForce", [&](ScriptObject* s) { Bound<Force>("Body2D::AddLocalForce")(s, &v, kImpulse2D); },
         [&](Body2D* b) { b->AddLocalForce(v, kImpulse2D); }, nullptr, nullptr},
        {"AddForceAtPoint",
         [&](ScriptObject* s)
         {
             // Force and point are both Vector2 pointers, so the compiler would not notice them
             // swapped; the comparison of the resulting spin does.
             Bound<void (*)(ScriptObject*, const Vector2*, const Vector2*, int32_t)>(
                 "Body2D::AddForceAtPoint")(s, &v, &point, kImpulse2D);
         },
         [&](Body2D* b) { b->AddForceAtPoint(v, point, kImpulse2D); }, nullptr, nullptr},
        {"AddTorque",
         [](ScriptObject* s)
         { Bound<void (*)(ScriptObject*, float, int32_t)>("Body2D::AddTorque")(s, 2.0f, kImpulse2D); },
         [](Body2D* b) { b->AddTorque(2.0f, kImpulse2D); }, nullptr, nullptr},
    };
    // Everything the rows can change, as one list of numbers.
    auto state = [](Body2D* b)
    {
        // A new row must change something listed here, otherwise it fails as having changed
        // nothing. Pending moves are included because MoveToPosition and MoveToRotation only take
        // effect in a later step.
        Vec out{b->GetPosition().x,
                b->GetPosition().y,
                b->GetRotation(),
                b->GetVelocity().x,
                b->GetVelocity().y,
                b->GetAngularVelocity(),
                b->bodyMass,
                b->linearDamping,
                b->angularDamping,
                b->gravityFactor,
                float(b->kinematicContactsAll),
                float(b->freezeFlags),
                float(b->poseSmoothing),
                float(b->sleepPolicy),
                float(b->sweepMode),
                float(b->motionType),
                float(b->hasCustomCentre),
                b->customCentre.x,
                b->customCentre.y,
                float(b->hasCustomInertia),
                b->customInertia,
                float(b->IsSleeping()),
                float(b->motion.positionMovePending),
                float(b->motion.rotationMovePending)};
        // Adds what Box2D itself holds, which catches a setter that updates the component's field
        // but does not pass the value on. Without a body the list is shorter, and near treats
        // lists of different lengths as unequal.
        if (const b2Body* sdk = b->GetB2Body())
            out.insert(out.end(), {sdk->GetMass(), sdk->GetInertia(), sdk->GetGravityScale(),
                                   sdk->GetLinearDamping(), sdk->GetAngularDamping(), float(sdk->IsBullet()),
                                   float(sdk->IsFixedRotation()), float(sdk->GetType())});
        return out;
    };
    // Compares two lists entry by entry within 0.0001. The test is written as not less or equal,
    // so that a NaN counts as a difference.
    auto near = [](const Vec& x, const Vec& y)
    {
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!(std::fabs(x[i] - y[i]) <= 1e-4f))
                return false;
        return true;
    };
    // Each row gets two fresh bodies, so no row depends on what an earlier one changed.
    for (const Row& row : rows)
    {
        Body2D* bodies[2];
        // Loops by reference to the pointer, so the bodies made here are stored in the array.
        for (Body2D*& body : bodies)
        {
            Entity* entity = MakeEntity(nullptr, Vector3(0, 3, 0));
            body = Add<Body2D>(entity);
            Add<CircleCollider2D>(entity);
            // Without a Box2D body the state list would leave out its part, and rows could agree
            // without having reached the simulation.
            ASSERT_NE(body->GetB2Body(), nullptr);
            // A turned and spinning start makes world and body directions differ, so AddForce and
            // AddLocalForce cannot stand in for each other, and settings that act on spin have
            // something to act on.
            body->SetRotation(30.0f);
            body->SetAngularVelocity(20.0f);
        }
        Body2D* viaBinding = bodies[0];
        // Taken before the call, to prove afterwards that the row had an effect.
        const Vec before = state(viaBinding);
        EXPECT_EQ(Raised([&] { row.binding(Wrap(viaBinding)); }), kNoRaise) << row.name;
        row.engine(bodies[1]);
        const Vec after = state(viaBinding);
        // The twin went through the engine operation directly, so its state is the expected result
        // and no numbers need to be written down.
        EXPECT_TRUE(near(after, state(bodies[1]))) << row.name;
        // The read-only row sets nothing.
        if (std::strcmp(row.name, "GetWorldCentreOfMass") != 0)
        {
            // Two bodies left as they were would also match each other, so agreement alone does
            // not prove that the setter ran.
            EXPECT_FALSE(near(after, before)) << row.name << " changed nothing";
        }
        // Reads through the getter binding and the engine on the same body, so a difference points
        // to the getter and not to the setter.
        if (row.readBinding)
        {
            Vec read;
            EXPECT_EQ(Raised([&] { read = row.readBinding(Wrap(viaBinding)); }), kNoRaise) << row.name;
            EXPECT_TRUE(near(read, row.readEngine(viaBinding))) << row.name;
        }
    }

    // The conversions of a turned, spinning body answer what the engine answers.
    Entity* entity = MakeEntity(nullptr, Vector3(1, 2, 0));
    auto* body = Add<Body2D>(entity);
    Add<CircleCollider2D>(entity);
    body->SetRotation(30.0f);
    // Spin and linear velocity are both set because the velocity at a point depends on both: away
    // from the centre the spin adds its own part.
    body->SetAngularVelocity(90.0f);
    body->SetVelocity(Vector2(1.0f, 0.0f));
    using Conversion = Vector2 (Body2D::*)(const Vector2&) const;
    // The six conversions share one signature, so a table of names and member pointers covers
    // them. Listing a name beside the wrong pointer would compare two different conversions.
    for (const auto& [name, engine] : std::vector<std::pair<const char*, Conversion>>{
             {"Body2D::WorldPointToBody", &Body2D::WorldPointToBody},
             {"Body2D::BodyPointToWorld", &Body2D::BodyPointToWorld},
             {"Body2D::WorldVectorToBody", &Body2D::WorldVectorToBody},
             {"Body2D::BodyVectorToWorld", &Body2D::BodyVectorToWorld},
             {"Body2D::VelocityAtWorldPoint", &Body2D::VelocityAtWorldPoint},
             {"Body2D::VelocityAtBodyPoint", &Body2D::VelocityAtBodyPoint}})
    {
        // A start value away from the expected results, so an out parameter left unwritten is
        // noticed.
        Vector2 out(9, 9);
        EXPECT_EQ(Raised(
                      [&] {
                          Bound<void (*)(ScriptObject*, const Vector2*, Vector2*)>(name)(Wrap(body), &point,
                                                                                         &out);
                      }),
                  kNoRaise)
            << name;
        const Vector2 expected = (body->*engine)(point);
        EXPECT_NEAR(out.x, expected.x, 1e-5f) << name;
        EXPECT_NEAR(out.y, expected.y, 1e-5f) << name;
        // Requires the right answer to differ from the input point in at least one component.
        // Otherwise a binding that merely copied its input to the result would pass.
        EXPECT_FALSE(std::fabs(expected.x - point.x) < 1e-3f && std::fabs(expected.y - point.y) < 1e-3f)
            << name;
    }
}

TEST_F(Physics2DBindingsTest, TheRotationOfABodyNotYetSimulatedIsItsTransformsZAngle)
{
    // Put together by hand instead of with MakeEntity, so that the body added below gets no Box2D
    // body and its rotation has to come from the transform.
    Entity* entity = Make<Entity>();
    entity->AddComponent(Make<Transform>());
    // Entered in the fixture's own records, since the entity did not come from its helper.
    m_Entities.push_back(entity);
    m_Ids[entity] = entity->GetInstanceId();
    // The angle is given in radians, 30 * pi / 180 or about 0.524, while the binding answers in
    // degrees.
    TransformOf(entity)->SetWorldRotation(
        EulerToQuaternion(Vector3(0.0f, 0.0f, 30.0f * float(M_PI) / 180.0f)));
    auto* body = Add<Body2D>(entity);
    // The precondition of the test: with a Box2D body present, the angle could come from there
    // instead.
    ASSERT_EQ(body->GetB2Body(), nullptr);
    EXPECT_NEAR(Bound<float (*)(ScriptObject*)>("Body2D::GetRotation")(Wrap(body)), 30.0f, 1e-3f);
}

TEST_F(Physics2DBindingsTest, ABodyCastFillsTheCallersArrayWithWrappedHitsAndANullOrEmptyArrayGivesZero)
{
    // The only other collider in the scene, so exactly one hit is possible.
    CircleCollider2D* wall = CircleAt(3, 0);
    Entity* entity = MakeEntity(nullptr, Vector3(0, 0, 0));
    auto* body = Add<Body2D>(entity);
    Add<CircleCollider2D>(entity);
    const auto cast = Bound<int32_t (*)(ScriptObject*, const Vector2*, ScriptObject*, float)>("Body2D::Cast");
    const Vector2 right(1.0f, 0.0f);
    // A null array and an array of length 0 both leave no room for results, so the count is 0 even
    // though the wall lies in the path.
    EXPECT_EQ(cast(Wrap(body), &right, nullptr, 10.0f), 0);
    EXPECT_EQ(cast(Wrap(body), &right, HitArray(0), 10.0f), 0);
    // Two places for one hit, so the second shows whether the cast writes past its count.
    ScriptObject* hits = HitArray(2);
    ASSERT_EQ(cast(Wrap(body), &right, hits, 10.0f), 1);
    // The hit holds the same managed wrapper that Wrap gives for the wall, so scripts can compare
    // colliders by reference.
    EXPECT_EQ(HitAt(hits, 0).collider, Wrap(wall));
    // The centres are 3 apart and each circle has radius 0.5, so the moving circle travels 3 - 0.5
    // - 0.5 = 2 before they meet. The tolerance leaves room for the collision skin.
    EXPECT_NEAR(HitAt(hits, 0).distance, 2.0f, 0.05f) << "skin included";
    EXPECT_EQ(HitAt(hits, 1).collider, nullptr) << "beyond the count untouched";
}

} // namespace
