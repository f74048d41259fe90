/*
 * Declares the 2D rigid body component, its setting values and the template that saves and loads
 * them. The settings live in plain fields that outlast the b2Body, which exists just between
 * CreateBody and DestroyBody. Body2DMotion holds the state shared between the step and the
 * setters: poses for smoothing, and velocities set aside during a move. Transfer handles the
 * persistent settings; body, joints, motion and sleep state are runtime data and are built anew.
 */
#pragma once

#include "math/Quaternion.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "object/Component.h"
#include "physics2d/Physics2DConstants.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/box2d/Box2DWorldOps.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

class b2Body;
class b2Joint;
class Collider2D;
class Transform;
struct AnimationMotion;
struct QueryHit2D;

constexpr int32_t kBody2DClassId = 50;
// Written by Transfer, which compares the stored version with 1 and 3 to pick up older fields.
constexpr int16_t kBody2DVersion = 4;

// Saved as a number by Transfer, so existing values must keep their meaning. CheckConsistency
// accepts 0 to 2 and turns the rest into dynamic.
enum BodyMotionType2D : int32_t
{
    kMotionDynamic = 0,
    kMotionKinematic = 1,
    kMotionStatic = 2,
};
// The start states matter when a body is created or loaded; kSleepNever also forbids sleep for as
// long as it is set.
enum SleepPolicy2D : int32_t
{
    kSleepNever = 0,
    kAwakeAtStart = 1,
    kAsleepAtStart = 2,
};
enum PoseSmoothing2D : int32_t
{
    kPoseSmoothingNone = 0,
    kPoseSmoothingInterpolate = 1,
    kPoseSmoothingExtrapolate = 2,
};
enum SweepMode2D : int32_t
{
    kSweepDiscrete = 0,
    kSweepContinuous = 1,
};
// Bits that can be combined: 3 holds the position but lets the body turn, 7 holds everything.
// Rotation is frozen by a body flag and zero inertia, x and y by joints.
enum FreezeFlags2D : int32_t
{
    kFreezeX = 1,
    kFreezeY = 2,
    kFreezeRotation = 4,
};

enum ForceKind2D : int32_t
{
    // Accumulated into the body's force or torque and integrated by the next step.
    kForce2D = 0,
    // Changes the velocity at once.
    kImpulse2D = 1,
};

constexpr float kDefaultAngularDamping2D = 0.05f;
// Source lines of the body's log records (mode 512).
constexpr int kBodyMassRefusedLine = 410;
constexpr int kFreezeOnStaticLine = 420;
constexpr int kMoveOnStaticLine = 430;
constexpr int kVelocityOnStaticLine = 440;
constexpr uint32_t kBody2DLogMode = 512;

// A full 3D pose, so depth and tilt, which the 2D simulation does not know, are still there.
struct Pose2D
{
    Vector3 position;
    Quaternion rotation;
};

// Pose history, saved velocities and pending moves of a body.
struct Body2DMotion
{
    Body2DListNode interpolationNode;
    Pose2D previousPose;
    Pose2D simulatedPose;
    // Last pose read from the transform; the starting point whenever the history is restarted.
    Pose2D transformPose;
    // False after a restart, which makes the next AdvancePoseHistory start from transformPose.
    bool historyValid = false;
    bool writingBack = false;
    // While a pending flag is set, the matching damping setter changes just its field and not the
    // body.
    bool positionMovePending = false;
    bool rotationMovePending = false;
    // Velocity to give back when the move ends; it has meaning only while the matching flag is
    // set.
    Vector2 savedVelocity;
    float savedAngularVelocity = 0.0f;
};

