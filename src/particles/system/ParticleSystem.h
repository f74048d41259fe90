#pragma once

#include "math/AABB.h"
#include "object/Component.h"
#include "object/serialize/TransferEntries.h"
#include "particles/modules/ChildEmitterModule.h"
#include "particles/modules/ColorByAgeModule.h"
#include "particles/modules/ColorFromSpeedModule.h"
#include "particles/modules/EmitterShapeModule.h"
#include "particles/modules/EmitterVelocityModule.h"
#include "particles/modules/ForceByAgeModule.h"
#include "particles/modules/ParticleCollisionModule.h"
#include "particles/modules/ParticleLightModule.h"
#include "particles/modules/ParticleTrailModule.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/SizeByAgeModule.h"
#include "particles/modules/SizeFromSpeedModule.h"
#include "particles/modules/SpawnRateModule.h"
#include "particles/modules/SpawnValuesModule.h"
#include "particles/modules/SpeedLimitModule.h"
#include "particles/modules/SpinByAgeModule.h"
#include "particles/modules/SpinFromSpeedModule.h"
#include "particles/modules/SpriteSheetModule.h"
#include "particles/modules/TriggerVolumeModule.h"
#include "particles/modules/TurbulenceModule.h"
#include "particles/modules/VelocityByAgeModule.h"
#include "particles/modules/WindForceModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <xmmintrin.h>

#include <cstdint>
#include <type_traits>

class Transform;

constexpr int32_t kParticleSystemClassId = 198;
// The particle system's objects: modules, state, playback and the store.
constexpr MemoryCategory kParticleSystemCategory = MemoryCategory(18);
constexpr int16_t kParticleSystemVersion = 5;

// The store and the modules that the render geometry jobs read after the
// update. They live while the store's reference count is above 0: the system
// holds one reference, each geometry job that takes the group another, and
// whoever drops the last one frees them all.
struct ParticleRenderSharedGroup
{
    ParticleArrays* particles = nullptr;
    SpawnValuesModule* spawnValues = nullptr;
    SizeByAgeModule* sizeByAge = nullptr;
    SpinByAgeModule* spinByAge = nullptr;
    ColorByAgeModule* colorByAge = nullptr;
    SpriteSheetModule* spriteSheet = nullptr;
    SizeFromSpeedModule* sizeFromSpeed = nullptr;
    SpinFromSpeedModule* spinFromSpeed = nullptr;
    ColorFromSpeedModule* colorFromSpeed = nullptr;
    ParticleTrailModule* trail = nullptr;
};
// Drops one reference of the group; the last one frees the store and the nine
// modules. The group's pointers are cleared either way.
void ReleaseRenderSharedGroup(ParticleRenderSharedGroup& group);

