/*
 * Keeps each crowd member's path usable from one update to the next. Job functions take a range of
 * active slots and repair blocked corridors, find corners, shortcut paths and move members along
 * them, each job with the query it is given. They do not start long searches: they set
 * kMemberReplanWanted, and ProcessMainThreadPaths later turns that flag into a request. Requests
 * wait in m_WaitingMembers and are worked through by ProcessPathRequests under an iteration budget
 * shared by the whole crowd, and a finished path is joined to what the member still holds.
 */
#include "navigation/CrowdSimulation.h"

#include "navigation/DetourAlloc.h"
#include "navigation/NavigationHeightQuery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// How many polygons from the start of a path are checked for blockage in one repair.
constexpr int32_t kRepairScan = 8;
// How far past the blocked polygon the repair looks for a usable one to rejoin.
constexpr int32_t kRepairLookAhead = 20;
constexpr int32_t kRepairIterations = 128;
constexpr int32_t kRepairMaxPath = 128;
// A member's topologyTimer must exceed this, in the unit of dt, before OptimizeTopology considers
// it.
constexpr float kTopologyInterval = 0.5f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Height is ignored, so two points one above the other have distance 0. The result is squared and
// must be compared with a squared limit.
float DistanceSqr2D(const Vector3& a, const Vector3& b)
{
    const float dx = b.x - a.x, dz = b.z - a.z;
    return dx * dx + dz * dz;
}

// Polygons and off-mesh connections alike, by their flags and area.
bool PassesFilter(const dtNavMesh* mesh, dtPolyRef ref, const dtQueryFilter& filter)
{
    uint32_t flags = 0;
    uint8_t area = 0;
    if (!mesh || !ref || dtStatusFailed(mesh->getPolyFlags(ref, &flags)) ||
        dtStatusFailed(mesh->getPolyArea(ref, &area)))
        return false;
    // The area must be below 32 before the shift, because shifting a 32-bit value by 32 or more is
    // undefined. Area 3, for example, tests bit value 8 of the mask.
    return filter.passFilter(flags) && area < 32 && (filter.areaMask & (1u << area)) != 0;
}

// The member gives up its path and asks for a new one.
void FailMember(CrowdMember& m)
{
    // ProcessMainThreadPaths reads this flag after the repair jobs and issues the new request on
    // the main thread.
    m.flags |= kMemberReplanWanted;
    m.boundary.Reset();
    // A negative distance stands for "not computed"; the corner passes write a real value later.
    m.remainingDistance = -1.0f;
    m.flags &= uint8_t(~kMemberRequestPending);
    m.cornerCount = 0;
    m.neighbourCount = 0;
    m.requestPolygon = 0;
    m.state = kMemberIdle;
    m.desiredVelocity = Vector3::Zero;
}

// With a usable first polygon the corridor shrinks to the place where the member stands; with 0
// there is nothing to stand on and it is invalidated. Both cases then go through FailMember.
void ResetOrInvalidate(CrowdMember& m, dtPolyRef first)
{
    if (first)
        m.corridor.Reset(first, m.position);
    else
        InvalidateCorridor(m.corridor);
    FailMember(m);
}

