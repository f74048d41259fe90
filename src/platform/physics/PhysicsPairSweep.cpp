/*
 * Sweeps one convex query shape along a straight line against a single shape, with no broad phase
 * involved. PhysicsSweepAgainstShape first settles whether the two already touch, which gives a
 * hit at distance 0, and casts along the direction after that. A sphere against a box takes a
 * closed-form route worked out in the box's frame; other pairs use GJK with EPA for the starting
 * contact and Bullet's convex cast for the motion. Both routes share kPairContactSkin as the limit
 * for touching, and both need a unit direction, since times along the ray are used as distances.
 */
#include "platform/physics/BulletConversions.h"
#include "platform/physics/BulletQueryShapes.h"
#include "platform/physics/PhysicsLayerAccess.h"
#include "platform/physics/PhysicsQueries.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <LinearMath/btAabbUtil2.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <cmath>
#include <initializer_list>
#include <new>

namespace
{

// Closer than this counts as touching at the start.
constexpr btScalar kPairContactSkin = btScalar(1e-3);

// Receives the detector's contact points and keeps the one with the smallest separation.
// Penetration arrives as a negative depth, so the smallest is also the deepest; found stays false
// when the detector reports nothing.
struct ClosestPoints final : btDiscreteCollisionDetectorInterface::Result
{
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override
    {
        if (!found || depth < separation)
        {
            separation = depth;
            point = pointOnB;
            normal = normalOnB;
        }
        found = true;
    }
    bool found = false;
    btScalar separation = BT_LARGE_FLOAT;
    btVector3 point = btVector3(0, 0, 0);
    btVector3 normal = btVector3(0, 1, 0);
};

// The first time in [0, limit] at which a point moving along unit
// direction d from p comes within r of c; false when it never does.
bool PointReachesSphere(const btVector3& p, const btVector3& d, const btVector3& c, btScalar r, btScalar limit,
                        btScalar& t)
{
    const btVector3 w = p - c;
    // Solves |w + d * t| = r for t; with d of unit length the quadratic's leading factor is 1 and
    // drops out. For p = (-5, 0, 0), d = (1, 0, 0), c at the origin and r = 1: b = -5, cc = 24,
    // disc = 1, so t = 5 - 1 = 4.
    const btScalar b = w.dot(d);
    const btScalar cc = w.length2() - r * r;
    const btScalar disc = b * b - cc;
    if (disc < btScalar(0))
        return false;
    const btScalar at = -b - std::sqrt(disc);
    // The smaller root is the entry. A negative one means the point starts inside the sphere or
    // has it behind, which is no hit here; contact at the start is dealt with before the sweep.
    if (at < btScalar(0) || at > limit)
        return false;
    t = at;
    return true;
}

// The same for a capsule around the box edge along axis k whose other two
// coordinates are e (its ends at -h[k] and h[k]).
bool PointReachesEdge(const btVector3& p, const btVector3& d, const btVector3& e, int k, const btVector3& h,
                      btScalar r, btScalar limit, btScalar& t)
{
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    btScalar best = BT_LARGE_FLOAT;
    // The squared length of the part of d that runs across the edge. Near zero the point moves
    // along the edge, the division below would blow up, and only the round ends can be met.
    const btScalar a2 = d[i] * d[i] + d[j] * d[j];
    if (a2 > btScalar(1e-12))
    {
        const btScalar wi = p[i] - e[i], wj = p[j] - e[j];
        const btScalar b2 = wi * d[i] + wj * d[j];
        const btScalar c2 = wi * wi + wj * wj - r * r;
        const btScalar disc = b2 * b2 - a2 * c2;
        if (disc >= btScalar(0))
        {
            const btScalar at = (-b2 - std::sqrt(disc)) / a2;
            // The solution is for an endless cylinder, so its entry counts only while the point is
            // between the edge's ends on axis k.
            if (at >= btScalar(0) && at <= limit && std::fabs(p[k] + at * d[k]) <= h[k])
                best = at;
        }
    }
    for (const btScalar end : {-h[k], h[k]})
    {
        btVector3 corner = e;
        corner[k] = end;
        btScalar at;
        if (PointReachesSphere(p, d, corner, r, limit, at) && at < best)
            best = at;
    }
    if (best == BT_LARGE_FLOAT)
        return false;
    t = best;
    return true;
}

// A sphere swept against a box, in closed form: the first time the centre
// reaches the box grown by the radius, entering through a face, or an edge's
// or a corner's rounding. p and d in the box's frame, h its half extents;
// false when the centre never comes within r of the box on [0, limit].
bool SweepSphereAgainstBox(const btVector3& p, const btVector3& d, const btVector3& h, btScalar r, btScalar limit,
                           btScalar& t)
{
    // The ray against the box grown by r on every side (slabs).
    btScalar enter = 0, leave = limit;
    for (int k = 0; k < 3; ++k)
    {
        const btScalar lo = -h[k] - r, hi = h[k] + r;
        if (std::fabs(d[k]) < btScalar(1e-12))
        {
            if (p[k] < lo || p[k] > hi)
                return false;
            continue;
        }
        btScalar t0 = (lo - p[k]) / d[k], t1 = (hi - p[k]) / d[k];
        if (t0 > t1)
            std::swap(t0, t1);
        // [enter, leave] is the time spent inside the slabs handled so far. It starts as [0,
        // limit], so a box behind the start or beyond the limit empties it.
        enter = btMax(enter, t0);
        leave = btMin(leave, t1);
        if (enter > leave)
            return false;
    }
    const btVector3 q = p + d * enter;
    // Counts the axes on which the entry point lies beyond the real box. With h = (1, 1, 1) and r
    // = 0.5, q = (1.5, 0.2, 0) gives 1, a flat face, and enter stands; q = (1.5, 1.2, 0) gives 2,
    // the edge along z through e = (1, 1, 0), where the grown box is too large and the rounding
    // decides.
    int outside = 0;
    btVector3 e(0, 0, 0);
    for (int k = 0; k < 3; ++k)
        if (std::fabs(q[k]) > h[k])
        {
            ++outside;
            e[k] = q[k] > 0 ? h[k] : -h[k];
        }
    if (outside <= 1)
    {
        t = enter;
        return true;
    }
    // An edge region: that edge's rounding; a corner region: the nearest of
    // the three edges meeting there.
    btScalar best = BT_LARGE_FLOAT;
    for (int k = 0; k < 3; ++k)
    {
        // In an edge region the edge to test runs along the axis on which q is still within the
        // box; in a corner region all three axes qualify.
        const bool along = outside == 2 ? !(std::fabs(q[k]) > h[k]) : true;
        if (!along)
            continue;
        btVector3 edge = e;
        edge[k] = 0;
        btScalar at;
        if (PointReachesEdge(p, d, edge, k, h, r, limit, at) && at < best)
            best = at;
    }
    if (best == BT_LARGE_FLOAT)
        return false;
    t = best;
    return true;
}

// Spheres against boxes, the particles' case, without the general cast:
// the same answers as it gives, in closed form.
bool SweepSphereAgainstBoxShape(btScalar radius, const btTransform& start, const btVector3& direction,
                                btScalar distance, const btBoxShape& box, const btTransform& at, uint32_t hitFlags,
                                uint32_t filled, const PhysicsShape& shape, PhysicsQueryHit& outHit)
{
    const btVector3 h = box.getHalfExtentsWithMargin();
    const btMatrix3x3& basis = at.getBasis();
    // A vector multiplied by a matrix on its right is turned by the transpose, which for a
    // rotation is the inverse, so p and d come out in the box's frame.
    const btVector3 p = (start.getOrigin() - at.getOrigin()) * basis;
    const btVector3 d = direction * basis;
    const btVector3 clamped(btClamped(p.x(), -h.x(), h.x()), btClamped(p.y(), -h.y(), h.y()),
                            btClamped(p.z(), -h.z(), h.z()));
    btVector3 gap = p - clamped;
    btScalar separation;
    btVector3 touch = clamped, normal;
    // A zero gap means the centre is in the box or on its surface. No direction leads from the
    // nearest point to the centre then, so a face has to supply the normal.
    if (gap.length2() > btScalar(0))
    {
        separation = gap.length() - radius;
        normal = gap.normalized();
    }
    else
    {
        // Inside: out through the nearest face.
        const btVector3 room = h - p.absolute();
        // The axis with the least room to a face. For h = (1, 1, 1) and p = (0.8, 0.1, 0) the room
        // is (0.2, 0.9, 1), so k = 0 and the separation is -0.2 - radius.
        const int k = room.x() < room.y() ? (room.x() < room.z() ? 0 : 2) : (room.y() < room.z() ? 1 : 2);
        separation = -room[k] - radius;
        normal.setValue(0, 0, 0);
        normal[k] = p[k] >= 0 ? btScalar(1) : btScalar(-1);
        touch[k] = p[k] >= 0 ? h[k] : -h[k];
    }
    // Filled in before the outcome is known, so a miss on this route also changes outHit; its
    // content counts only when true is returned.
    outHit = PhysicsQueryHit();
    outHit.shape = const_cast<PhysicsShape*>(&shape);
    outHit.actor = shape.GetActor();
    outHit.flags = filled;
    if (separation <= kPairContactSkin)
    {
        outHit.distance = 0.0f;
        outHit.position = FromBt(at * touch);
        outHit.normal = (hitFlags & kPhysicsHitInitialOverlap) ? FromBt(basis * normal) : -FromBt(direction);
        return true;
    }
    btScalar t;
    if (!(distance > btScalar(0)) || !SweepSphereAgainstBox(p, d, h, radius, distance, t))
        return false;
    const btVector3 centre = p + d * t;
    const btVector3 onBox(btClamped(centre.x(), -h.x(), h.x()), btClamped(centre.y(), -h.y(), h.y()),
                          btClamped(centre.z(), -h.z(), h.z()));
    // The contact is the box's nearest point to the centre at time t, and the normal points from
    // there to the centre.
    gap = centre - onBox;
    outHit.distance = float(t);
    outHit.position = FromBt(at * onBox);
    outHit.normal = FromBt(basis * (gap.length2() > btScalar(0) ? gap.normalized() : -d));
    return true;
}

} // namespace

