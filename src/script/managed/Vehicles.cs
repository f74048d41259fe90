// The vehicle wheel: its suspension, mass and tyre settings, its torques and
// steering, and what it knows of the ground. Every member is an internal call
// that the vehicle module registers; records go by reference in the player's
// own layouts.
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetCore
{
    // A tyre's friction against its slip: a rise to the peak, a fall to the tail.
    [StructLayout(LayoutKind.Sequential)]
    public struct TyreForceCurve { public float peakSlip, peakValue, tailSlip, tailValue, stiffness; }

    // Where a wheel touches the ground (the player's 72-byte record on 64-bit).
    [StructLayout(LayoutKind.Sequential)]
    public struct WheelHit
    {
        public Vector3 point;
        public Vector3 normal;
        public Vector3 forwardDir;
        public Vector3 sidewaysDir;
        public float force;
        public float forwardSlip;
        public float sidewaysSlip;
        public Collider collider;
    }

    public class VehicleWheel : Collider
    {
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCenter(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetRadius(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSuspensionTravel(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetSuspensionSpring(out HingeSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSuspensionSpring(ref HingeSpringSettings value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetForceAppPointDistance(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMass(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetWheelDampingRate();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetWheelDampingRate(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLongitudinalTyreCurve(out TyreForceCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLongitudinalTyreCurve(ref TyreForceCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetLateralTyreCurve(out TyreForceCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetLateralTyreCurve(ref TyreForceCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetMotorTorque();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMotorTorque(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetBrakeTorque();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetBrakeTorque(float value);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSteerAngle();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetSteerAngle(float degrees);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool IsOnGround();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ConfigureSubsteps(float thresholdSpeed, int stepsBelow, int stepsAbove);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetSprungMass();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern bool GetWheelContact(out WheelHit hit);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void GetWorldPose(out Vector3 position, out Quaternion rotation);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern float GetRpm();
    }
}
