// The motion operations of the 2D body: forces, frame conversions, teleports,
// one-step moves, transform changes, animation motion and collider queries.

#include "app/Physics2DQueryRecords.h"
#include "app/TimeManager.h"
#include "object/Entity.h"
#include "physics2d/Body2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/ContactListener2D.h"
#include "physics2d/Physics2DCasts.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "scene/motion/AnimationMotion.h"
#include "scene/transform/Transform.h"

#include <box2d/b2_body.h>
#include <box2d/b2_world.h>

#include <cmath>
#include <numbers>

namespace
{

constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

// Turns a displacement into the velocity that covers it in one fixed step: a step of 0.02 s gives
// 50. A step of zero or less gives 0, so a move then asks for no velocity instead of dividing by
// zero.
float InverseFixedDelta()
{
    TimeManager* time = GetTimeManager();
    const float h = time ? time->GetFixedDeltaTime() : kFallbackFixedDelta2D;
    return h > 0.0f ? 1.0f / h : 0.0f;
}

b2Vec2 ToB2(const Vector2& v)
{
    return b2Vec2(v.x, v.y);
}

Vector2 FromB2(const b2Vec2& v)
{
    return Vector2(v.x, v.y);
}

// Null while there is no physics world, so the touch queries test it before use.
ContactListener2D* Listener()
{
    Physics2DWorld* owner = Physics2DWorld::Get();
    return owner ? &owner->GetListener() : nullptr;
}

} // namespace

// ---- forces -------------------------------------------------------------------------------------

bool Body2D::TakesForces()
{
    // The stored motion type and the Box2D type are tested separately: both must be dynamic before
    // a force is accepted.
    if (!body || motionType != kMotionDynamic || body->GetType() != b2_dynamicBody)
        return false;
    // The wake comes first because the force methods pass false for Box2D's wake argument, and
    // Box2D then ignores a force or impulse on a sleeping body. The state is read back so that a
    // body still asleep refuses the force.
    WakeBody2D(*body);
    return body->IsAwake();
}

void Body2D::AddForce(const Vector2& force, int32_t kind)
{
    if (!TakesForces())
        return;
    // An impulse changes the velocity at once by force / mass: (6, 0) on a mass of 2 adds 3 to
    // velocity x. A mass of zero gives a factor of 0, hence no change. Any other kind is a
    // continuous force, which Box2D integrates over the step.
    if (kind == kImpulse2D)
        body->SetLinearVelocity(body->GetLinearVelocity() +
                                (body->GetMass() > 0.0f ? 1.0f / body->GetMass() : 0.0f) * ToB2(force));
    else
        body->ApplyForceToCenter(ToB2(force), false);
}

// Away from the centre of mass the push also turns the body, by the cross product of arm and
// force: (0, 3) applied 2 units to the right of the centre gives a torque of 6.
void Body2D::AddForceAtPoint(const Vector2& force, const Vector2& worldPoint, int32_t kind)
{
    if (!TakesForces())
        return;
    const b2Vec2 f = ToB2(force);
    if (kind == kImpulse2D)
        body->ApplyLinearImpulse(f, ToB2(worldPoint), false);
    else
        body->ApplyForce(f, ToB2(worldPoint), false);
}

void Body2D::AddLocalForce(const Vector2& force, int32_t kind)
{
    // Tested here as well, because the rotation into world axes reads the body before AddForce
    // makes its own checks.
    if (!body)
        return;
    // On a body turned by 90 degrees, a local force of (1, 0) becomes (0, 1) in the world.
    AddForce(FromB2(body->GetWorldVector(ToB2(force))), kind);
}

void Body2D::AddTorque(float torque, int32_t kind)
{
    if (!TakesForces())
        return;
    if (kind == kImpulse2D)
        body->ApplyAngularImpulse(torque, false);
    else
        body->ApplyTorque(torque, false);
}

// ---- conversions --------------------------------------------------------------------------------

