/*
 * Answers ray, sweep and overlap queries against a scene's Bullet world, sweeps an actor's own
 * shapes, and gathers candidate shapes that can be swept against later. A scene query builds a
 * QueryRun, walks the broad phase, splits the objects met into shapes, and passes each shape
 * through the run's filter before the costly narrow test. Hits go to QueryRun::Report, which keeps
 * the nearest block, batches touches and decides when to stop; Finish then delivers what is left.
 * The run's state steers the walk as it goes, since a block found early shortens the later tests.
 * Entry points that take a scene or an actor give an empty result while the scene is simulating.
 */
#include "platform/physics/PhysicsQueries.h"

#include "platform/physics/BulletConversions.h"
#include "platform/physics/BulletQueryShapes.h"
#include "platform/physics/PhysicsLayerAccess.h"
#include "platform/physics/PhysicsMeshAccess.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <cmath>
#include <utility>
#include <vector>

// The queries walk the broad phase themselves and test each shape of a
// candidate object on its own: a body's shapes share one compound object,
// and the pre-filter decides per shape (Bullet's own world queries decide per
// object and allocate a traversal stack for every compound they enter).

namespace
{

// Shapes closer than this count as touching: a sweep starting this near a
// shape hits it at distance 0 rather than a hair later.
constexpr btScalar kContactSkin = btScalar(1e-3);
// Overlaps report shapes that meet the geometry, allowing for rounding.
constexpr btScalar kOverlapTolerance = btScalar(1e-5);

// The longest cast worth making from origin: past the far corner of the
// scene's bounds, grown by the cast shape's extent.
btScalar Reach(btCollisionWorld& world, const btVector3& origin, btScalar extent)
{
    btVector3 lo, hi;
    world.getBroadphase()->getBroadphaseAabb(lo, hi);
    // Per axis, the distance to whichever side of the bounds is farther. With bounds from -10 to
    // 10 on each axis, origin at 0 and extent 0.5, far is (10, 10, 10), and the reach is about
    // 17.32 + 1 + 1 = 19.32.
    const btVector3 far(btMax(btFabs(origin.x() - lo.x()), btFabs(origin.x() - hi.x())),
                        btMax(btFabs(origin.y() - lo.y()), btFabs(origin.y() - hi.y())),
                        btMax(btFabs(origin.z() - lo.z()), btFabs(origin.z() - hi.z())));
    return far.length() + btScalar(2) * extent + btScalar(1);
}

// Cuts a very large or infinite distance down to a finite length that still crosses the whole
// scene. Hit fractions are relative to this length, so callers must scale them by it and not by
// the distance asked for.
btScalar CastLength(btCollisionWorld& world, const btVector3& origin, btScalar extent, float distance)
{
    // The reach is never below 2 x extent + 1: a cast shorter than that needs
    // no look at the scene's bounds (short casts are the common ones).
    if (btScalar(distance) < btScalar(2) * extent + btScalar(1))
        return btScalar(distance);
    const btScalar reach = Reach(world, origin, extent);
    return btScalar(distance) < reach ? btScalar(distance) : reach;
}

// Visits every shape of a world object with its geometry and world pose; the
// visitor answers whether to go on.
template <class Visit> bool VisitShapes(const btCollisionObject* object, Visit&& visit)
{
    // Index -1 asks for a shape that stands for the whole object. When there is one, the object's
    // own geometry and transform are used and no children are looked at.
    if (PhysicsShape* own = GetLayerShapeOfObject(object, -1))
        return visit(*own, object->getCollisionShape(), object->getWorldTransform());
    const btCollisionShape* shape = object->getCollisionShape();
    if (!shape || !shape->isCompound())
        return true;
    const auto* outer = static_cast<const btCompoundShape*>(shape);
    // The layout expected here is an outer compound with exactly one child, itself a compound
    // holding the shapes. An object built otherwise offers nothing to visit, and true lets the
    // walk go on to the next object.
    if (outer->getNumChildShapes() != 1 || !outer->getChildShape(0)->isCompound())
        return true;
    const auto* inner = static_cast<const btCompoundShape*>(outer->getChildShape(0));
    const btTransform innerPose = object->getWorldTransform() * outer->getChildTransform(0);
    for (int i = 0; i < inner->getNumChildShapes(); ++i)
    {
        // The same index i is used for the layer's shape and for the inner compound's child, so
        // the two must be kept in the same order. A child without a layer shape is skipped.
        PhysicsShape* child = GetLayerShapeOfObject(object, i);
        if (child && !visit(*child, inner->getChildShape(i), innerPose * inner->getChildTransform(i)))
            return false;
    }
    return true;
}

// No block and no touches yet.
void ClearHits(PhysicsHitCallback& hits)
{
    hits.block = PhysicsQueryHit();
    hits.hasBlock = false;
    hits.touchCount = 0;
}

// One query's filtering and hand-over of hits.
class QueryRun
{
public:
    // The run keeps references to hits and filter, so both must outlive it. Constructing it
    // discards what hits held before. After that come Candidate and Report as shapes are met, and
    // Finish once at the end.
    QueryRun(PhysicsHitCallback& hits, const PhysicsQueryFilterData& filter, PhysicsQueryFilterCallback* callback,
             uint32_t hitFlags)
        : m_Hits(hits), m_Filter(filter), m_Callback(callback), m_HitFlags(hitFlags)
    {
        ClearHits(hits);
    }

    bool Stopped() const { return m_Stopped; }
    uint32_t GetHitFlags() const { return m_HitFlags; }

    // What the shape counts as, or kPhysicsHitNone.
    uint32_t Candidate(const PhysicsShape& shape)
    {
        // The flag tests come first because they are cheap; the caller's pre-filter is asked only
        // about shapes that pass them.
        if (!(shape.GetFlags() & kPhysicsShapeQuery))
            return kPhysicsHitNone;
        const PhysicsActor* actor = shape.GetActor();
        const uint32_t kind = actor->IsDynamic() ? kPhysicsQueryDynamic : kPhysicsQueryStatic;
        if (!(m_Filter.flags & kind))
            return kPhysicsHitNone;
        // Without a pre-filter a shape blocks. The pre-filter's answer replaces that, and
        // kPhysicsQueryNoBlock then turns whatever is left into a touch, so the callback cannot
        // bring a block back.
        uint32_t type = kPhysicsHitBlock;
        if ((m_Filter.flags & kPhysicsQueryPreFilter) && m_Callback)
        {
            // The callback is given a local copy, so m_HitFlags stays the same for the whole run.
            uint32_t hitFlags = m_HitFlags;
            type = m_Callback->PreFilter(m_Filter.data, &shape, actor, hitFlags);
        }
        if (type != kPhysicsHitNone && (m_Filter.flags & kPhysicsQueryNoBlock))
            type = kPhysicsHitTouch;
        return type;
    }

