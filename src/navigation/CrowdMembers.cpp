/*
 * Keeps the records of a member consistent while callers change them. m_Members, m_Filters and
 * m_LinkTraversals share one slot index, and a handle is that index. Adding a member snaps it to
 * the navigation mesh and takes a slot from a free list. A changed area mask or single area cost
 * only marks paths stale, so no search runs here. SetPath and ResetPath release an occupied link
 * through LeaveLink before they touch the corridor, and the operations that move a member or
 * replace its path put remainingDistance back to kCrowdDistanceNotComputed.
 */
#include "navigation/CrowdSimulation.h"

#include "navigation/NavigationHeightQuery.h"

#include <algorithm>
#include <cstring>
#include <limits>

// The operations through which components create, steer, query and remove
// members. Main thread only, between updates.

namespace
{
constexpr float kInfinity = std::numeric_limits<float>::infinity();
}

// A member with no corners and a complete corridor of at most one polygon has no route that a new
// filter could change, so its corridor is not flagged. A search already running is flagged as
// well, because it began under the old filter.
void CrowdSimulation::MarkPathsStale(CrowdHandle slot)
{
    CrowdMember& m = m_Members[slot];
    if (m.cornerCount > 0 || m.corridor.count > 1 || m.corridor.IsPartial())
        m.corridor.SetStale(true);
    if (m.request == kRequestSearching)
        m_Requests.MarkResultStale(m_ActiveRequest);
}

// The link is released before its reference is cleared; the other way round, 0 would be released
// and the real link would stay occupied. linkStart and linkEnd survive, and CompleteLinkTraversal
// reads linkEnd after this call.
void CrowdSimulation::LeaveLink(CrowdHandle slot)
{
    LinkTraversal& link = m_LinkTraversals[slot];
    RemoveLinkInUse(link.link);
    link.link = 0;
}

bool CrowdSimulation::AddMember(CrowdHandle& handle, const Vector3& position, const CrowdMemberParams& params)
{
    handle = -1;
    if (!m_MainQuery || !m_DefaultFilter)
        return false;
    AreaFilter filter;
    InitAreaFilter(filter);
    filter = *m_DefaultFilter;
    // Area costs come from the default filter and the mask from the member, so the placement
    // search below already respects the areas this member may enter.
    filter.areaMask = params.areaMask;
    const dtQueryFilter queryFilter = QueryFilterOf(filter);
    dtPolyRef polygon = 0;
    Vector3 nearest = position;
    m_MainQuery->findNearestPoly(&position.x, &m_PlacementExtents.x, &queryFilter, &polygon, &nearest.x);
    if (polygon == 0)
        return false;
    if (m_HeightSampler)
        m_HeightSampler->GetHeight(nearest);
    // Doubling starts from at least one slot: capacity 0 grows to 1, capacity 4 to 8. The
    // reference m is taken only after this step, because growing may move the array.
    if (m_FreeMemberHead >= m_MemberCapacity && !GrowMembers(std::max(2 * m_MemberCapacity, 1)))
        return false;
    const int32_t slot = m_FreeMemberHead;
    const dtNavMesh* mesh = m_MainQuery->getAttachedNavMesh();
    CrowdMember& m = m_Members[slot];
    // The free list head has not moved yet, so a failure here leaves the slot free and the handle
    // at -1.
    if (!mesh || !m.corridor.Init(mesh, kCrowdPathStep))
        return false;
    m_Filters[slot] = filter;
    // While a slot is free, its neighbourCount holds the index of the next free slot. It has to be
    // read before it is set to zero below, or the rest of the list is lost.
    m_FreeMemberHead = m.neighbourCount;
    handle = slot;
    m.flags = kMemberActive;
    m.corridor.Reset(polygon, nearest);
    m.boundary.Reset();
    m.params = params;
    m.neighbourCount = 0;
    m.cornerCount = 0;
    m.position = nearest;
    m.displacement = m.desiredVelocity = m.velocity = m.newVelocity = m.actualVelocity = Vector3::Zero;
    m.topologyTimer = 0.0f;
    m.desiredSpeed = 0.0f;
    m.remainingDistance = kCrowdDistanceNotComputed;
    m.requestPolygon = 0;
    m.requestPoint = Vector3::Zero;
    m.request = kRequestNone;
    m.state = kMemberIdle;
    m.destination = nearest;
    m_LinkTraversals[slot] = LinkTraversal{};
    return true;
}

