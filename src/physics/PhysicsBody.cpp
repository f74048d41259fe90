/*
 * Keeps a component's stored settings and its physics-engine actor in step. Setters record a value
 * and pass it on if an actor exists; EnsureActor makes the actor, or replaces it when the body
 * enters or leaves the scene, carrying the old actor's state across. Transform changes flow in
 * through OnTransformChanged and PushTransformToActor, while scripted moves go through
 * SetPosePart. Mass, centre of mass, inertia and axis locks meet in UpdateMassProperties, which
 * has to run after a change to any of them. Methods that need the actor return early or fall back
 * to the transform without one.
 */
#include "physics/PhysicsBody.h"

#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "physics/Collider.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsPairs.h"
#include "physics/PhysicsSweeps.h"
#include "physics/VehicleCalls.h"
#include "scene/motion/AnimationMotion.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstdio>
#include <limits>

GANNET_DEFINE_TRANSFER_ENTRIES(PhysicsBody)

namespace
{

void HandleTransformChanged(SceneObject* component, int32_t, MessageData* data)
{
    // The message value carries the change flags. Without data the flags are 0, and
    // OnTransformChanged then leaves the actor alone.
    static_cast<PhysicsBody*>(component)->OnTransformChanged(uint32_t(data ? data->value : 0));
}

void HandleAnimationMotion(SceneObject* component, int32_t, MessageData* data)
{
    // The value is the address of the sender's AnimationMotion, passed by reference so that the
    // handled mark set on it reaches the sender.
    if (data && data->value)
        static_cast<PhysicsBody*>(component)->ApplyAnimationMotion(*reinterpret_cast<AnimationMotion*>(data->value));
}

int32_t ClampIterations(int32_t value)
{
    // At least one iteration is kept: 0 and negative values become 1.
    return value < 1 ? 1 : (value > kMaximumSolverIterations ? kMaximumSolverIterations : value);
}

// A sleeping dynamic body in a scene wakes; nothing else changes.
void WakeActor(PhysicsActor* actor)
{
    // The scene is tested before the sleep state is asked for, so an actor outside a scene is
    // never queried for it.
    if (actor && actor->IsDynamic() && !(actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic) &&
        actor->GetScene() && actor->IsSleeping())
        actor->WakeUp();
}

Vector3 ZeroLockedAxes(Vector3 v, int32_t constraints, int32_t firstBit)
{
    // The lock bits of x, y and z are consecutive, so shifting the first one selects the axis.
    // With only y locked, (3, 4, 5) becomes (3, 0, 5).
    for (int axis = 0; axis < 3; ++axis)
        if (constraints & (firstBit << axis))
            v[axis] = 0.0f;
    return v;
}

bool IsZero(const Vector3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

} // namespace

uint32_t PairFlagsForMessageMask(uint32_t mask)
{
    // Bit 0 wins over bit 1, so a mask of 3 reports all touches and not just their beginning and
    // end.
    if (mask & 0x1u)
        return kPairFlagsAllTouches;
    if (mask & 0x2u)
        return kPairFlagsTouchFoundLost;
    return 0;
}

bool IsUsableRotation(const Quaternion& q)
{
    // Finiteness is tested first so that the length test below works on real numbers.
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
        return false;
    return std::fabs(std::sqrt(Dot(q, q)) - 1.0f) <= kRotationLengthTolerance;
}

PhysicsBody::PhysicsBody(MemoryCategory category, int32_t creationMode) : Component(category, creationMode)
{
    // The back pointer lets code that walks a depth list get from a link to its body. The collider
    // list must be made an empty ring before a collider is linked into it.
    depthLink.body = this;
    colliders.InitHead();
}

void PhysicsBody::InitType()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged,
                                         nullptr);
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kAnimationMotionMessage, &HandleAnimationMotion,
                                         nullptr);
}

Transform* PhysicsBody::GetTransformComponent() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// ---- settings -----------------------------------------------------------------------------------------

float PhysicsBody::ClampMass(float value, const PhysicsBody* context)
{
    if (!std::isfinite(value))
    {
        // The limits are compared with, so NaN would pass them and spread into
        // every body it touches.
        LogMessage("A body's mass must be a finite number; the smallest mass is used.", 0, __FILE__,
                   kBodyBadMassLine, 1, context, context ? context->GetInstanceId() : 0);
        // Infinity ends up here too, so an infinite mass becomes the smallest one, not the
        // largest.
        return kBodyMassBelowMinimum;
    }
    // The replacement values are constants of their own, separate from the limits that are
    // compared with.
    if (value < kMinimumBodyMass)
        return kBodyMassBelowMinimum;
    if (value > kMaximumBodyMass)
        return kBodyMassAboveMaximum;
    return value;
}

void PhysicsBody::ApplyMassToActor()
{
    // The clamped value is stored before anything else, because UpdateMassProperties and the force
    // conversion read the field and not the argument of SetMass.
    mass = ClampMass(mass, this);
    if (!actor)
        return;
    // With automatic inertia the tensor depends on the mass, so both are recomputed together. With
    // a tensor set by hand only the mass changes.
    if (automaticInertia)
        UpdateMassProperties();
    else
        actor->SetMass(mass);
    MarkVehicleMass(*this);
}

void PhysicsBody::ApplyDamping()
{
    if (!actor)
        return;
    actor->SetLinearDamping(linearDamping);
    actor->SetAngularDamping(angularDamping);
}

