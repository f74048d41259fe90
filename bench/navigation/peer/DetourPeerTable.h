/*
 * Loads the library named by GANNET_DETOUR_PEER_LIBRARY at run time and hands out typed pointers
 * to its exports. GetDetourPeer fills the table on its first call, and later calls return the same
 * const object. A failed load or a missing export still yields a table, with null pointers in it,
 * so callers have to test `ready` before calling through one.
 */
#pragma once

#include "core/containers/String.h"
#include "DetourPeer.h"
#include "platform/windows/NativeLibrary.h"

#include <cstdio>
#include <type_traits>

// Every entry of the Detour peer module, looked up once for the benchmark
// program; `ready` when the module loaded and every entry was found.
struct DetourPeerTable
{
    PeerCreateMeshFn createMesh = nullptr;
    PeerFreeMeshFn freeMesh = nullptr;
    PeerBuildGridTileFn buildGridTile = nullptr;
    PeerFreeDataFn freeData = nullptr;
    PeerAddTileFn addTile = nullptr;
    PeerRemoveTileFn removeTile = nullptr;
    PeerPolyRefFn polyRef = nullptr;
    PeerQueryRefsFn queryRefs = nullptr;
    PeerCreateCrowdFn createCrowd = nullptr;
    PeerFreeCrowdFn freeCrowd = nullptr;
    PeerAddAgentFn addAgent = nullptr;
    PeerUpdateCrowdFn updateCrowd = nullptr;
    PeerCreateQueryFn createQuery = nullptr;
    PeerFreeQueryFn freeQuery = nullptr;
    PeerNearestPolyFn nearestPoly = nullptr;
    PeerPolyHeightFn polyHeight = nullptr;
    PeerNearestPolyBoxFn nearestPolyBox = nullptr;
    PeerRaycastFn raycast = nullptr;
    PeerFindPathFn findPath = nullptr;
    PeerCreateAvoidanceFn createAvoidance = nullptr;
    PeerFreeAvoidanceFn freeAvoidance = nullptr;
    PeerSampleAdaptiveFn sampleAdaptive = nullptr;
    PeerCreateGridFn createGrid = nullptr;
    PeerFreeGridFn freeGrid = nullptr;
    PeerGridRebuildAndQueryFn gridRebuildAndQuery = nullptr;
    PeerCreateTileCacheBenchFn createTileCacheBench = nullptr;
    PeerRebuildTileCacheTileFn rebuildTileCacheTile = nullptr;
    PeerFreeTileCacheBenchFn freeTileCacheBench = nullptr;
    // Stays false when the load fails, because the initializer then returns before any name is
    // bound.
    bool ready = false;
};

// Being inline, the function has one static table shared by every source file that includes it, so
// the load runs once per program. Callers on other threads wait while the first call fills it.
inline const DetourPeerTable& GetDetourPeer()
{
    static const DetourPeerTable peer = []
    {
        DetourPeerTable p;
        String error;
        // The handle is not kept and nothing here unloads the module: the table's pointers lead
        // into it and would dangle.
        void* library = LoadNativeLibrary(GANNET_DETOUR_PEER_LIBRARY, error);
        if (!library)
        {
            std::fprintf(stderr, "the Detour peer did not load: %s\n", error.c_str());
            return p;
        }
        bool found = true;
        auto bind = [&](const char* name, auto& out)
        {
            // decltype(out) is a reference to the member's pointer type, so the reference is
            // stripped to get the cast's target. The cast checks no signature: each name below has
            // to be paired with the member of the matching type.
            out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(GetNativeLibraryExport(library, name));
            // One miss keeps `found` false for good, yet the remaining names are still looked up.
            found = found && out != nullptr;
        };
        bind("PeerCreateMesh", p.createMesh);
        bind("PeerFreeMesh", p.freeMesh);
        bind("PeerBuildGridTile", p.buildGridTile);
        bind("PeerFreeData", p.freeData);
        bind("PeerAddTile", p.addTile);
        bind("PeerRemoveTile", p.removeTile);
        bind("PeerPolyRef", p.polyRef);
        bind("PeerQueryRefs", p.queryRefs);
        bind("PeerCreateCrowd", p.createCrowd);
        bind("PeerFreeCrowd", p.freeCrowd);
        bind("PeerAddAgent", p.addAgent);
        bind("PeerUpdateCrowd", p.updateCrowd);
        bind("PeerCreateQuery", p.createQuery);
        bind("PeerFreeQuery", p.freeQuery);
        bind("PeerNearestPoly", p.nearestPoly);
        bind("PeerPolyHeight", p.polyHeight);
        bind("PeerNearestPolyBox", p.nearestPolyBox);
        bind("PeerRaycast", p.raycast);
        bind("PeerFindPath", p.findPath);
        bind("PeerCreateAvoidance", p.createAvoidance);
        bind("PeerFreeAvoidance", p.freeAvoidance);
        bind("PeerSampleAdaptive", p.sampleAdaptive);
        bind("PeerCreateGrid", p.createGrid);
        bind("PeerFreeGrid", p.freeGrid);
        bind("PeerGridRebuildAndQuery", p.gridRebuildAndQuery);
        bind("PeerCreateTileCacheBench", p.createTileCacheBench);
        bind("PeerRebuildTileCacheTile", p.rebuildTileCacheTile);
        bind("PeerFreeTileCacheBench", p.freeTileCacheBench);
        p.ready = found;
        return p;
    }();
    return peer;
}
