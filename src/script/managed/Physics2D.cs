// The 2D physics: the world settings, functions and queries, the 2D body,
// the colliders and material, the joints, the force applier and the force
// areas. Every member is an internal call of the player; records go by
// reference in the player's own layouts.
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetCore
{
    [StructLayout(LayoutKind.Sequential)]
    public struct MotorSettings2D { public float motorSpeed, maxMotorTorque; }
    [StructLayout(LayoutKind.Sequential)]
    public struct AngleLimitSettings2D { public float lowerAngle, upperAngle; }
    [StructLayout(LayoutKind.Sequential)]
    public struct TranslationLimitSettings2D { public float lowerTranslation, upperTranslation; }
    [StructLayout(LayoutKind.Sequential)]
    public struct SuspensionSettings2D { public float dampingRatio, frequency, angle; }

    // Where a 2D query met a collider: 40 bytes, the player's own layout.
    [StructLayout(LayoutKind.Sequential)]
    public struct QueryHit2D
    {
        public Vector2 centroid;
        public Vector2 point;
        public Vector2 normal;
        public float distance;
        public float fraction;
        public Collider2D collider;
    }

    // One contact of a 2D collision: the normal points from the other
    // collider toward the receiving one.
    [StructLayout(LayoutKind.Sequential)]
    public struct ContactPoint2D
    {
        public Vector2 point;
        public Vector2 normal;
        public Collider2D otherCollider;
        public Collider2D collider;
    }

    // What a 2D collision message's receiver learns of the other party; the
    // relative velocity is the receiver's minus the other's.
    [StructLayout(LayoutKind.Sequential)]
    public class Collision2D
    {
        public Body2D body;
        public Collider2D collider;
        public ContactPoint2D[] contacts;
        public Vector2 relativeVelocity;
        public bool enabled;
    }

    public static partial class Physics2D
    {
        // Looked up by the player with the 2D classes; nothing to do here.
        static void OnSimulationStarted() { }
        static void OnSimulationFinished() { }
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetVelocityIterations();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetVelocityIterations(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetPositionIterations();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetPositionIterations(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetGravity(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetGravity(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetReportSensorsInQueries();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetReportSensorsInQueries(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetReportStartInsideInQueries();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetReportStartInsideInQueries(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetStopDeliveryOnChange();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetStopDeliveryOnChange(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverVelocityThreshold();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverVelocityThreshold(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverMaxLinearCorrection();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverMaxLinearCorrection(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverMaxAngularCorrection();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverMaxAngularCorrection(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverMaxTranslation();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverMaxTranslation(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverMaxRotation();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverMaxRotation(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverPolygonRadius();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverPolygonRadius(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverBaumgarte();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverBaumgarte(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverToiBaumgarte();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverToiBaumgarte(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverTimeToSleep();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverTimeToSleep(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverLinearSleepTolerance();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverLinearSleepTolerance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetSolverAngularSleepTolerance();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetSolverAngularSleepTolerance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetDisplayFlagA();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDisplayFlagA(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetDisplayFlagB();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDisplayFlagB(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetDisplayFlagC();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDisplayFlagC(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool GetDisplayFlagD();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDisplayFlagD(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern float GetDisplayScale();
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDisplayScale(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetDisplayColourA(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDisplayColourA(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetDisplayColourB(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDisplayColourB(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetDisplayColourC(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDisplayColourC(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void GetDisplayColourD(out Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetDisplayColourD(ref Color value);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetLayerCollision(int layerA, int layerB, bool ignore);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsLayerPairIgnored(int layerA, int layerB);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetLayerCollisionMask(int layer, int mask);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int GetLayerCollisionMask(int layer);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SetColliderPairIgnored(Collider2D a, Collider2D b, bool ignore);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsColliderPairIgnored(Collider2D a, Collider2D b);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsTouching(Collider2D a, Collider2D b);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern bool IsTouchingAnyLayer(Collider2D collider, int layerMask);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void SegmentCast(ref Vector2 start, ref Vector2 end, int layerMask, float minDepth, float maxDepth, ref QueryHit2D result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Raycast(ref Vector2 origin, ref Vector2 direction, float distance, int layerMask, float minDepth, float maxDepth, ref QueryHit2D result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CircleCast(ref Vector2 origin, float radius, ref Vector2 direction, float distance, int layerMask, float minDepth, float maxDepth, ref QueryHit2D result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void BoxCast(ref Vector2 origin, ref Vector2 size, float angle, ref Vector2 direction, float distance, int layerMask, float minDepth, float maxDepth, ref QueryHit2D result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void CapsuleCast(ref Vector2 origin, ref Vector2 size, int capsuleDirection, float angle, ref Vector2 direction, float distance, int layerMask, float minDepth, float maxDepth, ref QueryHit2D result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Ray3DCast(ref Ray ray, float distance, int layerMask, ref QueryHit2D result);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int SegmentCastIntoArray(ref Vector2 start, ref Vector2 end, QueryHit2D[] results, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int RaycastIntoArray(ref Vector2 origin, ref Vector2 direction, QueryHit2D[] results, float distance, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int CircleCastIntoArray(ref Vector2 origin, float radius, ref Vector2 direction, QueryHit2D[] results, float distance, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int BoxCastIntoArray(ref Vector2 origin, ref Vector2 size, float angle, ref Vector2 direction, QueryHit2D[] results, float distance, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int CapsuleCastIntoArray(ref Vector2 origin, ref Vector2 size, int capsuleDirection, float angle, ref Vector2 direction, QueryHit2D[] results, float distance, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int Ray3DCastIntoArray(ref Ray ray, QueryHit2D[] results, float distance, int layerMask);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern QueryHit2D[] SegmentCastMulti(ref Vector2 start, ref Vector2 end, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern QueryHit2D[] RaycastMulti(ref Vector2 origin, ref Vector2 direction, float distance, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern QueryHit2D[] CircleCastMulti(ref Vector2 origin, float radius, ref Vector2 direction, float distance, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern QueryHit2D[] BoxCastMulti(ref Vector2 origin, ref Vector2 size, float angle, ref Vector2 direction, float distance, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern QueryHit2D[] CapsuleCastMulti(ref Vector2 origin, ref Vector2 size, int capsuleDirection, float angle, ref Vector2 direction, float distance, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern QueryHit2D[] Ray3DCastMulti(ref Ray ray, float distance, int layerMask);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D OverlapPoint(ref Vector2 point, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D OverlapCircle(ref Vector2 centre, float radius, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D OverlapBox(ref Vector2 centre, ref Vector2 size, float angle, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D OverlapCorners(ref Vector2 cornerA, ref Vector2 cornerB, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D OverlapCapsule(ref Vector2 centre, ref Vector2 size, int capsuleDirection, float angle, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D[] OverlapPointMulti(ref Vector2 point, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D[] OverlapCircleMulti(ref Vector2 centre, float radius, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D[] OverlapBoxMulti(ref Vector2 centre, ref Vector2 size, float angle, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D[] OverlapCornersMulti(ref Vector2 cornerA, ref Vector2 cornerB, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Collider2D[] OverlapCapsuleMulti(ref Vector2 centre, ref Vector2 size, int capsuleDirection, float angle, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int OverlapPointIntoArray(ref Vector2 point, Collider2D[] results, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int OverlapCircleIntoArray(ref Vector2 centre, float radius, Collider2D[] results, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int OverlapBoxIntoArray(ref Vector2 centre, ref Vector2 size, float angle, Collider2D[] results, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int OverlapCornersIntoArray(ref Vector2 cornerA, ref Vector2 cornerB, Collider2D[] results, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern int OverlapCapsuleIntoArray(ref Vector2 centre, ref Vector2 size, int capsuleDirection, float angle, Collider2D[] results, int layerMask, float minDepth, float maxDepth);
    }
    public class Body2D : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPosition(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPosition(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetRotation();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRotation(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetVelocity(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetVelocity(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetAngularVelocity();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAngularVelocity(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetMassFromShapes();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMassFromShapes(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBodyMass(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern SurfaceMaterial2D GetSurfaceMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSurfaceMaterial(SurfaceMaterial2D material);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetCentreOfMass(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCustomCentre(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetWorldCentreOfMass(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetInertia();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCustomInertia(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearDamping(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetAngularDamping();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAngularDamping(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGravityFactor(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetMotionType();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMotionType(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetKinematicFlag(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetKinematicContactsAll(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetFreezeRotation();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFreezeRotation(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFreezeFlags(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsAsleep();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsAwake();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSimulationEnabled(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPoseSmoothing();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPoseSmoothing(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSleepPolicy(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSweepMode(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MoveToPosition(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void MoveToRotation(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Sleep();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WakeUp();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsTouching(Collider2D other);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsTouchingAnyLayer(int layerMask);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool OverlapPoint(ref Vector2 point);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int Cast(ref Vector2 direction, QueryHit2D[] results, float distance);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddForce(ref Vector2 force, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddLocalForce(ref Vector2 force, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddForceAtPoint(ref Vector2 force, ref Vector2 point, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void AddTorque(float torque, int mode);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WorldPointToBody(ref Vector2 point, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BodyPointToWorld(ref Vector2 point, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void WorldVectorToBody(ref Vector2 vector, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void BodyVectorToWorld(ref Vector2 vector, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void VelocityAtWorldPoint(ref Vector2 point, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void VelocityAtBodyPoint(ref Vector2 point, out Vector2 value);
    }
    public class Collider2D : Behaviour
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDensity(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetIsTrigger(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetUsedByForceArea();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetUsedByForceArea(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetOffset(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetOffset(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Body2D GetAttachedBody2D();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetBounds(out Bounds value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern SurfaceMaterial2D GetMaterial();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaterial(SurfaceMaterial2D material);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetFriction();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBounciness();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsTouching(Collider2D other);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsTouchingAnyLayer(int layerMask);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool OverlapPoint(ref Vector2 point);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int Raycast(ref Vector2 direction, QueryHit2D[] results, float distance, int layerMask, float minDepth, float maxDepth);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int Cast(ref Vector2 direction, QueryHit2D[] results, float distance, bool ignoreSiblings);
    }
    public class CircleCollider2D : Collider2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetRadius();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRadius(float value);
    }
    public class BoxCollider2D : Collider2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSize(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSize(ref Vector2 value);
    }
    public class CapsuleCollider2D : Collider2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDirection(int value);
    }
    public class EdgeChainCollider2D : Collider2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetEdgeCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPointCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Vector2[] GetPoints();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPoints(Vector2[] points);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Reset();
    }
    public class PolygonCollider2D : Collider2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Vector2[] GetPoints();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPoints(Vector2[] points);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetPathCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPathCount(int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetTotalPointCount();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern Vector2[] GetPath(int index);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPath(int index, Vector2[] points);
    }
    public class SurfaceMaterial2D : Object
    {
        public SurfaceMaterial2D() { Create(null); }
        public SurfaceMaterial2D(string name) { Create(name); }
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBounciness(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetFriction();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFriction(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void Create(string name);
    }
    public class Joint2D : Behaviour
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPartnerBody(Body2D body);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetEnableCollision(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBreakForce(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBreakTorque(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetReactionForce(float timeStep, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetReactionTorque(float timeStep);
    }
    public class PinnedJoint2D : Joint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetAnchor(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAnchor(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetPartnerAnchor(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetPartnerAnchor(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetAutoPartnerAnchor();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAutoPartnerAnchor(bool value);
    }
    public class SpringJoint2D : PinnedJoint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetAutoDistance();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAutoDistance(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDistance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDampingRatio(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFrequency(float value);
    }
    public class DistanceJoint2D : PinnedJoint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetAutoDistance();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAutoDistance(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetDistance();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDistance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetMaxDistanceOnly();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaxDistanceOnly(bool value);
    }
    public class FrictionJoint2D : PinnedJoint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaxForce(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaxTorque(float value);
    }
    public class RevoluteJoint2D : PinnedJoint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetUseMotor(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetUseLimits();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetUseLimits(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetMotor(out MotorSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMotor(ref MotorSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLimits(out AngleLimitSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLimits(ref AngleLimitSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetLimitState();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetReferenceAngle();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetJointAngle();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetJointSpeed();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetMotorTorque(float timeStep);
    }
    public class MotorJoint2D : Joint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaxForce(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaxTorque(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCorrectionFactor(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLinearOffset(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearOffset(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetAngularOffset();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAngularOffset(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetTargetPosition(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAutoOffset(bool value);
    }
    public class PrismaticJoint2D : PinnedJoint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetAutoAngle();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAutoAngle(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAngle(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetUseMotor(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetUseLimits(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetMotor(out MotorSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMotor(ref MotorSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLimits(ref TranslationLimitSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetLimitState();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetReferenceAngle();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetJointTranslation();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetJointSpeed();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetMotorForce(float timeStep);
    }
    public class MouseJoint2D : Joint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAnchor(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTarget(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetAutoTarget();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAutoTarget(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMaxForce(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDampingRatio(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFrequency(float value);
    }
    public class WeldJoint2D : PinnedJoint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDampingRatio(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFrequency(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetReferenceAngle();
    }
    public class WheelJoint2D : PinnedJoint2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSuspension(out SuspensionSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSuspension(ref SuspensionSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetUseMotor();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetUseMotor(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMotor(ref MotorSettings2D value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetJointTranslation();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetMotorTorque(float timeStep);
    }
    public class ForceApplier2D : Behaviour
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetWorldForce(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetWorldForce(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetBodyForce(out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBodyForce(ref Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSpinTorque();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSpinTorque(float value);
    }
    public class ForceArea2D : Behaviour
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetFilterByMask();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFilterByMask(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLayerMask(int mask);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetAreaOption();
    }
    public class DirectionalForceArea2D : ForceArea2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDirectionAngle(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetAngleInWorldSpace();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAngleInWorldSpace(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetStrengthJitter(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearDamping(float value);
    }
    public class BuoyancyArea2D : ForceArea2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFluidDensity(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLinearDamping(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCurrentAngle(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCurrentStrength(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCurrentJitter(float value);
    }
    public class RadialForceArea2D : ForceArea2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetOriginKind(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetStrength();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetStrength(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetDistanceFactor(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAngularDamping(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetApplyPoint(int value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetFalloff(int value);
    }
    public class OneWayPlatform2D : ForceArea2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetOneWay();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetOneWay(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetGroupContacts();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetGroupContacts(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetKeepSideFriction();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetKeepSideFriction(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetKeepSideBounce();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetKeepSideBounce(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetAcceptArc(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSideArc(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetArcOffset(float value);
    }
    public class SurfaceSpeedArea2D : ForceArea2D
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSpeedJitter(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetForceFactor(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetKeepFriction(bool value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetKeepBounce();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetKeepBounce(bool value);
    }
}