    // The distance a ray or sweep still has to look within.
    btScalar Limit(btScalar length) const
    {
        // Once a block is known, nothing beyond it can matter: with a length of 10 and a block at
        // 4, later shapes are tested up to 4. Touches reported before the block was found are not
        // taken back, even if they lie beyond it.
        return m_Hits.hasBlock && btScalar(m_Hits.block.distance) < length ? btScalar(m_Hits.block.distance)
                                                                            : length;
    }

    void Report(uint32_t type, const PhysicsQueryHit& found)
    {
        if (m_Stopped)
            return;
        // The post-filter sees the finished hit and its answer replaces the type from Candidate.
        // The no-block rule therefore has to be applied a second time.
        if ((m_Filter.flags & kPhysicsQueryPostFilter) && m_Callback)
        {
            type = m_Callback->PostFilter(m_Filter.data, found);
            if (type != kPhysicsHitNone && (m_Filter.flags & kPhysicsQueryNoBlock))
                type = kPhysicsHitTouch;
        }
        if (type == kPhysicsHitNone)
            return;
        // In this mode the first accepted hit ends the query. It is stored as the block even when
        // its type is a touch, and it need not be the nearest.
        if (m_Filter.flags & kPhysicsQueryAnyHit)
        {
            m_Hits.block = found;
            m_Hits.hasBlock = true;
            m_Stopped = true;
            return;
        }
        if (type == kPhysicsHitBlock)
        {
            // Shapes arrive in no order of distance, so each block is compared with the best so
            // far. On a tie the earlier one stays.
            if (!m_Hits.hasBlock || found.distance < m_Hits.block.distance)
            {
                m_Hits.block = found;
                m_Hits.hasBlock = true;
            }
            return;
        }
        // A caller without a touch buffer gets no touches, and such a touch does not make Finish
        // return true either.
        if (m_Hits.maxTouches == 0)
            return;
        // The index stays in range because a full buffer is handed over and the count reset to 0
        // before the next touch can arrive.
        m_Hits.touches[m_Hits.touchCount++] = found;
        m_Touched = true;
        if (m_Hits.touchCount == m_Hits.maxTouches)
        {
            // A full batch goes to the callback at once, and its answer decides whether the query
            // continues. With maxTouches = 32, the 32nd touch triggers this and the 33rd is
            // written to slot 0 again.
            const bool goOn = m_Hits.ProcessTouches(m_Hits.touches, m_Hits.touchCount);
            m_Hits.touchCount = 0;
            m_Stopped = !goOn;
        }
    }

    bool Finish()
    {
        // Hands over the last, partly filled batch. A batch that was just flushed left the count
        // at 0, so it is not delivered twice; the answer is ignored because the walk is over.
        if (m_Hits.touchCount > 0)
            m_Hits.ProcessTouches(m_Hits.touches, m_Hits.touchCount);
        m_Hits.FinalizeQuery();
        // m_Touched is needed here because touchCount drops to 0 with each full batch and so
        // cannot tell whether there were touches.
        return m_Hits.hasBlock || m_Touched;
    }

private:
    PhysicsHitCallback& m_Hits;
    const PhysicsQueryFilterData& m_Filter;
    PhysicsQueryFilterCallback* m_Callback;
    uint32_t m_HitFlags;
    // Once set it stays set for the life of the run. The walks poll it through Stopped, and Report
    // ignores hits that come after it.
    bool m_Stopped = false;
    bool m_Touched = false;
};

// The way out for a query that cannot run. It clears old results and still calls FinalizeQuery, so
// the callback sees the same ending as after a real query with no hits.
bool FinishEmpty(PhysicsHitCallback& hits)
{
    ClearHits(hits);
    hits.FinalizeQuery();
    return false;
}

constexpr uint32_t kFilledHitFlags = kPhysicsHitPosition | kPhysicsHitNormal | kPhysicsHitDistance | kPhysicsHitUv;

// A hit on the shape, with the fields the run asked for that queries fill.
PhysicsQueryHit HitOn(const QueryRun& run, PhysicsShape& shape)
{
    PhysicsQueryHit hit;
    hit.actor = shape.GetActor();
    hit.shape = &shape;
    hit.flags = run.GetHitFlags() & kFilledHitFlags;
    return hit;
}

// A contact normal made unit length; a zero normal stays zero.
btVector3 UnitNormal(const btVector3& normal)
{
    return normal.length2() > btScalar(0) ? normal.normalized() : normal;
}

// Points a broad-phase ray walk along unit from from to to.
void AimBroadphaseRay(btBroadphaseRayCallback& callback, const btVector3& unit, const btVector3& from,
                      const btVector3& to)
{
    // The broad phase multiplies by these inverses to get slab times. A zero component gets a huge
    // value in place of a division by zero: unit = (0, -1, 0) gives (large, -1, large).
    for (int i = 0; i < 3; ++i)
        callback.m_rayDirectionInverse[i] =
            unit[i] == btScalar(0) ? btScalar(BT_LARGE_FLOAT) : btScalar(1) / unit[i];
    // A sign of 1 marks an axis on which the ray runs backwards, so that the box test takes the
    // upper side of a box as the near one.
    for (int i = 0; i < 3; ++i)
        callback.m_signs[i] = callback.m_rayDirectionInverse[i] < 0.0;
    // The ray's length, as unit has length 1; boxes beyond it are not entered.
    callback.m_lambda_max = unit.dot(to - from);
}

// Walks the broad phase along the ray from from to to (unit its direction),
// grown by [castLo, castHi] for a swept shape, and hands every shape of the
// objects met to visit(object, shape, geometry, pose), which answers whether
// to go on; the walk ends once the run stops.
template <class Visit> void WalkRay(btCollisionWorld& world, const QueryRun& run, const btVector3& unit,
                                    const btVector3& from, const btVector3& to, const btVector3& castLo,
                                    const btVector3& castHi, Visit&& visit)
{
    struct Walk final : btBroadphaseRayCallback
    {
        Walk(const QueryRun& run, Visit& visit) : run(run), visit(visit) {}
        bool process(const btBroadphaseProxy* proxy) override
        {
            // Checked on entry as well, so that an object handed over after the run has stopped
            // costs no more shape tests or filter calls.
            if (run.Stopped())
                return false;
            const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            // The result of VisitShapes can be dropped, since a stop is recorded in the run and
            // read from there below.
            VisitShapes(object, [&](PhysicsShape& shape, const btCollisionShape* geometry,
                                    const btTransform& at) { return visit(object, shape, geometry, at); });
            return !run.Stopped();
        }
        const QueryRun& run;
        Visit& visit;
    } walk(run, visit);
    AimBroadphaseRay(walk, unit, from, to);
    world.getBroadphase()->rayTest(from, to, walk, castLo, castHi);
}

// ---- overlap of two convex shapes ----

// Closest points of the two shapes as GJK finds them (with EPA inside).
struct DistanceResult final : btDiscreteCollisionDetectorInterface::Result
{
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld, btScalar depth) override
    {
        (void)normalOnBInWorld;
        // Of several contact points the one with the least depth wins; negative values mean
        // penetration, so that is the deepest one.
        if (!found || depth < distance)
        {
            distance = depth;
            point = pointInWorld;
        }
        found = true;
    }
    bool found = false;
    btScalar distance = BT_LARGE_FLOAT;
    btVector3 point = btVector3(0, 0, 0);
};

