/*
 * Drives the directional, buoyancy and radial force areas through a Box2D world and checks their
 * contact records, the motion they cause and their stored bytes. The fixture switches gravity off,
 * so a velocity comes from an area or from the test itself unless the test sets gravity again.
 * MakeArea puts an area and its trigger box on one entity, while MakeCluster and MakeBall supply
 * the bodies to push. A first step finds the contacts and adds the force, and the second turns
 * that force into motion, so the force tests step at least twice before they read a velocity.
 * Objects from Make have no entity, so their tests destroy them by hand.
 */
#include "Physics2DTestSupport.h"

#include "physics2d/ForceArea2D.h"
#include "resources/objects/ComponentCreation.h"
#include "object/serialize/ObjectStore.h"
#include "support/LayoutTreeRead.h"

#include <box2d/b2_body.h>

#include <numbers>

// The directional layout of version 1: no world-space switch, the angle
// under its former name.
class OlderDirectional2D : public Behaviour
{
    GANNET_CLASS(OlderDirectional2D, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    // Version 1 together with the former angle name sends a reader down its conversion path. There
    // is no field for the world-space switch, so the reader has to supply that value itself.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, filterByMask, "m_UseColliderMask");
        pass.Align();
        TransferAreaLayerMask(pass, mask, "m_ColliderMask");
        pass.SetVersion(1);
        TransferField(pass, angle, "m_ForceDirection");
        TransferField(pass, strength, "m_ForceMagnitude");
    }
    bool filterByMask = true;
    uint32_t mask = 0x30u;
    // The version test expects 45 and 6 after the read. An area whose strength is never set pushes
    // with 10, so a strength that was skipped while reading would show.
    float angle = 45.0f;
    float strength = 6.0f;
};

GANNET_DEFINE_TRANSFER_ENTRIES(OlderDirectional2D)

