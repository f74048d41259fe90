/*
 * Runs the physics manager's rays, casts, body sweeps and overlaps against small scenes whose
 * distances can be worked out by hand. The fixture's builders place static boxes or a body, the
 * tests query through the manager, and the hits are compared by collider, mostly as sets because
 * hit order is not relied on. Multi-hit queries return a reference to a list that the manager
 * reuses, so a result must be read before the next query of its kind. The last two tests turn hits
 * into texture coordinates.
 */
#include "BodyTestSupport.h"

#include "core/memory/Allocation.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/mesh/MeshSharedData.h"
#include "physics/PrimitiveColliders.h"
#include "physics/SceneQueries.h"
#include "physics/TerrainColliderSeam.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

namespace
{

constexpr uint32_t kAll = 0xFFFFFFFFu;
const Vector3 kRight(1, 0, 0);
const Vector3 kUp(0, 1, 0);

// Rises only while a test has CountAllocations installed as the observer.
int g_Allocations = 0;
void CountAllocations(uint32_t, MemoryCategory)
{
    ++g_Allocations;
}

class SceneQueriesTest : public BodyTest
{
protected:
    // A static box collider of the size at the position, on the layer.
    BoxCollider* StaticBox(const Vector3& position, const Vector3& size = Vector3(1, 1, 1), uint32_t layer = 0)
    {
        // Created inactive, so that layer and position are settled before the entity is activated
        // and the collider is added. The size is set last and goes to the collider already added.
        Entity* entity = MakeNode(nullptr, false);
        entity->SetLayer(layer);
        TransformOf(entity)->SetLocalPosition(position);
        entity->Activate();
        auto* box = Add<BoxCollider>(entity);
        box->SetSize(size);
        return box;
    }
    // A dynamic body at the position with one box collider.
    PhysicsBody* BodyWithBox(const Vector3& position, const Vector3& size, BoxCollider** boxOut = nullptr)
    {
        Entity* entity = MakeNode(nullptr, false);
        TransformOf(entity)->SetLocalPosition(position);
        entity->Activate();
        // The body comes before the box, so that the box joins it and does not become a static
        // collider. Gravity is off to keep the body where the test put it.
        auto* body = Add<PhysicsBody>(entity);
        body->SetUseGravity(false);
        auto* box = Add<BoxCollider>(entity);
        box->SetSize(size);
        if (boxOut)
            *boxOut = box;
        return body;
    }
    // A set hides repeated colliders, so tests that care about duplicates also check the list's
    // size.
    static std::set<Collider*> CollidersOf(const DynamicArray<QueryHit>& hits)
    {
        std::set<Collider*> out;
        for (const QueryHit& hit : hits)
            out.insert(hit.collider);
        return out;
    }
    static std::set<Collider*> SetOf(const DynamicArray<Collider*>& list)
    {
        return std::set<Collider*>(list.begin(), list.end());
    }
};

// A recording filter target for the callback overlap.
class RecordingOverlap final : public OverlapCallback
{
public:
    void OnCollider(Collider* collider) override { seen.push_back(collider); }
    std::vector<Collider*> seen;
};

TEST_F(SceneQueriesTest, TriggerModesAndCapsulePose)
{
    // FromSettings hands the decision to the setting, while Exclude and Include ignore it. Values
    // outside the enumeration, here 7 and -1, behave like FromSettings.
    struct Case
    {
        QueryTriggerMode mode;
        bool setting;
        bool expected;
    };
    const Case cases[] = {
        {QueryTriggerMode::FromSettings, true, true},  {QueryTriggerMode::FromSettings, false, false},
        {QueryTriggerMode::Exclude, true, false},      {QueryTriggerMode::Include, false, true},
        {QueryTriggerMode(7), true, true},             {QueryTriggerMode(-1), false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveQueryTriggers(c.mode, c.setting), c.expected) << int(c.mode) << c.setting;

    // Along +Y: (0, -d.z, d.y, |d| + d.x) normalised turns +X onto +Y.
    PhysicsPose pose = MakeCapsuleQueryPose(Vector3(0, 0, 0), Vector3(0, 2, 0));
    // The pose sits halfway between the two end points.
    ExpectNear(pose.p, Vector3(0, 1, 0));
    // With d = (0, 2, 0) the formula gives (0, 0, 2, 2), and dividing by its length leaves
    // sqrt(0.5) in z and w, a quarter turn about Z.
    const float s = std::sqrt(0.5f);
    EXPECT_NEAR(pose.q.x, 0.0f, 1e-6f);
    EXPECT_NEAR(pose.q.y, 0.0f, 1e-6f);
    EXPECT_NEAR(pose.q.z, s, 1e-6f);
    EXPECT_NEAR(pose.q.w, s, 1e-6f);
    // Coinciding points and -X both take the half turn about Z.
    for (const Vector3& end : {Vector3(1, 1, 1), Vector3(-1, 1, 1)})
    {
        // In both cases the formula yields four zeros: d is zero, or |d| + d.x is 2 - 2 = 0.
        // Nothing is left to normalise, so a fixed rotation must stand in, and its values are
        // compared exactly.
        pose = MakeCapsuleQueryPose(Vector3(1, 1, 1), end);
        EXPECT_EQ(pose.q.x, 0.0f);
        EXPECT_EQ(pose.q.y, 0.0f);
        EXPECT_EQ(pose.q.z, 1.0f);
        EXPECT_EQ(pose.q.w, 0.0f);
    }
}

TEST_F(SceneQueriesTest, RaysSeeWhatThePreAndPostFiltersLetThrough)
{
    BoxCollider* box = StaticBox(Vector3(5, 0, 0));
    QueryHit hit;
    // From outside: the near face at distance 4.5.
    ASSERT_TRUE(m_Manager->Raycast(Vector3(0, 0, 0), kRight, 100.0f, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_EQ(hit.collider, box);
    // The box is centred at 5 with half size 0.5, so its near face lies at 4.5.
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    ExpectNear(hit.point, Vector3(4.5f, 0, 0), 1e-3f);
    ExpectNear(hit.normal, Vector3(-1, 0, 0), 1e-3f);
    // A box has no triangles to name, so the index is -1.
    EXPECT_EQ(hit.faceIndex, -1);
    // An infinite distance is cut to the largest float and still finds it.
    EXPECT_TRUE(m_Manager->Raycast(Vector3(0, 0, 0), kRight, INFINITY, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_TRUE(m_Manager->RaycastAny(Vector3(0, 0, 0), kRight, INFINITY, kAll, QueryTriggerMode::FromSettings));
    // Too short, and from inside the box: nothing.
    EXPECT_FALSE(m_Manager->RaycastAny(Vector3(0, 0, 0), kRight, 4.0f, kAll, QueryTriggerMode::FromSettings));
    // The ray starts inside the box, a contact at distance zero, which the filter run after the
    // hit test drops. The multi-hit form below must agree.
    EXPECT_FALSE(m_Manager->Raycast(Vector3(5, 0, 0), kRight, 100.0f, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_TRUE(m_Manager->RaycastMulti(Vector3(5, 0, 0), kRight, 100.0f, kAll, QueryTriggerMode::FromSettings)
                    .empty());

    // Layer 31 answers to bit 31 only.
    BoxCollider* high = StaticBox(Vector3(0, 5, 0), Vector3(1, 1, 1), 31);
    // The mask holds every bit but 31, so the box is filtered out by its layer alone; the next
    // query holds only that bit and finds it.
    EXPECT_FALSE(m_Manager->Raycast(Vector3(0, 0, 0), kUp, 100.0f, hit, ~(1u << 31), QueryTriggerMode::FromSettings));
    ASSERT_TRUE(m_Manager->Raycast(Vector3(0, 0, 0), kUp, 100.0f, hit, 1u << 31, QueryTriggerMode::FromSettings));
    EXPECT_EQ(hit.collider, high);
}

TEST_F(SceneQueriesTest, TriggersFollowTheModeAndBodiesWithCollisionsOffAreInvisible)
{
    BoxCollider* trigger = StaticBox(Vector3(5, 0, 0));
    trigger->SetIsTrigger(true);
    QueryHit hit;
    const Vector3 origin(0, 0, 0);
    // The setting matters only to FromSettings: the Exclude query below fails while the setting is
    // on, and the Include query further down succeeds while it is off.
    m_Manager->SetQueriesReportTriggers(true);
    EXPECT_TRUE(m_Manager->Raycast(origin, kRight, 100.0f, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_EQ(hit.collider, trigger);
    EXPECT_FALSE(m_Manager->Raycast(origin, kRight, 100.0f, hit, kAll, QueryTriggerMode::Exclude));
    m_Manager->SetQueriesReportTriggers(false);
    EXPECT_FALSE(m_Manager->Raycast(origin, kRight, 100.0f, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_FALSE(m_Manager->AnySphereOverlap(Vector3(5, 0, 0), 0.2f, kAll, QueryTriggerMode::FromSettings));
    EXPECT_TRUE(m_Manager->Raycast(origin, kRight, 100.0f, hit, kAll, QueryTriggerMode::Include));
    EXPECT_TRUE(m_Manager->AnySphereOverlap(Vector3(5, 0, 0), 0.2f, kAll, QueryTriggerMode::Include));

    BoxCollider* bodyBox = nullptr;
    PhysicsBody* body = BodyWithBox(Vector3(0, 5, 0), Vector3(1, 1, 1), &bodyBox);
    EXPECT_TRUE(m_Manager->Raycast(origin, kUp, 100.0f, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_EQ(hit.collider, bodyBox);
    // The box stays on the entity and enabled; switching the body's collisions off is enough to
    // hide it from rays and overlaps alike.
    body->SetCollisionsOn(false);
    EXPECT_FALSE(m_Manager->Raycast(origin, kUp, 100.0f, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_FALSE(m_Manager->AnyBoxOverlap(Vector3(0, 5, 0), Vector3(1, 1, 1), Quaternion::Identity(), kAll,
                                          QueryTriggerMode::FromSettings));
    EXPECT_TRUE(m_Manager->OverlapSphere(Vector3(0, 5, 0), 1.0f, kAll, QueryTriggerMode::FromSettings).empty());
}

TEST_F(SceneQueriesTest, MultiHitRaysAndArraysCollectEveryCollider)
{
    std::set<Collider*> stacked;
    for (int i = 0; i < 3; ++i)
        stacked.insert(StaticBox(Vector3(0, 2.0f + 2.0f * float(i), 0)));
    // The boxes stand at y = 2, 4 and 6, so the ray passes through all of them and none may hide
    // the next.
    const DynamicArray<QueryHit>& hits =
        m_Manager->RaycastMulti(Vector3(0, 0, 0), kUp, 100.0f, kAll, QueryTriggerMode::FromSettings);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(CollidersOf(hits), stacked);
    for (const QueryHit& hit : hits)
    {
        EXPECT_EQ(hit.faceIndex, -1);
        EXPECT_GT(hit.distance, 0.0f);
    }

    // Two more boxes, at y = 8 and 10, make five in the ray's path, more than the array below can
    // hold.
    for (int i = 0; i < 2; ++i)
        StaticBox(Vector3(0, 8.0f + 2.0f * float(i), 0));
    QueryHit array[2];
    EXPECT_EQ(m_Manager->RaycastIntoArray(Vector3(0, 0, 0), kUp, array, 2, 100.0f, kAll,
                                          QueryTriggerMode::FromSettings),
              2);
    EXPECT_NE(array[0].collider, nullptr);
    // The array must hold two different colliders, not one reported twice.
    EXPECT_NE(array[1].collider, array[0].collider);
    QueryHit untouched;
    // A marker no query would produce: with a capacity of zero the array must not be written at
    // all.
    untouched.distance = -7.0f;
    EXPECT_EQ(m_Manager->RaycastIntoArray(Vector3(0, 0, 0), kUp, &untouched, 0, 100.0f, kAll,
                                          QueryTriggerMode::FromSettings),
              0);
    EXPECT_EQ(untouched.distance, -7.0f);
}

TEST_F(SceneQueriesTest, ShapeCastsReportStartingContactsAtDistanceZero)
{
    // The wall's +X face is at x = 1 and the far box's near face at x = 9. The capsule's side
    // reaches from x = 1 to x = 2, so it touches the wall at the start and has 9 - 2 = 7 to
    // travel.
    BoxCollider* wall = StaticBox(Vector3(0, 0, 0), Vector3(2, 2, 2));
    BoxCollider* far = StaticBox(Vector3(10, 0, 0), Vector3(2, 2, 2));
    // A capsule along Y whose side touches the wall's +X face.
    const Vector3 p0(1.5f, -0.5f, 0), p1(1.5f, 0.5f, 0);
    const DynamicArray<QueryHit>& hits =
        m_Manager->CapsuleCastMulti(p0, p1, 0.5f, kRight, 100.0f, kAll, QueryTriggerMode::FromSettings);
    ASSERT_EQ(hits.size(), 2u);
    bool sawWall = false;
    for (const QueryHit& hit : hits)
    {
        EXPECT_EQ(hit.barycentricU, 0.0f);
        EXPECT_EQ(hit.barycentricV, 0.0f);
        if (hit.collider == wall)
        {
            sawWall = true;
            // A contact at the start has no travelled distance and no point of impact. Both are
            // reported as exact zeros, so callers must not take the point for a place on the
            // collider.
            EXPECT_EQ(hit.distance, 0.0f);
            ExpectNear(hit.point, Vector3(0, 0, 0), 0.0f);
        }
        else
        {
            EXPECT_EQ(hit.collider, far);
            EXPECT_NEAR(hit.distance, 7.0f, 1e-2f);
        }
    }
    EXPECT_TRUE(sawWall);
    // The single form post-filters the contact away and finds the far box.
    QueryHit hit;
    ASSERT_TRUE(m_Manager->CapsuleCast(p0, p1, 0.5f, kRight, 100.0f, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_EQ(hit.collider, far);
    EXPECT_NEAR(hit.distance, 7.0f, 1e-2f);
    ExpectNear(hit.normal, Vector3(-1, 0, 0), 1e-2f);
    // A capsule of coinciding points is a sphere: its cast meets the far box
    // 0.5 before the box's face.
    ASSERT_TRUE(m_Manager->CapsuleCast(Vector3(3, 0, 0), Vector3(3, 0, 0), 0.5f, kRight, 100.0f, hit, kAll,
                                       QueryTriggerMode::FromSettings));
    // The front starts at 3 + 0.5 and the face is at 9, which leaves 5.5. The box cast below has
    // the same reach along X and so the same distance.
    EXPECT_NEAR(hit.distance, 5.5f, 1e-2f);
    ASSERT_TRUE(m_Manager->BoxCast(Vector3(3, 0, 0), Vector3(0.5f, 0.5f, 0.5f), kRight, Quaternion::Identity(), 100.0f,
                                   hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_EQ(hit.collider, far);
    EXPECT_NEAR(hit.distance, 5.5f, 1e-2f);
    QueryHit array[1];
    EXPECT_EQ(m_Manager->BoxCastIntoArray(Vector3(3, 0, 0), Vector3(0.5f, 0.5f, 0.5f), kRight, array, 1,
                                          Quaternion::Identity(), 100.0f, kAll, QueryTriggerMode::FromSettings),
              1);
    EXPECT_EQ(array[0].collider, far);
}

TEST_F(SceneQueriesTest, BodySweepsSkipTheBodyAndWhatItAlreadyTouches)
{
    BoxCollider* wall = StaticBox(Vector3(0, 0, 0), Vector3(2, 2, 2));
    BoxCollider* far = StaticBox(Vector3(10, 0, 0), Vector3(2, 2, 2));
    // One box of the body touches the wall; a second sits beside it.
    BoxCollider* own = nullptr;
    PhysicsBody* body = BodyWithBox(Vector3(1.5f, 0, 0), Vector3(1, 1, 1), &own);
    Entity* child = MakeNode(body->GetEntity());
    // Three units along Z, the second box passes beside the far box on the way along +X and does
    // not shorten the sweep. It hangs on a child entity but belongs to the same body.
    TransformOf(child)->SetLocalPosition(Vector3(0, 0, 3));
    Add<BoxCollider>(child)->SetSize(Vector3(1, 1, 1));

    QueryHit hit;
    ASSERT_TRUE(m_Manager->SweepBody(body->GetActor(), kRight, INFINITY, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_EQ(hit.collider, far);
    // The body's first box spans x = 1 to 2, so 9 - 2 = 7 remain to the far box. The wall, touched
    // from the start, is left out although it is nearer.
    EXPECT_NEAR(hit.distance, 7.0f, 1e-2f);
    const DynamicArray<QueryHit>& hits =
        m_Manager->SweepBodyMulti(body->GetActor(), kRight, 100.0f, kAll, QueryTriggerMode::FromSettings);
    ASSERT_FALSE(hits.empty());
    for (const QueryHit& h : hits)
    {
        EXPECT_EQ(h.collider, far);
        EXPECT_GT(h.distance, 0.0f);
    }
    // Along +Z the first box sweeps towards the body's second one: never reported.
    EXPECT_TRUE(m_Manager->SweepBodyMulti(body->GetActor(), Vector3(0, 0, 1), 100.0f, kAll,
                                          QueryTriggerMode::FromSettings)
                    .empty());
    // The single form has to skip the body's own second box just as the multi-hit form does.
    EXPECT_FALSE(m_Manager->SweepBody(body->GetActor(), Vector3(0, 0, 1), 100.0f, hit, kAll,
                                      QueryTriggerMode::FromSettings));
    // Towards the wall only the wall lies ahead, and it is already touched.
    EXPECT_FALSE(m_Manager->SweepBody(body->GetActor(), Vector3(-1, 0, 0), 0.5f, hit, kAll,
                                      QueryTriggerMode::FromSettings));
    (void)wall;
    // A null actor is accepted: the single form reports no hit and the multi-hit form an empty
    // list.
    EXPECT_FALSE(m_Manager->SweepBody(nullptr, kRight, 10.0f, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_TRUE(m_Manager->SweepBodyMulti(nullptr, kRight, 10.0f, kAll, QueryTriggerMode::FromSettings).empty());
}

TEST_F(SceneQueriesTest, SweepBodyMultiKeepsAtMostABufferOfHits)
{
    // The boxes stand two units apart from x = 3 to x = 281, clear of the body and within the
    // sweep's 1000 units. Their number has to stay above kSceneQueryBufferSize, or the test would
    // no longer reach the limit; raise it along with that constant.
    for (int i = 0; i < 140; ++i)
        StaticBox(Vector3(3.0f + 2.0f * float(i), 0, 0));
    PhysicsBody* body = BodyWithBox(Vector3(0, 0, 0), Vector3(1, 1, 1));
    EXPECT_EQ(m_Manager->SweepBodyMulti(body->GetActor(), kRight, 1000.0f, kAll, QueryTriggerMode::FromSettings)
                  .size(),
              kSceneQueryBufferSize);
}

TEST_F(SceneQueriesTest, OverlapsListEachColliderOnceAndAllocateNothingOnceWarm)
{
    BoxCollider* a = StaticBox(Vector3(0, 0, 0));
    BoxCollider* b = StaticBox(Vector3(1, 0, 0));
    BoxCollider* c = nullptr;
    BodyWithBox(Vector3(0, 1, 0), Vector3(1, 1, 1), &c);
    StaticBox(Vector3(10, 0, 0));

    // Stays bound to the manager's list, so the second query below changes what this name shows.
    // Callers who need a result for longer must copy it.
    const DynamicArray<Collider*>& first =
        m_Manager->OverlapSphere(Vector3(0.5f, 0.5f, 0), 1.0f, kAll, QueryTriggerMode::FromSettings);
    EXPECT_EQ(SetOf(first), (std::set<Collider*>{a, b, c}));
    // The set above would hide a collider listed twice; the size does not.
    EXPECT_EQ(first.size(), 3u);
    m_Manager->OverlapSphere(Vector3(10, 0, 0), 0.5f, kAll, QueryTriggerMode::FromSettings);
    ASSERT_EQ(first.size(), 1u) << "the second query overwrites the list";
    EXPECT_NE(first[0], a);

    Collider* items[2] = {};
    // Three boxes overlap the query but only two fit, so the return value is the number written
    // and not the number found.
    EXPECT_EQ(m_Manager->OverlapBoxIntoArray(Vector3(0.5f, 0.5f, 0), Vector3(1, 1, 1), Quaternion::Identity(), items,
                                             2, kAll, QueryTriggerMode::FromSettings),
              2);
    EXPECT_EQ(m_Manager->OverlapCapsuleIntoArray(Vector3(0, 0, 0), Vector3(1, 0, 0), 0.2f, items, 2, kAll,
                                                 QueryTriggerMode::FromSettings),
              2);
    // The capsule lies along X with radius 0.2 and so reaches y = 0.2, while the body's box starts
    // at y = 0.5; only the two static boxes are touched.
    EXPECT_EQ(SetOf(m_Manager->OverlapCapsule(Vector3(0, 0, 0), Vector3(1, 0, 0), 0.2f, kAll,
                                              QueryTriggerMode::FromSettings)),
              (std::set<Collider*>{a, b}));
    EXPECT_EQ(m_Manager->OverlapSphereIntoArray(Vector3(0, 0, 0), 1.0f, items, 0, kAll,
                                                QueryTriggerMode::FromSettings),
              0);
    // A radius past the bound is clamped, not refused.
    EXPECT_TRUE(m_Manager->AnySphereOverlap(Vector3(0, 0, 0), FLT_MAX, kAll, QueryTriggerMode::FromSettings));
    EXPECT_FALSE(m_Manager->AnyCapsuleOverlap(Vector3(5, 5, 5), Vector3(6, 5, 5), 0.1f, kAll,
                                              QueryTriggerMode::FromSettings));

    // Warm: every multi-hit form once, then counted.
    auto queries = [&] {
        // Results go to the stack or to the manager's lists, so the lambda itself adds no
        // allocation to the count.
        Collider* out[4];
        QueryHit hits[4];
        m_Manager->OverlapSphere(Vector3(0.5f, 0.5f, 0), 1.0f, kAll, QueryTriggerMode::FromSettings);
        m_Manager->OverlapSphereIntoArray(Vector3(0.5f, 0.5f, 0), 1.0f, out, 4, kAll, QueryTriggerMode::FromSettings);
        m_Manager->RaycastMulti(Vector3(-5, 0, 0), kRight, 100.0f, kAll, QueryTriggerMode::FromSettings);
        m_Manager->RaycastIntoArray(Vector3(-5, 0, 0), kRight, hits, 4, 100.0f, kAll, QueryTriggerMode::FromSettings);
        m_Manager->BoxCastMulti(Vector3(-5, 0, 0), Vector3(0.2f, 0.2f, 0.2f), kRight, Quaternion::Identity(), 100.0f,
                                kAll, QueryTriggerMode::FromSettings);
    };
    // The first run lets the manager's lists grow to the size these queries need; the second, with
    // the same queries, has to fit into them.
    queries();
    g_Allocations = 0;
    SetAllocationObserver(&CountAllocations);
    queries();
    // Removed before the check, so that allocations outside the measured run are not counted.
    SetAllocationObserver(nullptr);
    EXPECT_EQ(g_Allocations, 0);
}

TEST_F(SceneQueriesTest, OverlapBoxWithCallbackHandsEveryPassingColliderOver)
{
    BoxCollider* a = StaticBox(Vector3(0, 0, 0));
    BoxCollider* b = StaticBox(Vector3(1, 0, 0));
    BoxCollider* c = StaticBox(Vector3(0, 1, 0));
    // This box and the trigger after it both reach into the query, which extends 1.2 along Z. Only
    // the layer mask keeps out the first and only the Exclude mode the second.
    StaticBox(Vector3(0.5f, 0, 1), Vector3(1, 1, 1), 4);
    StaticBox(Vector3(0.5f, 0, -1))->SetIsTrigger(true);
    RecordingOverlap recorder;
    // False although three colliders are handed over: the result travels through the callback, so
    // the return value is no sign of an empty overlap.
    EXPECT_FALSE(m_Manager->OverlapBoxWithCallback(Vector3(0.5f, 0.5f, 0), Vector3(1, 1, 1.2f),
                                                   Quaternion::Identity(), ~(1u << 4), QueryTriggerMode::Exclude,
                                                   recorder));
    EXPECT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(std::set<Collider*>(recorder.seen.begin(), recorder.seen.end()), (std::set<Collider*>{a, b, c}));
}

TEST_F(SceneQueriesTest, QueriesWithoutAScene)
{
    StaticBox(Vector3(5, 0, 0));
    // With the scene gone, queries must report nothing instead of reaching for it, even though the
    // box still exists.
    ShutdownPhysics();
    QueryHit hit;
    EXPECT_FALSE(m_Manager->Raycast(Vector3(0, 0, 0), kRight, 100.0f, hit, kAll, QueryTriggerMode::FromSettings));
    EXPECT_TRUE(m_Manager->OverlapSphere(Vector3(5, 0, 0), 1.0f, kAll, QueryTriggerMode::FromSettings).empty());
    // Leaves physics running, as the test found it.
    StartPhysics();
}

TEST_F(SceneQueriesTest, TextureCoordinatesOfHits)
{
    EXPECT_EQ(GetQueryHitTextureCoord(nullptr, Vector2(0.2f, 0.3f), Vector3(1, 2, 3), 0, 0).x, 0.0f);
    BoxCollider* box = StaticBox(Vector3(1, 0, 2));
    // A box is neither a mesh nor, while no hook is set, a terrain, so the coordinate is zero
    // whatever the barycentric values say.
    const Vector2 plain = GetQueryHitTextureCoord(box, Vector2(0.2f, 0.3f), Vector3(1, 2, 3), 0, 0);
    EXPECT_EQ(plain.x, 0.0f);
    EXPECT_EQ(plain.y, 0.0f);
    // Returning true is what makes the query treat the box as a terrain. The lambda captures
    // nothing, so it can serve as a plain function.
    SetTerrainColliderScaleHook([](const Collider&, float& sx, float& sz) {
        sx = 0.5f;
        sz = 0.25f;
        return true;
    });
    const Vector2 terrain = GetQueryHitTextureCoord(box, Vector2(0, 0), Vector3(3, 7, 6), -1, 0);
    // The hook is global; left in place it would turn the boxes of later tests into terrains.
    SetTerrainColliderScaleHook(nullptr);
    // The point's offset from the collider times the scale: (3 - 1) * 0.5 = 1 across and (6 - 2) *
    // 0.25 = 1 along Z. The height of 7 plays no part, and neither does the triangle index of -1.
    EXPECT_FLOAT_EQ(terrain.x, 1.0f);
    EXPECT_FLOAT_EQ(terrain.y, 1.0f);
}

} // namespace

namespace
{

TEST_F(SceneQueriesTest, MeshTextureCoordinatesInterpolateTheFirstChannelAndFallBackToIt)
{
    Mesh* mesh = MakeLoose<Mesh>();
    const Vector3 positions[4] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0)};
    mesh->SetVertices(positions, 4);
    // Two triangles share the edge between vertices 1 and 2. The second lists its corners as 2, 1,
    // 3, so weights given to the wrong corners would show in the result.
    const uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
    mesh->SetSectionCount(1, false);
    ASSERT_TRUE(mesh->SetSectionIndicesFromUInt16(triangles, 6, 0, kTopologyTriangles, false));
    const Vector2 barycentric(0.25f, 0.5f);
    // No texture coordinates yet.
    EXPECT_EQ(InterpolateMeshTextureCoord(*mesh, 1, barycentric, 0).x, 0.0f);
    // Two floats per vertex, equal to the vertex's x and y.
    const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    mesh->SetTexCoords(0, uv, 2, 4);
    // Triangle 1 is (2, 1, 3): uv2 * 0.25 + uv1 * 0.25 + uv3 * 0.5.
    for (int32_t set : {0, 1})
    {
        // The first corner's weight is what the other two leave, 1 - 0.25 - 0.5 = 0.25. Set 1 does
        // not exist yet, so both rounds of the loop must read channel 0.
        const Vector2 at = InterpolateMeshTextureCoord(*mesh, 1, barycentric, set);
        EXPECT_FLOAT_EQ(at.x, 0.75f) << set;
        EXPECT_FLOAT_EQ(at.y, 0.75f) << set;
    }
    const float second[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    mesh->SetTexCoords(1, second, 2, 4);
    // Once the second channel exists it is used. Its values are all 2 and the weights sum to 1, so
    // the result is 2 in any triangle.
    EXPECT_FLOAT_EQ(InterpolateMeshTextureCoord(*mesh, 1, barycentric, 1).x, 2.0f);
    // A triangle past the mesh's count.
    EXPECT_EQ(InterpolateMeshTextureCoord(*mesh, 2, barycentric, 0).x, 0.0f);
    // A hit without a triangle carries the index -1, which must give zero and not be used to look
    // up indices.
    EXPECT_EQ(InterpolateMeshTextureCoord(*mesh, -1, barycentric, 0).x, 0.0f);
}

} // namespace
