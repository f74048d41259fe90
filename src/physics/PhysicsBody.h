#pragma once

#include "core/containers/ListNode.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "object/Component.h"
#include "physics/PhysicsManager.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class Collider;
class Transform;
struct AnimationMotion;
struct QueryHit;

constexpr int32_t kPhysicsBodyClassId = 54;
constexpr int16_t kPhysicsBodyVersion = 2;
constexpr uint32_t kPhysicsBodyConstraintsMetaFlags = 0x400001;

// Lock bits of constraints: movement along world x, y, z, rotation about x, y, z.
constexpr int32_t kLockPositionX = 2;
constexpr int32_t kLockPositionY = 4;
constexpr int32_t kLockPositionZ = 8;
constexpr int32_t kLockRotationX = 16;
constexpr int32_t kLockRotationY = 32;
constexpr int32_t kLockRotationZ = 64;
constexpr int32_t kLockPositionAll = 0x0E;
constexpr int32_t kLockRotationAll = 0x70;

// Continuous detection modes.
constexpr int32_t kCollisionDetectionDiscrete = 0;
constexpr int32_t kCollisionDetectionContinuous = 1;
constexpr int32_t kCollisionDetectionContinuousDynamic = 2;

// Interpolation modes.
constexpr uint8_t kInterpolationNone = 0;
constexpr uint8_t kInterpolationInterpolate = 1;
constexpr uint8_t kInterpolationExtrapolate = 2;

// The system's force modes; anything else counts as a force.
constexpr int32_t kForceModeForce = 0;
constexpr int32_t kForceModeImpulse = 1;
constexpr int32_t kForceModeVelocityChange = 2;
constexpr int32_t kForceModeAcceleration = 5;

// Mass limits and what a mass outside them becomes.
constexpr float kMinimumBodyMass = 1e-7f;
constexpr float kMaximumBodyMass = 1e9f;
constexpr float kBodyMassBelowMinimum = 1e-7f;
constexpr float kBodyMassAboveMaximum = 1e9f;
constexpr float kDefaultAngularDamping = 0.05f;
// The inertia of a body with no shape that simulates.
constexpr Vector3 kShapelessBodyInertia = {1.0f, 1.0f, 1.0f};
// How far from 1 the length of a rotation may be.
constexpr float kRotationLengthTolerance = 1e-3f;
constexpr float kBlastEpsilon = 1e-5f;
constexpr int32_t kMaximumSolverIterations = 255;

// Pair flags the entity's message mask asks for: every touch report, or found
// and lost only.
constexpr uint32_t kPairFlagsAllTouches = 0x21C;
constexpr uint32_t kPairFlagsTouchFoundLost = 0x214;
// The entity handles the trigger-remained message.
constexpr uint32_t kMessageMaskTriggerStay = 0x200;

// bodyFlags.
constexpr uint32_t kBodyFollowsTransform = 0x1;

// Source lines of the body's log records.
constexpr int kBodyTooDeepLine = 410;
constexpr int kBodyBadRotationLine = 420;
constexpr int kBodyBadMassLine = 430;

// The previous pose of an interpolated body, in the manager's list.
struct InterpolationNode : ListNode
{
    PhysicsBody* body = nullptr;
    Vector3 previousPosition;
    Quaternion previousRotation;
    bool skipInterpolation = true;
};

// The pair flags of a message mask.
uint32_t PairFlagsForMessageMask(uint32_t mask);
// Whether a rotation is usable: finite, and of length 1 within the tolerance.
bool IsUsableRotation(const Quaternion& q);

