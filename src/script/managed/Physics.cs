// The 3D physics: the world functions and settings, the rigid body, the
// joints and force applier, the colliders, the surface material and the
// character mover. Every member is an internal call of the player; records
// go by reference in the player's own layouts.
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetCore
{
    [StructLayout(LayoutKind.Sequential)]
    public struct HingeDriveSettings { public float targetSpeed, maxForce; public int spinFreely; }
    [StructLayout(LayoutKind.Sequential)]
    public struct HingeLimitSettings { public float lowerAngle, upperAngle, restitution, restitutionThreshold, contactDistance; }
    [StructLayout(LayoutKind.Sequential)]
    public struct HingeSpringSettings { public float stiffness, damping, targetAngle; }
    [StructLayout(LayoutKind.Sequential)]
    public struct JointSpringSettings { public float stiffness, damping; }
    [StructLayout(LayoutKind.Sequential)]
    public struct JointLimitSettings { public float limit, restitution, contactDistance; }
    [StructLayout(LayoutKind.Sequential)]
    public struct JointDriveSettings { public float stiffness, damping, maxForce; }

    // One contact of a collision: 36 bytes, colliders as instance ids.
    [StructLayout(LayoutKind.Sequential)]
    public struct ContactPoint
    {
        public Vector3 point;
        public Vector3 normal;
        public int thisColliderId;
        public int otherColliderId;
        public float separation;
    }

    // What a collision message's receiver learns of the other party.
    [StructLayout(LayoutKind.Sequential)]
    public partial class Collision
    {
        public Vector3 impulse;
        public Vector3 relativeVelocity;
        public PhysicsBody body;
        public Collider collider;
        public ContactPoint[] contacts;
    }

    // What a character mover's move ran into.
    [StructLayout(LayoutKind.Sequential)]
    public class ControllerColliderHit
    {
        public CharacterMover controller;
        public Collider collider;
        public Vector3 point;
        public Vector3 normal;
        public Vector3 moveDirection;
        public float moveLength;
    }

    public static partial class Physics
    {
        // Looked up by the player with the physics classes; nothing to do here.
        static void OnSimulationStarted() { }
        static void OnSimulationFinished() { }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetColliderPairIgnored(Collider a, Collider b, bool ignore);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider[] OverlapSphere(ref Vector3 centre, float radius, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider[] OverlapCapsule(ref Vector3 point0, ref Vector3 point1, float radius, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider[] OverlapBox(ref Vector3 centre, ref Vector3 halfExtents, ref Quaternion orientation, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool RaycastAny(ref Vector3 origin, ref Vector3 direction, float maxDistance, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool Raycast(ref Vector3 origin, ref Vector3 direction, float maxDistance, ref RaycastHit hit, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern RaycastHit[] RaycastMulti(ref Vector3 origin, ref Vector3 direction, float maxDistance, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int RaycastIntoArray(ref Vector3 origin, ref Vector3 direction, RaycastHit[] hits, float maxDistance, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool CapsuleCast(ref Vector3 point0, ref Vector3 point1, float radius, ref Vector3 direction, float maxDistance, ref RaycastHit hit, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern RaycastHit[] CapsuleCastMulti(ref Vector3 point0, ref Vector3 point1, float radius, ref Vector3 direction, float maxDistance, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int CapsuleCastIntoArray(ref Vector3 point0, ref Vector3 point1, float radius, ref Vector3 direction, RaycastHit[] hits, float maxDistance, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool BoxCast(ref Vector3 centre, ref Vector3 halfExtents, ref Vector3 direction, ref Quaternion orientation, float maxDistance, ref RaycastHit hit, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern RaycastHit[] BoxCastMulti(ref Vector3 centre, ref Vector3 halfExtents, ref Vector3 direction, ref Quaternion orientation, float maxDistance, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int BoxCastIntoArray(ref Vector3 centre, ref Vector3 halfExtents, ref Vector3 direction, RaycastHit[] hits, ref Quaternion orientation, float maxDistance, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool AnySphereOverlap(ref Vector3 centre, float radius, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool AnyCapsuleOverlap(ref Vector3 point0, ref Vector3 point1, float radius, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool AnyBoxOverlap(ref Vector3 centre, ref Vector3 halfExtents, ref Quaternion orientation, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int OverlapSphereIntoArray(ref Vector3 centre, float radius, Collider[] colliders, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int OverlapCapsuleIntoArray(ref Vector3 point0, ref Vector3 point1, float radius, Collider[] colliders, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int OverlapBoxIntoArray(ref Vector3 centre, ref Vector3 halfExtents, ref Quaternion orientation, Collider[] colliders, int layerMask, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetHitTextureCoordInto(ref RaycastHit hit, int uvSet, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetGravity(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGravity(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetDefaultContactOffset();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDefaultContactOffset(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetBounceThreshold();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetBounceThreshold(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetRetiredSetting();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetRetiredSetting(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetSolverIterationCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverIterationCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetSolverVelocityIterationCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverVelocityIterationCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSleepThreshold();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSleepThreshold(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetQueriesReportTriggers();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetQueriesReportTriggers(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetQueriesReportBackFaces();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetQueriesReportBackFaces(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetLayerPairIgnored(int layerA, int layerB, bool ignore);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsLayerPairIgnored(int layerA, int layerB);
    }
    public class PhysicsBody : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetVelocity(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetVelocity(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetAngularVelocity(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAngularVelocity(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetLinearDamping();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearDamping(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetAngularDamping();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAngularDamping(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetMass();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMass(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDensity(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsGravityEnabled();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetUseGravity(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetExtraSdkScalar();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetExtraSdkScalar(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsKinematic();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetKinematic(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetFreezeRotation();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFreezeRotation(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetConstraints();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetConstraints(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCollisionDetection(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetCenterOfMass(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCenterOfMass(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetWorldCenterOfMass(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetInertiaRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInertiaRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetInertiaTensor(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInertiaTensor(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetCollisionsOn();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCollisionsOn(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetObsoleteFlag(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPosition(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetInterpolation();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInterpolation(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsAsleep();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetSolverIterationCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSolverIterationCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetSolverVelocityIterationCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSolverVelocityIterationCount(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetObsoleteValue();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetObsoleteValue(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSleepThreshold();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSleepThreshold(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetMaxAngularSpeed();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaxAngularSpeed(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddForce(ref Vector3 force, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddLocalForce(ref Vector3 force, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddTorque(ref Vector3 torque, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddLocalTorque(ref Vector3 torque, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddForceAtPoint(ref Vector3 force, ref Vector3 point, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddBlastForce(float force, ref Vector3 centre, float radius, float upward, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void NearestPointOnBounds(ref Vector3 point, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetVelocityAtOffset(ref Vector3 offset, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetVelocityAtPoint(ref Vector3 point, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MoveToPosition(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MoveToRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Sleep();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WakeUp();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetCenterOfMass();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ResetInertiaTensor();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool SweepSingle(ref Vector3 direction, out RaycastHit hit, float maxDistance, int triggerMode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern RaycastHit[] SweepMulti(ref Vector3 direction, float maxDistance, int triggerMode);
    }
    public class SurfaceMaterial : Object
    {
        public SurfaceMaterial() { Create(null); }
        public SurfaceMaterial(string name) { Create(name); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Create(string name);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetDynamicFriction();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDynamicFriction(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetStaticFriction();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetStaticFriction(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBounciness(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetFrictionCombineMode();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFrictionCombineMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetBounceCombineMode();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBounceCombineMode(int value);
    }
    public class Joint : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern PhysicsBody GetPartnerBody();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPartnerBody(PhysicsBody body);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPrimaryAxis(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPrimaryAxis(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetBodyAnchor(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBodyAnchor(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPartnerAnchor(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetAutoPartnerAnchor();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAutoPartnerAnchor(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBreakingForce(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBreakingTorque();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBreakingTorque(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetBodiesCollide();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBodiesCollide(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetSolverPreprocessing();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSolverPreprocessing(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetCurrentForce(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetCurrentTorque(out Vector3 value);
    }
    public class HingeJoint : Joint
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetDrive(out HingeDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDrive(ref HingeDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLimits(out HingeLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLimits(ref HingeLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSpring(ref HingeSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetDriveOn();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDriveOn(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetLimitsOn();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLimitsOn(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetSpringOn();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSpringOn(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSpeed();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetAngle();
    }
    public class SpringJoint : Joint
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetStiffness(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDamping(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMinLength(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaxLength(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLengthTolerance(float value);
    }
    public class SwingTwistJoint : Joint
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSecondaryAxis(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSecondaryAxis(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTwistRangeSpring(out JointSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTwistRangeSpring(ref JointSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetConeSpring(ref JointSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTwistMinimum(out JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTwistMinimum(ref JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTwistMaximum(ref JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetConeLimitY(ref JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetConeLimitZ(out JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetConeLimitZ(ref JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetProjectionOn();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetProjectionOn(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetProjectionLinearTolerance();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetProjectionLinearTolerance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetProjectionAngularTolerance();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetProjectionAngularTolerance(float value);
    }
    public class SixAxisJoint : Joint
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSecondaryAxis(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSecondaryAxis(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearMotionX(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearMotionY(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetLinearMotionZ();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearMotionZ(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetTwistMotion();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTwistMotion(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetSwingMotionY();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSwingMotionY(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSwingMotionZ(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLinearLimitSpring(out JointSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearLimitSpring(ref JointSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTwistRangeSpring(out JointSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTwistRangeSpring(ref JointSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetConeSpring(out JointSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetConeSpring(ref JointSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearLimit(ref JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTwistMinimum(out JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTwistMinimum(ref JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTwistMaximum(ref JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetConeLimitY(out JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetConeLimitY(ref JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetConeLimitZ(out JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetConeLimitZ(ref JointLimitSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTargetPosition(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTargetPosition(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTargetVelocity(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTargetVelocity(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetDriveX(out JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDriveX(ref JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetDriveY(out JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDriveY(ref JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetDriveZ(out JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDriveZ(ref JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTargetRotation(out Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTargetRotation(ref Quaternion value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTargetAngularVelocity(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTargetAngularVelocity(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetRotationDriveMode();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRotationDriveMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTwistDrive(out JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTwistDrive(ref JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSwingDrive(out JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSwingDrive(ref JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSlerpDrive(out JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSlerpDrive(ref JointDriveSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetProjectionMode();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetProjectionMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetProjectionLinearTolerance();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetProjectionLinearTolerance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetProjectionAngularTolerance();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetProjectionAngularTolerance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetWorldSpaceAxes();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetWorldSpaceAxes(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetSwapBodies();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSwapBodies(bool value);
    }
    public class ForceApplier : Behaviour
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetWorldForce(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetWorldForce(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLocalForce(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLocalForce(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetWorldTorque(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetWorldTorque(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLocalTorque(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLocalTorque(ref Vector3 value);
    }
    public class Collider : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern PhysicsBody GetAttachedBody();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsEnabled();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetEnabled(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetContactOffset();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetContactOffset(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaterial(SurfaceMaterial material);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern SurfaceMaterial GetMaterialInstance();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetWorldBounds(out Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void NearestPointOnBounds(ref Vector3 point, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool Raycast(ref Ray ray, out RaycastHit hit, float maxDistance);
    }
    public class BoxCollider : Collider
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetCenter(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCenter(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSize(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSize(ref Vector3 value);
    }
    public class SphereCollider : Collider
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCenter(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRadius(float value);
    }
    public class CapsuleCollider : Collider
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCenter(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRadius(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetHeight(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetDirection();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDirection(int value);
    }
    public class MeshCollider : Collider
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Mesh GetMesh();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMesh(Mesh mesh);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetConvex();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetConvex(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetInflate();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetInflate(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSkinWidth(float value);
    }
    public class CharacterMover : Collider
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsOnGround();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetVelocity(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetCollisionFlags();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRadius(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetHeight(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetCenter(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCenter(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSlopeLimit();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSlopeLimit(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetStepOffset();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetStepOffset(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSkinWidth();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSkinWidth(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCollisionsOn(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetControllerManagerOption();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetControllerManagerOption(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool MoveWithGravity(ref Vector3 speed);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int Move(ref Vector3 motion);
    }
}