void CrowdSimulation::RemoveMember(CrowdHandle& handle)
{
    ReleaseMemberSlot(handle);
    // The caller's copy becomes -1 so that it cannot address whichever member takes the slot next.
    handle = -1;
}

void CrowdSimulation::UpdateMemberParams(CrowdHandle handle, const CrowdMemberParams& params)
{
    if (!IsMemberHandle(handle))
        return;
    m_Members[handle].params = params;
    // Only the mask affects which polygons a route may use, so a change of speed, radius or
    // priority leaves the path alone.
    if (m_Filters[handle].areaMask == params.areaMask)
        return;
    m_Filters[handle].areaMask = params.areaMask;
    MarkPathsStale(handle);
}

bool CrowdSimulation::RequestMoveTargetByHandle(const CrowdHandle* handle, const Vector3& point)
{
    return handle && IsMemberHandle(*handle) && RequestMoveTarget(*handle, point);
}

void CrowdSimulation::SetVelocity(CrowdHandle handle, const Vector3& velocity)
{
    if (CrowdMember* m = FindMember(handle))
        m->velocity = velocity;
}

void CrowdSimulation::SetLinkReference(CrowdHandle handle, dtPolyRef ref)
{
    if (IsMemberHandle(handle))
        m_LinkTraversals[handle].link = ref;
}

void CrowdSimulation::SetPosition(CrowdHandle handle, const Vector3& position)
{
    CrowdMember* m = FindMember(handle);
    if (!m)
        return;
    m->position = position;
    m->remainingDistance = kCrowdDistanceNotComputed;
    // An idle member takes its corridor along. In the other states only the stored position
    // changes, and the corridor stays where it was.
    if (m->state != kMemberIdle || !m_MainQuery)
        return;
    m->corridor.MovePosition(position, m_MainQuery, QueryFilterOf(m_Filters[handle]));
    m->corridor.Reset(m->corridor.FirstPolygon(), m->corridor.position);
    // The corridor's position wins over the requested one, so the member ends where the corridor
    // could actually move.
    m->position = m->corridor.position;
    m->cornerCount = 0;
}

bool CrowdSimulation::MoveAlongSurface(CrowdHandle handle, const Vector3& point)
{
    CrowdMember* m = FindMember(handle);
    if (!m || !m_MainQuery)
        return false;
    m->corridor.MovePosition(point, m_MainQuery, QueryFilterOf(m_Filters[handle]));
    m->position = m->corridor.position;
    m->remainingDistance = kCrowdDistanceNotComputed;
    // False does not mean that the member stayed put: the move is already done, and the result
    // only tells whether the height sampler supplied a height.
    return m_HeightSampler && m_HeightSampler->GetHeight(m->position);
}

bool CrowdSimulation::HasPath(CrowdHandle slot) const
{
    const CrowdMember& m = m_Members[slot];
    return m.cornerCount >= 1 || m.corridor.count > 1 || m_LinkTraversals[slot].link != 0;
}

Vector3 CrowdSimulation::GetDestination(CrowdHandle handle) const
{
    const CrowdMember& m = m_Members[handle];
    // While a request is pending the corridor still leads to the earlier target, so the requested
    // point is the one to report.
    return (m.flags & kMemberRequestPending) ? m.requestPoint : m.corridor.target;
}

void CrowdSimulation::SetStopped(CrowdHandle handle, bool stopped)
{
    if (CrowdMember* m = FindMember(handle))
        m->flags = uint8_t(stopped ? (m->flags | kMemberStopped) : (m->flags & ~kMemberStopped));
}

