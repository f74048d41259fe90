#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "platform/physics/PhysicsHeightField.h"

#include <cstdint>

class Collider;

// A body's motion state as the networking code exchanges it.
struct BodyState
{
    Vector3 position;
    Quaternion rotation = Quaternion::Identity();
    Vector3 linearVelocity;
    Vector3 angularVelocity;
};

// Kinds of DescribeColliderPrimitive.
constexpr int32_t kColliderPrimitiveMesh = 0;
constexpr int32_t kColliderPrimitiveBox = 1;
constexpr int32_t kColliderPrimitiveSphere = 2;
constexpr int32_t kColliderPrimitiveCapsule = 3;

// A collider as a simple shape in the world.
struct ColliderPrimitive
{
    Collider* collider = nullptr;
    int32_t kind = 0;
    Vector3 position;
    Quaternion rotation = Quaternion::Identity();
    Vector3 size;
    // The mesh object of a mesh collider; null for the other kinds.
    void* mesh = nullptr;
};

// Height fields are described in the physics layer's own terms
// (PhysicsHeightFieldDesc: rows, columns, samples with material and
// tessellation bits, scales).
