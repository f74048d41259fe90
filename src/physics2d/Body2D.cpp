/*
 * Keeps a component's stored settings and its simulated b2Body in step. Plain settings are written
 * to fields first and then forwarded if a body exists, so CreateBody can build a body from the
 * fields at a later time. User data pointers lead from a b2Body, fixture or joint back to the
 * component that owns it. ResetMassData and UpdateConstraints call each other: a new mass centre
 * moves the freeze joints, and a changed rotation flag needs a new mass. Teardown has a fixed
 * order: colliders, contacts, joints, the body itself, then the module's lists.
 */
#include "physics2d/Body2D.h"

#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/ManagerTable.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Joint2D.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DWorld.h"
#include "scene/motion/AnimationMotion.h"
#include "scene/transform/Transform.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_wheel_joint.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>

GANNET_DEFINE_TRANSFER_ENTRIES(Body2D)

namespace
{

// The numbers differ from Box2D's own, so a plain cast would swap types: 0 is dynamic here but
// b2_staticBody there, and 2 is static here but b2_dynamicBody there. An unknown value becomes
// dynamic.
b2BodyType ToB2Type(int32_t motionType)
{
    return motionType == kMotionKinematic ? b2_kinematicBody
           : motionType == kMotionStatic  ? b2_staticBody
                                          : b2_dynamicBody;
}

void HandleTransformChanged(SceneObject* object, int32_t, MessageData* data)
{
    // A message without data counts as flags 0.
    static_cast<Body2D*>(object)->OnTransformChanged(uint32_t(data ? data->value : 0));
}

void HandleAnimationMotion(SceneObject* object, int32_t, MessageData* data)
{
    // The message's integer carries the address of an AnimationMotion; zero means there is none to
    // apply.
    if (data && data->value)
        static_cast<Body2D*>(object)->ApplyAnimationMotion(*reinterpret_cast<AnimationMotion*>(data->value));
}

void HandleLayerChanged(SceneObject* object, int32_t, MessageData*)
{
    // Box2D skips contacts whose bodies are both asleep, so the body is woken to have its contacts
    // looked at again.
    static_cast<Body2D*>(object)->SetSleeping(false);
}

bool IsWorldRunningNow()
{
    return IsWorldRunning();
}

// Contacts of a world that is not stepping are found at once, so queries and
// touching tests see a body's new fixtures before the next step.
void FindNewContactsWhenIdle()
{
    if (IsWorldRunningNow())
        return;
    if (b2World* world = GetB2World2D())
        FindNewContacts2D(*world);
}

// Springs given by a frequency hold a stiffness taken from the masses.
void NotifyJointsOfMass(b2Body* body)
{
    // Freeze joints made by UpdateConstraints carry no user data and are passed over here.
    for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next)
        if (Joint2D* joint = reinterpret_cast<Joint2D*>(edge->joint->GetUserData().pointer))
            joint->OnBodyMassChanged();
}

} // namespace

// Takes the twist about z, in radians from -pi to pi. A quaternion and its negative are the same
// rotation, so the sign is turned until w is not negative. For z = 0.707, w = -0.707 the plain
// formula gives 270 degrees; after the flip it gives -90. If z and w are both zero the result is
// 0.
float RotationToAngle2D(const Quaternion& q)
{
    float z = q.z, w = q.w;
    if (w < 0.0f)
    {
        z = -z;
        w = -w;
    }
    return 2.0f * std::atan2(z, w);
}

// Rebuilding from the half angle keeps unit length, which merely zeroing x and y of a tilted
// rotation would not.
Quaternion RotationToZRotation(const Quaternion& q)
{
    const float half = 0.5f * RotationToAngle2D(q);
    return Quaternion(0.0f, 0.0f, std::sin(half), std::cos(half));
}

Body2D::Body2D(MemoryCategory category, int32_t creationMode) : Component(category, creationMode)
{
    // Each list node points back to its body, so code walking a list can get from the node to the
    // component.
    depthNode.body = this;
    motion.interpolationNode.body = this;
}