namespace
{

constexpr float kPi = std::numbers::pi_v<float>;
// Expected speeds are built from this step length: a force F on a body of mass 1 adds F * kH in
// one step.
constexpr float kH = kFallbackFixedDelta2D;

class ForceAreas2DTest : public Physics2DTest
{
protected:
    void SetUp() override
    {
        Physics2DTest::SetUp();
        // With no gravity a resting body stays at zero velocity, and the expected values need no
        // term for falling.
        options->SetGravity(Vector2(0.0f, 0.0f));
    }
    // An area of the kind on a trigger box of the size, centred at the position.
    template <class T, class F> T* MakeArea(Vector3 position, Vector2 size, F&& configure, Entity** entityOut = nullptr)
    {
        Entity* entity = MakeEntity(nullptr, position);
        // The area goes on before its collider, so the box finds it while being added. The
        // opposite order has a test of its own below.
        T* area = Add<T>(entity, configure);
        Add<BoxCollider2D>(entity,
                           [&](BoxCollider2D* box)
                           {
                               box->size = size;
                               // A trigger reports overlaps without blocking, which lets bodies
                               // rest inside the box.
                               box->isTrigger = true;
                               box->usedByForceArea = true;
                           });
        if (entityOut)
            *entityOut = entity;
        return area;
    }
    // A dynamic body of mass 1 with three circles along x (at 0, 1, 2), no damping.
    Body2D* MakeCluster(Vector3 position, int32_t motionType = kMotionDynamic)
    {
        Entity* entity = MakeEntity(nullptr, position);
        Body2D* body = Add<Body2D>(entity,
                                   [&](Body2D* b)
                                   {
                                       // With no angular damping, a spin from an off-centre push
                                       // keeps its full value and can be compared with a computed
                                       // one.
                                       b->angularDamping = 0.0f;
                                       b->motionType = motionType;
                                   });
        Add<TestCluster2D>(entity);
        return body;
    }
    Body2D* MakeBall(Vector3 position, uint32_t layer = 0)
    {
        Entity* entity = MakeEntity(nullptr, position);
        // The layer is set before the circle exists, so the fixture is filtered by the right layer
        // from its first step.
        entity->SetLayer(layer);
        Body2D* body = Add<Body2D>(entity, [](Body2D* b) { b->angularDamping = 0.0f; });
        Add<TestCircle2D>(entity);
        return body;
    }
    static Vector2 V(const b2Vec2& v) { return Vector2(v.x, v.y); }
};

// The tolerance holds for each axis, not for the distance between the points. A failure is
// reported at the lines in here, so loops that call this use SCOPED_TRACE to tell their cases
// apart.
void ExpectNear2(const Vector2& a, const Vector2& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

TEST_F(ForceAreas2DTest, AnAreaAddedBesideALiveColliderTakesOverItsContacts)
{
    Entity* entity = MakeEntity();
    auto* box = Add<BoxCollider2D>(entity,
                                   [](BoxCollider2D* b)
                                   {
                                       b->size = Vector2(2.0f, 2.0f);
                                       b->isTrigger = true;
                                       b->usedByForceArea = true;
                                   });
    // The flag on the box is not enough by itself: with no area on the entity there is nothing to
    // point at.
    ASSERT_EQ(box->forceArea, nullptr);
    // The box is already live here, so attaching the area has to reach colliders that were built
    // earlier.
    Component* added = CreateAndAttachComponent(nullptr, kDirectionalForceArea2DClassId, entity, nullptr, nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(box->forceArea, added);
}

TEST_F(ForceAreas2DTest, AnAreaTakenOffItsEntityIsForgottenByTheEntitysColliders)
{
    Entity* entity = nullptr;
    auto* area = MakeArea<DirectionalForceArea2D>(Vector3(), Vector2(2.0f, 2.0f), [](DirectionalForceArea2D*) {},
                                                  &entity);
    auto* box = entity->GetComponent<BoxCollider2D>();
    ASSERT_EQ(box->forceArea, area);
    // The entity's removal message names the component that left, as its value.
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        if (entity->GetComponentAtIndex(i) == area)
        {
            // Removal changes the list this loop walks, so the loop must end right after it.
            entity->RemoveComponentAtIndex(i);
            break;
        }
    EXPECT_EQ(box->forceArea, nullptr);
    // Gives the area back to the entity, so it is not left without an owner when the test ends.
    entity->AddComponent(area);
}

TEST_F(ForceAreas2DTest, TheRandomSourceFollowsTheSeedZeroXorshiftSequence)
{
    AreaRandom2D random;
    // Exact words pin both the starting state and the shifts; a change in either would break the
    // sequence.
    const uint32_t expected[] = {0x714AC516u, 0x714AC336u, 0x215638C0u, 0x06621CE6u};
    for (uint32_t value : expected)
        EXPECT_EQ(random.Next(), value);
    // A second generator starts from the same state, so its first unit value comes from the first
    // word above. The low 23 bits of 0x714AC516 are 0x4AC516, or 4900118, and dividing by 8388607
    // gives about 0.584. Dividing by the full mask makes 1.0 a possible result, hence the
    // inclusive upper check.
    AreaRandom2D unit;
    const float r = unit.NextUnit();
    EXPECT_NEAR(r, float(0x714AC516u & 0x7FFFFFu) / float(0x7FFFFF), 1e-6f);
    EXPECT_GE(r, 0.0f);
    EXPECT_LE(r, 1.0f);
}

TEST_F(ForceAreas2DTest, TheDirectionalStoredFormIsTheBaseThenItsOwnFieldsAligned)
{
    auto* area = Make<DirectionalForceArea2D>();
    area->Reset();
    area->filterByMask = true;
    area->layerMask = 0x0Fu;
    area->angleInWorldSpace = true;
    area->directionAngle = 30.0f;
    area->strength = 2.0f;
    area->strengthJitter = 0.5f;
    area->applyPoint = kApplyAtColliderBounds;
    area->linearDamping = 0.25f;
    area->angularDamping = 0.125f;
    // The enabled flag and filterByMask each take one byte and three of padding. With the fields
    // appended below, the whole image is 40 bytes, so a missing or extra Align shows as a shift of
    // everything after it.
    std::vector<uint8_t> expected = {1, 0, 0, 0, 1, 0, 0, 0};
    Append(expected, uint32_t(0x0F));
    expected.insert(expected.end(), {1, 0, 0, 0});
    for (float f : {30.0f, 2.0f, 0.5f})
        Append(expected, f);
    // The apply point is stored as a 32-bit number, and 1 is kApplyAtColliderBounds.
    Append(expected, int32_t(1));
    Append(expected, 0.25f);
    Append(expected, 0.125f);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *area, kTransferKeepOwner));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*area, tree, kTransferKeepOwner);
    // The root node carries the version. Version 2 tells a reader that the world-space switch is
    // present, which version 1 data lacks.
    EXPECT_EQ(tree.GetNode(0).version, 2);
    // Without this flag the test would pass on a tree that has no m_Bits node, since the check
    // inside the loop would never run.
    bool found = false;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
        if (std::strcmp(LayoutTreeIterator(&tree, i).Name(), "m_Bits") == 0)
        {
            found = true;
            EXPECT_EQ(tree.GetNode(i).metaFlags & kAreaLayerBitsMetaFlags, kAreaLayerBitsMetaFlags);
        }
    EXPECT_TRUE(found);