// Projects p onto the line and clamps to the segment. For a = (0, 0, 0), b = (4, 0, 0) and p = (6,
// 1, 0), the raw t is 24 / 16 = 1.5, clamped to 1, which gives b. A segment of zero length gives a
// and avoids dividing by zero.
btVector3 ClosestOnSegment(const btVector3& a, const btVector3& b, const btVector3& p)
{
    const btVector3 ab = b - a;
    const btScalar length2 = ab.length2();
    const btScalar t = length2 > btScalar(0) ? btClamped((p - a).dot(ab) / length2, btScalar(0), btScalar(1))
                                             : btScalar(0);
    return a + ab * t;
}

// The separation between a sphere and a convex shape, negative when they
// cut into each other, and a point between them; false when the shape is
// not one the sphere test knows.
bool SphereSeparation(const btVector3& centre, btScalar radius, const btCollisionShape& shape,
                      const btTransform& pose, btScalar& separation, btVector3& point)
{
    switch (shape.getShapeType())
    {
    case SPHERE_SHAPE_PROXYTYPE:
    {
        const btScalar other = static_cast<const btSphereShape&>(shape).getRadius();
        const btVector3 d = centre - pose.getOrigin();
        // Centres 3 apart with radii 1 and 1.5 give 0.5; centres 2 apart give -0.5. The point
        // reported is the other sphere's centre, not a point on its surface.
        separation = d.length() - radius - other;
        point = pose.getOrigin();
        return true;
    }
    case BOX_SHAPE_PROXYTYPE:
    {
        const btVector3 half = static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin();
        // In the box's own frame the nearest point of the box is found by clamping each coordinate
        // on its own.
        const btVector3 local = pose.invXform(centre);
        const btVector3 clamped(btClamped(local.x(), -half.x(), half.x()), btClamped(local.y(), -half.y(), half.y()),
                                btClamped(local.z(), -half.z(), half.z()));
        const btVector3 gap = local - clamped;
        if (gap.length2() > btScalar(0))
            separation = gap.length() - radius;
        else
        {
            // Inside: the depth to the nearest face.
            const btVector3 room = half - local.absolute();
            // With half = (1, 1, 1), local = (0.5, 0, 0) and radius 0.25, the room is (0.5, 1, 1)
            // and the separation -0.5 - 0.25 = -0.75. The clamped point equals the centre in this
            // case.
            separation = -btMin(room.x(), btMin(room.y(), room.z())) - radius;
        }
        point = pose * clamped;
        return true;
    }
    case CAPSULE_SHAPE_PROXYTYPE:
    {
        const auto& capsule = static_cast<const btCapsuleShape&>(shape);
        const int axis = capsule.getUpAxis();
        // A capsule is the set of points within its radius of a segment, so the test reduces to
        // the nearest point on that segment. The half height is that of the segment alone, without
        // the round caps.
        btVector3 tip(0, 0, 0);
        tip[axis] = capsule.getHalfHeight();
        const btVector3 nearest = ClosestOnSegment(pose * -tip, pose * tip, centre);
        separation = (centre - nearest).length() - radius - capsule.getRadius();
        point = nearest;
        return true;
    }
    default:
        return false;
    }
}

// The separation of two convex shapes (negative while they cut into each
// other); false when either is not convex or nothing came out.
bool Separation(const btConvexShape& probe, const btTransform& probePose, const btCollisionShape& shape,
                const btTransform& pose, btScalar& separation, btVector3& point)
{
    // Spheres try the direct formulas first. When SphereSeparation does not know the other shape
    // it returns false, and the pair falls through to GJK.
    if (probe.getShapeType() == SPHERE_SHAPE_PROXYTYPE &&
        SphereSeparation(probePose.getOrigin(), static_cast<const btSphereShape&>(probe).getRadius(), shape, pose,
                         separation, point))
        return true;
    // GJK needs two convex shapes. A triangle mesh ends here, so VisitOverlaps passes it over as
    // not met.
    if (!shape.isConvex())
        return false;
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver depthSolver;
    btGjkPairDetector detector(&probe, static_cast<const btConvexShape*>(&shape), &simplex, &depthSolver);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = probePose;
    input.m_transformB = pose;
    DistanceResult result;
    detector.getClosestPoints(input, result, nullptr);
    if (!result.found)
        return false;
    separation = result.distance;
    point = result.point;
    return true;
}

