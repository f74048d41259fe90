/*
 * Checks the polygon and edge chain colliders from their stored bytes to the Box2D fixtures they
 * build. Helpers turn literal points into paths and hand them to a collider while it is being
 * added, so a test can look at its fixtures and shape state straight away. The geometry tests
 * compare summed fixture areas with areas worked out by hand, which leaves the way an outline is
 * cut open. Storage tests write a collider, read it back by several routes and compare points.
 * Later tests edit a live collider and then step the physics world against a chain.
 */
#include "Physics2DTestSupport.h"
#include "physics2d/PolygonCollider2D.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LayoutTreeRead.h"

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <cmath>

namespace
{

class PolygonColliders2DTest : public Physics2DTest
{
protected:
    // Fills the path one point at a time, because the path is constructed from its memory category
    // and not from a list. Points are stored as given, NaN and repeats included, so a test can
    // hand unusable outlines to the builder.
    static PolygonPath Path(std::initializer_list<Vector2> points)
    {
        PolygonPath path(kPointPathCategory2D);
        for (const Vector2& p : points)
            path.PushBack(p);
        return path;
    }
    // A static polygon collider with the given paths, built once.
    PolygonCollider2D* AddPolygon(Entity* entity, std::initializer_list<PolygonPath> paths)
    {
        // The paths are set in the callback given to Add, not on the returned pointer. Writing to
        // the points later changes no fixtures by itself; a test that does so has to call
        // OnPathsChanged or RecreateFixtures.
        return Add<PolygonCollider2D>(entity,
                                      [&](PolygonCollider2D* c)
                                      {
                                          c->points.Resize(uint32_t(paths.size()));
                                          int i = 0;
                                          for (const PolygonPath& p : paths)
                                              c->points.SetPath(i++, p);
                                      });
    }
    // Call this before adding the collider, as the tests here do, so that the body is already on
    // the entity when the fixtures are made.
    Body2D* AddDynamicBody(Entity* entity)
    {
        return Add<Body2D>(entity);
    }
};

// Appends the bytes that come before a collider's own fields, with the values a reset leaves. Both
// order and width matter, since the finished vector is compared byte for byte with what Transfer
// wrote.
void AppendColliderBase(std::vector<uint8_t>& out)
{
    // One 32-bit value stands for the flag and the padding behind it: on a little-endian host it
    // gives the bytes 1, 0, 0, 0.
    Append(out, uint32_t(1)); // enabled, aligned
    Append(out, kDefaultUnit2D);
    Append(out, int32_t(0));
    Append(out, int64_t(0));
    Append(out, uint32_t(0)); // trigger, area use, aligned
    Append(out, 0.0f);
    Append(out, 0.0f);
}

TEST_F(PolygonColliders2DTest, HullValidationTable)
{
    // The tolerance is a squared distance, hence the root. Half of that root gives a squared
    // distance of a quarter of the tolerance, clearly inside it whatever its value.
    const float e = std::sqrt(kPolygonWeldTolerance2D) * 0.5f; // closer than the weld distance
    const float tiny = 1e-4f;                                  // a triangle of area 5e-9 < epsilon
    const float inf = std::numeric_limits<float>::infinity();
    // The nine points form a convex outline with real area, so their number alone rejects them.
    // The crossed square has a signed area of 0 when summed in the given order (0 - 1 + 1 + 0), so
    // accepting it shows that the hull is found before the area is judged. The merged corner
    // leaves three points, still a triangle of area 0.5.
    struct Case
    {
        const char* what;
        std::vector<Vector2> points;
        bool accepted;
    } cases[] = {
        {"two points", {{0, 0}, {1, 0}}, false},
        {"nine points", {{0, 0}, {1, 0}, {2, 0.1f}, {3, 0.3f}, {4, 1}, {3, 2}, {2, 2.5f}, {1, 2.6f}, {0, 2}}, false},
        {"three collinear", {{0, 0}, {1, 0}, {2, 0}}, false},
        {"welded to three collinear", {{0, 0}, {1, 0}, {1 + e, 0}, {2, 0}}, false},
        {"area below epsilon", {{0, 0}, {tiny, 0}, {0, tiny}}, false},
        {"a corner within the weld distance is merged", {{0, 0}, {1, 0}, {1, 1e-12f}, {0, 1}}, true},
        {"a non-finite area", {{0, 0}, {inf, 0}, {0, 1}}, false},
        {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true},
        {"square, clockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true},
        {"square, crossed order", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, true},
        {"square, shuffled", {{1, 1}, {0, 0}, {0, 1}, {1, 0}}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValidatePolygonHull(c.points.data(), int32_t(c.points.size())), c.accepted) << c.what;

    // The start point is the largest x, then the smallest y: with it first or
    // last, the same hull is found.
    const Vector2 a[] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const Vector2 b[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    EXPECT_TRUE(ValidatePolygonHull(a, 4));
    EXPECT_TRUE(ValidatePolygonHull(b, 4));
}

// After the collider fields a polygon stores its path count, then for each path a point count and
// the points as x, y floats. The two paths here take 4 + (4 + 24) + (4 + 8) = 44 bytes.
TEST_F(PolygonColliders2DTest, StoredFormsOfBothClasses)
{
    auto* polygon = Make<PolygonCollider2D>();
    polygon->Reset();
    EXPECT_EQ(polygon->points.GetPathCount(), 0u) << "reset removes every path";
    polygon->points.Resize(2);
    polygon->points.SetPath(0, Path({{0, 0}, {1, 0}, {0, 1}}));
    // A single point can never form a shape, yet it has to survive storage: reading and writing
    // keep the paths as they are, and judging them is left to the build.
    polygon->points.SetPath(1, Path({{2, 2}}));
    std::vector<uint8_t> expected;
    AppendColliderBase(expected);
    Append(expected, uint32_t(2));
    Append(expected, uint32_t(3));
    for (float f : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f})
        Append(expected, f);
    Append(expected, uint32_t(1));
    Append(expected, 2.0f);
    Append(expected, 2.0f);
    const auto bytes = WriteWith([&](auto& pass) { polygon->Transfer(pass); }, kTransferKeepOwner);
    EXPECT_EQ(bytes, expected);

    // A failed ASSERT inside this lambda returns from the lambda alone, so the other read routes
    // are still tried. The text in how tells which route failed.
    auto check = [](PolygonCollider2D* into, const char* how)
    {
        ASSERT_EQ(into->points.GetPathCount(), 2u) << how;
        ASSERT_EQ(into->points[0].size(), 3u) << how;
        EXPECT_EQ(into->points[0][2], Vector2(0, 1)) << how;
        ASSERT_EQ(into->points[1].size(), 1u) << how;
        EXPECT_EQ(into->points[1][0], Vector2(2, 2)) << how;
    };
    auto* native = Make<PolygonCollider2D>();
    ReadWith(bytes, [&](auto& pass) { native->Transfer(pass); }, kTransferKeepOwner);
    check(native, "native");
    // The writer, the reader and the swap flag belong together: this image has the opposite byte
    // order, so the plain reader used above could not take it.
    const auto mirrored =
        WriteWith<MirroredWriter>([&](auto& pass) { polygon->Transfer(pass); }, kTransferKeepOwner);
    auto* swapped = Make<PolygonCollider2D>();
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped->Transfer(pass); },
                                  kTransferKeepOwner | kTransferSwapBytes);
    check(swapped, "swapped");
    auto* tree = Make<PolygonCollider2D>();
    // This route matches fields by name instead of by position, which the test of the former field
    // name depends on.
    ReadThroughLayoutTree(*polygon, *tree);
    check(tree, "layout tree");

    auto* edge = Make<EdgeChainCollider2D>();
    EXPECT_TRUE(edge->points.empty()) << "the constructor leaves the chain empty";
    edge->Reset();
    ASSERT_EQ(edge->points.size(), 2u);
    EXPECT_EQ(edge->points[0], Vector2(kEdgeDefaultStartX2D, 0));
    EXPECT_EQ(edge->points[1], Vector2(kDefaultHalfUnit2D, 0));
    EXPECT_TRUE(edge->fixtures.empty()) << "reset does not build";
    // The vector still holds the polygon's image and has to be emptied, or the chain's bytes would
    // be appended behind it.
    expected.clear();
    AppendColliderBase(expected);
    // A chain is a single list, so one point count follows the collider fields directly, with no
    // path count before it.
    Append(expected, uint32_t(2));
    for (float f : {kEdgeDefaultStartX2D, 0.0f, kDefaultHalfUnit2D, 0.0f})
        Append(expected, f);
    const auto edgeBytes = WriteWith([&](auto& pass) { edge->Transfer(pass); }, kTransferKeepOwner);
    EXPECT_EQ(edgeBytes, expected);
    auto* edgeInto = Make<EdgeChainCollider2D>();
    ReadWith(edgeBytes, [&](auto& pass) { edgeInto->Transfer(pass); }, kTransferKeepOwner);
    ASSERT_EQ(edgeInto->points.size(), 2u);
    EXPECT_EQ(edgeInto->points[1], Vector2(kDefaultHalfUnit2D, 0));
    auto* edgeTree = Make<EdgeChainCollider2D>();
    ReadThroughLayoutTree(*edge, *edgeTree);
    EXPECT_EQ(edgeTree->points.size(), 2u);
    // The list type is spelled out because the pointers have different classes, and a bare braced
    // list of them would not deduce a common element type.
    for (SceneObject* o : std::initializer_list<SceneObject*>{polygon, native, swapped, tree, edge, edgeInto, edgeTree})
        DestroyObjectWithChecks(o, true);
}

// Data stored under the polygon's former field name still loads.
class FormerPolygon2D : public Collider2D
{
    GANNET_CLASS(FormerPolygon2D, Collider2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider2D::Collider2D;
    template <class Pass> void Transfer(Pass& pass)
    {
        // The base fields go first, in the same order as in the current class, so the name of the
        // path field is what differs.
        Super::Transfer(pass);
        // Uses the same path list routine as current data would need, but under the old name, so
        // the reader has to recognise that name to find any points.
        TransferPathList2D(pass, paths, kPolygonFormerPointsField2D);
    }
    PolygonPathList paths;
};
GANNET_DEFINE_TRANSFER_ENTRIES(FormerPolygon2D)

TEST_F(PolygonColliders2DTest, TheFormerFieldNameStillLoads)
{
    // This object lives on the stack and goes away with the scope, so it is not passed to
    // DestroyObjectWithChecks like the one from Make.
    FormerPolygon2D older(MemoryCategory::Default, 0);
    older.paths.SetPath(0, Path({{0, 0}, {3, 0}, {0, 3}}));
    auto* polygon = Make<PolygonCollider2D>();
    // After the reset there are no paths, so the one path found below can only have come from the
    // former field.
    polygon->Reset();
    ReadThroughLayoutTree(older, *polygon);
    ASSERT_EQ(polygon->points.GetPathCount(), 1u);
    EXPECT_EQ(polygon->points[0][1], Vector2(3, 0));
    DestroyObjectWithChecks(polygon, true);
}

// Returns 0 for a collider without fixtures. The cast is unchecked and relies on every fixture of
// a polygon collider holding a polygon shape.
int MaxVertices(const PolygonCollider2D& c)
{
    int most = 0;
    for (b2Fixture* f : c.fixtures)
        most = std::max(most, int(static_cast<const b2PolygonShape*>(f->GetShape())->m_count));
    return most;
}

// Sums the areas of the pieces, 0 when there are none. A region covered by two pieces would count
// twice, so a match with the expected area also speaks against overlapping pieces.
float FixtureArea(const PolygonCollider2D& c)
{
    float area = 0.0f;
    for (b2Fixture* f : c.fixtures)
    {
        b2MassData mass;
        // With a density of 1 the mass equals the area of the piece.
        static_cast<const b2PolygonShape*>(f->GetShape())->ComputeMass(&mass, 1.0f);
        area += mass.mass;
    }
    return area;
}

TEST_F(PolygonColliders2DTest, OutlinesAreCutIntoConvexPieces)
{
    // The skin is measured into the pieces' mass: build without it.
    SolverSettings2D settings = GetSolverSettings2D();
    // Kept for the restoring call at the end. The checks in between are EXPECTs, which carry on
    // after a failure; a failed ASSERT would return early and leave the radius at 0.
    const SolverSettings2D saved = settings;
    settings.polygonRadius = 0.0f;
    // Has to come before the first AddPolygon, since the radius is copied into a shape when the
    // shape is built.
    SetSolverSettings2D(settings);

    // The corner at (1, 1) points inwards, so no single convex piece can cover the L. Its area is
    // 2 x 1 for the foot plus 1 x 1 for the upright, 3 in total. The number of pieces is checked
    // as a lower bound, which leaves the cutter free to choose.
    auto* l = AddPolygon(MakeEntity(), {Path({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}})});
    EXPECT_GE(l->fixtures.size(), 2u);
    EXPECT_EQ(l->shapeState, kShapeValid);
    EXPECT_NEAR(FixtureArea(*l), 3.0f, 1e-4f);

