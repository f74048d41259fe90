/*
 * Keeps the shape of a navigation obstacle and decides when its carved hole has to be renewed.
 * Setters and transform messages only collect bits in m_ChangeBits; Update later weighs them
 * against a reference pose through HasMovedBeyond and raises m_CarveVersion when the change
 * counts. TakeReference stores the new pose and clears the bits, so each comparison runs from the
 * last accepted pose and not from the previous frame. GetCarveShape turns the local shape and the
 * transform into a world-space box or capsule with its bounds.
 */
#include "navigation/NavigationObstacle.h"

#include "core/log/LogMessage.h"
#include "gfx/renderers/RendererBounds.h"
#include "math/AABB.h"
#include "math/Matrix3x3.h"
#include "navigation/CrowdSimulation.h"
#include "navigation/NavigationManager.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "physics/PhysicsContacts.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(NavigationObstacle)

namespace
{

void HandleTransformChanged(SceneObject* component, int32_t, MessageData* data)
{
    static_cast<NavigationObstacle*>(component)->OnTransformChanged(data ? uint32_t(data->value) : 0u);
}

void HandleBodyVelocity(SceneObject* component, int32_t, MessageData* data)
{
    // The message value carries the address of a Vector3 as an integer; a missing message or a
    // zero address is ignored.
    if (data && data->value)
        static_cast<NavigationObstacle*>(component)->OnRigidBodyVelocity(
            *reinterpret_cast<const Vector3*>(data->value));
}

float AtLeastMinimum(float value)
{
    // Written so that NaN fails the comparison and also yields the minimum.
    return value > kNavigationMinimumSize ? value : kNavigationMinimumSize;
}

// Rounds to the nearest multiple of q, with halves going up: for q = 0.5, 1.25 becomes 1.5 and
// -1.25 becomes -1.0.
float SnapScalar(float x, float q)
{
    return std::floor(x / q + 0.5f) * q;
}

float LengthSquared(const Vector3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

} // namespace

Vector3 SnapToQuantum(const Vector3& v, float q)
{
    return Vector3(SnapScalar(v.x, q), SnapScalar(v.y, q), SnapScalar(v.z, q));
}

NavigationObstacle::NavigationObstacle(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), m_Shape(kObstacleShapeBox), m_Center(0.0f, 0.0f, 0.0f),
      m_HalfExtents(kDefaultAgentRadius, 1.0f, kDefaultAgentRadius), m_Carve(0), m_CarveWhenStill(1),
      m_MoveTolerance(kDefaultObstacleMoveTolerance), m_StillTime(kDefaultObstacleStillTime),
      m_Velocity(0.0f, 0.0f, 0.0f), m_ReferencePosition(0.0f, 0.0f, 0.0f), m_ReferenceScale(1.0f, 1.0f, 1.0f)
{
}

void NavigationObstacle::InitClass()
{
    MessageRegistry& messages = GetMessageRegistry();
    messages.RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kBodyVelocityMessage, &HandleBodyVelocity, nullptr);
}

void NavigationObstacle::Reset()
{
    Super::Reset();
    m_Shape = kObstacleShapeBox;
    m_Center = Vector3(0.0f, 0.0f, 0.0f);
    m_HalfExtents = Vector3(kDefaultAgentRadius, 1.0f, kDefaultAgentRadius);
    m_Carve = 0;
    m_CarveWhenStill = 1;
    m_MoveTolerance = kDefaultObstacleMoveTolerance;
    m_StillTime = kDefaultObstacleStillTime;
}

void NavigationObstacle::CheckConsistency()
{
    Super::CheckConsistency();
    // Any stored value other than the box becomes a capsule, so loaded data never reaches the
    // unknown-shape branch of FitToRendererBounds.
    if (m_Shape != kObstacleShapeBox)
        m_Shape = kObstacleShapeCapsule;
    m_HalfExtents = Vector3(AtLeastMinimum(m_HalfExtents.x), AtLeastMinimum(m_HalfExtents.y),
                            AtLeastMinimum(m_HalfExtents.z));
    // The negated test catches NaN as well as negative values.
    if (!(m_MoveTolerance >= 0.0f))
        m_MoveTolerance = 0.0f;
    if (!(m_StillTime >= 0.0f))
        m_StillTime = 0.0f;
}

void NavigationObstacle::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Makes the next Update take a fresh reference from the loaded values and raise the carve
    // version.
    m_ChangeBits |= kObstacleShapeChanged;
}

