#pragma once

#include <cstdint>

// The physics engine's meshes built for one mesh: its triangle kind and its
// convex kind, and whether they are older than the mesh's positions. The mesh
// fills the handles (from baked data or on request); only the physics module
// makes and frees them.
struct MeshCollisionCache
{
    void* convexMesh = nullptr;
    void* triangleMesh = nullptr;
    uint8_t stale = 0;
    uint8_t reserved[3] = {};
    uint32_t reserved2[2] = {};

    // Every word zero.
    void Clear();
    // Stale only when there is something to be stale.
    void MarkStale();
    // Both handles back to the physics module, then cleared.
    void Release();
};