// A stack that lives on the caller's stack for the usual depths and spills
// into a vector of its own past that, so that queries allocate nothing.
template <class T, size_t N> class SmallStack
{
public:
    // The first N values live in m_Inline and later ones in m_Spill, so value i is at m_Spill[i -
    // N] once i reaches N. With N = 32 the 33rd push is the first that may allocate.
    void Push(const T& value)
    {
        if (m_Size < N)
            m_Inline[m_Size] = value;
        else
            m_Spill.push_back(value);
        ++m_Size;
    }
    // The stack must not be empty: m_Size is unsigned and would wrap around. After the decrement
    // m_Size is the index of the top value, which tells which store holds it.
    T Pop()
    {
        --m_Size;
        if (m_Size < N)
            return m_Inline[m_Size];
        const T value = m_Spill.back();
        m_Spill.pop_back();
        return value;
    }
    bool Empty() const { return m_Size == 0; }
    size_t Size() const { return m_Size; }
    const T& operator[](size_t i) const { return i < N ? m_Inline[i] : m_Spill[i - N]; }

private:
    T m_Inline[N];
    std::vector<T> m_Spill;
    size_t m_Size = 0;
};

// Calls visit(object) for every world object whose box meets [lo, hi]; the
// visitor answers whether to go on.
template <class Visit> void VisitObjectsInBox(btCollisionWorld& world, const btVector3& lo, const btVector3& hi,
                                             Visit&& visit)
{
    // The walk reads the trees in m_sets directly, so the world must have been built with a
    // btDbvtBroadphase; the cast does not check this.
    auto* broadphase = static_cast<btDbvtBroadphase*>(world.getBroadphase());
    const ATTRIBUTE_ALIGNED16(btDbvtVolume) bounds = btDbvtVolume::FromMM(lo, hi);
    // Depth first; the stack holds at most the tree's depth plus one.
    SmallStack<const btDbvtNode*, 128> stack;
    // The broad phase keeps its proxies in two trees, and an object sits in one of them. The stack
    // is empty again after the first tree, so it can serve both.
    for (const btDbvt& set : broadphase->m_sets)
    {
        if (set.m_root)
            stack.Push(set.m_root);
        while (!stack.Empty())
        {
            const btDbvtNode* node = stack.Pop();
            if (!Intersect(node->volume, bounds))
                continue;
            if (node->isinternal())
            {
                stack.Push(node->childs[0]);
                stack.Push(node->childs[1]);
                continue;
            }
            // A leaf's data is the broad-phase proxy, whose client object is the collision object.
            // A visitor that answers false ends the walk through both trees.
            if (!visit(static_cast<const btCollisionObject*>(static_cast<btBroadphaseProxy*>(node->data)->m_clientObject)))
                return;
        }
    }
}

// The comparisons include equality, so boxes that share just a face, edge or corner count as
// meeting.
bool BoxesMeet(const btVector3& loA, const btVector3& hiA, const btVector3& loB, const btVector3& hiB)
{
    return loA.x() <= hiB.x() && loB.x() <= hiA.x() && loA.y() <= hiB.y() && loB.y() <= hiA.y() &&
           loA.z() <= hiB.z() && loB.z() <= hiA.z();
}

// Every shape within tolerance of the probe that the run accepts:
// visit(shape, type, point) answers whether to go on.
template <class Visit> void VisitOverlaps(btCollisionWorld& world, QueryRun& run, const btConvexShape& probe,
                                          const btTransform& pose, btScalar tolerance, Visit&& visit)
{
    btVector3 lo, hi;
    probe.getAabb(pose, lo, hi);
    // The box grows by the same tolerance as the separation test below. Without that, a shape just
    // outside the probe's box but within tolerance would be lost before it is measured.
    const btVector3 grow(tolerance, tolerance, tolerance);
    lo -= grow;
    hi += grow;
    VisitObjectsInBox(world, lo, hi, [&](const btCollisionObject* object) {
        return VisitShapes(object, [&](PhysicsShape& shape, const btCollisionShape* geometry, const btTransform& at) {
            btVector3 shapeLo, shapeHi;
            geometry->getAabb(at, shapeLo, shapeHi);
            // An object's box covers all of its shapes, so one that got this far may still have
            // shapes far from the probe. Dropping them here saves both the filter call and the
            // narrow test.
            if (!BoxesMeet(lo, hi, shapeLo, shapeHi))
                return true;
            const uint32_t type = run.Candidate(shape);
            if (type == kPhysicsHitNone)
                return true;
            btScalar separation = 0;
            btVector3 point;
            if (!Separation(probe, pose, *geometry, at, separation, point) || separation > tolerance)
                return true;
            visit(shape, type, point);
            // What visit returns is not used; the run's own state decides, and the answer travels
            // up through VisitShapes to end the object walk.
            return !run.Stopped();
        });
    });
}


btScalar ExtentOf(const btConvexShape& shape)
{
    btVector3 centre;
    btScalar radius;
    shape.getBoundingSphere(centre, radius);
    return radius;
}

// ---- sweeps ----


