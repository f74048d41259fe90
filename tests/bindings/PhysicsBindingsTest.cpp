/*
 * Checks the script bindings of the physics classes from the managed side: the name and function
 * tables, the raise for a missing receiver, bool and record passing, world queries, bodies,
 * sweeps, settings and materials. Most tests fetch a binding by its managed name, call it with
 * wrappers made by Wrap, and compare the result with what the engine object answers directly.
 * Raised runs a call and yields what it raised, so arguments and results are locals that the
 * lambda captures by reference. Several tests empty the physics manager slot to see the fallback
 * answers, then put m_Manager back before they use the manager again. Results are usually
 * prefilled with a value the call cannot produce, so that an untouched result counts as a failure.
 */
#include "PhysicsBindingsFixture.h"

#include "physics/PhysicsModule.h"
#include "bindings/PhysicsSettingsBindings.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptNativeMethods.h"

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace
{

// As a bit mask, -1 has all 32 bits set, so a query with it accepts colliders on every layer. The
// opposite mask, 0, accepts none.
constexpr int32_t kAllLayers = -1;

// Every binding the physics classes promise scripts, by native name.
constexpr const char* kPromisedBindings = R"(
ScriptSetColliderPairIgnored ScriptOverlapSphere ScriptOverlapCapsule ScriptOverlapBox
ScriptRaycastAny ScriptRaycast ScriptRaycastMulti ScriptRaycastIntoArray ScriptCapsuleCast ScriptCapsuleCastMulti
ScriptCapsuleCastIntoArray ScriptBoxCast ScriptBoxCastMulti ScriptBoxCastIntoArray ScriptAnySphereOverlap
ScriptAnyCapsuleOverlap ScriptAnyBoxOverlap ScriptOverlapSphereIntoArray ScriptOverlapCapsuleIntoArray
ScriptOverlapBoxIntoArray ScriptGetHitTextureCoordInto
ScriptGetGravity ScriptSetGravity ScriptGetDefaultContactOffset ScriptSetDefaultContactOffset ScriptGetBounceThreshold
ScriptSetBounceThreshold ScriptGetRetiredSetting ScriptSetRetiredSetting ScriptGetSolverIterationCount
ScriptSetSolverIterationCount ScriptGetSolverVelocityIterationCount ScriptSetSolverVelocityIterationCount
ScriptGetSleepThreshold ScriptSetSleepThreshold ScriptGetQueriesReportTriggers ScriptSetQueriesReportTriggers
ScriptGetQueriesReportBackFaces ScriptSetQueriesReportBackFaces ScriptSetLayerPairIgnored ScriptIsLayerPairIgnored
SurfaceMaterial_Create
PhysicsBody_GetVelocity PhysicsBody_SetVelocity PhysicsBody_GetAngularVelocity PhysicsBody_SetAngularVelocity
PhysicsBody_GetLinearDamping PhysicsBody_SetLinearDamping PhysicsBody_GetAngularDamping PhysicsBody_SetAngularDamping
PhysicsBody_GetMass PhysicsBody_SetMass PhysicsBody_SetDensity PhysicsBody_IsGravityEnabled PhysicsBody_SetUseGravity
PhysicsBody_GetExtraSdkScalar PhysicsBody_SetExtraSdkScalar PhysicsBody_IsKinematic PhysicsBody_SetKinematic
PhysicsBody_GetFreezeRotation PhysicsBody_SetFreezeRotation PhysicsBody_GetConstraints PhysicsBody_SetConstraints
PhysicsBody_SetCollisionDetection PhysicsBody_GetCenterOfMass PhysicsBody_SetCenterOfMass
PhysicsBody_GetWorldCenterOfMass PhysicsBody_GetInertiaRotation PhysicsBody_SetInertiaRotation
PhysicsBody_GetInertiaTensor PhysicsBody_SetInertiaTensor PhysicsBody_GetCollisionsOn PhysicsBody_SetCollisionsOn
PhysicsBody_SetObsoleteFlag PhysicsBody_GetPosition PhysicsBody_SetPosition PhysicsBody_GetRotation
PhysicsBody_SetRotation PhysicsBody_GetInterpolation PhysicsBody_SetInterpolation PhysicsBody_IsAsleep
PhysicsBody_GetSolverIterationCount PhysicsBody_SetSolverIterationCount PhysicsBody_GetSolverVelocityIterationCount
PhysicsBody_SetSolverVelocityIterationCount PhysicsBody_GetObsoleteValue PhysicsBody_SetObsoleteValue
PhysicsBody_GetSleepThreshold PhysicsBody_SetSleepThreshold PhysicsBody_GetMaxAngularSpeed
PhysicsBody_SetMaxAngularSpeed PhysicsBody_AddForce PhysicsBody_AddLocalForce PhysicsBody_AddTorque
PhysicsBody_AddLocalTorque PhysicsBody_AddForceAtPoint PhysicsBody_AddBlastForce PhysicsBody_NearestPointOnBounds
PhysicsBody_GetVelocityAtOffset PhysicsBody_GetVelocityAtPoint PhysicsBody_MoveToPosition PhysicsBody_MoveToRotation
PhysicsBody_Sleep PhysicsBody_WakeUp PhysicsBody_ResetCenterOfMass PhysicsBody_ResetInertiaTensor
PhysicsBody_SweepSingle PhysicsBody_SweepMulti
Joint_GetPartnerBody Joint_SetPartnerBody Joint_GetPrimaryAxis Joint_SetPrimaryAxis Joint_GetBodyAnchor
Joint_SetBodyAnchor Joint_SetPartnerAnchor Joint_GetAutoPartnerAnchor Joint_SetAutoPartnerAnchor
Joint_SetBreakingForce Joint_GetBreakingTorque Joint_SetBreakingTorque Joint_GetBodiesCollide Joint_SetBodiesCollide
Joint_GetSolverPreprocessing Joint_SetSolverPreprocessing Joint_GetCurrentForce Joint_GetCurrentTorque
HingeJoint_GetDrive HingeJoint_SetDrive HingeJoint_GetLimits HingeJoint_SetLimits HingeJoint_SetSpring
HingeJoint_GetDriveOn HingeJoint_SetDriveOn HingeJoint_GetLimitsOn HingeJoint_SetLimitsOn HingeJoint_GetSpringOn
HingeJoint_SetSpringOn HingeJoint_GetSpeed HingeJoint_GetAngle
SpringJoint_SetStiffness SpringJoint_SetDamping SpringJoint_SetMinLength SpringJoint_SetMaxLength
SpringJoint_SetLengthTolerance
SwingTwistJoint_GetSecondaryAxis SwingTwistJoint_SetSecondaryAxis SwingTwistJoint_GetTwistRangeSpring
SwingTwistJoint_SetTwistRangeSpring SwingTwistJoint_SetConeSpring SwingTwistJoint_GetTwistMinimum
SwingTwistJoint_SetTwistMinimum SwingTwistJoint_SetTwistMaximum SwingTwistJoint_SetConeLimitY
SwingTwistJoint_GetConeLimitZ SwingTwistJoint_SetConeLimitZ SwingTwistJoint_GetProjectionOn
SwingTwistJoint_SetProjectionOn SwingTwistJoint_GetProjectionLinearTolerance
SwingTwistJoint_SetProjectionLinearTolerance SwingTwistJoint_GetProjectionAngularTolerance
SwingTwistJoint_SetProjectionAngularTolerance
SixAxisJoint_GetSecondaryAxis SixAxisJoint_SetSecondaryAxis SixAxisJoint_SetLinearMotionX
SixAxisJoint_SetLinearMotionY SixAxisJoint_GetLinearMotionZ SixAxisJoint_SetLinearMotionZ SixAxisJoint_GetTwistMotion
SixAxisJoint_SetTwistMotion SixAxisJoint_GetSwingMotionY SixAxisJoint_SetSwingMotionY SixAxisJoint_SetSwingMotionZ
SixAxisJoint_GetLinearLimitSpring SixAxisJoint_SetLinearLimitSpring SixAxisJoint_GetTwistRangeSpring
SixAxisJoint_SetTwistRangeSpring SixAxisJoint_GetConeSpring SixAxisJoint_SetConeSpring SixAxisJoint_SetLinearLimit
SixAxisJoint_GetTwistMinimum SixAxisJoint_SetTwistMinimum SixAxisJoint_SetTwistMaximum SixAxisJoint_GetConeLimitY
SixAxisJoint_SetConeLimitY SixAxisJoint_GetConeLimitZ SixAxisJoint_SetConeLimitZ SixAxisJoint_GetTargetPosition
SixAxisJoint_SetTargetPosition SixAxisJoint_GetTargetVelocity SixAxisJoint_SetTargetVelocity SixAxisJoint_GetDriveX
SixAxisJoint_SetDriveX SixAxisJoint_GetDriveY SixAxisJoint_SetDriveY SixAxisJoint_GetDriveZ SixAxisJoint_SetDriveZ
SixAxisJoint_GetTargetRotation SixAxisJoint_SetTargetRotation SixAxisJoint_GetTargetAngularVelocity
SixAxisJoint_SetTargetAngularVelocity SixAxisJoint_GetRotationDriveMode SixAxisJoint_SetRotationDriveMode
SixAxisJoint_GetTwistDrive SixAxisJoint_SetTwistDrive SixAxisJoint_GetSwingDrive SixAxisJoint_SetSwingDrive
SixAxisJoint_GetSlerpDrive SixAxisJoint_SetSlerpDrive SixAxisJoint_GetProjectionMode SixAxisJoint_SetProjectionMode
SixAxisJoint_GetProjectionLinearTolerance SixAxisJoint_SetProjectionLinearTolerance
SixAxisJoint_GetProjectionAngularTolerance SixAxisJoint_SetProjectionAngularTolerance SixAxisJoint_GetWorldSpaceAxes
SixAxisJoint_SetWorldSpaceAxes SixAxisJoint_GetSwapBodies SixAxisJoint_SetSwapBodies
ForceApplier_GetWorldForce ForceApplier_SetWorldForce ForceApplier_GetLocalForce ForceApplier_SetLocalForce
ForceApplier_GetWorldTorque ForceApplier_SetWorldTorque ForceApplier_GetLocalTorque ForceApplier_SetLocalTorque
Collider_GetAttachedBody Collider_IsEnabled Collider_SetEnabled Collider_GetContactOffset Collider_SetContactOffset
Collider_SetMaterial Collider_GetMaterialInstance Collider_GetWorldBounds Collider_NearestPointOnBounds
Collider_Raycast BoxCollider_GetCenter BoxCollider_SetCenter BoxCollider_GetSize BoxCollider_SetSize
SphereCollider_SetCenter SphereCollider_SetRadius CapsuleCollider_SetCenter CapsuleCollider_SetRadius
CapsuleCollider_SetHeight CapsuleCollider_GetDirection CapsuleCollider_SetDirection MeshCollider_GetMesh
MeshCollider_SetMesh MeshCollider_GetConvex MeshCollider_SetConvex MeshCollider_GetInflate MeshCollider_SetInflate
MeshCollider_SetSkinWidth SurfaceMaterial_GetDynamicFriction SurfaceMaterial_SetDynamicFriction
SurfaceMaterial_GetStaticFriction SurfaceMaterial_SetStaticFriction SurfaceMaterial_SetBounciness
SurfaceMaterial_GetFrictionCombineMode SurfaceMaterial_SetFrictionCombineMode SurfaceMaterial_GetBounceCombineMode
SurfaceMaterial_SetBounceCombineMode CharacterMover_IsOnGround CharacterMover_GetVelocity
CharacterMover_GetCollisionFlags CharacterMover_SetRadius CharacterMover_SetHeight CharacterMover_GetCenter
CharacterMover_SetCenter CharacterMover_GetSlopeLimit CharacterMover_SetSlopeLimit CharacterMover_GetStepOffset
CharacterMover_SetStepOffset CharacterMover_GetSkinWidth CharacterMover_SetSkinWidth CharacterMover_SetCollisionsOn
CharacterMover_GetControllerManagerOption CharacterMover_SetControllerManagerOption CharacterMover_MoveWithGravity
CharacterMover_Move
)";

