/*
 * Keeps one mesh's two physics handles and their stale mark: Release gives the handles back while
 * they are still known, then resets the whole struct through Clear.
 */
#include "gfx/mesh/MeshCollisionCache.h"

#include "app/ModuleInterfaces.h"

void MeshCollisionCache::Clear()
{
    *this = MeshCollisionCache{};
}

void MeshCollisionCache::MarkStale()
{
    if (convexMesh || triangleMesh)
        stale = 1;
}

void MeshCollisionCache::Release()
{
    // Without the module nothing can have been built.
    if (PhysicsModuleInterface* physics = GetPhysicsModule())
    {
        if (triangleMesh)
            physics->ReleaseSdkObject(triangleMesh);
        if (convexMesh)
            physics->ReleaseSdkObject(convexMesh);
    }
    Clear();
}