// Replaces only the blocked stretch near the start of the path: keep the part before it, search a
// short detour, and append the part after it. Whatever cannot be patched this way ends in
// FailMember, which leaves the full search to the main thread.
void RepairMember(CrowdMember& m, const AreaFilter& areaFilter, const Vector3& extents, dtNavMeshQuery* query)
{
    PathCorridor& c = m.corridor;
    const dtNavMesh* mesh = query ? query->getAttachedNavMesh() : nullptr;
    const dtQueryFilter filter = QueryFilterOf(areaFilter);
    dtPolyRef first = c.FirstPolygon();
    // The polygon underfoot comes first, since the later steps need a valid start. A null query
    // gives a null mesh, fails this test, finds no nearest polygon and returns, so the code below
    // can use query without checking it.
    if (!PassesFilter(mesh, first, filter))
    {
        dtPolyRef nearest = 0;
        Vector3 point;
        if (query)
            query->findNearestPoly(&m.position.x, &extents.x, &filter, &nearest, &point.x);
        if (!nearest)
        {
            InvalidateCorridor(c);
            FailMember(m);
            return;
        }
        // The member is moved onto the replacement polygon. The old path[0] is still in the
        // corridor, so the scan below finds it blocked at index 0 and the path is rebuilt from the
        // new one.
        m.position = point;
        first = nearest;
    }
    // An idle member has no route to preserve, so its corridor is just the polygon it stands on.
    if (m.state == kMemberIdle)
    {
        c.Reset(first, m.position);
        return;
    }
    const int32_t n = std::min(c.count, kRepairScan);
    int32_t blocked = -1;
    for (int32_t k = 0; k < n && blocked < 0; ++k)
        if (!PassesFilter(mesh, c.path[k], filter))
            blocked = k;
    if (blocked < 0)
        return;
    // Both blocked index 0 and blocked index 1 give 0 here, which means that nothing but the first
    // polygon is kept.
    const int32_t lastGood = std::max(blocked - 1, 0);
    int32_t resume = -1;
    // With blocked at 3 and a long path, indices 4 to 23 are tried and the first usable one is
    // taken as the place to rejoin.
    for (int32_t k = blocked + 1; k <= std::min(blocked + kRepairLookAhead, c.count - 1) && resume < 0; ++k)
        if (PassesFilter(mesh, c.path[k], filter))
            resume = k;
    dtPolyRef end = 0;
    Vector3 reconnect = c.target;
    if (resume < 0)
    {
        // With blocked at 3 this asks whether index 24 exists, that is, whether polygons remain
        // beyond the scanned stretch.
        if (blocked + kRepairLookAhead + 1 < c.count)
        {
            // The path goes on past what was scanned: leave it for this update
            // unless the member stands on the blocked part.
            if (lastGood != 0)
                return;
            ResetOrInvalidate(m, first);
            return;
        }
        // The blocked stretch reaches the end of the path, so the old goal may be unusable too.
        // The nearest allowed polygon to the target becomes the new end.
        query->findNearestPoly(&c.target.x, &extents.x, &filter, &end, &reconnect.x);
        if (!end)
        {
            ResetOrInvalidate(m, first);
            return;
        }
        // Pointing at the last index makes the tail that is appended later empty.
        resume = c.count - 1;
    }
    else
        end = c.path[resume];

    dtPolyRef start = first;
    Vector3 startPoint = m.position;
    if (lastGood > 0)
    {
        // The detour starts at the last good polygon rather than under the member, so the start
        // point has to be brought onto that polygon.
        start = c.path[lastGood];
        bool over = false;
        query->closestPointOnPoly(start, &m.position.x, &startPoint.x, &over);
    }
    dtPolyRef* found = static_cast<dtPolyRef*>(dtAllocTemp(uint32_t(kRepairMaxPath * sizeof(dtPolyRef))));
    int foundCount = 0;
    bool ok = found != nullptr;
    if (ok)
    {
        // The detour gets a single slice of kRepairIterations. A partial result counts as failure,
        // because a path that stops short of the end polygon could not be joined to the tail.
        dtStatus status = query->initSlicedFindPath(start, end, &startPoint.x, &reconnect.x, &filter);
        if (dtStatusInProgress(status))
            status = query->updateSlicedFindPath(kRepairIterations, nullptr);
        int length = 0;
        const dtStatus lengthStatus = query->getSlicedPathLength(&length);
        ok = !dtStatusFailed(status) && dtStatusSucceed(lengthStatus) &&
             !dtStatusDetail(lengthStatus, DT_PARTIAL_RESULT);
        if (ok)
            ok = dtStatusSucceed(query->finalizeSlicedFindPath(found, &foundCount, kRepairMaxPath)) && foundCount > 0;
        else
            query->finalizeSlicedFindPath(found, &foundCount, 0);
    }
    if (!ok)
    {
        dtFreeTemp(found);
        ResetOrInvalidate(m, first);
        return;
    }
    // The detour's first polygon is the last one kept, so it is counted once. With 10 polygons,
    // blocked at 3, rejoining at 5 and a detour of 4, this is 1 + 2 + 3 + 4 = 10.
    const int32_t total = 1 + lastGood + (foundCount - 1) + (c.count - 1 - resume);
    dtPolyRef* path = static_cast<dtPolyRef*>(dtAllocTemp(uint32_t(total) * uint32_t(sizeof(dtPolyRef))));
    if (!path)
    {
        dtFreeTemp(found);
        ResetOrInvalidate(m, first);
        return;
    }
    int32_t w = 0;
    path[w++] = first;
    for (int32_t k = 1; k <= lastGood; ++k)
        path[w++] = c.path[k];
    for (int32_t k = 1; k < foundCount; ++k)
        path[w++] = found[k];
    for (int32_t k = resume + 1; k < c.count; ++k)
        path[w++] = c.path[k];
    // Must run before SetCorridor, while LastPolygon still gives the old end. A short path that
    // now ends on another polygon is kept for the moment, but a full replan is asked for as well.
    if (w < kRepairScan && (m.params.updateFlags & kUpdateAutoReplan) && path[w - 1] != c.LastPolygon())
        m.flags |= kMemberReplanWanted;
    c.SetCorridor(reconnect, query, path, w, c.IsPartial());
    dtFreeTemp(path);
    dtFreeTemp(found);
}
} // namespace