void PhysicsBody::ApplyGravityFlag()
{
    if (actor)
        actor->SetActorFlag(kPhysicsActorDisableGravity, !useGravity);
}

void PhysicsBody::SetMass(float value)
{
    mass = value;
    ApplyMassToActor();
}

void PhysicsBody::SetCenterOfMass(const Vector3& local)
{
    if (actor)
    {
        // The pose is read first because only its position is replaced; its rotation orients the
        // inertia tensor and has to survive. Writing it before UpdateMassProperties lets that
        // method pick up the new centre as the one to keep.
        PhysicsPose pose = actor->GetCMassLocalPose();
        pose.p = local;
        actor->SetCMassLocalPose(pose);
    }
    automaticCenterOfMass = false;
    UpdateMassProperties();
    MarkVehicleMass(*this);
}

void PhysicsBody::ResetCenterOfMass()
{
    automaticCenterOfMass = true;
    UpdateMassProperties();
}

void PhysicsBody::ResetInertiaTensor()
{
    automaticInertia = true;
    UpdateMassProperties();
}

void PhysicsBody::SetUseGravity(bool value)
{
    if (actor)
    {
        // Must be asked before the flag changes: a body resting without gravity has to wake, or it
        // would go on sleeping in mid-air once gravity is on.
        if (value && !IsGravityEnabled())
            WakeActor(actor);
        actor->SetActorFlag(kPhysicsActorDisableGravity, !value);
    }
    useGravity = value;
}

bool PhysicsBody::IsGravityEnabled() const
{
    return actor && !(actor->GetActorFlags() & kPhysicsActorDisableGravity);
}

void PhysicsBody::SetConstraints(int32_t value)
{
    if (value == constraints)
        return;
    // True when at least one lock is lifted, since the body may now be able to move. Going from
    // locks 6 to 4 frees bit 2 and wakes it; going from 4 to 6 only adds a lock and lets it sleep.
    if (constraints & ~value)
        WakeActor(actor);
    constraints = value;
    UpdateMassProperties();
}

void PhysicsBody::SetFreezeRotation(bool value)
{
    SetConstraints(value ? (constraints | kLockRotationAll) : (constraints & ~kLockRotationAll));
}

void PhysicsBody::SetCollisionDetection(int32_t value)
{
    // Compared with the applied copy, not the stored setting. Loading can write the setting
    // directly, and passing that same value in afterwards still has to remake the shapes.
    if (value == appliedCollisionDetection)
        return;
    collisionDetection = value;
    appliedCollisionDetection = value;
    RecreateAttachedShapes();
}

void PhysicsBody::SetCollisionsOn(bool value)
{
    // As with the detection mode, the applied copy tells whether the attached shapes already
    // reflect the value.
    if (value == appliedCollisionsOn)
        return;
    collisionsOn = value;
    appliedCollisionsOn = value;
    RecreateAttachedShapes();
}

void PhysicsBody::SetInterpolation(uint8_t value)
{
    interpolation = value;
    UpdateInterpolationRegistration();
}

void PhysicsBody::SetSolverIterationCount(int32_t value)
{
    if (!actor)
        return;
    uint32_t position, velocity;
    // The engine sets both counts in one call, so the other one is read back and passed through
    // unchanged.
    actor->GetSolverIterationCounts(position, velocity);
    actor->SetSolverIterationCounts(uint32_t(ClampIterations(value)), velocity);
}

void PhysicsBody::SetSolverVelocityIterationCount(int32_t value)
{
    if (!actor)
        return;
    uint32_t position, velocity;
    actor->GetSolverIterationCounts(position, velocity);
    actor->SetSolverIterationCounts(position, uint32_t(ClampIterations(value)));
}

Vector3 PhysicsBody::GetWorldCenterOfMass() const
{
    if (!actor)
    {
        Transform* transform = GetTransformComponent();
        return transform ? transform->GetWorldPosition() : Vector3::Zero;
    }
    const PhysicsPose pose = actor->GetGlobalPose();
    // The centre of mass is stored in the actor's frame, so it is rotated and then offset by the
    // actor's position.
    return pose.p + RotateVectorByQuaternion(pose.q, actor->GetCMassLocalPose().p);
}

void PhysicsBody::RecreateAttachedShapes()
{
    // The colliders are gathered before the first shape is remade, because RecreateShape changes
    // the very shape list being walked.
    DynamicArray<Collider*> attached(MemoryCategory::Temporary);
    CollectAttachedColliders(attached);
    for (Collider* collider : attached)
        collider->RecreateShape();
}

void PhysicsBody::CollectAttachedColliders(DynamicArray<Collider*>& out) const
{
    if (!actor)
        return;
    PhysicsShape* batch[8];
    const uint32_t count = actor->GetShapeCount();
    // Shapes are fetched in groups of 8 into a stack array: 20 shapes take three rounds of 8, 8
    // and 4. Shapes without user data belong to no collider and are left out.
    for (uint32_t start = 0; start < count; start += 8)
    {
        const uint32_t got = actor->GetShapes(batch, 8, start);
        for (uint32_t i = 0; i < got; ++i)
            if (batch[i]->userData)
                out.PushBack(static_cast<Collider*>(batch[i]->userData));
    }
}

void PhysicsBody::LinkCollider(ListNode& colliderLink)
{
    ListNode::InsertBefore(&colliders, &colliderLink);
}

// ---- actor life cycle ---------------------------------------------------------------------------------

