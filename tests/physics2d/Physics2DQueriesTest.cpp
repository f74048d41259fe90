/*
 * Runs the module's scene queries against small hand-placed scenes and compares the hits with
 * positions worked out by geometry. Helpers in the fixture build colliders, call a query with an
 * open depth range and copy the results into vectors that the tests can compare. The same shapes
 * are asked about by different routes, such as 2D rays, 3D rays, segment lanes, overlaps and shape
 * casts, so that these agree. Many results depend on the start-inside option, which is why tests
 * set it before they cast. Most scenes overlap in the plane or lie in one row, so moving one
 * collider can change the hits of several checks.
 */
#include "Physics2DTestSupport.h"
#include "physics2d/Physics2DCasts.h"
#include "physics2d/Physics2DQueries.h"

#include <box2d/b2_chain_shape.h>

#include <algorithm>
#include <cfloat>

// An open chain of edges through the given points (in the collider's frame).
class TestChain2D : public Collider2D
{
    GANNET_CLASS(TestChain2D, Collider2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider2D::Collider2D;
    // Passes on the base state alone; `points` is not stored, so a chain read back from storage
    // would have none.
    template <class Pass> void Transfer(Pass& pass) { Super::Transfer(pass); }
    void CreateShapes(Body2D* excludedBody) override
    {
        b2Body* body = nullptr;
        Matrix4x4 matrix;
        ComputeShapeMatrix(body, matrix, excludedBody);
        // Without a body there is nothing to attach to, and the ghost vertices below read the
        // second and the second-last point, so two points are the least that works.
        if (!body || points.size() < 2)
            return;
        std::vector<b2Vec2> vertices;
        for (const Vector2& p : points)
        {
            // The matrix takes the points from the collider's frame to that of the body; z is
            // dropped since Box2D works in the plane.
            const Vector3 q = matrix.MultiplyPoint3(Vector3(p.x, p.y, 0.0f));
            vertices.push_back(b2Vec2(q.x, q.y));
        }
        b2ChainShape chain;
        // Box2D wants a neighbour beyond each end of an open chain. Mirroring the second point
        // about the first extends the end edge in a straight line: points (7, -1) and (7, 0.5)
        // give a ghost at (7, -2.5).
        const b2Vec2 ghostStart = 2.0f * vertices.front() - vertices[1];
        const b2Vec2 ghostEnd = 2.0f * vertices.back() - vertices[vertices.size() - 2];
        chain.CreateChain(vertices.data(), int32(vertices.size()), ghostStart, ghostEnd);
        b2FixtureDef def;
        // Points to a local shape, so the fixtures must be made before this method returns.
        def.shape = &chain;
        CreateFixtures(matrix, def, body, nullptr);
    }
    // In the collider's frame. The points have to be in place before `CreateShapes` runs, which
    // otherwise makes no fixture; the `Chain` helper sets them in the callback it gives to `Add`.
    std::vector<Vector2> points;
};
GANNET_DEFINE_TRANSFER_ENTRIES(TestChain2D)

namespace
{

// All 32 bits are set, so no layer is masked out.
constexpr int32_t kAll = -1;
constexpr float kNear = 0.02f; // the library's contact slop and skins

class Physics2DQueriesTest : public Physics2DTest
{
protected:
    void RegisterTestClasses() override { RegisterClass<TestChain2D>({9140, "TestChain2D"}); }

