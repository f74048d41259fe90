/*
 * Sweeps circles, boxes, capsules and whole colliders through the Box2D world and reports what
 * they would meet. The public casts build a shape on the stack and go through CastForm to
 * RunShapeCast2D, which gathers candidates by bounding box, times each with b2TimeOfImpact, sorts
 * them and computes a contact for the earliest usable one of each collider. Hits are appended to
 * the caller's list, so each stage remembers the list's size on entry and touches just the entries
 * after it. The Into forms run the same casts into a temporary list and copy out the first hits.
 * Query stamps on the colliders keep a collider from being reported twice.
 */
#include "physics2d/Physics2DCasts.h"

#include "object/Entity.h"
#include "physics2d/Body2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "physics2d/box2d/Box2DSettings.h"

#include <box2d/b2_body.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_time_of_impact.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>

namespace
{

constexpr float kDegreesToRadians2D = b2_pi / 180.0f;
// A touch found this early is checked against the start pose, as the
// library's overlap test would judge it.
constexpr float kStartTouchTolerance2D = 10.0f * b2_epsilon;

Collider2D* ColliderOf(const b2Fixture* fixture)
{
    // The fixture's user data carries the owning collider. The const_cast serves to call
    // GetUserData; nothing is written.
    return reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

bool Finite(const b2Vec2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

Vector2 ToVector2(const b2Vec2& v)
{
    return Vector2(v.x, v.y);
}

void SetCastProxy(b2DistanceProxy& proxy, const CastShape2D& shape)
{
    // The sweep uses the capsule's own proxy, while the contact is later computed from the rounded
    // box in shape.shape. Child 0 is enough otherwise, because circles, polygons and edges have a
    // single child.
    if (shape.capsule)
        shape.capsule->GetDistanceProxy(proxy);
    else
        proxy.Set(shape.shape, 0);
}

void ComputeCastAABB(b2AABB& box, const CastShape2D& shape, const b2Transform& xf)
{
    if (shape.capsule)
        shape.capsule->ComputeAABB(&box, xf);
    else
        shape.shape->ComputeAABB(&box, xf, 0);
}

// One child of a fixture that the sweep may meet, with t as the fraction of the path at impact. A
// chain fixture can appear several times, once per child edge.
struct Candidate2D
{
    b2Fixture* fixture;
    int32 child;
    float t;
};

// The contact manifold the library's contact of these two shapes would
// evaluate; castIsA tells which side the cast shape took. False when the pair
// makes no contact (edge against edge).
bool CollideCastShape(const b2Shape* cast, const b2Transform& xfCast, const b2Shape* other,
                      const b2Transform& xfOther, b2Manifold& manifold, bool& castIsA)
{
    using S = b2Shape;
    auto circle = [](const b2Shape* s) { return static_cast<const b2CircleShape*>(s); };
    auto polygon = [](const b2Shape* s) { return static_cast<const b2PolygonShape*>(s); };
    auto edge = [](const b2Shape* s) { return static_cast<const b2EdgeShape*>(s); };
    const S::Type a = cast->GetType(), b = other->GetType();
    // Box2D has one routine per pair of types with a fixed order: polygon before circle, edge
    // before either. Where the cast shape has to go second, castIsA is cleared so that the caller
    // can undo the swap.
    castIsA = true;
    if (a == S::e_circle && b == S::e_circle)
        b2CollideCircles(&manifold, circle(cast), xfCast, circle(other), xfOther);
    else if (a == S::e_circle && b == S::e_polygon)
        castIsA = false, b2CollidePolygonAndCircle(&manifold, polygon(other), xfOther, circle(cast), xfCast);
    else if (a == S::e_circle && b == S::e_edge)
        castIsA = false, b2CollideEdgeAndCircle(&manifold, edge(other), xfOther, circle(cast), xfCast);
    else if (a == S::e_polygon && b == S::e_circle)
        b2CollidePolygonAndCircle(&manifold, polygon(cast), xfCast, circle(other), xfOther);
    else if (a == S::e_polygon && b == S::e_polygon)
        b2CollidePolygons(&manifold, polygon(cast), xfCast, polygon(other), xfOther);
    else if (a == S::e_polygon && b == S::e_edge)
        castIsA = false, b2CollideEdgeAndPolygon(&manifold, edge(other), xfOther, polygon(cast), xfCast);
    else if (a == S::e_edge && b == S::e_circle)
        b2CollideEdgeAndCircle(&manifold, edge(cast), xfCast, circle(other), xfOther);
    else if (a == S::e_edge && b == S::e_polygon)
        b2CollideEdgeAndPolygon(&manifold, edge(cast), xfCast, polygon(other), xfOther);
    else
        return false;
    return true;
}

// The hit of the cast shape at xfCast against the candidate; false when the
// manifold has no point.
bool ComputeCastHit(const CastShape2D& shape, const b2Transform& xfCast, const Candidate2D& candidate,
                    QueryHit2D& hit)
{
    const b2Shape* other = candidate.fixture->GetShape();
    b2EdgeShape edge;
    if (other->GetType() == b2Shape::e_chain)
    {
        // The collide routines take no chains, so the one child edge is copied out. The copy is
        // declared in the outer scope because other points to it until the end of the function.
        static_cast<const b2ChainShape*>(other)->GetChildEdge(&edge, candidate.child);
        other = &edge;
    }
    const b2Transform& xfOther = candidate.fixture->GetBody()->GetTransform();
    b2Manifold manifold;
    bool castIsA = true;
    // A reported touch can still yield no manifold point, and a pair of edges never yields one;
    // either way the candidate gives no hit.
    if (!CollideCastShape(shape.shape, xfCast, other, xfOther, manifold, castIsA) || manifold.pointCount == 0)
        return false;
    b2WorldManifold world;
    // The transforms and radii must be in the same order as in the collide call, or the manifold's
    // local points would be placed with the wrong body's pose.
    if (castIsA)
        world.Initialize(&manifold, xfCast, shape.shape->m_radius, xfOther, other->m_radius);
    else
        world.Initialize(&manifold, xfOther, other->m_radius, xfCast, shape.shape->m_radius);
    // The manifold's normal runs from its shape A to B: turn it toward the cast.
    const b2Vec2 normal = castIsA ? -world.normal : world.normal;
    b2Vec2 point = world.points[0];
    if (manifold.pointCount > 1)
    {
        const float s0 = world.separations[0], s1 = world.separations[1];
        // Near-equal separations mean a face landed flat, and the middle stands for the contact:
        // points (0, 0) and (2, 0) give (1, 0). Otherwise the point with the smaller separation,
        // the deeper one, is taken.
        if (std::fabs(s0 - s1) <= kHitPointTolerance2D)
            point = 0.5f * (world.points[0] + world.points[1]);
        else if (s1 < s0)
            point = world.points[1];
    }
    hit.point = ToVector2(point);
    hit.normal = ToVector2(normal);
    hit.collider = ColliderOf(candidate.fixture);
    return true;
}

} // namespace

int32_t RunShapeCast2D(const b2World& world, const CastShape2D& shape, const b2Vec2& start, const b2Vec2& end,
                       float angle, const QueryFilter2D& filter, DynamicArray<QueryHit2D>& out)
{
    // Non-finite input is turned away before it can reach the bounding boxes and the impact
    // solver; the list is left unchanged.
    if (!shape.shape || !Finite(start) || !Finite(end) || !std::isfinite(angle))
        return 0;
    const b2Rot rotation(angle);
    const b2Transform xfStart(start, rotation), xfEnd(end, rotation);
    b2AABB swept, atEnd;
    ComputeCastAABB(swept, shape, xfStart);
    ComputeCastAABB(atEnd, shape, xfEnd);
    // The shape moves in a straight line without turning, so the box around its start and end
    // boxes also covers every pose between them.
    swept.Combine(atEnd);

    DynamicArray<Candidate2D> candidates(MemoryCategory::Temporary);
    auto collect = [&](b2FixtureProxy* proxy) {
        // The tree stores enlarged boxes, so its matches are tested again against the proxy's own
        // tighter box before the filter is asked.
        if (b2TestOverlap(proxy->aabb, swept) && filter.Accepts(proxy->fixture))
            candidates.PushBack({proxy->fixture, proxy->childIndex, 0.0f});
        // Returning true keeps the query going; false would end it at the first proxy.
        return true;
    };
    QueryAABBWithProxies2D(world, swept, collect);
    if (candidates.empty())
        return 0;

    const bool reportStartInside = GetPhysics2DSettingValues().reportStartInsideInQueries;
    b2Sweep castSweep;
    // A b2Sweep moves a centre of mass. With a zero local centre, c0 and c are simply the shape's
    // origin at start and end, and equal angles rule out rotation.
    castSweep.localCenter.SetZero();
    castSweep.c0 = start;
    castSweep.c = end;
    castSweep.a0 = castSweep.a = angle;
    castSweep.alpha0 = 0.0f;

    // Survivors are packed to the front of the same array. kept never exceeds i, so a write cannot
    // overtake an entry that is still unread.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < candidates.size(); ++i)
    {
        Candidate2D candidate = candidates[i];
        const b2Body* body = candidate.fixture->GetBody();
        b2TOIInput input;
        SetCastProxy(input.proxyA, shape);
        SetFixtureProxy2D(input.proxyB, candidate.fixture, candidate.child);
        input.sweepA = castSweep;
        // The target stands still for the cast, whatever its velocity: both ends of its sweep hold
        // the present pose. Its centre must be the world centre to match the local centre given
        // beside it.
        input.sweepB.localCenter = body->GetLocalCenter();
        input.sweepB.c0 = input.sweepB.c = body->GetWorldCenter();
        input.sweepB.a0 = input.sweepB.a = body->GetAngle();
        input.sweepB.alpha0 = 0.0f;
        input.tMax = 1.0f;
        b2TOIOutput output;
        b2TimeOfImpact(&output, &input);

        // Separated and failed results are dropped. An initial overlap counts just when the
        // settings ask for shapes that start inside.
        bool keep = output.state == b2TOIOutput::e_touching ||
                    (output.state == b2TOIOutput::e_overlapped && reportStartInside);
        // Without start-inside reporting, a touch at the very start is a start
        // inside when the two already overlap there.
        if (keep && !reportStartInside && output.t <= kStartTouchTolerance2D &&
            ProxiesOverlap2D(input.proxyA, xfStart, input.proxyB, body->GetTransform()))
            keep = false;
        if (!keep)
            continue;
        // A start inside is a hit at the very beginning of the path.
        candidate.t = output.state == b2TOIOutput::e_overlapped ? 0.0f : output.t;
        candidates[kept++] = candidate;
    }
    if (kept == 0)
        return 0;
    // Just the packed part is sorted; what lies beyond it is left over from the filtering. The
    // order among equal t is unspecified.
    std::sort(candidates.begin(), candidates.begin() + kept,
              [](const Candidate2D& a, const Candidate2D& b) { return a.t < b.t; });

    // The list may already hold hits from earlier calls, as it does when a collider casts several
    // shapes. Entries before base are neither searched nor changed.
    const uint32_t base = out.size();
    const uint32_t stamp = NextQueryStamp2D();
    for (uint32_t i = 0; i < kept; ++i)
    {
        const Candidate2D& candidate = candidates[i];
        Collider2D* collider = ColliderOf(candidate.fixture);
        const int32_t slot = FindStampedHit2D(collider, stamp, out.data(), base, out.size());
        // Candidates come in rising t, so the first hit stored for a collider is its earliest and
        // later fixtures or chain edges of it are skipped.
        if (slot >= 0 && !(out[uint32_t(slot)].fraction > candidate.t))
            continue;
        // From (0, 0) to (10, 0) with t 0.25 the shape stops at (2.5, 0), giving distance 2.5 and
        // fraction 0.25.
        const b2Vec2 position = start + candidate.t * (end - start);
        const b2Transform xf(position, rotation);
        QueryHit2D hit;
        // The collider is not stamped yet at this point, so a later candidate of the same collider
        // can still supply its hit.
        if (!ComputeCastHit(shape, xf, candidate, hit))
            continue;
        hit.centroid = ToVector2(position);
        hit.distance = (position - start).Length();
        hit.fraction = candidate.t;
        if (slot >= 0)
            out[uint32_t(slot)] = hit;
        else
        {
            // The stamp records the index the hit is about to take, so it has to come before
            // PushBack.
            StampHit2D(collider, stamp, out.size());
            out.PushBack(hit);
        }
    }
    return int32_t(out.size() - base);
}

int32_t CastColliderShapes2D(const b2World& world, const Collider2D& collider, const Vector2& direction,
                             float distance, int32_t layerMask, bool excludeOwnBody, DynamicArray<QueryHit2D>& out)
{
    if (collider.fixtures.empty())
        return 0;
    // All the shapes are swept from this one body's pose, with a shared start, end and angle; the
    // merge below relies on that to compare distances.
    const b2Body* body = collider.fixtures[0]->GetBody();
    const b2Vec2 start = body->GetPosition();
    bool unbounded = false;
    const b2Vec2 end = QueryEnd2D(ToVector2(start), direction, distance, unbounded);

    // The collider itself is passed as the excluded one and the depth range is left wide open. Its
    // body's other colliders stay eligible unless excludeOwnBody is set.
    QueryFilter2D filter = MakeQueryFilter2D(layerMask, -kNoBreakLimit2D, kNoBreakLimit2D, &collider);
    filter.excludedBody = excludeOwnBody ? body : nullptr;
    DynamicArray<QueryHit2D> all(MemoryCategory::Temporary);
    for (const b2Fixture* fixture : collider.fixtures)
    {
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_chain)
        {
            const auto* chain = static_cast<const b2ChainShape*>(shape);
            // A chain has no inside and no single proxy, so each segment is cast as an edge of its
            // own. The edge lives on the stack just for the duration of that call.
            for (int32 child = 0; child < chain->GetChildCount(); ++child)
            {
                b2EdgeShape edge;
                chain->GetChildEdge(&edge, child);
                RunShapeCast2D(world, CastShape2D{&edge, nullptr}, start, end, body->GetAngle(), filter, all);
            }
        }
        else
            RunShapeCast2D(world, CastShape2D{shape, FixtureCapsule2D(fixture)}, start, end, body->GetAngle(), filter,
                           all);
    }

    // One hit per collider over all the shapes: the nearer.
    const uint32_t base = out.size();
    // Each RunShapeCast2D call removed duplicates under its own stamp, so a collider met by three
    // shapes is in the temporary list three times. A fresh stamp merges them.
    const uint32_t stamp = NextQueryStamp2D();
    for (const QueryHit2D& hit : all)
    {
        const int32_t slot = FindStampedHit2D(hit.collider, stamp, out.data(), base, out.size());
        if (slot < 0)
        {
            StampHit2D(hit.collider, stamp, out.size());
            out.PushBack(hit);
        }
        else if (hit.distance < out[uint32_t(slot)].distance)
            out[uint32_t(slot)] = hit;
    }
    // The temporary list is a run of separately sorted groups, and replacing a hit disturbs the
    // order further, so the merged range is sorted again. Scaling comes last and is limited to the
    // new entries.
    SortHitsByFraction2D(out.begin() + base, out.end());
    if (unbounded)
        ScaleUnboundedFractions2D(out.begin() + base, out.end());
    return int32_t(out.size() - base);
}

// ---- module operations ------------------------------------------------------------------------------

namespace
{

// The body a cast leaves out for the excluded collider: its first fixture's,
// else its 2D body's, else the ground.
const b2Body* ExcludedBodyOf(const Collider2D* collider)
{
    // The order matters: a collider that has fixtures is judged by the body they really sit on,
    // and the ground is the last resort.
    if (b2Body* body = collider->GetFirstFixtureBody())
        return body;
    if (Body2D* body2D = collider->GetAttachedBody2D(true))
        if (body2D->GetB2Body())
            return body2D->GetB2Body();
    return GetGroundBody2D();
}

int32_t CastForm(const CastShape2D& shape, const Vector2& origin, float angleDegrees, const Vector2& direction,
                 float distance, int32_t layerMask, float minDepth, float maxDepth, const Collider2D* excluded,
                 bool excludeBody, DynamicArray<QueryHit2D>& out)
{
    const b2World* world = GetB2World2D();
    if (!world)
        return 0;
    bool unbounded = false;
    const b2Vec2 end = QueryEnd2D(origin, direction, distance, unbounded);
    QueryFilter2D filter = MakeQueryFilter2D(layerMask, minDepth, maxDepth, excluded);
    // excludeBody has no effect without an excluded collider, as there is then no body to derive.
    if (excludeBody && excluded)
        filter.excludedBody = ExcludedBodyOf(excluded);
    // Taken before the cast so that the scaling below leaves the caller's earlier hits alone.
    const uint32_t base = out.size();
    const int32_t count = RunShapeCast2D(*world, shape, b2Vec2(origin.x, origin.y), end,
                                         angleDegrees * kDegreesToRadians2D, filter, out);
    if (unbounded)
        ScaleUnboundedFractions2D(out.begin() + base, out.end());
    return count;
}

// The Into forms: the cast into a temporary list, then its first hits.
template <class Cast> int32_t CastInto(QueryHit2D* out, int32_t capacity, Cast&& cast)
{
    if (capacity <= 0 || !out)
        return 0;
    // The whole cast is collected and sorted before anything is cut off, so a small capacity keeps
    // the earliest hits and not the first ones found.
    DynamicArray<QueryHit2D> hits(MemoryCategory::Temporary);
    cast(hits);
    return CopyHits2D(hits, out, capacity);
}

} // namespace

int32_t Physics2DModule::CircleCastMulti(const Vector2& origin, float radius, const Vector2& direction,
                                         float distance, int32_t layerMask, float minDepth, float maxDepth,
                                         const Collider2D* excluded, bool excludeBody, DynamicArray<QueryHit2D>& out)
{
    // Written as a negated comparison so that a NaN radius is refused too; the box and capsule
    // casts test their sizes the same way.
    if (!(radius > kMinimumMass2D))
        return 0;
    b2CircleShape circle;
    circle.m_p.SetZero();
    circle.m_radius = radius;
    // A circle looks the same at any angle, hence the zero.
    return CastForm(CastShape2D{&circle, nullptr}, origin, 0.0f, direction, distance, layerMask, minDepth, maxDepth,
                    excluded, excludeBody, out);
}

int32_t Physics2DModule::CircleCastInto(const Vector2& origin, float radius, const Vector2& direction,
                                        float distance, int32_t layerMask, float minDepth, float maxDepth,
                                        const Collider2D* excluded, bool excludeBody, QueryHit2D* out,
                                        int32_t capacity)
{
    return CastInto(out, capacity, [&](DynamicArray<QueryHit2D>& hits) {
        CircleCastMulti(origin, radius, direction, distance, layerMask, minDepth, maxDepth, excluded, excludeBody,
                        hits);
    });
}

int32_t Physics2DModule::BoxCastMulti(const Vector2& origin, const Vector2& size, float angle,
                                      const Vector2& direction, float distance, int32_t layerMask, float minDepth,
                                      float maxDepth, const Collider2D* excluded, bool excludeBody,
                                      DynamicArray<QueryHit2D>& out)
{
    if (!(size.x > kMinimumMass2D) || !(size.y > kMinimumMass2D))
        return 0;
    b2PolygonShape box;
    // Takes half extents: a size of (2, 1) is passed as 1 and 0.5.
    SetPolygonAsBox2D(box, 0.5f * size.x, 0.5f * size.y);
    return CastForm(CastShape2D{&box, nullptr}, origin, angle, direction, distance, layerMask, minDepth, maxDepth,
                    excluded, excludeBody, out);
}

int32_t Physics2DModule::BoxCastInto(const Vector2& origin, const Vector2& size, float angle,
                                     const Vector2& direction, float distance, int32_t layerMask, float minDepth,
                                     float maxDepth, const Collider2D* excluded, bool excludeBody, QueryHit2D* out,
                                     int32_t capacity)
{
    return CastInto(out, capacity, [&](DynamicArray<QueryHit2D>& hits) {
        BoxCastMulti(origin, size, angle, direction, distance, layerMask, minDepth, maxDepth, excluded, excludeBody,
                     hits);
    });
}

int32_t Physics2DModule::CapsuleCastMulti(const Vector2& origin, const Vector2& size, int32_t capsuleDirection,
                                          float angle, const Vector2& direction, float distance, int32_t layerMask,
                                          float minDepth, float maxDepth, const Collider2D* excluded,
                                          bool excludeBody, DynamicArray<QueryHit2D>& out)
{
    if (!(size.x > kMinimumMass2D) || !(size.y > kMinimumMass2D))
        return 0;
    CapsuleShape2D capsule;
    MakeQueryCapsule2D(capsule, size, capsuleDirection);
    b2PolygonShape rounded;
    capsule.MakeWorldShape(rounded);
    // Both forms are needed: the capsule drives the bounding boxes and the time of impact, the
    // rounded polygon the contact point and normal. Both are locals and must outlive this call.
    return CastForm(CastShape2D{&rounded, &capsule}, origin, angle, direction, distance, layerMask, minDepth,
                    maxDepth, excluded, excludeBody, out);
}

int32_t Physics2DModule::CapsuleCastInto(const Vector2& origin, const Vector2& size, int32_t capsuleDirection,
                                         float angle, const Vector2& direction, float distance, int32_t layerMask,
                                         float minDepth, float maxDepth, const Collider2D* excluded,
                                         bool excludeBody, QueryHit2D* out, int32_t capacity)
{
    return CastInto(out, capacity, [&](DynamicArray<QueryHit2D>& hits) {
        CapsuleCastMulti(origin, size, capsuleDirection, angle, direction, distance, layerMask, minDepth, maxDepth,
                         excluded, excludeBody, hits);
    });
}

int32_t Physics2DModule::CastCollider(Collider2D* collider, const Vector2& direction, float distance,
                                      int32_t layerMask, bool excludeOwnBody, QueryHit2D* out, int32_t capacity)
{
    const b2World* world = GetB2World2D();
    if (!collider || !world)
        return 0;
    return CastInto(out, capacity, [&](DynamicArray<QueryHit2D>& hits) {
        CastColliderShapes2D(*world, *collider, direction, distance, layerMask, excludeOwnBody, hits);
    });
}

void Physics2DModule::CollideParticles(const ParticleSegments2D* records, int32_t particleCount,
                                       DynamicArray<ParticleCollision2D>& out, int32_t layerMask)
{
    if (!records || particleCount <= 0)
        return;
    // Records hold four particles each, rounded up: 5 particles take 2 records, and the second has
    // three spare lanes.
    const int32_t recordCount = (particleCount + 3) / 4;
    for (int32_t r = 0; r < recordCount; ++r)
    {
        const ParticleSegments2D& record = records[r];
        for (int lane = 0; lane < 4; ++lane)
        {
            // A lane whose index lies outside the particle range is skipped, which is how spare
            // lanes can be marked.
            const int32_t index = record.particleIndex[lane];
            if (index < 0 || index >= particleCount)
                continue;
            const Vector3 start(record.startX[lane], record.startY[lane], record.startZ[lane]);
            Vector2 direction(record.endX[lane] - start.x, record.endY[lane] - start.y);
            const float length = direction.Magnitude();
            // A particle that has barely moved gets a zero direction, which avoids dividing by a
            // length near zero.
            direction = length > kEpsilon2D ? direction / length : Vector2(0.0f, 0.0f);
            QueryHit2D hit;
            // Capacity 1 asks for the earliest hit alone, so a particle adds at most one
            // collision. A radius too small for CircleCastMulti gives none.
            if (CircleCastInto(Vector2(start.x, start.y), record.radius[lane], direction, length, layerMask,
                               -kParticleDepthBound2D, kParticleDepthBound2D, nullptr, false, &hit, 1) != 1)
                continue;
            ParticleCollision2D collision;
            collision.particleIndex = index;
            collision.start = start;
            collision.direction = Vector3(direction.x, direction.y, 0.0f);
            collision.normal = Vector3(hit.normal.x, hit.normal.y, 0.0f);
            // Starts from the particle's centre at impact, not from the contact point, and moves
            // it slightly off the surface along the normal. The depth is kept from the start.
            const Vector2 pushed = hit.centroid + hit.normal * kParticlePushOut2D;
            collision.position = Vector3(pushed.x, pushed.y, start.z);
            collision.colliderId = hit.collider->GetInstanceId();
            const Body2D* body = hit.collider->GetAttachedBody2D(false);
            // A collider without a 2D body reports its own id in place of the body's.
            collision.bodyId = body ? body->GetInstanceId() : collision.colliderId;
            out.PushBack(collision);
        }
    }
}
