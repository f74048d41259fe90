/*
 * Runs raycasts, overlaps and sweeps against small scenes of boxes and checks which hits are
 * reported, in what order and with what distance and normal. A query asks the filter about a
 * candidate shape, then either hands touches to the callback in batches or keeps the closest block
 * in it. The filter and recorder here log those calls, so tests can check the traffic as well as
 * the result. The last test skips scene and filter, calling the single-shape sweep directly and
 * comparing it with a brute-force march.
 */
#include "platform/physics/PhysicsQueries.h"

#include "PhysicsSceneFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{

// Answers a fixed kind for every shape and counts what it was asked about.
class CountingFilter final : public PhysicsQueryFilterCallback
{
public:
    // Counts the question before answering it, so dropped shapes appear in the tally too.
    uint32_t PreFilter(const PhysicsFilterData&, const PhysicsShape* shape, const PhysicsActor*, uint32_t&) override
    {
        ++preFiltered[shape];
        return dropped.count(shape) ? kPhysicsHitNone : kind;
    }
    uint32_t PostFilter(const PhysicsFilterData&, const PhysicsQueryHit& hit) override
    {
        ++postFiltered;
        // Refuses hits at distance 0, so with post-filtering on a sweep passes over whatever it
        // reports as touched at its start.
        return hit.distance > 0.0f ? kind : kPhysicsHitNone;
    }
    // The answer for both filter stages. Tests switch it to a block when they want the closest
    // hit.
    uint32_t kind = kPhysicsHitTouch;
    std::map<const PhysicsShape*, int> preFiltered;
    // Used as a set: the presence of a key drops the shape, and the number stored with it is not
    // looked at.
    std::map<const PhysicsShape*, int> dropped;
    int postFiltered = 0;
};

// Records the batches it is handed; stops after stopAfter of them.
class BatchRecorder final : public PhysicsHitCallback
{
public:
    BatchRecorder(PhysicsQueryHit* buffer, uint32_t capacity) : PhysicsHitCallback(buffer, capacity) {}
    // Copies the shape pointers out at once, because the buffer is filled again for the next
    // batch. Returning false ends the query: with `stopAfter` = 1 the first batch gives 1 < 1,
    // which is false.
    bool ProcessTouches(const PhysicsQueryHit* buffer, uint32_t count) override
    {
        batches.push_back(count);
        for (uint32_t i = 0; i < count; ++i)
            shapes.push_back(buffer[i].shape);
        return int(batches.size()) < stopAfter;
    }
    void FinalizeQuery() override { ++finalized; }
    std::vector<uint32_t> batches;
    std::vector<PhysicsShape*> shapes;
    // High enough that a recorder left at its default does not stop a query in these tests.
    int stopAfter = 1000;
    int finalized = 0;
};

class PhysicsQueriesTest : public PhysicsSceneFixture
{
protected:
    // Counts live blocks after the scene is gone, so a block that a query leaves allocated fails
    // whichever test ran it.
    void TearDown() override
    {
        PhysicsSceneFixture::TearDown();
        EXPECT_EQ(allocator.live.load(), 0) << "the queries keep no blocks of the layer";
    }
    // The default is a unit cube, so its faces lie 0.5 from `at`; the expected distances below
    // build on that.
    PhysicsShape* StaticBox(const Vector3& at, const Vector3& half = Vector3(0.5f, 0.5f, 0.5f))
    {
        PhysicsActor* actor = scene->CreateActor(kPhysicsActorStatic, at);
        return actor->CreateBoxShape(half, *material);
    }
};

constexpr uint32_t kAllFlags = kPhysicsHitPosition | kPhysicsHitNormal | kPhysicsHitDistance | kPhysicsHitUv;

PhysicsQueryFilterData Flags(uint32_t flags)
{
    PhysicsQueryFilterData data;
    data.flags = flags;
    return data;
}

