/*
 * Gives the crowd tests flat tile meshes, ready-made members and allocation failures on demand. A
 * TestTileMesh is filled first and passed to the crowd, and AddTestMember then places members on
 * it through the crowd's own main query. FailingAllocHooks is separate from both: its counters and
 * the installed hooks are shared by the whole process, so each Install needs a Remove before
 * normal allocation continues.
 */
#pragma once

#include "core/memory/Allocation.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/DetourAlloc.h"
#include "navigation/DetourTileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

// Tile meshes for crowd tests: blobs the test keeps, added without handing
// them over.
struct TestTileMesh
{
    dtNavMesh mesh;
    std::vector<std::vector<uint8_t>> blobs;

    bool Add(const dtTileDescription& tile, float tileSize)
    {
        // The mesh is initialised with the first tile only, so that tile's size holds for all
        // later ones.
        if (blobs.empty())
        {
            const dtNavMeshParams params = {tileSize, 2.0f, 0.5f, 1.0f, 0.25f};
            if (mesh.init(params) != DT_SUCCESS)
                return false;
        }
        blobs.push_back(dtWriteTile(tile));
        // The mesh reads the blob in place. Adding more blobs may move the inner vectors, but
        // their buffers stay where they are, so the pointer remains valid.
        return mesh.addTile(blobs.back().data(), int(blobs.back().size()), 0, 1) == DT_SUCCESS;
    }
    // A flat square of cells × cells unit-size quads starting at the origin,
    // each polygon's area set by areaOf(i, j).
    bool AddGrid(int cells, float cellSize = 1.0f, const std::function<uint8_t(int, int)>& areaOf = nullptr)
    {
        dtTileDescription tile = dtMakeGridTile(0, 0, float(cells) * cellSize, cells);
        if (areaOf)
            for (int j = 0; j < cells; ++j)
                for (int i = 0; i < cells; ++i)
                    tile.polys[size_t(j * cells + i)].area = areaOf(i, j);
        return Add(tile, float(cells) * cellSize);
    }
    dtPolyRef PolyAt(float x, float z) const
    {
        dtNavMeshQuery query;
        query.init(&mesh, 16);
        const float at[3] = {x, 0.0f, z};
        const float extents[3] = {0.01f, 1.0f, 0.01f};
        dtPolyRef ref = 0;
        query.findNearestPoly(at, extents, nullptr, &ref, nullptr);
        return ref;
    }
};

inline CrowdMemberParams TestMemberParams(float radius = 0.5f, float speed = 2.0f)
{
    CrowdMemberParams p = {};
    p.radius = radius;
    p.height = 2.0f;
    p.maxAcceleration = 8.0f;
    p.maxSpeed = speed;
    p.stoppingDistance = 0.0f;
    p.areaMask = 0xffffffffu;
    p.priority = 50;
    p.updateFlags = kUpdateAutoBraking | kUpdateAutoReplan;
    p.avoidanceLevel = 0;
    return p;
}

// The record the member operations would make: a slot, a corridor of the
// polygon under position, the parameters, standing idle.
inline CrowdHandle AddTestMember(CrowdSimulation& crowd, const Vector3& position, const CrowdMemberParams& params)
{
    CrowdHandle handle = -1;
    if (!crowd.AllocateMemberSlot(handle))
        return -1;
    CrowdMember& m = crowd.GetMember(handle);
    dtPolyRef polygon = 0;
    // Without a main query the member stands exactly where it was asked to, on polygon 0.
    Vector3 nearest = position;
    dtQueryFilter filter = QueryFilterOf(crowd.GetFilter(handle));
    // The mask goes into a local copy for this lookup; the crowd's stored filter gets it further
    // down.
    filter.areaMask = params.areaMask;
    if (crowd.GetMainQuery())
        crowd.GetMainQuery()->findNearestPoly(&position.x, crowd.GetPlacementExtents(), &filter, &polygon,
                                              &nearest.x);
    m.corridor.Init(crowd.GetNavMesh(), 32);
    m.corridor.Reset(polygon, nearest);
    m.params = params;
    crowd.GetFilter(handle).areaMask = params.areaMask;
    m.position = nearest;
    // The destination equals the position, so the new member has nowhere to go until a target is
    // requested.
    m.destination = nearest;
    return handle;
}

// Allocation hooks that fail chosen calls: the n-th reallocation or
// allocation from the start (1-based), none when 0.
struct FailingAllocHooks
{
    static inline int reallocCalls = 0, allocCalls = 0, failRealloc = 0, failAlloc = 0;
    static void* Alloc(uint32_t size)
    {
        // Counts before comparing, so the first call is number 1 and a setting of 0 never matches.
        if (++allocCalls == failAlloc)
            return nullptr;
        return AllocateTaggedWithFlags(size, 16, MemoryCategory(73), kAllocateNullOnFailure, __FILE__, __LINE__);
    }
    static void Free(void* p) { FreeTagged(p, MemoryCategory(73)); }
    // Temporary allocations are neither counted nor failed, so they do not shift the numbering.
    static void* AllocTemp(uint32_t size)
    {
        return AllocateTaggedWithFlags(size, 16, MemoryCategory::Temporary, kAllocateNullOnFailure, __FILE__,
                                       __LINE__);
    }
    static void FreeTemp(void* p) { FreeTagged(p, MemoryCategory::Temporary); }
    static void* Realloc(void* p, uint32_t size)
    {
        // Returns without touching the old block, which stays valid for the caller as with any
        // failed reallocation.
        if (++reallocCalls == failRealloc)
            return nullptr;
        return ReallocateTagged(p, size, 16, MemoryCategory(73), kAllocateNullOnFailure, __FILE__, __LINE__);
    }
    static void Install(int realloc, int alloc)
    {
        // Numbering starts again at each Install, so a test counts only the calls made after it.
        reallocCalls = allocCalls = 0;
        failRealloc = realloc;
        failAlloc = alloc;
        // Static because the hooks are handed over by address and are used after this function
        // returns.
        static const dtAllocHooks hooks = {&Alloc, &Free, &AllocTemp, &FreeTemp, &Realloc};
        dtAllocSetHooks(&hooks);
    }
    static void Remove() { dtAllocSetHooks(nullptr); }
};