void PhysicsBody::EnsureActor(bool addToScene)
{
    // Scene membership is part of the match. A body that enters or leaves the scene gets a new
    // actor rather than having its old one moved.
    if (actor && inScene == addToScene)
        return;
    PhysicsSdk* sdk = GetSdkPhysics();
    if (!sdk)
        return;
    // Created before the old actor is touched, so a failure here leaves the body with what it had.
    PhysicsActor* created = sdk->CreateRigidDynamic({Quaternion::Identity(), Vector3::Zero});
    if (!created)
        return;
    const PhysicsSettingValues settings = GetPhysicsSettingValues();
    created->SetSolverIterationCounts(uint32_t(ClampIterations(settings.solverIterationCount)),
                                      uint32_t(ClampIterations(settings.solverVelocityIterationCount)));
    created->SetSleepThreshold(settings.sleepThreshold);
    created->userData = this;

    if (PhysicsActor* old = actor)
    {
        // Everything the fields do not hold is read now, because DestroyActor releases the old
        // actor.
        const PhysicsPose massPose = old->GetCMassLocalPose();
        const Vector3 inertia = old->GetMassSpaceInertiaTensor();
        const Vector3 linear = old->GetLinearVelocity();
        const Vector3 angular = old->GetAngularVelocity();
        uint32_t positionIterations, velocityIterations;
        old->GetSolverIterationCounts(positionIterations, velocityIterations);
        const float sleep = old->GetSleepThreshold();
        const float maxAngular = old->GetMaxAngularVelocity();
        const float ccdAdvance = old->GetMinCcdAdvanceCoefficient();
        DestroyActor(true);
        // DestroyActor has cleared both members, so they are set again before the setters below,
        // which work on whatever actor points to.
        inScene = addToScene;
        actor = created;
        // Only a tensor set by hand is carried over, together with the rotation of its frame. An
        // automatic one is worked out again when SetMass reaches UpdateMassProperties.
        if (!automaticInertia)
        {
            actor->SetCMassLocalPose({massPose.q, actor->GetCMassLocalPose().p});
            actor->SetMassSpaceInertiaTensor(inertia);
        }
        if (!automaticCenterOfMass)
            SetCenterOfMass(massPose.p);
        // Velocity along or about a locked axis is dropped, so the new actor does not begin by
        // drifting against its locks.
        actor->SetLinearVelocity(ZeroLockedAxes(linear, constraints, kLockPositionX), true);
        actor->SetAngularVelocity(ZeroLockedAxes(angular, constraints, kLockRotationX), true);
        actor->SetSolverIterationCounts(uint32_t(ClampIterations(int32_t(positionIterations))),
                                        uint32_t(ClampIterations(int32_t(velocityIterations))));
        actor->SetSleepThreshold(sleep);
        actor->SetMaxAngularVelocity(maxAngular);
        actor->SetMinCcdAdvanceCoefficient(ccdAdvance);
        // The new actor has not been given the kinematic flag yet, so SetKinematic sees a
        // difference and does its full work when the body is kinematic.
        SetKinematic(isKinematic);
        SetMass(mass);
        ApplyDamping();
        ApplyGravityFlag();
    }
    else
    {
        inScene = addToScene;
        actor = created;
        actor->SetMassSpaceInertiaTensor(Vector3(1.0f, 1.0f, 1.0f));
        actor->SetMass(mass);
        ApplyDamping();
        ApplyGravityFlag();
        actor->SetRigidBodyFlag(kPhysicsRigidBodyKinematic, isKinematic);
    }

    if (addToScene)
    {
        if (PhysicsScene* scene = GetSdkScene())
            scene->AddActor(*actor);
        // Read from the entity at this point because the mask may have changed while the body was
        // out of the scene.
        if (Entity* entity = GetEntity())
            SetEntityMessageMask(entity->GetMessageMask());
    }
    UpdateInterpolationRegistration();
}

void PhysicsBody::DestroyActor(bool reattachColliders)
{
    if (!actor)
        return;
    // The colliders are known only through the actor's shapes, so they are collected while it
    // still exists. Each one then lets go of its shape before Release, or it would keep a pointer
    // to a shape that is gone.
    DynamicArray<Collider*> attached(MemoryCategory::Temporary);
    CollectAttachedColliders(attached);
    for (Collider* collider : attached)
        collider->ForgetShape();
    DetachVehicleWheels(*this, attached);
    if (inScene)
        if (PhysicsScene* scene = actor->GetScene())
            scene->RemoveActor(*actor, true);
    actor->Release();
    actor = nullptr;
    inScene = false;
    // Runs only after the actor pointer is null and the body counts as out of the scene. Each
    // collider then looks for a place with this body excluded.
    if (reattachColliders)
        for (Collider* collider : attached)
            collider->RecreateExcluding(this);
    // The node is owned by the body and points back to it, so it leaves the manager's list before
    // it is deleted.
    if (interpolationNode)
    {
        interpolationNode->Unlink();
        delete interpolationNode;
        interpolationNode = nullptr;
    }
    // No shapes are left that could carry an older setting, so the applied copies catch up with
    // the stored ones.
    appliedCollisionDetection = collisionDetection;
    appliedCollisionsOn = collisionsOn;
    depthLink.Unlink();
}

void PhysicsBody::DestroyAndClear()
{
    DestroyActor(false);
    // Each pass unlinks the first node, so the loop reads the head afresh instead of stepping from
    // a node that has just been taken out.
    while (!colliders.IsEmptyList())
        colliders.next->Unlink();
}