    BoxCollider2D* Box(Vector3 position, Vector2 size = Vector2(1.0f, 1.0f), Entity* parent = nullptr)
    {
        // The position is in world space even with a parent: a box made at x = 13 under a carrier
        // at x = 10 is met at 13, not at 23.
        Entity* e = MakeEntity(parent, position);
        return Add<BoxCollider2D>(e, [&](BoxCollider2D* b) { b->size = size; });
    }
    CircleCollider2D* Circle(Vector3 position, float radius)
    {
        Entity* e = MakeEntity(nullptr, position);
        return Add<CircleCollider2D>(e, [&](CircleCollider2D* c) { c->radius = radius; });
    }
    CapsuleCollider2D* Capsule(Vector3 position, Vector2 size, int32_t direction)
    {
        Entity* e = MakeEntity(nullptr, position);
        return Add<CapsuleCollider2D>(e, [&](CapsuleCollider2D* c) {
            c->size = size;
            c->direction = direction;
        });
    }
    // Three circles of radius 0.5 at x, x + 1 and x + 2 on a kinematic body.
    TestCluster2D* Cluster(Vector3 position)
    {
        Entity* e = MakeEntity(nullptr, position);
        Add<Body2D>(e, [](Body2D* b) { b->motionType = kMotionKinematic; });
        return Add<TestCluster2D>(e);
    }
    TestChain2D* Chain(std::vector<Vector2> points)
    {
        Entity* e = MakeEntity();
        return Add<TestChain2D>(e, [&](TestChain2D* c) { c->points = points; });
    }
    std::vector<QueryHit2D> Ray(Vector2 origin, Vector2 direction, float distance, bool startInside = false,
                                int32_t mask = kAll)
    {
        DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
        // The two limits stand for an open depth range and are replaced by the lowest and highest
        // depth. The flag before `hits` asks for start-inside hits on top of what the option says.
        Module()->RaycastMulti(origin, direction, distance, mask, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr,
                               startInside, hits);
        return std::vector<QueryHit2D>(hits.begin(), hits.end());
    }
    std::vector<QueryHit2D> CircleCast(Vector2 origin, float radius, Vector2 direction, float distance)
    {
        DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
        // The flag before `hits` has another meaning than in `RaycastMulti`: here it says whether
        // the whole body of the excluded collider is skipped. Start-inside hits in shape casts
        // depend on the option.
        Module()->CircleCastMulti(origin, radius, direction, distance, kAll, -kNoBreakLimit2D, kNoBreakLimit2D,
                                  nullptr, false, hits);
        return std::vector<QueryHit2D>(hits.begin(), hits.end());
    }
    std::vector<Collider2D*> OverlapPoints(Vector2 p, float minDepth = -kNoBreakLimit2D,
                                           float maxDepth = kNoBreakLimit2D)
    {
        DynamicArray<Collider2D*> found(MemoryCategory::Temporary);
        Module()->OverlapPointMulti(p, kAll, minDepth, maxDepth, nullptr, found);
        return std::vector<Collider2D*>(found.begin(), found.end());
    }
    void SetStartInside(bool on) { options->SetReportStartInsideInQueries(on); }
};

TEST_F(Physics2DQueriesTest, DepthRangesAreNormalised)
{
    struct Case
    {
        float min, max, wantMin, wantMax;
    } cases[] = {
        {-kNoBreakLimit2D, kNoBreakLimit2D, kMinimumDepth2D, kMaximumDepth2D},
        {5.0f, 1.0f, 1.0f, 5.0f},
        {2.0f, 2.0f, 2.0f, 2.0f},
        {-kNoBreakLimit2D, -3.0f, kMinimumDepth2D, -3.0f},
        {kNoBreakLimit2D, -kNoBreakLimit2D, kMinimumDepth2D, kMaximumDepth2D},
    };
    for (const Case& c : cases)
    {
        float min = c.min, max = c.max;
        // Works in place, hence the copies, which leave the case intact for the messages. A
        // reversed range is swapped, and an open end is replaced by the limit on that side; with
        // both ends open and reversed the result is still the full range.
        NormaliseDepthRange2D(min, max);
        EXPECT_EQ(min, c.wantMin) << c.min << " " << c.max;
        EXPECT_EQ(max, c.wantMax) << c.min << " " << c.max;
    }
}

TEST_F(Physics2DQueriesTest, TheFixtureFilterAppliesEveryRule)
{
    // Four boxes on the same spot at depths 0, 1, 2 and 50. One is a trigger and one is on layer
    // 31, so each rule of the filter takes out a different box.
    BoxCollider2D* plain = Box(Vector3(0.0f, 0.0f, 0.0f));
    BoxCollider2D* sensor = Box(Vector3(0.0f, 0.0f, 1.0f));
    sensor->SetIsTrigger(true);
    BoxCollider2D* high = Box(Vector3(0.0f, 0.0f, 2.0f));
    high->GetEntity()->SetLayer(31);
    BoxCollider2D* deep = Box(Vector3(0.0f, 0.0f, 50.0f));

    auto found = [&](int32_t mask, float minDepth, float maxDepth, const Collider2D* excluded) {
        DynamicArray<Collider2D*> out(MemoryCategory::Temporary);
        Module()->OverlapPointMulti(Vector2(0.1f, 0.1f), mask, minDepth, maxDepth, excluded, out);
        return std::vector<Collider2D*>(out.begin(), out.end());
    };
    using List = std::vector<Collider2D*>;
    EXPECT_EQ(found(kAll, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr), (List{plain, sensor, high, deep}));
    EXPECT_EQ(found(kAll, -kNoBreakLimit2D, kNoBreakLimit2D, plain), (List{sensor, high, deep}));
    // Layer 31 is the sign bit of the mask, which makes the mask negative. The shift is done
    // unsigned and then cast, and the complement selects every layer but that one.
    EXPECT_EQ(found(int32_t(1u << 31), -kNoBreakLimit2D, kNoBreakLimit2D, nullptr), (List{high}));
    EXPECT_EQ(found(~int32_t(1u << 31), -kNoBreakLimit2D, kNoBreakLimit2D, nullptr), (List{plain, sensor, deep}));
    // Both ends of the range are inside it, in either order.
    EXPECT_EQ(found(kAll, 2.0f, 0.0f, nullptr), (List{plain, sensor, high}));
    // Turns triggers off for points, rays and circle casts alike; each then finds three of the
    // four boxes.
    options->SetReportSensorsInQueries(false);
    EXPECT_EQ(found(kAll, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr), (List{plain, high, deep}));
    EXPECT_TRUE(Ray(Vector2(-5.0f, 0.0f), Vector2(1.0f, 0.0f), 10.0f).size() == 3u);
    EXPECT_EQ(CircleCast(Vector2(-5.0f, 0.0f), 0.2f, Vector2(1.0f, 0.0f), 10.0f).size(), 3u);

    // Casts that exclude a collider's body skip its other colliders too.
    Entity* carrier = MakeEntity(nullptr, Vector3(10.0f, 0.0f, 0.0f));
    Add<Body2D>(carrier, [](Body2D* b) { b->motionType = kMotionKinematic; });
    BoxCollider2D* own = Add<BoxCollider2D>(carrier);
    BoxCollider2D* sibling = Box(Vector3(13.0f, 0.0f, 0.0f), Vector2(1.0f, 1.0f), carrier);
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
    // The cast runs from x = 8 to 18, over the carrier's own box at 10 and its sibling at 13. With
    // the flag set both are skipped as parts of one body; without it only the named collider is,
    // and the sibling is hit.
    Module()->CircleCastMulti(Vector2(8.0f, 0.0f), 0.2f, Vector2(1.0f, 0.0f), 10.0f, kAll, -kNoBreakLimit2D,
                              kNoBreakLimit2D, own, true, hits);
    EXPECT_EQ(hits.size(), 0u);
    Module()->CircleCastMulti(Vector2(8.0f, 0.0f), 0.2f, Vector2(1.0f, 0.0f), 10.0f, kAll, -kNoBreakLimit2D,
                              kNoBreakLimit2D, own, false, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, sibling);
}

TEST_F(Physics2DQueriesTest, ARayStartingInsideReportsThatColliderFirstWhenAsked)
{
    BoxCollider2D* around = Box(Vector3(0.0f, 0.0f, 0.0f), Vector2(2.0f, 2.0f));
    BoxCollider2D* ahead = Box(Vector3(5.0f, 0.0f, 0.0f), Vector2(2.0f, 2.0f));

    // The direction has length 2 but is normalised, so the ray ends at x = 10. The near face of
    // the second box at x = 4 then gives fraction 0.4 and distance 4. Were the length kept, the
    // fraction would be 0.2.
    auto hits = Ray(Vector2(0.0f, 0.0f), Vector2(2.0f, 0.0f), 10.0f);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider, around);
    EXPECT_EQ(hits[0].fraction, 0.0f);
    EXPECT_EQ(hits[0].distance, 0.0f);
    // There is no surface to take a normal from at the start of a ray inside a collider, so the
    // normal is the reversed direction and the point is the origin.
    EXPECT_EQ(hits[0].normal, Vector2(-1.0f, 0.0f));
    EXPECT_EQ(hits[0].point, Vector2(0.0f, 0.0f));
    EXPECT_EQ(hits[1].collider, ahead);
    EXPECT_NEAR(hits[1].fraction, 0.4f, 1e-5f);
    EXPECT_NEAR(hits[1].distance, 4.0f, 1e-4f);
    EXPECT_EQ(hits[1].normal, Vector2(-1.0f, 0.0f));