// The managed name a native binding name is registered under.
std::string ManagedNameOf(const std::string& native)
{
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The 6 is the length of "Script": ScriptRaycast becomes GannetCore.Physics::Raycast.
    if (native.rfind("Script", 0) == 0)
        return "GannetCore.Physics::" + native.substr(6);
    // The first underscore separates class and member: PhysicsBody_GetMass becomes
    // GannetCore.PhysicsBody::GetMass. An entry in the list above has to follow one of these two
    // forms to match a table name.
    const size_t split = native.find('_');
    return "GannetCore." + native.substr(0, split) + "::" + native.substr(split + 1);
}

// Cuts the class out of a full managed name. In GannetCore.PhysicsBody::GetMass the prefix is 11
// characters long and the colons stand at 22, so the 11 characters between them, PhysicsBody, are
// returned. The name must have both the prefix and the double colon.
std::string ClassOf(const std::string& managed)
{
    // The length comes from the same prefix text that ManagedNameOf writes, so the two have to
    // change together.
    const size_t start = std::strlen("GannetCore.");
    return managed.substr(start, managed.find("::") - start);
}

// Needs no fixture, as it works on the tables alone and creates no scene objects.
TEST(PhysicsBindingTables, TheTablesAreParallelCompleteAndRegisteredInOrderByTheModule)
{
    const std::set<std::string> registered = TableNames(kPhysicsScriptBindings);
    std::set<std::string> promised;
    // Extraction splits at whitespace, so the line breaks and the grouping in the raw string carry
    // no meaning.
    std::istringstream in(kPromisedBindings);
    for (std::string native; in >> native;)
        promised.insert(ManagedNameOf(native));
    // Set equality works in both directions: a table entry absent from the list fails just as a
    // listed name absent from the table does. Adding or removing a binding therefore means editing
    // the list too. Sets drop order and repeats, which is why the order is checked separately
    // below.
    EXPECT_EQ(registered, promised);

    // The module's registrar walks what the bindings installed, pair by pair.
    ExpectRegisteredInOrder(kPhysicsScriptBindings, &InstallPhysicsScriptBindings, &RegisterPhysicsScriptBindings,
                            [] { SetPhysicsScriptBindingTables(nullptr, nullptr); });
}

// Each member called with a null receiver and with the wrapper of a destroyed
// object: the bare null reference, and not a byte of the other arguments or
// results touched (the sweep and the ray clear their hit's collider first).
TEST_F(PhysicsBindingsTest, EveryMemberRaisesTheBareNullReferenceForAMissingReceiverAndTouchesNothing)
{
    // Holds one wrapper per managed class whose native object is gone, keyed by the class name as
    // it appears in the binding names.
    std::map<std::string, ScriptObject*> destroyed;
    for (const char* name : kManagedClasses)
    {
        if (std::string(name) == "Mesh")
            continue;
        // The abstract classes' members get a concrete object's wrapper.
        const std::string concrete = std::string(name) == "Collider" ? "BoxCollider"
                                     : std::string(name) == "Joint"  ? "FixedJoint"
                                                                     : name;
        // The type is looked up under the concrete name, while the map entry is stored under the
        // original one. The members of Collider thus receive the wrapper of a destroyed
        // BoxCollider, and those of Joint the wrapper of a destroyed FixedJoint.
        const TypeInfo* type = GetTypeRegistry()->FindByName(concrete.c_str(), false);
        ASSERT_NE(type, nullptr) << name;
        SceneObject* object = CreateObjectOfType(type, 0, MemoryCategory::Default, 0);
        object->Reset();
        // The wrapper has to be made while the object is still alive. Destroying the object
        // afterwards cuts the link, and the check on the wrapper's target proves it before the
        // wrapper is used as a dead receiver.
        ScriptObject* wrapper = Wrap(object);
        ASSERT_NE(wrapper, nullptr) << name;
        DestroySceneObject(object);
        ASSERT_EQ(GetScriptWrapperTarget(wrapper), nullptr) << name;
        destroyed[name] = wrapper;
    }
    using Generic = void (*)(ScriptObject*, void*, void*, void*, void*, void*);
    // Counts the members really exercised, so that an empty table or a filter that skips too much
    // cannot let the test pass without having called anything.
    int members = 0;
    // The name table ends with a null entry, and functions[i] belongs to names[i].
    for (uint32_t i = 0; kPhysicsScriptBindings.names[i]; ++i)
    {
        const std::string name = kPhysicsScriptBindings.names[i];
        const std::string klass = ClassOf(name);
        // The Physics functions are static and have no receiver to miss. SurfaceMaterial::Create
        // is handed a managed object that has no native one yet, so a missing target is its normal
        // input.
        if (klass == "Physics" || name == "GannetCore.SurfaceMaterial::Create")
            continue;
        ++members;
        const bool clearsHitFirst =
            name == "GannetCore.PhysicsBody::SweepSingle" || name == "GannetCore.Collider::Raycast";
        auto call = ScriptTestRuntime::AsFunction<Generic>(kPhysicsScriptBindings.functions[i]);
        // The lookup uses operator[], which yields a null pointer for a class without an entry. A
        // class needs an entry in kManagedClasses for its members to be tried with a destroyed
        // object.
        for (ScriptObject* receiver : {static_cast<ScriptObject*>(nullptr), destroyed[klass]})
        {
            // Every pointer argument sees ones: a sweep direction that is long enough.
            std::vector<float> scratch(64, 1.0f);
            // The copy is the reference for the comparison after the call. Both buffers are made
            // anew for each receiver, so a write during the null pass cannot leak into the
            // destroyed pass.
            const std::vector<float> before = scratch;
            // One buffer serves as all five remaining arguments, so a write through whichever of
            // them shows up in a single comparison. As a direction it reads (1, 1, 1), about 1.73
            // long. Zeros would not do, because a sweep returns without raising when its direction
            // is too short.
            void* p = scratch.data();
            EXPECT_EQ(Raised([&] { call(receiver, p, p, p, p, p); }), kNullReferenceRaise)
                << name << (receiver ? " (destroyed)" : " (null)");
            // For these two members the buffer is also the hit record, and clearing the collider
            // changes some of its bytes before the raise, so the byte comparison does not apply to
            // them.
            if (!clearsHitFirst)
            {
                EXPECT_EQ(std::memcmp(scratch.data(), before.data(), scratch.size() * sizeof(float)), 0)
                    << name;
            }
        }
    }
    // The bound is a rough floor and not an exact count, so adding a few bindings does not require
    // a change here.
    EXPECT_GT(members, 200);
}