TEST_F(PhysicsQueriesTest, TouchesComeInFullBatchesThenTheRestAndAFalseAnswerEndsTheQuery)
{
    // Box centres run from x = 2 to x = 600 along the ray, with gaps of 1 between faces, so one
    // ray meets them all.
    for (int i = 0; i < 300; ++i)
        StaticBox(Vector3(2.0f + 2.0f * float(i), 0, 0));
    std::vector<PhysicsQueryHit> buffer(128);
    CountingFilter filter;
    BatchRecorder all(buffer.data(), 128);
    const PhysicsQueryFilterData flags = Flags(kPhysicsQueryStatic | kPhysicsQueryDynamic | kPhysicsQueryPreFilter);
    EXPECT_TRUE(PhysicsRaycast(*scene, Vector3(0, 0, 0), Vector3(1, 0, 0), 1.0e30f, all, kAllFlags, flags, &filter));
    // 300 touches through a buffer of 128: two full batches, then 300 - 256 = 44.
    EXPECT_EQ(all.batches, (std::vector<uint32_t>{128, 128, 44}));
    EXPECT_EQ(all.finalized, 1);
    EXPECT_EQ(filter.preFiltered.size(), 300u);
    for (const auto& [shape, count] : filter.preFiltered)
        EXPECT_EQ(count, 1) << "each shape is asked about once";

    // Reuses the same filter, which goes on counting. The check of one question per shape
    // therefore has to come before this second ray.
    BatchRecorder first(buffer.data(), 128);
    first.stopAfter = 1;
    PhysicsRaycast(*scene, Vector3(0, 0, 0), Vector3(1, 0, 0), 1.0e30f, first, kAllFlags, flags, &filter);
    EXPECT_EQ(first.batches, (std::vector<uint32_t>{128}));

    // Without static shapes in the flags nothing is asked or found.
    CountingFilter none;
    BatchRecorder dynamicOnly(buffer.data(), 128);
    EXPECT_FALSE(PhysicsRaycast(*scene, Vector3(0, 0, 0), Vector3(1, 0, 0), 100.0f, dynamicOnly, kAllFlags,
                                Flags(kPhysicsQueryDynamic | kPhysicsQueryPreFilter), &none));
    // The query flags must rule out static shapes before the filter is consulted, not after.
    EXPECT_TRUE(none.preFiltered.empty());
}

TEST_F(PhysicsQueriesTest, BlocksKeepTheClosestAnyHitStopsAndNoBlockTurnsBlocksIntoTouches)
{
    PhysicsShape* nearBox = StaticBox(Vector3(3, 0, 0));
    PhysicsShape* farBox = StaticBox(Vector3(6, 0, 0));
    CountingFilter filter;
    filter.kind = kPhysicsHitBlock;
    // With no buffer there is no room for touches, so this callback can only receive a block. That
    // is why the filter must answer with one.
    PhysicsHitCallback closest(nullptr, 0);
    const uint32_t base = kPhysicsQueryStatic | kPhysicsQueryDynamic | kPhysicsQueryPreFilter;
    ASSERT_TRUE(PhysicsRaycast(*scene, Vector3(0, 0, 0), Vector3(1, 0, 0), 100.0f, closest, kAllFlags, Flags(base),
                               &filter));
    EXPECT_EQ(closest.block.shape, nearBox);
    EXPECT_EQ(closest.block.actor, nearBox->GetActor());
    // The near box is centred at 3 and its face is at 3 - 0.5 = 2.5.
    EXPECT_NEAR(closest.block.distance, 2.5f, 1e-3f);
    EXPECT_EQ(closest.block.faceIndex, kPhysicsNoFaceIndex);
    EXPECT_EQ(closest.block.flags, kAllFlags);

    // The same callback is used again, so the new result has to replace the near box left from the
    // query above.
    filter.dropped[nearBox] = 1;
    ASSERT_TRUE(PhysicsRaycast(*scene, Vector3(0, 0, 0), Vector3(1, 0, 0), 100.0f, closest, kAllFlags, Flags(base),
                               &filter));
    EXPECT_EQ(closest.block.shape, farBox) << "a dropped shape is passed over";
    filter.dropped.clear();

    std::vector<PhysicsQueryHit> buffer(8);
    BatchRecorder touches(buffer.data(), 8);
    // The filter still answers with a block for both boxes. The flag turns those answers into
    // touches, so both arrive in the batch and no block is set.
    PhysicsRaycast(*scene, Vector3(0, 0, 0), Vector3(1, 0, 0), 100.0f, touches, kAllFlags,
                   Flags(base | kPhysicsQueryNoBlock), &filter);
    EXPECT_FALSE(touches.hasBlock);
    EXPECT_EQ(touches.shapes.size(), 2u);

    PhysicsHitCallback any(nullptr, 0);
    // Starts the tally afresh. Two boxes lie on the ray, and a count of 1 afterwards shows that
    // the second was not asked about.
    filter.preFiltered.clear();
    ASSERT_TRUE(PhysicsRaycast(*scene, Vector3(0, 0, 0), Vector3(1, 0, 0), 100.0f, any, 0,
                               Flags(base | kPhysicsQueryAnyHit), &filter));
    EXPECT_TRUE(any.hasBlock);
    EXPECT_EQ(filter.preFiltered.size(), 1u) << "the first hit ends the query";
}

