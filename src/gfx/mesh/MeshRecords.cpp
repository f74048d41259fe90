/*
 * Turns cooked collision bytes into physics meshes held in a mesh's cache slots, handling the
 * convex and triangle kinds independently.
 */
#include "gfx/mesh/MeshRecords.h"

#include "app/ModuleInterfaces.h"

namespace
{

void FillSlot(void*& slot, int32_t kind, const DynamicArray<uint8_t>& bytes, PhysicsModuleInterface* physics)
{
    // Returning before the release means empty bytes, or no physics module, leave a mesh already
    // in the slot untouched.
    if (bytes.empty() || !physics)
        return;
    if (slot)
        physics->ReleaseSdkObject(slot);
    slot = physics->CreateMeshFromCookedData(kind == kPhysicsMeshTriangle, bytes.data(), bytes.size());
}

} // namespace

void CreateBakedCollisionMeshes(MeshCollisionShapes& cache, const DynamicArray<uint8_t>& convex,
                                const DynamicArray<uint8_t>& triangles)
{
    if (convex.empty() && triangles.empty())
        return;
    PhysicsModuleInterface* physics = GetPhysicsModule();
    FillSlot(cache.shapeKind1, kPhysicsMeshConvex, convex, physics);
    FillSlot(cache.shapeKind0, kPhysicsMeshTriangle, triangles, physics);
}
