/*
 * Keeps one off-mesh connection in the navigation manager in step with two transforms and the
 * link's settings. Registering only marks the link for refresh; Update or WakeAfterLoad then calls
 * Refresh, which drops the old connection and creates a new one. m_ConnectionRef is 0 whenever no
 * connection is held, and the other methods test it before they talk to the manager. The stored
 * endpoints and radius are what Update compares against to notice movement.
 */
#include "navigation/NavigationLink.h"

#include "core/log/LogMessage.h"
#include "navigation/NavigationAgent.h"
#include "navigation/NavigationManager.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

GANNET_DEFINE_TRANSFER_ENTRIES(NavigationLink)

namespace
{
float DistanceSquared(const Vector3& a, const Vector3& b)
{
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}
} // namespace

NavigationLink::NavigationLink(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), m_EndPosition(UnsetVector), m_StartPosition(UnsetVector),
      m_EndpointRadius(kDefaultLinkEndpointRadius), m_CostModifier(kDefaultLinkCostModifier), m_Area(0),
      m_TrackEndpoints(0), m_Bidirectional(1), m_Active(1)
{
}

// Restores settings but does not touch the connection itself; an existing one keeps its old values
// until the next refresh.
void NavigationLink::Reset()
{
    Super::Reset();
    m_StartTransform = m_EndTransform = 0;
    m_CostModifier = kDefaultLinkCostModifier;
    m_Area = 0;
    m_TrackEndpoints = 0;
    m_Bidirectional = 1;
    m_Active = 1;
}

// Looked up by id on each call, so a destroyed object gives null instead of a stale pointer. The
// type check makes the static_cast valid.
Transform* NavigationLink::ResolveTransform(InstanceId id) const
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(Transform::GetClassTypeInfo()) ? static_cast<Transform*>(object)
                                                                           : nullptr;
}

void NavigationLink::AboutToDestroy()
{
    // Either state calls for clean-up, since Refresh can create a connection without looking at
    // the registration.
    if (m_ManagerIndex != -1 || m_ConnectionRef != 0)
        RemoveFromManager();
    Super::AboutToDestroy();
}

void NavigationLink::AddToManager()
{
    if (m_ManagerIndex != -1)
        return;
    if (NavigationManager* manager = GetNavigationManager())
    {
        manager->RegisterLink(this, m_ManagerIndex);
        // The connection is left to the next Update rather than made here.
        m_RefreshPending = 1;
    }
}

void NavigationLink::RemoveFromManager()
{
    RemoveConnection();
    if (m_ManagerIndex != -1)
        if (NavigationManager* manager = GetNavigationManager())
            manager->UnregisterLink(m_ManagerIndex);
}

void NavigationLink::RemoveConnection()
{
    if (m_ConnectionRef == 0)
        return;
    if (NavigationManager* manager = GetNavigationManager())
        manager->RemoveOffMeshConnection(m_ConnectionRef);
    // Cleared even when the manager is already gone, so a later call does nothing.
    m_ConnectionRef = 0;
}

void NavigationLink::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Refresh();
}

void NavigationLink::Refresh()
{
    if (!IsActiveAndEnabled())
        return;
    // The old connection must go first: CreateConnection overwrites the reference, and the old one
    // could then no longer be removed. A link that is not active and enabled returns above with
    // its pending flag intact.
    RemoveConnection();
    CreateConnection();
    m_RefreshPending = 0;
}

void NavigationLink::Update()
{
    if (m_RefreshPending || (m_TrackEndpoints && EndpointsMoved()))
        Refresh();
}