// A rigid body of the 2D world on its entity.
class Body2D : public Component
{
    GANNET_CLASS(Body2D, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    Body2D(MemoryCategory category, int32_t creationMode);
    ~Body2D() override;

    static void InitType();

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void AboutToDestroy() override;

    template <class Pass> void Transfer(Pass& pass);

    void CreateBody();
    void DestroyBody(int32_t mode);
    // Null before CreateBody has succeeded and after DestroyBody, so callers must check it.
    b2Body* GetB2Body() const { return body; }

    void SetBodyMass(float value);
    float GetBodyMass() const { return bodyMass; }
    void SetMassFromShapes(bool value);
    void SetCustomCentre(const Vector2& centre);
    Vector2 GetCentreOfMass() const;
    Vector2 GetWorldCentreOfMass() const;
    void SetCustomInertia(float value);
    float GetInertia() const;
    void SetLinearDamping(float value);
    void SetAngularDamping(float value);
    void SetGravityFactor(float value);
    void SetPoseSmoothing(int32_t mode);
    void SetSleepPolicy(int32_t mode);
    void SetSweepMode(int32_t mode);
    void SetFreezeFlags(int32_t flags);
    // Changes one bit and keeps the position bits: flags 3 become 7 when on, and 7 goes back to 3
    // when off.
    void SetFreezeRotation(bool on) { SetFreezeFlags(on ? (freezeFlags | kFreezeRotation) : (freezeFlags & ~kFreezeRotation)); }
    // With force, the fixtures, constraints and pose history are rebuilt even if the type is the
    // same.
    void SetMotionType(int32_t type, bool force);
    void SetKinematicFlag(bool on);
    void SetSimulationEnabled(bool value, bool syncPose);
    void SetKinematicContactsAll(bool value);
    void SetSurfaceMaterial(InstanceId material);
    void SetSleeping(bool sleeping);
    bool IsSleeping() const;

    // The mass rule the library's mass reset hands to the component.
    void ResetMassData();
    // With removing set, the freeze joints are destroyed and not made again.
    void UpdateConstraints(bool removing);

    static Body2D* FindAttachedBody(Entity* entity, const Body2D* excluded);
    // Appends to out without clearing it.
    int32_t CollectAttachedColliders(DynamicArray<Collider2D*>& out) const;
    void RefreshAttachedColliders();
    void RecreateChildColliders();
    void NotifyAttachedJoints();

    // Forces: only a dynamic body, woken first, takes them.
    void AddForce(const Vector2& force, int32_t kind);
    void AddForceAtPoint(const Vector2& force, const Vector2& worldPoint, int32_t kind);
    void AddLocalForce(const Vector2& force, int32_t kind);
    void AddTorque(float torque, int32_t kind);

    // Between the body's frame and the world; zero without a body.
    Vector2 WorldPointToBody(const Vector2& worldPoint) const;
    Vector2 BodyPointToWorld(const Vector2& localPoint) const;
    Vector2 WorldVectorToBody(const Vector2& worldVector) const;
    Vector2 BodyVectorToWorld(const Vector2& localVector) const;
    Vector2 VelocityAtWorldPoint(const Vector2& worldPoint) const;
    Vector2 VelocityAtBodyPoint(const Vector2& localPoint) const;

    // Pose and velocity in the component's units (degrees, degrees per second).
    Vector2 GetPosition() const;
    float GetRotation() const;
    void SetPosition(const Vector2& position);
    void SetRotation(float degrees);
    void MoveToPosition(const Vector2& target);
    void MoveToRotation(float degrees);
    Vector2 GetVelocity() const;
    void SetVelocity(const Vector2& velocity);
    float GetAngularVelocity() const;
    void SetAngularVelocity(float degreesPerSecond);

    void OnTransformChanged(uint32_t flags);
    void ApplyAnimationMotion(AnimationMotion& m);

    // Over the attached colliders.
    bool IsTouching(const Collider2D* other) const;
    bool IsTouchingAnyLayer(uint32_t layerMask) const;
    bool OverlapPoint(const Vector2& worldPoint) const;
    int32_t Cast(const Vector2& direction, float distance, QueryHit2D* hits, int32_t capacity) const;

    // Motion operations the step calls.
    void AdvancePoseHistory();
    void RestartPoseHistory(bool keepTransformPose);
    void FinishMoveToPosition();
    void FinishMoveToRotation();
    void ResetAfterInvalidPose();
    void EndPendingMoves();

    Transform* GetTransform2D() const;
    // Enabling alone is not enough: without a body the answer is false.
    bool IsSimulated() const { return simulationEnabled && body; }

    // An input when the mass is set by hand, but an output of ResetMassData when massFromShapes is
    // on.
    float bodyMass = 1.0f;
    float linearDamping = 0.0f;
    float angularDamping = kDefaultAngularDamping2D;
    float gravityFactor = 1.0f;
    bool simulationEnabled = true;
    bool massFromShapes = false;
    bool kinematicContactsAll = false;
    int32_t freezeFlags = 0;
    int32_t poseSmoothing = kPoseSmoothingNone;
    int32_t sleepPolicy = kAwakeAtStart;
    int32_t sweepMode = kSweepDiscrete;
    int32_t motionType = kMotionDynamic;
    InstanceId surfaceMaterial = 0;
    // The custom centre and inertia are not part of Transfer, so they are not saved. The flags
    // tell a chosen value from the default.
    bool hasCustomCentre = false;
    bool hasCustomInertia = false;
    Vector2 customCentre;
    float customInertia = 1.0f;
    // Memory belongs to the Box2D world; it is created and released through CreateBody and
    // DestroyBody.
    b2Body* body = nullptr;
    // Null while that axis is free. UpdateConstraints replaces these joints often, so their
    // addresses must not be kept elsewhere.
    b2Joint* freezeXJoint = nullptr;
    b2Joint* freezeYJoint = nullptr;
    Body2DListNode depthNode;
    Body2DMotion motion;
    // Cleared for each new body, so nothing carries over from the one before.
    SleepState2D sleepState;

private:
    void LogStatic(const char* text, int line);
    void StartPositionMove(const Vector2& target);
    void StartRotationMove(float radians);
    bool TakesForces();
};

// The z twist of a rotation as an angle (radians) and as a rotation.
float RotationToAngle2D(const Quaternion& q);
Quaternion RotationToZRotation(const Quaternion& q);

// The order of the calls is the order of the fields in the data, so moving or inserting one
// changes the layout.
template <class Pass> void Body2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    // This kind of pass needs just the object references and leaves before the plain fields. A new
    // reference has to be added both here and in the list below.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, surfaceMaterial, "m_Material", "PPtr<SurfaceMaterial2D>");
        return;
    }
    else
    {
        pass.SetVersion(kBody2DVersion);
        TransferField(pass, motionType, "m_BodyType", 0x800000);
        TransferField(pass, simulationEnabled, "m_Simulated");
        TransferField(pass, kinematicContactsAll, "m_UseFullKinematicContacts");
        TransferField(pass, massFromShapes, "m_UseAutoMass");
        // The three bools before this take one byte each, so padding is needed before the next
        // float.
        pass.Align();
        TransferField(pass, bodyMass, "m_Mass");
        TransferField(pass, linearDamping, "m_LinearDrag");
        TransferField(pass, angularDamping, "m_AngularDrag");
        TransferField(pass, gravityFactor, "m_GravityScale");
        TransferObjectRef(pass, surfaceMaterial, "m_Material", "PPtr<SurfaceMaterial2D>");
        TransferField(pass, poseSmoothing, "m_Interpolate");
        TransferField(pass, sleepPolicy, "m_SleepingMode");
        TransferField(pass, sweepMode, "m_CollisionDetection");
        TransferField(pass, freezeFlags, "m_Constraints", 0x400000);
        // Old field names can be looked up only by a pass that reads by name; for other passes
        // this block is not compiled.
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            // Older layouts: a fixed-angle bool (version 1 and before) and a
            // kinematic bool (version 3 and before).
            if (pass.IsVersionAtMost(1))
            {
                bool fixedAngle = false;
                TransferField(pass, fixedAngle, "m_FixedAngle");
                // Changes the rotation bit only if the old field was present. With flags 0, a true
                // value gives 4; the position bits are kept.
                if (FieldWasRead(pass))
                    freezeFlags = fixedAngle ? (freezeFlags | kFreezeRotation) : (freezeFlags & ~kFreezeRotation);
            }
            if (pass.IsVersionAtMost(3))
            {
                bool kinematic = false;
                TransferField(pass, kinematic, "m_IsKinematic");
                // An old kinematic bool knows two types, so such data never yields a static body.
                // If the field is missing, the type read above stays.
                if (FieldWasRead(pass))
                    motionType = kinematic ? kMotionKinematic : kMotionDynamic;
            }
        }
    }
}