TEST_F(PhysicsQueriesTest, EachShapeOfABodyIsItsOwnCandidate)
{
    PhysicsActor* actor = scene->CreateActor(kPhysicsActorDynamic, Vector3(0, 0, 0));
    PhysicsShape* left = actor->CreateBoxShape(Vector3(0.5f, 0.5f, 0.5f), *material);
    PhysicsShape* right = actor->CreateBoxShape(Vector3(0.5f, 0.5f, 0.5f), *material);
    PhysicsPose pose;
    pose.q = Quaternion::Identity();
    // Moves the right box to z from 3.5 to 4.5, clear of the left one at -0.5 to 0.5, so a
    // downward ray can meet just one of them.
    pose.p = Vector3(0, 0, 4);
    right->SetLocalPose(pose);
    CountingFilter filter;
    filter.kind = kPhysicsHitBlock;
    PhysicsHitCallback closest(nullptr, 0);
    const PhysicsQueryFilterData flags = Flags(kPhysicsQueryStatic | kPhysicsQueryDynamic | kPhysicsQueryPreFilter);
    ASSERT_TRUE(PhysicsRaycast(*scene, Vector3(0, 5, 4), Vector3(0, -1, 0), 100.0f, closest, kAllFlags, flags,
                               &filter));
    EXPECT_EQ(closest.block.shape, right);
    // From y = 5 down to the top face at y = 0.5.
    EXPECT_NEAR(closest.block.distance, 4.5f, 1e-3f);
    ASSERT_TRUE(PhysicsRaycast(*scene, Vector3(0, 5, 0), Vector3(0, -1, 0), 100.0f, closest, kAllFlags, flags,
                               &filter));
    EXPECT_EQ(closest.block.shape, left);

    // The overlap names the shape it meets, not the body's other shape.
    std::vector<PhysicsQueryHit> buffer(8);
    BatchRecorder overlaps(buffer.data(), 8);
    filter.kind = kPhysicsHitTouch;
    PhysicsPose at;
    at.q = Quaternion::Identity();
    // A sphere of radius 0.2 here reaches down to z = 4.4. That is inside the right box, which
    // ends at 4.5, and 3.9 away from the left one.
    at.p = Vector3(0, 0, 4.6f);
    EXPECT_TRUE(PhysicsOverlap(*scene, PhysicsQueryGeometry::Sphere(0.2f), at, overlaps, flags, &filter));
    EXPECT_EQ(overlaps.shapes, (std::vector<PhysicsShape*>{right}));
}

TEST_F(PhysicsQueriesTest, SweepsHitWhatTheyStartInAtDistanceZero)
{
    PhysicsShape* wall = StaticBox(Vector3(0, 0, 0), Vector3(1, 1, 1));
    PhysicsShape* ahead = StaticBox(Vector3(5, 0, 0), Vector3(1, 1, 1));
    CountingFilter filter;
    std::vector<PhysicsQueryHit> buffer(8);
    BatchRecorder hits(buffer.data(), 8);
    PhysicsPose pose;
    pose.q = Quaternion::Identity();
    // The wall's face is at x = 1, only 0.3 from the centre, so a sphere of radius 0.5 starts
    // inside it.
    pose.p = Vector3(1.3f, 0, 0);
    const PhysicsQueryFilterData flags = Flags(kPhysicsQueryStatic | kPhysicsQueryPreFilter);
    ASSERT_TRUE(PhysicsSweep(*scene, PhysicsQueryGeometry::Sphere(0.5f), pose, Vector3(1, 0, 0), 100.0f, hits,
                             kAllFlags, flags, &filter));
    ASSERT_EQ(hits.shapes.size(), 2u);
    EXPECT_EQ(hits.shapes[0], wall);
    // The buffer can be read after the query because both hits fit into one batch of 8 and nothing
    // overwrote them.
    EXPECT_EQ(buffer[0].distance, 0.0f);
    // At a starting contact there is no travel to derive a normal from; it is taken against the
    // sweep, which runs along +x.
    EXPECT_NEAR(buffer[0].normal.x, -1.0f, 1e-6f);
    EXPECT_EQ(hits.shapes[1], ahead);
    // The sphere's front starts at 1.3 + 0.5 = 1.8 and the face ahead is at 5 - 1 = 4, leaving
    // 2.2.
    EXPECT_NEAR(buffer[1].distance, 2.2f, 1e-2f);
    EXPECT_NEAR(buffer[1].normal.x, -1.0f, 1e-2f);

    // With the post-filter the contact drops out and the closest block is the box ahead.
    filter.kind = kPhysicsHitBlock;
    PhysicsHitCallback closest(nullptr, 0);
    ASSERT_TRUE(PhysicsSweep(*scene, PhysicsQueryGeometry::Box(Vector3(0.2f, 0.2f, 0.2f)), pose, Vector3(1, 0, 0),
                             100.0f, closest, kAllFlags, Flags(flags.flags | kPhysicsQueryPostFilter), &filter));
    EXPECT_EQ(closest.block.shape, ahead);
    // The box's front starts at 1.3 + 0.2 = 1.5, which leaves 2.5 to the face at 4.
    EXPECT_NEAR(closest.block.distance, 2.5f, 1e-2f);
}

} // namespace