// Covers the two ways in which values cross the boundary other than as plain numbers: a bool as
// one byte, and a record through an address that the caller supplies.
TEST_F(PhysicsBindingsTest, BoolBytesAreAnyNonZeroValueAndRecordResultsAreCopiedOutWhole)
{
    Entity* entity = BodyAt(Vector3(0, 5, 0));
    auto* body = Of<PhysicsBody>(entity);
    auto* collider = Of<SphereCollider>(entity);
    auto* hinge = Add<HingeJoint>(entity);
    auto* sixAxis = MakeLoose<SixAxisJoint>();
    // Each row names a setter, its getter, the receiver and a probe that reads the engine object
    // itself. The probe is needed because a setter and getter that are both wired to the wrong
    // property would still agree with each other. The last argument turns the short member name
    // into the bound function.
    ExpectBoolPairs(
        {
            {"PhysicsBody::SetCollisionsOn", "PhysicsBody::GetCollisionsOn", Wrap(body),
             [&] { return body->collisionsOn; }},
            {"PhysicsBody::SetKinematic", "PhysicsBody::IsKinematic", Wrap(body),
             [&] { return body->IsKinematic(); }},
            {"Collider::SetEnabled", "Collider::IsEnabled", Wrap(collider),
             [&] { return collider->IsEnabled(); }},
            {"Joint::SetBodiesCollide", "Joint::GetBodiesCollide", Wrap(hinge),
             [&] { return hinge->GetBodiesCollide(); }},
            {"HingeJoint::SetLimitsOn", "HingeJoint::GetLimitsOn", Wrap(hinge),
             [&] { return hinge->GetLimitsOn(); }},
            {"SixAxisJoint::SetSwapBodies", "SixAxisJoint::GetSwapBodies", Wrap(sixAxis),
             [&] { return sixAxis->swapBodies; }},
        },
        [](const std::string& member) { return PhysicsBindingFunction("GannetCore." + member); });

    // Results are filled from the engine's value, every field of it.
    hinge->SetLimits({-30.0f, 45.0f, 0.25f, 0.75f, 0.5f});
    // The components give 0.36 + 0.64 = 1, a unit quaternion that is not the identity, so the
    // result cannot be mistaken for an unset rotation.
    sixAxis->SetTargetRotation(Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
    // Room for eight floats. The check below reads the float just past the record, so a record
    // tested here may be at most seven floats long.
    float out[8];
    // Calls a getter on a buffer full of NaN and compares the bytes with the engine's record. A
    // field that the binding forgets stays NaN and breaks the comparison. The next float must
    // still be NaN: for a record of 12 bytes that is out[3].
    auto filled = [&](const char* getter, ScriptObject* self, const void* expected, size_t bytes)
    {
        std::fill(std::begin(out), std::end(out), std::nanf(""));
        EXPECT_EQ(Raised([&] { Bound<void (*)(ScriptObject*, float*)>(getter)(self, out); }), kNoRaise);
        EXPECT_EQ(std::memcmp(out, expected, bytes), 0) << getter;
        EXPECT_TRUE(std::isnan(out[bytes / sizeof(float)])) << getter << ": nothing past the record";
    };
    // The expected record is read back from the joint and not taken from the literal passed to
    // SetLimits, so the comparison is against what the engine holds, whatever the setter may have
    // adjusted.
    const HingeLimitSettings limits = hinge->GetLimits();
    filled("HingeJoint::GetLimits", Wrap(hinge), &limits, sizeof limits);
    const Quaternion rotation = sixAxis->targetRotation;
    filled("SixAxisJoint::GetTargetRotation", Wrap(sixAxis), &rotation, sizeof rotation);
    const AABB bounds = collider->GetWorldBounds();
    filled("Collider::GetWorldBounds", Wrap(collider), &bounds, sizeof bounds);
    const Vector3 position = body->GetPosition();
    filled("PhysicsBody::GetPosition", Wrap(body), &position, sizeof position);
}

// ---- world functions ----

TEST_F(PhysicsBindingsTest, OverlapsAnswerNewArraysOfExactlyTheHitsWrappedAndEmptyWhenNothingIsInRange)
{
    // The boxes are centred at heights 0, 2 and 4, which lets one query pick out the middle box
    // and others reach all three.
    std::vector<BoxCollider*> boxes;
    for (int i = 0; i < 3; ++i)
        boxes.push_back(StaticBoxAt(Vector3(0, 2.0f * float(i), 0)));
    // Collects the elements in a set because the order of overlap results is no part of the
    // contract.
    auto wrappersOf = [](ScriptObject* array)
    {
        std::set<ScriptObject*> out;
        for (uint32_t i = 0; i < GetScriptArrayLength(array); ++i)
            out.insert(GetScriptArrayElementRef(array, i));
        return out;
    };
    const std::set<ScriptObject*> all = {Wrap(boxes[0]), Wrap(boxes[1]), Wrap(boxes[2])};
    // The box query is centred at height 2 with a half height of 3, so it spans -1 to 5 and takes
    // in every box. The capsule runs from height 0 to 4 through the three centres. A sphere of
    // radius 0.2 at height 2 stays inside the middle box.
    const Vector3 centre(0, 2, 0), far(100, 100, 100), half(1, 3, 1), top(0, 4, 0), bottom(0, 0, 0);
    const Quaternion identity = Quaternion::Identity();

    ScriptObject* sphere = ScriptOverlapSphere(&centre, 0.2f, kAllLayers, 0);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(wrappersOf(sphere), (std::set<ScriptObject*>{Wrap(boxes[1])}));
    ScriptObject* box = ScriptOverlapBox(&centre, &half, &identity, kAllLayers, 0);
    ASSERT_NE(box, nullptr);
    // The length is checked on its own because a set would hide a collider that is reported twice.
    EXPECT_EQ(GetScriptArrayLength(box), 3u);
    EXPECT_EQ(wrappersOf(box), all);
    ScriptObject* capsule = ScriptOverlapCapsule(&bottom, &top, 0.2f, kAllLayers, 0);
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(wrappersOf(capsule), all);
    // The hits are all boxes, yet the array's element type has to be the declared Collider class
    // and not the class of the objects in it.
    EXPECT_EQ(runtime.Api().GetElementClass(runtime.Api().GetObjectClass(box)), classes["Collider"]);

    ScriptObject* none = ScriptOverlapSphere(&far, 1.0f, kAllLayers, 0);
    ASSERT_NE(none, nullptr) << "empty, never null";
    EXPECT_EQ(GetScriptArrayLength(none), 0u);
    // Radius 5 around height 2 reaches all three boxes, so the empty answer can come only from the
    // layer mask of 0.
    EXPECT_EQ(GetScriptArrayLength(ScriptOverlapSphere(&centre, 5.0f, 0, 0)), 0u) << "no layer";

    // Without a physics manager: empty arrays and one error line per call.
    SetManager(kPhysicsManagerSlot, nullptr);
    // The capture starts once the manager is gone and spans a single query, hence exactly one
    // record.
    LogCapture log;
    ScriptObject* missing = ScriptOverlapBox(&centre, &half, &identity, kAllLayers, 0);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(GetScriptArrayLength(missing), 0u);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    SetManager(kPhysicsManagerSlot, m_Manager);
}

// Ignoring is symmetric: one call with (a, b) has to be visible from both colliders.
TEST_F(PhysicsBindingsTest, APairOfCollidersIsIgnoredThroughTheWrappersAndEitherMissingOneRaises)
{
    BoxCollider* a = StaticBoxAt(Vector3(0, 0, 0));
    BoxCollider* b = StaticBoxAt(Vector3(0, 0.5f, 0));
    auto ignore = Bound<void (*)(ScriptObject*, ScriptObject*, uint8_t)>("Physics::SetColliderPairIgnored");
    // The byte 2 stands for true here, just as 1 would.
    EXPECT_EQ(Raised([&] { ignore(Wrap(a), Wrap(b), 2); }), kNoRaise);
    EXPECT_TRUE(a->IsIgnoring(b));
    EXPECT_TRUE(b->IsIgnoring(a));
    // Both failing calls pass 0, which would end the ignoring if it got through. The pair still
    // being ignored afterwards shows that the raise comes before any change.
    EXPECT_EQ(Raised([&] { ignore(Wrap(a), nullptr, 0); }), kNullReferenceRaise);
    EXPECT_EQ(Raised([&] { ignore(nullptr, Wrap(b), 0); }), kNullReferenceRaise);
    EXPECT_TRUE(a->IsIgnoring(b)) << "unchanged";
    EXPECT_EQ(Raised([&] { ignore(Wrap(a), Wrap(b), 0); }), kNoRaise);
    EXPECT_FALSE(a->IsIgnoring(b));
}

// ---- the body ----

TEST_F(PhysicsBindingsTest, BodyPropertiesReachTheirEngineOperations)
{
    // One body is used for the whole test, so the blocks run on what earlier ones left behind. The
    // position lock set in the integer table, for example, is needed by the velocity check after
    // it.
    Entity* entity = BodyAt(Vector3(0, 5, 0));
    auto* body = Of<PhysicsBody>(entity);
    ScriptObject* self = Wrap(body);
    // One property as a row: the member names without their class, the value to write, and a probe
    // that asks the engine body directly.
    struct FloatRow
    {
        const char* setter;
        const char* getter;
        float value;
        std::function<float()> engine;
    };
    // The values differ from row to row, so bindings wired to one another's property would not
    // agree by chance.
    const std::vector<FloatRow> floats = {
        {"SetMass", "GetMass", 2.5f, [&] { return body->GetMass(); }},
        {"SetLinearDamping", "GetLinearDamping", 0.3f, [&] { return body->GetLinearDamping(); }},
        {"SetAngularDamping", "GetAngularDamping", 0.7f, [&] { return body->GetAngularDamping(); }},
        {"SetSleepThreshold", "GetSleepThreshold", 0.2f, [&] { return body->GetSleepThreshold(); }},
        {"SetMaxAngularSpeed", "GetMaxAngularSpeed", 12.0f, [&] { return body->GetMaxAngularSpeed(); }},
        {"SetExtraSdkScalar", "GetExtraSdkScalar", 0.04f, [&] { return body->GetExtraSdkScalar(); }},
    };
    for (const FloatRow& row : floats)
    {
        // None of the rows writes 0, so a getter that is never reached, or that answers nothing
        // useful, fails the comparison below.
        float answer = 0.0f;
        EXPECT_EQ(Raised(
                      [&]
                      {
                          Bound<void (*)(ScriptObject*, float)>(std::string("PhysicsBody::") +
                                                                row.setter)(self, row.value);
                          answer = Bound<float (*)(ScriptObject*)>(std::string("PhysicsBody::") +
                                                                   row.getter)(self);
                      }),
                  kNoRaise);
        // The probe proves that the setter reached the right property, and the answer proves that
        // the getter reads that same one. Either check alone would let a wrongly wired pair
        // through.
        EXPECT_FLOAT_EQ(row.engine(), row.value) << row.setter;
        EXPECT_FLOAT_EQ(answer, row.value) << row.getter;
    }
    // Records travel by address both ways; the engine's own getter sees what
    // the setter was given.
    struct VectorRow
    {
        const char* setter;
        const char* getter;
        Vector3 value;
        std::function<Vector3()> engine;
    };
    const std::vector<VectorRow> vectors = {
        {"SetCenterOfMass", "GetCenterOfMass", Vector3(0.1f, -0.2f, 0.3f),
         [&] { return body->GetCenterOfMass(); }},
        {"SetInertiaTensor", "GetInertiaTensor", Vector3(1, 2, 3), [&] { return body->GetInertiaTensor(); }},
        {"SetPosition", "GetPosition", Vector3(1, 6, -2), [&] { return body->GetPosition(); }},
        {"SetAngularVelocity", "GetAngularVelocity", Vector3(0.5f, -1, 2),
         [&] { return body->GetAngularVelocity(); }},
    };
    for (const VectorRow& row : vectors)
    {
        // No row uses (9, 9, 9), so a getter that leaves the record alone is caught.
        Vector3 answer(9, 9, 9);
        EXPECT_EQ(Raised(
                      [&]
                      {
                          Bound<void (*)(ScriptObject*, const Vector3*)>(std::string("PhysicsBody::") +
                                                                         row.setter)(self, &row.value);
                          Bound<void (*)(ScriptObject*, Vector3*)>(std::string("PhysicsBody::") +
                                                                   row.getter)(self, &answer);
                      }),
                  kNoRaise);
        // Both views of the property are held to the same value: what the engine reports and what
        // the binding copied out.
        for (const Vector3& seen : {row.engine(), answer})
        {
            EXPECT_NEAR(seen.x, row.value.x, 1e-5f) << row.setter;
            EXPECT_NEAR(seen.y, row.value.y, 1e-5f) << row.setter;
            EXPECT_NEAR(seen.z, row.value.z, 1e-5f) << row.setter;
        }
    }
    // Has no value field because both rows write the same rotation.
    struct RotationRow
    {
        const char* setter;
        const char* getter;
        std::function<Quaternion()> engine;
    };
    const Quaternion turn(0.0f, 0.6f, 0.0f, 0.8f);
    const std::vector<RotationRow> rotations = {
        {"SetInertiaRotation", "GetInertiaRotation", [&] { return body->GetInertiaRotation(); }},
        {"SetRotation", "GetRotation", [&] { return body->GetRotation(); }},
    };
    for (const RotationRow& row : rotations)
    {
        // If the getter wrote nothing, the dot product below would be 9 * 0.6 + 9 * 0.8 = 12.6,
        // far from the expected 1.
        Quaternion answer(9, 9, 9, 9);
        EXPECT_EQ(Raised(
                      [&]
                      {
                          Bound<void (*)(ScriptObject*, const Quaternion*)>(std::string("PhysicsBody::") +
                                                                            row.setter)(self, &turn);
                          Bound<void (*)(ScriptObject*, Quaternion*)>(std::string("PhysicsBody::") +
                                                                      row.getter)(self, &answer);
                      }),
                  kNoRaise);
        // q and -q are one rotation.
        for (const Quaternion& seen : {row.engine(), answer})
            EXPECT_NEAR(std::fabs(seen.x * turn.x + seen.y * turn.y + seen.z * turn.z + seen.w * turn.w),
                        1.0f, 1e-5f)
                << row.setter;
    }

    // Gravity is a bool: any non-zero byte turns it on.
    auto useGravity = Bound<void (*)(ScriptObject*, uint8_t)>("PhysicsBody::SetUseGravity");
    auto gravityOn = Bound<uint8_t (*)(ScriptObject*)>("PhysicsBody::IsGravityEnabled");
    // The second pair writes 2 and expects 1: the getter has to answer a normalised bool and not
    // hand back the byte that was stored.
    for (const auto& [byte, expected] : std::vector<std::pair<uint8_t, uint8_t>>{{0, 0}, {2, 1}})
    {
        uint8_t answer = 9;
        EXPECT_EQ(Raised(
                      [&]
                      {
                          useGravity(self, byte);
                          answer = gravityOn(self);
                      }),
                  kNoRaise);
        EXPECT_EQ(answer, expected) << int(byte);
        EXPECT_EQ(body->IsGravityEnabled(), expected != 0) << int(byte);
    }

    // The density makes the mass of the simulation shapes: the unit-diameter
    // sphere of density 2.
    const float radius = Of<SphereCollider>(entity)->GetRadius();
    EXPECT_EQ(Raised([&] { Bound<void (*)(ScriptObject*, float)>("PhysicsBody::SetDensity")(self, 2.0f); }),
              kNoRaise);
    // Mass is density times the sphere's volume, 4/3 * pi * r^3. With a radius of 0.5 and a
    // density of 2 this is about 1.047, clearly different from the 2.5 that the mass row set
    // earlier.
    EXPECT_NEAR(body->GetMass(), 2.0f * 4.0f / 3.0f * float(M_PI) * radius * radius * radius, 1e-3f);

    struct IntRow
    {
        const char* setter;
        const char* getter;
        int32_t value;
        std::function<int32_t()> engine;
    };
    // The constraints row leaves the X position locked on the body, and the velocity check after
    // this table depends on that.
    const std::vector<IntRow> ints = {
        {"SetInterpolation", "GetInterpolation", 1, [&] { return int32_t(body->GetInterpolation()); }},
        {"SetSolverIterationCount", "GetSolverIterationCount", 12,
         [&] { return body->GetSolverIterationCount(); }},
        {"SetSolverVelocityIterationCount", "GetSolverVelocityIterationCount", 3,
         [&] { return body->GetSolverVelocityIterationCount(); }},
        {"SetConstraints", "GetConstraints", kLockPositionX, [&] { return body->constraints; }},
    };
    for (const IntRow& row : ints)
    {
        int32_t answer = 0;
        EXPECT_EQ(Raised(
                      [&]
                      {
                          Bound<void (*)(ScriptObject*, int32_t)>(std::string("PhysicsBody::") +
                                                                  row.setter)(self, row.value);
                          answer = Bound<int32_t (*)(ScriptObject*)>(std::string("PhysicsBody::") +
                                                                     row.getter)(self);
                      }),
                  kNoRaise);
        EXPECT_EQ(row.engine(), row.value) << row.setter;
        EXPECT_EQ(answer, row.value) << row.getter;
    }

    // With X locked the velocity keeps zero there.
    const Vector3 velocity(3, 4, 5);
    Vector3 read(9, 9, 9);
    // These two bindings are called by their C++ names and not looked up by managed name, which
    // also ties the declared signatures to the calls.
    runtime.CallAsManaged(
        [&]
        {
            PhysicsBody_SetVelocity(self, &velocity);
            PhysicsBody_GetVelocity(self, &read);
        });
    // X was given as 3 and must come back as exactly 0 because of the lock, while Y and Z pass
    // through. The prefilled 9 rules out a record that was never written.
    EXPECT_EQ(read.x, 0.0f);
    EXPECT_FLOAT_EQ(read.y, 4.0f);
    EXPECT_FLOAT_EQ(read.z, 5.0f);

    // Frozen rotation: all three rotation bits, not two.
    auto frozen = Bound<uint8_t (*)(ScriptObject*)>("PhysicsBody::GetFreezeRotation");
    auto constrain = Bound<void (*)(ScriptObject*, int32_t)>("PhysicsBody::SetConstraints");
    // A getter that merely looked for some rotation bit would answer 1 for the X and Y pair and
    // fail the first row.
    for (const auto& [bits, expected] : std::vector<std::pair<int32_t, uint8_t>>{
             {kLockRotationX | kLockRotationY, 0}, {kLockRotationAll, 1}})
    {
        uint8_t answer = 9;
        runtime.CallAsManaged(
            [&]
            {
                constrain(self, bits);
                answer = frozen(self);
            });
        EXPECT_EQ(answer, expected) << bits;
    }

    // The obsolete members check the body, ignore the value and answer 0.
    const int32_t constraints = body->constraints;
    // Starts at 1 so that the 0 checked below has to come from the getter.
    float obsolete = 1.0f;
    EXPECT_EQ(Raised(
                  [&]
                  {
                      Bound<void (*)(ScriptObject*, uint8_t)>("PhysicsBody::SetObsoleteFlag")(self, 1);
                      Bound<void (*)(ScriptObject*, float)>("PhysicsBody::SetObsoleteValue")(self, 5.0f);
                      obsolete = Bound<float (*)(ScriptObject*)>("PhysicsBody::GetObsoleteValue")(self);
                  }),
              kNoRaise);
    EXPECT_EQ(obsolete, 0.0f);
    EXPECT_EQ(body->constraints, constraints);
}

// Each method row on one body through its binding and on a twin (same place,
// same turn, same set-up) through the engine operation with the same
// arguments: both end in the same state, and that state is not where they
// started. The bodies are turned so that local and world directions differ.
TEST_F(PhysicsBindingsTest, BodyMethodsReachTheirEngineOperationsWithTheirArguments)
{
    const Vector3 at(0, 5, 0);
    // A turn about Y with cosine 0.28 and sine 0.96. A local force of (1, 2, 3) therefore points
    // along (3.16, 2, -0.12) in the world, so a binding that mixed up the local and world forms
    // would leave its body in a different state from the twin.
    const Quaternion turned(0.0f, 0.6f, 0.0f, 0.8f);
    const Vector3 a(1, 2, 3), b(-0.5f, 1, 0.25f), point(1, 5.5f, 0), blastCentre(0.5f, 4, 0.2f);
    // The state is read straight after the call with no simulation step in between, so the mode
    // handed to the force methods must take effect at once. Otherwise the check that something
    // changed would fail.
    constexpr int32_t kImpulse = 1;
    using VectorMethod = void (*)(ScriptObject*, const Vector3*, int32_t);
    using Plain = void (*)(ScriptObject*);
    // prepare runs on both twins, binding gets the wrapper of the first, and engine gets the
    // second body itself. The two calls in a row must carry the same arguments, as the comparison
    // rests on nothing else.
    struct Row
    {
        const char* name;
        std::function<void(PhysicsBody*)> prepare;
        std::function<void(ScriptObject*)> binding;
        std::function<void(PhysicsBody*)> engine;
    };
    auto none = [](PhysicsBody*) {};
    // The MoveTo methods work through a kinematic target, so their rows switch the bodies to
    // kinematic first.
    auto kinematic = [](PhysicsBody* body) { body->SetKinematic(true); };
    // A row's set-up must leave the method something to change. WakeUp starts from a sleeping
    // body, and the two Reset rows start from a centre of mass or an inertia tensor that was
    // overridden.
    const std::vector<Row> rows = {
        {"AddForce", none,
         [&](ScriptObject* s) { Bound<VectorMethod>("PhysicsBody::AddForce")(s, &a, kImpulse); },
         [&](PhysicsBody* body) { body->AddForce(a, kImpulse); }},
        {"AddLocalForce", none,
         [&](ScriptObject* s) { Bound<VectorMethod>("PhysicsBody::AddLocalForce")(s, &a, kImpulse); },
         [&](PhysicsBody* body) { body->AddLocalForce(a, kImpulse); }},
        {"AddTorque", none,
         [&](ScriptObject* s) { Bound<VectorMethod>("PhysicsBody::AddTorque")(s, &b, kImpulse); },
         [&](PhysicsBody* body) { body->AddTorque(b, kImpulse); }},
        {"AddLocalTorque", none,
         [&](ScriptObject* s) { Bound<VectorMethod>("PhysicsBody::AddLocalTorque")(s, &b, kImpulse); },
         [&](PhysicsBody* body) { body->AddLocalTorque(b, kImpulse); }},
        {"AddForceAtPoint", none,
         [&](ScriptObject* s)
         {
             // The point (1, 5.5, 0) lies away from the body at (0, 5, 0), so the impulse changes
             // both the linear and the angular velocity. A binding that swapped the two vectors
             // would end in another state.
             Bound<void (*)(ScriptObject*, const Vector3*, const Vector3*, int32_t)>(
                 "PhysicsBody::AddForceAtPoint")(s, &b, &point, kImpulse);
         },
         [&](PhysicsBody* body) { body->AddForceAtPoint(b, point, kImpulse); }},
        {"AddBlastForce", none,
         [&](ScriptObject* s)
         {
             // The three floats 4, 3 and 0.5 differ from one another, so passing them on in the
             // wrong order shows up against the twin.
             Bound<void (*)(ScriptObject*, float, const Vector3*, float, float, int32_t)>(
                 "PhysicsBody::AddBlastForce")(s, 4.0f, &blastCentre, 3.0f, 0.5f, kImpulse);
         },
         [&](PhysicsBody* body) { body->AddBlastForce(4.0f, blastCentre, 3.0f, 0.5f, kImpulse); }},
        {"MoveToPosition", kinematic,
         [&](ScriptObject* s)
         { Bound<void (*)(ScriptObject*, const Vector3*)>("PhysicsBody::MoveToPosition")(s, &point); },
         [&](PhysicsBody* body) { body->MoveToPosition(point); }},
        {"MoveToRotation", kinematic,
         [&](ScriptObject* s)
         {
             // The target is a local because the binding takes the rotation by address. It is the
             // identity, which differs from the turned start.
             const Quaternion identity = Quaternion::Identity();
             Bound<void (*)(ScriptObject*, const Quaternion*)>("PhysicsBody::MoveToRotation")(s, &identity);
         },
         [&](PhysicsBody* body) { body->MoveToRotation(Quaternion::Identity()); }},
        {"Sleep", none, [&](ScriptObject* s) { Bound<Plain>("PhysicsBody::Sleep")(s); },
         [&](PhysicsBody* body) { body->Sleep(); }},
        {"WakeUp", [](PhysicsBody* body) { body->Sleep(); },
         [&](ScriptObject* s) { Bound<Plain>("PhysicsBody::WakeUp")(s); },
         [&](PhysicsBody* body) { body->WakeUp(); }},
        {"ResetCenterOfMass", [](PhysicsBody* body) { body->SetCenterOfMass(Vector3(0.3f, 0, 0)); },
         [&](ScriptObject* s) { Bound<Plain>("PhysicsBody::ResetCenterOfMass")(s); },
         [&](PhysicsBody* body) { body->ResetCenterOfMass(); }},
        {"ResetInertiaTensor", [](PhysicsBody* body) { body->SetInertiaTensor(Vector3(5, 6, 7)); },
         [&](ScriptObject* s) { Bound<Plain>("PhysicsBody::ResetInertiaTensor")(s); },
         [&](PhysicsBody* body) { body->ResetInertiaTensor(); }},
    };
    // Everything the rows can change, as one list of numbers.
    auto state = [](PhysicsBody* body)
    {
        // The list has 28 numbers: five vectors, the rotation, the sleep flag, the target flag and
        // the target pose. Its length does not depend on the body, which lets two lists be
        // compared index by index. A new row that changes something else needs that value added
        // here.
        std::vector<float> out;
        for (const Vector3& v : {body->GetVelocity(), body->GetAngularVelocity(), body->GetPosition(),
                                 body->GetCenterOfMass(), body->GetInertiaTensor()})
            out.insert(out.end(), {v.x, v.y, v.z});
        const Quaternion q = body->GetRotation();
        out.insert(out.end(), {q.x, q.y, q.z, q.w, body->IsAsleep() ? 1.0f : 0.0f});
        // Zeroed so that a body without a target contributes the same numbers on each call, not
        // leftover memory.
        PhysicsPose target{};
        // The MoveTo rows are told apart by this target. With no step taken, the pose alone need
        // not show that the call had an effect.
        const bool hasTarget = body->GetActor()->GetKinematicTarget(target);
        out.insert(out.end(), {hasTarget ? 1.0f : 0.0f, target.p.x, target.p.y, target.p.z, target.q.x,
                               target.q.y, target.q.z, target.q.w});
        return out;
    };
    // Compares element by element with a tolerance of 1e-4. The length is taken from the first
    // list, so the second must be at least as long, which holds for two state lists and for the
    // three-component lists below.
    auto near = [](const std::vector<float>& x, const std::vector<float>& y)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i] - y[i]) > 1e-4f)
                return false;
        return true;
    };
    for (const Row& row : rows)
    {
        // Both twins are made anew for each row, so no row inherits velocity, sleep or a target
        // from the one before. They sit in the same place, which does not matter as the test runs
        // no simulation step.
        PhysicsBody* viaBinding = Of<PhysicsBody>(BodyAt(at));
        PhysicsBody* direct = Of<PhysicsBody>(BodyAt(at));
        for (PhysicsBody* body : {viaBinding, direct})
        {
            body->SetRotation(turned);
            row.prepare(body);
        }
        // Taken after the set-up, so the difference measured below is the work of the method and
        // not of prepare.
        const std::vector<float> before = state(viaBinding);
        EXPECT_EQ(Raised([&] { row.binding(Wrap(viaBinding)); }), kNoRaise) << row.name;
        row.engine(direct);
        const std::vector<float> after = state(viaBinding);
        // The two checks belong together. Agreement with the twin could also mean that neither
        // call did anything, and the second check rules that out.
        EXPECT_TRUE(near(after, state(direct))) << row.name;
        EXPECT_FALSE(near(after, before)) << row.name << " changed nothing";
    }

    // The rows with a result, on a turned body that moves and spins: the
    // binding copies out what the engine answers for the same argument.
    PhysicsBody* body = Of<PhysicsBody>(BodyAt(at));
    body->SetRotation(turned);
    body->SetVelocity(Vector3(1, 0, 0));
    // The spin makes velocity depend on place: at an offset r from the centre it adds (2 * r.z, 0,
    // -2 * r.x). Without it both velocity queries would answer (1, 0, 0) wherever they were asked.
    body->SetAngularVelocity(Vector3(0, 2, 0));
    body->SetCenterOfMass(Vector3(0.1f, 0, 0));
    using Query = void (*)(ScriptObject*, const Vector3*, Vector3*);
    const Vector3 offset(1, 0, 0.5f), far(3, 9, -2);
    // Each entry holds the binding's name, the point or offset to pass, and the engine call that
    // gives the expected answer.
    const std::vector<std::tuple<const char*, Vector3, std::function<Vector3(const Vector3&)>>> results = {
        {"PhysicsBody::NearestPointOnBounds", far,
         [&](const Vector3& p)
         {
             Vector3 nearest;
             float squaredDistance = 0.0f;
             // The engine also returns a squared distance, which the binding's signature has no
             // place for, so it is dropped here.
             body->NearestPointOnBounds(p, nearest, squaredDistance);
             return nearest;
         }},
        {"PhysicsBody::GetVelocityAtOffset", offset, [&](const Vector3& p) { return body->GetVelocityAtOffset(p); }},
        {"PhysicsBody::GetVelocityAtPoint", far, [&](const Vector3& p) { return body->GetVelocityAtPoint(p); }},
    };
    for (const auto& [name, argument, engine] : results)
    {
        Vector3 out(9, 9, 9);
        // The init captures give the lambda ordinary variables to hold, since capturing structured
        // bindings directly is not allowed before C++20.
        EXPECT_EQ(Raised([&, &argument = argument, name = name] { Bound<Query>(name)(Wrap(body), &argument, &out); }),
                  kNoRaise)
            << name;
        const Vector3 expected = engine(argument);
        EXPECT_TRUE(near({out.x, out.y, out.z}, {expected.x, expected.y, expected.z})) << name;
        // The expected answer must differ from the argument, or a binding that merely copied its
        // input to the output would pass.
        EXPECT_FALSE(near({expected.x, expected.y, expected.z}, {argument.x, argument.y, argument.z})) << name;
    }
    Vector3 centre(9, 9, 9);
    EXPECT_EQ(Raised([&] { Bound<void (*)(ScriptObject*, Vector3*)>("PhysicsBody::GetWorldCenterOfMass")(Wrap(body), &centre); }),
              kNoRaise);
    const Vector3 worldCentre = body->GetWorldCenterOfMass();
    EXPECT_TRUE(near({centre.x, centre.y, centre.z}, {worldCentre.x, worldCentre.y, worldCentre.z}));
    // The offset of 0.1 along local X turns into about (0.028, 0, -0.096), which puts the centre
    // near (0.028, 5, -0.096). That is well outside the tolerance around the body's position, so
    // answering the position instead would fail.
    EXPECT_FALSE(near({worldCentre.x, worldCentre.y, worldCentre.z}, {at.x, at.y, at.z})) << "the offset centre, turned";
}

