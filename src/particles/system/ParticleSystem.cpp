/*
 * Builds, resets and tears down a particle emitter component, and decides which optional particle
 * channels and which update path its enabled modules allow. The store and the modules that
 * geometry jobs read form a group counted by the store's references, so the destructor gives up
 * one reference instead of deleting them outright. Teardown and transform changes first wait for
 * the particle jobs, because an update job works on the same state. Hierarchy helpers walk
 * unbroken chains of parents and children that carry a system, so auto-play set at the root
 * reaches the systems below it.
 */
#include "particles/system/ParticleSystem.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "object/Entity.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystemScheduler.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"
#include "scene/transform/TransformTree.h"

#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(ParticleSystem)

namespace
{

// Returns null when the allocation fails, which is why the module pointers are tested before use
// throughout this code.
template <class T> T* NewParticleObject()
{
    void* block = AllocateTaggedWithFlags(sizeof(T), 16, kParticleSystemCategory, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    return block ? new (block) T() : nullptr;
}

// Takes the pointer by reference so that the caller's copy ends up null and a second call does
// nothing. The destructor is called by hand because the object was made with placement new, and
// the block goes back under the category it was allocated with.
template <class T> void DeleteParticleObject(T*& object)
{
    if (object)
    {
        object->~T();
        FreeTagged(object, kParticleSystemCategory);
    }
    object = nullptr;
}

template <class Module> void ResetModule(Module* module)
{
    if (module)
        module->Reset();
}

// A module that could not be allocated counts as disabled.
bool Enabled(const ParticleModule* module)
{
    return module && module->enabled;
}

bool CurveMode(const ParticleCurve& curve, ParticleCurveMode mode)
{
    return curve.mode == int16_t(mode);
}

// Each curve is tested against its own mode, so the three axes may use different modes; one misfit
// fails them all.
bool CurvesFit(const ParticleCurve& x, const ParticleCurve& y, const ParticleCurve& z)
{
    return x.FitsPiecewiseForms(x.mode) && y.FitsPiecewiseForms(y.mode) && z.FitsPiecewiseForms(z.mode);
}

// Frees the whole group without looking at the count; the caller must know that nobody else holds
// it. The store's own Release runs before its destructor.
void DeleteRenderSharedGroup(ParticleRenderSharedGroup& group)
{
    DeleteParticleObject(group.colorByAge);
    DeleteParticleObject(group.colorFromSpeed);
    DeleteParticleObject(group.spawnValues);
    DeleteParticleObject(group.spinByAge);
    DeleteParticleObject(group.spinFromSpeed);
    DeleteParticleObject(group.sizeByAge);
    DeleteParticleObject(group.sizeFromSpeed);
    DeleteParticleObject(group.spriteSheet);
    DeleteParticleObject(group.trail);
    if (group.particles)
        group.particles->Release();
    DeleteParticleObject(group.particles);
}

} // namespace

void ReleaseRenderSharedGroup(ParticleRenderSharedGroup& group)
{
    // The count lives in the store, so a group without one frees nothing here and merely loses its
    // pointers.
    if (group.particles && group.particles->DropReference())
        DeleteRenderSharedGroup(group);
    group = ParticleRenderSharedGroup();
}

// The shape and the spawn rate are plain members; everything else is allocated separately and any
// of it may stay null.
ParticleSystem::ParticleSystem(MemoryCategory category, int32_t creationMode)
    : Component(category, creationMode)
{
    shape.SetOwner(this);
    state = NewParticleObject<ParticleSystemState>();
    playback = NewParticleObject<PlaybackModule>();
    spawnValues = NewParticleObject<SpawnValuesModule>();
    sizeByAge = NewParticleObject<SizeByAgeModule>();
    spinByAge = NewParticleObject<SpinByAgeModule>();
    colorByAge = NewParticleObject<ColorByAgeModule>();
    spriteSheet = NewParticleObject<SpriteSheetModule>();
    velocityByAge = NewParticleObject<VelocityByAgeModule>();
    emitterVelocityModule = NewParticleObject<EmitterVelocityModule>();
    forceByAge = NewParticleObject<ForceByAgeModule>();
    windForce = NewParticleObject<WindForceModule>();
    speedLimit = NewParticleObject<SpeedLimitModule>();
    turbulence = NewParticleObject<TurbulenceModule>();
    sizeFromSpeed = NewParticleObject<SizeFromSpeedModule>();
    spinFromSpeed = NewParticleObject<SpinFromSpeedModule>();
    colorFromSpeed = NewParticleObject<ColorFromSpeedModule>();
    collision = NewParticleObject<ParticleCollisionModule>();
    trigger = NewParticleObject<TriggerVolumeModule>();
    childEmitter = NewParticleObject<ChildEmitterModule>();
    light = NewParticleObject<ParticleLightModule>();
    trail = NewParticleObject<ParticleTrailModule>();
    particles = NewParticleObject<ParticleArrays>();
}

// The order matters: jobs end first, then the scheduler forgets the system, and only then does the
// memory go.
ParticleSystem::~ParticleSystem()
{
    // A system destroyed without the object model's notice may still be updating.
    if (listIndex >= 0)
        WaitForParticleJobs(false);
    if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
    {
        scheduler->Unregister(*this);
        scheduler->RemoveLightSystem(*this);
    }
    if (state)
        state->emissionRequests.Free();
    // These objects are outside the render-shared group, so they can be deleted at once even while
    // a geometry job still holds its reference.
    DeleteParticleObject(state);
    DeleteParticleObject(playback);
    DeleteParticleObject(velocityByAge);
    DeleteParticleObject(emitterVelocityModule);
    DeleteParticleObject(forceByAge);
    DeleteParticleObject(windForce);
    DeleteParticleObject(speedLimit);
    DeleteParticleObject(collision);
    DeleteParticleObject(turbulence);
    DeleteParticleObject(trigger);
    DeleteParticleObject(childEmitter);
    DeleteParticleObject(light);

    // The initializer is positional and must follow the field order of ParticleRenderSharedGroup,
    // as in TakeRenderSharedGroup.
    ParticleRenderSharedGroup own{particles,   spawnValues,   sizeByAge,     spinByAge,      colorByAge,
                                  spriteSheet, sizeFromSpeed, spinFromSpeed, colorFromSpeed, trail};
    // Without a store nothing but this system can hold the group.
    if (own.particles)
        ReleaseRenderSharedGroup(own);
    else
        DeleteRenderSharedGroup(own);
    // The release cleared only the local copy's pointers; the members still hold the old
    // addresses, which may already be freed.
    particles = nullptr;
    spawnValues = nullptr;
    sizeByAge = nullptr;
    spinByAge = nullptr;
    colorByAge = nullptr;
    spriteSheet = nullptr;
    sizeFromSpeed = nullptr;
    spinFromSpeed = nullptr;
    colorFromSpeed = nullptr;
    trail = nullptr;
}

void ParticleSystem::AboutToDestroy()
{
    if (listIndex >= 0)
    {
        WaitForParticleJobs(false);
        if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
            scheduler->Unregister(*this);
    }
    Super::AboutToDestroy();
}

void ParticleSystem::WillBeRemoved()
{
    // Only waits: unlike AboutToDestroy, it leaves the system registered.
    if (listIndex >= 0)
        WaitForParticleJobs(false);
    Super::WillBeRemoved();
}

ParticleRenderSharedGroup ParticleSystem::TakeRenderSharedGroup()
{
    // The reference is taken before the pointers are handed out, so the modules outlive this
    // system if it is destroyed first. Each call needs one matching ReleaseRenderSharedGroup.
    if (particles)
        particles->Retain();
    return {particles,   spawnValues,   sizeByAge,     spinByAge,      colorByAge,
            spriteSheet, sizeFromSpeed, spinFromSpeed, colorFromSpeed, trail};
}

void ParticleSystem::Reset()
{
    Super::Reset();
    if (Entity* entity = GetEntity(); entity && !entity->GetComponent<ParticleBatchRenderer>())
    {
        String message;
        // A failure that gives no message is passed over silently.
        if (!AddComponentWithRequirements(entity, kParticleBatchRendererClassId, nullptr, &message) &&
            !message.empty())
        {
            const String text =
                FormatString("The particle system could not add its renderer: %s", message.c_str());
            LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, this);
        }
    }
    if (playback)
    {
        // The seed is assigned after the reset, which would otherwise overwrite it. Without a
        // scheduler the seed stays as the reset left it.
        playback->Reset();
        if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
            playback->randomSeed = scheduler->NextSeed();
    }
    // From here only settings are reset; the state and the particle store are not touched, so live
    // particles are not removed by these calls.
    ResetModule(spawnValues);
    shape.Reset();
    spawnRate.Reset();
    ResetModule(sizeByAge);
    ResetModule(spinByAge);
    ResetModule(colorByAge);
    ResetModule(spriteSheet);
    ResetModule(velocityByAge);
    ResetModule(emitterVelocityModule);
    ResetModule(forceByAge);
    ResetModule(windForce);
    ResetModule(speedLimit);
    ResetModule(turbulence);
    ResetModule(sizeFromSpeed);
    ResetModule(spinFromSpeed);
    ResetModule(colorFromSpeed);
    ResetModule(collision);
    ResetModule(trigger);
    ResetModule(childEmitter);
    ResetModule(light);
    ResetModule(trail);
}

