#pragma once

#include "math/Vector3.h"
#include "navigation/DetourNavMesh.h"

#include <cstdint>

class dtNavMeshQuery;
struct dtQueryFilter;

constexpr uint8_t kCorridorValid = 1;
constexpr uint8_t kCorridorPartial = 2;

// The polygon path a crowd member walks, from where it stands to its target.
// A plain record: the crowd keeps these in tables it reallocates, so the path
// storage is freed explicitly with Free, never by a destructor.
struct PathCorridor
{
    Vector3 position;
    Vector3 target;
    const dtNavMesh* mesh;
    dtPolyRef* path;
    int32_t count;
    int32_t capacity;
    int32_t capacityStep;
    uint8_t flags;
    // The mesh revision the path was made for; 0 = stale.
    uint32_t stamp;

    bool Init(const dtNavMesh* tileMesh, int32_t step);
    void Free();
    void Reset(dtPolyRef polygon, const Vector3& point);
    bool SetCorridor(const Vector3& newTarget, const dtNavMeshQuery* query, const dtPolyRef* polygons,
                     int32_t polygonCount, bool partial);
    bool RetargetIfLastPolygon(dtPolyRef polygon, const Vector3& point);

    // The next corners from Position towards Target, at most maxCorners;
    // success with the partial detail of the straight path.
    dtStatus FindCorners(Vector3* points, uint8_t* cornerFlags, dtPolyRef* polygons, int32_t* cornerCount,
                         int32_t maxCorners, const dtNavMeshQuery* query) const;
    // False (and the corridor invalid) when the surface move fails.
    bool MovePosition(const Vector3& point, const dtNavMeshQuery* query, const dtQueryFilter& filter);
    // Drops the path up to and including the link and stands at its end:
    // the link's start and end points, false when the link is not in the
    // path or its ends cannot be read.
    bool MoveOverLink(dtPolyRef link, Vector3& linkStart, Vector3& linkEnd, const dtNavMeshQuery* query);
    void OptimizeVisibility(const Vector3& next, const dtNavMeshQuery* query, const dtQueryFilter& filter);
    bool OptimizeTopology(dtNavMeshQuery* query, const dtQueryFilter& filter);
    void SetValid(bool valid);
    void SetStale(bool stale);
    bool IsStale() const;

    bool IsValid() const { return (flags & kCorridorValid) != 0; }
    bool IsPartial() const { return (flags & kCorridorPartial) != 0; }
    dtPolyRef FirstPolygon() const { return count > 0 ? path[0] : 0; }
    dtPolyRef LastPolygon() const { return count > 0 ? path[count - 1] : 0; }
};

// No storage, counts, flags and stamp 0: a slot that never held a path.
void ClearCorridorFields(PathCorridor& corridor);
