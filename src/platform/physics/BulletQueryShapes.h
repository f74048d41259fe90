#pragma once

// The Bullet side of the shape queries: the cast shape of a query geometry and
// the closest hit of a convex cast. Only for this folder: it names Bullet types.

#include "platform/physics/BulletConversions.h"
#include "platform/physics/PhysicsQueries.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <cstddef>
#include <new>

// The Bullet shape of a query geometry, made in place.
struct ProbeShape
{
    explicit ProbeShape(const PhysicsQueryGeometry& geometry)
    {
        switch (geometry.type)
        {
        case PhysicsGeometryType::Box:
            shape = new (&storage) btBoxShape(ToBt(geometry.halfExtents));
            break;
        case PhysicsGeometryType::Capsule:
            shape = new (&storage) btCapsuleShapeX(btScalar(geometry.radius), btScalar(2) * btScalar(geometry.halfHeight));
            break;
        case PhysicsGeometryType::Sphere:
            shape = new (&storage) btSphereShape(btScalar(geometry.radius));
            break;
        default:
            shape = nullptr;
            break;
        }
    }
    ~ProbeShape()
    {
        if (shape)
            shape->~btConvexShape();
    }
    ProbeShape(const ProbeShape&) = delete;
    ProbeShape& operator=(const ProbeShape&) = delete;

    static constexpr size_t kSize = sizeof(btBoxShape) > sizeof(btCapsuleShapeX)
                                        ? (sizeof(btBoxShape) > sizeof(btSphereShape) ? sizeof(btBoxShape)
                                                                                      : sizeof(btSphereShape))
                                        : (sizeof(btCapsuleShapeX) > sizeof(btSphereShape) ? sizeof(btCapsuleShapeX)
                                                                                           : sizeof(btSphereShape));
    alignas(16) unsigned char storage[kSize];
    btConvexShape* shape;
};

// The closest hit of a convex cast: its fraction, world normal and point.
struct LeafConvexResult final : btCollisionWorld::ConvexResultCallback
{
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        hit = true;
        m_closestHitFraction = result.m_hitFraction;
        normal = normalInWorldSpace ? result.m_hitNormalLocal
                                    : result.m_hitCollisionObject->getWorldTransform().getBasis() *
                                          result.m_hitNormalLocal;
        point = result.m_hitPointLocal;
        return result.m_hitFraction;
    }
    bool hit = false;
    btVector3 normal = btVector3(0, 0, 0);
    btVector3 point = btVector3(0, 0, 0);
};
