// The older emitter-based particles to scripts: the emitter and its particle
// records, the animator that ages and pushes them, the collider that bounces
// them and the renderer that draws them; each class has the name of the
// player's class it wraps. Every member is an internal call of the player; records cross
// by reference or in arrays in the player's own layouts.
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using IC = System.Runtime.CompilerServices.MethodImplAttribute;

namespace GannetCore
{
    // One particle of an emitter (60 bytes): angles in degrees, colour
    // channels in [0, 1].
    [StructLayout(LayoutKind.Sequential)]
    public struct Particle
    {
        public Vector3 position;
        public Vector3 velocity;
        public float size;
        public float rotation;
        public float angularVelocity;
        public float energy;
        public float startEnergy;
        public Color color;
    }

    public class LegacyParticleEmitter : Component
    {
        // 56 bytes, the values of one emitted particle in the player's order.
        [StructLayout(LayoutKind.Sequential)]
        struct EmitValues
        {
            public Vector3 position;
            public Vector3 velocity;
            public float size;
            public float energy;
            public Color color;
            public float rotation;
            public float angularVelocity;
        }

        internal LegacyParticleEmitter() { }

        public extern bool emit { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float minSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float maxSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float minEnergy { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float maxEnergy { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float minEmission { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float maxEmission { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float emitterVelocityScale { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float angularVelocity { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float randomAngularVelocity { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Vector3 worldVelocity
        {
            get { Vector3 v; get_worldVelocity_ByRef(out v); return v; }
            set { set_worldVelocity_ByRef(ref value); }
        }
        public Vector3 localVelocity
        {
            get { Vector3 v; get_localVelocity_ByRef(out v); return v; }
            set { set_localVelocity_ByRef(ref value); }
        }
        public Vector3 rndVelocity
        {
            get { Vector3 v; get_randomVelocity_ByRef(out v); return v; }
            set { set_randomVelocity_ByRef(ref value); }
        }
        public extern bool useWorldSpace { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool rndRotation { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool enabled { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int particleCount { [IC(MethodImplOptions.InternalCall)] get; }
        public extern Particle[] particles { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }

        [IC(MethodImplOptions.InternalCall)] public extern void ClearParticles();
        public void Emit(int count) { Emit2(count); }
        public void Emit(Vector3 position, Vector3 velocity, float size, float energy, Color color)
        {
            Emit(position, velocity, size, energy, color, 0, 0);
        }
        public void Emit(Vector3 position, Vector3 velocity, float size, float energy, Color color, float rotation,
                         float angularVelocity)
        {
            var values = new EmitValues { position = position, velocity = velocity, size = size, energy = energy,
                                          color = color, rotation = rotation, angularVelocity = angularVelocity };
            Emit3_ByRef(ref values);
        }
        [IC(MethodImplOptions.InternalCall)] public extern void Simulate(float deltaTime);

        [IC(MethodImplOptions.InternalCall)] extern void Emit2(int count);
        [IC(MethodImplOptions.InternalCall)] extern void Emit3_ByRef(ref EmitValues values);
        [IC(MethodImplOptions.InternalCall)] extern void get_worldVelocity_ByRef(out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_worldVelocity_ByRef(ref Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_localVelocity_ByRef(out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_localVelocity_ByRef(ref Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_randomVelocity_ByRef(out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_randomVelocity_ByRef(ref Vector3 value);
    }

    // The two emitters the player makes: particles in an ellipsoid's volume,
    // and on a mesh's surface.
    public sealed class EllipsoidVolumeEmitter : LegacyParticleEmitter { }
    public sealed class MeshSurfaceEmitter : LegacyParticleEmitter { }

    public sealed class LegacyParticleAnimator : Component
    {
        internal LegacyParticleAnimator() { }

        public extern bool doesAnimateColor { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public Vector3 worldRotationAxis
        {
            get { Vector3 v; get_worldRotationAxis_ByRef(out v); return v; }
            set { set_worldRotationAxis_ByRef(ref value); }
        }
        public Vector3 localRotationAxis
        {
            get { Vector3 v; get_localRotationAxis_ByRef(out v); return v; }
            set { set_localRotationAxis_ByRef(ref value); }
        }
        public Vector3 rndForce
        {
            get { Vector3 v; get_randomForce_ByRef(out v); return v; }
            set { set_randomForce_ByRef(ref value); }
        }
        public Vector3 force
        {
            get { Vector3 v; get_force_ByRef(out v); return v; }
            set { set_force_ByRef(ref value); }
        }
        public extern float sizeGrow { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float damping { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern bool autodestruct { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        // Exactly five keys, spread evenly over a particle's life.
        public extern Color[] colorAnimation { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }

        [IC(MethodImplOptions.InternalCall)] extern void get_worldRotationAxis_ByRef(out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_worldRotationAxis_ByRef(ref Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_localRotationAxis_ByRef(out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_localRotationAxis_ByRef(ref Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_randomForce_ByRef(out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_randomForce_ByRef(ref Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void get_force_ByRef(out Vector3 value);
        [IC(MethodImplOptions.InternalCall)] extern void set_force_ByRef(ref Vector3 value);
    }

    public sealed class LegacyParticleRenderer : Renderer
    {
        internal LegacyParticleRenderer() { }

        public extern int particleRenderMode { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float lengthScale { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float velocityScale { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float cameraVelocityScale { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float maxParticleSize { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int uvAnimationXTile { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern int uvAnimationYTile { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern float uvAnimationCycles { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
        public extern Rect[] uvTiles { [IC(MethodImplOptions.InternalCall)] get; [IC(MethodImplOptions.InternalCall)] set; }
    }

    // Bounces an emitter's particles off the world; scripts only find it.
    public sealed class LegacyParticleCollider : Component
    {
        internal LegacyParticleCollider() { }
    }
}