Body2D::~Body2D()
{
    // The nodes are members of this object, so they must leave their lists before its memory goes.
    depthNode.Unlink();
    motion.interpolationNode.Unlink();
}

void Body2D::InitType()
{
    // Registration under this class is what makes the handlers' static_cast to Body2D valid.
    MessageRegistry& messages = GetMessageRegistry();
    messages.RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage, &HandleTransformChanged, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kLayerOrTagChangedMessage, &HandleLayerChanged, nullptr);
    messages.RegisterHandler(GetClassTypeInfo(), kAnimationMotionMessage, &HandleAnimationMotion, nullptr);
}

// Restores stored settings to the same values as the member initialisers in the header; keep the
// two in step. A live body is not updated from here, which is left to calls such as those in
// WakeAfterLoad.
void Body2D::Reset()
{
    Super::Reset();
    bodyMass = 1.0f;
    linearDamping = 0.0f;
    angularDamping = kDefaultAngularDamping2D;
    gravityFactor = 1.0f;
    simulationEnabled = true;
    massFromShapes = false;
    kinematicContactsAll = false;
    freezeFlags = 0;
    poseSmoothing = kPoseSmoothingNone;
    sleepPolicy = kAwakeAtStart;
    sweepMode = kSweepDiscrete;
    motionType = kMotionDynamic;
    surfaceMaterial = 0;
    hasCustomCentre = false;
    hasCustomInertia = false;
    customCentre = Vector2(0.0f, 0.0f);
    customInertia = 1.0f;
}

void Body2D::CheckConsistency()
{
    Super::CheckConsistency();
    bodyMass = Clamp2D(bodyMass, kMinimumMass2D, kMaximumValue2D);
    linearDamping = Clamp2D(linearDamping, 0.0f, kMaximumValue2D);
    angularDamping = Clamp2D(angularDamping, 0.0f, kMaximumValue2D);
    gravityFactor = Clamp2D(gravityFactor, kMinimumValue2D, kMaximumValue2D);
    // The unsigned cast catches both ends with one test: -1 becomes 4294967295 and falls back to
    // the default just as 3 does.
    if (uint32_t(poseSmoothing) > 2u)
        poseSmoothing = kPoseSmoothingNone;
    if (uint32_t(sleepPolicy) > 2u)
        sleepPolicy = kAwakeAtStart;
    if (uint32_t(sweepMode) > 1u)
        sweepMode = kSweepDiscrete;
    if (uint32_t(motionType) > 2u)
        motionType = kMotionDynamic;
}

Transform* Body2D::GetTransform2D() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// The line comes from the caller as a constant, so moving code within the file does not change the
// log record.
void Body2D::LogStatic(const char* text, int line)
{
    LogMessage(text, 0, __FILE__, line, kBody2DLogMode, this, GetInstanceId());
}

// ---- the body -----------------------------------------------------------------------------------

void Body2D::CreateBody()
{
    // Leaves body null when there is no world or when it is locked, since Box2D refuses new bodies
    // during a step. Settings stay in the fields, so a later call can still succeed.
    if (body)
        return;
    b2World* world = GetB2World2D();
    if (!world || world->IsLocked())
        return;
    b2BodyDef def;
    def.type = ToB2Type(motionType);
    def.linearDamping = linearDamping;
    def.angularDamping = angularDamping;
    // Static bodies ignore the sleep policy: they start asleep and may sleep, as they never move
    // by themselves.
    def.allowSleep = motionType == kMotionStatic ? true : sleepPolicy != kSleepNever;
    def.awake = motionType == kMotionStatic ? false : sleepPolicy != kAsleepAtStart;
    def.fixedRotation = (freezeFlags & kFreezeRotation) != 0;
    def.bullet = sweepMode == kSweepContinuous;
    def.enabled = simulationEnabled;
    // Lets code holding just the b2Body find this component, so the body must not outlive it.
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    def.gravityScale = gravityFactor;
    Entity* entity = GetEntity();
    Transform* transform = GetTransform2D();
    // Without an active entity and a transform the body starts at the definition's default, the
    // origin with angle 0.
    if (entity && entity->IsEffectivelyActive() && transform)
    {
        const Vector3 position = transform->GetWorldPosition();
        const Quaternion rotation = transform->GetWorldRotation();
        motion.transformPose = {position, rotation};
        def.position.Set(position.x, position.y);
        def.angle = RotationToAngle2D(rotation);
    }
    body = world->CreateBody(&def);
    if (!body)
        return;
    // These calls need the body to exist. A dynamic body gets its mass and freeze joints from
    // ResetMassData although it has no fixtures yet; SetPoseSmoothing then restarts the pose
    // history at the transform.
    sleepState = SleepState2D();
    ResetMassData();
    SetPoseSmoothing(poseSmoothing);
    if (Physics2DModule* module = GetPhysics2DModuleObject())
        module->AddBodyByDepth(this);
}