// Starts the corridor on polygon 0 and pulls the target back to its own position, so that no goal
// of the old path survives.
void InvalidateCorridor(PathCorridor& corridor)
{
    corridor.Reset(0, corridor.position);
    corridor.target = corridor.position;
    corridor.flags = 0;
}

// Ranges hold slots, and both members and filters are indexed by slot, not by position in the
// range. Members on a link are passed over.
void RepairCorridors(const CrowdJobRange& range, const CrowdJobContext& context, const Vector3& placementExtents,
                     dtNavMeshQuery* query)
{
    for (int32_t i = 0; i < range.count; ++i)
    {
        const int32_t slot = range.first[i];
        CrowdMember& m = range.members[slot];
        if (m.state != kMemberOnLink)
            RepairMember(m, context.filters[slot], placementExtents, query);
    }
}

// Asks for a new path when the corridor is invalid, or when a partial or stale one has been walked
// to its end. It runs before this update looks for corners, so the corners it reads come from the
// previous update. With radius 0.5, the end counts as reached below a squared distance of 0.25.
void FlagReplans(const CrowdJobRange& range)
{
    for (int32_t i = 0; i < range.count; ++i)
    {
        CrowdMember& m = range.members[range.first[i]];
        if (m.state == kMemberOnLink || !(m.flags & kMemberHasDestination) ||
            !(m.params.updateFlags & kUpdateAutoReplan))
            continue;
        const PathCorridor& c = m.corridor;
        if (!c.IsValid())
            m.flags |= kMemberReplanWanted;
        else if ((c.IsPartial() || c.IsStale()) && m.cornerCount != 0 && (m.cornerFlags[0] & kCornerEnd) &&
                 DistanceSqr2D(m.position, m.cornerPoints[0]) < m.params.radius * m.params.radius)
            m.flags |= kMemberReplanWanted;
    }
}

// Sums the straight legs through the corners. From the origin through (3,0,4) to an end corner at
// (3,0,10) it gives 5 + 6 = 11. Infinity means the length is unknown, because the listed corners
// stop before the path's end, not that the goal is out of reach.
float ComputePathLength(const Vector3& from, int32_t cornerCount, const uint8_t* cornerFlags,
                        const Vector3* cornerPoints, const CrowdMember& member)
{
    if (cornerCount > 0)
    {
        if (!(cornerFlags[cornerCount - 1] & kCornerEnd))
            return kInfinity;
        float length = 0.0f;
        Vector3 previous = from;
        for (int32_t i = 0; i < cornerCount; ++i)
        {
            length += (cornerPoints[i] - previous).Magnitude();
            previous = cornerPoints[i];
        }
        return length;
    }
    // Without corners, a path of one polygon can still be measured as a straight line to the
    // target.
    if (member.corridor.count == 1)
        return (member.corridor.target - from).Magnitude();
    return kInfinity;
}