    PolygonPath circle(kPointPathCategory2D);
    // Twelve points, 30 degrees apart. The outline is already convex, so what forces a cut here is
    // the limit on vertices per piece.
    for (int i = 0; i < 12; ++i)
        circle.PushBack(Vector2(std::cos(i * 0.5235988f), std::sin(i * 0.5235988f)));
    auto* round = AddPolygon(MakeEntity(), {circle});
    EXPECT_GE(round->fixtures.size(), 2u);
    EXPECT_LE(MaxVertices(*round), kMaxPolygonVertices2D);

    // Two squares of 4 overlapping in a square of 1: odd winding leaves it out.
    auto* overlap = AddPolygon(MakeEntity(), {Path({{0, 0}, {2, 0}, {2, 2}, {0, 2}}),
                                              Path({{1, 1}, {3, 1}, {3, 3}, {1, 3}})});
    // The shared square is taken out of both: 4 + 4 - 2 x 1 = 6. The point (1.5, 1.5) lies in it
    // and is wound twice, while (0.5, 0.5) is wound once and stays solid.
    EXPECT_NEAR(FixtureArea(*overlap), 6.0f, 1e-4f);
    EXPECT_FALSE(overlap->OverlapPoint(Vector2(1.5f, 1.5f)));
    EXPECT_TRUE(overlap->OverlapPoint(Vector2(0.5f, 0.5f)));