// The component that turns an entity into a particle emitter: the store of
// its live particles, its runtime state, the playback settings and twenty-one
// modules.
class ParticleSystem : public Component
{
    GANNET_CLASS(ParticleSystem, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    ParticleSystem(MemoryCategory category, int32_t creationMode);
    ~ParticleSystem() override;

    // An update job may still run over this system: it ends before the
    // system goes.
    void AboutToDestroy() override;
    // Before the entity lets go of its components (the update job reads the
    // entity and its renderer), the job ends.
    void WillBeRemoved() override;
    // Adds the renderer when the entity has none, restores the playback
    // defaults with a new seed and resets every module.
    void Reset() override;
    template <class Pass> void Transfer(Pass& pass);

    // Whether bounds and catch-up may be computed analytically.
    bool IsProcedural() const;
    // Switches the store's optional channels on from the enabled modules.
    void ConfigureChannels();
    // The first half of adding particles, under the spawn values' maximum.
    uint32_t BeginAppendParticles(uint32_t& count, uint32_t& first);
    // One update over deltaTime: flags bit 0 takes the time manager's fixed
    // step as the sub-step, bit 1 is the procedural catch-up, which queues the
    // emissions and rebuilds the store from them instead of stepping it.
    void UpdateStep(ParticleArrays& store, float deltaTime, uint32_t flags, int32_t collisionBudget);
    // The sub-steps of the pending time.
    void AdvanceTime(const PlaybackModule& playbackModule, ParticleSystemState& runtime,
                     ParticleArrays& store, float step, uint32_t flags);
    // The emitter's matrix, rotation and scales from its transform and the
    // scaling mode; emitterToSimulation of the state follows the space.
    void ComputeEmitterTransform(Transform& transform, Matrix4x4& outMatrix, Matrix3x3& outRotation,
                                 Vector3& outShapeScale, Vector3& outParticleScale);

    // In the procedural catch-up: the sub-step's emission, cut to what keeps
    // the queued total within the particle budget.
    void QueueEmissionRequest(ParticleSystemState& runtime, float t1, float emitTime, uint32_t rateCount,
                              int32_t count);

    // The module passes of one sub-step over [first, end) or [first, count).
    void RunVelocityPass(const PlaybackModule& playbackModule, ParticleSystemState& runtime,
                         ParticleArrays& store, uint32_t first, uint32_t end, __m128 stepPerLane);
    void RunIntegrationPass(const PlaybackModule& playbackModule, ParticleSystemState& runtime,
                            ParticleArrays& store, uint32_t first, __m128 stepPerLane,
                            int32_t* removedCounter);
    // Removes the particles of [first, count) past their lifetime, but those
    // whose trail still has points while holdForTrails; removedCounter, when
    // given and above 0, goes down by one per removal.
    void RemoveDeadParticles(bool holdForTrails, const PlaybackModule& playbackModule,
                             ParticleSystemState& runtime, ParticleArrays& store, uint32_t first,
                             int32_t* removedCounter);
    void RunAfterMovePass(const PlaybackModule& playbackModule, ParticleSystemState& runtime,
                          ParticleArrays& store, uint32_t first, __m128 stepPerLane);
    // The step's collision and trigger events to the entity's scripts. Main thread.
    // False when a script destroyed the system meanwhile: nothing of it may be touched.
    bool DeliverEvents();

    // count particles for the emitting interval (t0, t1] of emitTime seconds;
    // the first rateCount spread over it, spread further sub-steps to come.
    void SpawnParticles(ParticleArrays& store, float t0, float t1, float emitTime, uint32_t rateCount,
                        uint32_t count, float spread);
    // Starts [first, first + countInOut) and advances each by its own share
    // of emitTime; countInOut loses the particles that died on the way.
    void InitializeNewParticles(const PlaybackModule& playbackModule, ParticleSystemState& runtime,
                                const EmissionCounters& accumulator, bool isWorldSpace,
                                const Vector3& emitterVelocity, const Matrix4x4& emitMatrix,
                                ParticleArrays& store, uint32_t first, float emitTime, float t1,
                                uint32_t rateCount, float spread, uint32_t& countInOut, bool shapeSetsAxis);
    // From first to the store's count; time is a playback time per lane.
    void ApplyStartSpeedAndEmitterVelocity(const PlaybackModule& playbackModule, ParticleArrays& store,
                                           uint32_t first, const Vector3& emitterVelocity, __m128 time,
                                           bool applyStartSpeed, bool applyEmitterVelocity);
    // The procedural store rebuilt from the whole emission history.
    void RebuildFromRequests(const PlaybackModule& playbackModule, ParticleSystemState& runtime,
                             ParticleArrays& store);
    // The queued child events into their target systems. Main thread, after the jobs.
    void SpawnChildEmissions(ParticleSystemState& runtime, bool fromFixedStep);

    // The simulation bounds of the store, in simulation space: the box over
    // the particles or, for an untouched procedural system, the box of what
    // the modules can do in one lifetime; both grown by the size margin.
    void UpdateBounds();
    // Empties the store, the trigger lists and the queued emissions, and
    // resets the clocks.
    void Clear();

    // The wake after a load or an activation: the modules' random states, the
    // emitter transform, the auto-play and the registration.
    void WakeAfterLoad(int32_t mode) override;
    // The main-thread preparation before the update of one system.
    void PrepareFrame(float deltaTime, uint32_t flags);
    // The velocity of a physics body on the emitter or above it.
    void UpdateExternalVelocity();
    // This frame's snapshots of the child systems; the number of children.
    uint32_t PrepareChildSnapshots();
    // An upper bound of the child events of the coming update, at most 1024.
    uint32_t EstimateChildEvents(float deltaTime, bool fixedStep, uint32_t childCount) const;
    // The module random states again from the playback seed, the children's too.
    void ReseedModules();
    // The expected number of live particles.
    uint32_t EstimateParticleNeed() const;
    // The main-thread completion after the update job.
    void FinishUpdate(uint32_t flags);
    // The body of the update job; data is the system.
    static void UpdateJob(void* data);

    // Advances by time at once: flags bit 0 fixed steps, bit 1 restart first.
    // Leaves the system paused and off the list, or stopped and cleared.
    void Simulate(float time, uint32_t flags);
    void StartPrewarm();
    // Preparation, update and completion on the calling thread.
    void UpdateNow(float deltaTime, uint32_t flags);
    void StopAndClear();
    void Pause();
    void Play(bool fromAwake);
    // keepParticles: the live particles go on to the end of their lives.
    void Stop(bool keepParticles);
    void ClearAndStop();
    // The time still worth stepping of a simulation of requestedTime seconds
    // at once, with the playback time and the emission fraction of the skipped
    // part; false when nothing is to be stepped.
    bool PrepareFastForward(float& simulateTime, float requestedTime);
    // lifetime plus the longest chain of child lifetimes; a cycle counts once.
    float MaxChildLifetime(float lifetime);
    // A procedural system that nobody sees stops updating and is caught up
    // by the clock when it is seen again.
    void OnRendererInvisible();
    void TakeOffList();
    void ResumeFromOffList();
    bool IsPlaying() const;
    bool IsEmitting() const;
    bool IsStopped() const;
    bool IsAlive() const;
    bool IsAliveAt(double now) const;
    AABB GetWorldBounds() const;

    // What the script bindings read and write; each caller has waited for the jobs.
    // The duration is stored as written; its uses keep a valid cycle.
    void SetDuration(float value);
    void SetAutoRandomSeed(bool value);
    // Clears the automatic seed.
    void SetRandomSeed(uint32_t value);
    uint32_t GetParticleCount() const;
    uint32_t GetCollisionEventCount() const;
    // The particles of a trigger condition's list when the condition calls back, else 0.
    uint32_t GetTriggerParticleCount(int32_t condition) const;
    // Writes the records into the listed particles from position first on;
    // a position outside the list is logged and ends the writing.
    void SetTriggerParticles(int32_t condition, const ScriptParticle* records, int32_t first, int32_t count);
    void SetStartColor(float r, float g, float b, float a);
    // Through the root system of the hierarchy.
    void SetAutoPlayOnHierarchy(bool value);
    // Custom data 0 or 1, sized max(count, particles) and reserved to a multiple of 32.
    void SetCustomData(int32_t which, const Vector4* values, uint32_t count);
    void GetCustomData(int32_t which, Vector4* out, uint32_t count);
    // The store's per-particle rotation axes, which mesh particles turn about.
    void EnsureAxisChannel();

    // Script emission; each caller has waited for the jobs. count <= 0 emits
    // nothing; counts above the maximum particle count are cut.
    // count particles at the emitter's current transform, all at once.
    void Emit(int32_t count);
    // One particle as the record gives it (none when its lifetime is over).
    void EmitParticle(const ScriptParticle& record);
    // count particles with the given values, the rest drawn as spawning does.
    void EmitWithParameters(const ScriptEmitParams& parameters, int32_t count);
    // The whole store replaced by the records.
    void SetParticles(const ScriptParticle* records, int32_t count);

    // Takes one more reference of the render-shared group for a geometry job.
    ParticleRenderSharedGroup TakeRenderSharedGroup();
    // The emitter's transform changed (flags of the transform message): a
    // new parent hands the root system's auto-play down its hierarchy.
    void OnTransformChanged(int32_t flags);
    // The topmost system of the chain of parents whose entities carry one;
    // this system when its parent carries none.
    ParticleSystem* FindRootSystem();
    // Sets auto-play here and, through each child whose entity carries a
    // system, in every system below it.
    void SetAutoPlayInHierarchy(bool value);

    ParticleArrays* particles = nullptr;
    PlaybackModule* playback = nullptr;
    ParticleSystemState* state = nullptr;
    SpawnValuesModule* spawnValues = nullptr;
    EmitterShapeModule shape;
    SpawnRateModule spawnRate;
    SizeByAgeModule* sizeByAge = nullptr;
    SpinByAgeModule* spinByAge = nullptr;
    ColorByAgeModule* colorByAge = nullptr;
    SpriteSheetModule* spriteSheet = nullptr;
    VelocityByAgeModule* velocityByAge = nullptr;
    EmitterVelocityModule* emitterVelocityModule = nullptr;
    ForceByAgeModule* forceByAge = nullptr;
    WindForceModule* windForce = nullptr;
    SpeedLimitModule* speedLimit = nullptr;
    TurbulenceModule* turbulence = nullptr;
    SizeFromSpeedModule* sizeFromSpeed = nullptr;
    SpinFromSpeedModule* spinFromSpeed = nullptr;
    ColorFromSpeedModule* colorFromSpeed = nullptr;
    ParticleCollisionModule* collision = nullptr;
    ParticleTrailModule* trail = nullptr;
    TriggerVolumeModule* trigger = nullptr;
    ChildEmitterModule* childEmitter = nullptr;
    ParticleLightModule* light = nullptr;
    float frameDeltaTime = 1.0f;
    int32_t lastCollisionQuality = 0;
    int32_t collisionInterval = 0;
    int32_t collisionCountdown = 0;
    int32_t collisionQueryBudget = 0;
    // In the scheduler's list; -1 while not listed.
    int32_t listIndex = -1;

    // One module field of the stored form, then the module's validate step.
    template <class Pass, class Module> void TransferModule(Pass& pass, Module* module, const char* name);

private:
    // The emitter matrices of the state from the entity's transform.
    void RefreshEmitterTransform();
    // Sends the world bounds to the renderer when the entity has one.
    void SendBoundsToRenderer(const AABB& bounds);
    bool DeadByClock(double now) const;
    // A script emission sets the system playing and listed while its entity is active.
    void PlayForScriptEmission();
    // The store's optional channels that a script record needs.
    void EnableChannelsForRecord(const ScriptParticle& record);
    float MaxChildLifetimeOnPath(float lifetime, ParticleSystem** path, uint32_t depth);
    void ParticleBoundsOf(ParticleArrays& store, Vector3& outMin, Vector3& outMax);
    void AnalyticBounds(Vector3& outMin, Vector3& outMax);
};

// The update flags of UpdateStep.
constexpr uint32_t kParticleUpdateFixedStep = 1u << 0;
constexpr uint32_t kParticleUpdateProcedural = 1u << 1;

// Names of the module fields, each the same as the field's type name.
inline constexpr const char* kParticleSystemClassName = "ParticleSystem";

// A module's validate step, where the module has one.
template <class Module> auto ValidateModule(Module& module, int) -> decltype(module.Validate(), void())
{
    module.Validate();
}
template <class Module> void ValidateModule(Module&, long)
{
}

template <class Pass, class Module>
void ParticleSystem::TransferModule(Pass& pass, Module* module, const char* name)
{
    if (!module)
        return;
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        FieldConverter converter = nullptr;
        const int found = pass.BeginField(name, name, &converter, false);
        if (found > 0)
            module->Transfer(pass);
        else if (found == kFieldOtherType && converter)
            converter(module, pass);
        if (found != kFieldMissing)
            pass.EndField();
    }
    else if constexpr (PassTraits<Pass>::kDescribesLayout)
    {
        pass.BeginField(name, name, module, 0);
        module->Transfer(pass);
        pass.EndField();
    }
    else
        module->Transfer(pass);
    ValidateModule(*module, 0);
}

