/*
 * Keeps a collider's single engine shape in step with its entity, body, layer and settings.
 * Derived classes describe their geometry and call AttachShape, which puts the shape on the actor
 * of the nearest usable body or on a static actor made for it. The actor's userData tells the two
 * apart: it holds the body, or null for the static actor, and teardown, pose updates and filter
 * writes branch on it. Layer, body and transform messages come in through the handlers and end in
 * a record rewrite, a rebuild or a pose update.
 */
#include "physics/Collider.h"

#include "core/log/LogMessage.h"
#include "math/Quaternion.h"
#include "object/Entity.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsPairs.h"
#include "physics/SceneQueries.h"
#include "physics/SurfaceMaterial.h"
#include "physics/VehicleCalls.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>

GANNET_DEFINE_TRANSFER_ENTRIES(Collider)

MessageDescriptor kBodyChangedMessage = {"BodyChanged", 0, kNoMessageId, nullptr, 0};

namespace
{

struct ColliderMessagesAtStartup
{
    ColliderMessagesAtStartup() { AddMessageDescriptor(&kBodyChangedMessage); }
} s_ColliderMessagesAtStartup;

void HandleLayerChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<Collider*>(component)->ApplyLayer();
}

void HandleBodyChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<Collider*>(component)->Recreate();
}

void HandleTransformChanged(SceneObject* component, int32_t, MessageData* data)
{
    // A message without data counts as no flags: the pose is still refreshed, but the parent and
    // scale steps are skipped.
    static_cast<Collider*>(component)->OnTransformChanged(uint32_t(data ? data->value : 0));
}

// Null both for no actor and for a static actor, whose userData AttachShape clears.
PhysicsBody* BodyOfActor(const PhysicsActor* actor)
{
    return actor ? static_cast<PhysicsBody*>(actor->userData) : nullptr;
}

bool IsKinematicActor(const PhysicsActor& actor)
{
    return actor.GetRigidBodyFlags() & kPhysicsRigidBodyKinematic;
}

} // namespace

uint32_t ComputeShapeFlags(uint32_t flags, bool isTrigger, PhysicsGeometryType geometry, bool dynamicActor,
                           bool kinematicActor)
{
    // The trigger case comes first, so a triangle mesh that is a trigger never reaches the surface
    // rule below. Flag bits other than trigger, simulation and query pass through, which lets
    // callers feed in the shape's current flags.
    if (isTrigger)
        return (flags & ~kPhysicsShapeSimulation) | kPhysicsShapeTrigger | kPhysicsShapeQuery;
    flags = (flags & ~kPhysicsShapeTrigger) | kPhysicsShapeQuery;
    // The engine cannot move a triangle mesh or height field with the body.
    const bool surface = geometry == PhysicsGeometryType::TriangleMesh || geometry == PhysicsGeometryType::HeightField;
    // Only the simulation bit is dropped: a triangle mesh on a dynamic, non-kinematic actor still
    // answers queries, while the same mesh on a static or kinematic actor simulates.
    if (surface && dynamicActor && !kinematicActor)
        return flags & ~kPhysicsShapeSimulation;
    return flags | kPhysicsShapeSimulation;
}

Collider::Collider(MemoryCategory category, int32_t creationMode)
    : Component(category, creationMode), ignoredColliders(kPhysicsCategory)
{
    const PhysicsManager* manager = GetPhysicsManager();
    contactOffset = manager ? manager->GetDefaultContactOffset() : 0.0f;
    // The body's list is made of links, so the link needs a way back to its collider.
    bodyLink.collider = this;
}

void Collider::InitType()
{
    MessageRegistry& registry = GetMessageRegistry();
    registry.RegisterHandler(GetClassTypeInfo(), kLayerOrTagChangedMessage, &HandleLayerChanged, nullptr);
    registry.RegisterHandler(GetClassTypeInfo(), kBodyChangedMessage, &HandleBodyChanged, nullptr);
    registry.RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged, nullptr);
}

Transform* Collider::GetTransformComponent() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

PhysicsBody* Collider::GetAttachedBody() const
{
    return shape ? BodyOfActor(shape->GetActor()) : nullptr;
}

// ---- life cycle ---------------------------------------------------------------------------------------