    SetStartInside(false);
    hits = Ray(Vector2(0.0f, 0.0f), Vector2(1.0f, 0.0f), 10.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, ahead);
    // The override asks for it whatever the options say.
    EXPECT_EQ(Ray(Vector2(0.0f, 0.0f), Vector2(1.0f, 0.0f), 10.0f, true).size(), 2u);
    // A ray without length is not cast, but still reports where it starts.
    hits = Ray(Vector2(0.0f, 0.0f), Vector2(0.0f, 0.0f), 10.0f, true);
    ASSERT_EQ(hits.size(), 1u);
    // With no direction to reverse, the normal stays zero.
    EXPECT_EQ(hits[0].normal, Vector2(0.0f, 0.0f));
}

TEST_F(Physics2DQueriesTest, RaysGiveOneHitPerColliderSortedByFraction)
{
    SetStartInside(false);
    TestCluster2D* cluster = Cluster(Vector3(3.0f, 0.0f, 0.0f)); // circles at x = 3, 4, 5
    ASSERT_EQ(cluster->fixtures.size(), 3u);
    // Made out of order along the ray, so the order of the hits cannot come from the order of
    // creation.
    BoxCollider2D* far = Box(Vector3(9.0f, 0.0f, 0.0f));
    BoxCollider2D* near = Box(Vector3(1.0f, 0.0f, 0.0f));
    TestChain2D* chain = Chain({Vector2(7.0f, -1.0f), Vector2(7.0f, 0.5f), Vector2(7.0f, 2.0f)});

    // The ray meets the box at 0.5, the cluster at 2.5, the chain at 7 and the far box at 8.5.
    // Starting from -1 with length 20, the fractions are 0.075, 0.175, 0.4 and 0.475. The
    // cluster's other two circles are crossed as well but add no hits.
    const auto hits = Ray(Vector2(-1.0f, 0.0f), Vector2(1.0f, 0.0f), 20.0f);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].collider, near);
    EXPECT_EQ(hits[1].collider, cluster);
    EXPECT_NEAR(hits[1].point.x, 2.5f, 1e-4f); // the nearest circle's face
    EXPECT_EQ(hits[2].collider, chain);
    EXPECT_EQ(hits[3].collider, far);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_LT(hits[i - 1].fraction, hits[i].fraction);

    // Segments between two points.
    DynamicArray<QueryHit2D> segment(MemoryCategory::Temporary);
    Module()->SegmentCastMulti(Vector2(-1.0f, 0.0f), Vector2(3.0f, 0.0f), kAll, -kNoBreakLimit2D, kNoBreakLimit2D,
                               nullptr, false, segment);
    ASSERT_EQ(segment.size(), 2u);
    // The segment is 4 long and the first face lies 1.5 from its start: 1.5 / 4 = 0.375. It ends
    // at x = 3, inside the cluster's first circle, so the chain is out of reach.
    EXPECT_NEAR(segment[0].fraction, 0.375f, 1e-5f);
    QueryHit2D one[2];
    // Four colliders lie on this ray but there is room for two, and the two kept are the nearest.
    // A capacity of 0 gives 0 even though a pointer is passed.
    EXPECT_EQ(Module()->RaycastInto(Vector2(-1.0f, 0.0f), Vector2(1.0f, 0.0f), 20.0f, kAll, -kNoBreakLimit2D,
                                    kNoBreakLimit2D, nullptr, false, one, 2),
              2);
    EXPECT_EQ(one[1].collider, cluster);
    EXPECT_EQ(Module()->RaycastInto(Vector2(-1.0f, 0.0f), Vector2(1.0f, 0.0f), 20.0f, kAll, -kNoBreakLimit2D,
                                    kNoBreakLimit2D, nullptr, false, one, 0),
              0);
}

// A collider's own ray always reports the colliders its origin lies in, the
// world's start-inside setting aside; the collider itself is left out.
TEST_F(Physics2DQueriesTest, AColliderRayReportsWhatItsOriginLiesInWhateverTheSetting)
{
    SetStartInside(false);
    BoxCollider2D* self = Box(Vector3(0.0f, 0.0f, 0.0f));
    BoxCollider2D* around = Box(Vector3(0.0f, 0.0f, 0.0f), Vector2(4.0f, 4.0f));
    QueryHit2D hits[4];
    // The ray ends at x = 1, still inside the larger box that reaches to 2, so it crosses no
    // outline of it. The single hit can come from the origin alone.
    ASSERT_EQ(self->Raycast(Vector2(1.0f, 0.0f), 1.0f, kAll, -kNoBreakLimit2D, kNoBreakLimit2D, hits, 4), 1);
    EXPECT_EQ(hits[0].collider, around);
    EXPECT_EQ(hits[0].fraction, 0.0f);
}

// Long hit lists take another sorting path: a row of 300 boxes made out of order.
TEST_F(Physics2DQueriesTest, LongRaysSortEveryHit)
{
    SetStartInside(false);
    std::vector<BoxCollider2D*> row(300);
    for (int i = 0; i < 300; ++i)
    {
        // 7 and 300 share no factor, so this visits each place from 0 to 299 once: i = 42 gives
        // 294 and i = 43 gives 1.
        const int at = (i * 7) % 300;
        row[at] = Box(Vector3(float(at), 0.0f, 0.0f), Vector2(0.5f, 0.5f));
    }
    const auto hits = Ray(Vector2(-1.0f, 0.1f), Vector2(1.0f, 0.0f), 400.0f);
    ASSERT_EQ(hits.size(), 300u);
    for (int i = 0; i < 300; ++i)
    {
        EXPECT_EQ(hits[i].collider, row[i]) << i;
        // Boxes are 0.5 wide, so the box at i has its near face at i - 0.25. The gaps between the
        // boxes keep the fractions distinct.
        EXPECT_NEAR(hits[i].point.x, float(i) - 0.25f, 1e-3f);
    }
}

TEST_F(Physics2DQueriesTest, UnboundedRaysScaleFractionsAndNonFiniteEndsFallBack)
{
    SetStartInside(false);
    Box(Vector3(10.0f, 0.0f, 0.0f), Vector2(2.0f, 2.0f));
    // `kNoBreakLimit2D` as the distance means unbounded. The ray is then cast `kLargeValue2D` long
    // and its fraction scaled up, while the distance stays in world units: 9, to the face of the
    // box.
    auto hits = Ray(Vector2(0.0f, 0.0f), Vector2(1.0f, 0.0f), kNoBreakLimit2D);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].fraction, 9.0f / kLargeValue2D * kUnboundedFractionScale2D, 1e-2f);
    EXPECT_NEAR(hits[0].distance, 9.0f, 1e-2f);
    // An infinite distance is no unbounded cast: the fallback end, fractions as they are.
    hits = Ray(Vector2(0.0f, 0.0f), Vector2(1.0f, 0.0f), INFINITY);
    ASSERT_EQ(hits.size(), 1u);
    // From the fraction one can read the length used: the fallback end lies
    // `kUnboundedFractionScale2D` away, and no scaling follows.
    EXPECT_NEAR(hits[0].fraction, 9.0f / kUnboundedFractionScale2D, 1e-6f);
    // Nothing to cast from a point that is not a number.
    EXPECT_TRUE(Ray(Vector2(NAN, 0.0f), Vector2(1.0f, 0.0f), 5.0f, true).empty());
}