Vector3 CrowdSimulation::GetSteeringTarget(CrowdHandle handle) const
{
    const CrowdMember& m = m_Members[handle];
    // The corners are cleared when a member enters a link, so the far end of the link is what it
    // heads for.
    if (m.state == kMemberOnLink)
        return m_LinkTraversals[handle].linkEnd;
    return m.cornerCount <= 0 ? m.corridor.target : m.cornerPoints[0];
}

void CrowdSimulation::SetAreaCost(CrowdHandle slot, int32_t area, float cost)
{
    // The unsigned comparison rejects negative areas too, since -1 turns into 4294967295.
    if (!IsMemberHandle(slot) || uint32_t(area) >= uint32_t(DT_MAX_AREAS))
        return;
    // Writing the same cost again must not make a good path stale.
    if (m_Filters[slot].areaCost[area] == cost)
        return;
    m_Filters[slot].areaCost[area] = cost;
    MarkPathsStale(slot);
}

void CrowdSimulation::SetAreaCosts(CrowdHandle handle, const float* costs, int32_t n)
{
    if (!IsMemberHandle(handle) || !costs)
        return;
    // A negative n copies nothing and a large one stops at DT_MAX_AREAS. Areas from count upwards
    // keep their costs.
    const int32_t count = std::clamp(n, 0, int32_t(DT_MAX_AREAS));
    for (int32_t area = 0; area < count; ++area)
        m_Filters[handle].areaCost[area] = costs[area];
}

float CrowdSimulation::ComputeRemainingDistance(const dtNavMeshQuery* query, const CrowdMember& m,
                                                CrowdHandle slot) const
{
    // There is no walkable length to measure during a link traversal or without a query, and
    // infinity keeps such a member from looking as if it had arrived.
    if (m.state == kMemberOnLink || !query)
        return kInfinity;
    (void)slot;
    Vector3 points[kCrowdMaxCorners];
    uint8_t flags[kCrowdMaxCorners];
    dtPolyRef polygons[kCrowdMaxCorners];
    int32_t count = 0;
    m.corridor.FindCorners(points, flags, polygons, &count, kCrowdMaxCorners, query);
    return ComputePathLength(m.position, count, flags, points, m);
}

float CrowdSimulation::GetRemainingDistance(CrowdHandle handle) const
{
    const CrowdMember& m = m_Members[handle];
    // Zero or more is a stored result. Otherwise the length is worked out afresh on each call and
    // not stored, as this method is const.
    if (m.remainingDistance >= 0.0f)
        return m.remainingDistance;
    return ComputeRemainingDistance(m_MainQuery, m, handle);
}

void CrowdSimulation::ResetPath(CrowdHandle handle)
{
    CrowdMember* found = FindMember(handle);
    if (!found)
        return;
    CrowdMember& m = *found;
    if (m_LinkTraversals[handle].link != 0)
    {
        LeaveLink(handle);
        m.state = kMemberWalking;
    }
    m.flags &= uint8_t(~(kMemberRequestPending | kMemberStopped | kMemberHasDestination | kMemberReplanWanted));
    m.cornerCount = 0;
    // The corridor shrinks to the polygon the member stands on, so it keeps its place on the mesh
    // for the next request.
    m.corridor.Reset(m.corridor.FirstPolygon(), m.position);
    m.remainingDistance = kCrowdDistanceNotComputed;
    m.state = kMemberIdle;
    m.desiredVelocity = Vector3::Zero;
    m.requestPolygon = 0;
    m.destination = m.position;
}

