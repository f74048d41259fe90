// The cloth component's members; the engine's cloth bindings implement them.

using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetCore
{
    // How far a particle may leave its skinned place, and how far it stays in
    // front of the skinned surface (8 bytes, as the engine keeps it).
    [StructLayout(LayoutKind.Sequential)]
    public struct ClothSkinningCoefficient
    {
        public float maxDistance;
        public float collisionSphereDistance;
    }

    // Two sphere colliders joined into a tapered capsule, or one alone.
    [StructLayout(LayoutKind.Sequential)]
    public struct ClothSphereColliderPair
    {
        public Component first;
        public Component second;
    }

    public sealed class Cloth : Component
    {
        public extern float sleepThreshold { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float bendingStiffness { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float stretchingStiffness { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float damping { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool useGravity { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool enabled { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern Vector3[] vertices { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern Vector3[] normals { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float friction { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float collisionMassScale { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float useContinuousCollision { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float useVirtualParticles { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern ClothSkinningCoefficient[] coefficients { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float worldVelocityScale { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float worldAccelerationScale { [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern Component[] capsuleColliders { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern ClothSphereColliderPair[] sphereColliders { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        public Vector3 externalAcceleration
        {
            get { Vector3 value; get_externalAcceleration_ByRef(out value); return value; }
            set { set_externalAcceleration_ByRef(ref value); }
        }
        public Vector3 randomAcceleration { set { set_randomAcceleration_ByRef(ref value); } }

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void ClearTransformMotion();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetEnabledFading(bool enabled, float interpolationTime);

        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_externalAcceleration_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_externalAcceleration_ByRef(ref Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_randomAcceleration_ByRef(ref Vector3 value);
        // The rate is read as a whole number and set as a byte: two methods, not one property.
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int get_solverFrequency();
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void set_solverFrequency(byte value);
    }
}