Vector2 Body2D::WorldPointToBody(const Vector2& worldPoint) const
{
    // Without a Box2D body the conversions give a default vector, not the input unchanged, so a
    // caller cannot take the result for a converted one in that case.
    return body ? FromB2(body->GetLocalPoint(ToB2(worldPoint))) : Vector2();
}

Vector2 Body2D::BodyPointToWorld(const Vector2& localPoint) const
{
    return body ? FromB2(body->GetWorldPoint(ToB2(localPoint))) : Vector2();
}

// Vectors are turned by the body's angle alone; its position plays no part, unlike in the point
// conversions above.
Vector2 Body2D::WorldVectorToBody(const Vector2& worldVector) const
{
    return body ? FromB2(body->GetLocalVector(ToB2(worldVector))) : Vector2();
}

Vector2 Body2D::BodyVectorToWorld(const Vector2& localVector) const
{
    return body ? FromB2(body->GetWorldVector(ToB2(localVector))) : Vector2();
}

Vector2 Body2D::VelocityAtWorldPoint(const Vector2& worldPoint) const
{
    if (!body || motionType == kMotionStatic)
        return Vector2();
    // The arm runs from the centre of mass, not from the body's origin, because Box2D's linear
    // velocity belongs to that centre. With v = (1, 0), w = 2 and r = (0, 3) the result is (1 - 2
    // * 3, 0) = (-5, 0).
    const b2Vec2 r = ToB2(worldPoint) - body->GetWorldCenter();
    const float w = body->GetAngularVelocity();
    // Read straight from Box2D: during a pending move this is the velocity that carries the body
    // to its target, whereas GetVelocity reports the saved one.
    const b2Vec2 v = body->GetLinearVelocity();
    return Vector2(v.x - w * r.y, v.y + w * r.x);
}

Vector2 Body2D::VelocityAtBodyPoint(const Vector2& localPoint) const
{
    return body ? VelocityAtWorldPoint(BodyPointToWorld(localPoint)) : Vector2();
}

// ---- pose and velocity --------------------------------------------------------------------------

Vector2 Body2D::GetPosition() const
{
    // While a Box2D body exists it decides the pose; the Transform answers in its absence.
    if (body)
        return FromB2(body->GetPosition());
    Transform* transform = GetTransform2D();
    if (!transform)
        return Vector2();
    const Vector3 p = transform->GetWorldPosition();
    return Vector2(p.x, p.y);
}

float Body2D::GetRotation() const
{
    // Box2D does not wrap its angle to one turn, so a body that has spun round twice reports 720
    // degrees.
    if (body)
        return body->GetAngle() * kRadToDeg;
    Transform* transform = GetTransform2D();
    return transform ? RotationToAngle2D(transform->GetWorldRotation()) * kRadToDeg : 0.0f;
}

void Body2D::SetPosition(const Vector2& position)
{
    if (!body)
        return;
    const b2Vec2 p(Clamp2D(position.x, kMinimumValue2D, kMaximumValue2D),
                   Clamp2D(position.y, kMinimumValue2D, kMaximumValue2D));
    body->SetTransform(p, body->GetAngle());
    // Box2D's SetTransform does not wake a body, so a sleeping one would otherwise stay asleep in
    // its new place.
    WakeBody2D(*body);
    // The move is over: the body goes on with the velocity it had before it,
    // not with the one that was to carry it to the target.
    FinishMoveToPosition();
    // The recorded pose describes the old place. Left valid, it could make OnTransformChanged take
    // a later transform write for a smoothing write and ignore it.
    motion.historyValid = false;
}

void Body2D::SetRotation(float degrees)
{
    if (!body)
        return;
    // The limits apply to degrees, before the conversion to the radians Box2D works in.
    const float angle = Clamp2D(degrees, kMinimumValue2D, kMaximumValue2D) * kDegToRad;
    body->SetTransform(body->GetPosition(), angle);
    WakeBody2D(*body);
    // Only the rotation move ends here; the two moves have separate flags, so a pending position
    // move stays pending.
    FinishMoveToRotation();
    motion.historyValid = false;
}

