/*
 * Turns the stored local sizes of box, sphere and capsule colliders into world-scaled engine
 * geometry and keeps the two in step. Setters store a value first and touch the engine only while
 * a shape exists; creating a shape later reads the stored values. Creation and geometry updates
 * share one sizing method per type, which applies the transform's scale and replaces unusable
 * results with a small minimum. Reset fits a collider to its entity's renderer bounds, or uses
 * defaults when there are none. Boxes also own two warning nodes that sit in the physics manager's
 * queue, so they must be unlinked before the box goes away.
 */
#include "physics/PrimitiveColliders.h"

#include "gfx/renderers/RendererBounds.h"
#include "object/Entity.h"
#include "physics/PhysicsBody.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(BoxCollider)
GANNET_DEFINE_TRANSFER_ENTRIES(SphereCollider)
GANNET_DEFINE_TRANSFER_ENTRIES(CapsuleCollider)

namespace
{

// Both the sine and the cosine of 45 degrees, the half angle a quaternion stores for a quarter
// turn.
constexpr float kQuarterTurnSine = 0.70710678118654752f;

// "Not at least the minimum": NaN and infinities become the minimum too.
float AtLeastMinimum(float value)
{
    return value >= kMinColliderSize && std::isfinite(value) ? value : kMinColliderSize;
}

// Exact comparison, with no tolerance: the smallest change counts, and a NaN part never equals
// itself, so it always counts as a change.
bool SameVector(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

Vector3 WorldScaleOf(const Collider& collider)
{
    const Transform* transform = collider.GetTransformComponent();
    return transform ? transform->GetApproxWorldScale() : Vector3(1.0f, 1.0f, 1.0f);
}

float AxisOf(const Vector3& v, int32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// The pose of a shape: the world point of the centre and the world rotation
// (times the extra turn), never the scale.
void CenteredWorldMatrix(const Transform& transform, const Vector3& center, const Quaternion& turn, Matrix4x4& out)
{
    out.SetTR(transform.LocalPointToWorld(center), transform.GetWorldRotation() * turn);
}

// The turn is on the right, so it acts in the collider's own space before the world rotation. Does
// nothing until there is both a shape and a transform.
void SetStaticPoseWithTurn(Collider& collider, const Vector3& center, const Quaternion& turn)
{
    Transform* transform = collider.GetTransformComponent();
    PhysicsShape* shape = collider.GetShape();
    if (!shape || !transform)
        return;
    shape->GetActor()->SetGlobalPose({transform->GetWorldRotation() * turn, transform->LocalPointToWorld(center)},
                                     true);
}

// On false the bounds must not be used. True also implies that the collider has an entity, which
// the box's Reset relies on.
bool FitBounds(const Collider& collider, AABB& bounds)
{
    Entity* entity = collider.GetEntity();
    return entity && GetRendererWorldBounds(*entity, bounds);
}

// The two overloads let StoreSize compare a float or a vector through the same call.
bool SameSize(float a, float b)
{
    return a == b;
}

bool SameSize(const Vector3& a, const Vector3& b)
{
    return SameVector(a, b);
}

// A new size rebuilds the geometry and the body's mass while there is a shape.
template <class T> void StoreSize(Collider& collider, T& field, const T& value)
{
    if (SameSize(value, field))
        return;
    // Stored before the update, because UpdateGeometry computes the new geometry from the field.
    // The mass follows the geometry so that it is worked out for the new size.
    field = value;
    if (!collider.GetShape())
        return;
    collider.UpdateGeometry();
    collider.UpdateBodyMass();
}

// A loaded shape takes its stored size and centre (and direction, when turned).
void RefreshShapeAfterLoad(Collider& collider, bool turned)
{
    if (!collider.GetShape())
        return;
    collider.UpdateGeometry();
    collider.UpdateBodyMass();
    collider.OnTransformChanged(kColliderCenterChangedFlags);
    if (turned)
        collider.OnTransformChanged(kColliderDirectionChangedFlags);
}

// Hands a warning about the collider to the physics manager, when there is one.
void QueueColliderWarning(const Collider& collider, DeferredWarning& warning)
{
    // The queue links the collider's own node rather than taking a message, and the step later
    // logs and unlinks it. Setting isWarning selects the warning log mode there.
    if (PhysicsManager* manager = GetPhysicsManager())
    {
        warning.instanceId = collider.GetInstanceId();
        warning.isWarning = 1;
        manager->QueueDeferredWarning(warning);
    }
}

// A new shape replaces the old one. fill sizes the geometry after the old shape
// is gone: the sizing reads whether there is a shape.
template <class Fill>
void ReplaceShape(Collider& collider, PhysicsGeometryType type, PhysicsBody* excludedBody, Fill fill)
{
    // The qualified call runs the base version, so a box's own DestroyShape, which would drop its
    // queued warnings, is passed over when the shape is merely being replaced.
    collider.Collider::DestroyShape();
    ColliderGeometry geometry;
    geometry.type = type;
    fill(geometry);
    collider.AttachShape(geometry, excludedBody);
}

void UnlinkBoxWarnings(BoxCollider& box)
{
    box.negativeSizeWarning.Unlink();
    box.rendererFitWarning.Unlink();
}

// An axis outside 0..2 keeps the engine's X axis, as its rotation does.
int32_t CapsuleAxis(int32_t direction)
{
    return (direction >= 0 && direction <= 2) ? direction : kCapsuleAlongX;
}

} // namespace

// A non-zero batch root marks a statically batched renderer, whose bounds cover more than this
// entity. No renderer gives false.
bool RendererFitMayMislead(Entity& entity)
{
    const Renderer* renderer = entity.GetComponent<Renderer>();
    return renderer && renderer->GetBatchRoot() != 0;
}

// ---- centre -------------------------------------------------------------------------------------------

void CenteredCollider::SetCenter(const Vector3& value)
{
    // An equal centre sends no notification, so code that needs the shape moved regardless has to
    // call OnTransformChanged itself, as the box and capsule Reset do.
    if (SameVector(value, center))
        return;
    center = value;
    OnTransformChanged(kColliderCenterChangedFlags);
}

Vector3 CenteredCollider::GetWorldCenter() const
{
    const Transform* transform = GetTransformComponent();
    return transform ? transform->LocalPointToWorld(center) : center;
}

// ---- box ----------------------------------------------------------------------------------------------

BoxCollider::BoxCollider(MemoryCategory category, int32_t creationMode)
    : CenteredCollider(category, creationMode), size(1.0f, 1.0f, 1.0f)
{
    // Text and context are fixed for the life of the collider; the instance id is filled in when a
    // warning is queued.
    negativeSizeWarning.text = "A box collider with a negative scale or size is not supported; the absolute size "
                               "is used.";
    negativeSizeWarning.context = this;
    rendererFitWarning.text = "The box collider was fitted to the bounds of a statically batched renderer, which "
                              "cover the whole batch; check its size.";
    rendererFitWarning.context = this;
}

void BoxCollider::Reset()
{
    Super::Reset();
    AABB bounds;
    if (FitBounds(*this, bounds))
    {
        // The bounds hold half sizes: an extent of 1.5 becomes a size of 3.
        SetSize(bounds.m_Extent * 2.0f);
        SetCenter(bounds.m_Center);
        if (shape)
            OnTransformChanged(kColliderCenterChangedFlags);
        // Drops a warning left from an earlier fit, so that one is pending only if this fit calls
        // for it.
        rendererFitWarning.Unlink();
        if (shape && RendererFitMayMislead(*GetEntity()))
            QueueColliderWarning(*this, rendererFitWarning);
        return;
    }
    SetSize(Vector3(1.0f, 1.0f, 1.0f));
    SetCenter(Vector3::Zero);
}

void BoxCollider::WakeAfterLoad(int32_t mode)
{
    RefreshShapeAfterLoad(*this, false);
    Super::WakeAfterLoad(mode);
}

void BoxCollider::AboutToDestroy()
{
    // The manager's queue points into this object; a node left linked would be read by the next
    // step after the box is gone.
    UnlinkBoxWarnings(*this);
    Super::AboutToDestroy();
}

void BoxCollider::DestroyShape()
{
    UnlinkBoxWarnings(*this);
    Super::DestroyShape();
}

// Computes half of scale times size per axis. Scale (2, -1, 1) with size (1, 3, 1) gives (1, -1.5,
// 0.5), which becomes (1, 1.5, 0.5) and counts as negative.
Vector3 BoxCollider::ComputeWorldHalfExtents(const Vector3& multiplier)
{
    const Vector3 s = WorldScaleOf(*this);
    Vector3 e((s.x * multiplier.x) * size.x * 0.5f, (s.y * multiplier.y) * size.y * 0.5f,
              (s.z * multiplier.z) * size.z * 0.5f);
    const bool negative = e.x < 0.0f || e.y < 0.0f || e.z < 0.0f;
    e = Abs(e);
    // Each call judges the sign afresh, so a warning from an earlier size is withdrawn first. A
    // new one needs a shape; during CreateShape the old shape is already gone, so creation queues
    // none.
    negativeSizeWarning.Unlink();
    if (shape && negative)
        QueueColliderWarning(*this, negativeSizeWarning);
    // The negated comparison catches NaN along with zero and tiny values, and the finite test
    // catches infinity. Flat boxes therefore keep a small thickness.
    for (float* c : {&e.x, &e.y, &e.z})
        if (!(*c > kBoxExtentThreshold) || !std::isfinite(*c))
            *c = kBoxExtentFloor;
    return e;
}

void BoxCollider::CreateShape(PhysicsBody* excludedBody)
{
    ReplaceShape(*this, PhysicsGeometryType::Box, excludedBody, [this](ColliderGeometry& geometry) {
        geometry.halfExtents = ComputeWorldHalfExtents(Vector3(1.0f, 1.0f, 1.0f));
    });
}

void BoxCollider::UpdateGeometry()
{
    if (!shape)
        return;
    Vector3 current;
    // The value read is not used; the call only confirms that the shape holds a box before it is
    // overwritten.
    if (shape->GetBoxGeometry(current))
        shape->SetBoxGeometry(ComputeWorldHalfExtents(Vector3(1.0f, 1.0f, 1.0f)));
}

void BoxCollider::GetWorldMatrix(const Transform& transform, Matrix4x4& out) const
{
    CenteredWorldMatrix(transform, center, Quaternion::Identity(), out);
}

void BoxCollider::UpdateStaticPose()
{
    SetStaticPoseAt(center);
}

void BoxCollider::SetSize(const Vector3& value)
{
    StoreSize(*this, size, value);
}

// ---- sphere -------------------------------------------------------------------------------------------

SphereCollider::SphereCollider(MemoryCategory category, int32_t creationMode)
    : CenteredCollider(category, creationMode)
{
}

void SphereCollider::Reset()
{
    Super::Reset();
    AABB bounds;
    if (FitBounds(*this, bounds))
    {
        const Vector3& e = bounds.m_Extent;
        // The largest half extent is the radius: extents (1, 2, 0.5) give 2. The sphere reaches
        // the farthest face of the bounds but not necessarily their corners.
        SetRadius(std::max(e.x, std::max(e.y, e.z)));
        SetCenter(bounds.m_Center);
        return;
    }
    SetRadius(kDefaultColliderRadius);
    SetCenter(Vector3::Zero);
}

void SphereCollider::WakeAfterLoad(int32_t mode)
{
    RefreshShapeAfterLoad(*this, false);
    Super::WakeAfterLoad(mode);
}

float SphereCollider::ComputeWorldRadius(const Vector3& multiplier) const
{
    const Vector3 s = WorldScaleOf(*this);
    const float largest = std::max(std::fabs(s.x * multiplier.x),
                                   std::max(std::fabs(s.y * multiplier.y), std::fabs(s.z * multiplier.z)));
    return AtLeastMinimum(std::fabs(radius * largest));
}

void SphereCollider::CreateShape(PhysicsBody* excludedBody)
{
    ReplaceShape(*this, PhysicsGeometryType::Sphere, excludedBody, [this](ColliderGeometry& geometry) {
        geometry.radius = ComputeWorldRadius(Vector3(1.0f, 1.0f, 1.0f));
    });
}

void SphereCollider::UpdateGeometry()
{
    float current;
    if (shape && shape->GetSphereGeometry(current))
        shape->SetSphereGeometry(ComputeWorldRadius(Vector3(1.0f, 1.0f, 1.0f)));
}

void SphereCollider::GetWorldMatrix(const Transform& transform, Matrix4x4& out) const
{
    CenteredWorldMatrix(transform, center, Quaternion::Identity(), out);
}

void SphereCollider::UpdateStaticPose()
{
    SetStaticPoseAt(center);
}

AABB SphereCollider::GetWorldBounds() const
{
    // With a shape the box comes straight from the centre and the radius, as rotation does not
    // change a sphere's bounds.
    if (!shape)
        return Super::GetWorldBounds();
    const float r = ComputeWorldRadius(Vector3(1.0f, 1.0f, 1.0f));
    return AABB(GetWorldCenter(), Vector3(r, r, r));
}

void SphereCollider::SetRadius(float value)
{
    StoreSize(*this, radius, value);
}

// ---- capsule ------------------------------------------------------------------------------------------

CapsuleCollider::CapsuleCollider(MemoryCategory category, int32_t creationMode)
    : CenteredCollider(category, creationMode)
{
}

// The engine's capsule lies along X, so this is the turn that carries X onto the chosen axis. X
// itself and values out of range need none.
Quaternion CapsuleCollider::DirectionRotation(int32_t direction)
{
    switch (direction)
    {
    // A quarter turn about Z carries X onto Y; one about -Y carries X onto Z.
    case kCapsuleAlongY: return Quaternion(0.0f, 0.0f, kQuarterTurnSine, kQuarterTurnSine);
    case kCapsuleAlongZ: return Quaternion(0.0f, -kQuarterTurnSine, 0.0f, kQuarterTurnSine);
    default: return Quaternion::Identity();
    }
}

void CapsuleCollider::Reset()
{
    Super::Reset();
    AABB bounds;
    if (FitBounds(*this, bounds))
    {
        const Vector3& e = bounds.m_Extent;
        // The fit assumes an upright capsule, matching the direction set below: extents (0.5, 1,
        // 0.3) give radius 0.5 and height 2.
        SetRadius(std::max(e.x, e.z));
        SetHeight(e.y * 2.0f);
        SetCenter(bounds.m_Center);
    }
    else
    {
        SetRadius(kDefaultColliderRadius);
        SetHeight(1.0f);
        SetCenter(Vector3::Zero);
    }
    if (shape)
        OnTransformChanged(kColliderCenterChangedFlags);
    direction = kCapsuleAlongY;
    OnTransformChanged(kColliderDirectionChangedFlags);
}

void CapsuleCollider::WakeAfterLoad(int32_t mode)
{
    RefreshShapeAfterLoad(*this, true);
    Super::WakeAfterLoad(mode);
}

void CapsuleCollider::ComputeWorldRadiusAndLength(const Vector3& multiplier, float& outRadius,
                                                  float& outLength) const
{
    const Vector3 s = WorldScaleOf(*this);
    const Vector3 v(s.x * multiplier.x, s.y * multiplier.y, s.z * multiplier.z);
    const int32_t d = CapsuleAxis(direction);
    const float length = AtLeastMinimum(std::fabs(AxisOf(v, d) * height));
    // The remainders pick the two axes across the capsule: for Y (1) they are Z (2) and X (0). The
    // larger scale wins, as the cross-section stays round.
    const float r = radius * std::max(std::fabs(AxisOf(v, (d + 1) % 3)), std::fabs(AxisOf(v, (d + 2) % 3)));
    outRadius = AtLeastMinimum(r);
    // When the caps use up the whole height, as with height 1 and radius 1, the difference is -1
    // and the minimum is used, leaving almost a sphere.
    outLength = AtLeastMinimum(length - 2.0f * r);
}

void CapsuleCollider::CreateShape(PhysicsBody* excludedBody)
{
    ReplaceShape(*this, PhysicsGeometryType::Capsule, excludedBody, [this](ColliderGeometry& geometry) {
        float length;
        ComputeWorldRadiusAndLength(Vector3(1.0f, 1.0f, 1.0f), geometry.radius, length);
        // The engine takes half the cylinder's length, without the caps.
        geometry.halfHeight = length * 0.5f;
    });
}

void CapsuleCollider::UpdateGeometry()
{
    float r, half;
    // The values read are overwritten below; the call confirms that the shape is a capsule.
    if (!shape || !shape->GetCapsuleGeometry(r, half))
        return;
    float length;
    ComputeWorldRadiusAndLength(Vector3(1.0f, 1.0f, 1.0f), r, length);
    shape->SetCapsuleGeometry(r, length * 0.5f);
}

void CapsuleCollider::GetWorldMatrix(const Transform& transform, Matrix4x4& out) const
{
    CenteredWorldMatrix(transform, center, DirectionRotation(direction), out);
}

void CapsuleCollider::UpdateStaticPose()
{
    SetStaticPoseWithTurn(*this, center, DirectionRotation(direction));
}

AABB CapsuleCollider::GetWorldBounds() const
{
    const Transform* transform = GetTransformComponent();
    if (!shape || !transform)
        return Super::GetWorldBounds();
    float r, length;
    ComputeWorldRadiusAndLength(Vector3(1.0f, 1.0f, 1.0f), r, length);
    // Takes half the cylinder as a vector along the capsule's axis and rotates it to the world.
    // The absolute parts plus the radius are the extents: half length 2 along Y, turned a quarter
    // about Z, with radius 0.5 gives (2.5, 0.5, 0.5).
    Vector3 h = Vector3::Zero;
    const int32_t d = CapsuleAxis(direction);
    (d == 0 ? h.x : (d == 1 ? h.y : h.z)) = length * 0.5f;
    h = RotateVectorByQuaternion(transform->GetWorldRotation(), h);
    return AABB(GetWorldCenter(), Vector3(std::fabs(h.x) + r, std::fabs(h.y) + r, std::fabs(h.z) + r));
}

void CapsuleCollider::SetRadius(float value)
{
    // The cylinder's length depends on the radius: both are written.
    StoreSize(*this, radius, value);
}

void CapsuleCollider::SetHeight(float value)
{
    StoreSize(*this, height, value);
}

void CapsuleCollider::SetDirection(int32_t value)
{
    // Stored without a comparison or range check, so setting the same direction notifies again. An
    // out-of-range value is treated as X wherever the direction is used here.
    direction = value;
    // The shape is only turned; its size follows with the next geometry update.
    OnTransformChanged(kColliderDirectionChangedFlags);
}