void Collider::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Entity* entity = GetEntity();
    if (!entity || !entity->IsEffectivelyActive() || !enabled)
    {
        // Covers an entity that became inactive or a collider that was switched off while a shape
        // still existed.
        DestroyShape();
        return;
    }
    // A shape that is already there is kept, and the loaded material and trigger values are pushed
    // into it by setting each to itself. CreateIfMissing below then does nothing.
    if (shape)
    {
        if (SupportsMaterial())
            SetMaterial(material);
        SetIsTrigger(isTrigger);
    }
    CreateIfMissing();
    UpdateBodyMass();
}

void Collider::Deactivate(int32_t mode)
{
    (void)mode;
    // The pairs are dropped while the shape and its actor still exist.
    DropPairsOfCollider(*this);
    DestroyShape();
}

void Collider::AboutToDestroy()
{
    // The colliders listed here may hold raw pointers back to this one; those entries have to go
    // before the object does.
    ClearIgnoredCollisions();
    DestroyShape();
    Super::AboutToDestroy();
}

void Collider::SetEnabled(bool value)
{
    if (value == enabled)
        return;
    enabled = value;
    if (!value)
        DropPairsOfCollider(*this);
    // The enabled field is already set, so the same two calls serve both directions: after a
    // switch to false, CreateIfMissing finds the collider disabled and builds nothing.
    DestroyShape();
    CreateIfMissing();
}

void Collider::DestroyShape()
{
    if (!shape)
        return;
    ForgetVehicleShape(*shape);
    PhysicsActor* actor = shape->GetActor();
    // A body's actor outlives the collider and loses only this shape. A static actor was made for
    // this collider alone, so it is released as a whole.
    if (BodyOfActor(actor))
        actor->DetachShape(*shape, true);
    else
        actor->Release();
    shape = nullptr;
    bodyLink.Unlink();
}

void Collider::ForgetShape()
{
    // Only the pointer and the link go. Nothing is detached or released, so this is for a caller
    // that disposes of the actor itself; DestroyShape would touch the actor again.
    shape = nullptr;
    bodyLink.Unlink();
}

void Collider::RecreateShape()
{
    // Replaces an existing shape only; a collider without one stays without. CreateIfMissing is
    // the counterpart that makes the first shape.
    if (!shape)
        return;
    DestroyShape();
    CreateShape(nullptr);
}

void Collider::CreateIfMissing()
{
    Entity* entity = GetEntity();
    if (!shape && entity && entity->IsEffectivelyActive() && enabled)
        CreateShape(nullptr);
}

void Collider::RecreateExcluding(PhysicsBody* body)
{
    Entity* entity = GetEntity();
    // Runs with or without a shape, since AttachShape destroys the old one. The excluded body is
    // left out of the search, so the new shape lands on the next body up the hierarchy or on a
    // static actor.
    if (entity && entity->IsEffectivelyActive() && enabled)
        CreateShape(body);
}

void Collider::UpdateBodyMass()
{
    if (PhysicsBody* body = GetAttachedBody())
        body->UpdateMassProperties();
}

// ---- attachment ---------------------------------------------------------------------------------------

PhysicsBody* Collider::FindAttachedBody(PhysicsBody* excludedBody) const
{
    Entity* entity = GetEntity();
    if (!entity)
        return nullptr;
    // A body counts only if it is not the excluded one and its entity is active; an inactive body
    // is passed over and the search goes on upwards.
    auto usable = [excludedBody](Entity* e) -> PhysicsBody* {
        PhysicsBody* body = e ? e->GetComponent<PhysicsBody>() : nullptr;
        if (!body || body == excludedBody || !body->GetEntity() || !body->GetEntity()->IsEffectivelyActive())
            return nullptr;
        return body;
    };
    if (PhysicsBody* own = usable(entity))
        return own;
    Transform* transform = GetTransformComponent();
    // The nearest ancestor wins. With bodies on a parent and a grandparent, the parent's is taken;
    // with the parent's excluded, the grandparent's; with neither usable the result is null and
    // the caller makes a static actor.
    for (Transform* t = transform ? transform->GetParent() : nullptr; t; t = t->GetParent())
        if (PhysicsBody* body = usable(t->GetEntity()))
            return body;
    return nullptr;
}