template <class Pass> void ParticleSystem::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kParticleSystemVersion);
    const int32_t scalingModeBefore = playback->scalingMode;
    playback->Transfer(pass);
    playback->Validate();
    TransferModule(pass, spawnValues, "SpawnValuesModule");
    TransferModule(pass, &shape, "EmitterShapeModule");
    TransferModule(pass, &spawnRate, "SpawnRateModule");
    TransferModule(pass, sizeByAge, "SizeByAgeModule");
    TransferModule(pass, spinByAge, "SpinByAgeModule");
    TransferModule(pass, colorByAge, "ColorByAgeModule");
    TransferModule(pass, spriteSheet, "SpriteSheetModule");
    TransferModule(pass, velocityByAge, "VelocityByAgeModule");
    TransferModule(pass, emitterVelocityModule, "EmitterVelocityModule");
    TransferModule(pass, forceByAge, "ForceByAgeModule");
    TransferModule(pass, windForce, "WindForceModule");
    TransferModule(pass, speedLimit, "SpeedLimitModule");
    TransferModule(pass, turbulence, "TurbulenceModule");
    TransferModule(pass, sizeFromSpeed, "SizeFromSpeedModule");
    TransferModule(pass, spinFromSpeed, "SpinFromSpeedModule");
    TransferModule(pass, colorFromSpeed, "ColorFromSpeedModule");
    TransferModule(pass, collision, "ParticleCollisionModule");
    TransferModule(pass, trigger, "TriggerVolumeModule");
    TransferModule(pass, childEmitter, "ChildEmitterModule");
    TransferModule(pass, light, "ParticleLightModule");
    TransferModule(pass, trail, "ParticleTrailModule");

    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        // Old data kept a factor of the emitter's velocity in the spawn values.
        if (pass.IsVersionAtMost(1) && spawnValues && emitterVelocityModule &&
            spawnValues->legacyEmitterVelocityScale > 0.0f)
        {
            emitterVelocityModule->enabled = true;
            emitterVelocityModule->curve.mode = int16_t(ParticleCurveMode::Constant);
            emitterVelocityModule->curve.SetScalar(spawnValues->legacyEmitterVelocityScale);
        }
    }
    // The swapped reader, the writer and the reference pass leave the state.
    if constexpr (std::is_same_v<Pass, BinaryReader> || PassTraits<Pass>::kReadsByName)
    {
        state->procedural = IsProcedural();
        state->proceduralInvalid = true;
        if (playback->scalingMode != scalingModeBefore)
            state->scalingModeChanged = true;
    }
}