void Body2D::StartPositionMove(const Vector2& target)
{
    if (!body)
        return;
    // The velocity that covers the whole distance in one fixed step: from x = 1 to x = 3 with a
    // step of 0.02 s it is 2 * 50 = 100.
    const b2Vec2 velocity = InverseFixedDelta() * (ToB2(target) - body->GetPosition());
    // Saved by the first move alone. A second call before the move is finished would otherwise
    // store the first move's artificial velocity as the body's own, and FinishMoveToPosition would
    // restore that.
    if (!motion.positionMovePending)
        motion.savedVelocity = FromB2(body->GetLinearVelocity());
    if (body->GetType() != b2_staticBody)
    {
        // A target equal to the present position gives zero velocity and leaves a sleeping body
        // asleep.
        if (velocity.x != 0.0f || velocity.y != 0.0f)
            WakeBody2D(*body);
        body->SetLinearVelocity(velocity);
    }
    // Damping would slow the body within the step and make it stop short of the target.
    // FinishMoveToPosition puts linearDamping back.
    body->SetLinearDamping(0.0f);
    motion.positionMovePending = true;
}

void Body2D::StartRotationMove(float radians)
{
    if (!body)
        return;
    const float d = radians - body->GetAngle();
    // Taking atan2 of the sine and cosine folds the difference into -pi to pi, so the body turns
    // the short way. From 350 to 10 degrees the raw difference is -340 and the folded one +20;
    // over a step of 0.02 s that is 1000 degrees per second, or about 17.45 radians.
    const float omega = std::atan2(std::sin(d), std::cos(d)) * InverseFixedDelta();
    if (!motion.rotationMovePending)
        motion.savedAngularVelocity = body->GetAngularVelocity();
    // With fixed rotation no angular velocity is set, yet the move still becomes pending, so that
    // FinishMoveToRotation restores the damping cleared below.
    if (body->GetType() != b2_staticBody && !body->IsFixedRotation())
    {
        if (omega * omega > 0.0f)
            WakeBody2D(*body);
        body->SetAngularVelocity(omega);
    }
    body->SetAngularDamping(0.0f);
    motion.rotationMovePending = true;
}

void Body2D::MoveToPosition(const Vector2& target)
{
    // The refusal rests on motionType. Where Box2D's type alone is static, StartPositionMove still
    // runs but leaves the velocity untouched.
    if (motionType == kMotionStatic)
    {
        LogStatic("A static 2D body cannot be moved; use its Transform instead.", kMoveOnStaticLine);
        return;
    }
    StartPositionMove(target);
}

void Body2D::MoveToRotation(float degrees)
{
    if (motionType == kMotionStatic)
    {
        LogStatic("A static 2D body cannot be rotated; use its Transform instead.", kMoveOnStaticLine);
        return;
    }
    StartRotationMove(degrees * kDegToRad);
}

Vector2 Body2D::GetVelocity() const
{
    if (!body || motionType == kMotionStatic)
        return Vector2();
    // During a move the Box2D body carries an artificial velocity. A body gliding at (1, 0) that
    // is being moved at (100, 0) still reports (1, 0).
    return motion.positionMovePending ? motion.savedVelocity : FromB2(body->GetLinearVelocity());
}

void Body2D::SetVelocity(const Vector2& velocity)
{
    if (motionType == kMotionStatic)
    {
        LogStatic("A static 2D body has no velocity to set.", kVelocityOnStaticLine);
        return;
    }
    if (!body)
        return;
    // A velocity set during a move replaces the saved one and takes effect in
    // FinishMoveToPosition. Written to the body now, it would keep the move from reaching its
    // target.
    if (motion.positionMovePending)
    {
        motion.savedVelocity = velocity;
        return;
    }
    if (body->GetType() == b2_staticBody)
        return;
    // Setting zero velocity does not wake a sleeping body.
    if (velocity.x * velocity.x + velocity.y * velocity.y > 0.0f)
        WakeBody2D(*body);
    body->SetLinearVelocity(ToB2(velocity));
}

