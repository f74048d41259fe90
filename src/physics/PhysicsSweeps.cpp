#include "physics/PhysicsSweeps.h"

bool SweepBodySingle(PhysicsBody& body, const Vector3& direction, float distance, uint32_t layerMask,
                     int32_t triggerMode, QueryHit* outHit)
{
    (void)body;
    (void)direction;
    (void)distance;
    (void)layerMask;
    (void)triggerMode;
    (void)outHit;
    return false;
}

int32_t SweepBodyMulti(PhysicsBody& body, const Vector3& direction, float distance, uint32_t layerMask,
                       int32_t triggerMode, QueryHit* outHits, int32_t capacity)
{
    (void)body;
    (void)direction;
    (void)distance;
    (void)layerMask;
    (void)triggerMode;
    (void)outHits;
    (void)capacity;
    return 0;
}
