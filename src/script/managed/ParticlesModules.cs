// The module handles of the particle system: values holding the system, whose
// members are internal calls of the player taking that system first. The
// member list is the player's own, one property per member.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GannetCore
{
    // A curve or constants of a module setting: the mode picks which fields count.
    [StructLayout(LayoutKind.Sequential)]
    public struct MinMaxCurve
    {
        public int mode;
        public float curveMultiplier;
        public AnimationCurve curveMin;
        public AnimationCurve curveMax;
        public float constantMin;
        public float constantMax;
    }

    // A gradient or colours of a module setting.
    [StructLayout(LayoutKind.Sequential)]
    public struct MinMaxGradient
    {
        public int mode;
        public Gradient gradientMin;
        public Gradient gradientMax;
        public Color colorMin;
        public Color colorMax;
    }

    public partial class ParticleSystem
    {
        // 8 bytes: when in the cycle, and how many particles at least and at most.
        [StructLayout(LayoutKind.Sequential)]
        public struct Burst
        {
            public float time;
            public ushort minCount;
            public ushort maxCount;
        }

        public PlaybackModule playback { get { return new PlaybackModule(this); } }
        public SpawnValuesModule spawnValues { get { return new SpawnValuesModule(this); } }
        public EmitterShapeModule shape { get { return new EmitterShapeModule(this); } }
        public SpawnRateModule spawnRate { get { return new SpawnRateModule(this); } }
        public SizeByAgeModule sizeByAge { get { return new SizeByAgeModule(this); } }
        public SizeFromSpeedModule sizeFromSpeed { get { return new SizeFromSpeedModule(this); } }
        public SpinByAgeModule spinByAge { get { return new SpinByAgeModule(this); } }
        public SpinFromSpeedModule spinFromSpeed { get { return new SpinFromSpeedModule(this); } }
        public ColorByAgeModule colorByAge { get { return new ColorByAgeModule(this); } }
        public ColorFromSpeedModule colorFromSpeed { get { return new ColorFromSpeedModule(this); } }
        public VelocityByAgeModule velocityByAge { get { return new VelocityByAgeModule(this); } }
        public ForceByAgeModule forceByAge { get { return new ForceByAgeModule(this); } }
        public SpeedLimitModule speedLimit { get { return new SpeedLimitModule(this); } }
        public EmitterVelocityModule emitterVelocity { get { return new EmitterVelocityModule(this); } }
        public WindForceModule windForce { get { return new WindForceModule(this); } }
        public TurbulenceModule turbulence { get { return new TurbulenceModule(this); } }
        public ParticleCollisionModule collision { get { return new ParticleCollisionModule(this); } }
        public ParticleLightModule lights { get { return new ParticleLightModule(this); } }
        public SpriteSheetModule spriteSheet { get { return new SpriteSheetModule(this); } }
        public ParticleTrailModule trails { get { return new ParticleTrailModule(this); } }
        public TriggerVolumeModule trigger { get { return new TriggerVolumeModule(this); } }
        public ChildEmitterModule childEmitters { get { return new ChildEmitterModule(this); } }
    }

    public struct PlaybackModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal PlaybackModule(ParticleSystem system) { m_ParticleSystem = system; }
        public float duration { get { return GetDuration(m_ParticleSystem); } set { SetDuration(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetDuration(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDuration(ParticleSystem system, float value);
        public bool looping { get { return GetLooping(m_ParticleSystem); } set { SetLooping(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetLooping(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLooping(ParticleSystem system, bool value);
        public bool prewarm { get { return GetPrewarm(m_ParticleSystem); } set { SetPrewarm(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetPrewarm(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPrewarm(ParticleSystem system, bool value);
        public float startDelayScalar { get { return GetStartDelayScalar(m_ParticleSystem); } set { SetStartDelayScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartDelayScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartDelayScalar(ParticleSystem system, float value);
        public int simulationSpace { get { return GetSimulationSpace(m_ParticleSystem); } set { SetSimulationSpace(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetSimulationSpace(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSimulationSpace(ParticleSystem system, int value);
        public Transform customSimulationSpace { get { return GetCustomSimulationSpace(m_ParticleSystem); } set { SetCustomSimulationSpace(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Transform GetCustomSimulationSpace(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCustomSimulationSpace(ParticleSystem system, Transform value);
        public float simulationSpeed { get { return GetSimulationSpeed(m_ParticleSystem); } set { SetSimulationSpeed(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSimulationSpeed(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSimulationSpeed(ParticleSystem system, float value);
        public int scalingMode { get { return GetScalingMode(m_ParticleSystem); } set { SetScalingMode(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetScalingMode(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetScalingMode(ParticleSystem system, int value);
        public bool autoPlay { get { return GetAutoPlay(m_ParticleSystem); } set { SetAutoPlay(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetAutoPlay(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAutoPlay(ParticleSystem system, bool value);
        public MinMaxCurve startDelay { get { MinMaxCurve v = new MinMaxCurve(); GetStartDelay(m_ParticleSystem, ref v); return v; } set { SetStartDelay(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartDelay(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartDelay(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct SpawnValuesModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal SpawnValuesModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float startLifetimeScalar { get { return GetStartLifetimeScalar(m_ParticleSystem); } set { SetStartLifetimeScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartLifetimeScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartLifetimeScalar(ParticleSystem system, float value);
        public float startSpeedScalar { get { return GetStartSpeedScalar(m_ParticleSystem); } set { SetStartSpeedScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartSpeedScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSpeedScalar(ParticleSystem system, float value);
        public bool sizePerAxis { get { return GetSizePerAxis(m_ParticleSystem); } set { SetSizePerAxis(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSizePerAxis(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizePerAxis(ParticleSystem system, bool value);
        public float startSizeXScalar { get { return GetStartSizeXScalar(m_ParticleSystem); } set { SetStartSizeXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartSizeXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeXScalar(ParticleSystem system, float value);
        public float startSizeYScalar { get { return GetStartSizeYScalar(m_ParticleSystem); } set { SetStartSizeYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartSizeYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeYScalar(ParticleSystem system, float value);
        public float startSizeZScalar { get { return GetStartSizeZScalar(m_ParticleSystem); } set { SetStartSizeZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartSizeZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeZScalar(ParticleSystem system, float value);
        public bool rotationPerAxis { get { return GetRotationPerAxis(m_ParticleSystem); } set { SetRotationPerAxis(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRotationPerAxis(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRotationPerAxis(ParticleSystem system, bool value);
        public float startRotationXScalar { get { return GetStartRotationXScalar(m_ParticleSystem); } set { SetStartRotationXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartRotationXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationXScalar(ParticleSystem system, float value);
        public float startRotationYScalar { get { return GetStartRotationYScalar(m_ParticleSystem); } set { SetStartRotationYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartRotationYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationYScalar(ParticleSystem system, float value);
        public float startRotationZScalar { get { return GetStartRotationZScalar(m_ParticleSystem); } set { SetStartRotationZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartRotationZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationZScalar(ParticleSystem system, float value);
        public float rotationFlipChance { get { return GetRotationFlipChance(m_ParticleSystem); } set { SetRotationFlipChance(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRotationFlipChance(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRotationFlipChance(ParticleSystem system, float value);
        public MinMaxGradient startColor { get { MinMaxGradient v = new MinMaxGradient(); GetStartColor(m_ParticleSystem, ref v); return v; } set { SetStartColor(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartColor(ParticleSystem system, ref MinMaxGradient value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartColor(ParticleSystem system, ref MinMaxGradient value);
        public float gravityMultiplierScalar { get { return GetGravityMultiplierScalar(m_ParticleSystem); } set { SetGravityMultiplierScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetGravityMultiplierScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGravityMultiplierScalar(ParticleSystem system, float value);
        public int maxParticles { get { return GetMaxParticles(m_ParticleSystem); } set { SetMaxParticles(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxParticles(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaxParticles(ParticleSystem system, int value);
        public MinMaxCurve startLifetime { get { MinMaxCurve v = new MinMaxCurve(); GetStartLifetime(m_ParticleSystem, ref v); return v; } set { SetStartLifetime(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartLifetime(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartLifetime(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve startSpeed { get { MinMaxCurve v = new MinMaxCurve(); GetStartSpeed(m_ParticleSystem, ref v); return v; } set { SetStartSpeed(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartSpeed(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSpeed(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve startSizeX { get { MinMaxCurve v = new MinMaxCurve(); GetStartSizeX(m_ParticleSystem, ref v); return v; } set { SetStartSizeX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartSizeX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve startSizeY { get { MinMaxCurve v = new MinMaxCurve(); GetStartSizeY(m_ParticleSystem, ref v); return v; } set { SetStartSizeY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartSizeY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve startSizeZ { get { MinMaxCurve v = new MinMaxCurve(); GetStartSizeZ(m_ParticleSystem, ref v); return v; } set { SetStartSizeZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartSizeZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartSizeZ(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve startRotationX { get { MinMaxCurve v = new MinMaxCurve(); GetStartRotationX(m_ParticleSystem, ref v); return v; } set { SetStartRotationX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartRotationX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve startRotationY { get { MinMaxCurve v = new MinMaxCurve(); GetStartRotationY(m_ParticleSystem, ref v); return v; } set { SetStartRotationY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartRotationY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve startRotationZ { get { MinMaxCurve v = new MinMaxCurve(); GetStartRotationZ(m_ParticleSystem, ref v); return v; } set { SetStartRotationZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartRotationZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartRotationZ(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve gravityMultiplier { get { MinMaxCurve v = new MinMaxCurve(); GetGravityMultiplier(m_ParticleSystem, ref v); return v; } set { SetGravityMultiplier(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetGravityMultiplier(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetGravityMultiplier(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct EmitterShapeModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal EmitterShapeModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public int type { get { return GetType(m_ParticleSystem); } set { SetType(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetType(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetType(ParticleSystem system, int value);
        public float randomDirectionAmount { get { return GetRandomDirectionAmount(m_ParticleSystem); } set { SetRandomDirectionAmount(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRandomDirectionAmount(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRandomDirectionAmount(ParticleSystem system, float value);
        public float spherizeAmount { get { return GetSpherizeAmount(m_ParticleSystem); } set { SetSpherizeAmount(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSpherizeAmount(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpherizeAmount(ParticleSystem system, float value);
        public bool alignToDirection { get { return GetAlignToDirection(m_ParticleSystem); } set { SetAlignToDirection(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetAlignToDirection(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAlignToDirection(ParticleSystem system, bool value);
        public float radius { get { return GetRadius(m_ParticleSystem); } set { SetRadius(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRadius(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadius(ParticleSystem system, float value);
        public float angle { get { return GetAngle(m_ParticleSystem); } set { SetAngle(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetAngle(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAngle(ParticleSystem system, float value);
        public float length { get { return GetLength(m_ParticleSystem); } set { SetLength(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLength(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLength(ParticleSystem system, float value);
        public Vector3 boxSize { get { Vector3 v; GetBoxSize(m_ParticleSystem, out v); return v; } set { SetBoxSize(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetBoxSize(ParticleSystem system, out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBoxSize(ParticleSystem system, ref Vector3 value);
        public int meshPlacement { get { return GetMeshPlacement(m_ParticleSystem); } set { SetMeshPlacement(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMeshPlacement(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMeshPlacement(ParticleSystem system, int value);
        public Mesh mesh { get { return GetMesh(m_ParticleSystem); } set { SetMesh(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Mesh GetMesh(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMesh(ParticleSystem system, Mesh value);
        public Renderer rigidRenderer { get { return GetRigidRenderer(m_ParticleSystem); } set { SetRigidRenderer(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Renderer GetRigidRenderer(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRigidRenderer(ParticleSystem system, Renderer value);
        public Renderer skinnedRenderer { get { return GetSkinnedRenderer(m_ParticleSystem); } set { SetSkinnedRenderer(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Renderer GetSkinnedRenderer(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSkinnedRenderer(ParticleSystem system, Renderer value);
        public bool singleSection { get { return GetSingleSection(m_ParticleSystem); } set { SetSingleSection(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSingleSection(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSingleSection(ParticleSystem system, bool value);
        public int meshSection { get { return GetMeshSection(m_ParticleSystem); } set { SetMeshSection(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMeshSection(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMeshSection(ParticleSystem system, int value);
        public bool useMeshColors { get { return GetUseMeshColors(m_ParticleSystem); } set { SetUseMeshColors(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetUseMeshColors(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUseMeshColors(ParticleSystem system, bool value);
        public float normalOffset { get { return GetNormalOffset(m_ParticleSystem); } set { SetNormalOffset(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetNormalOffset(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetNormalOffset(ParticleSystem system, float value);
        public float meshScale { get { return GetMeshScale(m_ParticleSystem); } set { SetMeshScale(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMeshScale(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMeshScale(ParticleSystem system, float value);
        public float arc { get { return GetArc(m_ParticleSystem); } set { SetArc(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetArc(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetArc(ParticleSystem system, float value);
    }

    public struct SpawnRateModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal SpawnRateModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public int burstCount { get { return GetBurstCount(m_ParticleSystem); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBurstCount(ParticleSystem system);
        public float rateOverTimeScalar { get { return GetRateOverTimeScalar(m_ParticleSystem); } set { SetRateOverTimeScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRateOverTimeScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRateOverTimeScalar(ParticleSystem system, float value);
        public float rateOverDistanceScalar { get { return GetRateOverDistanceScalar(m_ParticleSystem); } set { SetRateOverDistanceScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRateOverDistanceScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRateOverDistanceScalar(ParticleSystem system, float value);
        public MinMaxCurve rateOverTime { get { MinMaxCurve v = new MinMaxCurve(); GetRateOverTime(m_ParticleSystem, ref v); return v; } set { SetRateOverTime(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRateOverTime(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRateOverTime(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve rateOverDistance { get { MinMaxCurve v = new MinMaxCurve(); GetRateOverDistance(m_ParticleSystem, ref v); return v; } set { SetRateOverDistance(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRateOverDistance(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRateOverDistance(ParticleSystem system, ref MinMaxCurve value);
        public int GetBursts(ParticleSystem.Burst[] bursts) { return GetBursts(m_ParticleSystem, bursts); }
        public void SetBursts(ParticleSystem.Burst[] bursts, int size = -1) { SetBursts(m_ParticleSystem, bursts, size); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetBursts(ParticleSystem system, ParticleSystem.Burst[] bursts);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBursts(ParticleSystem system, ParticleSystem.Burst[] bursts, int size);
    }

    public struct SizeByAgeModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal SizeByAgeModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float sizeXScalar { get { return GetSizeXScalar(m_ParticleSystem); } set { SetSizeXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSizeXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeXScalar(ParticleSystem system, float value);
        public float sizeYScalar { get { return GetSizeYScalar(m_ParticleSystem); } set { SetSizeYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSizeYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeYScalar(ParticleSystem system, float value);
        public float sizeZScalar { get { return GetSizeZScalar(m_ParticleSystem); } set { SetSizeZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSizeZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeZScalar(ParticleSystem system, float value);
        public bool separateAxes { get { return GetSeparateAxes(m_ParticleSystem); } set { SetSeparateAxes(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSeparateAxes(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSeparateAxes(ParticleSystem system, bool value);
        public MinMaxCurve sizeX { get { MinMaxCurve v = new MinMaxCurve(); GetSizeX(m_ParticleSystem, ref v); return v; } set { SetSizeX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSizeX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve sizeY { get { MinMaxCurve v = new MinMaxCurve(); GetSizeY(m_ParticleSystem, ref v); return v; } set { SetSizeY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSizeY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve sizeZ { get { MinMaxCurve v = new MinMaxCurve(); GetSizeZ(m_ParticleSystem, ref v); return v; } set { SetSizeZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSizeZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeZ(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct SizeFromSpeedModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal SizeFromSpeedModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float sizeXScalar { get { return GetSizeXScalar(m_ParticleSystem); } set { SetSizeXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSizeXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeXScalar(ParticleSystem system, float value);
        public float sizeYScalar { get { return GetSizeYScalar(m_ParticleSystem); } set { SetSizeYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSizeYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeYScalar(ParticleSystem system, float value);
        public float sizeZScalar { get { return GetSizeZScalar(m_ParticleSystem); } set { SetSizeZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSizeZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeZScalar(ParticleSystem system, float value);
        public bool separateAxes { get { return GetSeparateAxes(m_ParticleSystem); } set { SetSeparateAxes(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSeparateAxes(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSeparateAxes(ParticleSystem system, bool value);
        public Vector2 speedRange { get { Vector2 v; GetSpeedRange(m_ParticleSystem, out v); return v; } set { SetSpeedRange(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpeedRange(ParticleSystem system, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpeedRange(ParticleSystem system, ref Vector2 value);
        public MinMaxCurve sizeX { get { MinMaxCurve v = new MinMaxCurve(); GetSizeX(m_ParticleSystem, ref v); return v; } set { SetSizeX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSizeX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve sizeY { get { MinMaxCurve v = new MinMaxCurve(); GetSizeY(m_ParticleSystem, ref v); return v; } set { SetSizeY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSizeY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve sizeZ { get { MinMaxCurve v = new MinMaxCurve(); GetSizeZ(m_ParticleSystem, ref v); return v; } set { SetSizeZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSizeZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeZ(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct SpinByAgeModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal SpinByAgeModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float spinXScalar { get { return GetSpinXScalar(m_ParticleSystem); } set { SetSpinXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSpinXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinXScalar(ParticleSystem system, float value);
        public float spinYScalar { get { return GetSpinYScalar(m_ParticleSystem); } set { SetSpinYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSpinYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinYScalar(ParticleSystem system, float value);
        public float spinZScalar { get { return GetSpinZScalar(m_ParticleSystem); } set { SetSpinZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSpinZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinZScalar(ParticleSystem system, float value);
        public bool separateAxes { get { return GetSeparateAxes(m_ParticleSystem); } set { SetSeparateAxes(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSeparateAxes(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSeparateAxes(ParticleSystem system, bool value);
        public MinMaxCurve spinX { get { MinMaxCurve v = new MinMaxCurve(); GetSpinX(m_ParticleSystem, ref v); return v; } set { SetSpinX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpinX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve spinY { get { MinMaxCurve v = new MinMaxCurve(); GetSpinY(m_ParticleSystem, ref v); return v; } set { SetSpinY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpinY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve spinZ { get { MinMaxCurve v = new MinMaxCurve(); GetSpinZ(m_ParticleSystem, ref v); return v; } set { SetSpinZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpinZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinZ(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct SpinFromSpeedModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal SpinFromSpeedModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float spinXScalar { get { return GetSpinXScalar(m_ParticleSystem); } set { SetSpinXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSpinXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinXScalar(ParticleSystem system, float value);
        public float spinYScalar { get { return GetSpinYScalar(m_ParticleSystem); } set { SetSpinYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSpinYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinYScalar(ParticleSystem system, float value);
        public float spinZScalar { get { return GetSpinZScalar(m_ParticleSystem); } set { SetSpinZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSpinZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinZScalar(ParticleSystem system, float value);
        public bool separateAxes { get { return GetSeparateAxes(m_ParticleSystem); } set { SetSeparateAxes(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSeparateAxes(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSeparateAxes(ParticleSystem system, bool value);
        public Vector2 speedRange { get { Vector2 v; GetSpeedRange(m_ParticleSystem, out v); return v; } set { SetSpeedRange(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpeedRange(ParticleSystem system, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpeedRange(ParticleSystem system, ref Vector2 value);
        public MinMaxCurve spinX { get { MinMaxCurve v = new MinMaxCurve(); GetSpinX(m_ParticleSystem, ref v); return v; } set { SetSpinX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpinX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve spinY { get { MinMaxCurve v = new MinMaxCurve(); GetSpinY(m_ParticleSystem, ref v); return v; } set { SetSpinY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpinY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve spinZ { get { MinMaxCurve v = new MinMaxCurve(); GetSpinZ(m_ParticleSystem, ref v); return v; } set { SetSpinZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpinZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpinZ(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct ColorByAgeModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal ColorByAgeModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public MinMaxGradient color { get { MinMaxGradient v = new MinMaxGradient(); GetColor(m_ParticleSystem, ref v); return v; } set { SetColor(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetColor(ParticleSystem system, ref MinMaxGradient value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetColor(ParticleSystem system, ref MinMaxGradient value);
    }

    public struct ColorFromSpeedModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal ColorFromSpeedModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public MinMaxGradient color { get { MinMaxGradient v = new MinMaxGradient(); GetColor(m_ParticleSystem, ref v); return v; } set { SetColor(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetColor(ParticleSystem system, ref MinMaxGradient value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetColor(ParticleSystem system, ref MinMaxGradient value);
        public Vector2 speedRange { get { Vector2 v; GetSpeedRange(m_ParticleSystem, out v); return v; } set { SetSpeedRange(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpeedRange(ParticleSystem system, out Vector2 value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpeedRange(ParticleSystem system, ref Vector2 value);
    }

    public struct VelocityByAgeModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal VelocityByAgeModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float ageVelocityXScalar { get { return GetAgeVelocityXScalar(m_ParticleSystem); } set { SetAgeVelocityXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetAgeVelocityXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAgeVelocityXScalar(ParticleSystem system, float value);
        public float ageVelocityYScalar { get { return GetAgeVelocityYScalar(m_ParticleSystem); } set { SetAgeVelocityYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetAgeVelocityYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAgeVelocityYScalar(ParticleSystem system, float value);
        public float ageVelocityZScalar { get { return GetAgeVelocityZScalar(m_ParticleSystem); } set { SetAgeVelocityZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetAgeVelocityZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAgeVelocityZScalar(ParticleSystem system, float value);
        public bool inWorldSpace { get { return GetInWorldSpace(m_ParticleSystem); } set { SetInWorldSpace(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetInWorldSpace(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetInWorldSpace(ParticleSystem system, bool value);
        public MinMaxCurve ageVelocityX { get { MinMaxCurve v = new MinMaxCurve(); GetAgeVelocityX(m_ParticleSystem, ref v); return v; } set { SetAgeVelocityX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAgeVelocityX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAgeVelocityX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve ageVelocityY { get { MinMaxCurve v = new MinMaxCurve(); GetAgeVelocityY(m_ParticleSystem, ref v); return v; } set { SetAgeVelocityY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAgeVelocityY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAgeVelocityY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve ageVelocityZ { get { MinMaxCurve v = new MinMaxCurve(); GetAgeVelocityZ(m_ParticleSystem, ref v); return v; } set { SetAgeVelocityZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetAgeVelocityZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAgeVelocityZ(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct ForceByAgeModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal ForceByAgeModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float forceXScalar { get { return GetForceXScalar(m_ParticleSystem); } set { SetForceXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetForceXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetForceXScalar(ParticleSystem system, float value);
        public float forceYScalar { get { return GetForceYScalar(m_ParticleSystem); } set { SetForceYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetForceYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetForceYScalar(ParticleSystem system, float value);
        public float forceZScalar { get { return GetForceZScalar(m_ParticleSystem); } set { SetForceZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetForceZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetForceZScalar(ParticleSystem system, float value);
        public bool inWorldSpace { get { return GetInWorldSpace(m_ParticleSystem); } set { SetInWorldSpace(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetInWorldSpace(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetInWorldSpace(ParticleSystem system, bool value);
        public bool randomizePerStep { get { return GetRandomizePerStep(m_ParticleSystem); } set { SetRandomizePerStep(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRandomizePerStep(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRandomizePerStep(ParticleSystem system, bool value);
        public MinMaxCurve forceX { get { MinMaxCurve v = new MinMaxCurve(); GetForceX(m_ParticleSystem, ref v); return v; } set { SetForceX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetForceX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetForceX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve forceY { get { MinMaxCurve v = new MinMaxCurve(); GetForceY(m_ParticleSystem, ref v); return v; } set { SetForceY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetForceY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetForceY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve forceZ { get { MinMaxCurve v = new MinMaxCurve(); GetForceZ(m_ParticleSystem, ref v); return v; } set { SetForceZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetForceZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetForceZ(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct SpeedLimitModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal SpeedLimitModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float limitXScalar { get { return GetLimitXScalar(m_ParticleSystem); } set { SetLimitXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLimitXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLimitXScalar(ParticleSystem system, float value);
        public float limitYScalar { get { return GetLimitYScalar(m_ParticleSystem); } set { SetLimitYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLimitYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLimitYScalar(ParticleSystem system, float value);
        public float limitZScalar { get { return GetLimitZScalar(m_ParticleSystem); } set { SetLimitZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLimitZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLimitZScalar(ParticleSystem system, float value);
        public float speedLimitScalar { get { return GetSpeedLimitScalar(m_ParticleSystem); } set { SetSpeedLimitScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetSpeedLimitScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpeedLimitScalar(ParticleSystem system, float value);
        public float dampen { get { return GetDampen(m_ParticleSystem); } set { SetDampen(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetDampen(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDampen(ParticleSystem system, float value);
        public bool separateAxes { get { return GetSeparateAxes(m_ParticleSystem); } set { SetSeparateAxes(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSeparateAxes(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSeparateAxes(ParticleSystem system, bool value);
        public bool inWorldSpace { get { return GetInWorldSpace(m_ParticleSystem); } set { SetInWorldSpace(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetInWorldSpace(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetInWorldSpace(ParticleSystem system, bool value);
        public MinMaxCurve limitX { get { MinMaxCurve v = new MinMaxCurve(); GetLimitX(m_ParticleSystem, ref v); return v; } set { SetLimitX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetLimitX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLimitX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve limitY { get { MinMaxCurve v = new MinMaxCurve(); GetLimitY(m_ParticleSystem, ref v); return v; } set { SetLimitY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetLimitY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLimitY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve limitZ { get { MinMaxCurve v = new MinMaxCurve(); GetLimitZ(m_ParticleSystem, ref v); return v; } set { SetLimitZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetLimitZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLimitZ(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve speedLimit { get { MinMaxCurve v = new MinMaxCurve(); GetSpeedLimit(m_ParticleSystem, ref v); return v; } set { SetSpeedLimit(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetSpeedLimit(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSpeedLimit(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct EmitterVelocityModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal EmitterVelocityModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public int mode { get { return GetMode(m_ParticleSystem); } set { SetMode(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMode(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMode(ParticleSystem system, int value);
        public float multiplierScalar { get { return GetMultiplierScalar(m_ParticleSystem); } set { SetMultiplierScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMultiplierScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMultiplierScalar(ParticleSystem system, float value);
        public MinMaxCurve multiplier { get { MinMaxCurve v = new MinMaxCurve(); GetMultiplier(m_ParticleSystem, ref v); return v; } set { SetMultiplier(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetMultiplier(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMultiplier(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct WindForceModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal WindForceModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float multiplier { get { return GetMultiplier(m_ParticleSystem); } set { SetMultiplier(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMultiplier(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMultiplier(ParticleSystem system, float value);
    }

    public struct TurbulenceModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal TurbulenceModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public bool separateAxes { get { return GetSeparateAxes(m_ParticleSystem); } set { SetSeparateAxes(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSeparateAxes(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSeparateAxes(ParticleSystem system, bool value);
        public float strengthXScalar { get { return GetStrengthXScalar(m_ParticleSystem); } set { SetStrengthXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStrengthXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthXScalar(ParticleSystem system, float value);
        public float strengthYScalar { get { return GetStrengthYScalar(m_ParticleSystem); } set { SetStrengthYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStrengthYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthYScalar(ParticleSystem system, float value);
        public float strengthZScalar { get { return GetStrengthZScalar(m_ParticleSystem); } set { SetStrengthZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStrengthZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthZScalar(ParticleSystem system, float value);
        public float frequency { get { return GetFrequency(m_ParticleSystem); } set { SetFrequency(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFrequency(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFrequency(ParticleSystem system, float value);
        public bool divideByFrequency { get { return GetDivideByFrequency(m_ParticleSystem) != 0; } set { SetDivideByFrequency(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetDivideByFrequency(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDivideByFrequency(ParticleSystem system, bool value);
        public int octaveCount { get { return GetOctaveCount(m_ParticleSystem); } set { SetOctaveCount(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetOctaveCount(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetOctaveCount(ParticleSystem system, int value);
        public float octaveAmplitudeFactor { get { return GetOctaveAmplitudeFactor(m_ParticleSystem); } set { SetOctaveAmplitudeFactor(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetOctaveAmplitudeFactor(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetOctaveAmplitudeFactor(ParticleSystem system, float value);
        public float octaveFrequencyFactor { get { return GetOctaveFrequencyFactor(m_ParticleSystem); } set { SetOctaveFrequencyFactor(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetOctaveFrequencyFactor(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetOctaveFrequencyFactor(ParticleSystem system, float value);
        public int noiseDimensionMode { get { return GetNoiseDimensionMode(m_ParticleSystem); } set { SetNoiseDimensionMode(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetNoiseDimensionMode(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetNoiseDimensionMode(ParticleSystem system, int value);
        public float scrollSpeedScalar { get { return GetScrollSpeedScalar(m_ParticleSystem); } set { SetScrollSpeedScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetScrollSpeedScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetScrollSpeedScalar(ParticleSystem system, float value);
        public bool remapEnabled { get { return GetRemapEnabled(m_ParticleSystem); } set { SetRemapEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRemapEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapEnabled(ParticleSystem system, bool value);
        public float remapCurveXScalar { get { return GetRemapCurveXScalar(m_ParticleSystem); } set { SetRemapCurveXScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRemapCurveXScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapCurveXScalar(ParticleSystem system, float value);
        public float remapCurveYScalar { get { return GetRemapCurveYScalar(m_ParticleSystem); } set { SetRemapCurveYScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRemapCurveYScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapCurveYScalar(ParticleSystem system, float value);
        public float remapCurveZScalar { get { return GetRemapCurveZScalar(m_ParticleSystem); } set { SetRemapCurveZScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRemapCurveZScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapCurveZScalar(ParticleSystem system, float value);
        public MinMaxCurve strengthX { get { MinMaxCurve v = new MinMaxCurve(); GetStrengthX(m_ParticleSystem, ref v); return v; } set { SetStrengthX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStrengthX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve strengthY { get { MinMaxCurve v = new MinMaxCurve(); GetStrengthY(m_ParticleSystem, ref v); return v; } set { SetStrengthY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStrengthY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve strengthZ { get { MinMaxCurve v = new MinMaxCurve(); GetStrengthZ(m_ParticleSystem, ref v); return v; } set { SetStrengthZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStrengthZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStrengthZ(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve scrollSpeed { get { MinMaxCurve v = new MinMaxCurve(); GetScrollSpeed(m_ParticleSystem, ref v); return v; } set { SetScrollSpeed(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetScrollSpeed(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetScrollSpeed(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve remapCurveX { get { MinMaxCurve v = new MinMaxCurve(); GetRemapCurveX(m_ParticleSystem, ref v); return v; } set { SetRemapCurveX(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRemapCurveX(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapCurveX(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve remapCurveY { get { MinMaxCurve v = new MinMaxCurve(); GetRemapCurveY(m_ParticleSystem, ref v); return v; } set { SetRemapCurveY(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRemapCurveY(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapCurveY(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve remapCurveZ { get { MinMaxCurve v = new MinMaxCurve(); GetRemapCurveZ(m_ParticleSystem, ref v); return v; } set { SetRemapCurveZ(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRemapCurveZ(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRemapCurveZ(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct ParticleCollisionModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal ParticleCollisionModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public int type { get { return GetType(m_ParticleSystem); } set { SetType(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetType(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetType(ParticleSystem system, int value);
        public int worldKind { get { return GetWorldKind(m_ParticleSystem); } set { SetWorldKind(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetWorldKind(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWorldKind(ParticleSystem system, int value);
        public float dampenScalar { get { return GetDampenScalar(m_ParticleSystem); } set { SetDampenScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetDampenScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDampenScalar(ParticleSystem system, float value);
        public float bounceScalar { get { return GetBounceScalar(m_ParticleSystem); } set { SetBounceScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetBounceScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBounceScalar(ParticleSystem system, float value);
        public float lifetimeLossScalar { get { return GetLifetimeLossScalar(m_ParticleSystem); } set { SetLifetimeLossScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLifetimeLossScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLifetimeLossScalar(ParticleSystem system, float value);
        public float minKillSpeed { get { return GetMinKillSpeed(m_ParticleSystem); } set { SetMinKillSpeed(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMinKillSpeed(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMinKillSpeed(ParticleSystem system, float value);
        public float maxKillSpeed { get { return GetMaxKillSpeed(m_ParticleSystem); } set { SetMaxKillSpeed(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMaxKillSpeed(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaxKillSpeed(ParticleSystem system, float value);
        public int collidesWith { get { return GetCollidesWith(m_ParticleSystem); } set { SetCollidesWith(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetCollidesWith(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCollidesWith(ParticleSystem system, int value);
        public bool includeDynamicColliders { get { return GetIncludeDynamicColliders(m_ParticleSystem); } set { SetIncludeDynamicColliders(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetIncludeDynamicColliders(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetIncludeDynamicColliders(ParticleSystem system, bool value);
        public bool acceptInitialOverlaps { get { return GetAcceptInitialOverlaps(m_ParticleSystem); } set { SetAcceptInitialOverlaps(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetAcceptInitialOverlaps(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAcceptInitialOverlaps(ParticleSystem system, bool value);
        public int maxCollisionShapes { get { return GetMaxCollisionShapes(m_ParticleSystem); } set { SetMaxCollisionShapes(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetMaxCollisionShapes(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMaxCollisionShapes(ParticleSystem system, int value);
        public int quality { get { return GetQuality(m_ParticleSystem); } set { SetQuality(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetQuality(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetQuality(ParticleSystem system, int value);
        public float voxelSize { get { return GetVoxelSize(m_ParticleSystem); } set { SetVoxelSize(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetVoxelSize(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetVoxelSize(ParticleSystem system, float value);
        public float radiusScale { get { return GetRadiusScale(m_ParticleSystem); } set { SetRadiusScale(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRadiusScale(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadiusScale(ParticleSystem system, float value);
        public bool recordCollisionEvents { get { return GetRecordCollisionEvents(m_ParticleSystem); } set { SetRecordCollisionEvents(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRecordCollisionEvents(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRecordCollisionEvents(ParticleSystem system, bool value);
        public MinMaxCurve dampen { get { MinMaxCurve v = new MinMaxCurve(); GetDampen(m_ParticleSystem, ref v); return v; } set { SetDampen(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetDampen(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDampen(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve bounce { get { MinMaxCurve v = new MinMaxCurve(); GetBounce(m_ParticleSystem, ref v); return v; } set { SetBounce(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetBounce(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBounce(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve lifetimeLoss { get { MinMaxCurve v = new MinMaxCurve(); GetLifetimeLoss(m_ParticleSystem, ref v); return v; } set { SetLifetimeLoss(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetLifetimeLoss(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLifetimeLoss(ParticleSystem system, ref MinMaxCurve value);
        public Transform GetPlane(int index) { return GetPlane(m_ParticleSystem, index); }
        public void SetPlane(int index, Transform plane) { SetPlane(m_ParticleSystem, index, plane); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Transform GetPlane(ParticleSystem system, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetPlane(ParticleSystem system, int index, Transform plane);
    }

    public struct ParticleLightModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal ParticleLightModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float lightFraction { get { return GetLightFraction(m_ParticleSystem); } set { SetLightFraction(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetLightFraction(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLightFraction(ParticleSystem system, float value);
        public bool randomAssignment { get { return GetRandomAssignment(m_ParticleSystem); } set { SetRandomAssignment(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRandomAssignment(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRandomAssignment(ParticleSystem system, bool value);
        public Light templateLight { get { return GetTemplateLight(m_ParticleSystem); } set { SetTemplateLight(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Light GetTemplateLight(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTemplateLight(ParticleSystem system, Light value);
        public bool takeParticleColor { get { return GetTakeParticleColor(m_ParticleSystem); } set { SetTakeParticleColor(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetTakeParticleColor(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTakeParticleColor(ParticleSystem system, bool value);
        public bool sizeScalesRange { get { return GetSizeScalesRange(m_ParticleSystem); } set { SetSizeScalesRange(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetSizeScalesRange(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetSizeScalesRange(ParticleSystem system, bool value);
        public bool alphaScalesIntensity { get { return GetAlphaScalesIntensity(m_ParticleSystem); } set { SetAlphaScalesIntensity(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetAlphaScalesIntensity(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAlphaScalesIntensity(ParticleSystem system, bool value);
        public float rangeCurveScalar { get { return GetRangeCurveScalar(m_ParticleSystem); } set { SetRangeCurveScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRangeCurveScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRangeCurveScalar(ParticleSystem system, float value);
        public float intensityCurveScalar { get { return GetIntensityCurveScalar(m_ParticleSystem); } set { SetIntensityCurveScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetIntensityCurveScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetIntensityCurveScalar(ParticleSystem system, float value);
        public int lightLimit { get { return GetLightLimit(m_ParticleSystem); } set { SetLightLimit(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetLightLimit(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLightLimit(ParticleSystem system, int value);
        public MinMaxCurve rangeCurve { get { MinMaxCurve v = new MinMaxCurve(); GetRangeCurve(m_ParticleSystem, ref v); return v; } set { SetRangeCurve(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetRangeCurve(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRangeCurve(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve intensityCurve { get { MinMaxCurve v = new MinMaxCurve(); GetIntensityCurve(m_ParticleSystem, ref v); return v; } set { SetIntensityCurve(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetIntensityCurve(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetIntensityCurve(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct SpriteSheetModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal SpriteSheetModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public int tilesX { get { return GetTilesX(m_ParticleSystem); } set { SetTilesX(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetTilesX(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTilesX(ParticleSystem system, int value);
        public int tilesY { get { return GetTilesY(m_ParticleSystem); } set { SetTilesY(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetTilesY(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTilesY(ParticleSystem system, int value);
        public int animationType { get { return GetAnimationType(m_ParticleSystem); } set { SetAnimationType(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetAnimationType(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetAnimationType(ParticleSystem system, int value);
        public bool randomRow { get { return GetRandomRow(m_ParticleSystem); } set { SetRandomRow(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetRandomRow(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRandomRow(ParticleSystem system, bool value);
        public float frameOverTimeScalar { get { return GetFrameOverTimeScalar(m_ParticleSystem); } set { SetFrameOverTimeScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFrameOverTimeScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFrameOverTimeScalar(ParticleSystem system, float value);
        public float startFrameScalar { get { return GetStartFrameScalar(m_ParticleSystem); } set { SetStartFrameScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetStartFrameScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartFrameScalar(ParticleSystem system, float value);
        public int cycleCount { get { return GetCycleCount(m_ParticleSystem); } set { SetCycleCount(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetCycleCount(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCycleCount(ParticleSystem system, int value);
        public int rowIndex { get { return GetRowIndex(m_ParticleSystem); } set { SetRowIndex(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetRowIndex(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRowIndex(ParticleSystem system, int value);
        public int uvChannelMask { get { return GetUvChannelMask(m_ParticleSystem); } set { SetUvChannelMask(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetUvChannelMask(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetUvChannelMask(ParticleSystem system, int value);
        public float flipUChance { get { return GetFlipUChance(m_ParticleSystem); } set { SetFlipUChance(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFlipUChance(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlipUChance(ParticleSystem system, float value);
        public float flipVChance { get { return GetFlipVChance(m_ParticleSystem); } set { SetFlipVChance(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetFlipVChance(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFlipVChance(ParticleSystem system, float value);
        public MinMaxCurve frameOverTime { get { MinMaxCurve v = new MinMaxCurve(); GetFrameOverTime(m_ParticleSystem, ref v); return v; } set { SetFrameOverTime(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetFrameOverTime(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetFrameOverTime(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve startFrame { get { MinMaxCurve v = new MinMaxCurve(); GetStartFrame(m_ParticleSystem, ref v); return v; } set { SetStartFrame(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetStartFrame(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetStartFrame(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct ParticleTrailModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal ParticleTrailModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public float trailRatio { get { return GetTrailRatio(m_ParticleSystem); } set { SetTrailRatio(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetTrailRatio(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTrailRatio(ParticleSystem system, float value);
        public float trailLifetimeScalar { get { return GetTrailLifetimeScalar(m_ParticleSystem); } set { SetTrailLifetimeScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetTrailLifetimeScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTrailLifetimeScalar(ParticleSystem system, float value);
        public float minPointDistance { get { return GetMinPointDistance(m_ParticleSystem); } set { SetMinPointDistance(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetMinPointDistance(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetMinPointDistance(ParticleSystem system, float value);
        public float textureMode { get { return GetTextureMode(m_ParticleSystem); } set { SetTextureMode(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetTextureMode(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTextureMode(ParticleSystem system, float value);
        public bool worldSpace { get { return GetWorldSpace(m_ParticleSystem); } set { SetWorldSpace(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetWorldSpace(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWorldSpace(ParticleSystem system, bool value);
        public bool dieWithParticle { get { return GetDieWithParticle(m_ParticleSystem); } set { SetDieWithParticle(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetDieWithParticle(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDieWithParticle(ParticleSystem system, bool value);
        public bool widthFromSize { get { return GetWidthFromSize(m_ParticleSystem); } set { SetWidthFromSize(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetWidthFromSize(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWidthFromSize(ParticleSystem system, bool value);
        public bool lifetimeFromSize { get { return GetLifetimeFromSize(m_ParticleSystem); } set { SetLifetimeFromSize(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetLifetimeFromSize(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetLifetimeFromSize(ParticleSystem system, bool value);
        public bool colorFromParticle { get { return GetColorFromParticle(m_ParticleSystem); } set { SetColorFromParticle(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetColorFromParticle(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetColorFromParticle(ParticleSystem system, bool value);
        public MinMaxGradient colorOverLifetime { get { MinMaxGradient v = new MinMaxGradient(); GetColorOverLifetime(m_ParticleSystem, ref v); return v; } set { SetColorOverLifetime(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetColorOverLifetime(ParticleSystem system, ref MinMaxGradient value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetColorOverLifetime(ParticleSystem system, ref MinMaxGradient value);
        public float widthOverTrailScalar { get { return GetWidthOverTrailScalar(m_ParticleSystem); } set { SetWidthOverTrailScalar(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetWidthOverTrailScalar(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWidthOverTrailScalar(ParticleSystem system, float value);
        public MinMaxGradient colorOverTrail { get { MinMaxGradient v = new MinMaxGradient(); GetColorOverTrail(m_ParticleSystem, ref v); return v; } set { SetColorOverTrail(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetColorOverTrail(ParticleSystem system, ref MinMaxGradient value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetColorOverTrail(ParticleSystem system, ref MinMaxGradient value);
        public MinMaxCurve trailLifetime { get { MinMaxCurve v = new MinMaxCurve(); GetTrailLifetime(m_ParticleSystem, ref v); return v; } set { SetTrailLifetime(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetTrailLifetime(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetTrailLifetime(ParticleSystem system, ref MinMaxCurve value);
        public MinMaxCurve widthOverTrail { get { MinMaxCurve v = new MinMaxCurve(); GetWidthOverTrail(m_ParticleSystem, ref v); return v; } set { SetWidthOverTrail(m_ParticleSystem, ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void GetWidthOverTrail(ParticleSystem system, ref MinMaxCurve value);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetWidthOverTrail(ParticleSystem system, ref MinMaxCurve value);
    }

    public struct TriggerVolumeModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal TriggerVolumeModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public int insideAction { get { return GetInsideAction(m_ParticleSystem); } set { SetInsideAction(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetInsideAction(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetInsideAction(ParticleSystem system, int value);
        public int outsideAction { get { return GetOutsideAction(m_ParticleSystem); } set { SetOutsideAction(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetOutsideAction(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetOutsideAction(ParticleSystem system, int value);
        public int enterAction { get { return GetEnterAction(m_ParticleSystem); } set { SetEnterAction(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetEnterAction(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnterAction(ParticleSystem system, int value);
        public int exitAction { get { return GetExitAction(m_ParticleSystem); } set { SetExitAction(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetExitAction(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetExitAction(ParticleSystem system, int value);
        public float radiusScale { get { return GetRadiusScale(m_ParticleSystem); } set { SetRadiusScale(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern float GetRadiusScale(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetRadiusScale(ParticleSystem system, float value);
        public Component GetCollider(int index) { return GetCollider(m_ParticleSystem, index); }
        public void SetCollider(int index, Component collider) { SetCollider(m_ParticleSystem, index, collider); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Component GetCollider(ParticleSystem system, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCollider(ParticleSystem system, int index, Component collider);
    }

    public struct ChildEmitterModule
    {
        internal ParticleSystem m_ParticleSystem;
        internal ChildEmitterModule(ParticleSystem system) { m_ParticleSystem = system; }
        public bool enabled { get { return GetEnabled(m_ParticleSystem); } set { SetEnabled(m_ParticleSystem, value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern bool GetEnabled(ParticleSystem system);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetEnabled(ParticleSystem system, bool value);
        public int childCount { get { return GetChildCount(m_ParticleSystem); } }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetChildCount(ParticleSystem system);
        public void SetBirthChild(int index, ParticleSystem child) { SetBirthChild(m_ParticleSystem, index, child); }
        public ParticleSystem GetBirthChild(int index) { return GetBirthChild(m_ParticleSystem, index); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetBirthChild(ParticleSystem system, int index, ParticleSystem child);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystem GetBirthChild(ParticleSystem system, int index);
        public void SetCollisionChild(int index, ParticleSystem child) { SetCollisionChild(m_ParticleSystem, index, child); }
        public ParticleSystem GetCollisionChild(int index) { return GetCollisionChild(m_ParticleSystem, index); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetCollisionChild(ParticleSystem system, int index, ParticleSystem child);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystem GetCollisionChild(ParticleSystem system, int index);
        public void SetDeathChild(int index, ParticleSystem child) { SetDeathChild(m_ParticleSystem, index, child); }
        public ParticleSystem GetDeathChild(int index) { return GetDeathChild(m_ParticleSystem, index); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetDeathChild(ParticleSystem system, int index, ParticleSystem child);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystem GetDeathChild(ParticleSystem system, int index);
        public void AddChild(ParticleSystem child, int type, int inherit) { AddChild(m_ParticleSystem, child, type, inherit); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void AddChild(ParticleSystem system, ParticleSystem child, int type, int inherit);
        public void RemoveChildAt(int index) { RemoveChildAt(m_ParticleSystem, index); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void RemoveChildAt(ParticleSystem system, int index);
        public void SetChildSystemAt(int index, ParticleSystem child) { SetChildSystemAt(m_ParticleSystem, index, child); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetChildSystemAt(ParticleSystem system, int index, ParticleSystem child);
        public void SetChildTypeAt(int index, int type) { SetChildTypeAt(m_ParticleSystem, index, type); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetChildTypeAt(ParticleSystem system, int index, int type);
        public void SetChildInheritAt(int index, int inherit) { SetChildInheritAt(m_ParticleSystem, index, inherit); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void SetChildInheritAt(ParticleSystem system, int index, int inherit);
        public ParticleSystem GetChildSystemAt(int index) { return GetChildSystemAt(m_ParticleSystem, index); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern ParticleSystem GetChildSystemAt(ParticleSystem system, int index);
        public int GetChildTypeAt(int index) { return GetChildTypeAt(m_ParticleSystem, index); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetChildTypeAt(ParticleSystem system, int index);
        public int GetChildInheritAt(int index) { return GetChildInheritAt(m_ParticleSystem, index); }
        [MethodImpl(MethodImplOptions.InternalCall)] static extern int GetChildInheritAt(ParticleSystem system, int index);
    }

    // The particle system's renderer: modes, stretch, pivot, vertex streams, meshes and trail material.
    public partial class ParticleBatchRenderer : Renderer
    {
        public int renderMode { get { return GetRenderMode(); } set { SetRenderMode(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetRenderMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetRenderMode(int value);
        public int sortMode { get { return GetSortMode(); } set { SetSortMode(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetSortMode();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSortMode(int value);
        public float velocityStretch { get { return GetVelocityStretch(); } set { SetVelocityStretch(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern float GetVelocityStretch();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetVelocityStretch(float value);
        public float lengthStretch { set { SetLengthStretch(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetLengthStretch(float value);
        public float sortDepthOffset { set { SetSortDepthOffset(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetSortDepthOffset(float value);
        public int alignment { get { return GetAlignment(); } set { SetAlignment(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetAlignment();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetAlignment(int value);
        public Mesh mesh { get { return GetMesh(); } set { SetMesh(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern Mesh GetMesh();
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetMesh(Mesh value);
        public int meshCount { get { return GetMeshCount(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetMeshCount();
        public int materialCount { get { return GetMaterialCount(); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern int GetMaterialCount();
        public Vector3 pivot { get { Vector3 v; GetPivot(out v); return v; } set { SetPivot(ref value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void GetPivot(out Vector3 value);
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetPivot(ref Vector3 value);
        public Material trailMaterial { set { SetTrailMaterial(value); } }
        [MethodImpl(MethodImplOptions.InternalCall)] extern void SetTrailMaterial(Material material);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetVertexStreams(int mask, bool enable);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetVertexStreams(int mask);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern void SetMeshes(Mesh[] meshes, int size);
        [MethodImpl(MethodImplOptions.InternalCall)] public extern int GetMeshes(Mesh[] meshes);
    }
}