void Body2D::DestroyBody(int32_t mode)
{
    if (!body)
        return;
    b2World* world = GetB2World2D();
    // Colliders are handled while body is still set, because CollectAttachedColliders reads its
    // fixture list. On an active entity they build fixtures anew and are told which body is
    // leaving; otherwise their fixtures are just removed.
    if (body->GetFixtureList())
    {
        DynamicArray<Collider2D*> colliders(MemoryCategory::Temporary);
        CollectAttachedColliders(colliders);
        Entity* entity = GetEntity();
        const bool active = entity && entity->IsEffectivelyActive();
        for (Collider2D* collider : colliders)
        {
            if (active)
                collider->RecreateFixtures(false, this);
            else
                collider->DestroyFixtures(false);
        }
    }
    Physics2DModule* module = GetPhysics2DModuleObject();
    if (module)
        module->RemoveBodyContacts(this);
    // Clears both freeze joint pointers before the world frees whatever is still attached to the
    // body.
    UpdateConstraints(true);
    // Modes 1 and 2 give true; AboutToDestroy passes 0 and so gives false.
    const bool jointFlag = mode == 1 || mode == 2;
    for (b2JointEdge* edge = body->GetJointList(); edge;)
    {
        // The edge is stored inside the joint, and OnBodyRemoved may destroy that joint, so the
        // next edge is read first.
        b2JointEdge* next = edge->next;
        if (Joint2D* joint = reinterpret_cast<Joint2D*>(edge->joint->GetUserData().pointer))
            joint->OnBodyRemoved(jointFlag);
        edge = next;
    }
    // Must come before DestroyBody, or the sleep pass could keep the address of a freed body.
    if (Physics2DWorld* owner = Physics2DWorld::Get())
        owner->GetSleepPass().Forget(body);
    if (world)
        world->DestroyBody(body);
    // From here on the component counts as having no body, also for the calls below. A second
    // DestroyBody, as when Deactivate is followed by AboutToDestroy, returns at once.
    body = nullptr;
    FindNewContactsWhenIdle();
    if (module)
        module->RemoveBody(this);
}

void Body2D::Deactivate(int32_t mode)
{
    Super::Deactivate(mode);
    DestroyBody(mode);
}

void Body2D::AboutToDestroy()
{
    // Does nothing if Deactivate has already removed the body. It comes before the base class
    // call, while the entity can still be asked for.
    DestroyBody(0);
    depthNode.Unlink();
    motion.interpolationNode.Unlink();
    Super::AboutToDestroy();
}

// The bits of mode choose the work. Mode 0 pushes the settings and refreshes the material; 8
// pushes the settings and applies the start sleep state; 16 does the same as 0; 4 rebuilds child
// colliders and refreshes the material, but pushes no settings.
void Body2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Entity* entity = GetEntity();
    if (entity && entity->IsEffectivelyActive() && !body)
        CreateBody();
    if ((mode & 7) == 0)
    {
        if (body)
            body->SetEnabled(simulationEnabled);
        // Forced, because the argument is the field itself: it would compare as unchanged and the
        // call would return early.
        SetMotionType(motionType, true);
        // SetBodyMass refuses and logs while the mass comes from shapes, so that case goes
        // straight to the recalculation.
        if (massFromShapes)
        {
            if (body)
                ResetMassData();
        }
        else
            SetBodyMass(bodyMass);
        SetLinearDamping(linearDamping);
        SetAngularDamping(angularDamping);
        SetGravityFactor(gravityFactor);
        SetPoseSmoothing(poseSmoothing);
        SetSweepMode(sweepMode);
        SetSleepPolicy(sleepPolicy);
        // A body that may never sleep is woken in either case; the others take their start state
        // only when bit 8 is set.
        if (sleepPolicy == kSleepNever)
            SetSleeping(false);
        else if (mode & 8)
            SetSleeping(sleepPolicy == kAsleepAtStart);
    }
    if (mode & 4)
        RecreateChildColliders();
    if (mode == 0 || (mode & 0x14) != 0)
    {
        SetSurfaceMaterial(surfaceMaterial);
        RefreshAttachedColliders();
    }
}