// Tests the starting contact before the motion, because a sweep of length 0 can still hit.
// unitDirection must have length 1: the end pose is the start moved by unitDirection * distance.
bool PhysicsSweepAgainstShape(const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                              const Vector3& unitDirection, float distance, const PhysicsShape& shape,
                              const PhysicsPose& shapePose, uint32_t hitFlags, PhysicsQueryHit& outHit)
{
    const btCollisionShape* target = GetLayerShapeGeometry(shape);
    if (!target || !std::isfinite(distance) || distance < 0.0f)
        return false;
    const ProbeShape probe(geometry);
    if (!probe.shape)
        return false;
    btConvexShape* cast = probe.shape;
    const btTransform start = ToBt(pose);
    const btTransform at = ToBt(shapePose);
    const uint32_t filled = hitFlags & (kPhysicsHitPosition | kPhysicsHitNormal | kPhysicsHitDistance);
    if (geometry.type == PhysicsGeometryType::Sphere && target->getShapeType() == BOX_SHAPE_PROXYTYPE)
        return SweepSphereAgainstBoxShape(btScalar(geometry.radius), start, ToBt(unitDirection), btScalar(distance),
                                          *static_cast<const btBoxShape*>(target), at, hitFlags, filled, shape,
                                          outHit);

    // Touching or inside at the start: a hit at distance 0.
    btVector3 castLo, castHi, targetLo, targetHi;
    cast->getAabb(start, castLo, castHi);
    target->getAabb(at, targetLo, targetHi);
    const btVector3 skin(kPairContactSkin, kPairContactSkin, kPairContactSkin);
    // Widening the cast's box by the skin keeps pairs that are apart by less than the skin; pairs
    // whose boxes stay apart skip the costlier GJK run.
    const bool startBoxesMeet = TestAabbAgainstAabb2(castLo - skin, castHi + skin, targetLo, targetHi);
    // The isConvex test is what makes the cast to btConvexShape valid. Other targets, such as
    // triangle meshes, go straight to the sweep.
    if (startBoxesMeet && target->isConvex())
    {
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver depth;
        btGjkPairDetector detector(cast, static_cast<const btConvexShape*>(target), &simplex, &depth);
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA = start;
        input.m_transformB = at;
        ClosestPoints closest;
        detector.getClosestPoints(input, closest, nullptr);
        if (closest.found && closest.separation <= kPairContactSkin)
        {
            outHit = PhysicsQueryHit();
            outHit.shape = const_cast<PhysicsShape*>(&shape);
            outHit.actor = shape.GetActor();
            outHit.flags = filled;
            outHit.distance = 0.0f;
            outHit.position = FromBt(closest.point);
            outHit.normal = (hitFlags & kPhysicsHitInitialOverlap) ? FromBt(closest.normal) : -unitDirection;
            return true;
        }
    }
    if (!(distance > 0.0f))
        return false;
    btTransform end = start;
    end.setOrigin(start.getOrigin() + ToBt(unitDirection) * btScalar(distance));
    // The query call wants a collision object, so a temporary one is built around the target and
    // its pose. It joins no world and does not own the shape.
    btCollisionObject object;
    object.setCollisionShape(const_cast<btCollisionShape*>(target));
    object.setWorldTransform(at);
    LeafConvexResult result;
    btCollisionWorld::objectQuerySingle(cast, start, end, &object, target, at, result, btScalar(0));
    if (!result.hit)
        return false;
    outHit = PhysicsQueryHit();
    outHit.shape = const_cast<PhysicsShape*>(&shape);
    outHit.actor = shape.GetActor();
    outHit.flags = filled;
    // The fraction runs from 0 at start to 1 at end: 0.25 of a sweep of 8 units is a hit at 2.
    outHit.distance = float(result.m_closestHitFraction) * distance;
    outHit.position = FromBt(result.point);
    outHit.normal = FromBt(result.normal.length2() > btScalar(0) ? result.normal.normalized() : result.normal);
    return true;
}
