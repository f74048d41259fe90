#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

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

// A height field as the terrain describes it: rows x columns samples, row by
// row; each sample holds its height and, in its second word, the material
// index in bits 0..6 and the tessellation flag in bit 7 (material 127 is a hole).
struct PhysicsHeightFieldSample
{
    int16_t height = 0;
    uint8_t materialIndex0 = 0;
    uint8_t materialIndex1 = 0;
};
struct PhysicsHeightFieldDesc
{
    uint32_t rows = 0;
    uint32_t columns = 0;
    const PhysicsHeightFieldSample* samples = nullptr;
    uint32_t sampleStride = sizeof(PhysicsHeightFieldSample);
    float heightScale = 1.0f;
    float rowScale = 1.0f;
    float columnScale = 1.0f;
};