// ---- mass ---------------------------------------------------------------------------------------

void Body2D::ResetMassData()
{
    // Sums mass, centre and inertia over the fixtures, then scales the inertia to bodyMass.
    // Example: masses 1 at x = 0 and 3 at x = 4 with inertia 50 about the origin give centre 12 /
    // 4 = 3 and central inertia 50 - 4 * 9 = 14. With bodyMass 2 that becomes 7, and Box2D
    // receives 7 + 2 * 9 = 25.
    if (!body)
        return;
    if (body->GetType() != b2_dynamicBody)
    {
        // The library has already zeroed the mass of static and kinematic bodies.
        body->ResetMassData();
        NotifyJointsOfMass(body);
        return;
    }
    float mass = 0.0f;
    float inertia = 0.0f;
    b2Vec2 centre(0.0f, 0.0f);
    for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
    {
        const float density = fixture->GetDensity();
        // Sensors and fixtures of zero density add no mass, so they do not move the centre either.
        if (fixture->IsSensor() || density == 0.0f)
            continue;
        auto* collider = reinterpret_cast<Collider2D*>(fixture->GetUserData().pointer);
        b2MassData data;
        // A recorded mass is for density 1: mass and inertia scale with the density, the centre
        // does not. Without a record the library works it out from the shape.
        if (const FixtureMass2D* record = collider ? collider->FindFixtureMass(fixture) : nullptr)
        {
            data.mass = record->unitMass.mass * density;
            data.center = record->unitMass.center;
            data.I = record->unitMass.I * density;
        }
        else
            fixture->GetMassData(&data);
        mass += data.mass;
        centre += data.mass * data.center;
        inertia += data.I;
    }
    // With nothing to sum, the centre stays at the origin and a mass of 1 avoids dividing by zero
    // below. It is also the mass a body gets from shapes when no fixture counts.
    if (mass > 0.0f)
        centre *= 1.0f / mass;
    else
        mass = 1.0f;
    // Written before the result is filled in, so the scale bodyMass / mass below is 1 unless the
    // clamp changed the value.
    if (massFromShapes)
        bodyMass = Clamp2D(mass, kMinimumMass2D, kMaximumValue2D);

    b2MassData result;
    result.mass = bodyMass;
    result.center = centre;
    float centralInertia;
    // Zero inertia makes Box2D treat the body as unable to turn, whatever custom inertia is set.
    if (freezeFlags & kFreezeRotation)
        centralInertia = 0.0f;
    else if (inertia > 0.0f)
    {
        // Parallel axis rule: moves the summed inertia from the body origin to the fixtures'
        // common centre.
        const float moved = inertia - mass * b2Dot(centre, centre);
        centralInertia = hasCustomInertia ? customInertia : (bodyMass / mass) * moved;
    }
    else
        centralInertia = hasCustomInertia ? customInertia : 1.0f;
    // Replaced after the central inertia is known, so a custom centre shifts the point of balance
    // without changing that inertia.
    if (hasCustomCentre)
        result.center.Set(customCentre.x, customCentre.y);
    // The library takes the inertia about the body origin; it then moves the
    // sweep centre and corrects the velocity for the moved centre itself.
    result.I = centralInertia > 0.0f ? centralInertia + bodyMass * b2Dot(result.center, result.center) : 0.0f;
    body->SetMassData(&result);
    // Freeze joints are anchored at the centre of mass, which may just have moved, so they are
    // made again.
    UpdateConstraints(false);
    NotifyJointsOfMass(body);
}

