// The agent's operations reached from scripts: destinations and paths, direct
// moves, stopping, off-mesh connections, area costs and the mesh queries from
// the agent's own position with its own filter.

#include "core/log/LogMessage.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/NavigationAgent.h"
#include "navigation/NavigationLink.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationQueries.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Turns the line constant a caller passes for its log record back into an operation name, so one
// number serves both as the recorded line and as the key to the message. A new operation that
// reports through LogNotInCrowd needs a case here, or its message reads "this operation".
const char* OperationOfLine(int line)
{
    switch (line)
    {
    case kAgentSetDestinationLine: return "SetDestination";
    case kAgentGetRemainingDistanceLine: return "GetRemainingDistance";
    case kAgentCalculatePathLine: return "CalculatePath";
    case kAgentSetPathLine: return "SetPath";
    case kAgentResetPathLine: return "ResetPath";
    case kAgentFindClosestEdgeLine: return "FindClosestEdge";
    case kAgentRaycastLine: return "Raycast";
    case kAgentSamplePathPositionLine: return "SamplePathPosition";
    case kAgentMoveLine: return "Move";
    case kAgentStopLine: return "Stop";
    case kAgentResumeLine: return "Resume";
    case kAgentCompleteConnectionLine: return "CompleteOffMeshConnection";
    case kAgentSetAreaCostLine: return "SetAreaCost";
    case kAgentGetAreaCostLine: return "GetAreaCost";
    default: return "this operation";
    }
}

void LogNotInCrowd(int line, const NavigationAgent* agent)
{
    // The message with the longest name, CompleteOffMeshConnection, fits in this buffer; a longer
    // one would be cut short by snprintf, not written past the end.
    char text[192];
    std::snprintf(text, sizeof(text),
                  "\"%s\" can only be called on an active navigation agent that has been placed on a navigation "
                  "mesh.",
                  OperationOfLine(line));
    LogMessage(text, 0, __FILE__, line, kNavigationErrorMode, agent);
}

void LogAreaIndex(int line, const NavigationAgent* agent)
{
    LogMessage("A navigation area index must be below 32.", 0, __FILE__, line, kNavigationErrorMode, agent);
}

// False for NaN and for infinity, so a point equal to UnsetVector is refused as a path target too.
bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Reads a polygon's flags through the manager's mesh. A missing manager, a missing mesh and a
// reference the mesh rejects all give 0, which matches no area mask.
uint32_t FlagsOf(dtPolyRef ref)
{
    const NavigationManager* manager = GetNavigationManager();
    const dtNavMesh* mesh = manager ? manager->GetTileMesh() : nullptr;
    uint32_t flags = 0;
    if (!mesh || dtStatusFailed(mesh->getPolyFlags(ref, &flags)))
        return 0;
    return flags;
}

} // namespace

// The gate in front of the crowd work in these operations. A non-null result means that the
// manager exists and that m_MemberHandle names a current member, so callers go on to use both
// without further checks. Passing 0 makes a failure silent, which suits getters with a fallback
// value; any other line logs an error on behalf of the operation it stands for.
CrowdSimulation* NavigationAgent::CrowdOrError(int line) const
{
    const NavigationManager* manager = GetNavigationManager();
    CrowdSimulation* crowd = manager ? manager->GetCrowd() : nullptr;
    // A handle other than -1 isn't enough: the crowd is asked as well, because the member it named
    // may no longer exist.
    if (m_MemberHandle != -1 && crowd && crowd->IsMemberHandle(m_MemberHandle))
        return crowd;
    if (line != 0)
        LogNotInCrowd(line, this);
    return nullptr;
}

// Moves the transform at once after a direct move instead of leaving it to the next frame's sync.
// The member's position is the foot, so the local point m_PivotOffset below the pivot is what gets
// placed there: with an offset of 1, a foot at height 0 and no scale or rotation, the pivot ends
// at height 1. With position sync off the transform is left alone.
void NavigationAgent::PlaceTransformOnMember()
{
    CrowdSimulation* crowd = CrowdOrError(0);
    Transform* transform = GetOwnTransform();
    if (!crowd || !transform || !GetSyncPosition())
        return;
    transform->SetWorldPositionOfLocalPoint(crowd->GetMember(m_MemberHandle).position,
                                            Vector3(0.0f, -m_PivotOffset, 0.0f));
}

