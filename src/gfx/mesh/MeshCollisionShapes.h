#pragma once

#include <cstdint>

class Mesh;

// The physics shapes built from one mesh, one per kind (kind 0 triangles,
// kind 1 convex), so that colliders share them, and whether they are older
// than the mesh's data. Only the physics module makes and frees them; each
// call fetches the module afresh, and without one nothing is made.
struct MeshCollisionShapes
{
    uint32_t reserved[2] = {};
    void* shapeKind1 = nullptr;
    void* shapeKind0 = nullptr;
    uint8_t rebuildNeeded = 0;

    // The shape of the kind, made from the mesh on first request.
    void* GetShapeKind0(Mesh& mesh);
    void* GetShapeKind1(Mesh& mesh);
    // The kinds the mesh's request bits ask for that are still missing.
    void CreateRequested(Mesh& mesh);
    // Only a cache that holds a shape can be out of date.
    void MarkRebuild();
    // Both shapes back to the physics module, kind 0 first, then cleared.
    void Release();
};