// Every test must pass; one unsuitable setting sends the system to normal stepping. Transfer
// stores the result in the state after reading data, so a new module or option that depends on
// earlier steps needs a test here.
bool ParticleSystem::IsProcedural() const
{
    if (!playback || playback->simulationSpace != kParticleSpaceLocal)
        return false;
    // Emission over distance depends on the path the emitter took, which elapsed time alone does
    // not give.
    if (spawnRate.rateOverDistance.scalar != 0.0f)
        return false;
    // The casts give the list one element type. Being enabled is enough to rule the system out,
    // whatever the module's settings: a local system with just its trail enabled returns false.
    for (const ParticleModule* module :
         {static_cast<const ParticleModule*>(windForce), static_cast<const ParticleModule*>(speedLimit),
          static_cast<const ParticleModule*>(spinFromSpeed), static_cast<const ParticleModule*>(collision),
          static_cast<const ParticleModule*>(trigger), static_cast<const ParticleModule*>(childEmitter),
          static_cast<const ParticleModule*>(turbulence), static_cast<const ParticleModule*>(trail)})
        if (Enabled(module))
            return false;
    if (Enabled(spawnValues) && !CurveMode(spawnValues->gravityMultiplier, ParticleCurveMode::Constant))
        return false;
    if (Enabled(spinByAge))
    {
        // The z curve is in use with or without separate axes, so it is checked first; x and y
        // count only when the axes are separate.
        if (!spinByAge->z.FitsPiecewiseForms(spinByAge->z.mode))
            return false;
        if (spinByAge->separateAxes && !(spinByAge->x.FitsPiecewiseForms(spinByAge->x.mode) &&
                                         spinByAge->y.FitsPiecewiseForms(spinByAge->y.mode)))
            return false;
    }
    if (Enabled(velocityByAge) && !CurvesFit(velocityByAge->x, velocityByAge->y, velocityByAge->z))
        return false;
    // Randomizing per step rules the force out even when all three curves fit.
    if (Enabled(forceByAge) &&
        (!CurvesFit(forceByAge->x, forceByAge->y, forceByAge->z) || forceByAge->randomizePerStep))
        return false;
    return true;
}