void Body2D::SetBodyMass(float value)
{
    // While shapes decide the mass, the request is logged and dropped and bodyMass keeps its
    // value.
    if (massFromShapes)
    {
        LogStatic("The mass of a 2D body cannot be set while it comes from the colliders.", kBodyMassRefusedLine);
        return;
    }
    bodyMass = Clamp2D(value, kMinimumMass2D, kMaximumValue2D);
    ResetMassData();
}

// Turning this off keeps the last mass found from the shapes as the fixed one, since ResetMassData
// wrote it to bodyMass.
void Body2D::SetMassFromShapes(bool value)
{
    massFromShapes = value;
    ResetMassData();
}

void Body2D::SetCustomCentre(const Vector2& centre)
{
    // Without a body the request is dropped and the fields stay as they were. Once set, the custom
    // centre outlasts later collider changes until the flag is cleared, as Reset does.
    if (!body)
        return;
    customCentre = centre;
    hasCustomCentre = true;
    ResetMassData();
}

// In the body's own frame; a missing or static body gives zero.
Vector2 Body2D::GetCentreOfMass() const
{
    if (!body || motionType == kMotionStatic)
        return Vector2(0.0f, 0.0f);
    const b2Vec2 c = body->GetLocalCenter();
    return Vector2(c.x, c.y);
}

Vector2 Body2D::GetWorldCentreOfMass() const
{
    if (!body || motionType == kMotionStatic)
        return Vector2(0.0f, 0.0f);
    const b2Vec2 c = body->GetWorldCenter();
    return Vector2(c.x, c.y);
}

void Body2D::SetCustomInertia(float value)
{
    // Needs a body, like SetCustomCentre. The value is about the centre of mass, not the body
    // origin.
    if (!body)
        return;
    customInertia = Clamp2D(value, kMinimumMass2D, kMaximumValue2D);
    hasCustomInertia = true;
    ResetMassData();
}

// Inertia about the centre of mass. Box2D reports it about the body origin, so the offset that
// ResetMassData added is taken off again: 25 - 2 * 9 = 7.
float Body2D::GetInertia() const
{
    if (!body || motionType == kMotionStatic)
        return 0.0f;
    if (hasCustomInertia)
        return customInertia;
    const b2Vec2 c = body->GetLocalCenter();
    return body->GetInertia() - body->GetMass() * b2Dot(c, c);
}

// ---- settings -----------------------------------------------------------------------------------

void Body2D::SetLinearDamping(float value)
{
    linearDamping = Clamp2D(value, 0.0f, kMaximumValue2D);
    // During a pending position move the body's damping is left alone; EndPendingMoves applies the
    // stored value afterwards.
    if (body && !motion.positionMovePending)
        body->SetLinearDamping(linearDamping);
}

void Body2D::SetAngularDamping(float value)
{
    angularDamping = Clamp2D(value, 0.0f, kMaximumValue2D);
    // Held back in the same way during a pending rotation move.
    if (body && !motion.rotationMovePending)
        body->SetAngularDamping(angularDamping);
}

void Body2D::SetGravityFactor(float value)
{
    gravityFactor = Clamp2D(value, kMinimumValue2D, kMaximumValue2D);
    // The field is stored even when the difference is too small to forward, so a tiny change does
    // not wake the body. The negated test also returns for NaN.
    if (!body || !(std::fabs(gravityFactor - body->GetGravityScale()) > kChangeTolerance2D))
        return;
    body->SetGravityScale(gravityFactor);
    // A sleeping body would not feel new gravity. Switching gravity off gives no reason to wake
    // it.
    if (gravityFactor != 0.0f)
        SetSleeping(false);
}

void Body2D::SetPoseSmoothing(int32_t mode)
{
    poseSmoothing = mode;
    // Smoothing must start from the current transform, not blend from poses gathered under the old
    // mode.
    RestartPoseHistory(false);
    if (Physics2DModule* module = GetPhysics2DModuleObject())
        module->bodyListsChanged = true;
}