void PhysicsBody::AboutToDestroy()
{
    DestroyAndClear();
    // The entity, its transform and its state are read before the base class runs, since the
    // message below is sent after the body has left the entity.
    Entity* entity = GetEntity();
    Transform* transform = GetTransformComponent();
    const bool entityStays = entity && !(entity->GetActivationState() & kBeingDestroyed);
    Super::AboutToDestroy();
    // The colliders that were on the actor find their place again (a body
    // further up, or static), now that this body is off the entity; when the
    // entity goes too, they go with it.
    if (entityStays && transform)
    {
        MessageData data;
        transform->SendMessageToSubtree(kBodyChangedMessage, data);
    }
}

void PhysicsBody::Deactivate(int32_t mode)
{
    // Pairs are dropped while the actor that takes part in them still exists. In mode 2 that actor
    // is kept; otherwise one outside the scene takes its place and holds the velocities and mass
    // data for the next activation.
    DropPairsOfBody(*this);
    if (mode != 2)
        EnsureActor(false);
    depthLink.Unlink();
}

void PhysicsBody::LinkIntoDepthList()
{
    // Unlinking first makes a repeated call move the body to its current depth, and a body outside
    // the scene ends up in no list.
    depthLink.Unlink();
    if (!inScene)
        return;
    PhysicsManager* manager = GetPhysicsManager();
    Transform* transform = GetTransformComponent();
    if (!manager || !transform)
        return;
    int32_t depth = transform->GetDepth();
    // Depths up to kBodyDepthListCount - 2 have a list each. The last list is shared by everything
    // deeper, which is why order is lost there.
    if (depth > kBodyDepthListCount - 2)
    {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "The body of \"%s\" is %d levels deep; bodies deeper than %d levels are written back in no "
                      "particular order.",
                      GetName(), depth, kBodyDepthListCount - 2);
        LogMessage(text, 0, __FILE__, kBodyTooDeepLine, 1, this, GetInstanceId());
        depth = kBodyDepthListCount - 1;
    }
    ListNode::InsertBefore(&manager->bodiesByDepth[depth], &depthLink);
}

void PhysicsBody::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Entity* entity = GetEntity();
    const bool active = entity && entity->IsEffectivelyActive();
    // Comes first because the setters below reach the engine only through an actor. An inactive
    // entity still gets one, outside the scene.
    EnsureActor(active);
    if (!(mode & 1))
    {
        // Each setter is given its own field: loading wrote the fields directly, and this carries
        // them to the actor and clamps the mass.
        SetKinematic(isKinematic);
        SetMass(mass);
        ApplyDamping();
        ApplyGravityFlag();
        SetCollisionDetection(collisionDetection);
        SetCollisionsOn(collisionsOn);
    }
    UpdateInterpolationRegistration();
    // Placed after the kinematic state is settled, because the pose is pushed differently for
    // kinematic bodies.
    if (active)
        PushTransformToActor();
    if (!isKinematic)
        bodyFlags &= ~kBodyFollowsTransform;
    if (mode & 8)
        if (Transform* transform = GetTransformComponent())
        {
            MessageData data;
            transform->SendMessageToSubtree(kBodyChangedMessage, data);
        }
    // Last, since it depends on inScene, which EnsureActor has decided above.
    LinkIntoDepthList();
}

void PhysicsBody::Reset()
{
    Super::Reset();
    mass = 1.0f;
    // With an actor, the defaults go through the setters so that the engine takes them over as
    // well.
    if (actor)
    {
        SetMass(mass);
        angularDamping = kDefaultAngularDamping;
        linearDamping = 0.0f;
        ApplyDamping();
        if (constraints != 0)
        {
            WakeActor(actor);
            constraints = 0;
            UpdateMassProperties();
        }
        SetKinematic(false);
        SetUseGravity(true);
        SetCollisionDetection(0);
        interpolation = 0;
        return;
    }
    // Without an actor the fields are enough. The applied copies are set too, so that later setter
    // calls compare with the defaults.
    linearDamping = 0.0f;
    angularDamping = kDefaultAngularDamping;
    constraints = 0;
    isKinematic = false;
    useGravity = true;
    collisionDetection = 0;
    appliedCollisionDetection = 0;
    collisionsOn = true;
    appliedCollisionsOn = true;
    interpolation = 0;
}

void PhysicsBody::UpdateInterpolationRegistration()
{
    PhysicsManager* manager = GetPhysicsManager();
    // After this call a node exists only if interpolation is on, the body is in the scene and
    // there is a manager. An existing node is reused, so its stored state survives a repeated
    // call.
    if (interpolation != 0 && inScene && manager)
    {
        if (!interpolationNode)
        {
            interpolationNode = new InterpolationNode();
            interpolationNode->body = this;
            interpolationNode->previousRotation = Quaternion::Identity();
        }
        ListNode::InsertBefore(&manager->interpolatedBodies, interpolationNode);
        return;
    }
    if (interpolationNode)
    {
        interpolationNode->Unlink();
        delete interpolationNode;
        interpolationNode = nullptr;
    }
}

// ---- mass properties ----------------------------------------------------------------------------------