// ---- destinations and moves ------------------------------------------------------------------------

bool NavigationAgent::SetDestination(const Vector3& point)
{
    CrowdSimulation* crowd = CrowdOrError(kAgentSetDestinationLine);
    return crowd && crowd->RequestMoveTargetByHandle(&m_MemberHandle, point);
}

// Outside the crowd the answer is UnsetVector, not the agent's position, so callers can tell "no
// destination" from a real point.
Vector3 NavigationAgent::GetDestination() const
{
    const CrowdSimulation* crowd = CrowdOrError(0);
    return crowd ? crowd->GetDestination(m_MemberHandle) : UnsetVector;
}

// Gives the end of the current corridor, which is a separate value from the destination
// GetDestination reports. Outside the crowd it falls back to the transform's position, and to zero
// without a transform.
Vector3 NavigationAgent::GetPathEndPosition() const
{
    if (const CrowdSimulation* crowd = CrowdOrError(0))
        return crowd->GetMember(m_MemberHandle).corridor.target;
    const Transform* transform = GetOwnTransform();
    return transform ? transform->GetWorldPosition() : Vector3::Zero;
}

Vector3 NavigationAgent::GetSteeringTarget() const
{
    if (const CrowdSimulation* crowd = CrowdOrError(0))
        return crowd->GetSteeringTarget(m_MemberHandle);
    const Transform* transform = GetOwnTransform();
    return transform ? transform->GetWorldPosition() : Vector3::Zero;
}

// Converts the member's foot position into the matching pivot position without writing the
// transform. With position sync off, a script can read the simulated position here and move the
// entity itself.
Vector3 NavigationAgent::GetNextPosition() const
{
    const Transform* transform = GetOwnTransform();
    if (!transform)
        return Vector3::Zero;
    if (const CrowdSimulation* crowd = CrowdOrError(0))
        return transform->PositionForLocalPointAt(crowd->GetMember(m_MemberHandle).position,
                                                  Vector3(0.0f, -m_PivotOffset, 0.0f));
    return transform->GetWorldPosition();
}

// Takes a pivot position, the counterpart of GetNextPosition, hence the opposite sign of the
// offset: for a point at height 3 and an offset of 1, unscaled and upright, the member is sent to
// height 2. The transform is then placed from the member's resulting position, not from the
// requested point.
void NavigationAgent::SetNextPosition(const Vector3& point)
{
    CrowdSimulation* crowd = CrowdOrError(0);
    const Transform* transform = GetOwnTransform();
    if (!crowd || !transform)
        return;
    // The foot point under a pivot placed at the point.
    crowd->MoveAlongSurface(m_MemberHandle,
                            transform->PositionForLocalPointAt(point, Vector3(0.0f, m_PivotOffset, 0.0f)));
    PlaceTransformOnMember();
}

// The offset is added to the member's position, not the transform's, so the two may differ
// beforehand when position sync is off.
void NavigationAgent::Move(const Vector3& offset)
{
    CrowdSimulation* crowd = CrowdOrError(kAgentMoveLine);
    if (!crowd)
        return;
    crowd->MoveAlongSurface(m_MemberHandle, crowd->GetMember(m_MemberHandle).position + offset);
    PlaceTransformOnMember();
}

// Leaves the crowd, moves the transform and joins again, in that order, so that the agent enters
// as a new member from its new place. Nothing here carries the old member's path or destination
// over. On a false result the transform has still been moved and the agent is outside the crowd.
bool NavigationAgent::Warp(const Vector3& point)
{
    if (CrowdSimulation* crowd = CrowdOrError(0))
        crowd->RemoveMember(m_MemberHandle);
    // Cleared even when the gate returned null, so a stale handle can't be mistaken for success in
    // the final test.
    m_MemberHandle = -1;
    // The change message finds the agent outside the crowd.
    if (Transform* transform = GetOwnTransform())
        transform->SetWorldPosition(point);
    AddToCrowd();
    // AddToCrowd returns nothing; a handle other than -1 is the sign that it found a place.
    return m_MemberHandle != -1;
}