// Refreshes the corners of walking members, then tries to straighten the corridor towards the
// farthest of the first two corners that is worth a shortcut.
void FindCornersAndOptimize(const CrowdJobRange& range, const CrowdJobContext& context, dtNavMeshQuery* query)
{
    for (int32_t i = 0; i < range.count; ++i)
    {
        const int32_t slot = range.first[i];
        CrowdMember& m = range.members[slot];
        if (m.state != kMemberWalking)
            continue;
        PathCorridor& c = m.corridor;
        const dtStatus status =
            c.FindCorners(m.cornerPoints, m.cornerFlags, m.cornerPolygons, &m.cornerCount, kCrowdMaxCorners, query);
        m.remainingDistance = ComputePathLength(m.position, m.cornerCount, m.cornerFlags, m.cornerPoints, m);
        if (m.cornerCount == 0)
            continue;
        const dtQueryFilter filter = QueryFilterOf(context.filters[slot]);
        if (m.cornerCount == 1)
        {
            // A partial answer with one corner marks the corridor invalid, which FlagReplans turns
            // into a replan in the next update.
            if (dtStatusDetail(status, DT_PARTIAL_RESULT))
                c.SetValid(false);
            else if (DistanceSqr2D(c.position, m.cornerPoints[0]) >= kCrowdDistanceEpsilon)
                c.OptimizeVisibility(m.cornerPoints[0], query, filter);
            continue;
        }
        // Skips a second corner that the member already stands on, and guards the reads of path[0]
        // below.
        if (DistanceSqr2D(c.position, m.cornerPoints[1]) < kCrowdDistanceEpsilon || c.count <= 0)
            continue;
        float t1 = 0.0f, t2 = 0.0f, t3 = 0.0f;
        float normal[3];
        query->raycast(c.path[0], &c.position.x, &m.cornerPoints[1].x, &filter, &t1, normal, nullptr, nullptr, 0);
        // A value below 1 means the ray towards the second corner hit a wall, so there is no
        // direct way to it.
        if (t1 < 1.0f)
            continue;
        query->raycast(c.path[0], &c.position.x, &m.cornerPoints[0].x, &filter, &t2, normal, nullptr, nullptr, 0);
        query->raycast(m.cornerPolygons[0], &m.cornerPoints[0].x, &m.cornerPoints[1].x, &filter, &t3, normal,
                       nullptr, nullptr, 0);
        // Compares the direct ray with the two legs through the first corner. If all three are 1,
        // then 1 >= 2 is false and the shortcut is tried; with 1, 0.3 and 0.4, 1 >= 0.7 holds and
        // it is skipped. The sum is in double so that two huge floats cannot overflow.
        if (double(t1) >= double(t2) + double(t3))
            continue;
        c.OptimizeVisibility(m.cornerPoints[1], query, filter);
    }
}

void MoveMembersAlongCorridors(const CrowdJobRange& range, const CrowdJobContext& context, dtNavMeshQuery* query)
{
    for (int32_t i = 0; i < range.count; ++i)
    {
        const int32_t slot = range.first[i];
        CrowdMember& m = range.members[slot];
        if (m.state == kMemberOnLink)
        {
            m.remainingDistance = kInfinity;
            continue;
        }
        PathCorridor& c = m.corridor;
        // Earlier phases changed m.position freely. The corridor follows it, and the position it
        // ends up with is copied back, so member and corridor agree again.
        c.MovePosition(m.position, query, QueryFilterOf(context.filters[slot]));
        m.position = c.position;
        if (m.state == kMemberIdle)
            c.Reset(c.FirstPolygon(), c.position);
        // The corners from the steering phase were seen from the old position, so they are
        // searched again after the move.
        c.FindCorners(m.cornerPoints, m.cornerFlags, m.cornerPolygons, &m.cornerCount, kCrowdMaxCorners, query);
        m.remainingDistance = ComputePathLength(m.position, m.cornerCount, m.cornerFlags, m.cornerPoints, m);
    }
}

// Has to follow MoveMembersAlongCorridors, which overwrites m.position with the corridor's
// position.
void RefineMemberHeights(const CrowdJobRange& range, const CrowdJobContext& context)
{
    if (!context.heightSampler)
        return;
    for (int32_t i = 0; i < range.count; ++i)
    {
        CrowdMember& m = range.members[range.first[i]];
        if (m.state != kMemberOnLink)
            context.heightSampler->GetHeight(m.position);
    }
}

// ---- main-thread steps ----------------------------------------------------------------------------------

bool CrowdSimulation::RequestMoveTarget(CrowdHandle slot, const Vector3& point)
{
    CrowdMember& m = m_Members[slot];
    // Stored before the lookup, so the wish outlives a failed lookup and later replans can repeat
    // it. The slot is not checked here; the caller must pass a live handle.
    m.destination = point;
    m.flags |= kMemberHasDestination;
    dtPolyRef polygon = 0;
    Vector3 nearest;
    const dtQueryFilter filter = QueryFilterOf(m_Filters[slot]);
    if (m_MainQuery)
        m_MainQuery->findNearestPoly(&point.x, &m_PlacementExtents.x, &filter, &polygon, &nearest.x);
    if (!polygon)
    {
        m.requestPolygon = 0;
        return false;
    }
    SetTarget(slot, polygon, nearest);
    // A member on a link keeps that state and gets only the new request.
    if (m.state != kMemberOnLink)
        m.state = kMemberWalking;
    return true;
}