void PhysicsBody::UpdateMassProperties()
{
    if (!actor)
        return;
    // A kinematic body is moved by its targets and not by forces, so only the mass is kept current
    // and the shapes are not measured.
    if (isKinematic)
    {
        actor->SetMass(mass);
        return;
    }
    // With both the centre and the tensor set by hand there is nothing to derive from the shapes.
    if (!automaticInertia && !automaticCenterOfMass)
    {
        MarkVehicleMass(*this);
        return;
    }
    // Trigger shapes do not count towards mass. The search stops after the first group of 8 that
    // holds another kind of shape.
    bool simulates = false;
    PhysicsShape* batch[8];
    const uint32_t count = actor->GetShapeCount();
    for (uint32_t start = 0; start < count && !simulates; start += 8)
    {
        const uint32_t got = actor->GetShapes(batch, 8, start);
        for (uint32_t i = 0; i < got; ++i)
            if (!(batch[i]->GetFlags() & kPhysicsShapeTrigger))
                simulates = true;
    }
    if (!simulates)
    {
        if (automaticCenterOfMass)
            actor->SetCMassLocalPose({actor->GetCMassLocalPose().q, Vector3::Zero});
        if (automaticInertia)
        {
            actor->SetMass(mass);
            actor->SetMassSpaceInertiaTensor(kShapelessBodyInertia);
            if (constraints != 0)
                ApplyConstraints();
        }
        MarkVehicleMass(*this);
        return;
    }
    // Saved because the next engine call overwrites both the mass frame and the tensor, whichever
    // of them was set by hand.
    const PhysicsPose keptPose = actor->GetCMassLocalPose();
    const Vector3 keptInertia = actor->GetMassSpaceInertiaTensor();
    // A null centre lets the engine find it from the shapes; otherwise the kept one is used for
    // the computation.
    actor->SetMassAndUpdateInertia(mass, automaticCenterOfMass ? nullptr : &keptPose.p);
    if (!automaticInertia)
    {
        // The hand-set tensor is meaningful only in its own frame, so its rotation is restored
        // with it, while the centre just settled stays.
        actor->SetCMassLocalPose({keptPose.q, actor->GetCMassLocalPose().p});
        actor->SetMassSpaceInertiaTensor(keptInertia);
    }
    MarkVehicleMass(*this);
    // Recomputing the tensor fills in the components that rotation locks had zeroed, so the locks
    // are applied again.
    if (constraints != 0)
        ApplyConstraints();
}

void PhysicsBody::ApplyConstraints()
{
    Transform* transform = GetTransformComponent();
    if (!actor || !transform)
        return;
    const PhysicsPose massPose = actor->GetCMassLocalPose();
    Vector3 transformPosition;
    Quaternion transformRotation;
    transform->GetWorldPose(transformPosition, transformRotation);
    const PhysicsPose pose = actor->GetGlobalPose();
    // Locks act on the centre of mass. This is where the actor has it now; the next value is where
    // the transform would put it.
    Vector3 centre = pose.p + RotateVectorByQuaternion(pose.q, massPose.p);
    const Vector3 implied = transformPosition + RotateVectorByQuaternion(transformRotation, massPose.p);
    const bool kinematic = actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic;

    Vector3 velocity = actor->GetLinearVelocity();
    for (int axis = 0; axis < 3; ++axis)
        if (constraints & (kLockPositionX << axis))
        {
            // A locked axis goes back to the transform's value. With no rotation and the transform
            // at x = 2, an actor that drifted to 2.5 returns to x = 2 if x is locked, while y and
            // z keep the actor's values.
            centre[axis] = implied[axis];
            velocity[axis] = 0.0f;
        }
    if (!kinematic)
        actor->SetLinearVelocity(velocity, false);

    if (constraints & kLockRotationAll)
    {
        // A rotation lock is expressed as zero inertia about that axis. The tensor is diagonal in
        // the mass frame, so the angular velocity is turned into that frame, cleared there and
        // turned back. The locked axes are therefore those of the mass frame, not of the world.
        Vector3 inertia = actor->GetMassSpaceInertiaTensor();
        const Quaternion massFrame = pose.q * massPose.q;
        Vector3 angular = RotateVectorByQuaternion(Conjugate(massFrame), actor->GetAngularVelocity());
        bool changed = false;
        // A component that is already zero has been locked before, so a repeated call does not
        // write the tensor or velocity again.
        for (int axis = 0; axis < 3; ++axis)
            if ((constraints & (kLockRotationX << axis)) && inertia[axis] > 0.0f)
            {
                inertia[axis] = 0.0f;
                angular[axis] = 0.0f;
                changed = true;
            }
        if (changed)
        {
            actor->SetMassSpaceInertiaTensor(inertia);
            if (!kinematic)
                actor->SetAngularVelocity(RotateVectorByQuaternion(massFrame, angular), true);
        }
    }
    // Turns the corrected centre back into an actor position by taking off the rotated offset.
    // Rotation is left as it was.
    actor->SetGlobalPose({pose.q, centre - RotateVectorByQuaternion(pose.q, massPose.p)}, false);
}

// ---- kinematic state and poses ------------------------------------------------------------------------