    // Three bad values, three repairs: an unknown apply point becomes the centre of mass, a
    // negative damping becomes 0, and an angle that is not a number becomes kMinimumAngle2D rather
    // than 0.
    area->applyPoint = 7;
    area->linearDamping = -1.0f;
    area->directionAngle = NAN;
    area->CheckConsistency();
    EXPECT_EQ(area->applyPoint, kApplyAtCentreOfMass);
    EXPECT_EQ(area->linearDamping, 0.0f);
    EXPECT_EQ(area->directionAngle, kMinimumAngle2D);
    DestroyObjectWithChecks(area, true);
}

TEST_F(ForceAreas2DTest, VersionOneDataIsInWorldSpaceAndKeepsItsAngleUnderTheFormerName)
{
    OlderDirectional2D older(MemoryCategory::Default, 0);
    auto* into = Make<DirectionalForceArea2D>();
    into->Reset();
    ReadThroughLayoutTree(older, *into);
    // The older data holds no such switch, so this value comes from the conversion. It keeps an
    // old angle of 45 pointing the same way in the world however the entity is turned.
    EXPECT_TRUE(into->angleInWorldSpace);
    EXPECT_EQ(into->directionAngle, 45.0f);
    EXPECT_EQ(into->strength, 6.0f);
    EXPECT_EQ(into->layerMask, 0x30u);
    DestroyObjectWithChecks(into, true);
}

TEST_F(ForceAreas2DTest, ABodyWithThreeFixturesInsideIsPushedOncePerStep)
{
    auto* area = MakeArea<DirectionalForceArea2D>(Vector3(), Vector2(20, 20),
                                                  [](DirectionalForceArea2D* a) { a->strength = 3.0f; });
    Body2D* body = MakeCluster(Vector3(-1, 0, 0));
    Step();
    // Each fixture has its own record, but the push belongs to the body. Pushing once per record
    // would give 9 * kH below instead of 3 * kH.
    EXPECT_EQ(area->contacts.size(), 3u);
    // The force added after the first step moves the body in the second.
    Step();
    ExpectNear2(V(body->body->GetLinearVelocity()), Vector2(3.0f * kH, 0));
}

