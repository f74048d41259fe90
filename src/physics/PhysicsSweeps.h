#pragma once

#include "math/Vector3.h"

#include <cstdint>

class PhysicsBody;
struct QueryHit;

// The manager's sweeps of a body's shapes along a direction, filtered by a
// layer mask; the scene queries answer them. No hit while they are absent.
bool SweepBodySingle(PhysicsBody& body, const Vector3& direction, float distance, uint32_t layerMask,
                     int32_t triggerMode, QueryHit* outHit);
int32_t SweepBodyMulti(PhysicsBody& body, const Vector3& direction, float distance, uint32_t layerMask,
                       int32_t triggerMode, QueryHit* outHits, int32_t capacity);
