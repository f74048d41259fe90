/*
 * Keeps the list of polygons between a walker's position and its target, and repairs that list as
 * the walker moves. path[0] is the polygon under position and the last entry the one for target;
 * MovePosition, MoveOverLink and the two optimizers change the front of the list and leave the
 * tail. Edits that join a new front to the old path go through Splice, and storage grows through
 * Reserve. The stamp ties the path to one mesh revision, while the valid flag is tracked
 * separately. A record has to be cleared or initialised before use and released with Free.
 */
#include "navigation/PathCorridor.h"

#include "navigation/DetourAlloc.h"
#include "navigation/DetourNavMeshQuery.h"

#include <cstring>

namespace
{
// A missing mesh gives 0, the same value that marks a stale stamp.
uint32_t RevisionOf(const dtNavMesh* mesh)
{
    return mesh ? mesh->getRevision() : 0;
}

// Grows in whole steps: 33 wanted with step 32 gives 64. On failure the path pointer and capacity
// stay as they were, so callers can keep the old path.
bool Reserve(PathCorridor& c, int32_t wanted)
{
    if (wanted <= c.capacity)
        return true;
    const int32_t step = c.capacityStep > 0 ? c.capacityStep : 32;
    // The sum is done in 64 bits and the byte size checked against INT32_MAX, so neither the
    // capacity nor the allocation size can wrap.
    const int64_t rounded = (int64_t(wanted) + step - 1) / step * step;
    if (rounded > INT32_MAX / int64_t(sizeof(dtPolyRef)))
        return false;
    void* grown = dtRealloc(c.path, uint32_t(rounded * int64_t(sizeof(dtPolyRef))));
    if (!grown)
        return false;
    c.path = static_cast<dtPolyRef*>(grown);
    c.capacity = int32_t(rounded);
    return true;
}
} // namespace

// Overwrites the path pointer without releasing it, so a record that owns storage needs Free
// first.
void ClearCorridorFields(PathCorridor& corridor)
{
    std::memset(static_cast<void*>(&corridor), 0, sizeof(corridor));
}

// Starts by freeing path, so the record must already hold null or storage it owns; raw memory
// needs ClearCorridorFields first. On success the corridor is marked valid although it has no
// polygon yet, and position and target are not set.
bool PathCorridor::Init(const dtNavMesh* tileMesh, int32_t step)
{
    Free();
    mesh = tileMesh;
    capacityStep = step > 0 ? step : 32;
    if (!Reserve(*this, capacityStep))
        return false;
    count = 0;
    flags = kCorridorValid;
    stamp = RevisionOf(mesh);
    return true;
}

void PathCorridor::Free()
{
    dtFree(path);
    path = nullptr;
    count = 0;
    capacity = 0;
}

// Collapses the corridor to one polygon with position and target on the same point. Polygon 0
// still gives count 1, but the corridor is then not valid.
void PathCorridor::Reset(dtPolyRef polygon, const Vector3& point)
{
    if (!Reserve(*this, 1))
    {
        // Without storage the corridor cannot hold even its own polygon.
        count = 0;
        flags = 0;
        return;
    }
    path[0] = polygon;
    count = 1;
    position = point;
    target = point;
    flags = polygon != 0 ? kCorridorValid : 0;
    stamp = RevisionOf(mesh);
}

// Replaces the polygons and target but leaves position and stamp alone; the caller settles
// staleness through SetStale. A count of 0 is accepted and leaves the corridor not valid. When it
// returns false nothing has changed.
bool PathCorridor::SetCorridor(const Vector3& newTarget, const dtNavMeshQuery* query, const dtPolyRef* polygons,
                               int32_t polygonCount, bool partial)
{
    if (polygonCount < 0 || !Reserve(*this, polygonCount))
        return false;
    if (polygonCount > 0)
        std::memmove(path, polygons, size_t(polygonCount) * sizeof(dtPolyRef));
    count = polygonCount;
    flags = uint8_t((polygonCount > 0 ? kCorridorValid : 0) | (partial ? kCorridorPartial : 0));
    target = newTarget;
    float height;
    // The target takes the height of the mesh at its last polygon; if that lookup fails, the
    // height passed in stays.
    if (query && polygonCount > 0 && dtStatusSucceed(query->getPolyHeight(path[polygonCount - 1], &target.x, &height)))
        target.y = height;
    return true;
}

// Moves the target without a new search, which holds only while the path still ends in that
// polygon and the mesh revision is unchanged.
bool PathCorridor::RetargetIfLastPolygon(dtPolyRef polygon, const Vector3& point)
{
    if (count <= 0 || polygon != path[count - 1] || IsStale())
        return false;
    target = point;
    return true;
}