void PhysicsBody::SetKinematic(bool value)
{
    isKinematic = value;
    if (!actor)
        return;
    // Compared with the actor's own flag, since the field may already hold the new value after
    // loading or when a new actor is being set up.
    const bool current = actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic;
    if (current == value)
        return;
    // The colliders are copied out first, so the loops that remake shapes do not depend on the
    // links staying as they are.
    DynamicArray<Collider*> list(MemoryCategory::Temporary);
    for (ListNode* node = colliders.next; node != &colliders; node = node->next)
        list.PushBack(static_cast<ColliderLink*>(node)->collider);
    // A shape's simulation flag depends on the actor's kind: shapes are made
    // again while the actor is dynamic, on either side of the change.
    if (!value)
    {
        if (inScene)
            for (Collider* collider : list)
                collider->RecreateShape();
        actor->SetRigidBodyFlag(kPhysicsRigidBodyKinematic, false);
    }
    else
    {
        actor->SetRigidBodyFlag(kPhysicsRigidBodyKinematic, true);
        if (inScene)
            for (Collider* collider : list)
                collider->RecreateShape();
    }
    UpdateInterpolationRegistration();
    UpdateMassProperties();
    bodyFlags &= ~kBodyFollowsTransform;
    // The field is read back from the actor, so it reports the state the engine really holds.
    isKinematic = actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic;
    if (!isKinematic)
        WakeActor(actor);
}

void PhysicsBody::PushTransformToActor()
{
    Transform* transform = GetTransformComponent();
    if (!actor || !transform)
        return;
    PhysicsPose pose;
    transform->GetWorldPose(pose.p, pose.q);
    // A kinematic actor in a scene gets the pose as its target as well; otherwise an older target
    // could pull it away from the pose set below.
    if (actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic)
    {
        if (inScene)
            actor->SetKinematicTarget(pose);
        bodyFlags |= kBodyFollowsTransform;
    }
    actor->SetGlobalPose(pose, true);
}

void PhysicsBody::OnTransformChanged(uint32_t flags)
{
    Transform* transform = GetTransformComponent();
    if (!actor || !transform)
        return;
    const bool kinematic = actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic;
    const PhysicsManager* manager = GetPhysicsManager();
    // While transform messages are switched off, an awake dynamic body ignores them. Kinematic and
    // sleeping bodies still follow the transform.
    if (manager && !manager->transformMessagesEnabled && !kinematic && !actor->IsSleeping())
        return;
    PhysicsPose fromTransform;
    transform->GetWorldPose(fromTransform.p, fromTransform.q);
    const PhysicsPose current = actor->GetGlobalPose();
    bool takePosition, takeRotation;
    // A change of scale, or of both low flag bits, takes the whole pose. A single change takes
    // just its own part, and the other part stays as the simulation has it, not as the transform
    // last saw it.
    if ((flags & 3u) == 3u || (flags & kTransformChangedScale))
        takePosition = takeRotation = true;
    else if (flags & kTransformChangedRotation)
    {
        takePosition = false;
        takeRotation = true;
    }
    else if (flags & kTransformChangedPosition)
    {
        takePosition = true;
        takeRotation = false;
    }
    else
        return;
    const PhysicsPose pose = {takeRotation ? fromTransform.q : current.q, takePosition ? fromTransform.p : current.p};
    if (kinematic)
    {
        // A smooth move skips the jump and only sets the target below, so the engine carries the
        // body there in its next step.
        if (!(flags & kTransformChangedSmoothMove))
            actor->SetGlobalPose(pose, true);
        if (inScene)
        {
            // The change is merged into a pending target, so a rotation-only change does not
            // cancel a position target set earlier. Without one, the pose read before the jump
            // above is the starting point.
            PhysicsPose target;
            if (!actor->GetKinematicTarget(target))
                target = current;
            if (takeRotation)
                target.q = fromTransform.q;
            if (takePosition)
                target.p = fromTransform.p;
            actor->SetKinematicTarget(target);
        }
        bodyFlags |= kBodyFollowsTransform;
        return;
    }
    actor->SetGlobalPose(pose, true);
    // The body has jumped, so the node is told to skip interpolation instead of blending across
    // the gap.
    if (interpolationNode)
        interpolationNode->skipInterpolation = true;
}

void PhysicsBody::SetPosePart(const Vector3* position, const Quaternion* rotation, bool teleport)
{
    if (!actor)
        return;
    // Starting from the current pose lets a null position or rotation mean that this part stays
    // unchanged.
    PhysicsPose pose = actor->GetGlobalPose();
    if (position)
        pose.p = *position;
    if (rotation)
        pose.q = *rotation;
    if (actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic)
    {
        if (inScene)
        {
            PhysicsPose target;
            if (!actor->GetKinematicTarget(target))
                target = actor->GetGlobalPose();
            if (position)
                target.p = *position;
            if (rotation)
                target.q = *rotation;
            actor->SetKinematicTarget(target);
        }
        // The pose now comes from the body's caller, so the mark that it follows the transform is
        // taken off. PushTransformToActor and OnTransformChanged set it again.
        bodyFlags &= ~kBodyFollowsTransform;
        // A move leaves the kinematic actor where it is and lets the target carry it; a teleport
        // goes on to write the pose at once.
        if (!teleport)
            return;
    }
    else if (teleport && interpolationNode)
        interpolationNode->skipInterpolation = true;
    actor->SetGlobalPose(pose, true);
}

void PhysicsBody::SetPosition(const Vector3& position)
{
    SetPosePart(&position, nullptr, true);
}

void PhysicsBody::SetRotationPart(const Quaternion& rotation, bool teleport)
{
    // Refused here, before the actor is touched, so a bad rotation leaves the pose and the pending
    // target unchanged.
    if (!IsUsableRotation(rotation))
    {
        LogMessage("A body's rotation must be a finite quaternion of length 1.", 0, __FILE__, kBodyBadRotationLine, 1,
                   this, GetInstanceId());
        return;
    }
    SetPosePart(nullptr, &rotation, teleport);
}

void PhysicsBody::SetRotation(const Quaternion& rotation)
{
    SetRotationPart(rotation, true);
}