void Collider::AttachShape(const ColliderGeometry& geometry, PhysicsBody* excludedBody)
{
    // A collider has one shape: a new place replaces the old one.
    DestroyShape();
    Transform* transform = GetTransformComponent();
    if (!transform)
        return;
    if (PhysicsBody* body = FindAttachedBody(excludedBody))
    {
        // The body may not have an actor yet, so it is asked to have one before the pointer is
        // read.
        body->EnsureActor(body->GetEntity()->IsEffectivelyActive());
        PhysicsActor* actor = body->GetActor();
        if (!actor)
        {
            LogMessage("The collider's body has no physics actor; the collider takes no part in physics.", 0,
                       __FILE__, kColliderNoActorLine, 1, this, GetInstanceId());
            return;
        }
        // The detection mode is used twice: modes 1 and 2 set the continuous flag on the actor,
        // and the same number picks the kind bits in the shape's filter record.
        const int32_t mode = body->GetCollisionDetection();
        actor->SetRigidBodyFlag(kPhysicsRigidBodyContinuous, mode == 1 || mode == 2);
        if (!CreateShapeOnActor(geometry, *actor, mode, !body->GetCollisionsOn()))
            return;
        // Linked only once the shape exists, so a failed creation leaves no entry in the body's
        // list.
        body->LinkCollider(bodyLink);
        Matrix4x4 local;
        // The pose is set directly, not through ApplyLocalPose, which could also wake the actor.
        // If the pose is not finite, the shape keeps the one it was created with.
        if (Transform* bodyTransform = body->GetTransformComponent())
            if (ComputeLocalPose(*bodyTransform, local))
            {
                Quaternion q;
                Matrix4x4ToQuaternion(local, q);
                shape->SetLocalPose({q, local.GetPosition()});
            }
        // Comes after the local pose, so that the recomputation finds the shape in its final
        // place.
        body->UpdateMassProperties();
        if (body->vehicleIndex != -1)
            MarkVehicleDirty(*body);
        return;
    }

    PhysicsSdk* sdk = GetSdkPhysics();
    PhysicsActor* actor = sdk ? sdk->CreateRigidStatic({Quaternion::Identity(), Vector3::Zero}) : nullptr;
    if (!actor)
    {
        LogMessage("A static physics actor could not be made for the collider; it takes no part in physics.", 0,
                   __FILE__, kColliderNoStaticActorLine, 1, this, GetInstanceId());
        return;
    }
    // Null marks the actor as the collider's own; DestroyShape relies on this to release it
    // instead of detaching from it.
    actor->userData = nullptr;
    if (!CreateShapeOnActor(geometry, *actor, 0, false))
    {
        // Without a shape nothing refers to this actor any more, and DestroyShape could not reach
        // it, so it is released here.
        actor->Release();
        return;
    }
    // The actor was made at the origin and is moved before it joins the scene, so the scene never
    // sees it in the wrong place. The call is virtual, which lets a derived class place its shape
    // differently.
    UpdateStaticPose();
    if (PhysicsScene* scene = GetSdkScene())
        scene->AddActor(*actor);
    // Has an effect only on the static path, and so comes after the shape is on its actor.
    if (Entity* entity = GetEntity())
        SetEntityMessageMask(entity->GetMessageMask());
}