void SweepConvex(btCollisionWorld& world, QueryRun& run, const btConvexShape& cast, const btTransform& start,
                 const btVector3& direction, float distance, const PhysicsActor* sweepingActor)
{
    (void)sweepingActor;
    // The shapes the cast met at its start, which it then passes over.
    SmallStack<const PhysicsShape*, 32> met;
    // What the cast starts in contact with is hit at distance 0.
    VisitOverlaps(world, run, cast, start, kContactSkin,
                  [&](PhysicsShape& shape, uint32_t type, const btVector3& point) {
                      // Recorded before Report, so a shape the post-filter turns down is still
                      // passed over in the walk below and not reported again as a hit along the
                      // way.
                      met.Push(&shape);
                      PhysicsQueryHit hit = HitOn(run, shape);
                      hit.position = FromBt(point);
                      // Nothing has moved yet, so the reversed sweep direction serves as the
                      // normal.
                      hit.normal = FromBt(-direction);
                      hit.distance = 0.0f;
                      run.Report(type, hit);
                  });
    // The clipped length is used for the end pose, the fractions and the reported distance alike.
    // A distance of 0 skips the walk and leaves the starting contacts as the result.
    const btScalar length = CastLength(world, start.getOrigin(), ExtentOf(cast), distance);
    if (!run.Stopped() && length > btScalar(0))
    {
        btTransform end = start;
        end.setOrigin(start.getOrigin() + direction * length);
        // The cast's box is taken with its rotation but at the origin, because the broad phase
        // grows boxes by these extents relative to the ray. Including the start position would
        // count it twice.
        btTransform rotation(start.getBasis(), btVector3(0, 0, 0));
        btVector3 castLo, castHi;
        cast.getAabb(rotation, castLo, castHi);

        const btVector3 from = start.getOrigin();
        const btVector3 to = end.getOrigin();
        WalkRay(world, run, (to - from).normalized(), from, to, castLo, castHi,
                [&](const btCollisionObject* object, PhysicsShape& shape, const btCollisionShape* geometry,
                    const btTransform& at) {
                    for (size_t i = 0; i < met.Size(); ++i)
                        if (met[i] == &shape)
                            return true;
                    // A shape whose box met the start but which lay beyond the skin was filtered
                    // there already and is filtered again here, so a pre-filter can be asked twice
                    // about one shape in a sweep.
                    const uint32_t type = run.Candidate(shape);
                    if (type == kPhysicsHitNone)
                        return true;
                    LeafConvexResult leaf;
                    // Starts the test at the known limit so that farther hits are discarded inside
                    // Bullet: with a length of 10 and a block at 4 the fraction starts at 0.4.
                    leaf.m_closestHitFraction = run.Limit(length) / length;
                    // The single shape's geometry and pose are passed in place of the object's
                    // compound, so the result belongs to exactly this shape.
                    btCollisionWorld::objectQuerySingle(&cast, start, end,
                                                        const_cast<btCollisionObject*>(object), geometry, at,
                                                        leaf, btScalar(0));
                    if (!leaf.hit)
                        return true;
                    PhysicsQueryHit hit = HitOn(run, shape);
                    hit.position = FromBt(leaf.point);
                    hit.normal = FromBt(UnitNormal(leaf.normal));
                    hit.distance = float(leaf.m_closestHitFraction * length);
                    run.Report(type, hit);
                    return !run.Stopped();
                });
    }
}

// Keeps the nearest hit of a ray on one shape. The caller must set basis to the shape's rotation
// before the test, since normals given in local space are turned by it; triangle stays -1 when the
// hit carries no triangle information.
struct LeafRayResult final : btCollisionWorld::RayResultCallback
{
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        hit = true;
        // Lowering the closest fraction makes Bullet skip triangles farther away, so the last hit
        // accepted is the nearest.
        m_closestHitFraction = result.m_hitFraction;
        normal = normalInWorldSpace ? result.m_hitNormalLocal : basis * result.m_hitNormalLocal;
        if (result.m_localShapeInfo)
            triangle = result.m_localShapeInfo->m_triangleIndex;
        return result.m_hitFraction;
    }
    bool hit = false;
    int triangle = -1;
    btMatrix3x3 basis;
    btVector3 normal = btVector3(0, 0, 0);
};

// One corner of a triangle of a mesh's first part, in the mesh's own space.
btVector3 ReadCorner(const unsigned char* vertices, int stride, PHY_ScalarType type, uint32_t index)
{
    // The stride is in bytes, and both factors are widened before multiplying so that a large mesh
    // does not overflow an int. Index 5 with a stride of 12 starts at byte 60.
    const unsigned char* at = vertices + size_t(index) * size_t(stride);
    if (type == PHY_DOUBLE)
    {
        const double* d = reinterpret_cast<const double*>(at);
        return btVector3(btScalar(d[0]), btScalar(d[1]), btScalar(d[2]));
    }
    const float* f = reinterpret_cast<const float*>(at);
    return btVector3(f[0], f[1], f[2]);
}