TEST_F(ForceAreas2DTest, TheApplyPointIsTheCentreOfMassOrOfTheTouchingFixturesBounds)
{
    for (int32_t point : {kApplyAtCentreOfMass, kApplyAtColliderBounds})
    {
        SCOPED_TRACE(point);
        // Only the circles at world x = 0 and 1 reach the area: bounds centre
        // x = 0.5, half a unit right of the body's centre at x = 0.
        Entity* areaEntity = nullptr;
        // The box spans x = 0.5 to 3.5, so the circle at x = -1 stays outside and must not count
        // towards the bounds.
        auto* area = MakeArea<DirectionalForceArea2D>(Vector3(2, 0, 0), Vector2(3, 4),
                                                      [&](DirectionalForceArea2D* a)
                                                      {
                                                          a->angleInWorldSpace = true;
                                                          // At 90 degrees the push runs along +Y, across the
                                                          // half-unit offset in x, so the offset becomes
                                                          // torque. A push along x would go through the centre
                                                          // and cause no spin at either apply point.
                                                          a->directionAngle = 90.0f;
                                                          a->applyPoint = point;
                                                      },
                                                      &areaEntity);
        Body2D* body = MakeCluster(Vector3(-1, 0, 0));
        Step();
        ASSERT_EQ(area->contacts.size(), 2u);
        Step();
        const float w = body->body->GetAngularVelocity();
        // At the centre there is no arm and so no spin. At the bounds centre the torque is 0.5
        // times the unset strength of 10, and one step of it divided by the inertia gives the
        // angular velocity.
        if (point == kApplyAtCentreOfMass)
            EXPECT_NEAR(w, 0.0f, 1e-5f);
        else
            EXPECT_NEAR(w, 0.5f * 10.0f / body->GetInertia() * kH, 1e-3f);
        // Both entities go before the next pass, or the old area would push the new cluster too.
        DestroyEntityWithComponents(body->GetEntity());
        DestroyEntityWithComponents(areaEntity);
    }
}

TEST_F(ForceAreas2DTest, ABodySpaceAngleTurnsWithTheEntityAndDampingDividesTheVelocity)
{
    Entity* areaEntity = nullptr;
    MakeArea<DirectionalForceArea2D>(Vector3(), Vector2(20, 20),
                                     [](DirectionalForceArea2D* a)
                                     {
                                         a->strength = 1.0f;
                                         a->linearDamping = 2.0f;
                                     },
                                     &areaEntity);
    // A quarter turn about z, written with half the angle in the sine and cosine. The area's own
    // angle is left alone, so its push swings from +X to +Y.
    TransformOf(areaEntity)->SetWorldRotation(Quaternion(0, 0, std::sin(kPi / 4), std::cos(kPi / 4)));
    Body2D* body = MakeBall(Vector3());
    // The starting speed lies along x and the push along y, so damping and force can be read from
    // separate components.
    body->SetVelocity(Vector2(4, 0));
    Step();
    // Damped once after the step: 4 / (1 + 2h); the push is along +Y.
    ExpectNear2(V(body->body->GetLinearVelocity()), Vector2(4.0f / (1.0f + 2.0f * kH), 0));
    Step();
    EXPECT_GT(body->body->GetLinearVelocity().y, 0.0f);
    // The second step adds kH of speed, from strength 1 on mass 1, and the damping then divides it
    // by the same 1 + 2h.
    EXPECT_NEAR(body->body->GetLinearVelocity().y, kH / (1.0f + 2.0f * kH), 1e-4f);
}

TEST_F(ForceAreas2DTest, StaticAndKinematicBodiesGetNeitherForceNorDamping)
{
    MakeArea<DirectionalForceArea2D>(Vector3(), Vector2(20, 20),
                                     [](DirectionalForceArea2D* a) { a->linearDamping = 5.0f; });
    Body2D* kinematic = MakeCluster(Vector3(), kMotionKinematic);
    // Box2D by default makes no contact unless one of the two bodies is dynamic. The area's box
    // has no Body2D, so without this switch the cluster would never meet it and the check would
    // prove nothing.
    kinematic->SetKinematicContactsAll(true);
    kinematic->SetVelocity(Vector2(1, 0));
    Step(3);
    ExpectNear2(V(kinematic->body->GetLinearVelocity()), Vector2(1, 0));
}

