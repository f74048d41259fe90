/*
 * Answers point, ray and path questions on the navigation mesh through a Detour query object. The
 * point and ray queries first invalidate the hit, then snap the given position to the nearest
 * polygon the filter accepts, and fill the hit only once the query has succeeded. CalculatePath
 * snaps both ends, runs a sliced search to its end in one call and stores the polygons with the
 * snapped ends, which CalculatePathCorners later turns into corner points. CalculateTriangulation
 * needs no filter and walks the tiles directly.
 */
#include "navigation/NavigationQueries.h"

#include "navigation/DetourNavMeshQuery.h"
#include "navigation/NavigationHeightQuery.h"
#include "navigation/NavigationManager.h"

#include <cmath>
#include <limits>

namespace
{

// Spent in a single update. A search still in progress after it does not count as a success, so
// CalculatePath then reports kPathInvalid.
constexpr int32_t kPathIterationBudget = 65535;
constexpr int32_t kRaycastVisitedCapacity = 256;

float Distance(const Vector3& a, const Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Gives 0 for a null mesh or reference, and also when the lookup fails, because flags is preset.
uint32_t FlagsOf(const dtNavMesh* mesh, dtPolyRef ref)
{
    uint32_t flags = 0;
    if (mesh && ref)
        mesh->getPolyFlags(ref, &flags);
    return flags;
}

} // namespace

void NavigationHit::SetInvalid()
{
    const float inf = std::numeric_limits<float>::infinity();
    Position = Vector3(inf, inf, inf);
    Normal = Vector3(0.0f, 0.0f, 0.0f);
    Distance = inf;
    Mask = 0;
    Hit = 0;
}

void NavigationPath::Reserve(uint32_t n)
{
    // Adding 31 and clearing the low five bits rounds up: 33 becomes 64, 32 stays 32 and 0 stays
    // 0.
    Polygons.Reserve((n + 31u) & ~31u);
}

void NavigationPath::Resize(uint32_t n)
{
    Polygons.ResizeUninitialized(n);
}

// Returns true when a wall stops the ray. False means either that the target was reached, with the
// hit filled in and Hit at 0, or that the query failed, which leaves Distance infinite.
bool NavigationManager::Raycast(NavigationHit& hit, const Vector3& source, const Vector3& target,
                                const dtQueryFilter& filter) const
{
    hit.SetInvalid();
    if (!m_Query)
        return false;
    dtPolyRef start = 0;
    Vector3 nearest = source;
    m_Query->findNearestPoly(&source.x, &m_QueryExtents.x, &filter, &start, &nearest.x);
    // The status of the search is not looked at; a reference still 0 is what tells that no polygon
    // was found within m_QueryExtents.
    if (!start)
        return false;
    float t = 0.0f;
    float normal[3] = {0.0f, 0.0f, 0.0f};
    dtPolyRef visited[kRaycastVisitedCapacity];
    int visitedCount = 0;
    if (!dtStatusSucceed(m_Query->raycast(start, &nearest.x, &target.x, &filter, &t, normal, visited, &visitedCount,
                                          kRaycastVisitedCapacity)))
        return false;
    // Detour reports a ray that meets no wall with a huge t, so it must be clamped before the
    // interpolation below. With t = 0.25, a ray from x = 0 to x = 8 ends at x = 2.
    const bool reached = t > 1.0f;
    if (reached)
        t = 1.0f;
    Vector3 point = nearest * (1.0f - t) + target * t;
    // The end point lies on the last polygon visited, so height and mask are taken from there. If
    // the height lookup fails, the interpolated y stays.
    const dtPolyRef last = visitedCount > 0 ? visited[visitedCount - 1] : start;
    float height = 0.0f;
    if (dtStatusSucceed(m_Query->getPolyHeight(last, &point.x, &height)))
        point.y = height;
    if (m_HeightSampler)
        m_HeightSampler->GetHeight(point);
    hit.Position = point;
    // The vertical part is dropped, so walls have a horizontal normal; it stays zero if the query
    // sets none.
    hit.Normal = Vector3(normal[0], 0.0f, normal[2]);
    hit.Distance = Distance(source, point);
    hit.Mask = FlagsOf(m_TileMesh, last);
    hit.Hit = reached ? 0 : 1;
    return hit.Hit != 0;
}

bool NavigationManager::SamplePosition(NavigationHit& hit, const Vector3& position, const dtQueryFilter& filter,
                                       float maxDistance) const
{
    hit.SetInvalid();
    if (!m_Query)
        return false;
    // The search box reaches further at its corners than maxDistance. With a limit of 2, a point
    // offset by (1.5, 0, 1.5) lies inside the box but about 2.12 away, and the distance test below
    // rejects it.
    const Vector3 box(maxDistance, maxDistance, maxDistance);
    dtPolyRef ref = 0;
    Vector3 nearest = position;
    m_Query->findNearestPoly(&position.x, &box.x, &filter, &ref, &nearest.x);
    if (!ref)
        return false;
    const float distance = Distance(position, nearest);
    // Written as a negated comparison so that a NaN distance is rejected too.
    if (!(distance <= maxDistance))
        return false;
    // Runs after the distance was measured, so the sampled height affects Position but neither
    // Distance nor the limit.
    if (m_HeightSampler)
        m_HeightSampler->GetHeight(nearest);
    hit.Position = nearest;
    hit.Normal = Vector3(0.0f, 0.0f, 0.0f);
    hit.Distance = distance;
    hit.Mask = FlagsOf(m_TileMesh, ref);
    hit.Hit = 1;
    return true;
}

bool NavigationManager::FindClosestEdge(NavigationHit& hit, const Vector3& position, const dtQueryFilter& filter) const
{
    hit.SetInvalid();
    if (!m_Query)
        return false;
    dtPolyRef ref = 0;
    Vector3 nearest = position;
    m_Query->findNearestPoly(&position.x, &m_QueryExtents.x, &filter, &ref, &nearest.x);
    if (!ref)
        return false;
    float distance = 0.0f;
    Vector3 wall, normal;
    uint32_t flags = 0;
    // The search starts from the snapped point, so the distance is measured from there and not
    // from the position passed in.
    if (!dtStatusSucceed(m_Query->findDistanceToWall(ref, &nearest.x, &filter, &distance, &wall.x, &normal.x, &flags)))
        return false;
    hit.Position = wall;
    hit.Normal = normal;
    hit.Distance = distance;
    hit.Mask = flags;
    hit.Hit = 1;
    return true;
}

int32_t NavigationManager::CalculatePath(NavigationPath& path, const Vector3& source, const Vector3& target,
                                         const dtQueryFilter& filter) const
{
    // This return and the one for unsnapped ends leave path as it was, so the caller has to go by
    // the returned 0.
    if (!m_Query || !IsFinite(source) || !IsFinite(target))
        return 0;
    dtPolyRef endRef = 0, startRef = 0;
    Vector3 endPoint = target, startPoint = source;
    m_Query->findNearestPoly(&target.x, &m_QueryExtents.x, &filter, &endRef, &endPoint.x);
    m_Query->findNearestPoly(&source.x, &m_QueryExtents.x, &filter, &startRef, &startPoint.x);
    if (!endRef || !startRef)
        return 0;
    dtStatus status = m_Query->initSlicedFindPath(startRef, endRef, &startPoint.x, &endPoint.x, &filter);
    int count = 0;
    // The start reports the search in progress, not yet a success.
    if (!dtStatusFailed(status))
        status = m_Query->updateSlicedFindPath(kPathIterationBudget, nullptr);
    if (dtStatusSucceed(status))
        status = m_Query->getSlicedPathLength(&count);
    if (!dtStatusSucceed(status))
        count = 0;
    // The polygons are written into reserved capacity beyond the array's size, and Resize sets the
    // size afterwards. Resize must therefore leave the entries uninitialized instead of clearing
    // them.
    path.Reserve(uint32_t(count));
    if (dtStatusSucceed(status) && count > 0)
    {
        int written = 0;
        const dtStatus final =
            m_Query->finalizeSlicedFindPath(path.Polygons.data(), &written, int(path.Polygons.capacity()));
        if (dtStatusSucceed(final))
        {
            count = written;
            // status now comes from the length call, so the partial flag of the finalizing call
            // has to be merged in to tell a partial path from a complete one.
            status |= final & DT_PARTIAL_RESULT;
        }
        else
        {
            status = final;
            count = 0;
        }
    }
    // Records the mesh revision the path was computed on, for failed searches as well.
    path.Stamp = m_TileMesh->getRevision();
    path.Resize(uint32_t(count));
    path.Start = startPoint;
    path.End = endPoint;
    if (dtStatusSucceed(status) && count > 0)
    {
        if (!(status & DT_PARTIAL_RESULT))
        {
            path.Status = kPathComplete;
            return count;
        }
        // A partial path stops short of the target, so its end is moved to the point of the last
        // polygon closest to the target. If that fails, the path counts as invalid.
        Vector3 closest;
        if (dtStatusSucceed(
                m_Query->closestPointOnPoly(path.Polygons[uint32_t(count - 1)], &endPoint.x, &closest.x, nullptr)))
        {
            path.End = closest;
            path.Status = kPathPartial;
            return count;
        }
    }
    path.Status = kPathInvalid;
    return 0;
}

int32_t NavigationManager::CalculatePathCorners(Vector3* corners, int32_t maxCorners, const NavigationPath& path) const
{
    // A straight path needs room for at least its start and end. The corners are written as a run
    // of floats, which relies on Vector3 being three packed floats.
    if (!m_Query || !corners || maxCorners < 2 || path.Polygons.size() == 0)
        return 0;
    int count = 0;
    if (!dtStatusSucceed(m_Query->findStraightPath(&path.Start.x, &path.End.x, path.Polygons.data(),
                                                   int(path.Polygons.size()), &corners[0].x, nullptr, nullptr,
                                                   &count, maxCorners)))
        return 0;
    return count;
}

// Rebuilds all three arrays from scratch. Areas gets one entry per triangle and Indices three, so
// triangle i uses indices 3i to 3i + 2.
void NavigationManager::CalculateTriangulation(NavigationTriangulation& triangulation) const
{
    triangulation.Areas.Free();
    triangulation.Indices.Free();
    triangulation.Vertices.Free();
    if (!m_TileMesh)
        return;
    for (int slot = 0; slot < m_TileMesh->getMaxTiles(); ++slot)
    {
        const dtMeshTile* tile = m_TileMesh->getTile(slot);
        if (!tile || !tile->header)
            continue;
        const dtPolyRef base = m_TileMesh->getPolyRefBase(tile);
        for (int p = 0; p < tile->header->polyCount; ++p)
        {
            const dtPoly& poly = tile->polys[p];
            const int n = poly.vertCount;
            // Detour stores off-mesh connections as polygons of two vertices; they have no surface
            // to triangulate.
            if (n <= 2)
                continue;
            int32_t output[DT_VERTS_PER_POLYGON];
            for (int v = 0; v < n; ++v)
            {
                // Corners that repeat a vertex within this polygon share one output index.
                // Polygons share none with each other, so a vertex on a common edge is output once
                // for each.
                output[v] = -1;
                for (int w = 0; w < v; ++w)
                    if (poly.verts[w] == poly.verts[v])
                        output[v] = output[w];
                if (output[v] != -1)
                    continue;
                const float* at = &tile->verts[poly.verts[v] * 3];
                Vector3 position(at[0], at[1], at[2]);
                float height = 0.0f;
                // The polygon reference is the tile's base with the polygon index in its low bits.
                // Without a query or a height, the vertex keeps its own y.
                if (m_Query && dtStatusSucceed(m_Query->getPolyHeight(base | dtPolyRef(p), &position.x, &height)))
                    position.y = height;
                output[v] = int32_t(triangulation.Vertices.size());
                triangulation.Vertices.PushBack(position);
            }
            // Splits the polygon into a fan around its first corner: five corners give (0, 1, 2),
            // (0, 2, 3) and (0, 3, 4).
            for (int k = 2; k < n; ++k)
            {
                triangulation.Indices.PushBack(output[0]);
                triangulation.Indices.PushBack(output[k - 1]);
                triangulation.Indices.PushBack(output[k]);
                triangulation.Areas.PushBack(int32_t(poly.area));
            }
        }
    }
}