void NavigationAgent::Stop()
{
    if (CrowdSimulation* crowd = CrowdOrError(kAgentStopLine))
        crowd->SetStopped(m_MemberHandle, true);
}

void NavigationAgent::Resume()
{
    if (CrowdSimulation* crowd = CrowdOrError(kAgentResumeLine))
        crowd->SetStopped(m_MemberHandle, false);
}

void NavigationAgent::ResetPath()
{
    if (CrowdSimulation* crowd = CrowdOrError(kAgentResetPathLine))
        crowd->ResetPath(m_MemberHandle);
}

Vector3 NavigationAgent::GetVelocity() const
{
    const CrowdSimulation* crowd = CrowdOrError(0);
    return crowd ? crowd->GetMember(m_MemberHandle).actualVelocity : Vector3::Zero;
}

void NavigationAgent::SetVelocity(const Vector3& velocity)
{
    if (CrowdSimulation* crowd = CrowdOrError(0))
        crowd->SetVelocity(m_MemberHandle, velocity);
}

// Reads newVelocity, whereas GetVelocity reads actualVelocity; the two are separate fields of the
// member and need not agree.
Vector3 NavigationAgent::GetDesiredVelocity() const
{
    const CrowdSimulation* crowd = CrowdOrError(0);
    return crowd ? crowd->GetMember(m_MemberHandle).newVelocity : Vector3::Zero;
}

// Infinity outside the crowd keeps a test such as "remaining < stopping distance" false, so a
// missing agent doesn't look like one that has arrived.
float NavigationAgent::GetRemainingDistance() const
{
    const CrowdSimulation* crowd = CrowdOrError(kAgentGetRemainingDistanceLine);
    return crowd ? crowd->GetRemainingDistance(m_MemberHandle) : UnsetMarker;
}

// ---- paths -------------------------------------------------------------------------------------------

bool NavigationAgent::IsPathPending() const
{
    const CrowdSimulation* crowd = CrowdOrError(0);
    return crowd && (crowd->GetMember(m_MemberHandle).flags & kMemberRequestPending) != 0;
}

bool NavigationAgent::HasPath() const
{
    const CrowdSimulation* crowd = CrowdOrError(0);
    return crowd && crowd->HasPath(m_MemberHandle);
}

// Being outside the crowd and having an invalid corridor both read as kPathInvalid; partial is
// tested only once the corridor is known to be valid.
PathStatus NavigationAgent::GetPathStatus() const
{
    const CrowdSimulation* crowd = CrowdOrError(0);
    if (!crowd)
        return kPathInvalid;
    const PathCorridor& corridor = crowd->GetMember(m_MemberHandle).corridor;
    if (!corridor.IsValid())
        return kPathInvalid;
    return corridor.IsPartial() ? kPathPartial : kPathComplete;
}

bool NavigationAgent::IsPathStale() const
{
    const CrowdSimulation* crowd = CrowdOrError(0);
    return crowd && crowd->GetMember(m_MemberHandle).corridor.IsStale();
}

// Copies the corridor's polygons into the caller's path, which therefore doesn't change as the
// agent walks on. Outside the crowd only the status and the polygon list are reset; Start and End
// keep their earlier values.
void NavigationAgent::GetPath(NavigationPath& path) const
{
    const CrowdSimulation* crowd = CrowdOrError(0);
    if (!crowd)
    {
        path.Status = kPathInvalid;
        path.Resize(0);
        return;
    }
    const PathCorridor& corridor = crowd->GetMember(m_MemberHandle).corridor;
    // A negative count is taken as 0, since a plain conversion to unsigned would ask for a huge
    // array.
    const uint32_t count = corridor.count > 0 ? uint32_t(corridor.count) : 0u;
    path.Reserve(count);
    path.Resize(count);
    if (count != 0)
        std::memcpy(path.Polygons.data(), corridor.path, count * sizeof(dtPolyRef));
    path.End = corridor.target;
    path.Start = corridor.position;
    path.Status = GetPathStatus();
}

