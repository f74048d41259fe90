/*
 * Forwards sweeps of a body's actor to the physics manager and hands the hits to caller-owned
 * storage. Without a manager or an output pointer, both functions report no hit.
 */
#include "physics/PhysicsSweeps.h"

#include "object/ManagerTable.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"

bool SweepBodySingle(PhysicsBody& body, const Vector3& direction, float distance, uint32_t layerMask,
                     int32_t triggerMode, QueryHit* outHit)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (!manager || !outHit)
        return false;
    return manager->SweepBody(body.GetActor(), direction, distance, *outHit, layerMask,
                              QueryTriggerMode(triggerMode));
}

int32_t SweepBodyMulti(PhysicsBody& body, const Vector3& direction, float distance, uint32_t layerMask,
                       int32_t triggerMode, QueryHit* outHits, int32_t capacity)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (!manager || !outHits || capacity <= 0)
        return 0;
    // The result is a reference to an array the manager owns, so the hits are copied out before
    // returning.
    const DynamicArray<QueryHit>& hits =
        manager->SweepBodyMulti(body.GetActor(), direction, distance, layerMask, QueryTriggerMode(triggerMode));
    // Hits beyond the capacity are dropped silently: 7 hits with room for 4 return 4.
    const int32_t count = int32_t(hits.size()) < capacity ? int32_t(hits.size()) : capacity;
    for (int32_t i = 0; i < count; ++i)
        outHits[i] = hits[uint32_t(i)];
    return count;
}