void NavigationObstacle::ConvertOlderLayout(LayoutTreeReader& pass)
{
    TransferField(pass, m_MoveTolerance, "m_MoveTolerance");
    TransferField(pass, m_Carve, "m_Carve");
    TransferVector3(pass, m_Center, "m_Center");
    TransferField(pass, m_StillTime, "m_StillTime");
    // Version 1 knew only upright shapes given by radius and full height. Radius 0.5 and height 2
    // become half extents (0.5, 1, 0.5) with the centre raised to y = 1, which puts the base at
    // the local origin.
    if (pass.IsVersion(1))
    {
        float radius = m_HalfExtents.x, height = 2.0f * m_HalfExtents.y;
        TransferField(pass, radius, "m_Radius");
        TransferField(pass, height, "m_Height");
        m_HalfExtents = Vector3(radius, height / 2.0f, radius);
        m_Center.y = height / 2.0f;
        m_Shape = kObstacleShapeCapsule;
    }
    else
    {
        Vector3 v = m_HalfExtents * 2.0f;
        TransferVector3(pass, v, "m_Extents");
        // A box is stored by its full size, so (2, 4, 2) becomes (1, 2, 1). For a capsule only the
        // height is halved, and x and z are taken over as they stand.
        if (m_Shape == kObstacleShapeBox)
            m_HalfExtents = v * 0.5f;
        else
        {
            m_HalfExtents = Vector3(v.x, v.y / 2.0f, v.z);
            m_Center.y = v.y / 2.0f;
        }
    }
    // Overrides the constructor's default of 1, so converted obstacles renew their hole during
    // movement instead of waiting for rest.
    m_CarveWhenStill = 0;
}