void NavigationLink::CreateConnection()
{
    Transform* end = ResolveTransform(m_EndTransform);
    Transform* start = end ? ResolveTransform(m_StartTransform) : nullptr;
    if (!start || !end || m_Area == kNavigationLinkNoConnectionArea)
        return;
    const Vector3 from = start->GetWorldPosition(), to = end->GetWorldPosition();
    NavigationManager* manager = GetNavigationManager();
    // The connection's flags are 1 << area: an area without a bit is refused
    // rather than shifted out of range.
    if (uint32_t(m_Area) >= uint32_t(DT_MAX_AREAS))
    {
        if (!m_AreaRefusalLogged)
            LogMessage("A navigation link's area must lie between 0 and 31; the link is not connected.", 0,
                       __FILE__, kLinkAreaOutOfRangeLine, kNavigationErrorMode, this);
        m_AreaRefusalLogged = true;
        // Remembering the refused positions keeps a tracking link from retrying on each Update; it
        // tries again once an endpoint has moved beyond the radius.
        m_StartPosition = from;
        m_EndPosition = to;
        return;
    }
    m_ConnectionRef = manager ? manager->AddOffMeshConnection(from, to, uint32_t(GetInstanceId()), m_Bidirectional,
                                                              int32_t(uint8_t(m_Area)))
                              : 0;
    // Also covers a missing manager, for which the reference was set to 0, so the calls below can
    // use the pointer unchecked.
    if (m_ConnectionRef == 0)
    {
        m_StartPosition = from;
        m_EndPosition = to;
        return;
    }
    // Cost and active state are not part of the creation call, so they are applied again to each
    // new connection.
    manager->SetOffMeshConnectionCostModifier(m_ConnectionRef, m_CostModifier);
    manager->SetOffMeshConnectionActive(m_ConnectionRef, m_Active != 0);
    // Takes the endpoints and radius back from the manager, and EndpointsMoved measures against
    // these.
    manager->GetOffMeshConnectionEndpoints(m_ConnectionRef, m_StartPosition, m_EndPosition, m_EndpointRadius);
}

bool NavigationLink::EndpointsMoved() const
{
    Transform* start = ResolveTransform(m_StartTransform);
    Transform* end = ResolveTransform(m_EndTransform);
    if (!start || !end)
        return false;
    // Squares are compared to avoid a root. With a radius of 0.5 the limit is 0.25: a move of 0.6
    // gives 0.36 and counts, a move of exactly 0.5 does not.
    const float r2 = m_EndpointRadius * m_EndpointRadius;
    return DistanceSquared(start->GetWorldPosition(), m_StartPosition) > r2 ||
           DistanceSquared(end->GetWorldPosition(), m_EndPosition) > r2;
}

void NavigationLink::SetArea(int32_t area)
{
    if (area == m_Area)
        return;
    m_Area = area;
    // A new area that is also out of range is logged once more.
    m_AreaRefusalLogged = false;
    // The area is fixed when a connection is created, so changing it means building a new one,
    // unlike cost and active state, which are changed in place.
    Refresh();
}

void NavigationLink::SetCostModifier(float cost)
{
    // A NaN always differs.
    if (cost == m_CostModifier)
        return;
    m_CostModifier = cost;
    if (m_ConnectionRef != 0)
        if (NavigationManager* manager = GetNavigationManager())
            manager->SetOffMeshConnectionCostModifier(m_ConnectionRef, cost);
}

void NavigationLink::SetActive(bool on)
{
    // The field is an integer, so it is turned into a bool before comparing.
    if ((m_Active != 0) == on)
        return;
    m_Active = on ? 1 : 0;
    if (m_ConnectionRef != 0)
        if (NavigationManager* manager = GetNavigationManager())
            manager->SetOffMeshConnectionActive(m_ConnectionRef, on);
}

void NavigationLink::SetBidirectional(bool on)
{
    // Only stored here: the direction is passed at creation and so takes effect with the next
    // refresh.
    m_Bidirectional = on ? 1 : 0;
}

// False without a connection or a manager.
bool NavigationLink::IsOccupied() const
{
    const NavigationManager* manager = GetNavigationManager();
    return m_ConnectionRef != 0 && manager && manager->IsOffMeshConnectionInUse(m_ConnectionRef);
}