PhysicsShape* Collider::CreateShapeOnActor(const ColliderGeometry& geometry, PhysicsActor& actor,
                                           int32_t detectionMode, bool collisionsOff)
{
    // An unset or unusable material falls back to the default one; without either no shape is
    // made.
    PhysicsMaterial* sdkMaterial = GetMaterialHandle();
    if (!sdkMaterial)
        sdkMaterial = GetDefaultSdkMaterial();
    if (!sdkMaterial)
        return nullptr;
    PhysicsShape* created = nullptr;
    switch (geometry.type)
    {
    case PhysicsGeometryType::Sphere: created = actor.CreateSphereShape(geometry.radius, *sdkMaterial); break;
    case PhysicsGeometryType::Box: created = actor.CreateBoxShape(geometry.halfExtents, *sdkMaterial); break;
    case PhysicsGeometryType::Capsule:
        created = actor.CreateCapsuleShape(geometry.radius, geometry.halfHeight, *sdkMaterial);
        break;
    case PhysicsGeometryType::ConvexMesh:
    case PhysicsGeometryType::TriangleMesh:
        // The cooked mesh must be of the kind asked for: a convex mesh passed as a triangle mesh
        // gives no shape.
        if (geometry.mesh && geometry.mesh->GetGeometryType() == geometry.type)
            created = actor.CreateMeshShape(*geometry.mesh, geometry.meshScale, Quaternion::Identity(), *sdkMaterial);
        break;
    case PhysicsGeometryType::HeightField:
        if (geometry.heightField)
            created = CreateHeightFieldShape(actor, *geometry.heightField, *sdkMaterial, geometry.heightFieldScales);
        break;
    default: break;
    }
    if (!created)
        return nullptr;
    shape = created;
    // The way back from an engine shape to its collider.
    shape->userData = this;
    const uint32_t flags = ComputeShapeFlags(shape->GetFlags(), isTrigger, shape->GetGeometryType(), actor.IsDynamic(),
                                             IsKinematicActor(actor));
    WriteFilterRecords(*shape, actor, detectionMode);
    shape->SetFlags(flags);
    shape->SetRestOffset(0.0f);
    shape->SetContactOffset(contactOffset);
    // WriteFilterRecords builds word 2 from nothing, so the collisions-off bit has to be merged in
    // afterwards. A dynamic body in mode 2 gets 0xC + 0x2 = 0xE, and 0x1E with collisions off.
    PhysicsFilterData data = shape->GetSimulationFilterData();
    data.word2 = collisionsOff ? (data.word2 | kFilterCollisionsOff) : (data.word2 & ~kFilterCollisionsOff);
    shape->SetSimulationFilterData(data);
    return shape;
}

uint32_t Collider::ComputeWord0(const PhysicsActor& onActor) const
{
    Entity* entity = GetEntity();
    uint32_t mask = entity ? entity->GetMessageMask() : 0;
    // The masks of the collider's entity and the body's entity are joined, so a message wanted by
    // either one sets its pair flags.
    if (const PhysicsBody* body = BodyOfActor(&onActor))
        if (Entity* bodyEntity = body->GetEntity())
            mask |= bodyEntity->GetMessageMask();
    const uint32_t layer = entity ? (entity->GetLayer() & 0xFFu) : 0;
    // The layer takes the low 8 bits and the pair flags start at bit 8: flags 0x5 and layer 9 give
    // 0x509. ApplyLayer and SetEntityMessageMask each rewrite their own part and depend on this
    // layout.
    return (PairFlagsForMessageMask(mask) << 8) | layer;
}

void Collider::WriteFilterRecords(PhysicsShape& target, PhysicsActor& onActor, int32_t detectionMode)
{
    PhysicsFilterData simulation;
    simulation.word0 = ComputeWord0(onActor);
    simulation.word1 = reinterpret_cast<uintptr_t>(this);
    simulation.word2 = detectionMode == 1 ? kFilterKindContinuous
                                          : (detectionMode == 2 ? kFilterKindContinuousDynamic : 0u);
    // Adding works like a bitwise or here, because the static and dynamic bits do not overlap the
    // continuous ones: 0x4 + 0x2 = 0x6.
    simulation.word2 += onActor.IsDynamic() ? kFilterKindDynamic : kFilterKindStatic;
    // The query record shares the layer word and the collider pointer, but carries no kind bits.
    PhysicsFilterData query;
    query.word0 = simulation.word0;
    query.word1 = simulation.word1;
    target.SetSimulationFilterData(simulation);
    target.SetQueryFilterData(query);
}

void Collider::GetWorldMatrix(const Transform& transform, Matrix4x4& out) const
{
    Vector3 position;
    Quaternion rotation;
    transform.GetWorldPose(position, rotation);
    // Position and rotation only. Scale reaches the shape through its geometry, which is why a
    // scale change calls UpdateGeometry.
    out.SetTR(position, rotation);
}