void PathCorridor::SetValid(bool valid)
{
    flags = uint8_t(valid ? (flags | kCorridorValid) : (flags & ~kCorridorValid));
}

void PathCorridor::SetStale(bool stale)
{
    // Clearing staleness declares the present path fit for the mesh as it is now; the polygons are
    // not checked. Without a mesh the corridor stays stale.
    stamp = stale ? 0 : RevisionOf(mesh);
}

bool PathCorridor::IsStale() const
{
    // The test for 0 is needed because a missing mesh also has revision 0 and would otherwise
    // compare as equal.
    return stamp == 0 || stamp != RevisionOf(mesh);
}

namespace
{
constexpr int32_t kMaxMoveVisited = 16;
constexpr int32_t kMaxVisibilityVisited = 32;
constexpr int32_t kMaxTopologyPolygons = 8;
constexpr int32_t kTopologyIterations = 8;
// Caps what FindCorners can return, whatever maxCorners asks for.
constexpr int32_t kMaxStraightCorners = 16;
// Corners closer than this in x/z to the member are already reached.
constexpr float kReachedCornerDistance = 0.01f;
// A raycast shortcut is taken only when it runs nearly all the way.
constexpr float kVisibilityThreshold = 0.99f;

int32_t FindInPath(const PathCorridor& c, dtPolyRef ref)
{
    for (int32_t i = 0; i < c.count; ++i)
        if (c.path[i] == ref)
            return i;
    return -1;
}

// The path becomes head followed by path[from ...]; false when out of memory.
bool Splice(PathCorridor& c, const dtPolyRef* head, int32_t headCount, int32_t from, bool reverseHead)
{
    // Path [A B C D] with head [X Y] and from = 2 becomes [X Y C D]. The result is assembled in a
    // temporary buffer because the tail can shift either way within path. If memory runs out, path
    // and count are unchanged.
    const int32_t tail = c.count - from;
    const int32_t total = headCount + tail;
    dtPolyRef* buffer = static_cast<dtPolyRef*>(dtAllocTemp(uint32_t(total) * uint32_t(sizeof(dtPolyRef))));
    if (!buffer)
        return false;
    for (int32_t i = 0; i < headCount; ++i)
        buffer[i] = reverseHead ? head[headCount - 1 - i] : head[i];
    std::memcpy(buffer + headCount, c.path + from, size_t(tail) * sizeof(dtPolyRef));
    const bool ok = Reserve(c, total);
    if (ok)
    {
        std::memcpy(c.path, buffer, size_t(total) * sizeof(dtPolyRef));
        c.count = total;
    }
    dtFreeTemp(buffer);
    return ok;
}

// A shortcut found from path[0]: its polygons up to the furthest one that the
// path also holds replace the path up to there.
void MergeShortcut(PathCorridor& c, const dtPolyRef* visited, int32_t n)
{
    // Searching from the far end cuts out as much as possible: path [A B C D E] with visited [A X
    // D] meets at D and becomes [A X D E]. With no polygon in common the path stays as it is.
    for (int32_t j = n - 1; j >= 0; --j)
    {
        const int32_t i = FindInPath(c, visited[j]);
        if (i >= 0)
        {
            Splice(c, visited, j, i, false);
            return;
        }
    }
}
} // namespace

dtStatus PathCorridor::FindCorners(Vector3* points, uint8_t* cornerFlags, dtPolyRef* polygons, int32_t* cornerCount,
                                   int32_t maxCorners, const dtNavMeshQuery* query) const
{
    *cornerCount = 0;
    if (!query || count <= 0 || !path || maxCorners <= 0)
        return DT_FAILURE | DT_INVALID_PARAM;
    float straight[kMaxStraightCorners * 3];
    uint8_t flagsOut[kMaxStraightCorners];
    dtPolyRef refs[kMaxStraightCorners];
    int n = 0;
    const dtStatus status = query->findStraightPath(&position.x, &target.x, path, count, straight, flagsOut, refs,
                                                    &n, kMaxStraightCorners);
    if (dtStatusFailed(status))
        return status;
    int first = 0;
    // Corners already reached are skipped so that the walker is not steered at its own position,
    // but one with flag bit 4 is kept however close it is. If all are skipped, the call succeeds
    // with a count of 0.
    while (first < n && !(flagsOut[first] & 4))
    {
        const float dx = straight[first * 3] - position.x, dz = straight[first * 3 + 2] - position.z;
        if (dx * dx + dz * dz > kReachedCornerDistance * kReachedCornerDistance)
            break;
        ++first;
    }
    int32_t out = 0;
    for (int i = first; i < n && out < maxCorners; ++i)
    {
        points[out] = Vector3(straight[i * 3], straight[i * 3 + 1], straight[i * 3 + 2]);
        cornerFlags[out] = flagsOut[i];
        polygons[out] = refs[i];
        ++out;
        // The list ends with the first corner that has this bit, even if there is room for more.
        if (flagsOut[i] & 4)
            break;
    }
    *cornerCount = out;
    return DT_SUCCESS | (status & DT_PARTIAL_RESULT);
}

