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
#include <new>

namespace
{

// Closer than this counts as touching at the start.
constexpr btScalar kPairContactSkin = btScalar(1e-3);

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

} // namespace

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

    // Touching or inside at the start: a hit at distance 0.
    btVector3 castLo, castHi, targetLo, targetHi;
    cast->getAabb(start, castLo, castHi);
    target->getAabb(at, targetLo, targetHi);
    const btVector3 skin(kPairContactSkin, kPairContactSkin, kPairContactSkin);
    const bool startBoxesMeet = TestAabbAgainstAabb2(castLo - skin, castHi + skin, targetLo, targetHi);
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
    outHit.distance = float(result.m_closestHitFraction) * distance;
    outHit.position = FromBt(result.point);
    outHit.normal = FromBt(result.normal.length2() > btScalar(0) ? result.normal.normalized() : result.normal);
    return true;
}