namespace
{

// The distance from a point to a box about the origin of half extents h.
float DistanceToBox(const Vector3& p, const Vector3& h)
{
    // Takes, for each axis, how far the point lies beyond the face, or 0 within the extents. With
    // h = (0.5, 0.3, 0.8) the point (0.8, 0.7, 0) has gaps 0.3, 0.4 and 0, a distance of 0.5.
    // Points inside give 0, not a negative depth.
    const Vector3 gap(std::max(std::fabs(p.x) - h.x, 0.0f), std::max(std::fabs(p.y) - h.y, 0.0f),
                      std::max(std::fabs(p.z) - h.z, 0.0f));
    return gap.Magnitude();
}

TEST_F(PhysicsQueriesTest, SphereSweepsAgainstBoxesMeetTheBoxWhereAMarchingReferenceDoes)
{
    // A turned box; sweeps from all round it, checked against a fine march
    // of the centre's distance to the box in its own frame.
    const Vector3 h(0.5f, 0.3f, 0.8f);
    const Quaternion turn(0.1f, 0.3f, -0.2f, 0.927f);
    // The rounded components have a squared length of about 0.9993. Dividing by the norm makes a
    // unit quaternion, which the inverse below depends on.
    const float norm = std::sqrt(0.01f + 0.09f + 0.04f + 0.927f * 0.927f);
    const Quaternion q(turn.x / norm, turn.y / norm, turn.z / norm, turn.w / norm);
    const Vector3 origin(2, 1, -1);
    PhysicsActor* actor = scene->CreateActor(kPhysicsActorStatic, origin);
    actor->SetGlobalPose({q, origin});
    PhysicsShape* box = actor->CreateBoxShape(h, *material);
    ASSERT_NE(box, nullptr);
    const PhysicsPose pose = actor->GetGlobalPose();
    // The conjugate, which undoes the rotation only because `q` has unit length.
    const Quaternion inverse(-q.x, -q.y, -q.z, q.w);

    // A fixed seed, so the pseudo-random sequence is the same on each run and a failing index can
    // be reproduced.
    uint32_t seed = 99;
    // Yields values from 0 up to but not including 1. Dropping the low 8 bits leaves 24, which a
    // float holds exactly, so rounding cannot produce 1.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    int hits = 0;
    for (int i = 0; i < 400; ++i)
    {
        const float radius = 0.02f + next() * 0.3f;
        Vector3 local(next() * 4 - 2, next() * 4 - 2, next() * 4 - 2);
        if (DistanceToBox(local, h) < radius + 0.01f)
            continue; // starts touching: another test's matter
        // Aim near the box, so that edges and corners are grazed often.
        const Vector3 aim(next() * 1.4f - 0.7f, next() * 1.0f - 0.5f, next() * 2.0f - 1.0f);
        Vector3 d = aim - local;
        d = d / d.Magnitude();
        const float length = 4.0f;
        // The reference: the first step where the centre comes within radius.
        float reference = -1.0f, nearest = 1e9f;
        // 8000 steps over a length of 4 are 0.0005 apart, so the reference is late by at most that
        // much, well within the 0.002 allowed below.
        const int steps = 8000;
        for (int s = 0; s <= steps; ++s)
        {
            const float t = length * float(s) / float(steps);
            const float gap = DistanceToBox(local + d * t, h);
            nearest = std::min(nearest, gap);
            if (reference < 0 && gap <= radius)
                reference = t;
        }
        // The march works in the box's own frame, while the sweep gets the same start and
        // direction turned into the world.
        const Vector3 start = origin + RotateVectorByQuaternion(q, local);
        const Vector3 direction = RotateVectorByQuaternion(q, d);
        PhysicsQueryHit hit;
        const bool found = PhysicsSweepAgainstShape(PhysicsQueryGeometry::Sphere(radius), {Quaternion::Identity(), start},
                                                    direction, length, *box, pose,
                                                    kPhysicsHitPosition | kPhysicsHitNormal | kPhysicsHitDistance, hit);
        // Near the limit the sampled march could step over a brief contact, so its verdict is not
        // used when the nearest gap is within 0.002 of the radius.
        if (std::fabs(nearest - radius) < 2e-3f)
            continue; // a graze: either answer stands
        ASSERT_EQ(found, reference >= 0) << i;
        if (!found)
            continue;
        ++hits;
        EXPECT_NEAR(hit.distance, reference, 2e-3f) << i;
        // The point lies on the box, a radius from the centre, the normal from it to the centre.
        const Vector3 centre = start + direction * hit.distance;
        // Brought back into the box's frame, where the distance function applies.
        const Vector3 onBox = RotateVectorByQuaternion(inverse, hit.position - origin);
        EXPECT_LT(DistanceToBox(onBox, h), 1e-3f) << i;
        EXPECT_NEAR((centre - hit.position).Magnitude(), radius, 2e-3f) << i;
        const Vector3 outward = (centre - hit.position) / radius;
        // Looser than the position check, because dividing by a radius that may be as small as
        // 0.02 magnifies small position errors.
        EXPECT_NEAR(hit.normal.x, outward.x, 2e-2f) << i;
        EXPECT_NEAR(hit.normal.y, outward.y, 2e-2f) << i;
        EXPECT_NEAR(hit.normal.z, outward.z, 2e-2f) << i;
    }
    // Many iterations are skipped or miss; without this floor the loop could pass having compared
    // next to nothing.
    EXPECT_GT(hits, 100);

    // Starts: inside or within the contact skin is a hit at distance 0 on the
    // nearest face, with the normal out of the box (asked for) or against the
    // sweep; a start just beyond the skin, moving away, is none.
    struct Start
    {
        Vector3 local;
        float radius;
        bool hit;
        Vector3 point, normal;
    };
    // The first centre is inside, 0.1 from the +x face and 0.2 from the +y face, so +x wins. The
    // second sphere is 0.3505 - 0.3 - 0.05 = 0.0005 off the surface, within the skin. The third is
    // 0.87 - 0.8 - 0.05 = 0.02 off, beyond it.
    const Start starts[] = {
        {{0.4f, 0.1f, 0.0f}, 0.05f, true, {0.5f, 0.1f, 0.0f}, {1, 0, 0}},
        {{0.0f, 0.3505f, 0.2f}, 0.05f, true, {0.0f, 0.3f, 0.2f}, {0, 1, 0}},
        {{0.0f, 0.0f, -0.87f}, 0.05f, false, {}, {}},
    };
    for (const Start& k : starts)
    {
        const Vector3 start = origin + RotateVectorByQuaternion(q, k.local);
        // Points from the box's centre out through the start, so a hit can only come from the
        // starting position. The local start must not be zero, as it is divided by its length.
        const Vector3 away = RotateVectorByQuaternion(q, k.local / k.local.Magnitude());
        for (const uint32_t overlap : {0u, kPhysicsHitInitialOverlap})
        {
            PhysicsQueryHit hit;
            ASSERT_EQ(PhysicsSweepAgainstShape(PhysicsQueryGeometry::Sphere(k.radius), {Quaternion::Identity(), start},
                                               away, 1.0f, *box, pose, kPhysicsHitPosition | kPhysicsHitNormal | overlap,
                                               hit),
                      k.hit);
            if (!k.hit)
                continue;
            EXPECT_EQ(hit.distance, 0.0f);
            const Vector3 point = RotateVectorByQuaternion(inverse, hit.position - origin);
            EXPECT_NEAR((point - k.point).Magnitude(), 0.0f, 1e-4f);
            // For the first start the sweep runs along (0.970, 0.243, 0) in the box's frame. With
            // the overlap flag the normal is the face's own, (1, 0, 0); without it, the reversed
            // sweep, (-0.970, -0.243, 0).
            const Vector3 normal = overlap ? RotateVectorByQuaternion(q, k.normal) : away * -1.0f;
            EXPECT_NEAR((hit.normal - normal).Magnitude(), 0.0f, 1e-4f);
        }
    }
}

} // namespace