bool Collider::ComputeLocalPose(const Transform& bodyTransform, Matrix4x4& out) const
{
    Transform* transform = GetTransformComponent();
    if (!transform)
        return false;
    Matrix4x4 world;
    GetWorldMatrix(*transform, world);
    // The collider's pose as seen from the body: with no rotation, a body at x = 10 and a collider
    // at x = 12 give a local x of 2.
    out = bodyTransform.GetInverseWorldPoseMatrix() * world;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 3 || i == 7 || i == 11)
            continue;
        // One NaN or infinity rejects the whole pose. The output is already written by then, so
        // callers must go by the return value and leave the shape alone on false.
        if (!std::isfinite(out[i]))
        {
            char text[256];
            std::snprintf(text, sizeof(text),
                          "The collider of \"%s\" has a pose that is not a finite number; it keeps its last pose.",
                          GetName());
            LogMessage(text, 0, __FILE__, kColliderBadPoseLine, 1, this, GetInstanceId());
            return false;
        }
    }
    return true;
}

void Collider::ApplyLocalPose(PhysicsShape& target, PhysicsActor& onActor, const Matrix4x4& matrix)
{
    Quaternion q;
    Matrix4x4ToQuaternion(matrix, q);
    target.SetLocalPose({q, matrix.GetPosition()});
    // A sleeping body would not react to its shape having moved, so it is woken. Static and
    // kinematic actors, and actors outside a scene, are left alone.
    if (onActor.IsDynamic() && onActor.GetScene() && !IsKinematicActor(onActor))
        onActor.WakeUp();
}

void Collider::SetStaticPoseAt(const Vector3& localCentre)
{
    Transform* transform = GetTransformComponent();
    if (!shape || !transform)
        return;
    // The centre offset goes into the pose of the actor itself. This suits a static actor that
    // carries one shape; on a body's actor it would move the whole body.
    shape->GetActor()->SetGlobalPose({transform->GetWorldRotation(), transform->LocalPointToWorld(localCentre)},
                                     true);
}

void Collider::SetStaticPose()
{
    Transform* transform = GetTransformComponent();
    if (!shape || !transform)
        return;
    PhysicsPose pose;
    transform->GetWorldPose(pose.p, pose.q);
    // Moves the whole actor, so the callers in this class come here only after ruling out a body.
    shape->GetActor()->SetGlobalPose(pose, true);
}

void Collider::UpdateStaticPose()
{
    SetStaticPose();
}

void Collider::CheckAttachedBodyChanged(uint32_t flags)
{
    // Reparenting rebuilds the shape only if the search now gives a different body; a move between
    // two parents under the same body keeps it.
    if ((flags & kTransformChangedParent) && shape && FindAttachedBody(nullptr) != GetAttachedBody())
        RecreateShape();
}

void Collider::OnTransformChanged(uint32_t flags)
{
    CheckAttachedBodyChanged(flags);
    // The shape is tested again after each step that can replace it: the rebuild above and
    // UpdateGeometry below may both end without one. The actor is read only after that, since a
    // rebuild may have changed it.
    if (!shape)
        return;
    if (flags & kTransformChangedScale)
        UpdateGeometry();
    if (!shape)
        return;
    PhysicsActor* actor = shape->GetActor();
    if (PhysicsBody* body = BodyOfActor(actor))
    {
        Matrix4x4 local;
        if (Transform* bodyTransform = body->GetTransformComponent())
            if (ComputeLocalPose(*bodyTransform, local))
                ApplyLocalPose(*shape, *actor, local);
        // When a body moves together with a collider on its own entity, the local pose stays the
        // same and the mass work is skipped. A collider on a child entity, a scale change or a
        // change by the collider itself can alter the mass distribution.
        if (body->GetEntity() != GetEntity() || (flags & (kTransformChangedScale | kTransformChangedByCollider)))
            UpdateBodyMass();
        return;
    }
    UpdateStaticPose();
}

// ---- settings -----------------------------------------------------------------------------------------

void Collider::SetIsTrigger(bool value)
{
    // Stored even without a shape; CreateShapeOnActor reads the field when it makes one.
    isTrigger = value;
    if (!shape)
        return;
    PhysicsActor* actor = shape->GetActor();
    shape->SetFlags(ComputeShapeFlags(shape->GetFlags(), value, shape->GetGeometryType(), actor->IsDynamic(),
                                      IsKinematicActor(*actor)));
    // Becoming a trigger takes the shape out of the simulation, so the body's mass properties are
    // computed again.
    if (PhysicsBody* body = BodyOfActor(actor))
        body->UpdateMassProperties();
}