void Body2D::SetSleepPolicy(int32_t mode)
{
    sleepPolicy = mode;
    // Forbidding sleep also wakes the body inside Box2D.
    if (body)
        body->SetSleepingAllowed(mode != kSleepNever);
}

void Body2D::SetSweepMode(int32_t mode)
{
    sweepMode = mode;
    if (body)
        body->SetBullet(mode == kSweepContinuous);
}

void Body2D::SetFreezeFlags(int32_t flags)
{
    // Returning early spares the freeze joints from being destroyed and made again for nothing.
    if (flags == freezeFlags)
        return;
    freezeFlags = flags;
    if (body)
        UpdateConstraints(false);
    // The flags are kept even so, and take effect if the body later becomes dynamic or kinematic.
    if (flags != 0 && motionType == kMotionStatic)
        LogStatic("Position and rotation constraints have no effect on a static 2D body.", kFreezeOnStaticLine);
}

void Body2D::UpdateConstraints(bool removing)
{
    // Brings the rotation flag and the two freeze joints in line with freezeFlags. The joints are
    // rebuilt even when the flags are unchanged, because their anchor may be out of date.
    if (!body)
        return;
    b2World* world = GetB2World2D();
    if (!world)
        return;
    const bool fixed = (freezeFlags & kFreezeRotation) != 0;
    if (body->IsFixedRotation() != fixed)
    {
        body->SetFixedRotation(fixed);
        // The library resets the mass for the new flag; our rule follows (and
        // comes back here with the flag already right). On the way out the
        // joints only go: made now, the world would free them with the body
        // and leave the pointers behind.
        if (!removing)
        {
            ResetMassData();
            return;
        }
    }
    bool destroyed = false;
    for (b2Joint** joint : {&freezeXJoint, &freezeYJoint})
    {
        if (*joint)
        {
            world->DestroyJoint(*joint);
            *joint = nullptr;
            destroyed = true;
        }
    }
    if (destroyed)
        FindNewContactsWhenIdle();
    // Static bodies have no freeze joints, and on removal none may be made.
    if (removing || motionType == kMotionStatic)
        return;
    b2Body* ground = GetGroundBody2D();
    if (!ground)
        return;
    // A wheel joint to the ground lets the body slide along the given axis and turn freely, but
    // blocks movement across the axis. Zero stiffness and damping switch off its spring, so the
    // free axis gives no resistance.
    auto make = [&](const b2Vec2& freeAxis) -> b2Joint* {
        b2WheelJointDef def;
        def.Initialize(ground, body, body->GetWorldCenter(), freeAxis);
        def.stiffness = 0.0f;
        def.damping = 0.0f;
        def.enableMotor = false;
        // The default would stop the body from colliding with the ground body it is joined to.
        def.collideConnected = true;
        return world->CreateJoint(&def);
    };
    // Freezing x means leaving y free, hence the axis (0, 1), and the reverse below. With both
    // flags set the two joints pin the centre while the body can still rotate.
    if (freezeFlags & kFreezeX)
        freezeXJoint = make(b2Vec2(0.0f, 1.0f));
    if (freezeFlags & kFreezeY)
        freezeYJoint = make(b2Vec2(1.0f, 0.0f));
}

void Body2D::SetMotionType(int32_t type, bool force)
{
    const bool changed = type != motionType;
    // Stored before the fixtures are rebuilt, and also without a body, so that CreateBody uses the
    // new type.
    motionType = type;
    if (!body || (!changed && !force))
        return;
    DynamicArray<Collider2D*> colliders(MemoryCategory::Temporary);
    // Taken as a list first, since rebuilding fixtures changes the fixture list being walked.
    CollectAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
        collider->RecreateFixtures(true, nullptr);
    SetBodyType2D(*body, ToB2Type(type));
    // Reached when the body is not static after the call above; it is stopped so that it does not
    // drift on.
    if (type == kMotionStatic && body->GetType() != b2_staticBody)
    {
        body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        if (!body->IsFixedRotation())
            body->SetAngularVelocity(0.0f);
    }
    // Old poses and half-done moves belong to the former type. Constraints come after the type,
    // which decides whether freeze joints are made.
    RestartPoseHistory(false);
    EndPendingMoves();
    UpdateConstraints(false);
    RefreshAttachedColliders();
}