// A vertical capsule of width 1 and height 3: caps of radius 0.5 about
// (0, +-1). Every query meets the true capsule, rounded ends included.
TEST_F(Physics2DQueriesTest, CapsulesAnswerAsTrueCapsulesInEveryQuery)
{
    SetStartInside(false);
    CapsuleCollider2D* capsule = Capsule(Vector3(), Vector2(1.0f, 3.0f), kCapsuleVertical);
    ASSERT_EQ(capsule->fixtures.size(), 1u);

    // A ray that only grazes the top cap: its rounded edge at x = -0.4.
    auto hits = Ray(Vector2(-5.0f, 1.3f), Vector2(1.0f, 0.0f), 10.0f);
    // At y = 1.3 the ray is 0.3 above the cap's centre, so it meets the edge at x = -sqrt(0.25 -
    // 0.09) = -0.4. The normal is that offset over the radius, (-0.4, 0.3) / 0.5. A ray at 1.51
    // passes just over the top at 1.5.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].point.x, -0.4f, 1e-4f);
    EXPECT_NEAR(hits[0].normal.x, -0.8f, 1e-4f);
    EXPECT_NEAR(hits[0].normal.y, 0.6f, 1e-4f);
    EXPECT_TRUE(Ray(Vector2(-5.0f, 1.51f), Vector2(1.0f, 0.0f), 10.0f).empty());
    // The side.
    hits = Ray(Vector2(-5.0f, 0.2f), Vector2(1.0f, 0.0f), 10.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].point.x, -0.5f, 1e-4f);

    // The telling case is (0.45, 1.3): it is within the capsule's bounding box, but 0.54 from the
    // cap's centre and so outside. (0.35, 1.3) is 0.46 away and inside.
    struct PointCase
    {
        Vector2 p;
        bool inside;
    } points[] = {{{0.35f, 1.3f}, true}, {{0.45f, 1.3f}, false}, {{0.45f, 0.0f}, true}, {{0.0f, 1.49f}, true},
                  {{0.0f, 1.52f}, false}};
    for (const PointCase& c : points)
    {
        EXPECT_EQ(OverlapPoints(c.p).size(), c.inside ? 1u : 0u) << c.p.x << ", " << c.p.y;
        EXPECT_EQ(capsule->OverlapPoint(c.p), c.inside);
        // Through the 3D ray along z and the segment lanes.
        QueryHit2D hit;
        // The ray runs along z from -5 to 5 and passes the capsule's depth of 0 at the same x and
        // y, so it must give the same answer as the point tests.
        EXPECT_EQ(Module()->RaycastFirstHit3D(Vector3(c.p.x, c.p.y, -5.0f), Vector3(0.0f, 0.0f, 1.0f), 10.0f, kAll,
                                              &hit),
                  c.inside);
    }
    // One record holds four segments side by side, and the count passed below is of records, not
    // of segments. Zeroed so that the hit flags start clear.
    SegmentLanes2D lanes = {};
    // Lane 0 ends at x = -0.35, just past the edge at -0.4. Lane 1 runs from 0.35 to 0.36, wholly
    // inside, so it crosses no outline. Lane 2 is 0.1 above the top and lane 3 stops 0.1 before
    // the side.
    const float x0[4] = {-5.0f, 0.35f, -5.0f, -5.0f}, y0[4] = {1.3f, 1.3f, 1.6f, 0.0f};
    const float x1[4] = {-0.35f, 0.36f, 5.0f, -0.6f};
    for (int i = 0; i < 4; ++i)
    {
        lanes.startX[i] = x0[i];
        lanes.startY[i] = y0[i];
        lanes.endX[i] = x1[i];
        lanes.endY[i] = y0[i];
    }
    // The null entry shows that gaps in the list are passed over.
    Collider2D* list[] = {nullptr, capsule};
    Module()->RaycastSegmentsAgainstColliders(&lanes, 1, list, 2);
    EXPECT_EQ(lanes.hit[0], 1); // crosses the rounded end
    EXPECT_EQ(lanes.hit[1], 1); // starts inside it
    EXPECT_EQ(lanes.hit[2], 0); // passes above
    EXPECT_EQ(lanes.hit[3], 0); // stops short of the side

    // A small circle cast passing over the side meets the cap where the centres
    // are 0.6 apart (the library stops a little inside: 3 slops along the normal).
    hits = CircleCast(Vector2(-5.0f, 1.3f), 0.1f, Vector2(1.0f, 0.0f), 10.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].centroid.x, -std::sqrt(0.36f - 0.09f), 0.03f);
    // The contact lies on the line between the centres, 0.3 up over a length of 0.6. Going 0.5
    // along it from the cap's centre at y = 1 gives 1.25, and 0.3 / 0.6 gives the normal's y of
    // 0.5.
    EXPECT_NEAR(hits[0].point.y, 1.0f + 0.3f / 0.6f * 0.5f, kNear);
    EXPECT_NEAR(hits[0].normal.y, 0.5f, 0.05f);
    // The two radii reach 0.6 above the cap's centre, so to y = 1.6; a cast at 1.62 misses.
    EXPECT_TRUE(CircleCast(Vector2(-5.0f, 1.62f), 0.1f, Vector2(1.0f, 0.0f), 10.0f).empty());
    // Overlaps near the cap.
    EXPECT_EQ(Module()->OverlapCircle(Vector2(0.38f, 1.38f), 0.05f, kAll, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr),
              capsule);
    EXPECT_EQ(Module()->OverlapCircle(Vector2(0.45f, 1.45f), 0.05f, kAll, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr),
              nullptr);
}

