/*
 * Calls the 2D physics bindings and checks that they reach the native objects, the settings and
 * the world. One test walks the binding table and calls its members with a missing receiver;
 * others pick single members and compare the effect with native state. Members of an object are
 * found by managed name through the fixture, while world functions are called directly by their
 * native names. Bools cross the boundary as bytes, so several tests pass 2 or 3 for true.
 */
#include "Physics2DBindingsFixture.h"

#include "physics2d/Physics2DModule.h"
#include "script/bridge/ScriptNativeMethods.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

// The 2D fixture's test colliders are defined once per program.
GANNET_DEFINE_TRANSFER_ENTRIES(TestCircle2D)
GANNET_DEFINE_TRANSFER_ENTRIES(TestCluster2D)

namespace
{

// As a layer mask, -1 has all 32 bits set.
constexpr int32_t kAllLayers = -1;

// Cuts the class out of a full managed name. In "GannetCore.Body2D::Sleep" the prefix is 11
// characters long and "::" is at 17, so 6 characters from 11 give "Body2D".
std::string ClassOf(const std::string& managed)
{
    const size_t start = std::strlen("GannetCore.");
    return managed.substr(start, managed.find("::") - start);
}

TEST(Physics2DBindingTables, TheTablesAreParallelAndRegisteredInOrderByTheModule)
{
    const std::set<std::string> registered = TableNames(kPhysics2DScriptBindings);
    for (const char* name :
         {"GannetCore.Physics2D::GetVelocityIterations", "GannetCore.Physics2D::OverlapCornersIntoArray",
          "GannetCore.Body2D::VelocityAtBodyPoint", "GannetCore.PolygonCollider2D::SetPath",
          "GannetCore.SurfaceSpeedArea2D::SetKeepBounce", "GannetCore.SurfaceMaterial2D::Create"})
        EXPECT_EQ(registered.count(name), 1u) << name;

    ExpectRegisteredInOrder(kPhysics2DScriptBindings, &InstallPhysics2DScriptBindings, &RegisterPhysics2DScriptBindings,
                            [] { SetPhysics2DScriptBindingTables(nullptr, nullptr); });
}

// Each member called with a null receiver and with the wrapper of a destroyed
// object: the bare null reference, and not a byte of the other arguments or
// results touched.
TEST_F(Physics2DBindingsTest, EveryMemberRaisesTheBareNullReferenceForAMissingReceiverAndTouchesNothing)
{
    std::map<std::string, ScriptObject*> destroyed;
    for (const char* name : kManagedClasses)
    {
        // The abstract classes' members get a concrete object's wrapper.
        const std::string klass = name;
        // The wrapper is stored under the abstract class's name, so the table walk finds it by the
        // class part of a member's name.
        const std::string concrete = klass == "Collider2D"                            ? "CircleCollider2D"
                                     : klass == "Joint2D" || klass == "PinnedJoint2D" ? "DistanceJoint2D"
                                     : klass == "ForceArea2D" ? "DirectionalForceArea2D"
                                                              : klass;
        const TypeInfo* type = GetTypeRegistry()->FindByName(concrete.c_str(), false);
        ASSERT_NE(type, nullptr) << name;
        SceneObject* object = CreateObjectOfType(type, 0, MemoryCategory::Default, 0);
        object->Reset();
        ScriptObject* wrapper = Wrap(object);
        ASSERT_NE(wrapper, nullptr) << name;
        // Destroying the object must clear the wrapper's link to it. The assertion below confirms
        // that, since the calls further down are meant to meet a missing receiver and not a live
        // one.
        DestroyObjectWithChecks(object, true);
        ASSERT_EQ(GetScriptWrapperTarget(wrapper), nullptr) << name;
        destroyed[klass] = wrapper;
    }
    using Generic = void (*)(ScriptObject*, void*, void*, void*, void*, void*);
    int members = 0;
    for (uint32_t i = 0; kPhysics2DScriptBindings.names[i]; ++i)
    {
        const std::string name = kPhysics2DScriptBindings.names[i];
        const std::string klass = ClassOf(name);
        // The path setter checks its index first; it is called with index 0.
        if (klass == "Physics2D" || name == "GannetCore.SurfaceMaterial2D::Create" ||
            name == "GannetCore.PolygonCollider2D::SetPath")
            continue;
        // A class that is in the table but not in kManagedClasses stops the test here and names
        // the member. Without this, the map lookup below would insert a null and the destroyed
        // case would silently repeat the null case.
        ASSERT_EQ(destroyed.count(klass), 1u) << name;
        ++members;
        // One signature serves the members in this loop: five pointers to the same scratch block
        // stand where the real arguments and results would be. They mean nothing as input, so a
        // member has to reject its receiver before it uses any of them.
        auto call = ScriptTestRuntime::AsFunction<Generic>(kPhysics2DScriptBindings.functions[i]);
        for (ScriptObject* receiver : {static_cast<ScriptObject*>(nullptr), destroyed[klass]})
        {
            // 64 floats give 256 bytes of known content; a result written in spite of the
            // exception shows up in the byte comparison.
            std::vector<float> scratch(64, 1.0f);
            const std::vector<float> before = scratch;
            void* p = scratch.data();
            EXPECT_EQ(Raised([&] { call(receiver, p, p, p, p, p); }), kNullReferenceRaise)
                << name << (receiver ? " (destroyed)" : " (null)");
            EXPECT_EQ(std::memcmp(scratch.data(), before.data(), scratch.size() * sizeof(float)), 0) << name;
        }
    }
    // Keeps the test from passing on an empty table or a loop that skipped nearly everything.
    EXPECT_GT(members, 200);
    // In the generic call the index would have been bits of the scratch pointer and could have
    // been turned down before the receiver was looked at. Index 0 gets past that first check.
    auto setPath = Bound<void (*)(ScriptObject*, int32_t, ScriptObject*)>("PolygonCollider2D::SetPath");
    EXPECT_EQ(Raised([&] { setPath(nullptr, 0, nullptr); }), kNullReferenceRaise);
    EXPECT_EQ(Raised([&] { setPath(destroyed["PolygonCollider2D"], 0, nullptr); }), kNullReferenceRaise);
}

TEST_F(Physics2DBindingsTest, BoolBytesAreAnyNonZeroValueAndRecordResultsAreCopiedOutWhole)
{
    Entity* entity = MakeEntity(nullptr, Vector3(1, 2, 0));
    auto* body = Add<Body2D>(entity);
    auto* circle = Add<CircleCollider2D>(entity);
    auto* revolute = Add<RevoluteJoint2D>(entity);
    // Also the receiver for the PinnedJoint2D members below, so bindings of a base class are
    // called with a derived object.
    auto* wheel = Add<WheelJoint2D>(entity);
    auto* area = MakeLoose<OneWayPlatform2D>();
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
    // The 2 just passed must be stored as true and read back as exactly 1, not as the byte that
    // went in.
    EXPECT_TRUE(options->stopDeliveryOnChange);
    EXPECT_EQ(Script2DGetStopDeliveryOnChange(), 1);

    revolute->SetLimits({-30.0f, 45.0f});
    wheel->SetSuspension({0.3f, 4.0f, 80.0f});
    float out[8];
    auto filled = [&](const char* getter, ScriptObject* self, const void* expected, size_t bytes)
    {
        // An element the getter leaves unwritten stays NaN and fails the comparison, and the
        // element after the record reveals a write past its end. For a record of 8 bytes that is
        // out[8 / 4] = out[2]. As out has 8 floats, a record can have at most 28 bytes here.
        std::fill(std::begin(out), std::end(out), std::nanf(""));
        EXPECT_EQ(Raised([&] { Bound<void (*)(ScriptObject*, float*)>(getter)(self, out); }), kNoRaise);
        EXPECT_EQ(std::memcmp(out, expected, bytes), 0) << getter;
        EXPECT_TRUE(std::isnan(out[bytes / sizeof(float)])) << getter << ": nothing past the record";
    };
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
    // Ties a setter and a getter to the address of the option they should use. A pair wired to a
    // neighbouring option would agree with itself but fail on the field.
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
    for (const FloatCase& c : floats)
    {
        // 0.75 is expected back unchanged, so it must lie within the permitted range of any
        // setting added to the list.
        c.set(0.75f);
        EXPECT_FLOAT_EQ(*c.field, 0.75f);
        EXPECT_FLOAT_EQ(c.get(), 0.75f);
        // Far out of range: the options' clamp, read back as stored.
        c.set(-1.0e9f);
        // The exact lower limit is left open; it is enough that one took effect. The getter must
        // then answer the stored value and not the one passed in.
        EXPECT_GT(*c.field, -1.0e9f);
        EXPECT_EQ(c.get(), *c.field);
    }
    // The lower limit for iterations is 1: 12 is kept, while 0 and -5 both become 1.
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
    EXPECT_FLOAT_EQ(World()->GetGravity().y, -3.0f) << "applied to the world";
    Vector2 read;
    Script2DGetGravity(&read);
    EXPECT_FLOAT_EQ(read.x, 1.0f);
    const Color colour(0.1f, 0.2f, 0.3f, 0.4f);
    Script2DSetDisplayColourC(&colour);
    Color readColour;
    Script2DGetDisplayColourC(&readColour);
    EXPECT_EQ(std::memcmp(&readColour, &colour, sizeof colour), 0);
}

TEST_F(Physics2DBindingsTest, WithoutOptionsGettersAnswerTheResetDefaultsAndSettersDoNothingEachWithOneLine)
{
    // Its reset state supplies the expected defaults. It is made before the capture starts, so
    // nothing logged while making it is counted.
    Physics2DOptions* reference = MakeLoose<Physics2DOptions>();
    // Sets the real options apart from the 0.9 passed later. Finding 0.5 at the end shows that the
    // setter did not reach them while their slot was empty.
    options->SetSolverBaumgarte(0.5f);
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
    // Six getters and one setter were called without options, with one line logged for each call.
    EXPECT_EQ(LogCapture::Records().size(), 7u);
    for (const auto& record : LogCapture::Records())
        EXPECT_EQ(record.line, kPhysics2DOptionsMissingLine);
    SetManager(kPhysics2DOptionsSlot, options);
    EXPECT_FLOAT_EQ(options->solverBaumgarte, 0.5f) << "untouched";
}

TEST_F(Physics2DBindingsTest, WorldFunctionsTakeNullCollidersAsNoColliderAndLayerPairsThroughTheModule)
{
    auto* a = Add<BoxCollider2D>(MakeEntity(), [](BoxCollider2D* box) { box->size = Vector2(10.0f, 1.0f); });
    CircleCollider2D* b = CircleAt(8.0f, 0);
    Entity* resting = MakeEntity(nullptr, Vector3(0.0f, 0.99f, 0.0f));
    Add<Body2D>(resting);
    auto* c = Add<BoxCollider2D>(resting);
    // Contacts come out of a simulation step, so touching cannot be asked about before this.
    Step();
    EXPECT_EQ(Script2DIsTouching(Wrap(a), Wrap(c)), 1);
    EXPECT_EQ(Script2DIsTouching(Wrap(c), Wrap(c)), 0) << "the same collider twice";
    EXPECT_EQ(Script2DIsTouching(Wrap(c), nullptr), 0);
    EXPECT_EQ(Script2DIsTouching(nullptr, nullptr), 0);
    EXPECT_EQ(Script2DIsTouchingAnyLayer(Wrap(c), kAllLayers), 1);
    EXPECT_EQ(Script2DIsTouchingAnyLayer(nullptr, kAllLayers), 0);

    // The pair is set as (a, b) with 2 for true and asked about as (b, a), so neither the order
    // nor the exact byte may matter.
    Script2DSetColliderPairIgnored(Wrap(a), Wrap(b), 2);
    EXPECT_EQ(Script2DIsColliderPairIgnored(Wrap(b), Wrap(a)), 1);
    Script2DSetColliderPairIgnored(Wrap(a), nullptr, 1);
    EXPECT_EQ(Script2DIsColliderPairIgnored(Wrap(a), nullptr), 0)
        << "a pair with a null collider is never ignored";
    EXPECT_EQ(Script2DIsColliderPairIgnored(nullptr, Wrap(a)), 0);

    // The last argument works as an ignore flag: 1 makes layers 3 and 5 ignore each other and
    // clears bit 1 << 5 = 32 in layer 3's mask. Writing -1 as the mask sets that bit again, and
    // the pair is no longer ignored.
    Script2DSetLayerCollision(3, 5, 1);
    EXPECT_EQ(Script2DIsLayerPairIgnored(5, 3), 1);
    EXPECT_EQ(Script2DGetLayerCollisionMask(3) & (1 << 5), 0);
    Script2DSetLayerCollisionMask(3, -1);
    EXPECT_EQ(Script2DIsLayerPairIgnored(3, 5), 0);
}

// ---- the 2D body ----

TEST_F(Physics2DBindingsTest, BodyMembersReachTheirOperationsWithTheFlagsTheyPass)
{
    Entity* entity = MakeEntity(nullptr, Vector3(0, 3, 0));
    auto* body = Add<Body2D>(entity);
    // TestCircle2D counts its shape builds, which is how an unneeded rebuild is noticed below.
    auto* shape = Add<TestCircle2D>(entity);
    ScriptObject* self = Wrap(body);
    const auto isAsleep = Bound<uint8_t (*)(ScriptObject*)>("Body2D::IsAsleep");
    const auto isAwake = Bound<uint8_t (*)(ScriptObject*)>("Body2D::IsAwake");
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
    EXPECT_EQ(shape->builds, builds);
    Bound<void (*)(ScriptObject*, int32_t)>("Body2D::SetMotionType")(self, kMotionKinematic);
    EXPECT_EQ(Bound<int32_t (*)(ScriptObject*)>("Body2D::GetMotionType")(self), kMotionKinematic);

    // Enabling the simulation takes the transform's pose.
    body->SetSimulationEnabled(false, false);
    // Puts the simulated body at (7, 7) while the transform stays at (0, 3). Reading y = 3 after
    // enabling shows that the pose came from the transform; the byte 3 passed there must count as
    // true.
    body->GetB2Body()->SetTransform(b2Vec2(7.0f, 7.0f), 0.0f);
    Bound<void (*)(ScriptObject*, uint8_t)>("Body2D::SetSimulationEnabled")(self, 3);
    EXPECT_TRUE(body->simulationEnabled);
    EXPECT_FLOAT_EQ(body->GetB2Body()->GetPosition().y, 3.0f);

    const Vector2 point(0.0f, 3.0f), far(9.0f, 9.0f);
    EXPECT_EQ(Bound<uint8_t (*)(ScriptObject*, const Vector2*)>("Body2D::OverlapPoint")(self, &point), 1);
    EXPECT_EQ(Bound<uint8_t (*)(ScriptObject*, const Vector2*)>("Body2D::OverlapPoint")(self, &far), 0);
    Vector2 world;
    const Vector2 local(1.0f, 0.0f);
    // The body sits unrotated at (0, 3), so its local point (1, 0) becomes (1, 3) in the world.
    Bound<void (*)(ScriptObject*, const Vector2*, Vector2*)>("Body2D::BodyPointToWorld")(self, &local,
                                                                                         &world);
    EXPECT_FLOAT_EQ(world.x, 1.0f);
    EXPECT_FLOAT_EQ(world.y, 3.0f);
}

TEST_F(Physics2DBindingsTest, TheRotationOfABodyNotYetSimulatedIsItsTransformsZAngle)
{
    // Put together by hand and not through MakeEntity, so that the component added below has no
    // Box2D body yet, which the assertion confirms. For the same reason the entity is entered in
    // the fixture's own lists here.
    Entity* entity = Make<Entity>();
    entity->AddComponent(Make<Transform>());
    m_Entities.push_back(entity);
    m_Ids[entity] = entity->GetInstanceId();
    // The angle goes in as radians, 30 * pi / 180 or about 0.524, and the binding must answer in
    // degrees.
    TransformOf(entity)->SetWorldRotation(
        EulerToQuaternion(Vector3(0.0f, 0.0f, 30.0f * float(M_PI) / 180.0f)));
    auto* body = Add<Body2D>(entity);
    ASSERT_EQ(body->GetB2Body(), nullptr);
    EXPECT_NEAR(Bound<float (*)(ScriptObject*)>("Body2D::GetRotation")(Wrap(body)), 30.0f, 1e-3f);
}

TEST_F(Physics2DBindingsTest, ABodyCastFillsTheCallersArrayWithWrappedHitsAndANullOrEmptyArrayGivesZero)
{
    CircleCollider2D* wall = CircleAt(3, 0);
    Entity* entity = MakeEntity(nullptr, Vector3(0, 0, 0));
    auto* body = Add<Body2D>(entity);
    Add<CircleCollider2D>(entity);
    const auto cast = Bound<int32_t (*)(ScriptObject*, const Vector2*, ScriptObject*, float)>("Body2D::Cast");
    const Vector2 right(1.0f, 0.0f);
    // The wall is within reach of both casts, but with no room for results the answer is 0 and not
    // the number of hits.
    EXPECT_EQ(cast(Wrap(body), &right, nullptr, 10.0f), 0);
    EXPECT_EQ(cast(Wrap(body), &right, HitArray(0), 10.0f), 0);
    // Room for two where one hit is expected, so the second element shows whether anything is
    // written beyond the count. The body's own circle must not be reported, or the count would be
    // 2.
    ScriptObject* hits = HitArray(2);
    ASSERT_EQ(cast(Wrap(body), &right, hits, 10.0f), 1);
    // Wrapping the same native object again gives the same wrapper, so the references can be
    // compared directly.
    EXPECT_EQ(HitAt(hits, 0).collider, Wrap(wall));
    // The centres are 3 apart and both radii are 0.5, so the circles meet after 3 - 0.5 - 0.5 = 2;
    // the tolerance leaves room for the collision skin.
    EXPECT_NEAR(HitAt(hits, 0).distance, 2.0f, 0.05f) << "skin included";
    EXPECT_EQ(HitAt(hits, 1).collider, nullptr) << "beyond the count untouched";
}

} // namespace