// The barycentric coordinates of a world point on triangle number triangle of
// a (scaled) mesh shape placed at pose: u weighs its second corner, v its
// third. False for another shape or a triangle the mesh does not have.
bool TriangleBarycentric(const btCollisionShape& geometry, const btTransform& pose, int triangle,
                         const btVector3& point, float& u, float& v)
{
    const btBvhTriangleMeshShape* tree = nullptr;
    btVector3 scale(1, 1, 1);
    // A scaled shape wraps a shared tree and carries its own scale; a plain mesh shape is the tree
    // itself. Any other type leaves tree null and fails below.
    if (geometry.getShapeType() == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
    {
        const auto& scaled = static_cast<const btScaledBvhTriangleMeshShape&>(geometry);
        tree = const_cast<btScaledBvhTriangleMeshShape&>(scaled).getChildShape();
        scale = scaled.getLocalScaling();
    }
    else if (geometry.getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
    {
        tree = static_cast<const btBvhTriangleMeshShape*>(&geometry);
        scale = tree->getLocalScaling();
    }
    if (!tree || triangle < 0)
        return false;
    const btStridingMeshInterface* mesh = tree->getMeshInterface();
    if (!mesh || mesh->getNumSubParts() < 1)
        return false;
    const unsigned char* vertices = nullptr;
    const unsigned char* indices = nullptr;
    int vertexCount = 0, vertexStride = 0, indexStride = 0, faceCount = 0;
    PHY_ScalarType vertexType = PHY_FLOAT, indexType = PHY_INTEGER;
    // The lock must be matched by the unlock further down. That is why the steps between them
    // record failure in found and do not return early.
    mesh->getLockedReadOnlyVertexIndexBase(&vertices, vertexCount, vertexType, vertexStride, &indices, indexStride,
                                           faceCount, indexType, 0);
    bool found = triangle < faceCount && vertices && indices;
    btVector3 corners[3];
    for (int corner = 0; found && corner < 3; ++corner)
    {
        const unsigned char* face = indices + size_t(triangle) * size_t(indexStride);
        // Indices are read as 16 bits for PHY_SHORT and as 32 bits otherwise; the step from face
        // to face comes from the mesh's stride, so faces need not be tightly packed.
        const uint32_t index = indexType == PHY_SHORT ? reinterpret_cast<const uint16_t*>(face)[corner]
                                                      : reinterpret_cast<const uint32_t*>(face)[corner];
        // An index outside the vertex array ends the loop before the corner is read.
        found = index < uint32_t(vertexCount);
        // The mesh's scaling and then the shape's are applied per component, and the pose last, so
        // the corners end up in world space like the point they are compared with.
        if (found)
            corners[corner] = pose * (ReadCorner(vertices, vertexStride, vertexType, index) * mesh->getScaling() * scale);
    }
    const_cast<btStridingMeshInterface*>(mesh)->unLockReadOnlyVertexBase(0);
    if (!found)
        return false;
    const btVector3 e0 = corners[1] - corners[0], e1 = corners[2] - corners[0], p = point - corners[0];
    // Solves p = u * e0 + v * e1 by dot products. For corners (0, 0, 0), (1, 0, 0), (0, 1, 0) and
    // the point (0.25, 0.5, 0): d00 = d11 = 1, d01 = 0, d20 = 0.25, d21 = 0.5, so u = 0.25, v =
    // 0.5, and the first corner weighs the remaining 0.25.
    const btScalar d00 = e0.dot(e0), d01 = e0.dot(e1), d11 = e1.dot(e1), d20 = p.dot(e0), d21 = p.dot(e1);
    const btScalar denominator = d00 * d11 - d01 * d01;
    // Zero for a triangle with no area, where the weights are undefined. Written as a negated
    // comparison, the test turns away NaN as well.
    if (!(std::fabs(denominator) > btScalar(0)))
        return false;
    u = float((d11 * d20 - d01 * d21) / denominator);
    v = float((d00 * d21 - d01 * d20) / denominator);
    // A mirrored mesh was cooked with its second and third corners exchanged:
    // the coordinates are given back in the described triangle's order.
    Vector3 meshScale;
    if (const PhysicsMesh* cooked = GetLayerMeshOfGeometry(&geometry, meshScale);
        cooked && IsLayerMeshWoundBack(*cooked))
        std::swap(u, v);
    return true;
}

} // namespace

// Makes the helper above callable from outside. u and v are written only on success, so the
// caller's values survive a false.
bool GetLayerTriangleBarycentric(const btCollisionShape& geometry, const btTransform& pose, int triangle,
                                 const btVector3& point, float& u, float& v)
{
    return TriangleBarycentric(geometry, pose, triangle, point, u, v);
}

// Casts a ray through the scene. unitDirection must have length 1, because the end point, the
// broad-phase limit and the hit distances are all taken from it without normalizing.
bool PhysicsRaycast(PhysicsScene& scene, const Vector3& origin, const Vector3& unitDirection, float distance,
                    PhysicsHitCallback& hits, uint32_t hitFlags, const PhysicsQueryFilterData& filter,
                    PhysicsQueryFilterCallback* filterCallback)
{
    btCollisionWorld* world = GetLayerWorld(scene);
    // Written as !(distance > 0) so that NaN is refused along with zero and negative values.
    if (!world || scene.IsSimulating() || !(distance > 0.0f))
        return FinishEmpty(hits);
    QueryRun run(hits, filter, filterCallback, hitFlags);
    const btVector3 from = ToBt(origin);
    const btVector3 direction = ToBt(unitDirection);
    const btScalar length = CastLength(*world, from, btScalar(0), distance);
    const btVector3 to = from + direction * length;
    btTransform fromPose(btMatrix3x3::getIdentity(), from);
    btTransform toPose(btMatrix3x3::getIdentity(), to);
    // Triangles seen from behind are ignored unless the caller asks for both sides.
    const unsigned int rayFlags = (hitFlags & kPhysicsHitMeshBothSides) ? 0u : unsigned(btTriangleRaycastCallback::kF_FilterBackfaces);

    // A ray has no extent to grow the walk by.
    const btVector3 noExtent(0, 0, 0);
    WalkRay(*world, run, direction, from, to, noExtent, noExtent,
            [&](const btCollisionObject* object, PhysicsShape& shape, const btCollisionShape* geometry,
                const btTransform& at) {
                const uint32_t type = run.Candidate(shape);
                if (type == kPhysicsHitNone)
                    return true;
                LeafRayResult leaf;
                leaf.m_flags = rayFlags;
                leaf.m_closestHitFraction = run.Limit(length) / length;
                leaf.basis = at.getBasis();
                btCollisionWorld::rayTestSingle(fromPose, toPose, const_cast<btCollisionObject*>(object),
                                                geometry, at, leaf);
                if (!leaf.hit)
                    return true;
                PhysicsQueryHit hit = HitOn(run, shape);
                const btScalar fraction = leaf.m_closestHitFraction;
                // Interpolating between the ends of the clipped ray matches the fraction: at 0.25
                // of a length of 8 the point is a quarter of the way along, and the distance is 2.
                hit.position = FromBt(fromPose.getOrigin().lerp(toPose.getOrigin(), fraction));
                hit.normal = FromBt(UnitNormal(leaf.normal));
                hit.distance = float(fraction * length);
                if (shape.GetGeometryType() == PhysicsGeometryType::TriangleMesh && leaf.triangle >= 0)
                {
                    hit.faceIndex = uint32_t(leaf.triangle);
                    // Needs the hit position, so it comes after that is set. If the triangle
                    // cannot be resolved, u and v keep the values a fresh hit has.
                    TriangleBarycentric(*geometry, at, leaf.triangle, ToBt(hit.position), hit.u, hit.v);
                }
                run.Report(type, hit);
                return !run.Stopped();
            });
    return run.Finish();
}

bool PhysicsSweep(PhysicsScene& scene, const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                  const Vector3& unitDirection, float distance, PhysicsHitCallback& hits, uint32_t hitFlags,
                  const PhysicsQueryFilterData& filter, PhysicsQueryFilterCallback* filterCallback)
{
    btCollisionWorld* world = GetLayerWorld(scene);
    ProbeShape probe(geometry);
    // Unlike a ray, a sweep of length 0 is allowed and reports what the geometry touches where it
    // stands.
    if (!world || !probe.shape || scene.IsSimulating() || !(distance >= 0.0f))
        return FinishEmpty(hits);
    QueryRun run(hits, filter, filterCallback, hitFlags);
    SweepConvex(*world, run, *probe.shape, ToBt(pose), ToBt(unitDirection), distance, nullptr);
    return run.Finish();
}

bool PhysicsOverlap(PhysicsScene& scene, const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                    PhysicsHitCallback& hits, const PhysicsQueryFilterData& filter,
                    PhysicsQueryFilterCallback* filterCallback)
{
    btCollisionWorld* world = GetLayerWorld(scene);
    ProbeShape probe(geometry);
    if (!world || !probe.shape || scene.IsSimulating())
        return FinishEmpty(hits);
    QueryRun run(hits, filter, filterCallback, 0);
    // Uses a much smaller tolerance than the sweeps' contact skin, so a shape a sweep would call
    // touching at its start may not count as an overlap.
    VisitOverlaps(*world, run, *probe.shape, ToBt(pose), kOverlapTolerance,
                  [&](PhysicsShape& shape, uint32_t type, const btVector3&) {
                      // The run asks for no hit fields, so the hit's flags stay clear.
                      PhysicsQueryHit hit = HitOn(run, shape);
                      // With equal distances Report keeps the first block it is given, so among
                      // several blocking overlaps the first one visited is returned.
                      hit.distance = 0.0f;
                      run.Report(type, hit);
                  });
    return run.Finish();
}

namespace
{

// The convex shapes of an actor the body sweeps move, in the actor's order.
template <class Visit> void VisitSweptShapes(PhysicsActor& actor, Visit&& visit)
{
    // The index passed on is the shape's place in the actor, and skipped shapes still use up
    // theirs: if shape 0 is a mesh and shape 1 a sphere, the visitor is called with 1.
    const uint32_t count = actor.GetShapeCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        PhysicsShape* shape = nullptr;
        if (actor.GetShapes(&shape, 1, i) != 1 || !shape)
            continue;
        const btCollisionShape* geometry = GetLayerShapeGeometry(*shape);
        if (!geometry || !geometry->isConvex())
            continue;
        if (!visit(i, static_cast<const btConvexShape&>(*geometry), GetLayerShapeWorldTransform(*shape)))
            return;
    }
}

// Hands the touches of one shape's sweep to the caller's buffer.
class ActorSweepTouches final : public PhysicsHitCallback
{
public:
    // batch is the buffer a run fills, while out and indices are the caller's arrays that the
    // batches are copied to. A new run resets the batch but not written or overflow, so one object
    // can collect the touches of several shapes.
    ActorSweepTouches(PhysicsQueryHit* batch, uint32_t batchSize, PhysicsQueryHit* out, uint32_t* indices,
                      uint32_t capacity)
        : PhysicsHitCallback(batch, batchSize), m_Out(out), m_Indices(indices), m_Capacity(capacity)
    {
    }
    bool ProcessTouches(const PhysicsQueryHit* buffer, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            // Overflow means that a hit found no room, not that the buffer is full. With a
            // capacity of 2, two hits leave it false; a third sets it, is dropped, and stops the
            // run.
            if (written == m_Capacity)
            {
                overflow = true;
                return false;
            }
            m_Out[written] = buffer[i];
            if (m_Indices)
                m_Indices[written] = shapeIndex;
            ++written;
        }
        return true;
    }
    uint32_t shapeIndex = 0;
    uint32_t written = 0;
    bool overflow = false;

private:
    PhysicsQueryHit* m_Out;
    uint32_t* m_Indices;
    uint32_t m_Capacity;
};

} // namespace