void PhysicsBody::MoveToPosition(const Vector3& position)
{
    SetPosePart(&position, nullptr, false);
}

void PhysicsBody::MoveToRotation(const Quaternion& rotation)
{
    SetRotationPart(rotation, false);
}

void PhysicsBody::ApplyAnimationMotion(AnimationMotion& motion)
{
    // A motion is consumed once: whoever applies it first sets handled, and later receivers leave
    // it alone.
    if (!actor || motion.handled)
        return;
    if (actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic)
    {
        SetPosition(actor->GetGlobalPose().p + motion.deltaPosition);
        SetRotation(motion.targetRotation);
    }
    else
    {
        const Quaternion rotation = actor->GetGlobalPose().q;
        // Velocities are compared in the body's own frame, so the y that is blended below is the
        // body's up axis and not the world's.
        const Quaternion inverse = Conjugate(rotation);
        const Vector3 current = RotateVectorByQuaternion(inverse, actor->GetLinearVelocity());
        const TimeManager* time = GetTimeManager();
        const float inverseDelta = time ? time->GetActiveClock().inverseDelta : 1.0f;
        // The motion is a displacement, so the inverse time step makes it a velocity: 0.1 units at
        // an inverse step of 50 gives 5 units per second.
        Vector3 desired = RotateVectorByQuaternion(inverse, motion.deltaPosition * inverseDelta);
        const float weight = motion.gravityWeight;
        // Weight 0 takes the animation's vertical speed and weight 1 keeps the simulated one. With
        // weight 0.25, a desired 4 and a current -2 give 3 - 0.5 = 2.5.
        desired.y = (1.0f - weight) * desired.y + weight * current.y;
        if (IsGravityEnabled())
        {
            const PhysicsManager* manager = GetPhysicsManager();
            const Vector3 gravity = manager ? manager->GetGravity() : Vector3(0.0f, kDefaultGravityY, 0.0f);
            AddForce(gravity * -(1.0f - weight), kForceModeForce);
        }
        actor->SetLinearVelocity(RotateVectorByQuaternion(rotation, desired), true);
        MoveToRotation(motion.targetRotation);
    }
    motion.handled = 1;
}

void PhysicsBody::SetEntityMessageMask(uint32_t mask)
{
    if (!actor)
        return;
    const uint32_t pairFlags = PairFlagsForMessageMask(mask);
    if (mask & kMessageMaskTriggerStay)
        PromotePairsOfBody(*this);
    PhysicsShape* batch[8];
    const uint32_t count = actor->GetShapeCount();
    for (uint32_t start = 0; start < count; start += 8)
    {
        const uint32_t got = actor->GetShapes(batch, 8, start);
        for (uint32_t i = 0; i < got; ++i)
        {
            // The data is read, changed and written back so that its other words survive. Pair
            // flags start at bit 8 of word0 and the low byte is kept: 0x1203 with pair flags 5
            // becomes 0x0503.
            PhysicsFilterData data = batch[i]->GetSimulationFilterData();
            data.word0 = (data.word0 & 0xFFu) | (pairFlags << 8);
            batch[i]->SetSimulationFilterData(data);
        }
    }
}

uint32_t PhysicsBody::GetSweepLayerMask() const
{
    const Entity* entity = GetEntity();
    const PhysicsManager* manager = GetPhysicsManager();
    const uint32_t layer = entity ? entity->GetLayer() : 0;
    // If the layer or its mask cannot be found, the fallback has every bit set but bit 2, so the
    // sweep meets all layers except layer 2.
    if (layer > 31 || !manager || manager->layerCollisionMasks.size() <= layer)
        return 0xFFFFFFFBu;
    return manager->layerCollisionMasks[layer];
}

bool PhysicsBody::SweepSingle(const Vector3& direction, float distance, int32_t triggerMode, QueryHit* outHit)
{
    return SweepBodySingle(*this, direction, distance, GetSweepLayerMask(), triggerMode, outHit);
}

int32_t PhysicsBody::SweepMulti(const Vector3& direction, float distance, int32_t triggerMode, QueryHit* outHits,
                                int32_t capacity)
{
    return SweepBodyMulti(*this, direction, distance, GetSweepLayerMask(), triggerMode, outHits, capacity);
}

void PhysicsBody::WakeUp()
{
    WakeActor(actor);
}

// ---- forces -------------------------------------------------------------------------------------------

bool PhysicsBody::CanTakeForces(const Vector3& v) const
{
    // A zero vector is refused as well, because the force calls pass true for waking and would
    // otherwise wake a body for nothing.
    return actor && inScene && actor->GetScene() && !IsZero(v) &&
           !(actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic);
}

int32_t PhysicsBody::SdkForceMode(int32_t mode)
{
    switch (mode)
    {
    case kForceModeImpulse: return kPhysicsImpulse;
    case kForceModeVelocityChange: return kPhysicsVelocityChange;
    case kForceModeAcceleration: return kPhysicsAcceleration;
    default: return kPhysicsForce;
    }
}

Vector3 PhysicsBody::MassConverted(const Vector3& v, int32_t mode) const
{
    // Multiplying by the mass here goes together with MassConvertedMode. For a mass of 2, a
    // velocity change of 3 becomes an impulse of 6 and an acceleration of 5 a force of 10; using
    // one without the other would count the mass twice or not at all.
    return (mode == kForceModeVelocityChange || mode == kForceModeAcceleration) ? v * mass : v;
}