// Replaces the member's path. False doesn't mean that nothing changed: an invalid or empty path
// clears the current one, and a path that was handed over may also fail the final comparison.
bool NavigationAgent::SetPath(const NavigationPath& path)
{
    CrowdSimulation* crowd = CrowdOrError(kAgentSetPathLine);
    if (!crowd)
        return false;
    const uint32_t count = path.Polygons.size();
    // The test for an empty list also protects the index count - 1 below, which would wrap around
    // at 0.
    if (path.Status == kPathInvalid || count == 0)
    {
        crowd->ResetPath(m_MemberHandle);
        return false;
    }
    crowd->SetPath(m_MemberHandle, path.Start, path.End, path.Polygons.data(), int32_t(count),
                   path.Status == kPathPartial);
    // Success is judged by reading the corridor back: it must end at the same polygon as the path
    // that was given.
    return crowd->GetMember(m_MemberHandle).corridor.LastPolygon() == path.Polygons[count - 1];
}

// Plans from the member's corridor position with its own filter and writes the result only to the
// caller's path; the agent doesn't start to follow it until SetPath is called. Returns 0 when the
// agent is outside the crowd or the target isn't finite.
int32_t NavigationAgent::CalculatePath(const Vector3& target, NavigationPath& path) const
{
    CrowdSimulation* crowd = CrowdOrError(kAgentCalculatePathLine);
    if (!crowd || !IsFinite(target))
        return 0;
    return GetNavigationManager()->CalculatePath(path, crowd->GetMember(m_MemberHandle).corridor.position, target,
                                                 QueryFilterOf(crowd->GetFilter(m_MemberHandle)));
}

// ---- area costs --------------------------------------------------------------------------------------

void NavigationAgent::SetAreaCost(uint32_t area, float cost)
{
    CrowdSimulation* crowd = CrowdOrError(kAgentSetAreaCostLine);
    if (!crowd)
        return;
    // The index is unsigned, so a negative number from a caller arrives as a very large one (-1
    // becomes 4294967295) and this single comparison rejects it.
    if (area >= uint32_t(DT_MAX_AREAS))
    {
        LogAreaIndex(kAgentSetAreaIndexLine, this);
        return;
    }
    crowd->SetAreaCost(m_MemberHandle, int32_t(area), cost);
}

// A result of 0 may be a stored cost or a failure; only the log record tells them apart.
float NavigationAgent::GetAreaCost(uint32_t area) const
{
    CrowdSimulation* crowd = CrowdOrError(kAgentGetAreaCostLine);
    if (!crowd)
        return 0.0f;
    if (area >= uint32_t(DT_MAX_AREAS))
    {
        LogAreaIndex(kAgentGetAreaIndexLine, this);
        return 0.0f;
    }
    return crowd->GetFilter(m_MemberHandle).areaCost[area];
}

// ---- queries from the agent --------------------------------------------------------------------------

bool NavigationAgent::FindClosestEdge(NavigationHit& hit) const
{
    CrowdSimulation* crowd = CrowdOrError(kAgentFindClosestEdgeLine);
    return crowd && GetNavigationManager()->FindClosestEdge(hit, crowd->GetMember(m_MemberHandle).corridor.position,
                                                            QueryFilterOf(crowd->GetFilter(m_MemberHandle)));
}

bool NavigationAgent::Raycast(const Vector3& target, NavigationHit& hit) const
{
    CrowdSimulation* crowd = CrowdOrError(kAgentRaycastLine);
    return crowd && GetNavigationManager()->Raycast(hit, crowd->GetMember(m_MemberHandle).corridor.position, target,
                                                    QueryFilterOf(crowd->GetFilter(m_MemberHandle)));
}

