/*
 * Runs the 2D scene query entry points against three circles in a row and checks the hits and
 * collider wrappers they return. Casts and overlaps are laid out as tables of closures, one row
 * per shape, so one loop body can put every shape through its three forms: a single result,
 * filling the caller's array, and returning a new array. The closures take the layer mask as a
 * parameter, which lets the same row produce both hits and a miss. Expected results come from the
 * circles the fixture creates in SetUp, in order of distance from the origin.
 */
#include "Physics2DBindingsFixture.h"

#include <functional>
#include <set>
#include <tuple>
#include <vector>

namespace
{

// All bits set, so a collider on any layer passes the mask; kNone passes no layer and turns the
// same query into a miss.
constexpr int32_t kAll = -1;
constexpr int32_t kNone = 0;
// A depth range wide enough to take in the circles at -8, -6 and -4, so depth never filters a
// result here.
constexpr float kLow = -1000.0f, kHigh = 1000.0f;

// Three static circles of radius 0.5 at x = 2, 4 and 6 on the x axis, at
// depths -8, -6 and -4: where a 3D ray from (0, 0, -10) along (1, 0, 1)
// crosses each one's depth.
class Physics2DQueryBindingsTest : public Physics2DBindingsTest
{
protected:
    // The base set-up has to run first, since the circles need its world. Each circle is then
    // moved to depth x - 10, which turns x = 2, 4, 6 into -8, -6, -4.
    void SetUp() override
    {
        Physics2DBindingsTest::SetUp();
        for (float x : {2.0f, 4.0f, 6.0f})
        {
            circles.push_back(CircleAt(x, 0.0f));
            TransformOf(circles.back()->GetEntity())->SetWorldPosition(Vector3(x, 0.0f, x - 10.0f));
        }
    }
    // The wrappers in the order the circles were added, which is also nearest first for a cast
    // from the origin; the cast checks index them on that basis.
    std::vector<ScriptObject*> Wrappers() { return {Wrap(circles[0]), Wrap(circles[1]), Wrap(circles[2])}; }
    std::vector<CircleCollider2D*> circles;
};

// One cast shape in its three forms: single writes one record, into fills an array and returns the
// count, multi returns a new array. The closures capture the test's local shapes by reference, so
// a case must not outlive the test body.
struct CastCase
{
    const char* name;
    std::function<void(ScriptQueryHit2D*, int32_t)> single;
    std::function<int32_t(ScriptObject*, int32_t)> into;
    std::function<ScriptObject*(int32_t)> multi;
};

TEST_F(Physics2DQueryBindingsTest, EveryCastInItsThreeFormsGivesExactlyTheHitsWrappedAndNothingElse)
{
    // The shapes are small and start at the origin, clear of the first circle, whose near edge is
    // at x = 1.5. The length of 10 reaches past the last circle at 6.
    const Vector2 o(0, 0), right(1, 0), end(10, 0), box(0.2f, 0.2f), capsule(0.2f, 0.4f);
    // The 3D ray takes no depth range, as its own path sets the depth. It meets the last circle's
    // centre about 8.5 units along, well within the length of 20.
    const Ray ray(Vector3(0, 0, -10), Vector3(1, 0, 1));
    const std::vector<CastCase> cases = {
        {"segment", [&](ScriptQueryHit2D* h, int32_t m) { Script2DSegmentCast(&o, &end, m, kLow, kHigh, h); },
         [&](ScriptObject* a, int32_t m)
         { return Script2DSegmentCastIntoArray(&o, &end, a, m, kLow, kHigh); },
         [&](int32_t m) { return Script2DSegmentCastMulti(&o, &end, m, kLow, kHigh); }},
        {"ray", [&](ScriptQueryHit2D* h, int32_t m) { Script2DRaycast(&o, &right, 10, m, kLow, kHigh, h); },
         [&](ScriptObject* a, int32_t m)
         { return Script2DRaycastIntoArray(&o, &right, a, 10, m, kLow, kHigh); },
         [&](int32_t m) { return Script2DRaycastMulti(&o, &right, 10, m, kLow, kHigh); }},
        {"circle",
         [&](ScriptQueryHit2D* h, int32_t m) { Script2DCircleCast(&o, 0.1f, &right, 10, m, kLow, kHigh, h); },
         [&](ScriptObject* a, int32_t m)
         { return Script2DCircleCastIntoArray(&o, 0.1f, &right, a, 10, m, kLow, kHigh); },
         [&](int32_t m) { return Script2DCircleCastMulti(&o, 0.1f, &right, 10, m, kLow, kHigh); }},
        {"box",
         [&](ScriptQueryHit2D* h, int32_t m) { Script2DBoxCast(&o, &box, 0, &right, 10, m, kLow, kHigh, h); },
         [&](ScriptObject* a, int32_t m)
         { return Script2DBoxCastIntoArray(&o, &box, 0, &right, a, 10, m, kLow, kHigh); },
         [&](int32_t m) { return Script2DBoxCastMulti(&o, &box, 0, &right, 10, m, kLow, kHigh); }},
        {"capsule",
         [&](ScriptQueryHit2D* h, int32_t m)
         { Script2DCapsuleCast(&o, &capsule, kCapsuleVertical, 0, &right, 10, m, kLow, kHigh, h); },
         [&](ScriptObject* a, int32_t m) {
             return Script2DCapsuleCastIntoArray(&o, &capsule, kCapsuleVertical, 0, &right, a, 10, m, kLow,
                                                 kHigh);
         },
         [&](int32_t m)
         { return Script2DCapsuleCastMulti(&o, &capsule, kCapsuleVertical, 0, &right, 10, m, kLow, kHigh); }},
        {"3D ray", [&](ScriptQueryHit2D* h, int32_t m) { Script2DRay3DCast(&ray, 20, m, h); },
         [&](ScriptObject* a, int32_t m) { return Script2DRay3DCastIntoArray(&ray, a, 20, m); },
         [&](int32_t m) { return Script2DRay3DCastMulti(&ray, 20, m); }},
    };
    const std::vector<ScriptObject*> wrappers = Wrappers();
    for (const CastCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // One record: the nearest, wrapped; untouched on a miss.
        ScriptQueryHit2D hit;
        // Fills the record with a recognisable pattern, so that a write of any kind, even of
        // zeros, shows up in the comparison after the miss.
        std::memset(static_cast<void*>(&hit), 0x5A, sizeof hit);
        const ScriptQueryHit2D before = hit;
        // The miss comes first, while the record still holds the pattern; the hit afterwards
        // overwrites it.
        c.single(&hit, kNone);
        EXPECT_EQ(std::memcmp(&hit, &before, sizeof hit), 0);
        c.single(&hit, kAll);
        EXPECT_EQ(hit.collider, wrappers[0]);
        // A strict range suits every shape: the plain ray, for one, touches the first circle after
        // 1.5 of its 10 units, a fraction near 0.15.
        EXPECT_GT(hit.fraction, 0.0f);
        EXPECT_LT(hit.fraction, 1.0f);

        // Into the caller's array: the first hits up to its length, nothing beyond the count.
        EXPECT_EQ(c.into(nullptr, kAll), 0);
        // Two slots for three hits: the call must stop at 2 and keep the nearest ones.
        ScriptObject* shorter = HitArray(2);
        ASSERT_EQ(c.into(shorter, kAll), 2);
        EXPECT_EQ(HitAt(shorter, 0).collider, wrappers[0]);
        EXPECT_EQ(HitAt(shorter, 1).collider, wrappers[1]);
        ScriptObject* longer = HitArray(5);
        // Marks the slot just past the three expected hits; the 42 must still be there after the
        // call, and the collider beside it still null.
        HitAt(longer, 3).distance = 42.0f;
        ASSERT_EQ(c.into(longer, kAll), 3);
        EXPECT_EQ(HitAt(longer, 2).collider, wrappers[2]);
        EXPECT_EQ(HitAt(longer, 3).distance, 42.0f);
        EXPECT_EQ(HitAt(longer, 3).collider, nullptr);
        // The first record is compared as bytes, so every member must agree and not just the
        // collider.
        EXPECT_EQ(std::memcmp(&HitAt(longer, 0), &HitAt(shorter, 0), sizeof(ScriptQueryHit2D)), 0)
            << "the same record either way";
        EXPECT_EQ(c.into(longer, kNone), 0);

        // A new array: exactly the hits, empty (never null) for none.
        ScriptObject* all = c.multi(kAll);
        ASSERT_NE(all, nullptr);
        // The length is asserted first, because the loop below reads three elements.
        ASSERT_EQ(GetScriptArrayLength(all), 3u);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(HitAt(all, i).collider, wrappers[i]);
        ScriptObject* none = c.multi(kNone);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(GetScriptArrayLength(none), 0u);
    }
}

// The entry points never force reporting a collider the ray starts in: the
// world setting decides.
TEST_F(Physics2DQueryBindingsTest, SegmentsAndRaysStartingInsideAColliderFollowTheWorldSetting)
{
    // The start is the centre of the first circle, so whether that circle counts as a hit depends
    // only on the setting.
    const Vector2 inside(2, 0), right(1, 0), end(10, 0);
    // Each row holds the setting, the index of the first circle expected and the number of hits:
    // off skips the circle at x = 2 and leaves two, on reports all three.
    for (const auto& [report, first, count] :
         std::vector<std::tuple<bool, size_t, uint32_t>>{{false, 1, 2u}, {true, 0, 3u}})
    {
        options->SetReportStartInsideInQueries(report);
        ScriptObject* ray = Script2DRaycastMulti(&inside, &right, 10, kAll, kLow, kHigh);
        ASSERT_EQ(GetScriptArrayLength(ray), count) << report;
        EXPECT_EQ(HitAt(ray, 0).collider, Wrap(circles[first]));
        ScriptObject* segment = Script2DSegmentCastMulti(&inside, &end, kAll, kLow, kHigh);
        ASSERT_EQ(GetScriptArrayLength(segment), count) << report;
        EXPECT_EQ(HitAt(segment, 0).collider, Wrap(circles[first]));
    }
}

// One overlap shape in its three forms. Here single returns a collider wrapper, or null for none,
// and expected is how many of the three circles the shape covers.
struct OverlapCase
{
    const char* name;
    std::function<ScriptObject*(int32_t)> single;
    std::function<ScriptObject*(int32_t)> multi;
    std::function<int32_t(ScriptObject*, int32_t)> into;
    size_t expected;
};

TEST_F(Physics2DQueryBindingsTest, EveryOverlapInItsThreeFormsGivesTheCollidersWrappedAndCornersInEitherOrder)
{
    // The point sits in the middle circle alone. The radius of 2.5 and the width of 5, both
    // centred on x = 4, span 1.5 to 6.5 and so cover all three circles; the two corners describe
    // that same box.
    const Vector2 point(4, 0), centre(4, 0), size(5, 1), lowCorner(1.5f, -0.5f), highCorner(6.5f, 0.5f);
    const std::vector<OverlapCase> cases = {
        {"point", [&](int32_t m) { return Script2DOverlapPoint(&point, m, kLow, kHigh); },
         [&](int32_t m) { return Script2DOverlapPointMulti(&point, m, kLow, kHigh); },
         [&](ScriptObject* a, int32_t m) { return Script2DOverlapPointIntoArray(&point, a, m, kLow, kHigh); },
         1},
        {"circle", [&](int32_t m) { return Script2DOverlapCircle(&centre, 2.5f, m, kLow, kHigh); },
         [&](int32_t m) { return Script2DOverlapCircleMulti(&centre, 2.5f, m, kLow, kHigh); },
         [&](ScriptObject* a, int32_t m)
         { return Script2DOverlapCircleIntoArray(&centre, 2.5f, a, m, kLow, kHigh); },
         3},
        {"box", [&](int32_t m) { return Script2DOverlapBox(&centre, &size, 0, m, kLow, kHigh); },
         [&](int32_t m) { return Script2DOverlapBoxMulti(&centre, &size, 0, m, kLow, kHigh); },
         [&](ScriptObject* a, int32_t m)
         { return Script2DOverlapBoxIntoArray(&centre, &size, 0, a, m, kLow, kHigh); },
         3},
        {"corners",
         [&](int32_t m) { return Script2DOverlapCorners(&lowCorner, &highCorner, m, kLow, kHigh); },
         [&](int32_t m) { return Script2DOverlapCornersMulti(&lowCorner, &highCorner, m, kLow, kHigh); },
         [&](ScriptObject* a, int32_t m)
         { return Script2DOverlapCornersIntoArray(&lowCorner, &highCorner, a, m, kLow, kHigh); },
         3},
        {"corners swapped",
         [&](int32_t m) { return Script2DOverlapCorners(&highCorner, &lowCorner, m, kLow, kHigh); },
         [&](int32_t m) { return Script2DOverlapCornersMulti(&highCorner, &lowCorner, m, kLow, kHigh); },
         [&](ScriptObject* a, int32_t m)
         { return Script2DOverlapCornersIntoArray(&highCorner, &lowCorner, a, m, kLow, kHigh); },
         3},
        {"capsule",
         [&](int32_t m)
         { return Script2DOverlapCapsule(&centre, &size, kCapsuleHorizontal, 0, m, kLow, kHigh); },
         [&](int32_t m)
         { return Script2DOverlapCapsuleMulti(&centre, &size, kCapsuleHorizontal, 0, m, kLow, kHigh); },
         [&](ScriptObject* a, int32_t m) {
             return Script2DOverlapCapsuleIntoArray(&centre, &size, kCapsuleHorizontal, 0, a, m, kLow, kHigh);
         },
         3},
    };
    const std::vector<ScriptObject*> wrappers = Wrappers();
    // An overlap has no near-to-far order, so membership is tested with a set instead of by
    // position.
    const std::set<ScriptObject*> everyone(wrappers.begin(), wrappers.end());
    for (const OverlapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptObject* first = c.single(kAll);
        EXPECT_EQ(everyone.count(first), 1u);
        // With a single match there is no choice left, and it has to be the middle circle.
        if (c.expected == 1)
        {
            EXPECT_EQ(first, wrappers[1]);
        }
        EXPECT_EQ(c.single(kNone), nullptr);

        ScriptObject* all = c.multi(kAll);
        ASSERT_NE(all, nullptr);
        ASSERT_EQ(GetScriptArrayLength(all), c.expected);
        // Collecting into a set exposes duplicates: a collider returned twice would leave fewer
        // entries than the expected count.
        std::set<ScriptObject*> found;
        for (uint32_t i = 0; i < c.expected; ++i)
            found.insert(GetScriptArrayElementRef(all, i));
        EXPECT_EQ(found.size(), c.expected);
        // The array is typed by the general collider class although it holds only circles, so
        // managed code can receive colliders of any shape.
        EXPECT_EQ(runtime.Api().GetElementClass(runtime.Api().GetObjectClass(all)), classes["Collider2D"]);
        ScriptObject* none = c.multi(kNone);
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(GetScriptArrayLength(none), 0u);

        EXPECT_EQ(c.into(nullptr, kAll), 0);
        // One slot is enough to show truncation: for the shapes that cover three circles the count
        // must still be 1.
        ScriptObject* one = ColliderArray(1);
        EXPECT_EQ(c.into(one, kAll), 1);
        EXPECT_EQ(GetScriptArrayElementRef(one, 0), GetScriptArrayElementRef(all, 0)) << "the module's order";
        ScriptObject* roomy = ColliderArray(5);
        ScriptObject* marker = Wrap(options);
        // The marker is a wrapper that no overlap can return, placed in the last slot, beyond the
        // largest expected count of 3.
        SetScriptArrayElementRef(roomy, 4, marker);
        EXPECT_EQ(c.into(roomy, kAll), int32_t(c.expected));
        for (uint32_t i = 0; i < c.expected; ++i)
            EXPECT_EQ(GetScriptArrayElementRef(roomy, i), GetScriptArrayElementRef(all, i));
        EXPECT_EQ(GetScriptArrayElementRef(roomy, 4), marker) << "beyond the count untouched";
    }
}

} // namespace
