#pragma once

#include "math/ScalarOps.h"
#include "math/Vector3.h"
#include "navigation/DetourNavMesh.h"
#include "object/Behaviour.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <limits>
#include <type_traits>

class Transform;
struct CrowdMemberParams;

constexpr int32_t kNavigationAgentClassId = 195;

// Missing navigation results: above every real value, equal to itself.
inline constexpr float UnsetMarker = std::numeric_limits<float>::infinity();
inline const Vector3 UnsetVector = Vector3(UnsetMarker, UnsetMarker, UnsetMarker);

// Sizes of agents and obstacles never go down to this.
constexpr float kNavigationMinimumSize = 1.0e-5f;
constexpr float kDefaultAgentRadius = 0.5f;
constexpr float kDefaultAgentHeight = 2.0f;
constexpr float kDefaultAgentSpeed = 3.5f;
constexpr float kMaximumAgentSpeed = 1.0e6f;
constexpr float kDefaultAgentTurnSpeed = 120.0f;
constexpr float kDefaultAgentAcceleration = 8.0f;
constexpr int32_t kDefaultAgentPriority = 50;
constexpr int32_t kDefaultAvoidanceLevelIndex = 4;
// The crowd has five avoidance levels; index 0 switches sampling off.
constexpr int32_t kMaximumAvoidanceLevelIndex = 4;
// Below this squared speed an agent keeps its heading; also the fit's grid.
constexpr float kSnapQuantum = 1.0e-3f;

constexpr uint8_t kSyncPosition = 1;
constexpr uint8_t kSyncRotation = 2;

// Source lines of the agent's log records.
constexpr int kAgentNoNavMeshLine = 498;
constexpr int kAgentNotOnNavMeshLine = 511;
constexpr uint32_t kAgentWarningMode = 0x200;

// An entity that walks on the navigation mesh: one crowd member while it is
// attached and the world runs; the crowd's position and a heading from its
// velocity are written back to the transform every frame.
class NavigationAgent : public Behaviour
{
    GANNET_CLASS(NavigationAgent, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    NavigationAgent(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    // A component destroyed while registered leaves the registry first.
    void AboutToDestroy() override;
    void AttachToUpdater() override { AddToManager(); }
    void DetachFromUpdater() override { RemoveFromManager(); }

    void AddToManager();
    void RemoveFromManager();
    void AddToCrowd();
    void EnsureInCrowd();
    void RemoveFromCrowd();
    void BuildMemberParams(CrowdMemberParams& out) const;
    // Runs on job workers; the transform is written without notification.
    int32_t SyncTransform(float dt, Transform*& transformOut);
    void UpdateHeading(Transform& transform, float dt);
    dtPolyRef GetCurrentConnectionRef() const;
    void SetCurrentConnectionRef(dtPolyRef ref);
    void OnTransformChanged(uint32_t bits);
    void FitToRendererBounds();

    void SetRadius(float value);
    void SetHeight(float value);
    void SetMaxSpeed(float value);
    void SetTurnSpeed(float value);
    void SetMaxAcceleration(float value);
    void SetStoppingDistance(float value);
    void SetPriority(int32_t value);
    void SetAreaMask(uint32_t value);
    void SetAvoidanceLevelIndex(int32_t value);
    void SetFollowConnections(bool value);
    void SetSlowDownAtEnd(bool value);
    void SetReplanWhenInvalid(bool value);
    void SetPivotOffset(float value);
    void SetSyncRotation(bool on);
    void SetSyncPosition(bool on) { m_SyncFlags = uint8_t(on ? m_SyncFlags | kSyncPosition : m_SyncFlags & ~kSyncPosition); }

    float GetRadius() const { return m_Radius; }
    float GetHeight() const { return m_Height; }
    float GetPivotOffset() const { return m_PivotOffset; }
    float GetMaxSpeed() const { return m_MaxSpeed; }
    float GetTurnSpeed() const { return m_TurnSpeed; }
    float GetHeading() const { return m_Heading; }
    void SetHeadingForTest(float heading) { m_Heading = heading; }
    float GetMaxAcceleration() const { return m_MaxAcceleration; }
    float GetStoppingDistance() const { return m_StoppingDistance; }
    int32_t GetPriority() const { return m_Priority; }
    uint32_t GetAreaMask() const { return m_AreaMask; }
    int32_t GetAvoidanceLevelIndex() const { return m_AvoidanceLevelIndex; }
    bool GetFollowConnections() const { return m_FollowConnections != 0; }
    bool GetSlowDownAtEnd() const { return m_SlowDownAtEnd != 0; }
    bool GetReplanWhenInvalid() const { return m_ReplanWhenInvalid != 0; }
    bool GetSyncPosition() const { return (m_SyncFlags & kSyncPosition) != 0; }
    bool GetSyncRotation() const { return (m_SyncFlags & kSyncRotation) != 0; }
    int32_t GetMemberHandle() const { return m_MemberHandle; }
    int32_t& ManagerIndex() { return m_ManagerIndex; }
    int32_t GetManagerIndex() const { return m_ManagerIndex; }

    template <class Pass> void Transfer(Pass& pass);

    static void InitClass();

private:
    Transform* GetOwnTransform() const;
    Vector3 FootPoint(const Transform& transform) const;
    // Clamp, then tell the crowd while in it.
    void ApplyChangedField();

    float m_Radius;
    float m_Height;
    float m_PivotOffset;
    float m_MaxSpeed;
    float m_TurnSpeed;
    float m_Heading;
    float m_MaxAcceleration;
    float m_StoppingDistance;
    int32_t m_MemberHandle = -1;
    int32_t m_RememberedConnectionOwner = 0;
    uint32_t m_RememberedConnectionRef[2] = {0, 0};
    int32_t m_ManagerIndex = -1;
    int32_t m_AvoidanceLevelIndex;
    uint32_t m_AreaMask;
    int32_t m_Priority;
    uint8_t m_FollowConnections;
    uint8_t m_SlowDownAtEnd;
    uint8_t m_ReplanWhenInvalid;
    uint8_t m_SyncFlags;
};

// An enumeration field: found by name in layout trees.
template <class Pass> void TransferNavigationEnum(Pass& pass, int32_t& value, const char* name)
{
    if constexpr (std::is_same_v<Pass, LayoutTreeReader>)
        pass.TransferNamedInt(value, name);
    else
        TransferField(pass, value, name);
}

template <class Pass> void NavigationAgent::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferField(pass, m_Radius, "m_Radius");
    TransferField(pass, m_MaxSpeed, "m_MaxSpeed");
    TransferField(pass, m_MaxAcceleration, "m_MaxAcceleration");
    TransferField(pass, m_Priority, "m_Priority");
    TransferField(pass, m_TurnSpeed, "m_TurnSpeed");
    TransferField(pass, m_StoppingDistance, "m_StoppingDistance");
    TransferField(pass, m_FollowConnections, "m_FollowConnections");
    TransferField(pass, m_SlowDownAtEnd, "m_SlowDownAtEnd");
    TransferField(pass, m_ReplanWhenInvalid, "m_ReplanWhenInvalid");
    pass.Align();
    TransferField(pass, m_Height, "m_Height");
    TransferField(pass, m_PivotOffset, "m_PivotOffset");
    TransferField(pass, m_AreaMask, "m_AreaMask");
    TransferNavigationEnum(pass, m_AvoidanceLevelIndex, "m_AvoidanceLevel");
}