// Takes over a path found elsewhere. The corners are rebuilt and the member starts walking only if
// the path can be joined to the polygon it stands on; otherwise the corridor falls back to that
// polygon, marked invalid, and the member is idle.
void CrowdSimulation::SetPath(CrowdHandle handle, const Vector3& startPoint, const Vector3& target,
                              const dtPolyRef* polygons, int32_t count, bool partial)
{
    CrowdMember* found = FindMember(handle);
    if (!found || !m_MainQuery)
        return;
    CrowdMember& m = *found;
    const AreaFilter& areaFilter = m_Filters[handle];
    const dtQueryFilter filter = QueryFilterOf(areaFilter);
    if (m_LinkTraversals[handle].link != 0)
    {
        LeaveLink(handle);
        // The corridor does not describe where a member in mid-link is, so it is rebuilt from the
        // polygon nearest to the member before the path is compared with it.
        dtPolyRef under = 0;
        Vector3 nearest = m.position;
        m_MainQuery->findNearestPoly(&m.position.x, &m_PlacementExtents.x, &filter, &under, &nearest.x);
        m.corridor.Reset(under, nearest);
        m.corridor.SetValid(false);
        m.state = kMemberIdle;
        m.remainingDistance = kCrowdDistanceNotComputed;
    }
    m.cornerCount = 0;
    // Both are saved before SetCorridor can overwrite the corridor, as reject needs them to
    // restore it.
    const dtPolyRef first = m.corridor.FirstPolygon();
    const Vector3 p = m.position;
    auto reject = [&] {
        m.corridor.Reset(first, p);
        m.corridor.SetValid(false);
        m.state = kMemberIdle;
        m.remainingDistance = kCrowdDistanceNotComputed;
    };
    if (count <= 0 || !polygons)
    {
        reject();
        return;
    }
    // Polygons before the member's own are dropped: with the path A, B, C, D and the member on C,
    // at is 2 and two polygons remain. When its polygon is not on the path, at equals count and
    // the second branch is tried.
    const int32_t at = first != 0 ? int32_t(std::find(polygons, polygons + count, first) - polygons) : count;
    bool accepted = false;
    if (at < count)
    {
        const dtNavMesh* mesh = m_MainQuery->getAttachedNavMesh();
        bool passes = true;
        for (int32_t i = at; i < count && passes; ++i)
        {
            // Off-mesh connections carry their own area.
            uint8_t area = 0;
            // The mask has 32 bits, so the area must be below 32 before the shift. One polygon
            // with a barred area turns down the whole path.
            passes = mesh && dtStatusSucceed(mesh->getPolyArea(polygons[i], &area)) && area < 32 &&
                     (areaFilter.areaMask & (1u << area)) != 0;
        }
        accepted = passes && m.corridor.SetCorridor(target, m_MainQuery, polygons + at, count - at, partial);
    }
    else if (m.corridor.SetCorridor(target, m_MainQuery, polygons, count, partial))
    {
        // The path starts elsewhere, so the corridor is placed at its start and then moved to the
        // member. It is accepted only if that move ends on the polygon the member already had.
        m.corridor.position = startPoint;
        m.corridor.MovePosition(p, m_MainQuery, filter);
        accepted = m.corridor.FirstPolygon() == first;
    }
    if (!accepted)
    {
        reject();
        return;
    }
    m.corridor.FindCorners(m.cornerPoints, m.cornerFlags, m.cornerPolygons, &m.cornerCount, kCrowdMaxCorners,
                           m_MainQuery);
    m.remainingDistance = kCrowdDistanceNotComputed;
    m.state = kMemberWalking;
    m.destination = m.requestPoint = target;
}

void CrowdSimulation::CompleteLinkTraversal(CrowdHandle slot, bool placeAtEnd)
{
    // Without a link there is nothing to finish, so a second call changes nothing.
    if (!IsMemberHandle(slot) || m_LinkTraversals[slot].link == 0)
        return;
    CrowdMember& m = m_Members[slot];
    LeaveLink(slot);
    m.state = kMemberWalking;
    m.remainingDistance = kCrowdDistanceNotComputed;
    // AnimateLinkTraversals passes false because it works out the landing point itself.
    if (placeAtEnd)
        m.position = m_LinkTraversals[slot].linkEnd;
}