TEST_F(Physics2DQueriesTest, ThreeDRaysMeetCollidersAtTheirDepths)
{
    BoxCollider2D* mid = Box(Vector3(0.0f, 0.0f, 0.0f));
    BoxCollider2D* back = Box(Vector3(0.0f, 0.0f, 2.0f));
    BoxCollider2D* front = Box(Vector3(0.0f, 0.0f, -1.0f));
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);

    // A ray that stays at one depth meets no collider, even though this one runs straight through
    // the box at depth 0. Depth planes are what these queries cross.
    EXPECT_EQ(Module()->RayIntersectionMulti(Vector3(-5.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), 10.0f, kAll,
                                             nullptr, hits),
              0);
    // The direction has length 2, yet t is counted in world units: from z = -10 the box at depth
    // -1 is 9 away and the one at depth 2 is 12 away.
    ASSERT_EQ(Module()->RayIntersectionMulti(Vector3(0.1f, 0.1f, -10.0f), Vector3(0.0f, 0.0f, 2.0f),
                                             kNoBreakLimit2D, kAll, nullptr, hits),
              3);
    EXPECT_EQ(hits[0].collider, front);
    EXPECT_EQ(hits[1].collider, mid);
    EXPECT_EQ(hits[2].collider, back);
    // Unbounded: t itself; the distance carries the same value.
    EXPECT_NEAR(hits[0].fraction, 9.0f, 1e-4f);
    EXPECT_NEAR(hits[2].distance, 12.0f, 1e-4f);

    // Emptied before the list is used again, so that index 0 is the first hit of the next query.
    hits.ResizeUninitialized(0);
    ASSERT_EQ(Module()->RayIntersectionMulti(Vector3(0.1f, 0.1f, 10.0f), Vector3(0.0f, 0.0f, -1.0f), 20.0f, kAll,
                                             nullptr, hits),
              3);
    // The order follows the ray, not the depth value. Coming from z = 10 the box at depth 2 is
    // first, 8 away, or 0.4 of the 20 allowed.
    EXPECT_EQ(hits[0].collider, back);
    EXPECT_EQ(hits[2].collider, front);
    // Bounded: t over the distance, in both fields.
    EXPECT_NEAR(hits[0].fraction, 8.0f / 20.0f, 1e-5f);
    EXPECT_NEAR(hits[0].distance, 8.0f / 20.0f, 1e-5f);
    EXPECT_EQ(hits[0].point, Vector2(0.1f, 0.1f));

    // A slanted ray crosses the 2D projection of a collider whose depth it meets elsewhere.
    BoxCollider2D* slantTarget = Box(Vector3(10.0f, 0.0f, 5.0f));
    Box(Vector3(5.0f, 0.0f, 5.0f));
    hits.ResizeUninitialized(0);
    ASSERT_EQ(Module()->RayIntersectionMulti(Vector3(0.0f, 0.0f, -5.0f), Vector3(1.0f, 0.0f, 1.0f), kNoBreakLimit2D,
                                             kAll, nullptr, hits),
              1);
    EXPECT_EQ(hits[0].collider, slantTarget);
    EXPECT_NEAR(hits[0].point.x, 10.0f, 1e-3f);

    QueryHit2D one;
    EXPECT_TRUE(Module()->RaycastFirstHit3D(Vector3(0.1f, 0.1f, -10.0f), Vector3(0.0f, 0.0f, 1.0f), 30.0f, kAll,
                                            &one));
    EXPECT_EQ(one.collider, front);
    EXPECT_FALSE(Module()->RaycastFirstHit3D(Vector3(30.0f, 0.1f, -10.0f), Vector3(0.0f, 0.0f, 1.0f), 30.0f, kAll,
                                             &one));
}

TEST_F(Physics2DQueriesTest, OverlapsFindEachColliderOnceInDepthOrder)
{
    BoxCollider2D* b2 = Box(Vector3(0.0f, 0.0f, 2.0f));
    BoxCollider2D* bm1 = Box(Vector3(0.0f, 0.0f, -1.0f));
    BoxCollider2D* b0 = Box(Vector3(0.0f, 0.0f, 0.0f));
    // Made in the order 2, -1, 0 and returned by rising depth. The single form gives the first of
    // that order, the lowest depth.
    EXPECT_EQ(OverlapPoints(Vector2(0.2f, 0.2f)), (std::vector<Collider2D*>{bm1, b0, b2}));
    EXPECT_EQ(Module()->OverlapPoint(Vector2(0.2f, 0.2f), kAll, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr), bm1);
    EXPECT_EQ(Module()->OverlapPoint(Vector2(3.0f, 0.2f), kAll, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr), nullptr);

    // A circle too small to count is a point: a point just off the box is outside it.
    const Vector2 offBox(0.505f, 0.0f);
    // The point is 0.005 beyond the box's edge at 0.5. Half the limiting radius falls back to an
    // exact point test and misses, while a radius of 0.01 bridges the gap.
    EXPECT_EQ(Module()->OverlapCircle(offBox, kPointQueryRadius2D * 0.5f, kAll, -kNoBreakLimit2D, kNoBreakLimit2D,
                                      nullptr),
              nullptr);
    EXPECT_EQ(Module()->OverlapCircle(offBox, 0.01f, kAll, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr), bm1);

    // A collider of several fixtures, and a chain, are reported once each.
    TestCluster2D* cluster = Cluster(Vector3(10.0f, 0.0f, 0.0f));
    TestChain2D* chain = Chain({Vector2(9.0f, 1.0f), Vector2(11.0f, 1.0f), Vector2(13.0f, 1.0f)});
    DynamicArray<Collider2D*> found(MemoryCategory::Temporary);
    // The box spans x from 8 to 14 and y from -0.1 to 1.1, so it touches all three circles and
    // both edges. The result is still two colliders, one entry each.
    EXPECT_EQ(Module()->OverlapBoxMulti(Vector2(11.0f, 0.5f), Vector2(6.0f, 1.2f), 0.0f, kAll, -kNoBreakLimit2D,
                                        kNoBreakLimit2D, nullptr, found),
              2);
    EXPECT_EQ(std::count(found.begin(), found.end(), cluster), 1);
    EXPECT_EQ(std::count(found.begin(), found.end(), chain), 1);
    // Upright a tall box reaches the chain; turned a quarter it does not.
    found.ResizeUninitialized(0);
    // Upright the box reaches from y = -0.8 to 1.2 and crosses the chain at y = 1. Turned by 90
    // degrees its top is at 0.45, which leaves the cluster. The angle is in degrees.
    EXPECT_EQ(Module()->OverlapBoxMulti(Vector2(11.0f, 0.2f), Vector2(0.5f, 2.0f), 0.0f, kAll, -kNoBreakLimit2D,
                                        kNoBreakLimit2D, nullptr, found),
              2);
    found.ResizeUninitialized(0);
    EXPECT_EQ(Module()->OverlapBoxMulti(Vector2(11.0f, 0.2f), Vector2(0.5f, 2.0f), 90.0f, kAll, -kNoBreakLimit2D,
                                        kNoBreakLimit2D, nullptr, found),
              1);
    EXPECT_EQ(found[0], cluster);
}

