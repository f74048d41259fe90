/*
 * Builds a mesh's triangle and convex shapes on demand, each into its own slot, and gives them
 * back on release. Both getters, and CreateRequested through them, end in CreateShape, which fills
 * an empty slot. Release empties the slots, so the next request builds again.
 */
#include "gfx/mesh/MeshCollisionShapes.h"

#include "app/ModuleInterfaces.h"
#include "gfx/mesh/Mesh.h"
#include "math/Matrix4x4.h"

namespace
{
void* CreateShape(Mesh& mesh, void*& slot, int32_t kind)
{
    // A filled slot is answered as it is, even while rebuildNeeded is set. Without a module the
    // slot stays null, so a later call tries again.
    if (!slot)
    {
        if (PhysicsModuleInterface* physics = GetPhysicsModule())
        {
            Matrix4x4 identity;
            identity.SetIdentity();
            slot = physics->CookMesh(&mesh, kind == kPhysicsMeshConvex, false, identity, 0, 0.0f);
        }
    }
    return slot;
}
} // namespace

void* MeshCollisionShapes::GetShapeKind0(Mesh& mesh)
{
    return CreateShape(mesh, shapeKind0, kPhysicsMeshTriangle);
}

void* MeshCollisionShapes::GetShapeKind1(Mesh& mesh)
{
    return CreateShape(mesh, shapeKind1, kPhysicsMeshConvex);
}

void MeshCollisionShapes::CreateRequested(Mesh& mesh)
{
    const int32_t requested = mesh.GetCollisionUsage();
    if (!shapeKind0 && (requested & kMeshCollisionUsageTriangles))
        GetShapeKind0(mesh);
    if (!shapeKind1 && (requested & kMeshCollisionUsageConvex))
        GetShapeKind1(mesh);
}

void MeshCollisionShapes::MarkRebuild()
{
    if (shapeKind0 || shapeKind1)
        rebuildNeeded = 1;
}

void MeshCollisionShapes::Release()
{
    if (shapeKind0 || shapeKind1)
    {
        // Without the module nothing can have been built through it.
        PhysicsModuleInterface* physics = GetPhysicsModule();
        if (shapeKind0)
        {
            if (physics)
                physics->ReleaseSdkObject(shapeKind0);
            shapeKind0 = nullptr;
        }
        if (shapeKind1)
        {
            if (physics)
                physics->ReleaseSdkObject(shapeKind1);
            shapeKind1 = nullptr;
        }
    }
    *this = MeshCollisionShapes{};
}