// Sweeps the actor's convex shapes one after another, each with a run of its own, and keeps the
// nearest block. outHit and outShapeIndex are written only when something is found.
bool PhysicsSweepActorSingle(PhysicsActor& actor, const Vector3& unitDirection, float distance, uint32_t hitFlags,
                             PhysicsQueryHit& outHit, uint32_t& outShapeIndex, const PhysicsQueryFilterData& filter,
                             PhysicsQueryFilterCallback* filterCallback)
{
    PhysicsScene* scene = actor.GetScene();
    btCollisionWorld* world = scene ? GetLayerWorld(*scene) : nullptr;
    if (!world || scene->IsSimulating() || !(distance >= 0.0f))
        return false;
    bool found = false;
    VisitSweptShapes(actor, [&](uint32_t index, const btConvexShape& shape, const btTransform& pose) {
        // No touch buffer is given, so touches are dropped and only blocks compete.
        PhysicsHitCallback closest(nullptr, 0);
        QueryRun run(closest, filter, filterCallback, hitFlags);
        // Only hits nearer than the best so far matter.
        const float reach = found ? outHit.distance : distance;
        SweepConvex(*world, run, shape, pose, ToBt(unitDirection), reach, &actor);
        // The comparison is strict, so when two shapes hit at the same distance the one with the
        // lower index keeps the result.
        if (run.Finish() && closest.hasBlock && (!found || closest.block.distance < outHit.distance))
        {
            outHit = closest.block;
            outShapeIndex = index;
            found = true;
        }
        return true;
    });
    return found;
}

uint32_t PhysicsSweepActorMultiple(PhysicsActor& actor, const Vector3& unitDirection, float distance,
                                   uint32_t hitFlags, PhysicsQueryHit* hits, uint32_t* shapeIndices,
                                   uint32_t capacity, bool& overflow, const PhysicsQueryFilterData& filter,
                                   PhysicsQueryFilterCallback* filterCallback)
{
    // Set before the early returns, so the caller can read it whatever happens.
    overflow = false;
    PhysicsScene* scene = actor.GetScene();
    btCollisionWorld* world = scene ? GetLayerWorld(*scene) : nullptr;
    if (!world || scene->IsSimulating() || !(distance >= 0.0f) || !hits || capacity == 0)
        return 0;
    // Every hit is a touch; the batches go straight into the caller's buffer.
    PhysicsQueryFilterData touching = filter;
    // Any-hit has to be cleared as well: it would store the first hit as a block and stop, and
    // nothing would reach ProcessTouches. The changed copy stays alive across the runs, which
    // refer to it.
    touching.flags |= kPhysicsQueryNoBlock;
    touching.flags &= ~kPhysicsQueryAnyHit;
    constexpr uint32_t kBatch = 32;
    // With 40 hits on one shape, 32 are copied when the batch fills and the other 8 when Finish
    // runs.
    PhysicsQueryHit batch[kBatch];
    ActorSweepTouches touches(batch, kBatch, hits, shapeIndices, capacity);
    VisitSweptShapes(actor, [&](uint32_t index, const btConvexShape& shape, const btTransform& pose) {
        // Set before the run, because the touches are stamped with it as they are copied out.
        // Finish must come before the next shape, or the leftovers would be lost when the next run
        // clears the batch.
        touches.shapeIndex = index;
        QueryRun run(touches, touching, filterCallback, hitFlags);
        SweepConvex(*world, run, shape, pose, ToBt(unitDirection), distance, &actor);
        run.Finish();
        return !touches.overflow;
    });
    overflow = touches.overflow;
    return touches.written;
}