Transform* NavigationObstacle::GetOwnTransform() const
{
    Entity* entity = GetEntity();
    // Null without an entity; callers then fall back to unit scale, an identity frame or no
    // movement.
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

void NavigationObstacle::AboutToDestroy()
{
    // An index of -1 means the obstacle is not registered.
    if (m_ManagerIndex != -1)
        RemoveFromManager();
    Super::AboutToDestroy();
}

void NavigationObstacle::AddToManager()
{
    if (NavigationManager* manager = GetNavigationManager())
        manager->RegisterObstacle(this, m_ManagerIndex);
    m_ChangeBits |= kObstacleShapeChanged;
}

void NavigationObstacle::RemoveFromManager()
{
    if (NavigationManager* manager = GetNavigationManager())
        manager->UnregisterObstacle(m_ManagerIndex);
}

// Bits 1, 2 and 8 stand for position, rotation and scale; others are ignored. The marks add up
// over several messages until TakeReference clears them.
void NavigationObstacle::OnTransformChanged(uint32_t bits)
{
    if (bits & 1)
        m_ChangeBits |= kObstaclePositionChanged;
    if (bits & 2)
        m_ChangeBits |= kObstacleRotationChanged;
    if (bits & 8)
        m_ChangeBits |= kObstacleScaleChanged;
}

// A real change of shape also refits centre and half extents to the renderer, overwriting earlier
// values, so callers should set the shape before the sizes.
void NavigationObstacle::SetShape(int32_t shape)
{
    if (shape == m_Shape)
        return;
    m_Shape = shape;
    FitToRendererBounds();
    m_ChangeBits |= kObstacleShapeChanged;
}

void NavigationObstacle::SetCenter(const Vector3& v)
{
    m_Center = v;
    m_ChangeBits |= kObstacleShapeChanged;
}

void NavigationObstacle::SetHalfExtents(const Vector3& v)
{
    m_HalfExtents = v;
    m_ChangeBits |= kObstacleShapeChanged;
}

void NavigationObstacle::SetRadius(float r)
{
    const float radius = AtLeastMinimum(r);
    // x and z get the same value because a capsule's extents hold its radius in both.
    m_HalfExtents = Vector3(radius, m_HalfExtents.y, radius);
    m_ChangeBits |= kObstacleShapeChanged;
}

void NavigationObstacle::SetHeight(float h)
{
    // The argument is the full height: 2 gives a half extent of 1.
    m_HalfExtents.y = AtLeastMinimum(h) / 2.0f;
    m_ChangeBits |= kObstacleShapeChanged;
}

void NavigationObstacle::SetCarve(bool on)
{
    if ((m_Carve != 0) == on)
        return;
    // Marked as a shape change so that the next Update raises the carve version even if the
    // obstacle stands still.
    m_ChangeBits |= kObstacleShapeChanged;
    m_Carve = on ? 1 : 0;
}

void NavigationObstacle::SetCarveWhenStill(bool on)
{
    if ((m_CarveWhenStill != 0) == on)
        return;
    m_ChangeBits |= kObstacleShapeChanged;
    m_CarveWhenStill = on ? 1 : 0;
}

// Sets no change bit, since Update reads the tolerance afresh on each call; the same goes for the
// still time.
void NavigationObstacle::SetMoveTolerance(float value)
{
    if (value != m_MoveTolerance)
        m_MoveTolerance = value;
}

void NavigationObstacle::SetStillTime(float value)
{
    if (value != m_StillTime)
        m_StillTime = value;
}

void NavigationObstacle::FitToRendererBounds()
{
    const float q = kSnapQuantum;
    AABB bounds;
    Entity* entity = GetEntity();
    const bool has = entity && GetRendererWorldBounds(*entity, bounds);
    if (m_Shape == kObstacleShapeCapsule)
    {
        if (has)
        {
            const Vector3 e = SnapToQuantum(bounds.m_Extent, q);
            // The wider horizontal extent becomes the radius, so the capsule is no narrower than
            // the bounds along either axis, apart from rounding.
            const float radius = SnapScalar(std::max(e.x, e.z), q);
            m_Center = SnapToQuantum(bounds.m_Center, q);
            m_HalfExtents = Vector3(radius, SnapScalar(e.y, q), radius);
        }
        else
        {
            m_Center = Vector3(0.0f, 0.0f, 0.0f);
            m_HalfExtents = kDefaultCapsuleHalfExtents;
        }
    }
    else if (m_Shape == kObstacleShapeBox)
    {
        if (has)
        {
            m_Center = SnapToQuantum(bounds.m_Center, q);
            m_HalfExtents = SnapToQuantum(bounds.m_Extent, q);
        }
        else
        {
            m_Center = Vector3(0.0f, 0.0f, 0.0f);
            m_HalfExtents = kDefaultBoxHalfExtents;
        }
    }
    else
    {
        // Centre and half extents stay as they were, and no change is marked here.
        LogMessage("A navigation obstacle of an unknown shape cannot be fitted to its renderer.", 0, __FILE__,
                   kObstacleUnknownShapeLine, 1, this);
        return;
    }
    m_ChangeBits |= kObstacleShapeChanged;
}

// Scale is taken without its sign, so mirrored transforms still give positive sizes. A capsule
// must stay round, so its radius follows the larger horizontal scale: half extents (0.5, 1, 0.5)
// under scale (2, 1, 3) give (1.5, 1, 1.5).
Vector3 NavigationObstacle::GetScaledExtents() const
{
    Vector3 s(1.0f, 1.0f, 1.0f);
    if (const Transform* transform = GetOwnTransform())
        s = Abs(transform->GetApproxWorldScale());
    if (m_Shape == kObstacleShapeBox)
        return Vector3(s.x * m_HalfExtents.x, s.y * m_HalfExtents.y, s.z * m_HalfExtents.z);
    const float r = std::max(s.x, s.z) * m_HalfExtents.x;
    return Vector3(r, s.y * m_HalfExtents.y, r);
}

void NavigationObstacle::GetWorldFrame(Vector3& center, Vector3& axisX, Vector3& axisY, Vector3& axisZ) const
{
    const Transform* transform = GetOwnTransform();
    if (!transform)
    {
        center = m_Center;
        axisX = Vector3(1.0f, 0.0f, 0.0f);
        axisY = Vector3(0.0f, 1.0f, 0.0f);
        axisZ = Vector3(0.0f, 0.0f, 1.0f);
        return;
    }
    center = transform->LocalPointToWorld(m_Center);
    Matrix3x3 m;
    // The axes come from the rotation alone; scale is already in GetScaledExtents and would count
    // twice if it were here too.
    QuaternionToMatrix3x3(transform->GetWorldRotation(), m);
    axisX = m.GetColumn(0);
    axisY = m.GetColumn(1);
    axisZ = m.GetColumn(2);
}

void NavigationObstacle::GetCarveShape(CarveShape& out) const
{
    out.kind = m_Shape == kObstacleShapeBox ? kCarveShapeBox : kCarveShapeCapsule;
    out.extents = GetScaledExtents();
    GetWorldFrame(out.centre, out.axisX, out.axisY, out.axisZ);
    // Receives the half size of the world-aligned box around the rotated shape, from which the
    // bounds are built on both sides of the centre.
    Vector3 w;
    if (out.kind == kCarveShapeCapsule)
        CapsuleHalfExtents(w, out.extents, out.axisX, out.axisY, out.axisZ);
    else
        BoxHalfExtents(w, out.extents, out.axisX, out.axisY, out.axisZ);
    out.boundsMin = out.centre - w;
    out.boundsMax = out.centre + w;
}

void NavigationObstacle::TakeReference()
{
    if (const Transform* transform = GetOwnTransform())
    {
        m_ReferencePosition = transform->GetWorldPosition();
        m_ReferenceRotation = transform->GetWorldRotation();
        m_ReferenceScale = transform->GetApproxWorldScale();
    }
    // A squared length, as HasMovedBeyond compares squares: extents (1, 2, 2) give 9. It must be
    // renewed with the pose, because the rotation and scale tests multiply by it.
    m_ExtentMeasure = LengthSquared(GetScaledExtents());
    m_ChangeBits = 0;
}

bool NavigationObstacle::HasMovedBeyond(float d) const
{
    if (m_ChangeBits == 0)
        return false;
    // A shape change counts whatever the distance, and even without a transform.
    if (m_ChangeBits & kObstacleShapeChanged)
        return true;
    const Transform* transform = GetOwnTransform();
    if (!transform)
        return false;
    const float d2 = d * d;
    if ((m_ChangeBits & kObstaclePositionChanged) &&
        LengthSquared(transform->GetWorldPosition() - m_ReferencePosition) > d2)
        return true;
    if (m_ChangeBits & kObstacleRotationChanged)
    {
        // Turning moves the outer parts of a large obstacle further than those of a small one, so
        // the angle is weighted by size. With reference scale (1, 1, 1), measure 9 and angle 0.1
        // the product is 3 * 9 * 0.01 = 0.27, which exceeds a tolerance of 0.5 squared, 0.25.
        const float a = QuaternionAngle(m_ReferenceRotation, transform->GetWorldRotation());
        if (LengthSquared(m_ReferenceScale) * m_ExtentMeasure * a * a > d2)
            return true;
    }
    // Weighted by size in the same way: growing from scale (1, 1, 1) to (1.5, 1, 1) with measure 9
    // gives 0.25 * 9 = 2.25.
    if ((m_ChangeBits & kObstacleScaleChanged) &&
        LengthSquared(m_ReferenceScale - transform->GetApproxWorldScale()) * m_ExtentMeasure > d2)
        return true;
    return false;
}

void NavigationObstacle::Update(float dt)
{
    if (m_ChangeBits & kObstacleShapeChanged)
    {
        ++m_CarveVersion;
        // Clears all the change bits, so the movement tests further down find nothing in this call
        // and the version rises only once.
        TakeReference();
    }
    // A tolerance at or near zero is replaced by the fallback, so that tiny jitter does not count
    // as movement.
    const float t1 = m_MoveTolerance > kNavigationMinimumSize ? m_MoveTolerance : kFallbackObstacleTolerance;
    const float scaled = m_MoveTolerance * kObstacleStillToleranceFactor;
    const float t2 = scaled > kNavigationMinimumSize ? scaled : kFallbackObstacleTolerance;
    // Without waiting for rest, each move beyond the tolerance raises the version at once. Timer
    // and moving flag are cleared so that switching the option on later starts from the resting
    // state.
    if (!m_CarveWhenStill)
    {
        if (HasMovedBeyond(t1))
        {
            ++m_CarveVersion;
            TakeReference();
        }
        m_StillTimer = 0.0f;
        m_Moving = 0;
        return;
    }
    if (!m_Moving)
    {
        if (HasMovedBeyond(t1))
        {
            // The version rises when movement starts and again when rest is reached; in between
            // only a shape change raises it.
            ++m_CarveVersion;
            m_Moving = 1;
            m_StillTimer = 0.0f;
            TakeReference();
        }
        return;
    }
    // While moving, the scaled tolerance applies. A smaller shift leaves the reference alone, so
    // slow creep adds up until it passes the limit and restarts the timer.
    if (HasMovedBeyond(t2))
    {
        m_StillTimer = 0.0f;
        TakeReference();
        return;
    }
    m_StillTimer += dt;
    // The time must be exceeded, not just met: with a still time of 0.5 and steps of 0.2, the
    // timer reads 0.2, 0.4 and 0.6, and rest is declared on the third update. The reference stays
    // at the last accepted pose.
    if (m_StillTimer > m_StillTime)
    {
        ++m_CarveVersion;
        m_Moving = 0;
    }
}