float Body2D::GetAngularVelocity() const
{
    if (!body || motionType == kMotionStatic)
        return 0.0f;
    // The saved value is in radians per second, like Box2D's own, so one conversion serves both.
    return (motion.rotationMovePending ? motion.savedAngularVelocity : body->GetAngularVelocity()) * kRadToDeg;
}

void Body2D::SetAngularVelocity(float degreesPerSecond)
{
    if (motionType == kMotionStatic)
    {
        LogStatic("A static 2D body has no angular velocity to set.", kVelocityOnStaticLine);
        return;
    }
    if (!body)
        return;
    const float omega = degreesPerSecond * kDegToRad;
    // As with the linear velocity, the value waits in radians per second until
    // FinishMoveToRotation applies it.
    if (motion.rotationMovePending)
    {
        motion.savedAngularVelocity = omega;
        return;
    }
    if (body->GetType() == b2_staticBody || body->IsFixedRotation())
        return;
    if (omega * omega > 0.0f)
        WakeBody2D(*body);
    body->SetAngularVelocity(omega);
}

// ---- what the step calls --------------------------------------------------------------------------

void Body2D::FinishMoveToPosition()
{
    if (!motion.positionMovePending)
        return;
    // Cleared before the body test, so a move whose body has gone does not stay pending for a
    // later one.
    motion.positionMovePending = false;
    if (!body)
        return;
    if (body->GetType() != b2_staticBody)
    {
        if (motion.savedVelocity.x != 0.0f || motion.savedVelocity.y != 0.0f)
            WakeBody2D(*body);
        // The body gets back the velocity it had before the move, or the one SetVelocity stored
        // meanwhile. SetPosition and OnTransformChanged also come through here, which is how a
        // teleport cancels a move.
        body->SetLinearVelocity(ToB2(motion.savedVelocity));
    }
    body->SetLinearDamping(linearDamping);
}

void Body2D::FinishMoveToRotation()
{
    if (!motion.rotationMovePending)
        return;
    motion.rotationMovePending = false;
    if (!body)
        return;
    // Mirrors the condition in StartRotationMove: a velocity that was not replaced at the start is
    // not restored, while the damping is restored in either case.
    if (body->GetType() != b2_staticBody && !body->IsFixedRotation())
    {
        if (motion.savedAngularVelocity * motion.savedAngularVelocity > 0.0f)
            WakeBody2D(*body);
        body->SetAngularVelocity(motion.savedAngularVelocity);
    }
    body->SetAngularDamping(angularDamping);
}

void Body2D::ResetAfterInvalidPose()
{
    if (!body)
        return;
    body->SetTransform(b2Vec2(0.0f, 0.0f), 0.0f);
    // The velocities are cleared with the pose, or the next step would carry the body away from
    // the origin with its old motion.
    if (body->GetType() != b2_staticBody)
    {
        body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        if (!body->IsFixedRotation())
            body->SetAngularVelocity(0.0f);
    }
    // Comes last, when the body already has its new pose.
    NotifyAttachedJoints();
}