// Lists the shapes whose boxes meet [low, high] and that pass the filter, for later use by
// PhysicsSweepCandidates. The run serves for Candidate alone, so nothing is reported. A return
// value equal to capacity may mean that more shapes were there.
uint32_t PhysicsGatherSweepCandidates(PhysicsScene& scene, const Vector3& low, const Vector3& high,
                                      const PhysicsQueryFilterData& filter, PhysicsQueryFilterCallback* filterCallback,
                                      PhysicsSweepCandidate* out, uint32_t capacity)
{
    btCollisionWorld* world = GetLayerWorld(scene);
    if (!world || scene.IsSimulating() || !out || capacity == 0)
        return 0;
    PhysicsHitCallback none(nullptr, 0);
    QueryRun run(none, filter, filterCallback, 0);
    struct Gather final : btBroadphaseAabbCallback
    {
        bool process(const btBroadphaseProxy* proxy) override
        {
            const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            VisitShapes(object, [&](PhysicsShape& shape, const btCollisionShape* geometry, const btTransform& at) {
                // Guards the write below, both between the shapes of one object and if another
                // object is handed over when the list is already full.
                if (count == capacity)
                    return false;
                btVector3 lo, hi;
                geometry->getAabb(at, lo, hi);
                // The object's box met the region, but this shape's own may not. Testing it before
                // Candidate spares the filter callback shapes that are out of range.
                if (lo.x() > high.x() || lo.y() > high.y() || lo.z() > high.z() || hi.x() < low.x() ||
                    hi.y() < low.y() || hi.z() < low.z())
                    return true;
                if (run->Candidate(shape) == kPhysicsHitNone)
                    return true;
                out[count].shape = &shape;
                out[count].low = FromBt(lo);
                out[count].high = FromBt(hi);
                ++count;
                return true;
            });
            return count < capacity;
        }
        QueryRun* run;
        PhysicsSweepCandidate* out;
        uint32_t capacity;
        uint32_t count = 0;
        btVector3 low, high;
    } gather;
    // These fields have no defaults and must be set before aabbTest starts calling process.
    gather.run = &run;
    gather.out = out;
    gather.capacity = capacity;
    gather.low = ToBt(low);
    gather.high = ToBt(high);
    world->getBroadphase()->aabbTest(gather.low, gather.high, gather);
    return gather.count;
}

// Sweeps the geometry against a gathered list and keeps the nearest hit, without filtering again.
// The boxes are those stored when gathering, while geometry and pose are read afresh, so a shape
// that has moved since may be passed over wrongly, and listed shapes must still exist.
bool PhysicsSweepCandidates(const PhysicsSweepCandidate* candidates, uint32_t count,
                            const PhysicsQueryGeometry& geometry, const PhysicsPose& pose,
                            const Vector3& unitDirection, float distance, bool skipStartingOverlaps,
                            PhysicsQueryHit& outHit)
{
    ProbeShape probe(geometry);
    if (!probe.shape || !(distance > 0.0f) || count == 0)
        return false;
    const btTransform start = ToBt(pose);
    btTransform end = start;
    end.setOrigin(start.getOrigin() + ToBt(unitDirection) * btScalar(distance));
    btVector3 lo0, hi0, lo1, hi1;
    probe.shape->getAabb(start, lo0, hi0);
    probe.shape->getAabb(end, lo1, hi1);
    // The sweep does not rotate the geometry, so the union of its boxes at both ends covers the
    // whole path. Candidates outside it need no cast.
    lo0.setMin(lo1);
    hi0.setMax(hi1);
    bool found = false;
    btScalar best = btScalar(1);
    for (uint32_t i = 0; i < count; ++i)
    {
        const PhysicsSweepCandidate& c = candidates[i];
        if (c.low.x > hi0.x() || c.low.y > hi0.y() || c.low.z > hi0.z() || c.high.x < lo0.x() ||
            c.high.y < lo0.y() || c.high.z < lo0.z())
            continue;
        const btCollisionShape* shapeGeometry = GetLayerShapeGeometry(*c.shape);
        const btTransform at = GetLayerShapeWorldTransform(*c.shape);
        btCollisionObject object;
        object.setCollisionShape(const_cast<btCollisionShape*>(shapeGeometry));
        object.setWorldTransform(at);
        LeafConvexResult leaf;
        // Each cast starts from the best fraction so far, so later candidates need only be
        // searched up to the nearest hit already found.
        leaf.m_closestHitFraction = best;
        btCollisionWorld::objectQuerySingle(probe.shape, start, end, &object, shapeGeometry, at, leaf, btScalar(0));
        // With skipStartingOverlaps a hit at fraction 0 is dropped before best is lowered.
        // Otherwise it would shut out the hits along the way that the caller wants.
        if (!leaf.hit || leaf.m_closestHitFraction > best ||
            (skipStartingOverlaps && leaf.m_closestHitFraction <= btScalar(0)))
            continue;
        best = leaf.m_closestHitFraction;
        found = true;
        outHit = PhysicsQueryHit();
        outHit.shape = c.shape;
        outHit.actor = c.shape->GetActor();
        outHit.flags = kPhysicsHitPosition | kPhysicsHitNormal | kPhysicsHitDistance;
        outHit.position = FromBt(leaf.point);
        outHit.normal = FromBt(UnitNormal(leaf.normal));
        outHit.distance = float(best * btScalar(distance));
    }
    return found;
}