TEST_F(Physics2DQueriesTest, AHorizontalCapsuleOverlapCoversItsBox)
{
    struct Case
    {
        Vector2 at;
        // The capsule has caps of radius 0.5 about (+-1.5, 0). The point (1.85, 0.45) is inside
        // the 4 by 1 box but 0.57 from the cap's centre, so it must be missed, while (1.4, 0.45)
        // is above the straight part and is met.
        bool met;
    } cases[] = {{{1.9f, 0.0f}, true},  {{-1.9f, 0.0f}, true},  {{2.1f, 0.0f}, false},  {{0.0f, 0.45f}, true},
                 {{0.0f, -0.45f}, true}, {{0.0f, 0.6f}, false}, {{1.85f, 0.45f}, false}, {{1.4f, 0.45f}, true}};
    std::vector<CircleCollider2D*> dots;
    // Dots of radius 0.01 turn each point into a collider; `dots` and `cases` share their index.
    for (const Case& c : cases)
        dots.push_back(Circle(Vector3(c.at.x, c.at.y, 0.0f), 0.01f));
    DynamicArray<Collider2D*> found(MemoryCategory::Temporary);
    Module()->OverlapCapsuleMulti(Vector2(0.0f, 0.0f), Vector2(4.0f, 1.0f), kCapsuleHorizontal, 0.0f, kAll,
                                  -kNoBreakLimit2D, kNoBreakLimit2D, nullptr, found);
    for (size_t i = 0; i < dots.size(); ++i)
        EXPECT_EQ(std::count(found.begin(), found.end(), dots[i]), cases[i].met ? 1 : 0)
            << cases[i].at.x << ", " << cases[i].at.y;
    // The vertical capsule of the same box turned a quarter covers the same ground.
    found.ResizeUninitialized(0);
    Module()->OverlapCapsuleMulti(Vector2(0.0f, 0.0f), Vector2(1.0f, 4.0f), kCapsuleVertical, 90.0f, kAll,
                                  -kNoBreakLimit2D, kNoBreakLimit2D, nullptr, found);
    for (size_t i = 0; i < dots.size(); ++i)
        EXPECT_EQ(std::count(found.begin(), found.end(), dots[i]), cases[i].met ? 1 : 0);
}

TEST_F(Physics2DQueriesTest, ABoxCastStartingInsideAWallFollowsTheStartInsideRule)
{
    // The cast box starts at x = 0.3 and spans -0.2 to 0.8, while the wall ends at 0.5, so the two
    // overlap from the start.
    BoxCollider2D* wall = Box(Vector3(0.0f, 0.0f, 0.0f), Vector2(1.0f, 4.0f));
    BoxCollider2D* farWall = Box(Vector3(6.0f, 0.0f, 0.0f), Vector2(1.0f, 4.0f));
    auto cast = [&] {
        DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
        Module()->BoxCastMulti(Vector2(0.3f, 0.0f), Vector2(1.0f, 1.0f), 0.0f, Vector2(1.0f, 0.0f), 10.0f, kAll,
                               -kNoBreakLimit2D, kNoBreakLimit2D, nullptr, false, hits);
        return std::vector<QueryHit2D>(hits.begin(), hits.end());
    };
    SetStartInside(false);
    // With the option off the wall is left out altogether, not reported at some later point of the
    // cast. With it on the wall comes first at fraction 0, with the centroid where the cast began.
    auto hits = cast();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, farWall);
    SetStartInside(true);
    hits = cast();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider, wall);
    EXPECT_EQ(hits[0].fraction, 0.0f);
    EXPECT_EQ(hits[0].centroid, Vector2(0.3f, 0.0f));
    EXPECT_EQ(hits[1].collider, farWall);
}

