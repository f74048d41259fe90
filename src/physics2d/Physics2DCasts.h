#pragma once

#include "app/Physics2DQueryRecords.h"
#include "core/memory/DynamicArray.h"
#include "physics2d/Physics2DQueries.h"

#include <box2d/b2_shape.h>

class b2World;
class Collider2D;

// The shape a cast moves, in its own frame: a circle, polygon or edge of the
// library (a chain casts its child edges one by one). A capsule gives its own
// proxy; its shape is the rounded thin box the contact routines understand.
struct CastShape2D
{
    const b2Shape* shape = nullptr;
    const CapsuleShape2D* capsule = nullptr;
};

// Moves the shape from start to end at a fixed angle (radians) and appends a
// hit for every collider it would meet, one per collider at its earliest time
// of impact, sorted by fraction. Returns the number appended.
int32_t RunShapeCast2D(const b2World& world, const CastShape2D& shape, const b2Vec2& start, const b2Vec2& end,
                       float angle, const QueryFilter2D& filter, DynamicArray<QueryHit2D>& out);

// A collider's shapes moved from its body's pose along direction: hits merged
// to one per collider (the nearer), sorted by fraction, fractions scaled when
// unbounded. Returns the number appended; 0 for a collider without fixtures.
int32_t CastColliderShapes2D(const b2World& world, const Collider2D& collider, const Vector2& direction,
                             float distance, int32_t layerMask, bool excludeOwnBody, DynamicArray<QueryHit2D>& out);
