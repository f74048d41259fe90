// The particle system to scripts: playback control and state, emission, the
// particle array, custom data and trigger lists, and the properties of its
// playback and start values. Every member is an internal call of the player;
// records go by reference or in arrays in the player's own layouts.
using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetCore
{
    public partial class ParticleSystem
    {
        // 120 bytes, the player's particle record.
        [StructLayout(LayoutKind.Sequential)]
        public struct Particle
        {
            public Vector3 position;
            public Vector3 velocity;
            public Vector3 animatedVelocity;
            public Vector3 birthVelocity;
            public Vector3 axisOfRotation;
            public Vector3 rotation3D;
            public Vector3 angularVelocity3D;
            public Vector3 startSize3D;
            public Color32 startColor;
            public uint randomSeed;
            public float remainingLifetime;
            public float startLifetime;
            public float custom0;
            public float custom1;
        }

        // 130 bytes: a particle record and which of its values are given.
        [StructLayout(LayoutKind.Sequential, Pack = 1)]
        public struct EmitParams
        {
            public Particle particle;
            [MarshalAs(UnmanagedType.U1)] public bool givesPosition;
            [MarshalAs(UnmanagedType.U1)] public bool givesVelocity;
            [MarshalAs(UnmanagedType.U1)] public bool givesAxisOfRotation;
            [MarshalAs(UnmanagedType.U1)] public bool givesRotation;
            [MarshalAs(UnmanagedType.U1)] public bool givesAngularVelocity;
            [MarshalAs(UnmanagedType.U1)] public bool givesStartSize;
            [MarshalAs(UnmanagedType.U1)] public bool givesStartColor;
            [MarshalAs(UnmanagedType.U1)] public bool givesRandomSeed;
            [MarshalAs(UnmanagedType.U1)] public bool givesStartLifetime;
            [MarshalAs(UnmanagedType.U1)] public bool applyShapeToPosition;
        }

        public extern bool isPlaying { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isEmitting { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isStopped { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern bool isPaused { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public bool IsAlive() { return IsAliveNative(); }
        public void Play() { PlayNative(); }
        public void Stop(bool keepParticles = false) { StopNative(keepParticles); }
        public void Pause() { PauseNative(); }
        public void Clear() { ClearAndStopNative(); }
        public void Simulate(float t, bool restart = true, bool fixedTimeStep = true) { SimulateNative(t, restart, fixedTimeStep); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool IsAliveNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool PlayNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool StopNative(bool keepParticles);
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool PauseNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool ClearAndStopNative();
        [MethodImpl(MethodImplOptions.InternalCall)] extern bool SimulateNative(float t, bool restart, bool fixedTimeStep);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void Emit(int count);
        public void Emit(Particle particle) { EmitParticleNative(ref particle); }
        public void Emit(EmitParams emitParams, int count) { EmitWithParametersNative(ref emitParams, count); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void EmitParticleNative(ref Particle particle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void EmitWithParametersNative(ref EmitParams emitParams, int count);

        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetParticles(Particle[] particles, int size);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetParticles(Particle[] particles);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetCustomParticleData(List<Vector4> customData, int streamIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetCustomParticleData(List<Vector4> customData, int streamIndex);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetCollisionEventCount();
        public int GetCollisionEvents(Entity entity, ParticleCollisionEvent[] events) { return GetCollisionEventsNative(entity, events); }
        public int GetCollisionEvents(Entity entity, List<ParticleCollisionEvent> events) { return GetCollisionEventsIntoList(entity, events); }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCollisionEventsNative(Entity entity, ParticleCollisionEvent[] events);
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetCollisionEventsIntoList(Entity entity, List<ParticleCollisionEvent> events);
        public float GetParticleCurrentSize(Particle particle) { return GetParticleCurrentSizeNative(ref particle); }
        public Vector3 GetParticleCurrentSize3D(Particle particle) { Vector3 v; GetParticleCurrentSize3DNative(ref particle, out v); return v; }
        public Color32 GetParticleCurrentColor(Particle particle) { Color32 c; GetParticleCurrentColorNative(ref particle, out c); return c; }
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetParticleCurrentSizeNative(ref Particle particle);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetParticleCurrentSize3DNative(ref Particle particle, out Vector3 size);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetParticleCurrentColorNative(ref Particle particle, out Color32 color);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetTriggerParticleCount(int kind);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetTriggerParticles(int kind, List<Particle> particles);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetTriggerParticles(int kind, List<Particle> particles, int offset, int count);
        [MethodImpl(MethodImplOptions.InternalCall)] public static extern Component GetColliderFromInstanceId(int instanceId);

        public extern float startDelay { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool loop { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool playOnAwake { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float time { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float duration { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float playbackSpeed { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int particleCount { [MethodImpl(MethodImplOptions.InternalCall)] get; }
        public extern float startSpeed { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float startSize { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Color startColor
        {
            get { Color c; get_startColor_ByRef(out c); return c; }
            set { set_startColor_ByRef(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_startColor_ByRef(out Color ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_startColor_ByRef(ref Color value);
        public extern float startRotation { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public Vector3 startRotation3D
        {
            get { Vector3 v; get_startRotation3D_ByRef(out v); return v; }
            set { set_startRotation3D_ByRef(ref value); }
        }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void get_startRotation3D_ByRef(out Vector3 ret);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void set_startRotation3D_ByRef(ref Vector3 value);
        public extern float startLifetime { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern float gravityModifier { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int maxParticles { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int simulationSpace { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern int scalingMode { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern uint randomSeed { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }
        public extern bool useAutoRandomSeed { [MethodImpl(MethodImplOptions.InternalCall)] get; [MethodImpl(MethodImplOptions.InternalCall)] set; }

        // The module members' conversions of curves and gradients, by address.
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CurveFromScript(IntPtr value, IntPtr curve);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CurveForScript(IntPtr curve, IntPtr value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GradientFromScript(IntPtr value, IntPtr gradient);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GradientForScript(IntPtr gradient, IntPtr value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void CurveToSingleKey(IntPtr curve, float value);
    }

    // 40 bytes: where a particle hit, the surface normal, its velocity and the collider's id.
    [StructLayout(LayoutKind.Sequential)]
    public struct ParticleCollisionEvent
    {
        public Vector3 intersection;
        public Vector3 normal;
        public Vector3 velocity;
        public int colliderInstanceId;
    }

    // The particle system's physics side: its collision events.
    public static class ParticlePhysicsExtensions { }
}
