/*
 * Ties an entity to a member of the crowd simulation. Settings and outside transform changes are
 * sent to the member, and its position and velocity come back as transform writes in
 * SyncTransform. The member handle is -1 while the agent is outside the crowd, and a setting
 * changed then is only stored, to be sent when the agent joins. The member's position stands for
 * the agent's foot point, which lies the pivot offset below the transform's origin in local space.
 */
#include "navigation/NavigationAgent.h"

#include "core/log/LogMessage.h"
#include "gfx/renderers/RendererBounds.h"
#include "math/Quaternion.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/NavigationManager.h"
#include "navigation/NavigationSettings.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(NavigationAgent)

namespace
{

// A message without data counts as no change bits, so nothing is updated.
void HandleTransformChanged(SceneObject* component, int32_t, MessageData* data)
{
    static_cast<NavigationAgent*>(component)->OnTransformChanged(data ? uint32_t(data->value) : 0u);
}

CrowdSimulation* Crowd()
{
    NavigationManager* manager = GetNavigationManager();
    return manager ? manager->GetCrowd() : nullptr;
}

// Written so that NaN fails the comparison and yields the minimum as well.
float AtLeastMinimum(float value)
{
    return value > kNavigationMinimumSize ? value : kNavigationMinimumSize;
}

} // namespace

NavigationAgent::NavigationAgent(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    m_Radius = kDefaultAgentRadius;
    m_Height = kDefaultAgentHeight;
    m_PivotOffset = 0.0f;
    m_MaxSpeed = kDefaultAgentSpeed;
    m_TurnSpeed = kDefaultAgentTurnSpeed;
    // While unset, the heading is taken from the transform the next time UpdateHeading runs.
    m_Heading = UnsetMarker;
    m_MaxAcceleration = kDefaultAgentAcceleration;
    m_StoppingDistance = 0.0f;
    m_AvoidanceLevelIndex = kDefaultAvoidanceLevelIndex;
    m_AreaMask = 0xffffffffu;
    m_Priority = kDefaultAgentPriority;
    m_FollowConnections = 1;
    m_SlowDownAtEnd = 1;
    m_ReplanWhenInvalid = 1;
    m_SyncFlags = kSyncPosition | kSyncRotation;
}

void NavigationAgent::InitClass()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged,
                                         nullptr);
}

// Restores the settings but keeps the member handle and manager index, so an agent that is
// registered can still be updated and removed. The defaults are not sent to the crowd here.
void NavigationAgent::Reset()
{
    Super::Reset();
    const int32_t member = m_MemberHandle;
    const int32_t index = m_ManagerIndex;
    m_Radius = kDefaultAgentRadius;
    m_Height = kDefaultAgentHeight;
    m_PivotOffset = 0.0f;
    m_MaxSpeed = kDefaultAgentSpeed;
    m_TurnSpeed = kDefaultAgentTurnSpeed;
    m_MaxAcceleration = kDefaultAgentAcceleration;
    m_StoppingDistance = 0.0f;
    m_AvoidanceLevelIndex = kDefaultAvoidanceLevelIndex;
    m_AreaMask = 0xffffffffu;
    m_Priority = kDefaultAgentPriority;
    m_FollowConnections = 1;
    m_SlowDownAtEnd = 1;
    m_ReplanWhenInvalid = 1;
    m_SyncFlags = kSyncPosition | kSyncRotation;
    m_Heading = UnsetMarker;
    m_RememberedConnectionOwner = 0;
    m_RememberedConnectionRef[0] = m_RememberedConnectionRef[1] = 0;
    m_MemberHandle = member;
    m_ManagerIndex = index;
}

void NavigationAgent::CheckConsistency()
{
    Super::CheckConsistency();
    m_Priority = std::clamp(m_Priority, 0, 99);
    // The negated comparisons here and below catch NaN as well as negative values; a plain
    // less-than test would let NaN through.
    if (!(m_MaxSpeed >= 0.0f))
        m_MaxSpeed = 0.0f;
    if (m_MaxSpeed > kMaximumAgentSpeed)
        m_MaxSpeed = kMaximumAgentSpeed;
    if (!(m_StoppingDistance >= 0.0f))
        m_StoppingDistance = 0.0f;
    if (!(m_MaxAcceleration >= 0.0f))
        m_MaxAcceleration = 0.0f;
    if (!(m_TurnSpeed >= 0.0f))
        m_TurnSpeed = 0.0f;
    m_Height = AtLeastMinimum(m_Height);
    m_Radius = AtLeastMinimum(m_Radius);
    // The crowd's table of avoidance levels has five entries.
    m_AvoidanceLevelIndex = std::clamp(m_AvoidanceLevelIndex, 0, kMaximumAvoidanceLevelIndex);
}