    // A path crossing itself keeps both lobes (each wound once); the tangle
    // of a square crossed by a bow tie twice over is cut exactly too.
    auto* bowTie = AddPolygon(MakeEntity(), {Path({{0, 0}, {2, 2}, {2, 0}, {0, 2}})});
    // The edges cross at (1, 1) and leave two triangles with base 2 and height 1, so 1 + 1 = 2.
    // They wind in opposite directions, and a plain signed sum over the path would come to 0.
    EXPECT_NEAR(FixtureArea(*bowTie), 2.0f, 1e-4f);
    EXPECT_EQ(bowTie->shapeState, kShapeValid);
    // Inside the small square the two equal bow ties add an even winding and the square adds one,
    // so the total is odd throughout. Outside it the lobes are wound twice and drop out, which
    // leaves 1 x 1.
    auto* tangle = AddPolygon(MakeEntity(), {Path({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), Path({{0, 0}, {2, 2}, {2, 0}, {0, 2}}),
                                             Path({{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}})});
    EXPECT_NEAR(FixtureArea(*tangle), 1.0f, 1e-4f) << "the twice-wound lobes cancel, the square stays";
    EXPECT_LE(MaxVertices(*tangle), kMaxPolygonVertices2D);

    // A path with a NaN or far-out point is left out whole.
    const float nan = std::nanf("");
    // The unit square comes first and must be built as usual: a bad path takes away neither its
    // neighbours nor the whole collider.
    auto* partial = AddPolygon(MakeEntity(), {Path({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                                              Path({{5, 5}, {nan, 5}, {6, 6}}),
                                              Path({{10, 10}, {2e6f, 10}, {10, 11}})});
    EXPECT_NEAR(FixtureArea(*partial), 1.0f, 1e-4f);

    // Pieces too small for the hull test are dropped: none left gives 1.
    auto* speck = AddPolygon(MakeEntity(), {Path({{0, 0}, {1e-4f, 0}, {0, 1e-4f}})});
    EXPECT_TRUE(speck->fixtures.empty());
    EXPECT_EQ(speck->shapeState, kShapeInvalid);
    // The sliver has an area of about 0.5 x 0.01 x 0.00001 = 5e-8. Next to a good square it
    // changes only the state: the square keeps its fixture, and the state says that something was
    // left out.
    auto* mixed = AddPolygon(MakeEntity(), {Path({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                                            Path({{5, 5}, {5.01f, 5}, {5.005f, 5.00001f}})});
    EXPECT_EQ(mixed->fixtures.size(), 1u);
    EXPECT_EQ(mixed->shapeState, kShapePiecesDropped);
    // Puts the polygon radius back for whatever is built after this test.
    SetSolverSettings2D(saved);
}

TEST_F(PolygonColliders2DTest, OneFixturePerPieceWithTheOptionsSkin)
{
    Entity* e = MakeEntity();
    AddDynamicBody(e);
    auto* l = AddPolygon(e, {Path({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}})});
    // An ASSERT, so that the loop below cannot pass by running over too few fixtures.
    ASSERT_GE(l->fixtures.size(), 2u);
    for (b2Fixture* f : l->fixtures)
    {
        // The user data leads from a fixture back to its collider, so each piece has to carry it,
        // not just the first.
        EXPECT_EQ(f->GetUserData().pointer, reinterpret_cast<uintptr_t>(l));
        EXPECT_FLOAT_EQ(f->GetShape()->m_radius, GetSolverSettings2D().polygonRadius);
    }
    // Reset clears the paths; rebuilding then finds nothing.
    l->Reset();
    // Reset leaves the fixtures alone, so the rebuild is asked for by hand. With no paths it ends
    // with no fixtures and the invalid state.
    l->RecreateFixtures(false, nullptr);
    EXPECT_TRUE(l->fixtures.empty());
    EXPECT_EQ(l->shapeState, kShapeInvalid);
    // A hexagon put into the emptied collider makes it valid again, without a separate rebuild
    // call.
    l->CreatePrimitive(6, Vector2(1, 1), Vector2(0, 0), true);
    EXPECT_FALSE(l->fixtures.empty());
    EXPECT_EQ(l->shapeState, kShapeValid);
}

TEST_F(PolygonColliders2DTest, PathEditsPrimitivesOutlinesAndFits)
{
    Entity* e = MakeEntity();
    auto* polygon = AddPolygon(e, {Path({{0, 0}, {1, 0}, {1, 1}, {0, 1}})});
    // Writing through the index goes past any check, so the NaN stays in the path until
    // OnPathsChanged repairs the points and rebuilds.
    polygon->points[0][1] = Vector2(std::nanf(""), 0);
    polygon->OnPathsChanged();
    // The repaired point falls on point 0. With (0, 0) present twice, the remaining corners are
    // (0, 0), (1, 1) and (0, 1), which is why one triangle is expected.
    EXPECT_EQ(polygon->points[0][1], Vector2(0, 0));
    EXPECT_EQ(polygon->fixtures.size(), 1u) << "rebuilt as a triangle";

    // The first vector is the reach from the centre on each axis and the second is the centre. The
    // first point is therefore (1, 1 + 3) = (1, 4). The call replaces the existing paths with one.
    polygon->CreatePrimitive(4, Vector2(2, 3), Vector2(1, 1), false);
    ASSERT_EQ(polygon->points.GetPathCount(), 1u);
    ASSERT_EQ(polygon->points[0].size(), 4u);
    EXPECT_NEAR(polygon->points[0][0].x, 1.0f, 1e-6f) << "starts at the top";
    EXPECT_NEAR(polygon->points[0][0].y, 4.0f, 1e-6f);
    EXPECT_EQ(polygon->GetTotalPointCount(), 4);

    // The first outline path replaces path 0 only.
    polygon->points.Resize(2);
    // This second path is there to show what is left alone: after the outline is applied it must
    // still have its own three points.
    polygon->points.SetPath(1, Path({{5, 5}, {6, 5}, {6, 6}}));
    const Vector2 outline[] = {{0, 0}, {2, 0}, {0, 2}};
    const OutlinePath2D one[] = {{outline, 3}};
    const OutlinePaths2D paths = {one, 1};
    polygon->ApplyOutlinePaths(&paths);
    ASSERT_EQ(polygon->points.GetPathCount(), 2u);
    EXPECT_EQ(polygon->points[0].size(), 3u);
    EXPECT_EQ(polygon->points[1].size(), 3u);
    const OutlinePaths2D none = {nullptr, 0};
    // An empty outline list must not clear anything: 3 + 3 = 6 points remain.
    polygon->ApplyOutlinePaths(&none);
    EXPECT_EQ(polygon->GetTotalPointCount(), 6);

    // No renderer and no bounds: a unit pentagon about zero, not built.
    const uint32_t fixturesBefore = polygon->fixtures.size();
    // The fit drops both paths in favour of one pentagon whose first point is at the top, one
    // default unit above zero.
    polygon->FitToRenderer();
    ASSERT_EQ(polygon->points.GetPathCount(), 1u);
    EXPECT_EQ(polygon->points[0].size(), 5u);
    EXPECT_NEAR(polygon->points[0][0].y, kDefaultUnit2D, 1e-6f);
    EXPECT_EQ(polygon->fixtures.size(), fixturesBefore);
}

TEST_F(PolygonColliders2DTest, EdgeChainPointsAndOutlines)
{
    Entity* e = MakeEntity();
    auto* edge = Add<EdgeChainCollider2D>(e);
    // A Box2D chain collides from one side, which depends on the order of its points. Two chains
    // in opposite orders make the line solid both ways.
    ASSERT_EQ(edge->fixtures.size(), 2u) << "one chain each way";
    // Kept for comparison: the same pointer after the refused call below shows that the fixtures
    // were not rebuilt.
    const b2Fixture* before = edge->fixtures[0];

    const Vector2 single[] = {{3, 3}};
    // One point makes no segment, so the call returns false and leaves both the points and the
    // fixtures as they were.
    EXPECT_FALSE(edge->SetPoints(single, 1));
    EXPECT_EQ(edge->points.size(), 2u);
    EXPECT_EQ(edge->fixtures[0], before);

    const Vector2 repeated[] = {{0, 0}, {0, 0}, {4, 0}};
    EXPECT_TRUE(edge->SetPoints(repeated, 3));
    ASSERT_EQ(edge->fixtures.size(), 2u);
    for (b2Fixture* f : edge->fixtures)
    {
        const auto* chain = static_cast<const b2ChainShape*>(f->GetShape());
        // The repeated start point is merged before the chain is built, so three points give two
        // vertices. Box2D does not accept chain vertices that lie this close together.
        EXPECT_EQ(chain->m_count, 2);
        EXPECT_FLOAT_EQ(chain->m_radius, GetSolverSettings2D().polygonRadius);
    }

    const Vector2 odd[] = {{0, 0}, {std::nanf(""), 1}, {2, 0}};
    EXPECT_TRUE(edge->SetPoints(odd, 3));
    // The whole point goes to zero, not just the NaN part: the valid y of 1 is lost as well.
    EXPECT_EQ(edge->points[1], Vector2(0, 0));

    const Vector2 outline[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    const OutlinePath2D one[] = {{outline, 4}};
    const OutlinePaths2D paths = {one, 1};
    edge->ApplyOutlinePaths(&paths);
    EXPECT_EQ(edge->points.size(), 4u);
    const OutlinePaths2D none = {nullptr, 0};
    edge->ApplyOutlinePaths(&none);
    EXPECT_EQ(edge->points.size(), 4u) << "an empty list sets nothing";

    // Every point within the weld distance: no fixture.
    const Vector2 close[] = {{0, 0}, {0.001f, 0}};
    // The result tells that the points were stored, not that a shape came of them: it is true here
    // although no fixture is left.
    EXPECT_TRUE(edge->SetPoints(close, 2));
    EXPECT_TRUE(edge->fixtures.empty());
    EXPECT_EQ(edge->shapeState, kShapeInvalid);

    // Without renderer bounds the fit changes nothing.
    edge->FitToRenderer();
    // Differs from the polygon collider, which falls back to a pentagon in the same situation. The
    // two points set just before stay.
    EXPECT_EQ(edge->points.size(), 2u);
    EXPECT_EQ(edge->points[1], Vector2(0.001f, 0));
}

TEST_F(PolygonColliders2DTest, ChainsAreSolidFromBothSidesAndSmooth)
{
    PolygonPath flat(kPointPathCategory2D);
    std::vector<Vector2> points;
    // Eleven points one unit apart, from x = -5 to x = 5, give a straight line with nine inner
    // vertices.
    for (int i = 0; i <= 10; ++i)
        points.push_back(Vector2(float(i) - 5.0f, 0.0f));
    Entity* ground = MakeEntity();
    auto* edge = Add<EdgeChainCollider2D>(ground);
    ASSERT_TRUE(edge->SetPoints(points.data(), uint32_t(points.size())));

    // Balls dropped onto either side come to rest on that side.
    struct Drop
    {
        // The sign of y chooses the side, and the velocity points from there towards the line at y
        // = 0.
        float y, velocity;
    } drops[] = {{2.0f, -5.0f}, {-2.0f, 5.0f}};
    for (const Drop& d : drops)
    {
        Entity* ball = MakeEntity(nullptr, Vector3(0.0f, d.y, 0.0f));
        Body2D* body = AddDynamicBody(ball);
        Add<TestCircle2D>(ball);
        // Without gravity the starting velocity is what drives the ball, so the drop from above
        // and the one from below run under equal conditions.
        body->SetGravityFactor(0.0f);
        body->SetVelocity(Vector2(0.0f, d.velocity));
        Step(120);
        const float y = TransformOf(ball)->GetWorldPosition().y;
        // The product is positive as long as both heights have the same sign. A ball from 2 that
        // ended at -3 would give -6.
        EXPECT_GT(y * d.y, 0.0f) << "stays on its side, started at " << d.y;
        EXPECT_GT(std::fabs(y), 0.4f) << "started at " << d.y;
        // Removed before the next drop, so the two balls cannot meet.
        DestroyEntityWithComponents(ball);
    }

    // A box sliding along the top and the underside keeps its speed across
    // the inner vertices.
    for (float side : {1.0f, -1.0f})
    {
        Entity* slider = MakeEntity(nullptr, Vector3(-4.0f, side * 0.51f, 0.0f));
        Body2D* body = AddDynamicBody(slider);
        Add<BoxCollider2D>(slider);
        body->SetGravityFactor(-side);
        Step(10);
        body->SetVelocity(Vector2(4.0f, 0.0f));
        // Starts far above any real speed, so the first measured value replaces it.
        float slowest = 1e9f;
        for (int i = 0; i < 150; ++i)
        {
            Step(1);
            // Leaves the loop before measuring, well short of the chain's end at x = 5. The inner
            // vertices from -3 to 3 have been passed by then.
            if (TransformOf(slider)->GetWorldPosition().x > 3.5f)
                break;
            slowest = std::min(slowest, body->GetVelocity().x);
        }
        // The slowest speed may fall to three quarters of the starting 4. Being caught at a vertex
        // would push it far lower.
        EXPECT_GT(slowest, 3.0f) << "side " << side;
        // Covers the case in which the loop runs out of steps with the box still short of the far
        // end.
        EXPECT_GT(TransformOf(slider)->GetWorldPosition().x, 3.0f) << "side " << side;
        DestroyEntityWithComponents(slider);
    }
}

} // namespace