// Switches just the Box2D type and leaves motionType dynamic, so turning it off restores the body.
// While it is on, ResetMassData takes its path for bodies that are not dynamic.
void Body2D::SetKinematicFlag(bool on)
{
    if (!body || motionType != kMotionDynamic)
        return;
    SetBodyType2D(*body, on ? b2_kinematicBody : b2_dynamicBody);
}

void Body2D::SetSimulationEnabled(bool value, bool syncPose)
{
    simulationEnabled = value;
    // The pose is set before enabling, so a disabled body enters the simulation where its
    // transform is now, not where it was switched off.
    if (body && value && syncPose)
    {
        RestartPoseHistory(false);
        EndPendingMoves();
        if (Transform* transform = GetTransform2D())
        {
            const Vector3 position = transform->GetWorldPosition();
            body->SetTransform(b2Vec2(position.x, position.y), RotationToAngle2D(transform->GetWorldRotation()));
        }
    }
    if (body)
        body->SetEnabled(value);
}

void Body2D::SetKinematicContactsAll(bool value)
{
    // Stored before the colliders rebuild their fixtures, which receive no argument telling them
    // of the change.
    kinematicContactsAll = value;
    DynamicArray<Collider2D*> colliders(MemoryCategory::Temporary);
    CollectAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
        collider->RecreateFixtures(true, nullptr);
    RefreshAttachedColliders();
}

void Body2D::SetSurfaceMaterial(InstanceId material)
{
    // ApplyMaterial takes no argument, so the new material has to be in the field before the loop.
    surfaceMaterial = material;
    DynamicArray<Collider2D*> colliders(MemoryCategory::Temporary);
    CollectAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
        collider->ApplyMaterial();
}

void Body2D::SetSleeping(bool sleeping)
{
    if (!body)
        return;
    if (sleeping)
        SleepBody2D(*body);
    else
        WakeBody2D(*body);
}

bool Body2D::IsSleeping() const
{
    // False without a body, so false alone does not prove that a body is awake.
    return body && !body->IsAwake();
}

// ---- colliders and joints -----------------------------------------------------------------------

Body2D* Body2D::FindAttachedBody(Entity* entity, const Body2D* excluded)
{
    // Finds the nearest usable body, starting with the entity itself and going up through its
    // parents. Excluded bodies and inactive entities are passed over: if the parent's body is
    // excluded, an active grandparent's body is returned.
    if (!entity)
        return nullptr;
    auto usable = [&](Entity* e) -> Body2D* {
        Body2D* found = e->GetComponent<Body2D>();
        return found && found != excluded && e->IsEffectivelyActive() ? found : nullptr;
    };
    if (Body2D* own = usable(entity))
        return own;
    auto* transform = static_cast<Transform*>(entity->GetTransform());
    for (Transform* parent = transform ? transform->GetParent() : nullptr; parent; parent = parent->GetParent())
        if (Entity* e = parent->GetEntity())
            if (Body2D* found = usable(e))
                return found;
    return nullptr;
}

// Appends each attached collider once and returns how many were added. Fixtures owned by A, B, A
// sort to A, A, B and shrink to A, B, so the result is 2. Entries already in out are untouched.
// The order is by address and may differ between runs.
int32_t Body2D::CollectAttachedColliders(DynamicArray<Collider2D*>& out) const
{
    if (!body || !body->GetFixtureList())
        return 0;
    const uint32_t start = out.size();
    for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
        if (auto* collider = reinterpret_cast<Collider2D*>(fixture->GetUserData().pointer))
            out.PushBack(collider);
    std::sort(out.begin() + start, out.end());
    Collider2D** end = std::unique(out.begin() + start, out.end());
    out.ResizeUninitialized(uint32_t(end - out.begin()));
    return int32_t(out.size() - start);
}