// Loaded values are clamped before use. An agent already in the crowd gets them at once; any other
// gets them when it joins.
void NavigationAgent::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    CheckConsistency();
    if (m_MemberHandle != -1)
        if (CrowdSimulation* crowd = Crowd())
        {
            CrowdMemberParams params;
            BuildMemberParams(params);
            crowd->UpdateMemberParams(m_MemberHandle, params);
        }
}

Transform* NavigationAgent::GetOwnTransform() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// The world point the crowd tracks. With a pivot offset of 1, an unrotated, unscaled agent at
// height 5 has its foot at 4.
Vector3 NavigationAgent::FootPoint(const Transform& transform) const
{
    return transform.LocalPointToWorld(Vector3(0.0f, -m_PivotOffset, 0.0f));
}

void NavigationAgent::AboutToDestroy()
{
    // Deregisters before the base class tears the component down, so neither the manager nor the
    // crowd is left with this agent.
    if (m_ManagerIndex != -1)
        RemoveFromManager();
    Super::AboutToDestroy();
}

// Registration does not depend on joining the crowd: when joining fails, the agent stays
// registered and EnsureInCrowd can try again.
void NavigationAgent::AddToManager()
{
    if (NavigationManager* manager = GetNavigationManager())
        manager->RegisterAgent(this, m_ManagerIndex);
    AddToCrowd();
}

void NavigationAgent::RemoveFromManager()
{
    // Leaves the crowd first, the reverse of the order in AddToManager.
    RemoveFromCrowd();
    if (NavigationManager* manager = GetNavigationManager())
        manager->UnregisterAgent(m_ManagerIndex);
}

// Does nothing, without a message, unless the world runs and the component is attached. A missing
// mesh or a foot point too far from it is logged as a warning, and the agent stays outside the
// crowd.
void NavigationAgent::AddToCrowd()
{
    if (!IsWorldRunning() || !IsAttached())
        return;
    NavigationManager* manager = GetNavigationManager();
    CrowdSimulation* crowd = manager ? manager->GetCrowd() : nullptr;
    if (!manager || !manager->GetTileMesh() || !crowd)
    {
        LogMessage("A navigation agent cannot join the crowd: no navigation mesh is loaded.", 0, __FILE__,
                   kAgentNoNavMeshLine, kAgentWarningMode);
        return;
    }
    Transform* transform = GetOwnTransform();
    if (!transform)
        return;
    CrowdMemberParams params;
    BuildMemberParams(params);
    if (!crowd->AddMember(m_MemberHandle, FootPoint(*transform), params))
    {
        // The handle was passed to the failed call, so it is put back to the value the other
        // methods test for.
        m_MemberHandle = -1;
        LogMessage("A navigation agent is not close enough to the navigation mesh to join the crowd.", 0,
                   __FILE__, kAgentNotOnNavMeshLine, kAgentWarningMode, this);
        return;
    }
    m_Heading = UnsetMarker;
    float costs[kNavigationAreaCount];
    const NavigationSettings* settings = static_cast<const NavigationSettings*>(GetManager(kNavigationSettingsSlot));
    // Each area costs 1 when there is no settings object.
    for (int32_t area = 0; area < kNavigationAreaCount; ++area)
        costs[area] = settings ? settings->GetAreaCost(area) : 1.0f;
    crowd->SetAreaCosts(m_MemberHandle, costs);
}

void NavigationAgent::EnsureInCrowd()
{
    if (m_MemberHandle == -1)
        AddToCrowd();
}

void NavigationAgent::RemoveFromCrowd()
{
    if (m_MemberHandle == -1)
        return;
    if (CrowdSimulation* crowd = Crowd())
        crowd->RemoveMember(m_MemberHandle);
    // Cleared even when the crowd is already gone, so no later call uses a stale handle.
    m_MemberHandle = -1;
}

