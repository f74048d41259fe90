#pragma once

#include "math/Vector3.h"
#include "navigation/DetourNavMesh.h"
#include "object/Behaviour.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <type_traits>

class Transform;

constexpr int32_t kNavigationLinkClassId = 191;
constexpr int16_t kNavigationLinkVersion = 3;
// Links of this area are never connected.
constexpr int32_t kNavigationLinkNoConnectionArea = 1;
// How far an endpoint may wander before the link is made again, until a
// connection gives its own radius.
constexpr float kDefaultLinkEndpointRadius = 0.5f;
constexpr float kDefaultLinkCostModifier = -1.0f;
inline constexpr const char* kNavigationLinkTransformType = "PPtr<Transform>";
// The name the area field had before version 3.
inline constexpr const char* kNavigationLinkFormerAreaField = "m_AreaIndex";
// Source line of the refusal of an area that has no bit.
constexpr int kLinkAreaOutOfRangeLine = 203;

// Joins two places of the navigation mesh that no walkable surface joins:
// while active it keeps one off-mesh connection between the world positions
// of its two transforms, made again when asked or when a tracked endpoint has
// wandered off. The connection carries the link's instance id, by which agents
// crossing it find it again after it was made anew.
class NavigationLink : public Behaviour
{
    GANNET_CLASS(NavigationLink, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    NavigationLink(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    // A link destroyed while registered leaves the registry first.
    void AboutToDestroy() override;
    void AttachToUpdater() override { AddToManager(); }
    void DetachFromUpdater() override { RemoveFromManager(); }

    void AddToManager();
    void RemoveFromManager();
    // The tile mesh is going, or the connection is about to be made anew.
    void RemoveConnection();
    // Makes the connection anew when the link's entity is active and the link
    // enabled; otherwise the refresh stays pending.
    void Refresh();
    // While the world runs: a pending refresh, or tracked endpoints that moved.
    void Update();
    bool EndpointsMoved() const;

    void SetArea(int32_t area);
    void SetCostModifier(float cost);
    void SetActive(bool on);
    void SetBidirectional(bool on);
    void SetTrackEndpoints(bool on) { m_TrackEndpoints = on ? 1 : 0; }
    void SetStartTransform(InstanceId id) { m_StartTransform = id; }
    void SetEndTransform(InstanceId id) { m_EndTransform = id; }
    // A script's change of an endpoint: when the id differs it is stored and
    // the connection is rebuilt at the next update if the link follows its
    // endpoints.
    void ChangeStartTransform(InstanceId id)
    {
        if (id != m_StartTransform)
        {
            m_StartTransform = id;
            m_RefreshPending = m_TrackEndpoints;
        }
    }
    void ChangeEndTransform(InstanceId id)
    {
        if (id != m_EndTransform)
        {
            m_EndTransform = id;
            m_RefreshPending = m_TrackEndpoints;
        }
    }
    // An agent is crossing the connection.
    bool IsOccupied() const;

    dtPolyRef ConnectionRef() const { return m_ConnectionRef; }
    int32_t GetArea() const { return m_Area; }
    float GetCostModifier() const { return m_CostModifier; }
    bool GetActive() const { return m_Active != 0; }
    bool GetBidirectional() const { return m_Bidirectional != 0; }
    bool GetTrackEndpoints() const { return m_TrackEndpoints != 0; }
    bool IsRefreshPending() const { return m_RefreshPending != 0; }
    InstanceId GetStartTransform() const { return m_StartTransform; }
    InstanceId GetEndTransform() const { return m_EndTransform; }
    const Vector3& GetStartPosition() const { return m_StartPosition; }
    const Vector3& GetEndPosition() const { return m_EndPosition; }
    float GetEndpointRadius() const { return m_EndpointRadius; }
    int32_t& ManagerIndex() { return m_ManagerIndex; }
    int32_t GetManagerIndex() const { return m_ManagerIndex; }

    template <class Pass> void Transfer(Pass& pass);

private:
    void CreateConnection();
    Transform* ResolveTransform(InstanceId id) const;

    dtPolyRef m_ConnectionRef = 0;
    InstanceId m_StartTransform = 0;
    InstanceId m_EndTransform = 0;
    Vector3 m_EndPosition;
    Vector3 m_StartPosition;
    float m_EndpointRadius;
    float m_CostModifier;
    int32_t m_Area;
    int32_t m_ManagerIndex = -1;
    uint8_t m_TrackEndpoints;
    uint8_t m_RefreshPending = 0;
    uint8_t m_Bidirectional;
    uint8_t m_Active;
    // The refusal of an area without a bit is logged once per area setting,
    // not every time the link is made again.
    bool m_AreaRefusalLogged = false;
};

template <class Pass> void NavigationLink::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kNavigationLinkVersion);
    uint32_t area = uint32_t(m_Area);
    if constexpr (std::is_same_v<Pass, LayoutTreeReader>)
        TransferField(pass, area, pass.IsVersion(2) ? kNavigationLinkFormerAreaField : "m_Area");
    else
        TransferField(pass, area, "m_Area");
    m_Area = int32_t(area);
    TransferObjectRef(pass, m_StartTransform, "m_StartTransform", kNavigationLinkTransformType);
    TransferObjectRef(pass, m_EndTransform, "m_EndTransform", kNavigationLinkTransformType);
    TransferField(pass, m_CostModifier, "m_CostModifier");
    pass.Align();
    TransferField(pass, m_Bidirectional, "m_Bidirectional");
    TransferField(pass, m_Active, "m_Active");
    TransferField(pass, m_TrackEndpoints, "m_TrackEndpoints");
}