bool PathCorridor::MovePosition(const Vector3& point, const dtNavMeshQuery* query, const dtQueryFilter& filter)
{
    const float dx = point.x - position.x, dz = point.z - position.z;
    // Only x/z movement counts; a change in height alone returns true and leaves position as it
    // was.
    if (dx * dx + dz * dz == 0.0f)
        return true;
    if (!query || count <= 0)
    {
        SetValid(false);
        return false;
    }
    Vector3 result;
    dtPolyRef visited[kMaxMoveVisited];
    int n = 0;
    if (dtStatusFailed(query->moveAlongSurface(path[0], &position.x, &point.x, &filter, &result.x, visited, &n,
                                               kMaxMoveVisited)) ||
        n <= 0)
    {
        SetValid(false);
        return false;
    }
    // Back from where the member stands to the furthest polygon that the path also holds.
    for (int32_t j = n - 1; j >= 0; --j)
    {
        // The polygons entered after the meeting point are put in front in reverse, so the one now
        // stood in comes first. Path [A B C D] with visited [A B X] becomes [X B C D]; with
        // visited [A B C] it becomes [C D].
        const int32_t i = FindInPath(*this, visited[j]);
        if (i >= 0)
        {
            Splice(*this, visited + j + 1, n - 1 - j, i, true);
            break;
        }
    }
    float height;
    // Must follow the splice, because path[0] is by then the polygon under the new position.
    // Without a height there the old one is kept.
    if (dtStatusSucceed(query->getPolyHeight(path[0], &result.x, &height)))
        result.y = height;
    else
        result.y = position.y;
    position = result;
    return true;
}

// Casts a ray over the mesh from position to next and, if it gets nearly there, swaps the polygons
// it crossed into the path. A failed or blocked ray leaves the path alone.
void PathCorridor::OptimizeVisibility(const Vector3& next, const dtNavMeshQuery* query, const dtQueryFilter& filter)
{
    if (!query || count <= 0)
        return;
    float t = 0.0f;
    float normal[3];
    dtPolyRef visited[kMaxVisibilityVisited];
    int n = 0;
    if (dtStatusFailed(query->raycast(path[0], &position.x, &next.x, &filter, &t, normal, visited, &n,
                                      kMaxVisibilityVisited)))
        return;
    if (n > 1 && t > kVisibilityThreshold)
        MergeShortcut(*this, visited, n);
}

// Runs a short search from the first polygon towards the last and merges what it found. This
// overwrites the query's sliced search, so the query must not have another one in progress. True
// means the search gave a result, not that the path changed.
bool PathCorridor::OptimizeTopology(dtNavMeshQuery* query, const dtQueryFilter& filter)
{
    if (!query || count <= 2)
        return false;
    dtPolyRef result[kMaxTopologyPolygons];
    int n = 0;
    query->initSlicedFindPath(path[0], path[count - 1], &position.x, &target.x, &filter);
    query->updateSlicedFindPath(kTopologyIterations, nullptr);
    const dtStatus status = query->finalizeSlicedFindPathPartial(path, count, result, &n, kMaxTopologyPolygons);
    if (!dtStatusSucceed(status) || n <= 0)
        return false;
    MergeShortcut(*this, result, n);
    return true;
}

bool PathCorridor::MoveOverLink(dtPolyRef link, Vector3& linkStart, Vector3& linkEnd, const dtNavMeshQuery* query)
{
    const int32_t at = FindInPath(*this, link);
    if (at < 0 || !query || !query->getAttachedNavMesh())
        return false;
    // Read before the move below overwrites it. Path [A B L C] with link L gives previous B and
    // leaves [C]; a link at the front gives 0.
    const dtPolyRef previous = at > 0 ? path[at - 1] : 0;
    std::memmove(path, path + at + 1, size_t(count - at - 1) * sizeof(dtPolyRef));
    count -= at + 1;
    // The polygon before the link decides which end is the start. The path is already shortened at
    // this point, so a failure here returns false with position unchanged but the front gone.
    if (dtStatusFailed(
            query->getAttachedNavMesh()->getOffMeshConnectionPolyEndPoints(previous, link, &linkStart.x, &linkEnd.x)))
        return false;
    position = linkEnd;
    return true;
}