// Decides between keeping a running search, moving the end of the present path, and queueing a new
// search.
void CrowdSimulation::SetTarget(CrowdHandle slot, dtPolyRef polygon, const Vector3& point)
{
    CrowdMember& m = m_Members[slot];
    // The member is already in the list and must not be added twice. ProcessPathRequests looks the
    // polygon up again from m.destination when its turn comes, so the newest destination is used.
    if (m.request == kRequestWaiting)
    {
        m.requestPolygon = polygon;
        return;
    }
    if (m.request == kRequestSearching)
    {
        if (polygon == m.requestPolygon)
            return;
        // The goal changed in mid-search. The searching member is taken to be at the head of the
        // list; its entry is removed there and added again at the tail below.
        m_Requests.Cancel();
        m_ActiveRequest = 0;
        if (m_WaitingCount > 0)
        {
            std::memmove(m_WaitingMembers, m_WaitingMembers + 1, size_t(m_WaitingCount - 1) * sizeof(int32_t));
            --m_WaitingCount;
        }
    }
    else if (m.corridor.RetargetIfLastPolygon(polygon, point))
    {
        m.remainingDistance = -1.0f;
        return;
    }
    if (m_WaitingCount < m_MemberCapacity)
        m_WaitingMembers[m_WaitingCount++] = slot;
    m.flags |= kMemberRequestPending;
    m.requestPolygon = polygon;
    m.request = kRequestWaiting;
    m.requestPoint = point;
}

// Must run on one thread, between job phases, because it uses the shared main query, the waiting
// list and the request queue. The grid is rebuilt last, just before the neighbour jobs.
void CrowdSimulation::ProcessMainThreadPaths(const CrowdMemberView& view, float dt)
{
    for (int32_t i = 0; i < view.activeMemberCount; ++i)
    {
        const int32_t slot = view.activeMembers[i];
        CrowdMember& m = m_Members[slot];
        if (!(m.flags & kMemberReplanWanted))
            continue;
        RequestMoveTarget(slot, m.destination);
        // Cleared whether or not the request succeeded, so an unreachable destination is tried
        // again only once something sets the flag anew.
        m.flags &= uint8_t(~kMemberReplanWanted);
    }
    ProcessPathRequests();
    OptimizeTopology(dt);
    RebuildProximityGrid();
}