TEST_F(Physics2DQueriesTest, CastHitsKeepTheEarliestPerColliderWithNormalsTowardTheCast)
{
    SetStartInside(false);
    TestCluster2D* cluster = Cluster(Vector3(3.0f, 0.0f, 0.0f));
    BoxCollider2D* wall = Box(Vector3(10.0f, 0.0f, 0.0f), Vector2(2.0f, 2.0f));
    BoxCollider2D* below = Box(Vector3(1.0f, -3.0f, 0.0f), Vector2(20.0f, 1.0f));

    auto hits = CircleCast(Vector2(0.0f, 0.0f), 0.25f, Vector2(1.0f, 0.0f), 20.0f);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider, cluster);
    // The circle stops one radius before the cluster's face: 2.5 - 0.25 = 2.25. `centroid` is the
    // centre of the moving shape at contact and `point` is where the surfaces meet, at 2.5.
    EXPECT_NEAR(hits[0].centroid.x, 2.25f, kNear);
    EXPECT_NEAR(hits[0].distance, 2.25f, kNear);
    EXPECT_NEAR(hits[0].fraction, 2.25f / 20.0f, 1e-3f);
    EXPECT_NEAR(hits[0].normal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(hits[0].point.x, 2.5f, kNear);
    EXPECT_EQ(hits[1].collider, wall);
    EXPECT_NEAR(hits[1].normal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(hits[1].point.x, 9.0f, kNear);

    // Falling onto the floor: the normal points up, toward the cast.
    hits = CircleCast(Vector2(-5.0f, 0.0f), 0.25f, Vector2(0.0f, -1.0f), 10.0f);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].collider, below);
    EXPECT_NEAR(hits[0].normal.y, 1.0f, 1e-4f);
    // The floor's top is at -2.5, and the circle's centre comes to rest 0.25 above it.
    EXPECT_NEAR(hits[0].centroid.y, -2.25f, kNear);

    // A box meeting the wall face to face: two points at one depth give their midpoint.
    DynamicArray<QueryHit2D> boxHits(MemoryCategory::Temporary);
    Module()->BoxCastMulti(Vector2(6.0f, 0.7f), Vector2(1.0f, 1.0f), 0.0f, Vector2(1.0f, 0.0f), 5.0f, kAll,
                           -kNoBreakLimit2D, kNoBreakLimit2D, nullptr, false, boxHits);
    ASSERT_EQ(boxHits.size(), 1u);
    EXPECT_NEAR(boxHits[0].point.x, 9.0f, kNear);
    // The box covers y from 0.2 to 1.2 and the wall ends at 1, so the faces share 0.2 to 1, whose
    // middle is 0.6.
    EXPECT_NEAR(boxHits[0].point.y, 0.6f, kNear);
    EXPECT_NEAR(boxHits[0].centroid.x, 8.5f, kNear);
    // Turned, its leading corner meets the wall first: that corner is the point.
    boxHits.ResizeUninitialized(0);
    Module()->BoxCastMulti(Vector2(6.0f, 0.0f), Vector2(1.0f, 1.0f), 20.0f, Vector2(1.0f, 0.0f), 5.0f, kAll,
                           -kNoBreakLimit2D, kNoBreakLimit2D, nullptr, false, boxHits);
    ASSERT_EQ(boxHits.size(), 1u);
    const float c = std::cos(20.0f * b2_pi / 180.0f), s = std::sin(20.0f * b2_pi / 180.0f);
    // The leading corner is the lower right one, (0.5, -0.5) turned by 20 degrees: x = 0.5(c + s),
    // about 0.64, and y = 0.5s - 0.5c, about -0.30. The centre therefore stops 0.64 before the
    // wall's face at 9.
    EXPECT_NEAR(boxHits[0].point.y, 0.5f * s - 0.5f * c, kNear);
    EXPECT_NEAR(boxHits[0].centroid.x, 9.0f - 0.5f * (c + s), kNear);

    // A horizontal capsule cast (4 by 1) reaches 2 to each side of its centre.
    DynamicArray<QueryHit2D> capsuleHits(MemoryCategory::Temporary);
    Module()->CapsuleCastMulti(Vector2(4.0f, 3.0f), Vector2(4.0f, 1.0f), kCapsuleHorizontal, 0.0f,
                               Vector2(1.0f, 0.0f), 5.0f, kAll, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr, false,
                               capsuleHits);
    EXPECT_EQ(capsuleHits.size(), 0u); // passes above the wall (top at 1)
    Module()->CapsuleCastMulti(Vector2(4.0f, 1.4f), Vector2(4.0f, 1.0f), kCapsuleHorizontal, 0.0f,
                               Vector2(1.0f, 0.0f), 5.0f, kAll, -kNoBreakLimit2D, kNoBreakLimit2D, nullptr, false,
                               capsuleHits);
    ASSERT_EQ(capsuleHits.size(), 1u);
    // The leading cap's centre is 1.5 ahead of the capsule's and 0.4 above the wall's corner at
    // (9, 1). With radius 0.5 it touches that corner when it is sqrt(0.25 - 0.16) = 0.3 before it,
    // so the capsule's centre is at 7.2.
    EXPECT_NEAR(capsuleHits[0].centroid.x, 9.0f - 1.5f - std::sqrt(0.25f - 0.16f), kNear);
}

TEST_F(Physics2DQueriesTest, CastFormsRefuseDegenerateShapesAndScaleUnboundedFractions)
{
    Box(Vector3(10.0f, 0.0f, 0.0f), Vector2(2.0f, 2.0f));
    const float inf = kNoBreakLimit2D;
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
    // A size equal to `kMinimumMass2D` is already refused, and for the box and the capsule one
    // such side is enough. All three casts would otherwise meet the box at x = 9.
    EXPECT_EQ(Module()->CircleCastMulti(Vector2(), kMinimumMass2D, Vector2(1.0f, 0.0f), 20.0f, kAll, -inf, inf,
                                        nullptr, false, hits),
              0);
    EXPECT_EQ(Module()->BoxCastMulti(Vector2(), Vector2(1.0f, kMinimumMass2D), 0.0f, Vector2(1.0f, 0.0f), 20.0f,
                                     kAll, -inf, inf, nullptr, false, hits),
              0);
    EXPECT_EQ(Module()->CapsuleCastMulti(Vector2(), Vector2(kMinimumMass2D, 1.0f), 0, 0.0f, Vector2(1.0f, 0.0f),
                                         20.0f, kAll, -inf, inf, nullptr, false, hits),
              0);
    QueryHit2D one;
    EXPECT_EQ(Module()->CircleCastInto(Vector2(), 0.5f, Vector2(1.0f, 0.0f), 20.0f, kAll, -inf, inf, nullptr, false,
                                       &one, 0),
              0);
    // The direction is normalised here as well: the centre travels 8.5 to touch the face at 9,
    // which is 0.425 of 20. A direction of length 2 kept as it is would halve that.
    EXPECT_EQ(Module()->CircleCastInto(Vector2(), 0.5f, Vector2(2.0f, 0.0f), 20.0f, kAll, -inf, inf, nullptr, false,
                                       &one, 1),
              1);
    EXPECT_NEAR(one.fraction, 8.5f / 20.0f, 1e-3f);
    EXPECT_EQ(Module()->CircleCastInto(Vector2(), 0.5f, Vector2(1.0f, 0.0f), inf, kAll, -inf, inf, nullptr, false,
                                       &one, 1),
              1);
    EXPECT_NEAR(one.fraction, 8.5f / kLargeValue2D * kUnboundedFractionScale2D, 1e-2f);
    EXPECT_NEAR(one.distance, 8.5f, 1e-2f);
    // Not a number anywhere: nothing is cast.
    EXPECT_EQ(Module()->CircleCastMulti(Vector2(NAN, 0.0f), 0.5f, Vector2(1.0f, 0.0f), 20.0f, kAll, -inf, inf,
                                        nullptr, false, hits),
              0);
}