// A simulated body of its entity. Its engine actor lives from the first wake
// on; entering or leaving the scene re-creates it. The colliders of the entity
// and of descendants without a nearer body put their shapes on it.
class PhysicsBody : public Component
{
    GANNET_CLASS(PhysicsBody, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    PhysicsBody(MemoryCategory category, int32_t creationMode);

    void WakeAfterLoad(int32_t mode) override;
    void Reset() override;
    void AboutToDestroy() override;
    void Deactivate(int32_t mode) override;
    void SetEntityMessageMask(uint32_t mask) override;

    template <class Pass> void Transfer(Pass& pass);

    // Registers the message handlers.
    static void InitType();

    void EnsureActor(bool addToScene);
    void DestroyActor(bool reattachColliders);
    void DestroyAndClear();
    void UpdateMassProperties();
    void ApplyConstraints();
    void PushTransformToActor();
    void OnTransformChanged(uint32_t flags);
    void ApplyAnimationMotion(AnimationMotion& motion);
    void UpdateInterpolationRegistration();

    // The mass the engine applies (0 without an actor), not the requested mass.
    float GetMass() const;
    void SetMass(float value);
    void SetCenterOfMass(const Vector3& local);
    void ResetCenterOfMass();
    void ResetInertiaTensor();
    bool GetUseGravity() const { return useGravity; }
    void SetUseGravity(bool value);
    bool IsGravityEnabled() const;
    bool IsKinematic() const { return isKinematic; }
    void SetKinematic(bool value);
    int32_t GetConstraints() const { return constraints; }
    void SetConstraints(int32_t value);
    void SetFreezeRotation(bool value);
    bool GetFreezeRotation() const { return (constraints & kLockRotationAll) == kLockRotationAll; }
    int32_t GetCollisionDetection() const { return collisionDetection; }
    void SetCollisionDetection(int32_t value);
    bool GetCollisionsOn() const { return collisionsOn; }
    void SetCollisionsOn(bool value);
    uint8_t GetInterpolation() const { return interpolation; }
    void SetInterpolation(uint8_t value);
    void SetSolverIterationCount(int32_t value);
    void SetSolverVelocityIterationCount(int32_t value);
    Vector3 GetWorldCenterOfMass() const;

    void SetPosition(const Vector3& position);
    void SetRotation(const Quaternion& rotation);
    void MoveToPosition(const Vector3& position);
    void MoveToRotation(const Quaternion& rotation);

    void AddForce(const Vector3& force, int32_t mode);
    void AddLocalForce(const Vector3& force, int32_t mode);
    void AddTorque(const Vector3& torque, int32_t mode);
    void AddLocalTorque(const Vector3& torque, int32_t mode);
    void AddForceAtPoint(const Vector3& force, const Vector3& position, int32_t mode);
    void AddBlastForce(float force, const Vector3& position, float radius, float upwardsModifier, int32_t mode);
    void NearestPointOnBounds(const Vector3& position, Vector3& outPoint, float& outSquaredDistance) const;

    // The layers the body's sweeps meet: its layer's row of the collision
    // matrix (every layer but 2 for a layer past 31).
    uint32_t GetSweepLayerMask() const;
    bool SweepSingle(const Vector3& direction, float distance, int32_t triggerMode, QueryHit* outHit);
    int32_t SweepMulti(const Vector3& direction, float distance, int32_t triggerMode, QueryHit* outHits,
                       int32_t capacity);

    void WakeUp();
    // The vehicle its wheels make of it, or null.
    void* GetVehicle() const { return vehicle; }
    void LinkCollider(ListNode& colliderLink);

    PhysicsActor* GetActor() const { return actor; }
    bool IsInScene() const { return inScene; }
    Transform* GetTransformComponent() const;
    InterpolationNode* GetInterpolationNode() const { return interpolationNode; }
    bool FollowsTransform() const { return bodyFlags & kBodyFollowsTransform; }
    // The colliders whose shapes are on the actor, found through the shapes.
    void CollectAttachedColliders(DynamicArray<Collider*>& out) const;

    // Run-time properties kept only by the engine actor. Without an actor the
    // getters answer zero values (identity rotation) and the setters do nothing.
    Vector3 GetVelocity() const;
    void SetVelocity(const Vector3& velocity);
    Vector3 GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3& velocity);
    float GetLinearDamping() const;
    void SetLinearDamping(float value);
    float GetAngularDamping() const;
    void SetAngularDamping(float value);
    void SetDensity(float density);
    Vector3 GetCenterOfMass() const;
    Quaternion GetInertiaRotation() const;
    void SetInertiaRotation(const Quaternion& rotation);
    Vector3 GetInertiaTensor() const;
    void SetInertiaTensor(const Vector3& tensor);
    float GetMaxAngularSpeed() const;
    void SetMaxAngularSpeed(float value);
    float GetExtraSdkScalar() const;
    void SetExtraSdkScalar(float value);
    float GetSleepThreshold() const;
    void SetSleepThreshold(float value);
    bool IsAsleep() const;
    void Sleep();
    int32_t GetSolverIterationCount() const;
    int32_t GetSolverVelocityIterationCount() const;
    Vector3 GetPosition() const;
    Quaternion GetRotation() const;
    Vector3 GetVelocityAtPoint(const Vector3& worldPoint) const;
    // The offset is in world axes from the actor's position (not rotated).
    Vector3 GetVelocityAtOffset(const Vector3& offset) const;
    void SetKinematicTargetPosition(const Vector3& position);
    void SetKinematicTargetRotation(const Quaternion& rotation);
    void CheckConsistency() override;

