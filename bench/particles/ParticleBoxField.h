#pragma once

#include "math/Vector3.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <cstdint>
#include <memory>
#include <vector>

// The field of unit boxes that particles fall onto in the collision
// benchmarks: kBoxSide x kBoxSide boxes, kBoxSpacing apart, resting on y = 0.
constexpr int32_t kBoxSide = 10;
constexpr float kBoxSpacing = 4.0f;

inline Vector3 BoxCentre(int32_t i)
{
    return Vector3(float(i % kBoxSide) * kBoxSpacing, 0.5f, float(i / kBoxSide) * kBoxSpacing);
}

// The same field as a Bullet collision world, the peer our queries are
// measured against.
class BulletBoxField
{
public:
    BulletBoxField()
    {
        for (int32_t i = 0; i < kBoxSide * kBoxSide; ++i)
        {
            auto object = std::make_unique<btCollisionObject>();
            const Vector3 c = BoxCentre(i);
            object->setCollisionShape(&box);
            object->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(c.x, c.y, c.z)));
            world.addCollisionObject(object.get());
            boxes.push_back(std::move(object));
        }
        world.updateAabbs();
    }
    // The world's own destructor still reads the objects it holds.
    ~BulletBoxField()
    {
        for (auto& object : boxes)
            world.removeCollisionObject(object.get());
    }
    BulletBoxField(const BulletBoxField&) = delete;
    BulletBoxField& operator=(const BulletBoxField&) = delete;

    btCollisionWorld& World() { return world; }

private:
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    btBoxShape box{btVector3(0.5f, 0.5f, 0.5f)};
    std::vector<std::unique_ptr<btCollisionObject>> boxes;
};