// While the member crosses a link the flags are those of the link, otherwise those of the
// corridor's first polygon.
uint32_t NavigationAgent::GetCurrentPolygonFlags() const
{
    CrowdSimulation* crowd = CrowdOrError(0);
    if (!crowd)
        return 0;
    const CrowdMember& member = crowd->GetMember(m_MemberHandle);
    if (member.state == kMemberOnLink)
        return FlagsOf(crowd->GetLinkTraversal(m_MemberHandle).link);
    return FlagsOf(member.corridor.FirstPolygon());
}

// Walks the member's corners leg by leg and casts a ray along each, up to maxDistance. True means
// that something blocked the way, false that the distance or the corners ran out first. For legs
// of 3 and 5 and a maximum of 6, the first leg is cast whole and the second up to 3 / 5 = 0.6 of
// its length.
bool NavigationAgent::SamplePathPosition(uint32_t areaMask, float maxDistance, NavigationHit& hit) const
{
    CrowdSimulation* crowd = CrowdOrError(kAgentSamplePathPositionLine);
    if (!crowd)
        return false;
    const CrowdMember& member = crowd->GetMember(m_MemberHandle);
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // distances.
    if (member.cornerCount <= 0 || !(maxDistance > 0.0f))
    {
        hit = {member.position, Vector3::Zero, 0.0f, GetCurrentPolygonFlags(), 0};
        return false;
    }
    dtQueryFilter filter = QueryFilterOf(crowd->GetFilter(m_MemberHandle));
    // The caller's mask can only take areas away from what the agent may walk on. The change is
    // made to a local filter, so the member's own stays as it was.
    filter.areaMask &= areaMask;
    Vector3 previous = member.corridor.position;
    // The starting polygon is itself excluded, so the walk is blocked at distance 0 before any ray
    // is cast. A first polygon whose flags can't be read counts as excluded too.
    if ((FlagsOf(member.corridor.FirstPolygon()) & filter.areaMask) == 0)
    {
        hit = {previous, Vector3::Zero, 0.0f, GetCurrentPolygonFlags(), 1};
        return true;
    }
    const NavigationManager* manager = GetNavigationManager();
    float travelled = 0.0f;
    for (int32_t i = 0; i < member.cornerCount; ++i)
    {
        const Vector3& corner = member.cornerPoints[i];
        const float length = Magnitude(corner - previous);
        float remaining = maxDistance - travelled;
        Vector3 end = corner;
        if (length >= remaining)
        {
            const float t = remaining / length;
            end = corner * t + previous * (1.0f - t);
            // An exact 0 marks this as the last leg, and the test after the raycast relies on it.
            remaining = 0.0f;
        }
        if (manager->Raycast(hit, previous, end, filter))
        {
            // The ray measures from the start of its own leg, so the earlier legs are added: a hit
            // 2 into the second leg, after a first leg of 3, is reported as 5.
            hit.Distance += travelled;
            return true;
        }
        if (remaining == 0.0f)
        {
            hit.Distance = maxDistance;
            return false;
        }
        travelled += length;
        previous = corner;
    }
    return false;
}

// ---- off-mesh connections ----------------------------------------------------------------------------

bool NavigationAgent::IsOnOffMeshConnection() const
{
    const CrowdSimulation* crowd = CrowdOrError(0);
    return crowd && crowd->GetMember(m_MemberHandle).state == kMemberOnLink;
}

// Also serves as the test of whether a reference is an off-mesh connection at all. On false, info
// isn't touched. Start and End are left to the callers, because they depend on the direction of
// travel.
bool NavigationAgent::GetConnectionInfoByRef(OffMeshConnectionInfo& info, dtPolyRef ref)
{
    const NavigationManager* manager = GetNavigationManager();
    const dtNavMesh* mesh = manager ? manager->GetTileMesh() : nullptr;
    const dtOffMeshConnection* connection = mesh ? mesh->getOffMeshConnection(ref) : nullptr;
    if (!connection)
        return false;
    info.Valid = 1;
    info.Active = connection->params.flags != 0 ? 1 : 0;
    info.LinkType = int32_t(connection->params.linkType);
    info.OwnerId = int32_t(connection->params.userId);
    return true;
}