TEST_F(ForceAreas2DTest, AMaskWithoutTheOtherLayerMakesNoContactAndNoRecord)
{
    // Clears bit 5 alone, so layer 6 still gets in.
    auto* area = MakeArea<DirectionalForceArea2D>(Vector3(), Vector2(20, 20),
                                                  [](DirectionalForceArea2D* a) { a->layerMask = ~(1u << 5); });
    Body2D* outside = MakeBall(Vector3(-3, 0, 0), 5);
    Body2D* inside = MakeBall(Vector3(3, 0, 0), 6);
    Step(2);
    ASSERT_EQ(area->contacts.size(), 1u);
    EXPECT_EQ(area->contacts[0].otherBody, inside->body);
    // The mask acts before a contact is made: the body has no contact edge at all, not just no
    // record in the area.
    EXPECT_EQ(outside->body->GetContactList(), nullptr);
    EXPECT_GT(inside->body->GetLinearVelocity().x, 0.0f);

    // Letting the layer in refilters and the next step makes the contact.
    area->SetLayerMask(~0u);
    Step();
    EXPECT_EQ(area->contacts.size(), 2u);
}

TEST_F(ForceAreas2DTest, RecordsEndWithTheirContactsBySwappingInTheLast)
{
    auto* area = MakeArea<DirectionalForceArea2D>(Vector3(), Vector2(20, 20), [](DirectionalForceArea2D*) {});
    Body2D* a = MakeBall(Vector3(-2, 0, 0));
    Body2D* b = MakeBall(Vector3(0, 0, 0));
    Body2D* c = MakeBall(Vector3(2, 0, 0));
    Step();
    ASSERT_EQ(area->contacts.size(), 3u);
    // Destroying the body ends its contact within this call, so the record must be gone without
    // another step.
    DestroyEntityWithComponents(b->GetEntity());
    ASSERT_EQ(area->contacts.size(), 2u);
    // Swapping in the last record does not keep the order, so each record is checked against both
    // remaining bodies instead of a fixed index.
    for (const AreaContact2D& r : area->contacts)
    {
        EXPECT_TRUE(r.otherBody == a->body || r.otherBody == c->body);
        // Box2D decides which fixture becomes A, so a record remembers its area's side. A swap
        // that moved only some of the fields would fail here.
        EXPECT_EQ(r.areaIsFixtureA ? r.contact->GetFixtureA() : r.contact->GetFixtureB(), r.areaFixture);
    }
}

// ---- buoyancy -----------------------------------------------------------------------------------