void Body2D::RefreshAttachedColliders()
{
    // Makes contacts be judged again after a change to the body. Disabled colliders, those used by
    // a force area and those without fixtures are left out.
    DynamicArray<Collider2D*> colliders(MemoryCategory::Temporary);
    CollectAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
    {
        if (!collider->GetEnabled() || collider->usedByForceArea || collider->fixtures.empty())
            continue;
        collider->RefilterAndWake();
        // A static body does not wake its neighbours by itself, so those resting on it are woken
        // here.
        if (motionType == kMotionStatic)
            collider->WakeTouchingBodies();
    }
    SetSleeping(false);
}

void Body2D::RecreateChildColliders()
{
    // Walks the hierarchy with its own stack instead of recursion. An inactive entity ends its
    // branch, as its children are never pushed; a child with its own Body2D does not.
    Transform* root = GetTransform2D();
    if (!root)
        return;
    DynamicArray<Transform*> stack(MemoryCategory::Temporary);
    stack.PushBack(root);
    while (!stack.empty())
    {
        Transform* transform = stack[stack.size() - 1];
        stack.ResizeUninitialized(stack.size() - 1);
        Entity* entity = transform->GetEntity();
        if (!entity || !entity->IsEffectivelyActive())
            continue;
        ForEachCollider2D(entity,
                          [](Collider2D& collider)
                          {
                              if (collider.GetEnabled())
                                  collider.RecreateFixtures(false, nullptr);
                          });
        for (int32_t c = 0; c < transform->GetChildCount(); ++c)
            stack.PushBack(transform->GetChildTransform(c));
    }
}

void Body2D::NotifyAttachedJoints()
{
    if (!body)
        return;
    const bool idle = !IsWorldRunning();
    // A joint may rebuild itself, which changes the body's joint list: take
    // the joints first.
    DynamicArray<Joint2D*> joints(MemoryCategory::Temporary);
    for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next)
        if (Joint2D* joint = reinterpret_cast<Joint2D*>(edge->joint->GetUserData().pointer))
            joints.PushBack(joint);
    // Joints are told whether the world is idle, as read before the loop. Freeze joints have no
    // Joint2D and are not in the list.
    for (Joint2D* joint : joints)
        joint->OnBodyMoved(idle);
}

// ---- motion the step calls ------------------------------------------------------------------------

void Body2D::AdvancePoseHistory()
{
    // After a restart there is no simulated pose to trust yet, so the first advance begins from
    // the transform; later ones begin from the last simulated pose.
    motion.previousPose = motion.historyValid ? motion.simulatedPose : motion.transformPose;
    motion.historyValid = true;
}

// Makes all three poses equal, so smoothing has nothing to blend and the object does not slide in
// from its old place. With keepTransformPose the stored pose is used instead of reading the
// transform.
void Body2D::RestartPoseHistory(bool keepTransformPose)
{
    if (!keepTransformPose)
        if (Transform* transform = GetTransform2D())
            motion.transformPose = {transform->GetWorldPosition(), transform->GetWorldRotation()};
    motion.previousPose = motion.transformPose;
    motion.simulatedPose = motion.transformPose;
    motion.historyValid = false;
}

void Body2D::EndPendingMoves()
{
    if (!body)
        return;
    // Gives back the velocity saved for the move, and the stored damping, which SetLinearDamping
    // may have changed in the meantime.
    if (motion.positionMovePending)
    {
        motion.positionMovePending = false;
        const b2Vec2 v(motion.savedVelocity.x, motion.savedVelocity.y);
        body->SetLinearVelocity(v);
        // Box2D wakes a body only if the squared speed is above zero. A component of 1e-30 squares
        // to 0 in a float, so the wake is made explicit.
        if ((v.x != 0.0f || v.y != 0.0f) && body->GetType() != b2_staticBody)
            body->SetAwake(true);
        body->SetLinearDamping(linearDamping);
    }
    if (motion.rotationMovePending)
    {
        motion.rotationMovePending = false;
        // A body with fixed rotation must not be given spin again.
        if (!body->IsFixedRotation())
            body->SetAngularVelocity(motion.savedAngularVelocity);
        body->SetAngularDamping(angularDamping);
    }
}