TEST_F(Physics2DQueriesTest, ColliderCastsLeaveOutThemselvesAndOptionallyTheirBody)
{
    SetStartInside(false);
    Entity* carrier = MakeEntity(nullptr, Vector3(0.0f, 0.0f, 0.0f));
    Add<Body2D>(carrier, [](Body2D* b) { b->motionType = kMotionKinematic; });
    BoxCollider2D* own = Add<BoxCollider2D>(carrier);
    BoxCollider2D* sibling = Box(Vector3(3.0f, 0.0f, 0.0f), Vector2(1.0f, 1.0f), carrier);
    BoxCollider2D* wall = Box(Vector3(6.0f, 0.0f, 0.0f), Vector2(1.0f, 4.0f));
    QueryHit2D hits[4];

    // The collider's own shapes are cast from where it stands. The flag before `hits` says whether
    // the other colliders of its body are skipped: with false the sibling at 3 is found, with true
    // the wall alone.
    ASSERT_EQ(Module()->CastCollider(own, Vector2(1.0f, 0.0f), 10.0f, kAll, false, hits, 4), 2);
    EXPECT_EQ(hits[0].collider, sibling);
    EXPECT_EQ(hits[1].collider, wall);
    // The wall's face is at 5.5 and the moving box is 0.5 deep, so its centre stops at 5.
    EXPECT_NEAR(hits[1].centroid.x, 5.0f, kNear);
    EXPECT_NEAR(hits[1].normal.x, -1.0f, 1e-4f);
    ASSERT_EQ(Module()->CastCollider(own, Vector2(1.0f, 0.0f), 10.0f, kAll, true, hits, 4), 1);
    EXPECT_EQ(hits[0].collider, wall);
    EXPECT_EQ(Module()->CastCollider(own, Vector2(1.0f, 0.0f), 10.0f, kAll, true, hits, 0), 0);
    ASSERT_EQ(Module()->CastCollider(own, Vector2(1.0f, 0.0f), kNoBreakLimit2D, kAll, true, hits, 4), 1);
    EXPECT_NEAR(hits[0].fraction, 5.0f / kLargeValue2D * kUnboundedFractionScale2D, 2e-2f);

    // A chain casts each of its edges: the lower edge meets the low box, the upper the high one.
    TestChain2D* chain = Chain({Vector2(-20.0f, -5.0f), Vector2(-20.0f, -3.0f), Vector2(-19.0f, 3.0f)});
    BoxCollider2D* low = Box(Vector3(-15.0f, -4.0f, 0.0f));
    BoxCollider2D* high = Box(Vector3(-12.0f, 2.0f, 0.0f));
    ASSERT_EQ(Module()->CastCollider(chain, Vector2(1.0f, 0.0f), 10.0f, kAll, false, hits, 4), 2);
    EXPECT_EQ(hits[0].collider, low);
    // The lower edge stands at x = -20 and the low box begins at -15.5, which gives 4.5. The high
    // box lies above the whole of that edge, so finding it takes the second edge.
    EXPECT_NEAR(hits[0].distance, 4.5f, kNear);
    EXPECT_EQ(hits[1].collider, high);
    // Made without an entity and so without fixtures: there is no shape to cast and the count is
    // 0. It belongs to no entity, so it is destroyed by hand.
    auto* unbuilt = Make<BoxCollider2D>();
    EXPECT_EQ(Module()->CastCollider(unbuilt, Vector2(1.0f, 0.0f), 20.0f, kAll, false, hits, 4), 0);
    DestroyObjectWithChecks(unbuilt, true);
}

TEST_F(Physics2DQueriesTest, ModuleServicesNameEntitiesCollectCollidersAndCollideParticles)
{
    Entity* parent = MakeEntity(nullptr, Vector3(5.0f, 0.0f, 0.0f));
    Body2D* body = Add<Body2D>(parent, [](Body2D* b) { b->motionType = kMotionKinematic; });
    // The collider is on a child of the entity with the body. A hit on it therefore names
    // `parent`, the body's entity, whereas a collider without a body names its own.
    BoxCollider2D* onBody = Box(Vector3(5.0f, 0.0f, 0.0f), Vector2(2.0f, 2.0f), parent);
    BoxCollider2D* loose = Box(Vector3(-5.0f, 0.0f, 0.0f), Vector2(2.0f, 2.0f));

    QueryHit2D hit;
    EXPECT_EQ(Module()->GetHitEntity(hit), nullptr);
    hit.collider = onBody;
    EXPECT_EQ(Module()->GetHitEntity(hit), parent);
    hit.collider = loose;
    EXPECT_EQ(Module()->GetHitEntity(hit), loose->GetEntity());

    Entity* bare = MakeEntity();
    Entity* gone = MakeEntity();
    // Read before the entity is destroyed, as the pointer cannot be used after that.
    const InstanceId goneId = gone->GetInstanceId();
    DestroyEntityWithComponents(gone);
    // A mix of an entity with a collider, a destroyed one, one without colliders, the id 0 and a
    // collider's own id. The ids that lead to no collider leave no gaps: the two found are packed
    // at the front in the order given.
    const int32_t ids[] = {loose->GetEntity()->GetInstanceId(), goneId, bare->GetInstanceId(), 0,
                           onBody->GetInstanceId()};
    Collider2D* collected[5] = {};
    EXPECT_EQ(Module()->CollectColliders(ids, collected, 5), 2);
    EXPECT_EQ(collected[0], loose);
    EXPECT_EQ(collected[1], onBody);

    // Lanes 0 and 1 fly into the colliders, lane 2 misses, lane 3 is past the count.
    ParticleSegments2D record = {};
    // Lane 3 is a copy of lane 0 and would hit as well, so a third collision would mean that the
    // count of 3 was ignored.
    const float sx[4] = {0.0f, 0.0f, 0.0f, 0.0f}, ex[4] = {10.0f, -10.0f, 0.0f, 10.0f};
    const float ey[4] = {0.0f, 0.0f, 10.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        record.particleIndex[i] = i;
        record.startX[i] = sx[i];
        record.startY[i] = 0.0f;
        record.startZ[i] = 7.0f;
        record.endX[i] = ex[i];
        record.endY[i] = ey[i];
        record.radius[i] = 0.1f;
    }
    DynamicArray<ParticleCollision2D> collisions(MemoryCategory::Temporary);
    Module()->CollideParticles(&record, 3, collisions, kAll);
    ASSERT_EQ(collisions.size(), 2u);
    const ParticleCollision2D& first = collisions[0];
    EXPECT_EQ(first.particleIndex, 0);
    EXPECT_EQ(first.start, Vector3(0.0f, 0.0f, 7.0f));
    EXPECT_EQ(first.direction, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(first.normal.x, -1.0f, 1e-4f);
    EXPECT_EQ(first.normal.z, 0.0f);
    // The particle is set back from the face at x = 4 by its radius of 0.1 and by a small push.
    // Its depth of 7 is carried through, though the collider lies at depth 0.
    EXPECT_NEAR(first.position.x, 3.9f - kParticlePushOut2D, kNear);
    EXPECT_EQ(first.position.z, 7.0f);
    EXPECT_EQ(first.colliderId, onBody->GetInstanceId());
    EXPECT_EQ(first.bodyId, body->GetInstanceId());
    EXPECT_EQ(collisions[1].particleIndex, 1);
    EXPECT_EQ(collisions[1].colliderId, loose->GetInstanceId());
    // A collider without a body gives its own id in the body's place.
    EXPECT_EQ(collisions[1].bodyId, loose->GetInstanceId());
}

} // namespace