PhysicsMaterial* Collider::GetMaterialHandle() const
{
    if (material == 0)
        return nullptr;
    SceneObject* object = ResolveObjectRef(material, false);
    // The id may resolve to an object of another class, so the type is checked before the cast.
    // Null tells the callers to use the default material.
    if (!object || !object->GetTypeInfo()->IsDerivedFrom(SurfaceMaterial::GetClassTypeInfo()))
        return nullptr;
    return static_cast<SurfaceMaterial*>(object)->GetSdkMaterial();
}

void Collider::SetMaterial(InstanceId materialId)
{
    if (!SupportsMaterial())
    {
        char text[256];
        std::snprintf(text, sizeof(text), "%s colliders have no surface material.", GetTypeInfo()->name);
        LogMessage(text, 0, __FILE__, kColliderNoMaterialSupportLine, 1, this, GetInstanceId());
    }
    if (materialId != material)
        material = materialId;
    if (!shape)
        return;
    // The live shape takes the material without a rebuild; clearing the id or giving one that does
    // not resolve puts the default material on it.
    PhysicsMaterial* sdkMaterial = GetMaterialHandle();
    if (!sdkMaterial)
        sdkMaterial = GetDefaultSdkMaterial();
    if (sdkMaterial)
        shape->SetMaterial(*sdkMaterial);
}

void Collider::SetContactOffset(float value)
{
    if (!shape)
        return;
    // Written as a negated test so that NaN is refused along with zero and negative values.
    if (!(value > 0.0f))
    {
        LogMessage("A collider's contact offset must be greater than 0.", 0, __FILE__, kColliderBadContactOffsetLine, 1,
                   this, GetInstanceId());
        return;
    }
    contactOffset = value;
    shape->SetContactOffset(value);
}

void Collider::SetSimulationFilterBit4(bool on)
{
    if (!shape)
        return;
    PhysicsFilterData data = shape->GetSimulationFilterData();
    // Changes only the bit that CreateShapeOnActor sets from the body; the kind bits in the same
    // word are kept.
    data.word2 = on ? (data.word2 | kFilterCollisionsOff) : (data.word2 & ~kFilterCollisionsOff);
    shape->SetSimulationFilterData(data);
}

// ---- ignore lists -------------------------------------------------------------------------------------

void Collider::Refilter()
{
    if (shape)
        shape->SetSimulationFilterData(shape->GetSimulationFilterData());
}

void Collider::RemoveIgnored(Collider* other)
{
    Collider** end = ignoredColliders.begin() + ignoredColliders.size();
    // The list is sorted by pointer value. This search, the one in SetColliderPairIgnored and the
    // block search in IsIgnoring all depend on that order.
    Collider** at = std::lower_bound(ignoredColliders.begin(), end, other);
    if (at != end && *at == other)
        ignoredColliders.Erase(at, at + 1);
}

void Collider::SetColliderPairIgnored(Collider* other, bool ignore)
{
    if (other == this || !other)
        return;
    Refilter();
    Collider** end = ignoredColliders.begin() + ignoredColliders.size();
    Collider** at = std::lower_bound(ignoredColliders.begin(), end, other);
    const bool present = at != end && *at == other;
    // Inserting at the lower bound keeps the list sorted, and the presence test keeps it free of
    // duplicates. Only this collider's list changes; the entry on the other side takes a second
    // call with the two swapped.
    if (ignore && !present)
        ignoredColliders.Insert(uint32_t(at - ignoredColliders.begin()), other);
    else if (!ignore && present)
        ignoredColliders.Erase(at, at + 1);
}

void Collider::ClearIgnoredCollisions()
{
    for (Collider* other : ignoredColliders)
    {
        // Removing this collider from its own list would edit the array while the loop walks it.
        if (other == this)
            continue;
        other->Refilter();
        other->RemoveIgnored(this);
    }
    ignoredColliders.ResizeUninitialized(0);
}

// ---- records ------------------------------------------------------------------------------------------