TEST_F(PhysicsBindingsTest, SweepsRefuseAShortDirectionBeforeTheBodyAndWrapTheColliderTheyHit)
{
    // The floor is 1 high and centred at 0, so its top is at 0.5, straight below the body.
    BoxCollider* floor = StaticBoxAt(Vector3(0, 0, 0), Vector3(10, 1, 10));
    Entity* entity = BodyAt(Vector3(0, 5, 0));
    ScriptObject* self = Wrap(Of<PhysicsBody>(entity));
    // The wrapper of a body that is then destroyed. It serves as a receiver that would raise if
    // the binding looked at it.
    ScriptObject* gone = Wrap(MakeLoose<PhysicsBody>());
    DestroySceneObject(static_cast<SceneObject*>(GetScriptWrapperTarget(gone)));
    ASSERT_EQ(GetScriptWrapperTarget(gone), nullptr);

    auto sweep = Bound<uint8_t (*)(ScriptObject*, const Vector3*, ScriptQueryHit*, float, int32_t)>(
        "PhysicsBody::SweepSingle");
    auto sweepAll =
        Bound<ScriptObject* (*)(ScriptObject*, const Vector3*, float, int32_t)>("PhysicsBody::SweepMulti");
    const Vector3 zero(0, 0, 0), down(0, -3, 0);
    ScriptQueryHit hit{};
    // Filled with a live reference so that the null found after the sweep can only come from the
    // binding clearing it.
    hit.collider = self;
    uint8_t found = 9;
    ScriptObject* hits = nullptr;
    // A zero direction on a dead receiver raises nothing, which shows that the direction is tested
    // before the receiver. The single sweep then answers a miss and the multi sweep an empty
    // array.
    EXPECT_EQ(Raised(
                  [&]
                  {
                      found = sweep(gone, &zero, &hit, 100.0f, 0);
                      hits = sweepAll(gone, &zero, 100.0f, 0);
                  }),
              kNoRaise);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(hit.collider, nullptr) << "cleared first";
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(GetScriptArrayLength(hits), 0u);
    EXPECT_EQ(runtime.Api().GetElementClass(runtime.Api().GetObjectClass(hits)), hitClass);
    // The same dead receiver raises as soon as the direction is usable, so the receiver check is
    // postponed and not dropped.
    EXPECT_EQ(Raised([&] { sweep(gone, &down, &hit, 100.0f, 0); }), kNullReferenceRaise);

    EXPECT_EQ(Raised(
                  [&]
                  {
                      found = sweep(self, &down, &hit, 100.0f, 0);
                      hits = sweepAll(self, &down, 100.0f, 0);
                  }),
              kNoRaise);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(hit.collider, Wrap(floor));
    // The sphere's lowest point is at 4.5 and the floor's top at 0.5, a gap of 4. Had the given
    // direction, which is 3 long, been used as it is, the distance would read about 1.33.
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f) << "the unit direction, not the given one";
    // The single hit is the floor, so the sweep does not report the moving body's own collider.
    ASSERT_EQ(GetScriptArrayLength(hits), 1u);
    const auto* element =
        static_cast<const ScriptQueryHit*>(ScriptArrayElementAddress(hits, 0, sizeof(QueryHit)));
    EXPECT_EQ(element->collider, Wrap(floor));
}