void NavigationAgent::BuildMemberParams(CrowdMemberParams& out) const
{
    Vector3 scale(1.0f, 1.0f, 1.0f);
    if (const Transform* transform = GetOwnTransform())
        scale = transform->GetApproxWorldScale();
    // The wider horizontal scale wins so that the round footprint covers both axes, and the
    // absolute value handles mirrored objects. Radius 0.5 with scale (2, 1, -3) gives 1.5.
    out.radius = AtLeastMinimum(m_Radius * std::max(std::fabs(scale.x), std::fabs(scale.z)));
    out.height = AtLeastMinimum(m_Height * std::fabs(scale.y));
    out.maxAcceleration = m_MaxAcceleration;
    out.maxSpeed = m_MaxSpeed;
    out.stoppingDistance = m_StoppingDistance;
    out.areaMask = m_AreaMask;
    // The crowd's scale runs the other way: 0 becomes 99, 50 becomes 49 and 99 becomes 0. This
    // relies on CheckConsistency having kept the priority within 0..99.
    out.priority = uint8_t(99 - uint8_t(m_Priority));
    // Avoidance level 0 switches velocity sampling off altogether.
    out.updateFlags = uint8_t((m_AvoidanceLevelIndex != 0 ? kUpdateVelocitySampling : 0) |
                              (m_FollowConnections ? kUpdateAutoLinks : 0) |
                              (m_SlowDownAtEnd ? kUpdateAutoBraking : 0) |
                              (m_ReplanWhenInvalid ? kUpdateAutoReplan : 0));
    out.avoidanceLevel = uint8_t(m_AvoidanceLevelIndex);
}

// Copies the member's state to the transform and returns what was written: 1 for position, 2 for
// rotation. The transform is null when there is no valid member or transform, but it is set, with
// a result of 0, when both kinds of syncing are off.
int32_t NavigationAgent::SyncTransform(float dt, Transform*& transformOut)
{
    transformOut = nullptr;
    CrowdSimulation* crowd = Crowd();
    if (m_MemberHandle == -1 || !crowd || !crowd->IsMemberHandle(m_MemberHandle))
        return 0;
    Transform* transform = GetOwnTransform();
    if (!transform)
        return 0;
    int32_t bits = 0;
    if (GetSyncPosition())
    {
        const Vector3& position = crowd->GetMember(m_MemberHandle).position;
        // The inverse of FootPoint: places the transform so that its foot lands on the member's
        // position. The variant without notification keeps the crowd's own movement from coming
        // back through OnTransformChanged.
        transform->SetWorldPositionNoNotify(
            transform->PositionForLocalPointAt(position, Vector3(0.0f, -m_PivotOffset, 0.0f)));
        bits |= 1;
    }
    if (GetSyncRotation())
    {
        UpdateHeading(*transform, dt);
        bits |= 2;
    }
    transformOut = transform;
    return bits;
}

void NavigationAgent::UpdateHeading(Transform& transform, float dt)
{
    if (m_Heading == UnsetMarker)
        m_Heading = QuaternionToEuler(transform.GetWorldRotation(), kRotationZXY).y;
    CrowdSimulation* crowd = Crowd();
    if (crowd && crowd->IsMemberHandle(m_MemberHandle))
    {
        const Vector3& v = crowd->GetMember(m_MemberHandle).velocity;
        const float s2 = v.x * v.x + v.z * v.z;
        // Near standstill the velocity has no useful direction, so the heading is left as it is.
        if (s2 > kSnapQuantum)
        {
            // The angle runs from +z towards +x, so a velocity along +x gives a quarter turn.
            const float target = std::atan2(v.x, v.z);
            const float d = WrapAngleDifference(m_Heading, target);
            // The first term slows the turn as the gap closes, the second is the turn speed in
            // radians per second. At speed 3, a gap of 0.5 and a turn speed of 120, they are 2 and
            // about 2.09, so the rate is 2 and a time step of 0.1 turns by 0.2.
            const float rate = std::min((std::sqrt(s2) + 1.0f) * std::fabs(d),
                                        m_TurnSpeed / 360.0f * 2.0f * 3.14159265358979f);
            const float step = rate * dt;
            // Limiting the step to the remaining gap prevents overshooting when the time step is
            // long.
            m_Heading += (d < 0.0f ? -1.0f : 1.0f) * std::min(std::fabs(d), step);
        }
    }
    // A rotation about the y axis alone, so any pitch or roll the transform had is replaced.
    const float half = m_Heading * 0.5f;
    transform.SetWorldRotationNoNotify(Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half)));
}

dtPolyRef NavigationAgent::GetCurrentConnectionRef() const
{
    CrowdSimulation* crowd = Crowd();
    if (m_MemberHandle == -1 || !crowd || !crowd->IsMemberHandle(m_MemberHandle))
        return 0;
    return crowd->GetLinkTraversal(m_MemberHandle).link;
}

void NavigationAgent::SetCurrentConnectionRef(dtPolyRef ref)
{
    CrowdSimulation* crowd = Crowd();
    if (m_MemberHandle == -1 || !crowd)
        return;
    crowd->SetLinkReference(m_MemberHandle, ref);
}

