/*
 * Checks the box, circle and capsule colliders and the surface material from their stored form to
 * the contacts they produce. Objects from Make stand alone and serve the tests of storage and
 * value repair, while colliders added to an entity are built and have their fixtures examined.
 * Sizes pass through a repair before a shape is attempted, and a repaired size can still be too
 * thin to build, so tests look at the stored value, the fixtures and the shape state separately.
 * The expected numbers are small enough to work out by hand.
 */
#include "Physics2DTestSupport.h"
#include "physics2d/PolygonCollider2D.h"
#include "support/LayoutTreeRead.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_polygon_shape.h>

namespace
{

// Adds nothing to the base fixture. It gives these tests a suite name of their own, since
// GoogleTest wants one fixture class for all tests of a suite.
class PrimitiveColliders2DTest : public Physics2DTest
{
};

// The Collider2D fields of a reset collider, as every subclass image starts.
void AppendColliderBase(std::vector<uint8_t>& out)
{
    // The flag is written as a whole 32-bit value so that its padding is covered too. The result
    // is compared byte for byte, so padding has to be zero.
    Append(out, uint32_t(1)); // enabled, aligned
    Append(out, kDefaultUnit2D);
    Append(out, int32_t(0));
    Append(out, int64_t(0));
    Append(out, uint32_t(0)); // trigger, area use, aligned
    Append(out, 0.0f);
    Append(out, 0.0f);
}

TEST_F(PrimitiveColliders2DTest, TheStoredFormsFollowTheColliderFields)
{
    auto* box = Make<BoxCollider2D>();
    box->Reset();
    // The values set in this test are not the reset ones, and the two parts of a size differ, so a
    // field that was skipped or swapped would show up in the bytes.
    box->size = Vector2(2.0f, 3.0f);
    auto* circle = Make<CircleCollider2D>();
    circle->Reset();
    circle->radius = 0.75f;
    auto* capsule = Make<CapsuleCollider2D>();
    capsule->Reset();
    capsule->size = Vector2(1.5f, 4.0f);
    capsule->direction = kCapsuleHorizontal;

    std::vector<uint8_t> expected;
    AppendColliderBase(expected);
    Append(expected, 2.0f);
    Append(expected, 3.0f);
    EXPECT_EQ(WriteWith([&](auto& pass) { box->Transfer(pass); }, kTransferKeepOwner), expected);
    // The vector is used again for each collider and must start empty, or the previous image would
    // stay in front.
    expected.clear();
    AppendColliderBase(expected);
    Append(expected, 0.75f);
    EXPECT_EQ(WriteWith([&](auto& pass) { circle->Transfer(pass); }, kTransferKeepOwner), expected);
    expected.clear();
    AppendColliderBase(expected);
    Append(expected, 1.5f);
    Append(expected, 4.0f);
    // Written as a plain 1 instead of the constant, which pins the number kept in stored data:
    // renumbering the constant would make this fail.
    Append(expected, int32_t(1));
    const auto capsuleBytes = WriteWith([&](auto& pass) { capsule->Transfer(pass); }, kTransferKeepOwner);
    EXPECT_EQ(capsuleBytes, expected);

    // Not reset before reading, so the size and the direction checked below have to come from the
    // bytes.
    auto* into = Make<CapsuleCollider2D>();
    ReadWith(
        capsuleBytes, [&](auto& pass) { into->Transfer(pass); }, kTransferKeepOwner);
    EXPECT_EQ(into->size, Vector2(1.5f, 4.0f));
    EXPECT_EQ(into->direction, kCapsuleHorizontal);
    for (SceneObject* o : std::initializer_list<SceneObject*>{box, circle, capsule, into})
        DestroyObjectWithChecks(o, true);
}

// Box and circle data of version 1 kept the offset under its former name.
class OlderPrimitive2D : public Component
{
    // Stands in for both colliders by carrying a size and a radius together. Fields are matched by
    // name, so the box picks up the size, the circle the radius, and each passes over the other.
    // It derives from Component and therefore stores no collider fields.
    GANNET_CLASS(OlderPrimitive2D, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        // The version is declared ahead of the fields, as it decides how the reader treats the
        // centre that follows.
        pass.SetVersion(version);
        TransferVector2(pass, size, "m_Size");
        TransferField(pass, radius, "m_Radius");
        TransferVector2(pass, centre, "m_Center");
    }
    // A member instead of a constant, so the same layout can be written as version 1 or 2 and the
    // version is all that differs.
    int16_t version = 1;
    Vector2 size = Vector2(2.0f, 2.0f);
    float radius = 2.0f;
    Vector2 centre = Vector2(0.25f, -0.5f);
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderPrimitive2D)

TEST_F(PrimitiveColliders2DTest, VersionOneDataKeepsItsOffset)
{
    // Version 1 data moves its centre into the offset, and a NaN in one part turns the whole
    // offset into zero. With version 2 the centre is passed over and the offset keeps what it had
    // before the read.
    struct Case
    {
        int16_t version;
        Vector2 centre;
        Vector2 expected;
    } cases[] = {
        {1, Vector2(0.25f, -0.5f), Vector2(0.25f, -0.5f)},
        {1, Vector2(std::nanf(""), 1.0f), Vector2(0.0f, 0.0f)},
        {2, Vector2(0.25f, -0.5f), Vector2(3.0f, 3.0f)}, // current data: the former field is not read
    };
    for (const Case& c : cases)
    {
        OlderPrimitive2D older(MemoryCategory::Default, 0);
        older.version = c.version;
        older.centre = c.centre;
        auto* box = Make<BoxCollider2D>();
        box->Reset();
        // A marker unlike both the stored centre and zero, so the three outcomes (copied,
        // repaired, not read) can be told apart.
        box->offset = Vector2(3.0f, 3.0f);
        ReadThroughLayoutTree(older, *box);
        // The size is expected for every row, version 2 included. This shows that the data was
        // read even where the offset stays untouched.
        EXPECT_EQ(box->size, Vector2(2.0f, 2.0f));
        EXPECT_EQ(box->offset, c.expected) << "box, version " << c.version;
        auto* circle = Make<CircleCollider2D>();
        circle->Reset();
        circle->offset = Vector2(3.0f, 3.0f);
        ReadThroughLayoutTree(older, *circle);
        EXPECT_EQ(circle->radius, 2.0f);
        EXPECT_EQ(circle->offset, c.expected) << "circle, version " << c.version;
        DestroyObjectWithChecks(box, true);
        DestroyObjectWithChecks(circle, true);
    }
}

TEST_F(PrimitiveColliders2DTest, ConsistencyRepairsSizesRadiiAndDirection)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct SizeCase
    {
        // A non-finite part sends both parts to the default, so (2, infinity) loses its valid 2.
        // Finite parts are raised to the minimum separately, and a part exactly at the minimum is
        // kept.
        Vector2 stored, expected;
    } sizes[] = {
        {Vector2(std::nanf(""), 2.0f), Vector2(kDefaultUnit2D, kDefaultUnit2D)},
        {Vector2(2.0f, inf), Vector2(kDefaultUnit2D, kDefaultUnit2D)},
        {Vector2(0.0f, -3.0f), Vector2(kMinimumExtent2D, kMinimumExtent2D)},
        {Vector2(kMinimumExtent2D, 2.0f), Vector2(kMinimumExtent2D, 2.0f)},
        {Vector2(1.5f, 2.5f), Vector2(1.5f, 2.5f)},
    };
    auto* box = Make<BoxCollider2D>();
    auto* capsule = Make<CapsuleCollider2D>();
    for (const SizeCase& c : sizes)
    {
        // Box and capsule get the same input because they must follow the same repair rule.
        box->size = capsule->size = c.stored;
        box->CheckConsistency();
        capsule->CheckConsistency();
        EXPECT_EQ(box->size, c.expected);
        EXPECT_EQ(capsule->size, c.expected);
    }
    struct RadiusCase
    {
        // A radius is held within a range: zero and negative values rise to the minimum extent,
        // and 1e9 comes down to the maximum.
        float stored, expected;
    } radii[] = {{-1.0f, kMinimumExtent2D}, {0.0f, kMinimumExtent2D}, {2.0f, 2.0f}, {1e9f, kMaximumValue2D}};
    auto* circle = Make<CircleCollider2D>();
    for (const RadiusCase& c : radii)
    {
        circle->radius = c.stored;
        circle->CheckConsistency();
        EXPECT_EQ(circle->radius, c.expected);
    }
    // Takes one value beyond each end of the valid pair 0 and 1. Both -1 and 2 fall back to 0
    // instead of moving to the nearest valid value, so 2 does not become 1.
    for (int32_t direction : {-1, 0, 1, 2})
    {
        capsule->direction = direction;
        capsule->CheckConsistency();
        EXPECT_EQ(capsule->direction, direction == 1 ? 1 : 0);
    }
    for (SceneObject* o : std::initializer_list<SceneObject*>{box, circle, capsule})
        DestroyObjectWithChecks(o, true);
}