// ---- settings ----

TEST_F(PhysicsBindingsTest, SettingsGoThroughTheManagersClampsAndRefusals)
{
    // Solver counts are held between 1 and 255: 0 rises to 1 and 300 drops to 255. The velocity
    // count below has the same lower end, shown with -4.
    ScriptSetSolverIterationCount(0);
    EXPECT_EQ(ScriptGetSolverIterationCount(), 1);
    ScriptSetSolverIterationCount(300);
    EXPECT_EQ(ScriptGetSolverIterationCount(), 255);
    ScriptSetSolverVelocityIterationCount(-4);
    EXPECT_EQ(ScriptGetSolverVelocityIterationCount(), 1);

    // A valid value goes in first. Zero is then refused with one error line and not clamped, so
    // 0.05 must still be there afterwards.
    ScriptSetDefaultContactOffset(0.05f);
    {
        LogCapture log;
        ScriptSetDefaultContactOffset(0.0f);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    EXPECT_FLOAT_EQ(ScriptGetDefaultContactOffset(), 0.05f);

    // The setter accepts a value without keeping it, and the getter answers 0 whatever was set.
    ScriptSetRetiredSetting(3.0f);
    EXPECT_EQ(ScriptGetRetiredSetting(), 0.0f);
    // A byte of 2 is stored as true and read back as 1.
    ScriptSetQueriesReportBackFaces(2);
    EXPECT_TRUE(m_Manager->queriesReportBackFaces);
    EXPECT_EQ(ScriptGetQueriesReportBackFaces(), 1);
    ScriptSetQueriesReportTriggers(0);
    EXPECT_EQ(ScriptGetQueriesReportTriggers(), 0);
    ScriptSetBounceThreshold(1.5f);
    EXPECT_FLOAT_EQ(ScriptGetBounceThreshold(), 1.5f);

    // The pair is set as (3, 5) and read as (5, 3) because the order of the layers does not
    // matter. The query for (3, 4) shows that a neighbouring pair is left alone.
    ScriptSetLayerPairIgnored(3, 5, 1);
    EXPECT_EQ(ScriptIsLayerPairIgnored(5, 3), 1);
    EXPECT_EQ(ScriptIsLayerPairIgnored(3, 4), 0);
    ScriptSetLayerPairIgnored(3, 5, 0);
    EXPECT_EQ(ScriptIsLayerPairIgnored(5, 3), 0);
    {
        LogCapture log;
        // Layer 40 lies beyond the 32 bits of a layer mask. The answer is then "not ignored"
        // together with one error line.
        EXPECT_EQ(ScriptIsLayerPairIgnored(40, 3), 0);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }

    // The current gravity again wakes nobody; another one wakes the body.
    auto* body = Of<PhysicsBody>(BodyAt(Vector3(0, 5, 0)));
    // A body that is awake could not show whether a change of gravity wakes it, so it is put to
    // sleep and checked first.
    body->Sleep();
    ASSERT_TRUE(body->IsAsleep());
    Vector3 gravity;
    ScriptGetGravity(&gravity);
    // Writes back exactly what was just read, so the setter has to compare the new value with the
    // current one before it wakes anything.
    ScriptSetGravity(&gravity);
    EXPECT_TRUE(body->IsAsleep());
    const Vector3 sideways(1, -9, 0);
    ScriptSetGravity(&sideways);
    EXPECT_FALSE(body->IsAsleep());
    ScriptGetGravity(&gravity);
    // Reading the value back shows that the new gravity was stored as well as having woken the
    // body.
    EXPECT_EQ(gravity.x, 1.0f);
}

TEST_F(PhysicsBindingsTest, WithoutTheManagerSettingsAnswerDefaultsChangeNothingAndSaySo)
{
    SetManager(kPhysicsManagerSlot, nullptr);
    LogCapture log;
    // Filled by the getter even without a manager: the caller's record gets the default gravity
    // and is not left unset.
    Vector3 gravity;
    ScriptGetGravity(&gravity);
    EXPECT_EQ(gravity.y, kDefaultGravityY);
    ScriptSetGravity(&gravity);
    EXPECT_EQ(ScriptGetSolverIterationCount(), kDefaultSolverIterationCount);
    ScriptSetSolverIterationCount(9);
    EXPECT_EQ(ScriptGetDefaultContactOffset(), kDefaultContactOffset);
    EXPECT_EQ(ScriptGetQueriesReportTriggers(), 1);
    EXPECT_EQ(ScriptIsLayerPairIgnored(3, 5), 0);
    // One line for each of the seven binding calls above, getters and setters alike. A call added
    // there must raise this number too.
    ASSERT_EQ(LogCapture::Records().size(), 7u) << "one line per call";
    for (const auto& record : LogCapture::Records())
        EXPECT_EQ(record.message, kPhysicsManagerMissingText);
    SetManager(kPhysicsManagerSlot, m_Manager);
    // The 9 written while the slot was empty must not turn up once the manager is back.
    EXPECT_EQ(m_Manager->GetSolverIterationCount(), kDefaultSolverIterationCount);
}

// Every world query, ray and sweep without the manager: a miss, an empty array
// (never null), a count of 0, the caller's hit cleared and its array left as it
// was, though a collider lies in the way of each of them; each says so once.
TEST_F(PhysicsBindingsTest, WithoutTheManagerEveryQueryAnswersAnEmptyResultAndTouchesNothing)
{
    // The ground reaches from -0.5 to 0.5 in height, so it lies under the casts that start at
    // height 3 and around the overlap shapes near the origin.
    BoxCollider* ground = StaticBoxAt(Vector3(0, 0, 0), Vector3(10, 1, 10));
    // Stands 4 away along Z, out of reach of the queries below. It serves as a recognisable marker
    // in the hit and in the collider array, since a query would write the ground there and not
    // this box.
    BoxCollider* other = StaticBoxAt(Vector3(0, 0, 4));
    const Vector3 above(0, 3, 0), down(0, -1, 0), top(0, 0.2f, 0), bottom(0, -0.2f, 0),
        half(0.5f, 0.5f, 0.5f);
    const Quaternion identity = Quaternion::Identity();
    constexpr float kFar = 100.0f;
    ScriptQueryHit hit{};
    ScriptObject* hits = nullptr;
    ScriptObject* colliders = nullptr;
    // A hit record and two arrays whose contents a query would overwrite.
    auto fill = [&]
    {
        // Runs before each row in both passes, because a query that succeeds overwrites the hit
        // and the arrays and would spoil the check of the next row.
        hit = ScriptQueryHit{};
        hit.distance = 7.0f;
        StoreScriptReference(&hit.collider, Wrap(other));
        hits = NewScriptArray(hitClass, int32_t(sizeof(ScriptQueryHit)), 2);
        static_cast<ScriptQueryHit*>(ScriptArrayElementAddress(hits, 0, int32_t(sizeof(ScriptQueryHit))))
            ->distance = 7.0f;
        colliders = NewScriptArray(classes["Collider"], int32_t(kScriptReferenceSize), 2);
        SetScriptArrayElementRef(colliders, 0, Wrap(other));
    };
    // Looks at the first slot of each array, where a query would write first. The hit record is
    // left out because it is expected to be cleared, and the rows that take one check that
    // themselves.
    auto untouched = [&]
    {
        return static_cast<const ScriptQueryHit*>(
                   ScriptArrayElementAddress(hits, 0, int32_t(sizeof(ScriptQueryHit))))
                       ->distance == 7.0f &&
               GetScriptArrayElementRef(colliders, 0) == Wrap(other);
    };
    // A null array counts as not empty, so answering null in place of an empty array fails the
    // pass without the manager.
    auto emptyArray = [](ScriptObject* array) { return array && GetScriptArrayLength(array) == 0; };
    // answersEmpty is true when the query reports nothing in its own form: false, an empty array
    // or a count of 0. The same rows run twice with opposite expectations.
    struct Row
    {
        const char* name;
        std::function<bool()> answersEmpty;
    };
    const std::vector<Row> rows = {
        {"RaycastAny", [&] { return !ScriptRaycastAny(above, down, kFar, kAllLayers, 0); }},
        {"Raycast", [&] { return !ScriptRaycast(above, down, kFar, &hit, kAllLayers, 0) && !hit.collider; }},
        {"RaycastMulti", [&] { return emptyArray(ScriptRaycastMulti(above, down, kFar, kAllLayers, 0)); }},
        {"RaycastIntoArray",
         [&] { return ScriptRaycastIntoArray(above, down, hits, kFar, kAllLayers, 0) == 0; }},
        {"CapsuleCast",
         [&] {
             // Both capsule ends are the same point, so this casts a sphere of radius 0.2. The
             // hit's collider is part of the answer, because the call has to clear the marker that
             // fill put there.
             return !ScriptCapsuleCast(above, above, 0.2f, down, kFar, &hit, kAllLayers, 0) && !hit.collider;
         }},
        {"CapsuleCastMulti",
         [&] { return emptyArray(ScriptCapsuleCastMulti(above, above, 0.2f, down, kFar, kAllLayers, 0)); }},
        {"CapsuleCastIntoArray", [&]
         { return ScriptCapsuleCastIntoArray(above, above, 0.2f, down, hits, kFar, kAllLayers, 0) == 0; }},
        {"BoxCast", [&]
         { return !ScriptBoxCast(above, half, down, identity, kFar, &hit, kAllLayers, 0) && !hit.collider; }},
        {"BoxCastMulti",
         [&] { return emptyArray(ScriptBoxCastMulti(above, half, down, identity, kFar, kAllLayers, 0)); }},
        {"BoxCastIntoArray",
         [&] { return ScriptBoxCastIntoArray(above, half, down, hits, identity, kFar, kAllLayers, 0) == 0; }},
        {"AnySphereOverlap", [&] { return !ScriptAnySphereOverlap(top, 0.5f, kAllLayers, 0); }},
        {"AnyCapsuleOverlap", [&] { return !ScriptAnyCapsuleOverlap(bottom, top, 0.5f, kAllLayers, 0); }},
        {"AnyBoxOverlap", [&] { return !ScriptAnyBoxOverlap(top, half, identity, kAllLayers, 0); }},
        {"OverlapSphereIntoArray",
         [&] { return ScriptOverlapSphereIntoArray(top, 0.5f, colliders, kAllLayers, 0) == 0; }},
        {"OverlapCapsuleIntoArray",
         [&] { return ScriptOverlapCapsuleIntoArray(bottom, top, 0.5f, colliders, kAllLayers, 0) == 0; }},
        {"OverlapBoxIntoArray",
         [&] { return ScriptOverlapBoxIntoArray(top, half, identity, colliders, kAllLayers, 0) == 0; }},
        {"OverlapSphere", [&] { return emptyArray(ScriptOverlapSphere(&top, 0.5f, kAllLayers, 0)); }},
        {"OverlapCapsule",
         [&] { return emptyArray(ScriptOverlapCapsule(&bottom, &top, 0.5f, kAllLayers, 0)); }},
        {"OverlapBox", [&] { return emptyArray(ScriptOverlapBox(&top, &half, &identity, kAllLayers, 0)); }},
    };
    // With the manager each of them finds the ground.
    for (const Row& row : rows)
    {
        // This pass is the control: a query aimed past the ground would answer empty with or
        // without the manager and would prove nothing below. The flag starts at the failing value,
        // so a query that raises before answering fails here too.
        fill();
        bool empty = true;
        EXPECT_EQ(Raised([&] { empty = row.answersEmpty(); }), kNoRaise) << row.name;
        EXPECT_FALSE(empty) << row.name << " misses the ground it should find";
    }

    SetManager(kPhysicsManagerSlot, nullptr);
    LogCapture log;
    for (const Row& row : rows)
    {
        fill();
        bool empty = false;
        // Counts relative to the records before the call, so each row is charged with its own
        // error line alone.
        const size_t before = LogCapture::Records().size();
        EXPECT_EQ(Raised([&] { empty = row.answersEmpty(); }), kNoRaise) << row.name;
        EXPECT_TRUE(empty) << row.name;
        // The arrays handed in must keep the marker and the distance of 7: a count of 0 is no
        // licence to clear them.
        EXPECT_TRUE(untouched()) << row.name;
        ASSERT_EQ(LogCapture::Records().size(), before + 1) << row.name << ": one error line per call";
        EXPECT_EQ(LogCapture::Records().back().message, kPhysicsManagerMissingText) << row.name;
    }
    // Ignoring a pair needs the manager too: nothing is stored for later.
    EXPECT_EQ(Raised([&] { ScriptSetColliderPairIgnored(Wrap(ground), Wrap(other), 1); }), kNoRaise);
    // The question is asked with the manager back in place, so that a request set aside for later
    // would have shown itself.
    SetManager(kPhysicsManagerSlot, m_Manager);
    EXPECT_FALSE(ground->IsIgnoring(other));
}

TEST_F(PhysicsBindingsTest, AScriptMadeMaterialHasTheDefaultsAnEngineMaterialAndTheName)
{
    // A bare managed object with no native counterpart, the state in which Create expects its
    // receiver. The call makes the engine material and ties the two together.
    ScriptObject* managed = NewScriptObject(classes["SurfaceMaterial"]);
    EXPECT_EQ(Raised(
                  [&]
                  {
                      Bound<void (*)(ScriptObject*, ScriptObject*)>("SurfaceMaterial::Create")(
                          managed, runtime.Api().NewStringFromUtf8("Ice"));
                  }),
              kNoRaise);
    // The link from wrapper to material is followed here, and wrapping the material below has to
    // lead back to the same managed object and not to a second one.
    auto* material = static_cast<SurfaceMaterial*>(GetScriptWrapperTarget(managed));
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->IsDerivedFrom(SurfaceMaterial::GetClassTypeInfo()));
    EXPECT_EQ(Wrap(material), managed) << "bound both ways";
    EXPECT_STREQ(material->GetName(), "Ice");
    EXPECT_EQ(material->GetMemoryCategory(), MemoryCategory(50));
    // A non-zero instance id and an SDK material show that creation was completed and that the
    // object is more than an empty shell.
    EXPECT_NE(material->GetInstanceId(), 0);
    EXPECT_NE(material->GetSdkMaterial(), nullptr);
    EXPECT_EQ(material->GetDynamicFriction(), kSurfaceMaterialDefaultFriction);
    EXPECT_EQ(material->GetStaticFriction(), kSurfaceMaterialDefaultFriction);
    EXPECT_EQ(material->GetBounciness(), 0.0f);
    m_Loose[material] = material->GetInstanceId();

    // With no manager the material is still made.
    SetManager(kPhysicsManagerSlot, nullptr);
    // Uses a new managed object because the first is already tied to its material.
    ScriptObject* second = NewScriptObject(classes["SurfaceMaterial"]);
    // A null name is accepted and becomes the empty string, so scripts may create a material
    // without naming it.
    runtime.CallAsManaged([&] { SurfaceMaterial_Create(second, nullptr); });
    auto* made = static_cast<SurfaceMaterial*>(GetScriptWrapperTarget(second));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "");
    m_Loose[made] = made->GetInstanceId();
    SetManager(kPhysicsManagerSlot, m_Manager);
}

} // namespace