namespace
{

// Velocity change becomes an impulse and acceleration a force once the mass is in.
int32_t MassConvertedMode(int32_t mode)
{
    return (mode == kForceModeImpulse || mode == kForceModeVelocityChange) ? kPhysicsImpulse : kPhysicsForce;
}

} // namespace

void PhysicsBody::AddForce(const Vector3& force, int32_t mode)
{
    if (!CanTakeForces(force))
        return;
    actor->AddForce(MassConverted(force, mode), MassConvertedMode(mode), true);
}

void PhysicsBody::AddLocalForce(const Vector3& force, int32_t mode)
{
    if (!CanTakeForces(force))
        return;
    // Only the rotation is applied, as a force is a direction and does not depend on the body's
    // position.
    const Vector3 world = RotateVectorByQuaternion(actor->GetGlobalPose().q, MassConverted(force, mode));
    actor->AddForce(world, MassConvertedMode(mode), true);
}

void PhysicsBody::AddTorque(const Vector3& torque, int32_t mode)
{
    if (!CanTakeForces(torque))
        return;
    // Torque keeps its mode and is not multiplied by the mass: angular response depends on the
    // inertia tensor, which the engine applies itself.
    actor->AddTorque(torque, SdkForceMode(mode), true);
}

void PhysicsBody::AddLocalTorque(const Vector3& torque, int32_t mode)
{
    if (!CanTakeForces(torque))
        return;
    actor->AddTorque(RotateVectorByQuaternion(actor->GetGlobalPose().q, torque), SdkForceMode(mode), true);
}

void PhysicsBody::AddForceAtPoint(const Vector3& force, const Vector3& position, int32_t mode)
{
    if (!CanTakeForces(force))
        return;
    const Vector3 converted = MassConverted(force, mode);
    const int32_t sdkMode = MassConvertedMode(mode);
    // A force off the centre of mass equals the same force at the centre plus a torque of arm
    // cross force. A force of (0, 0, 10) at an arm of (1, 0, 0) adds the torque (0, -10, 0).
    const Vector3 arm = position - GetWorldCenterOfMass();
    actor->AddForce(converted, sdkMode, true);
    actor->AddTorque(Cross(arm, converted), sdkMode, true);
}

void PhysicsBody::NearestPointOnBounds(const Vector3& position, Vector3& outPoint, float& outSquaredDistance) const
{
    const uint32_t count = actor ? actor->GetShapeCount() : 0;
    // Without shapes the centre of mass stands in for the bounds, so callers still get a point and
    // a distance.
    if (count == 0)
    {
        outPoint = GetWorldCenterOfMass();
        outSquaredDistance = (outPoint - position).SqrMagnitude();
        return;
    }
    // Starting at infinity lets the first shape with a finite distance replace the fallback point.
    outSquaredDistance = std::numeric_limits<float>::infinity();
    outPoint = GetWorldCenterOfMass();
    PhysicsShape* batch[8];
    for (uint32_t start = 0; start < count; start += 8)
    {
        const uint32_t got = actor->GetShapes(batch, 8, start);
        for (uint32_t i = 0; i < got; ++i)
        {
            Vector3 lo, hi;
            batch[i]->GetWorldBounds(1.0f, lo, hi);
            Vector3 closest;
            float distance;
            // The box is given as centre and half size: corners (0, 0, 0) and (2, 4, 2) give
            // centre (1, 2, 1) and half size (1, 2, 1). The distance that comes back is squared,
            // like the one it is compared with.
            ClosestPointOnAABB(position, AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f), closest, distance);
            if (distance < outSquaredDistance)
            {
                outSquaredDistance = distance;
                outPoint = closest;
            }
        }
    }
}

void PhysicsBody::AddBlastForce(float force, const Vector3& position, float radius, float upwardsModifier,
                                int32_t mode)
{
    if (!actor)
        return;
    Vector3 closest;
    float squaredDistance;
    NearestPointOnBounds(position, closest, squaredDistance);
    // Measured from the real blast position, before it is lowered, so the upwards modifier changes
    // the direction of the push but not its falloff.
    const float distance = std::sqrt(squaredDistance);
    Vector3 from = position;
    if (upwardsModifier != 0.0f)
    {
        // Lowering the origin tilts the push upwards. The closest point is looked up again because
        // it can differ for the lowered origin.
        from.y -= upwardsModifier;
        float ignored;
        NearestPointOnBounds(from, closest, ignored);
    }
    float falloff = 1.0f;
    if (radius > kBlastEpsilon)
    {
        // Falloff is linear: at distance 2.5 of radius 10 the force is scaled by 0.75. At or
        // beyond the radius the scale is 0, and AddForceAtPoint then drops the zero force without
        // waking the body. A radius of about zero or less means no falloff at all.
        const float ratio = distance / radius;
        falloff = 1.0f - (ratio < 0.0f ? 0.0f : (ratio > 1.0f ? 1.0f : ratio));
    }
    Vector3 direction = closest - from;
    // An origin inside the bounds can coincide with the closest point, so the length is tested
    // before it is divided by.
    const float length = Magnitude(direction);
    if (length > kBlastEpsilon)
        direction = direction * (1.0f / length);
    else
    {
        direction = GetWorldCenterOfMass() - from;
        if (Magnitude(direction) < kBlastEpsilon)
            direction = Vector3(0.0f, 1.0f, 0.0f);
    }
    AddForceAtPoint(direction * (force * falloff), closest, mode);
}