// Bit 1 moves the member to the new foot point and bit 2 makes the heading be read again, each
// only while that part is synced. Bit 8 rebuilds the parameters regardless, since radius and
// height depend on the world scale.
void NavigationAgent::OnTransformChanged(uint32_t bits)
{
    if (m_MemberHandle == -1)
        return;
    CrowdSimulation* crowd = Crowd();
    Transform* transform = GetOwnTransform();
    if (!crowd || !transform)
        return;
    if (GetSyncPosition() && (bits & 1))
        crowd->SetPosition(m_MemberHandle, FootPoint(*transform));
    if (GetSyncRotation() && (bits & 2))
        m_Heading = UnsetMarker;
    if (bits & 8)
    {
        CheckConsistency();
        CrowdMemberParams params;
        BuildMemberParams(params);
        crowd->UpdateMemberParams(m_MemberHandle, params);
    }
}

// Shared tail of the setters that affect member parameters. Clamping happens even outside the
// crowd, and a member receives the full parameter set, not just the changed field.
void NavigationAgent::ApplyChangedField()
{
    CheckConsistency();
    if (m_MemberHandle == -1)
        return;
    if (CrowdSimulation* crowd = Crowd())
    {
        CrowdMemberParams params;
        BuildMemberParams(params);
        crowd->UpdateMemberParams(m_MemberHandle, params);
    }
}

void NavigationAgent::SetRadius(float value)
{
    m_Radius = value;
    ApplyChangedField();
}
void NavigationAgent::SetHeight(float value)
{
    m_Height = value;
    ApplyChangedField();
}
void NavigationAgent::SetMaxSpeed(float value)
{
    m_MaxSpeed = value;
    ApplyChangedField();
}
void NavigationAgent::SetTurnSpeed(float value)
{
    m_TurnSpeed = value;
    ApplyChangedField();
}
void NavigationAgent::SetMaxAcceleration(float value)
{
    m_MaxAcceleration = value;
    ApplyChangedField();
}
void NavigationAgent::SetStoppingDistance(float value)
{
    m_StoppingDistance = value;
    ApplyChangedField();
}
void NavigationAgent::SetPriority(int32_t value)
{
    // Stored as given and then clamped by ApplyChangedField, so 150 ends up as 99.
    m_Priority = value;
    ApplyChangedField();
}
void NavigationAgent::SetAreaMask(uint32_t value)
{
    m_AreaMask = value;
    ApplyChangedField();
}
void NavigationAgent::SetAvoidanceLevelIndex(int32_t value)
{
    m_AvoidanceLevelIndex = value;
    ApplyChangedField();
}
void NavigationAgent::SetFollowConnections(bool value)
{
    m_FollowConnections = value ? 1 : 0;
    ApplyChangedField();
}
void NavigationAgent::SetSlowDownAtEnd(bool value)
{
    m_SlowDownAtEnd = value ? 1 : 0;
    ApplyChangedField();
}
void NavigationAgent::SetReplanWhenInvalid(bool value)
{
    m_ReplanWhenInvalid = value ? 1 : 0;
    ApplyChangedField();
}

// The offset is not a member parameter. The member stays where it is and the transform is moved at
// once, so that the new foot point matches the member's position.
void NavigationAgent::SetPivotOffset(float value)
{
    m_PivotOffset = value;
    CrowdSimulation* crowd = Crowd();
    if (m_MemberHandle == -1 || !GetSyncPosition() || !crowd || !crowd->IsMemberHandle(m_MemberHandle))
        return;
    if (Transform* transform = GetOwnTransform())
        transform->SetWorldPositionOfLocalPoint(crowd->GetMember(m_MemberHandle).position,
                                                Vector3(0.0f, -m_PivotOffset, 0.0f));
}

void NavigationAgent::SetSyncRotation(bool on)
{
    // Returning early on an unchanged value keeps a turn in progress from losing its heading.
    if (GetSyncRotation() == on)
        return;
    m_SyncFlags = uint8_t(on ? m_SyncFlags | kSyncRotation : m_SyncFlags & ~kSyncRotation);
    // The transform may have been rotated while syncing was off, so turning resumes from its
    // present rotation.
    if (on)
        m_Heading = UnsetMarker;
}

void NavigationAgent::FitToRendererBounds()
{
    AABB bounds;
    Entity* entity = GetEntity();
    if (entity && GetRendererWorldBounds(*entity, bounds))
    {
        const Vector3 c = bounds.m_Center;
        const Vector3 e = bounds.m_Extent;
        SetRadius(std::max(c.x + e.x, c.z + e.z));
        SetHeight(2.0f * (c.y + e.y));
        SetPivotOffset(c.y + e.y);
        return;
    }
    // Without an entity or renderer bounds the defaults apply, through the same setters, so a
    // member is updated here too.
    SetRadius(kDefaultAgentRadius);
    SetHeight(kDefaultAgentHeight);
    SetPivotOffset(0.0f);
}