void Body2D::OnTransformChanged(uint32_t flags)
{
    if (!body)
        return;
    Physics2DModule* module = GetPhysics2DModuleObject();
    // With no module the gate counts as open, and the change is handled like a write from outside
    // the step.
    const bool gateOpen = !module || module->colliderMessagesEnabled;
    // While the step writes poses, only a kinematic body (or one asleep)
    // follows its transform: the others were just written from their bodies.
    if (!gateOpen && (motion.writingBack || motionType == kMotionStatic ||
                      (motionType == kMotionDynamic && body->IsAwake())))
        return;
    if ((flags & 0x40u) && module)
        module->AddBodyByDepth(this);
    // Bit 0x20 asks for a move over the step in place of a teleport. A body that is static in
    // Box2D cannot carry a velocity, so it is teleported even then.
    const bool useMove = (flags & 0x20u) && body->GetType() != b2_staticBody;
    const bool posChanged = (flags & 1u) != 0;
    const bool rotChanged = (flags & 2u) != 0;
    Transform* transform = GetTransform2D();
    if (!transform)
        return;
    const Vector3 position = transform->GetWorldPosition();
    const Quaternion rotation = transform->GetWorldRotation();
    bool posMoved = posChanged;
    // A smoothing write leaves the transform where the body last knew it.
    if (posMoved && motion.historyValid && poseSmoothing == kPoseSmoothingInterpolate &&
        std::fabs(position.x - motion.transformPose.position.x) <= kMinimumMass2D &&
        std::fabs(position.y - motion.transformPose.position.y) <= kMinimumMass2D)
        posMoved = false;
    // The body's pose stands when neither position nor rotation changed; bit 8 still has the
    // joints told, unless a move applies.
    if (!posChanged && !rotChanged)
    {
        if (!useMove && (flags & 8u))
            NotifyAttachedJoints();
        return;
    }
    // Replaces the recorded pose after the comparison above has used the old one; the next call
    // compares with this.
    motion.transformPose = {position, rotation};
    // The part that did not change comes from the body, not the transform, so writing a position
    // cannot disturb the angle, nor a rotation the position.
    const b2Vec2 target = posChanged ? b2Vec2(position.x, position.y) : body->GetPosition();
    const float angle = rotChanged ? RotationToAngle2D(rotation) : body->GetAngle();
    if (posMoved || rotChanged)
    {
        if (useMove)
        {
            // Both moves start even if one part changed. The other part's target is the body's
            // present value, which gives zero velocity: it is held still for the move, and its
            // saved velocity returns afterwards.
            StartPositionMove(FromB2(target));
            StartRotationMove(angle);
        }
        else
        {
            body->SetTransform(target, angle);
            RefreshAttachedColliders();
            UpdateConstraints(false);
        }
    }
    // Leaving here keeps the move alive; the finishing calls below would cancel what was just
    // started.
    if (useMove)
        return;
    // A write from outside the step is a teleport: the pose history restarts, and a pending move
    // of the changed part ends with the saved velocity restored.
    if (gateOpen)
    {
        if (posMoved || rotChanged)
            RestartPoseHistory(true);
        if (posChanged)
            FinishMoveToPosition();
        if (rotChanged)
            FinishMoveToRotation();
    }
    NotifyAttachedJoints();
}

void Body2D::ApplyAnimationMotion(AnimationMotion& m)
{
    // The handled mark keeps one animation motion from being applied twice.
    if (!body || motionType == kMotionStatic || m.handled)
        return;
    // A kinematic body is placed directly: the position is advanced by the delta, while the
    // rotation is the absolute target.
    if (motionType == kMotionKinematic)
        body->SetTransform(body->GetPosition() + b2Vec2(m.deltaPosition.x, m.deltaPosition.y),
                           RotationToAngle2D(m.targetRotation));
    else
    {
        Transform* transform = GetTransform2D();
        const Quaternion q = transform ? transform->GetWorldRotation() : Quaternion::Identity();
        // The velocities are turned into the transform's own axes, because the blend below works
        // along local y; the result is turned back with q afterwards.
        const Quaternion inverse = Conjugate(q);
        const Vector2 v = GetVelocity();
        const Vector3 current = RotateVectorByQuaternion(inverse, Vector3(v.x, v.y, 0.0f));
        TimeManager* time = GetTimeManager();
        const float dt = time ? time->GetDeltaTime() : 0.0f;
        // The delta belongs to a frame, so it is divided by the frame's delta time and not the
        // fixed step. A zero delta time gives zero velocity.
        const float inverseDt = dt > 0.0f ? 1.0f / dt : 0.0f;
        Vector3 wanted = RotateVectorByQuaternion(inverse, m.deltaPosition * inverseDt);
        // A gravityWeight of 0 takes the animation's local y velocity and 1 keeps the body's
        // current one. With wanted 2, current -4 and weight 0.25 it is 0.75 * 2 + 0.25 * -4 = 0.5.
        wanted.y = (1.0f - m.gravityWeight) * wanted.y + m.gravityWeight * current.y;
        // Cancels the share of gravity that the animation replaces: nothing at weight 1, the full
        // pull at weight 0. With gravity -10, factor 1, mass 2 and weight 0.25 the force is -10 *
        // 2 * -0.75 = 15 against a pull of -20.
        if (gravityFactor > 0.0f)
        {
            const Physics2DOptions* options = GetPhysics2DOptions();
            const Vector2 gravity = options ? options->GetGravity() : Vector2(0.0f, kDefaultGravity2D);
            AddForce(gravity * (gravityFactor * bodyMass * (m.gravityWeight - 1.0f)), kForce2D);
        }
        const Vector3 world = RotateVectorByQuaternion(q, wanted);
        if (body->GetType() != b2_staticBody)
        {
            if (world.x != 0.0f || world.y != 0.0f)
                WakeBody2D(*body);
            body->SetLinearVelocity(b2Vec2(world.x, world.y));
        }
        // MoveToRotation takes degrees, hence the conversion; the turn is made through angular
        // velocity over the step, not by setting the angle.
        MoveToRotation(RotationToAngle2D(m.targetRotation) * kRadToDeg);
    }
    WakeBody2D(*body);
    m.handled = 1;
}