void CrowdSimulation::ProcessPathRequests()
{
    int32_t budget = m_PathIterationsPerUpdate;
    int32_t i = 0;
    while (i < m_WaitingCount)
    {
        const int32_t slot = m_WaitingMembers[i];
        CrowdMember& m = m_Members[slot];
        PathCorridor& c = m.corridor;
        // Covers members whose repair failed while they were queued: FailMember cleared the
        // pending flag. Setting kRequestNone leads to the removal at the end of the loop.
        if (!(m.flags & kMemberActive) || !(m.flags & kMemberRequestPending))
        {
            if (m.request == kRequestSearching)
            {
                m_Requests.Cancel();
                m_ActiveRequest = 0;
            }
            m.request = kRequestNone;
        }
        if (m.request == kRequestWaiting)
        {
            const dtQueryFilter filter = QueryFilterOf(m_Filters[slot]);
            Vector3 point;
            m.requestPolygon = 0;
            if (m_MainQuery)
                m_MainQuery->findNearestPoly(&m.destination.x, &m_PlacementExtents.x, &filter, &m.requestPolygon,
                                             &point.x);
            const dtPolyRef start = c.FirstPolygon();
            m_ActiveRequest = 0;
            if (m.requestPolygon && start)
                m_ActiveRequest = m_Requests.Request(start, m.requestPolygon, c.position, point, filter);
            if (m_ActiveRequest)
            {
                m.request = kRequestSearching;
                // The member waits in place until its path arrives.
                c.SetCorridor(c.position, m_MainQuery, &start, 1, false);
            }
            else
                m.request = kRequestNone;
        }
        // An issued search starts running in the same pass.
        if (m.request == kRequestSearching)
        {
            int32_t used = 0;
            m_Requests.Update(budget, &used);
            budget -= used;
            // A search that is neither failed nor finished keeps kRequestSearching, stays in the
            // list and goes on in the next update.
            const dtStatus status = m_Requests.GetStatus(m_ActiveRequest);
            if (dtStatusFailed(status))
            {
                c.SetValid(false);
                m.request = kRequestNone;
            }
            else if (dtStatusSucceed(status))
            {
                const int32_t count = m_Requests.GetResultCount(m_ActiveRequest);
                if (count > m_PathBufferCapacity)
                {
                    // Rounds up to whole steps: with a step of 64, a count of 100 gives 163 / 64 *
                    // 64 = 128. If the buffer cannot grow, the old capacity still limits what
                    // GetResult may write.
                    const int32_t rounded = (count + kCrowdPathStep - 1) / kCrowdPathStep * kCrowdPathStep;
                    void* grown = dtRealloc(m_PathBuffer, uint32_t(rounded) * uint32_t(sizeof(dtPolyRef)));
                    if (grown)
                    {
                        m_PathBuffer = static_cast<dtPolyRef*>(grown);
                        m_PathBufferCapacity = rounded;
                    }
                }
                int32_t n = 0;
                uint32_t stamp = 0;
                Vector3 end;
                const dtStatus result =
                    m_Requests.GetResult(m_ActiveRequest, m_PathBuffer, &n, &stamp, &end, m_PathBufferCapacity);
                if (dtStatusSucceed(result) && n > 0)
                {
                    c.stamp = stamp;
                    // The result fits only if it begins where the corridor ends; otherwise it is
                    // dropped.
                    if (m_PathBuffer[0] == c.LastPolygon())
                    {
                        int32_t total = n;
                        if (c.count > 1)
                        {
                            // The member walked on while it waited: keep what it walked.
                            const int32_t prefix = std::min(c.count - 1, m_PathBufferCapacity);
                            const int32_t kept = std::min(n, m_PathBufferCapacity - prefix);
                            // A corridor A B C and a result C D E give prefix 2, kept 3 and A B C
                            // D E. The result must be shifted before the prefix is copied in, or
                            // its front would be overwritten. With room for 4, kept is 2 and the
                            // path is cut to A B C D.
                            std::memmove(m_PathBuffer + prefix, m_PathBuffer, size_t(kept) * sizeof(dtPolyRef));
                            std::memcpy(m_PathBuffer, c.path, size_t(prefix) * sizeof(dtPolyRef));
                            total = prefix + kept;
                        }
                        // The path stops short of the requested polygon, so the end point is
                        // brought onto the polygon it does reach.
                        if (m_PathBuffer[total - 1] != m.requestPolygon)
                        {
                            Vector3 closest;
                            bool over = false;
                            if (dtStatusSucceed(
                                    m_MainQuery->closestPointOnPoly(m_PathBuffer[total - 1], &end.x, &closest.x, &over)))
                                end = closest;
                        }
                        c.SetCorridor(end, m_MainQuery, m_PathBuffer, total, dtStatusDetail(result, DT_PARTIAL_RESULT));
                    }
                }
                m.request = kRequestNone;
            }
        }
        if (m.request == kRequestNone)
        {
            m.flags &= uint8_t(~kMemberRequestPending);
            m_Requests.Cancel();
            m_ActiveRequest = 0;
            // Closes the gap at i. The next entry slides into this index, which is why i advances
            // only in the other branch.
            std::memmove(m_WaitingMembers + i, m_WaitingMembers + i + 1, size_t(m_WaitingCount - i - 1) * sizeof(int32_t));
            --m_WaitingCount;
        }
        else
            ++i;
        // Checked after the work, so even a budget of 0 handles one entry per call.
        if (budget <= 0)
            break;
    }
}

// Improves at most one path per update, that of the member waiting longest, to bound the cost.
// With timers 0.4, 0.7 and 0.9 the third is chosen and reset while the others go on counting.
void CrowdSimulation::OptimizeTopology(float dt)
{
    int32_t best = -1;
    float bestTimer = kTopologyInterval;
    for (int32_t i = 0; i < m_ActiveMemberCount; ++i)
    {
        const int32_t slot = m_ActiveMembers[i];
        CrowdMember& m = m_Members[slot];
        // A path of fewer than three polygons has nothing in between to leave out.
        if (m.state != kMemberWalking || m.corridor.count < 3)
            continue;
        m.topologyTimer += dt;
        if (m.topologyTimer > bestTimer)
            bestTimer = m.topologyTimer, best = slot;
    }
    if (best < 0)
        return;
    CrowdMember& m = m_Members[best];
    m.corridor.OptimizeTopology(m_MainQuery, QueryFilterOf(m_Filters[best]));
    m.topologyTimer = 0.0f;
}