void Collider::ApplyLayer()
{
    if (!shape)
        return;
    Entity* entity = GetEntity();
    const uint32_t layer = entity ? (entity->GetLayer() & 0xFFu) : 0;
    PhysicsFilterData simulation = shape->GetSimulationFilterData();
    // Only the low byte changes and the pair flags above it survive: 0x509 with layer 4 becomes
    // 0x504. Word 2 is also kept, because the record is read back first.
    simulation.word0 = (simulation.word0 & ~0xFFu) | layer;
    simulation.word1 = reinterpret_cast<uintptr_t>(this);
    PhysicsFilterData query = shape->GetQueryFilterData();
    query.word0 = simulation.word0;
    query.word1 = simulation.word1;
    query.word3 = 0;
    shape->SetSimulationFilterData(simulation);
    shape->SetQueryFilterData(query);
}

void Collider::SetEntityMessageMask(uint32_t mask)
{
    // On a body the pair flags come from two entities' masks together, so the mask of one alone
    // must not overwrite them.
    if (!shape || BodyOfActor(shape->GetActor()))
        return;
    const uint32_t pairFlags = PairFlagsForMessageMask(mask);
    if (mask & kMessageMaskTriggerStay)
        PromotePairsOfCollider(*this);
    PhysicsFilterData data = shape->GetSimulationFilterData();
    // Replaces bits 8 to 23 and keeps the layer and the top byte: 0x509 with pair flags 0x3
    // becomes 0x309.
    data.word0 = (data.word0 & 0xFF0000FFu) | (pairFlags << 8);
    shape->SetSimulationFilterData(data);
}

// ---- bounds and rays ----------------------------------------------------------------------------------

AABB Collider::GetShapeWorldBounds() const
{
    if (!shape)
        return AABB();
    Vector3 lo, hi;
    shape->GetWorldBounds(1.0f, lo, hi);
    // The engine gives two corners, while AABB takes a centre and half extents: corners at 2 and 6
    // on an axis become centre 4 and extent 2.
    return AABB((hi + lo) * 0.5f, (hi - lo) * 0.5f);
}

AABB Collider::GetWorldBounds() const
{
    if (shape)
        return GetShapeWorldBounds();
    Transform* transform = GetTransformComponent();
    // Without a shape the bounds shrink to a point at the entity's position, whereas
    // GetShapeWorldBounds returns a default box.
    return AABB(transform ? transform->GetWorldPosition() : Vector3::Zero, Vector3::Zero);
}

void Collider::NearestPointOnBounds(const Vector3& point, Vector3& outClosest, float& outSquaredDistance) const
{
    if (shape)
    {
        // Measures to the world-aligned box around the shape, not to its surface, so the result
        // can lie off a round or rotated shape.
        ClosestPointOnAABB(point, GetShapeWorldBounds(), outClosest, outSquaredDistance);
        return;
    }
    Transform* transform = GetTransformComponent();
    outClosest = transform ? transform->GetWorldPosition() : Vector3::Zero;
    outSquaredDistance = (outClosest - point).SqrMagnitude();
}

bool Collider::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance,
                       PhysicsRaycastHit& outHit) const
{
    if (!shape)
        return false;
    // The engine call gets the largest finite distance in place of infinity.
    if (maxDistance == std::numeric_limits<float>::infinity())
        maxDistance = FLT_MAX;
    const float length = direction.Magnitude();
    // Refuses a zero direction, which could not be normalised, and NaN as well.
    if (!(length > 0.0f))
        return false;
    PhysicsRaycastHit hit;
    // The direction is scaled to length 1, so maxDistance and the hit distance are in world units
    // whatever length the caller passed.
    const uint32_t count = shape->Raycast(origin, direction * (1.0f / length), maxDistance,
                                          kPhysicsHitPosition | kPhysicsHitNormal | kPhysicsHitDistance | kPhysicsHitUv,
                                          1, &hit);
    // A ray that starts inside the shape meets it at distance 0, which is no hit.
    if (count == 0 || !(hit.distance > 0.0f))
        return false;
    // Translates the engine's face number for the caller; shapes that report no face keep the
    // marker value. The output is written only on a hit, so after false it holds what the caller
    // had in it.
    if (hit.faceIndex != kPhysicsNoFaceIndex)
        hit.faceIndex = SourceTriangleIndex(*shape, hit.faceIndex);
    outHit = hit;
    return true;
}