TEST_F(ForceAreas2DTest, SubmergedPartsOfCirclesAndPolygons)
{
    // Centre on the surface: half the area, centroid 4r / 3pi below the centre.
    const SubmergedPart2D half = SubmergedCircle2D(b2Vec2(1, 2), 0.5f, 2.0f);
    // For r = 0.5 this is pi * 0.25 / 2, about 0.393, and the centroid lies about 0.212 below the
    // centre.
    EXPECT_NEAR(half.area, 0.5f * kPi * 0.25f, 1e-5f);
    EXPECT_NEAR(half.centroid.y, 2.0f - 4.0f * 0.5f / (3.0f * kPi), 1e-5f);
    EXPECT_NEAR(half.centroid.x, 1.0f, 1e-6f);
    // The circle's lowest point is at y = 1.5, above the surface at 1, so nothing is under. In the
    // next check the top is at 0.5, below the surface, and the full disc counts.
    EXPECT_EQ(SubmergedCircle2D(b2Vec2(0, 2), 0.5f, 1.0f).area, 0.0f);
    EXPECT_NEAR(SubmergedCircle2D(b2Vec2(0, 0), 0.5f, 1.0f).area, kPi * 0.25f, 1e-5f);

    // A unit box at (0, 0) turned or not: the surface at y = 0 keeps the lower half.
    const b2Vec2 box[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    b2Transform xf;
    xf.Set(b2Vec2(0, 0), 0.0f);
    const SubmergedPart2D lower = SubmergedPolygon2D(box, 4, xf, 0.0f, 1.0f, b2Vec2(0, 0));
    EXPECT_NEAR(lower.area, 0.5f, 1e-5f);
    EXPECT_NEAR(lower.centroid.y, -0.25f, 1e-5f);
    // Entirely under: the stored area and centre, not the walk.
    xf.Set(b2Vec2(3, -5), 0.3f);
    // The box's real area is 1, so getting 7 back shows that the stored value was used. The
    // centroid is the stored local centre (0.25, 0) turned by 0.3 and moved to x = 3.
    const SubmergedPart2D whole = SubmergedPolygon2D(box, 4, xf, 0.0f, 7.0f, b2Vec2(0.25f, 0));
    EXPECT_EQ(whole.area, 7.0f);
    EXPECT_NEAR(whole.centroid.x, 3.0f + 0.25f * std::cos(0.3f), 1e-5f);
    xf.Set(b2Vec2(0, 5), 0.0f);
    EXPECT_EQ(SubmergedPolygon2D(box, 4, xf, 0.0f, 1.0f, b2Vec2(0, 0)).area, 0.0f);
    // A diamond half under: the walk crosses the closing edge.
    const b2Vec2 diamond[4] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    xf.Set(b2Vec2(0, 0), 0.0f);
    // The surface passes through the corners (-1, 0) and (1, 0), leaving a triangle of base 2 and
    // height 1. The closing edge runs from the last corner, (1, 0), back to the first, (0, 1).
    EXPECT_NEAR(SubmergedPolygon2D(diamond, 4, xf, 0.0f, 2.0f, b2Vec2(0, 0)).area, 1.0f, 1e-5f);
}

TEST_F(ForceAreas2DTest, ABoxOfHalfTheFluidsDensityFloatsHalfUnder)
{
    options->SetGravity(Vector2(0.0f, -10.0f));
    MakeArea<BuoyancyArea2D>(Vector3(0, -5, 0), Vector2(20, 10), [](BuoyancyArea2D* a)
                             {
                                 // Measured from the entity, not the world: -5 + 5 puts the
                                 // surface at y = 0, the top edge of the trigger box.
                                 a->surfaceLevel = 5.0f;
                                 // Damping takes the bobbing out, so the box can come to rest
                                 // within the steps given.
                                 a->linearDamping = 2.0f;
                             });
    Entity* entity = MakeEntity(nullptr, Vector3(0, 0.5f, 0));
    Body2D* body = Add<Body2D>(entity,
                               [](Body2D* b)
                               {
                                   // Takes the mass from the collider's density, without which the
                                   // 0.5 below would not affect the weight.
                                   b->massFromShapes = true;
                                   b->angularDamping = 0.0f;
                               });
    // Mass 0.5 weighs 5 under this gravity. A fluid of density 1 lifts with 10 per unit of area
    // under the surface, so 0.5 of the box balances it.
    Add<BoxCollider2D>(entity, [](BoxCollider2D* box) { box->density = 0.5f; });
    Step(600);
    // The surface is at y = 0; half of the unit box sits under it.
    EXPECT_NEAR(body->body->GetPosition().y, 0.0f, 0.05f);
}

TEST_F(ForceAreas2DTest, SensorsGetNothingAndNoGravityLeavesOnlyTheCurrent)
{
    options->SetGravity(Vector2(0.0f, -10.0f));
    auto* area = MakeArea<BuoyancyArea2D>(Vector3(0, -5, 0), Vector2(20, 10),
                                          [](BuoyancyArea2D* a)
                                          {
                                              a->surfaceLevel = 5.0f;
                                              a->linearDamping = 0.0f;
                                              a->currentStrength = 1.0f;
                                          });
    Entity* sensorEntity = MakeEntity(nullptr, Vector3(-3, -2, 0));
    Body2D* sensor = Add<Body2D>(sensorEntity, [](Body2D* b) { b->gravityFactor = 0.0f; });
    // The same set-up as the floating body apart from the trigger flag, so any difference in
    // motion comes from that flag.
    Add<BoxCollider2D>(sensorEntity, [](BoxCollider2D* box) { box->isTrigger = true; });
    Entity* floating = MakeEntity(nullptr, Vector3(3, -2, 0));
    // A gravity factor of 0 removes the weight and the lift together, leaving the current as the
    // one force on the body.
    Body2D* body = Add<Body2D>(floating, [](Body2D* b) { b->gravityFactor = 0.0f; });
    Add<BoxCollider2D>(floating);
    Step(2);
    // At least one, so the test does not depend on whether the sensor is recorded as well.
    ASSERT_GE(area->contacts.size(), 1u);
    // The unit box is all under: current 1 per unit area on mass 1.
    ExpectNear2(V(body->body->GetLinearVelocity()), Vector2(kH, 0));
    ExpectNear2(V(sensor->body->GetLinearVelocity()), Vector2(0, 0));
}

// ---- radial -------------------------------------------------------------------------------------

TEST_F(ForceAreas2DTest, RadialForcesAreTheMeanOverTheBodysFixturesAndFallOff)
{
    struct Case
    {
        const char* name;
        int32_t falloff;
        // Multiplies the distance before the falloff is applied. In the last case 4 * 0.1 = 0.4,
        // and dividing 2 by 0.16 would raise the force to 12.5; below a scaled distance of 1 it
        // stays at 2.
        float distanceFactor;
        float expected;
    };
    // The cluster's centre of mass is 4 to the right of the area's entity.
    const Case cases[] = {
        {"constant", kFalloffConstant, 1.0f, 2.0f},
        {"inverse linear", kFalloffInverseLinear, 1.0f, 2.0f / 4.0f},
        {"inverse square", kFalloffInverseSquare, 1.0f, 2.0f / 16.0f},
        {"inverse square below 1 is full", kFalloffInverseSquare, 0.1f, 2.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Entity* areaEntity = nullptr;
        auto* area = MakeArea<RadialForceArea2D>(Vector3(), Vector2(20, 20),
                                                 [&](RadialForceArea2D* a)
                                                 {
                                                     a->strength = 2.0f;
                                                     a->falloff = c.falloff;
                                                     a->distanceFactor = c.distanceFactor;
                                                 },
                                                 &areaEntity);
        Body2D* body = MakeCluster(Vector3(3, 0, 0));
        Step();
        ASSERT_EQ(area->contacts.size(), 3u);
        Step();
        // The mean over three records is compared, as a sum would be three times too fast. The
        // distance of 4 runs to the centre of mass, so the three forces are equal, and they pass
        // through the centre, so no spin follows.
        ExpectNear2(V(body->body->GetLinearVelocity()), Vector2(c.expected * kH, 0));
        EXPECT_NEAR(body->body->GetAngularVelocity(), 0.0f, 1e-5f);
        DestroyEntityWithComponents(body->GetEntity());
        DestroyEntityWithComponents(areaEntity);
    }

    auto* area = Make<RadialForceArea2D>();
    area->Reset();
    // Unknown kinds do not share one fallback: the falloff ends at the inverse square and the
    // origin at the area's body.
    area->falloff = 5;
    area->originKind = 3;
    area->CheckConsistency();
    EXPECT_EQ(area->falloff, kFalloffInverseSquare);
    EXPECT_EQ(area->originKind, kOriginAreaBody);
    DestroyObjectWithChecks(area, true);
}

TEST_F(ForceAreas2DTest, ATargetAtTheOriginGetsNoRadialForce)
{
    MakeArea<RadialForceArea2D>(Vector3(2, 1, 0), Vector2(20, 20), [](RadialForceArea2D* a) { a->strength = 5.0f; });
    Body2D* body = MakeBall(Vector3(2, 1, 0));
    Step(2);
    // With both centres at (2, 1) the push has no direction. A division by the zero distance would
    // give a velocity that is not a number, and that fails this comparison too.
    ExpectNear2(V(body->body->GetLinearVelocity()), Vector2(0, 0));
}

} // namespace
