#pragma once

#include "math/Vector2.h"
#include "math/Vector3.h"

#include <cstdint>

class Collider2D;

// Where a 2D query met a collider. Scripts see the same sequential layout, so
// arrays of it are filled in place; the collider field is pointer-sized (40
// bytes on 64-bit builds).
struct QueryHit2D
{
    // Rays: the hit point; casts: the cast shape's origin at the time of impact.
    Vector2 centroid;
    // The contact point in world space.
    Vector2 point;
    // From the hit collider toward the query.
    Vector2 normal;
    float distance = 0.0f;
    float fraction = 0.0f;
    Collider2D* collider = nullptr;
};
static_assert(sizeof(void*) != 8 || sizeof(QueryHit2D) == 40, "scripts share this layout");

// Four particle segments side by side: lanes whose index is not below the
// particle count are unused.
struct ParticleSegments2D
{
    int32_t particleIndex[4];
    float startX[4];
    float startY[4];
    float startZ[4];
    float endX[4];
    float endY[4];
    float radius[4];
};

// A particle that met the 2D world, pushed out along the normal.
struct ParticleCollision2D
{
    int32_t particleIndex = 0;
    Vector3 start;
    Vector3 direction;
    Vector3 normal;
    Vector3 position;
    int32_t colliderId = 0;
    int32_t bodyId = 0;
};

// Four segments and their answers: a lane's flag is set when the segment
// starts inside or crosses one of the given colliders.
struct SegmentLanes2D
{
    float startX[4];
    float startY[4];
    float endX[4];
    float endY[4];
    int32_t hit[4];
};
