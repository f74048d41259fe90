/*
 * Checks what a collider stores, how it repairs bad values, which body carries its fixtures and
 * which changes rebuild them. The tests make entities through the fixture's helpers, change a
 * property or a transform, and then read the collider's fields and the Box2D fixtures behind them.
 * Rebuilds are seen through the test shapes' builds counter, compared with its value after
 * creation. Order matters in several places: what the configure callback sets is in the first
 * fixtures, while a later switch of the mass mode is followed by an explicit RecreateFixtures
 * before the density is read.
 */
#include "Physics2DTestSupport.h"

#include <cstring>

namespace
{

class Collider2DTest : public Physics2DTest
{
};

void ExpectMatrixNear(const Matrix4x4& a, const Matrix4x4& b, const char* name)
{
    // The tolerance is absolute, which suits the single-digit poses and scales used here. The
    // element number in the message tells a wrong translation (12 to 14) from a wrong rotation or
    // scale.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], 1e-4f) << name << " element " << i;
}

TEST_F(Collider2DTest, TheStoredFormIsByteExactAndTheChecksRepair)
{
    auto* collider = Make<TestCircle2D>();
    collider->Reset();
    collider->density = 2.0f;
    collider->isTrigger = true;
    collider->offset = Vector2(0.5f, -1.0f);
    // The qualified call bypasses virtual dispatch, so the base class's own fields are written and
    // nothing that the circle would add.
    const std::vector<uint8_t> bytes =
        WriteWith([&](auto& pass) { static_cast<Collider2D*>(collider)->Collider2D::Transfer(pass); },
                  kTransferKeepOwner);
    // The layout is 32 bytes: each run of three one-byte values is padded to four, which keeps the
    // floats and integers after it on four-byte boundaries. A field added, dropped or reordered in
    // Transfer shows up here as a mismatch.
    std::vector<uint8_t> expected;
    Append(expected, uint8_t(1)); // enabled
    Append(expected, uint8_t(0));
    Append(expected, uint8_t(0));
    Append(expected, uint8_t(0)); // align
    Append(expected, 2.0f);
    Append(expected, int32_t(0));
    Append(expected, int64_t(0));
    Append(expected, uint8_t(1));
    Append(expected, uint8_t(0));
    Append(expected, uint8_t(0));
    Append(expected, uint8_t(0)); // align
    Append(expected, 0.5f);
    Append(expected, -1.0f);
    EXPECT_EQ(bytes, expected);

    // The fields are written directly, so nothing is corrected until CheckConsistency runs. A
    // negative density becomes 0, and one NaN component discards the whole offset: y was a valid 1
    // and still ends at 0.
    collider->density = -1.0f;
    collider->offset = Vector2(std::nanf(""), 1.0f);
    collider->CheckConsistency();
    EXPECT_EQ(collider->density, 0.0f);
    EXPECT_EQ(collider->offset.x, 0.0f);
    EXPECT_EQ(collider->offset.y, 0.0f);
    // Too large a density is cut to the limit, unlike the negative one, which went to zero.
    collider->density = 1e12f;
    collider->CheckConsistency();
    EXPECT_EQ(collider->density, kMaximumValue2D);
    DestroyObjectWithChecks(collider, true);
}

TEST_F(Collider2DTest, TheCarryingBodyAndShapeMatrixFollowTheHierarchy)
{
    // The turn tilts about x and y as well as z, and the scale is uneven, so a matrix that dropped
    // the tilt or applied the factors in the wrong order would not match.
    const Quaternion turn = EulerToQuaternion(Vector3(0.2f, 0.1f, 0.7f));
    const Vector3 scale(2.0f, 3.0f, 1.0f);

    // Own body: R^-1 x W' (no translation, no z twist).
    Entity* own = MakeEntity(nullptr, Vector3(4, 5, 6));
    TransformOf(own)->SetWorldPose(Vector3(4, 5, 6), turn);
    TransformOf(own)->SetLocalScale(scale);
    auto* ownBody = Add<Body2D>(own);
    auto* ownCollider = Add<TestCircle2D>(own);
    {
        // Elements 12 to 14 hold the translation. They are cleared because the body already sits
        // at the entity's position, and keeping them would shift the shape twice.
        Matrix4x4 w = TransformOf(own)->GetWorldMatrix();
        w[12] = w[13] = w[14] = 0.0f;
        Matrix4x4 r;
        // Just the z part of the rotation is undone, since that is all a 2D body can carry. The
        // tilt about x and y stays in the shape matrix and flattens the shape.
        r.SetTR(Vector3(), Conjugate(RotationToZRotation(TransformOf(own)->GetWorldRotation())));
        ExpectMatrixNear(ownCollider->shapeMatrix, r * w, "own");
        EXPECT_EQ(ownCollider->GetFirstFixtureBody(), ownBody->body);
    }

    // Ancestor body: the inverse of its 2D pose times W.
    Entity* carrier = MakeEntity(nullptr, Vector3(1, 2, 0));
    // The quaternion holds half angles, so 0.25 here is a turn of 0.5 radians about z.
    TransformOf(carrier)->SetWorldPose(Vector3(1, 2, 0), Quaternion(0, 0, std::sin(0.25f), std::cos(0.25f)));
    auto* carrierBody = Add<Body2D>(carrier);
    // The position is in world space: the check below finds the circle at (3, 2) although the
    // carrier is moved and turned.
    Entity* child = MakeEntity(carrier, Vector3(3, 2, 1));
    auto* childCollider = Add<TestCircle2D>(child);
    {
        const Quaternion q = RotationToZRotation(TransformOf(carrier)->GetWorldRotation());
        Matrix4x4 m;
        // The inverse of a rigid pose turns by the conjugate and moves by the negated position
        // turned the same way, hence (-1, -2, 0) for a carrier at (1, 2, 0).
        m.SetTR(RotateVectorByQuaternion(Conjugate(q), Vector3(-1, -2, 0)), Conjugate(q));
        ExpectMatrixNear(childCollider->shapeMatrix, m * TransformOf(child)->GetWorldMatrix(), "ancestor");
        EXPECT_EQ(childCollider->GetFirstFixtureBody(), carrierBody->body);
        // The circle sits at the child's place in the carrier's frame.
        const b2Vec2 p = carrierBody->body->GetWorldPoint(
            static_cast<b2CircleShape*>(childCollider->fixtures[0]->GetShape())->m_p);
        EXPECT_NEAR(p.x, 3.0f, 1e-4f);
        EXPECT_NEAR(p.y, 2.0f, 1e-4f);
    }

    // No body anywhere: the ground body and W.
    Entity* loose = MakeEntity(nullptr, Vector3(-3, 1, 0));
    auto* looseCollider = Add<TestCircle2D>(loose);
    ExpectMatrixNear(looseCollider->shapeMatrix, TransformOf(loose)->GetWorldMatrix(), "ground");
    EXPECT_EQ(looseCollider->GetFirstFixtureBody(), Physics2DWorld::Get()->GetGroundBody());
    EXPECT_EQ(looseCollider->bodyScaleAtBuild.x, kBody2DFallbackScale.x);
}

TEST_F(Collider2DTest, MovingTheCarrierKeepsTheFixturesAndScalingRebuildsThem)
{
    Entity* entity = MakeEntity();
    Add<Body2D>(entity);
    auto* collider = Add<TestCircle2D>(entity);
    // The count is taken after creation, so the checks measure later rebuilds alone. Moving and
    // turning carry the body along and leave the shapes unchanged in its frame; a scale changes
    // the shapes themselves and costs one rebuild.
    const int builds = collider->builds;
    TransformOf(entity)->SetWorldPosition(Vector3(5, 1, 0));
    TransformOf(entity)->SetLocalRotation(Quaternion(0, 0, std::sin(0.4f), std::cos(0.4f)));
    EXPECT_EQ(collider->builds, builds);
    TransformOf(entity)->SetLocalScale(Vector3(2, 2, 1));
    EXPECT_EQ(collider->builds, builds + 1);
}

TEST_F(Collider2DTest, ABodyAddedToAnAncestorTakesTheFixturesOnTheParentChangedBit)
{
    Entity* parent = MakeEntity();
    Entity* child = MakeEntity(parent, Vector3(1, 0, 0));
    auto* collider = Add<TestCircle2D>(child);
    // With no body on the collider's entity or above it, the fixtures start on the ground body.
    // The test then passes the changed bit by hand and expects them on the parent's body.
    ASSERT_EQ(collider->GetFirstFixtureBody(), Physics2DWorld::Get()->GetGroundBody());
    auto* body = Add<Body2D>(parent);
    collider->OnTransformChanged(0x40);
    EXPECT_EQ(collider->GetFirstFixtureBody(), body->body);
}

TEST_F(Collider2DTest, TheFixtureDefinitionTakesFilterMaterialDensityAndTrigger)
{
    Entity* entity = MakeEntity();
    auto* body = Add<Body2D>(entity);
    auto* collider = Add<TestCircle2D>(entity, [](TestCircle2D* c) {
        c->density = 3.0f;
        c->isTrigger = true;
    });
    b2Fixture* fixture = collider->fixtures[0];
    // These are Box2D's own filter defaults, so its bit masks exclude nothing. Layers are judged
    // by ContactFilter2D instead.
    EXPECT_EQ(fixture->GetFilterData().categoryBits, 1u);
    EXPECT_EQ(fixture->GetFilterData().maskBits, 0xFFFFu);
    EXPECT_EQ(fixture->GetFilterData().groupIndex, 0);
    EXPECT_EQ(fixture->GetFriction(), kDefaultFriction2D);
    EXPECT_EQ(fixture->GetRestitution(), 0.0f);
    EXPECT_EQ(fixture->GetDensity(), kDefaultUnit2D) << "the mass does not come from the shapes";
    EXPECT_TRUE(fixture->IsSensor());
    // The pointer leads from a Box2D fixture back to its collider, so it has to name the collider
    // that owns the fixture.
    EXPECT_EQ(reinterpret_cast<Collider2D*>(fixture->GetUserData().pointer), collider);
    body->SetMassFromShapes(true);
    collider->RecreateFixtures(false, nullptr);
    EXPECT_EQ(collider->fixtures[0]->GetDensity(), 3.0f);

    // Materials: the collider's, then the body's, then the options', else the defaults.
    auto* own = Make<SurfaceMaterial2D>();
    own->friction = 0.9f;
    auto* bodys = Make<SurfaceMaterial2D>();
    bodys->friction = 0.7f;
    bodys->bounciness = 0.3f;
    auto* global = Make<SurfaceMaterial2D>();
    global->friction = 0.1f;
    options->defaultMaterial = global->GetInstanceId();
    // The default material was set by writing the field, so the collider has to be told to apply
    // it. The two setters below need no such call: friction goes from 0.1 to 0.7 with the body's
    // material and to 0.9 with the collider's own.
    collider->ApplyMaterial();
    EXPECT_FLOAT_EQ(collider->GetFriction(), 0.1f);
    body->SetSurfaceMaterial(bodys->GetInstanceId());
    EXPECT_FLOAT_EQ(collider->GetFriction(), 0.7f);
    EXPECT_FLOAT_EQ(collider->GetBounciness(), 0.3f);
    collider->SetMaterial(own->GetInstanceId());
    EXPECT_FLOAT_EQ(collider->GetFriction(), 0.9f);
    // The options outlive the material, so its id is cleared before the material is destroyed.
    options->defaultMaterial = 0;
    for (SceneObject* m : {static_cast<SceneObject*>(own), static_cast<SceneObject*>(bodys),
                           static_cast<SceneObject*>(global)})
        DestroyObjectWithChecks(m, true);
}

TEST_F(Collider2DTest, DensityIsRefusedUnlessTheBodyTakesItsMassFromTheShapes)
{
    Entity* entity = MakeEntity();
    auto* body = Add<Body2D>(entity, [](Body2D* b) { b->motionType = kMotionKinematic; });
    auto* collider = Add<TestCircle2D>(entity);
    {
        LogCapture log;
        // The first call is refused because the body is kinematic, the second because the now
        // dynamic body still has a mass of its own. Each logs one line and leaves the density at
        // its default.
        collider->SetDensity(5.0f);
        body->SetMotionType(kMotionDynamic, false);
        collider->SetDensity(5.0f);
        EXPECT_EQ(collider->density, kDefaultUnit2D);
        EXPECT_EQ(CountLines(kDensityRefusedLine, 512), 2);
    }
    body->SetMassFromShapes(true);
    collider->RecreateFixtures(false, nullptr);
    collider->SetDensity(4.0f);
    EXPECT_EQ(collider->density, 4.0f);
    // Mass is density times area: 4 x pi x 0.25, about 3.14, for a circle of radius 0.5. The new
    // density thus reaches the body without another RecreateFixtures.
    EXPECT_NEAR(body->body->GetMass(), 4.0f * b2_pi * 0.25f, 1e-4f);
    collider->SetDensity(-1.0f);
    EXPECT_EQ(collider->density, 0.0f);
}

TEST_F(Collider2DTest, SmallOffsetsKeepTheFixturesAndTriggersRebuild)
{
    Entity* entity = MakeEntity();
    auto* collider = Add<TestCircle2D>(entity);
    const int builds = collider->builds;
    // A change of half the tolerance is too small to be worth new fixtures. The later steps count
    // upward from the same start: the real offset makes one rebuild, the trigger flag a second,
    // and setting the same flag again none.
    collider->SetOffset(Vector2(kOffsetTolerance2D * 0.5f, 0));
    EXPECT_EQ(collider->builds, builds);
    collider->SetOffset(Vector2(0.5f, 0));
    EXPECT_EQ(collider->builds, builds + 1);
    collider->SetIsTrigger(true);
    EXPECT_EQ(collider->builds, builds + 2);
    EXPECT_TRUE(collider->fixtures[0]->IsSensor());
    collider->SetIsTrigger(true);
    EXPECT_EQ(collider->builds, builds + 2);
    collider->SetEnabled(false);
    EXPECT_TRUE(collider->fixtures.empty());
}

TEST_F(Collider2DTest, PointTestsBoundsAndRotationHelpers)
{
    Entity* entity = MakeEntity(nullptr, Vector3(2, 3, 4));
    auto* collider = Add<TestCircle2D>(entity);
    // The radius is 0.5 around x = 2, so 2.4 lies inside and 2.6 outside.
    EXPECT_TRUE(collider->OverlapPoint(Vector2(2.4f, 3.0f)));
    EXPECT_FALSE(collider->OverlapPoint(Vector2(2.6f, 3.0f)));
    const AABB bounds = collider->GetBounds();
    EXPECT_NEAR(bounds.m_Center.x, 2.0f, 1e-5f);
    EXPECT_NEAR(bounds.m_Center.y, 3.0f, 1e-5f);
    EXPECT_EQ(bounds.m_Center.z, 4.0f);
    EXPECT_NEAR(bounds.m_Extent.x, 0.5f, 1e-5f);
    EXPECT_EQ(bounds.m_Extent.z, 0.0f);

    // A disabled collider has no fixtures to test or measure. The point test fails even at the
    // centre, and the bounds shrink to zero size at the entity's position.
    collider->SetEnabled(false);
    EXPECT_FALSE(collider->OverlapPoint(Vector2(2.0f, 3.0f)));
    const AABB empty = collider->GetBounds();
    EXPECT_EQ(empty.m_Center.x, 2.0f);
    EXPECT_EQ(empty.m_Extent.x, 0.0f);

    struct Case
    {
        Quaternion q;
        float angle;
    };
    // The second quaternion is the first one negated, which is the same rotation, so both must
    // give 1.0 and the same z rotation with a positive w. The third has the half angle -1.2 and
    // gives -2.4.
    for (const Case& c : {Case{Quaternion(0, 0, std::sin(0.5f), std::cos(0.5f)), 1.0f},
                          Case{Quaternion(0, 0, -std::sin(0.5f), -std::cos(0.5f)), 1.0f},
                          Case{Quaternion(0, 0, std::sin(-1.2f), std::cos(-1.2f)), -2.4f}})
    {
        EXPECT_NEAR(RotationToAngle2D(c.q), c.angle, 1e-5f);
        const Quaternion z = RotationToZRotation(c.q);
        EXPECT_NEAR(z.z, std::sin(0.5f * c.angle), 1e-5f);
        EXPECT_NEAR(z.w, std::cos(0.5f * c.angle), 1e-5f);
    }
}

TEST_F(Collider2DTest, AColliderOfSeveralShapesResetsTheMassOnceAndKeepsTheAreas)
{
    Entity* entity = MakeEntity();
    auto* body = Add<Body2D>(entity);
    // The hook is a plain function pointer, so its lambda can capture nothing and the state has to
    // be static. The counter is set to zero again below because a static is initialised once, even
    // if the test is repeated.
    static int resets = 0;
    resets = 0;
    static void (*original)(b2Body*) = nullptr;
    original = GetBox2DHooks().resetMass;
    GetBox2DHooks().resetMass = [](b2Body* b) {
        ++resets;
        original(b);
    };
    auto* cluster = Add<TestCluster2D>(entity);
    // The hook is put back before the first ASSERT, which could leave the test early and keep the
    // counting hook installed for later tests.
    GetBox2DHooks().resetMass = original;
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(cluster->fixtures.size(), 3u);
    for (const FixtureMass2D& mass : cluster->fixtureMasses)
        EXPECT_NEAR(mass.area, b2_pi * 0.25f, 1e-5f);
    // The three areas add up to about 2.36, yet the body keeps its own mass of 1 because it does
    // not take mass from its shapes.
    EXPECT_EQ(body->body->GetMass(), 1.0f);
}

} // namespace