void ParticleSystem::ConfigureChannels()
{
    if (!particles)
        return;
    ParticleArrays& store = *particles;
    // These record what the current settings ask for, apart from what the store already has, so
    // that the end of the method can switch off channels no longer wanted.
    bool need3DRotation = false, need3DSize = false;
    // The need is noted even when the channel is already on; otherwise the last lines would switch
    // it off again.
    auto rotation3D = [&]
    {
        if (!store.has3DRotation)
            store.Enable3DRotation();
        need3DRotation = true;
    };
    auto size3D = [&]
    {
        if (!store.has3DSize)
            store.Enable3DSize();
        need3DSize = true;
    };

    if (Entity* entity = GetEntity())
        if (const ParticleBatchRenderer* renderer = entity->GetComponent<ParticleBatchRenderer>())
            if (renderer->renderMode == int16_t(ParticleRenderMode::MeshPerParticle) && !store.hasAxis)
                store.EnableAxis();
    if (Enabled(spawnValues) && spawnValues->rotationPerAxis)
        rotation3D();
    if (Enabled(spawnValues) && spawnValues->sizePerAxis)
        size3D();
    if (shape.enabled && shape.alignToDirection)
        rotation3D();
    // Either spin module needs angular velocity, but three-axis rotation only with separate axes.
    // With spin by age enabled on a single axis, the store gets angular velocity and no 3D
    // rotation from this block.
    if (Enabled(spinByAge) || Enabled(spinFromSpeed))
    {
        if (Enabled(spinByAge) && spinByAge->separateAxes)
            rotation3D();
        if (Enabled(spinFromSpeed) && spinFromSpeed->separateAxes)
            rotation3D();
        if (!store.hasAngularVelocity)
            store.EnableAngularVelocity();
    }
    if (Enabled(sizeByAge) && sizeByAge->separateAxes)
        size3D();
    if (Enabled(sizeFromSpeed) && sizeFromSpeed->separateAxes)
        size3D();
    // Only the two curve modes ask for birth velocities, and only in module mode 0; a constant
    // curve leaves the channel as it is.
    if (Enabled(emitterVelocityModule) && emitterVelocityModule->mode == 0 &&
        (CurveMode(emitterVelocityModule->curve, ParticleCurveMode::Curve) ||
         CurveMode(emitterVelocityModule->curve, ParticleCurveMode::RandomBetweenCurves)) &&
        !store.hasBirthVelocity)
        store.EnableBirthVelocity();
    // The trail channel follows its module both ways, while axis, angular velocity, birth velocity
    // and light owner are only ever switched on here.
    if (Enabled(trail))
    {
        if (!store.hasTrail)
            store.EnableTrail();
    }
    else
        store.hasTrail = false;
    if (Enabled(light) && !store.hasLightOwner)
        store.EnableLightOwner();
    // The state can keep a channel that no module needs: with need3DSize false but size3DUsed
    // true, the 3D sizes stay. A missing state counts as not used.
    if (!need3DSize && !(state && state->size3DUsed))
        store.has3DSize = false;
    if (!need3DRotation && !(state && state->rotation3DUsed))
        store.has3DRotation = false;
}

