#pragma once

#include "math/Vector3.h"

#include <cstdint>

class Collider;

// The hit record of every 3D query. The managed hit type of the script API
// has the same sequential layout, so script arrays of it are filled in place;
// the collider field is pointer-sized, which makes the record 48 bytes.
struct QueryHit
{
    Vector3 point;
    Vector3 normal;
    // The source mesh's triangle for a mesh collider; -1 for every other shape.
    int32_t faceIndex = -1;
    float distance = 0.0f;
    // Of a ray hit on a triangle; 0 for shape casts, overlaps and body sweeps.
    float barycentricU = 0.0f;
    float barycentricV = 0.0f;
    // In a script array, the collider's managed wrapper instead.
    Collider* collider = nullptr;
};

// Four particles side by side in structure-of-arrays rows, one 32-bit lane a
// particle. Lanes whose index is not below the particle count are padding.
struct ParticleBlock
{
    alignas(16) int32_t particleIndex[4];
    float currentX[4];
    float currentY[4];
    float currentZ[4];
    float nextX[4];
    float nextY[4];
    float nextZ[4];
    float radius[4];
};
static_assert(sizeof(ParticleBlock) == 8 * 16, "eight rows of four lanes");

// The blocks of the collider test carry a result word per particle.
struct ParticleTestBlock
{
    ParticleBlock particles;
    alignas(16) int32_t result[4];
};
static_assert(sizeof(ParticleTestBlock) == 9 * 16, "nine rows of four lanes");

// Where a particle system's blocks are; the second word is the particle
// system's own.
template <class Block> struct ParticleBlocks
{
    Block* blocks = nullptr;
    uintptr_t reserved = 0;
    int32_t blockCount = 0;
};

// A particle that met a 3D collider, pushed out along the normal.
struct ParticleCollision
{
    int32_t particleIndex = 0;
    Vector3 origin;
    // Unit; zero when the particle does not move.
    Vector3 direction;
    Vector3 normal;
    Vector3 resolvedPosition;
    int32_t colliderId = 0;
    // The collider's body, or the collider itself when it has none.
    int32_t bodyId = 0;
};