bool NavigationAgent::GetCurrentConnectionInfo(OffMeshConnectionInfo& info) const
{
    // Cleared before the checks, so a false result leaves no values from an earlier call.
    info = {};
    CrowdSimulation* crowd = CrowdOrError(0);
    if (!crowd || crowd->GetMember(m_MemberHandle).state != kMemberOnLink)
        return false;
    const LinkTraversal& traversal = crowd->GetLinkTraversal(m_MemberHandle);
    if (!GetConnectionInfoByRef(info, traversal.link))
        return false;
    info.Start = traversal.linkStart;
    info.End = traversal.linkEnd;
    return true;
}

// Searches the corridor for the first off-mesh connection ahead of the member and describes it in
// the direction in which the path crosses it.
bool NavigationAgent::GetNextConnectionInfo(OffMeshConnectionInfo& info) const
{
    info = {};
    CrowdSimulation* crowd = CrowdOrError(0);
    if (!crowd)
        return false;
    const PathCorridor& corridor = crowd->GetMember(m_MemberHandle).corridor;
    if (!corridor.IsValid())
        return false;
    const dtNavMesh* mesh = GetNavigationManager()->GetTileMesh();
    if (!mesh)
        return false;
    // The first polygon is where the member stands, never the next connection.
    for (int32_t i = 1; i < corridor.count; ++i)
    {
        if (!GetConnectionInfoByRef(info, corridor.path[i]))
            continue;
        // A connection may be entered from either side; the polygon before it in the corridor
        // decides which end is reported as the start.
        if (dtStatusFailed(mesh->getOffMeshConnectionPolyEndPoints(corridor.path[i - 1], corridor.path[i],
                                                                    &info.Start.x, &info.End.x)))
        {
            // The lookup above has already filled part of info, so it is emptied again before
            // reporting failure.
            info = {};
            return false;
        }
        return true;
    }
    return false;
}

void NavigationAgent::CompleteOffMeshConnection()
{
    // The member's state isn't checked here; the request goes to the crowd even when the member
    // isn't on a link.
    if (CrowdSimulation* crowd = CrowdOrError(kAgentCompleteConnectionLine))
        crowd->CompleteLinkTraversal(m_MemberHandle, true);
}

// Acts only while the member is on a link. Switching off records the link's reference and owner in
// the agent; switching on uses that record, not the current link, and then erases it.
void NavigationAgent::SetCurrentConnectionActive(bool on)
{
    CrowdSimulation* crowd = CrowdOrError(0);
    if (!crowd || crowd->GetMember(m_MemberHandle).state != kMemberOnLink)
        return;
    NavigationManager* manager = GetNavigationManager();
    if (!on)
    {
        const dtPolyRef link = crowd->GetLinkTraversal(m_MemberHandle).link;
        // The 64-bit reference is stored as two halves, low half first: 0x0000000500000007 becomes
        // 7 and 5.
        m_RememberedConnectionRef[0] = uint32_t(link);
        m_RememberedConnectionRef[1] = uint32_t(link >> 32);
        uint32_t owner = uint32_t(m_RememberedConnectionOwner);
        if (manager->GetTileMesh() && dtStatusSucceed(manager->GetTileMesh()->getOffMeshConnectionUserId(link, &owner)))
            m_RememberedConnectionOwner = int32_t(owner);
    }
    // Each half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    const dtPolyRef remembered = dtPolyRef(m_RememberedConnectionRef[0]) | (dtPolyRef(m_RememberedConnectionRef[1]) << 32);
    // The owner is kept as an id and looked up again, since the object may be gone by now. If it
    // is a NavigationLink, the link component makes the change itself; for a missing owner or one
    // of another type, the connection is switched directly on the mesh through the manager.
    SceneObject* owner = ObjectRef::Get(InstanceId(m_RememberedConnectionOwner));
    if (owner && owner->IsDerivedFrom(NavigationLink::GetClassTypeInfo()))
        static_cast<NavigationLink*>(owner)->SetActive(on);
    else
        manager->SetOffMeshConnectionActive(remembered, on);
    if (on)
    {
        m_RememberedConnectionOwner = 0;
        m_RememberedConnectionRef[0] = m_RememberedConnectionRef[1] = 0;
    }
}