uint32_t ParticleSystem::BeginAppendParticles(uint32_t& count, uint32_t& first)
{
    // Missing spawn values give a maximum of 0. The store must exist, and the leading :: picks the
    // free function, which this member's name would otherwise hide.
    const int32_t maximum = spawnValues ? spawnValues->maxParticles : 0;
    return ::BeginAppendParticles(*particles, maximum, count, first);
}

namespace
{

Transform* TransformOf(const Component& component)
{
    Entity* entity = component.GetEntity();
    return entity ? entity->GetComponent<Transform>() : nullptr;
}

ParticleSystem* SystemOf(const Transform* transform)
{
    Entity* entity = transform ? transform->GetEntity() : nullptr;
    return entity ? entity->GetComponent<ParticleSystem>() : nullptr;
}

} // namespace

void ParticleSystem::OnTransformChanged(int32_t flags)
{
    // The state and bounds read below belong to the update job until it ends.
    WaitForParticleJobs(false);
    const uint32_t changes = uint32_t(flags);
    // Only the system whose own parent changed does this work; those moved along by an ancestor
    // are reached through the root's recursion instead.
    if ((changes & kTransformParentChanged) && !(changes & kTransformChangedByAncestor))
    {
        ParticleSystem* root = FindRootSystem();
        if (root->playback)
            root->SetAutoPlayInHierarchy(root->playback->autoPlay);
    }
    Entity* entity = GetEntity();
    if (!entity || !entity->IsEffectivelyActive() || !state || !entity->GetComponent<ParticleBatchRenderer>())
        return;
    Transform* transform = TransformOf(*this);
    if (!transform)
        return;
    // The box was made at the last update: it moves with the emitter until the next one.
    Matrix4x4 matrix;
    Matrix3x3 rotation;
    Vector3 shapeScale, particleScale;
    // ComputeEmitterTransform also writes this matrix in the state. The old value is put back
    // because only the box should move now, not the simulation's own frame.
    const Matrix4x4 emitterToSimulation = state->emitterToSimulation;
    ComputeEmitterTransform(*transform, matrix, rotation, shapeScale, particleScale);
    state->emitterToSimulation = emitterToSimulation;
    // Takes the box back into emitter space with the last inverse, then out again with the new
    // matrix. For a pure move from x = 2 to x = 5, a box spanning 1 to 3 becomes -1 to 1, then 4
    // to 6.
    const Matrix4x4 moved = matrix * state->worldToEmitter;
    AABB box;
    TransformAABB(GetWorldBounds(), moved, box);
    SendBoundsToRenderer(box);
}

ParticleSystem* ParticleSystem::FindRootSystem()
{
    ParticleSystem* root = this;
    const Transform* transform = TransformOf(*this);
    // The first parent without a system ends the walk, even if one higher up has it: in A, B, C
    // from the top, with B lacking a system, the root of C is C. The result is never null.
    for (const Transform* parent = transform ? transform->GetParent() : nullptr; parent;
         parent = parent->GetParent())
    {
        ParticleSystem* system = SystemOf(parent);
        if (!system)
            break;
        root = system;
    }
    return root;
}

void ParticleSystem::SetAutoPlayInHierarchy(bool value)
{
    if (playback)
        playback->autoPlay = value;
    const Transform* transform = TransformOf(*this);
    if (!transform)
        return;
    // Goes down by the same rule as FindRootSystem goes up: a child without a system cuts off
    // everything below it. A system without playback settings still passes the value on.
    for (int32_t i = 0; i < transform->GetChildCount(); ++i)
        if (ParticleSystem* child = SystemOf(transform->GetChildTransform(i)))
            child->SetAutoPlayInHierarchy(value);
}