// ---- queries over the colliders -----------------------------------------------------------------

bool Body2D::IsTouching(const Collider2D* other) const
{
    ContactListener2D* listener = Listener();
    if (!body || !other || !listener)
        return false;
    // The body touches something as soon as one of its attached colliders does, so the search
    // stops at the first match. The layer and point queries work the same way.
    DynamicArray<Collider2D*> colliders(MemoryCategory::Temporary);
    CollectAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
        if (listener->IsTouching(collider, other))
            return true;
    return false;
}

bool Body2D::IsTouchingAnyLayer(uint32_t layerMask) const
{
    ContactListener2D* listener = Listener();
    if (!body || !listener)
        return false;
    DynamicArray<Collider2D*> colliders(MemoryCategory::Temporary);
    CollectAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
        if (listener->IsTouchingAnyLayer(collider, layerMask))
            return true;
    return false;
}

bool Body2D::OverlapPoint(const Vector2& worldPoint) const
{
    if (!body)
        return false;
    DynamicArray<Collider2D*> colliders(MemoryCategory::Temporary);
    CollectAttachedColliders(colliders);
    for (Collider2D* collider : colliders)
        if (collider->OverlapPoint(worldPoint))
            return true;
    return false;
}

int32_t Body2D::Cast(const Vector2& direction, float distance, QueryHit2D* hits, int32_t capacity) const
{
    b2World* world = GetB2World2D();
    if (!body || !world)
        return 0;
    DynamicArray<Collider2D*> colliders(MemoryCategory::Temporary);
    CollectAttachedColliders(colliders);
    DynamicArray<QueryHit2D> found(MemoryCategory::Temporary);
    for (Collider2D* collider : colliders)
    {
        Entity* entity = collider->GetEntity();
        // Masking with 31 keeps the layer within 0 to 31. Colliders of one body may lie on
        // different layers, so the collision mask is looked up per collider.
        const int32_t layer = entity ? int32_t(entity->GetLayer() & 31u) : 0;
        CastColliderShapes2D(*world, *collider, direction, distance, int32_t(GetLayerCollisionMask2D(layer)), true,
                             found);
    }
    if (found.empty())
        return 0;
    // Sorted before the cut, so a small buffer receives the hits with the lowest fractions from
    // all colliders together.
    SortHitsByFraction2D(found.begin(), found.end());
    // The result is the number of hits written, not found: 5 hits with a capacity of 3 give 3, and
    // a negative capacity gives 0 and leaves the buffer untouched.
    const int32_t count = capacity < int32_t(found.size()) ? (capacity < 0 ? 0 : capacity) : int32_t(found.size());
    for (int32_t i = 0; i < count; ++i)
        hits[i] = found[i];
    return count;
}