    // Its link into the manager's list of its transform depth.
    BodyListNode depthLink;
    ListNode colliders;
    PhysicsActor* actor = nullptr;
    void* vehicle = nullptr;
    int32_t vehicleIndex = -1;
    // The per-wheel results of the vehicle, owned by the vehicle's wheels.
    void* wheelQueryResults = nullptr;
    float mass = 1.0f;
    float linearDamping = 0.0f;
    float angularDamping = kDefaultAngularDamping;
    bool inScene = false;
    bool automaticInertia = true;
    bool automaticCenterOfMass = true;
    bool useGravity = true;
    bool isKinematic = false;
    int32_t constraints = 0;
    int32_t collisionDetection = 0;
    int32_t appliedCollisionDetection = 0;
    bool collisionsOn = true;
    bool appliedCollisionsOn = true;
    uint8_t interpolation = 0;
    uint32_t bodyFlags = 0;
    InterpolationNode* interpolationNode = nullptr;

private:
    // Mass clamped to the limits (a non-finite mass counts as too small).
    static float ClampMass(float value, const PhysicsBody* context);
    void ApplyMassToActor();
    void ApplyDamping();
    void ApplyGravityFlag();
    // Runs the re-create operation of every collider on the actor.
    void RecreateAttachedShapes();
    void LinkIntoDepthList();
    void SetPosePart(const Vector3* position, const Quaternion* rotation, bool teleport);
    // A rotation that is not a finite unit quaternion is refused with a logged error.
    void SetRotationPart(const Quaternion& rotation, bool teleport);
    static int32_t SdkForceMode(int32_t mode);
    // Velocity change and acceleration carry the mass.
    Vector3 MassConverted(const Vector3& v, int32_t mode) const;
    bool CanTakeForces(const Vector3& v) const;
};

template <class Pass> void PhysicsBody::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        pass.SetVersion(kPhysicsBodyVersion);
        TransferField(pass, mass, "m_Mass");
        TransferField(pass, linearDamping, "m_Drag");
        TransferField(pass, angularDamping, "m_AngularDrag");
        TransferField(pass, useGravity, "m_UseGravity");
        TransferField(pass, isKinematic, "m_IsKinematic");
        TransferField(pass, interpolation, "m_Interpolate");
        pass.Align();
        bool oldFreeze = false;
        if constexpr (PassTraits<Pass>::kReadsByName)
            oldFreeze = pass.IsVersion(1);
        if (oldFreeze)
        {
            if constexpr (PassTraits<Pass>::kReadsByName)
            {
                bool freeze = false;
                TransferField(pass, freeze, "m_FreezeRotation");
                if (FieldWasRead(pass))
                    constraints = freeze ? kLockRotationAll : 0;
            }
        }
        else
            TransferField(pass, constraints, "m_Constraints", kPhysicsBodyConstraintsMetaFlags);
        TransferField(pass, collisionDetection, "m_CollisionDetection");
    }
}

// Tensors with a component at or below this are refused.
constexpr float kMinimumInertiaComponent = 1e-10f;
constexpr int kBodyBadInertiaLine = 440;

// A force mode reduced to the two the engine takes (kPhysicsForce or
// kPhysicsImpulse): velocity change and acceleration carry the mass.
struct ConvertedForce
{
    int32_t sdkMode;
    Vector3 vector;
};
ConvertedForce ConvertForceMode(const Vector3& v, int32_t mode, float mass);