TEST_F(PrimitiveColliders2DTest, TheHullCheckAgreesWithThePolygonBuilder)
{
    const Vector2 square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The sides are 0.0001 apart, so the corners merge in pairs and leave two points, too few for
    // a polygon although four were passed.
    const Vector2 thin[] = {{-0.00005f, -0.5f}, {0.00005f, -0.5f}, {0.00005f, 0.5f}, {-0.00005f, 0.5f}};
    const Vector2 line[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // The point (1, 0.5) lies inside the square spanned by the other four. It drops out of the
    // hull and does not make the outline invalid.
    const Vector2 inner[] = {{0, 0}, {2, 0}, {1, 0.5f}, {2, 2}, {0, 2}}; // one point inside the hull
    const Vector2 nine[] = {{0, 0}, {1, 0},    {2, 0.1f}, {3, 0.3f}, {4, 1},
                            {3, 2}, {2, 2.5f}, {1, 2.6f}, {0, 2}};
    EXPECT_TRUE(ValidatePolygonHull(square, 4));
    EXPECT_FALSE(ValidatePolygonHull(thin, 4)) << "welded to two points";
    EXPECT_FALSE(ValidatePolygonHull(line, 4)) << "no area";
    EXPECT_TRUE(ValidatePolygonHull(inner, 5));
    EXPECT_FALSE(ValidatePolygonHull(square, 2));
    // One point above the eight that Box2D allows in a polygon by default. The outline itself is
    // convex, so the count is the reason.
    EXPECT_FALSE(ValidatePolygonHull(nine, 9));
}

TEST_F(PrimitiveColliders2DTest, ShapesAreBuiltThroughTheShapeMatrix)
{
    // Box: the four corners in order, with the current polygon skin.
    Entity* a = MakeEntity(nullptr, Vector3(1, 2, 0));
    // Size and offset are set in the callback, before the first build, so the fixture examined
    // below already has them.
    auto* box = Add<BoxCollider2D>(a,
                                   [](BoxCollider2D* c)
                                   {
                                       c->size = Vector2(2.0f, 4.0f);
                                       c->offset = Vector2(0.5f, 0.0f);
                                   });
    ASSERT_EQ(box->fixtures.size(), 1u);
    const auto* polygon = static_cast<const b2PolygonShape*>(box->fixtures[0]->GetShape());
    EXPECT_EQ(polygon->m_type, b2Shape::e_polygon);
    EXPECT_EQ(polygon->m_count, 4);
    EXPECT_FLOAT_EQ(polygon->m_radius, GetSolverSettings2D().polygonRadius);
    b2AABB bounds;
    // The entity has no body of its own, so its position is part of the vertices and an identity
    // transform gives world bounds. In x the box runs from 1 + 0.5 - 1 = 0.5 to 2.5, and in y from
    // 0 to 4.
    polygon->ComputeAABB(&bounds, b2Transform(b2Vec2(0, 0), b2Rot(0)), 0);
    // Box2D widens the bounds by the skin radius on every side. It is added back at the lower
    // bound and taken off at the upper one to reach the bare corners.
    EXPECT_NEAR(bounds.lowerBound.x + polygon->m_radius, 1.0f + 0.5f - 1.0f, 1e-5f);
    EXPECT_NEAR(bounds.upperBound.y - polygon->m_radius, 2.0f + 2.0f, 1e-5f);

    // A box of size (0, 1) still fails the hull test after the repair.
    Entity* b = MakeEntity();
    auto* flat = Add<BoxCollider2D>(b,
                                    [](BoxCollider2D* c)
                                    {
                                        c->size = Vector2(0.0f, 1.0f);
                                        // The repair runs before the build and lifts the width
                                        // from 0 to the minimum extent. That is still too thin for
                                        // the hull test, so a repaired size is no promise of a
                                        // fixture.
                                        c->CheckConsistency();
                                    });
    EXPECT_EQ(flat->size.x, kMinimumExtent2D);
    EXPECT_TRUE(flat->fixtures.empty());
    EXPECT_EQ(flat->shapeState, kShapeInvalid);

    // Circle on a (2, -3) scale: the larger factor.
    Entity* c = MakeEntity();
    // A circle cannot be stretched, so one factor has to serve for both axes. The sign is ignored:
    // max(2, 3) x 0.5 = 1.5.
    TransformOf(c)->SetLocalScale(Vector3(2.0f, -3.0f, 1.0f));
    auto* circle = Add<CircleCollider2D>(c, [](CircleCollider2D* k) { k->radius = 0.5f; });
    ASSERT_EQ(circle->fixtures.size(), 1u);
    EXPECT_EQ(circle->fixtures[0]->GetShape()->m_type, b2Shape::e_circle);
    EXPECT_FLOAT_EQ(circle->fixtures[0]->GetShape()->m_radius, 1.5f);

    // The radius is half the size across the direction, and the centres lie half of the remaining
    // length from the middle. For (4, 1) horizontal that is 0.5 and (4 - 1) / 2 = 1.5. For (2, 1)
    // vertical the radius of 1 leaves no length, so the centres are held one minimum extent apart.
    struct CapsuleCase
    {
        Vector2 size;
        int32_t direction;
        float radius;
        b2Vec2 c1, c2;
    } capsules[] = {
        {Vector2(2, 1), kCapsuleVertical, 1.0f, b2Vec2(0, -0.5f * kMinimumExtent2D),
         b2Vec2(0, 0.5f * kMinimumExtent2D)},
        {Vector2(4, 1), kCapsuleHorizontal, 0.5f, b2Vec2(-1.5f, 0), b2Vec2(1.5f, 0)},
        {Vector2(1, 3), kCapsuleVertical, 0.5f, b2Vec2(0, -1.0f), b2Vec2(0, 1.0f)},
    };
    for (const CapsuleCase& k : capsules)
    {
        Entity* e = MakeEntity();
        auto* capsule = Add<CapsuleCollider2D>(e,
                                               [&](CapsuleCollider2D* p)
                                               {
                                                   p->size = k.size;
                                                   p->direction = k.direction;
                                               });
        ASSERT_EQ(capsule->fixtures.size(), 1u);
        // The computed capsule is kept on the collider, so it can be compared without taking the
        // fixture's shape apart.
        EXPECT_FLOAT_EQ(capsule->capsule.radius, k.radius);
        EXPECT_NEAR(capsule->capsule.centre1.x, k.c1.x, 1e-6f);
        EXPECT_NEAR(capsule->capsule.centre1.y, k.c1.y, 1e-6f);
        EXPECT_NEAR(capsule->capsule.centre2.x, k.c2.x, 1e-6f);
        EXPECT_NEAR(capsule->capsule.centre2.y, k.c2.y, 1e-6f);
    }
    // A radius below the weld tolerance builds nothing.
    Entity* d = MakeEntity();
    // A width of 0.001 gives a radius of 0.0005. The length of 2 does not help, as the radius
    // alone rules the shape out.
    auto* needle = Add<CapsuleCollider2D>(d, [](CapsuleCollider2D* p) { p->size = Vector2(0.001f, 2.0f); });
    EXPECT_TRUE(needle->fixtures.empty());
    EXPECT_EQ(needle->shapeState, kShapeInvalid);
}

TEST_F(PrimitiveColliders2DTest, SettersRebuildOnlyWhenTheyMust)
{
    Entity* e = MakeEntity();
    auto* box = Add<BoxCollider2D>(e);
    const b2Fixture* first = box->fixtures[0];
    // A change this small is dropped altogether: the old size stays, not just the old fixture.
    box->SetSize(Vector2(kDefaultUnit2D + 0.00005f, kDefaultUnit2D));
    EXPECT_EQ(box->size, Vector2(kDefaultUnit2D, kDefaultUnit2D)) << "within the offset tolerance";
    // The setter repairs its input in the way CheckConsistency does, so 0 becomes the minimum
    // extent. The new size is stored even though no shape can be built from it.
    box->SetSize(Vector2(0.0f, 2.0f));
    EXPECT_EQ(box->size, Vector2(kMinimumExtent2D, 2.0f));
    EXPECT_EQ(box->shapeState, kShapeInvalid) << "rebuilt, and too thin to build";
    // A box that lost its fixture to a bad size has to recover through the setter alone, without
    // being disabled and enabled again.
    box->SetSize(Vector2(3.0f, 2.0f));
    ASSERT_EQ(box->fixtures.size(), 1u);
    (void)first;

    // The outline fit: the bounding box of every point of every path.
    const Vector2 p1[] = {{-1, 0}, {2, 1}};
    const Vector2 p2[] = {{0, -3}, {1, 4}, {0.5f, 0}};
    const OutlinePath2D paths[] = {{p1, 2}, {p2, 3}};
    const OutlinePaths2D outline = {paths, 2};
    // The points span x from -1 to 2 and y from -3 to 4. That gives a size of 3 by 7 and a centre
    // of (0.5, 0.5), which becomes the offset. The extremes come from different paths, so reading
    // just the first one would give a smaller box.
    box->ApplyOutlinePaths(&outline);
    EXPECT_EQ(box->offset, Vector2(0.5f, 0.5f));
    EXPECT_EQ(box->size, Vector2(3.0f, 7.0f));
    ASSERT_EQ(box->fixtures.size(), 1u);

    // Radius: within the change tolerance nothing; without fixtures only stored.
    Entity* f = MakeEntity();
    auto* circle = Add<CircleCollider2D>(f);
    // Half the tolerance lies inside it, so the radius must remain exactly the default.
    circle->SetRadius(circle->radius + kChangeTolerance2D * 0.5f);
    EXPECT_EQ(circle->radius, kDefaultHalfUnit2D);
    circle->SetEnabled(false);
    ASSERT_TRUE(circle->fixtures.empty());
    // While the collider is disabled, a new radius is stored and must not bring its fixtures back.
    circle->SetRadius(2.0f);
    EXPECT_TRUE(circle->fixtures.empty());
    // Enabling builds from the stored fields, so the radius set in the meantime takes effect here.
    circle->SetEnabled(true);
    ASSERT_EQ(circle->fixtures.size(), 1u);
    EXPECT_FLOAT_EQ(circle->fixtures[0]->GetShape()->m_radius, 2.0f);

    // Direction: a change rebuilds the capsule the other way.
    Entity* g = MakeEntity();
    auto* capsule = Add<CapsuleCollider2D>(g, [](CapsuleCollider2D* p) { p->size = Vector2(4.0f, 1.0f); });
    // The capsule starts out vertical, so the radius is half of the width 4. Turned horizontal, it
    // is half of the height 1, hence the 0.5 below.
    EXPECT_FLOAT_EQ(capsule->capsule.radius, 2.0f);
    capsule->SetDirection(kCapsuleHorizontal);
    EXPECT_FLOAT_EQ(capsule->capsule.radius, 0.5f);
    ASSERT_EQ(capsule->fixtures.size(), 1u);

    // Without a renderer the fit changes nothing.
    box->FitToRenderer();
    circle->FitToRenderer();
    EXPECT_EQ(box->size, Vector2(3.0f, 7.0f));
    EXPECT_FLOAT_EQ(circle->radius, 2.0f);
}

TEST_F(PrimitiveColliders2DTest, MaterialsClampAndMixTheLibrarysWay)
{
    auto* material = Make<SurfaceMaterial2D>();
    material->Reset();
    EXPECT_EQ(material->friction, kDefaultFriction2D);
    material->friction = 0.25f;
    material->bounciness = 0.8f;
    std::vector<uint8_t> expected;
    const auto bytes = WriteWith([&](auto& pass) { material->Transfer(pass); }, kTransferKeepOwner);
    // Guards the copy below: with fewer than eight bytes the source address would lie before the
    // start of the buffer.
    ASSERT_GE(bytes.size(), 8u);
    float tail[2];
    // Friction and bounciness are the last two floats of the image, so they are read from the end
    // and whatever is stored before them does not matter. Copying also avoids reading floats
    // through a pointer that may not be aligned for them.
    std::memcpy(tail, bytes.data() + bytes.size() - 8, 8);
    EXPECT_EQ(tail[0], 0.25f);
    EXPECT_EQ(tail[1], 0.8f);

    material->friction = -1.0f;
    // Twice the limit, so the check must bring it down to the limit itself, while the negative
    // friction rises to 0.
    material->bounciness = kLargeValue2D * 2.0f;
    material->CheckConsistency();
    EXPECT_EQ(material->friction, 0.0f);
    EXPECT_EQ(material->bounciness, kLargeValue2D);
    // The setters hold the same range without a call to CheckConsistency: neither a NaN nor a
    // negative number may reach a field.
    material->SetFriction(std::nanf(""));
    material->SetBounciness(-2.0f);
    EXPECT_EQ(material->friction, 0.0f);
    EXPECT_EQ(material->bounciness, 0.0f);

    // Frictions 0.25 and 1 mix to 0.5, bounces 0 and 0.8 to 0.8.
    auto* soft = Make<SurfaceMaterial2D>();
    // Box2D mixes friction as the root of the product, sqrt(0.25 x 1) = 0.5, and bounciness as the
    // larger value, max(0, 0.8) = 0.8. An average would give 0.625 and 0.4, so the chosen numbers
    // tell the rules apart.
    soft->Reset();
    soft->SetFriction(0.25f);
    auto* hard = Make<SurfaceMaterial2D>();
    hard->Reset();
    hard->SetFriction(1.0f);
    hard->SetBounciness(0.8f);
    Entity* ground = MakeEntity();
    Add<BoxCollider2D>(ground,
                       [&](BoxCollider2D* c)
                       {
                           c->size = Vector2(10.0f, 1.0f);
                           // The material is passed by instance id, not by pointer, and is set
                           // before the build so that the first fixture already uses it.
                           c->SetMaterial(soft->GetInstanceId());
                       });
    // The ground is 1 high and centred on zero, so its top is at 0.5. From 0.9 the box is low
    // enough for a contact to exist after a single step.
    Entity* faller = MakeEntity(nullptr, Vector3(0.0f, 0.9f, 0.0f));
    Add<Body2D>(faller);
    Add<BoxCollider2D>(faller, [&](BoxCollider2D* c) { c->SetMaterial(hard->GetInstanceId()); });
    Step();
    // These two boxes are the only colliders the test adds, so the head of the list is their
    // contact.
    const b2Contact* contact = World()->GetContactList();
    ASSERT_NE(contact, nullptr);
    EXPECT_FLOAT_EQ(contact->GetFriction(), 0.5f);
    EXPECT_FLOAT_EQ(contact->GetRestitution(), 0.8f);
    for (SceneObject* o : std::initializer_list<SceneObject*>{material, soft, hard})
        DestroyObjectWithChecks(o, true);
}

} // namespace
