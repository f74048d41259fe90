// The main-thread work around a system's update job: the wake, the frame's
// preparation (emitter matrices, the velocity of an outside body, the child
// snapshots and the child-event queue, the module snapshots), the estimates
// that size the queue and the store, the re-seeding of the modules, the world
// bounds and the queries of the play state.

#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"
#include "particles/modules/ChildSystemSnapshot.h"
#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticleSystemAccessors.h"
#include "particles/system/ParticleSystemScheduler.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>

namespace
{

// The most child events one update queues.
constexpr uint32_t kMaxChildEvents = 1024;
// Below this a scaled step emits nothing.
constexpr float kMinScaledStep = 1.0e-6f;
constexpr int32_t kPhysicsBodyClassId = 54;
constexpr int32_t kBody2DClassId = 50;
// The wake mode that only wakes the component.
constexpr int32_t kWakeComponentOnly = 16;
// Children beyond this many are left out of a frame's snapshots.
constexpr uint32_t kMaxChildSystems = 256;

// Null when the component has no entity or the entity has no Transform; the callers test for it.
Transform* TransformOf(const Component& component)
{
    Entity* entity = component.GetEntity();
    return entity ? entity->GetComponent<Transform>() : nullptr;
}

// The component of that class on the entity or on its nearest ancestor.
Component* FindInParents(Entity* entity, int32_t classId)
{
    // A class id with no registered type ends the search with null, the same answer as when no
    // ancestor carries the component.
    const TypeInfo* type = FindTypeById(classId);
    if (!type)
        return nullptr;
    // The walk starts at the entity's own Transform, so a component on the entity itself wins over
    // an ancestor's. An entity without a Transform finds nothing, not even its own component.
    for (Transform* transform = entity ? entity->GetComponent<Transform>() : nullptr; transform;
         transform = transform->GetParent())
        if (Entity* owner = transform->GetEntity())
            if (Component* component = owner->GetComponent(type))
                return component;
    return nullptr;
}

// Evaluate4 works on four lanes at once. Time and random are spread over all four, so the lowest
// lane is the scalar result.
float Lane0(const ParticleCurve& curve, float time, float random)
{
    return _mm_cvtss_f32(const_cast<ParticleCurve&>(curve).Evaluate4(_mm_set1_ps(time), _mm_set1_ps(random)));
}

// Gives 0 without a time manager, so the clock tests of the play state still have a value to
// compare.
double ClockNow()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetTimeAsDouble() : 0.0;
}

} // namespace

// Without a Transform the matrices of the last refresh stay in place. PrepareFrame, the world
// bounds and the shape's mesh data rely on what is written here.
void ParticleSystem::RefreshEmitterTransform()
{
    Transform* transform = TransformOf(*this);
    if (!transform || !state)
        return;
    ParticleSystemState& s = *state;
    ComputeEmitterTransform(*transform, s.emitterToWorld, s.emitterRotation, s.shapeScale, s.particleScale);
    // A matrix without an inverse, such as one with a zero scale on an axis, leaves the identity
    // here, so later readers do not meet a half-written or stale inverse.
    if (!s.emitterToWorld.InvertAffine(s.worldToEmitter))
        s.worldToEmitter = IdentityMatrix4x4();
}

void ParticleSystem::SendBoundsToRenderer(const AABB& bounds)
{
    if (Entity* entity = GetEntity())
        if (ParticleBatchRenderer* renderer = entity->GetComponent<ParticleBatchRenderer>())
            renderer->SetWorldBounds(bounds);
}

// Wakes in stages: the base class, then the seeding of the modules, and, for an active entity and
// a nonzero mode, the emitter matrices, the cleared flags, the automatic start and the listing
// with the scheduler. Each early return keeps what the stages before it did.
void ParticleSystem::WakeAfterLoad(int32_t mode)
{
    // A listed system woken again may have its update job running.
    if (listIndex >= 0)
        WaitForParticleJobs(false);
    Super::WakeAfterLoad(mode);
    if (mode == kWakeComponentOnly || !playback || !state)
        return;
    const uint32_t seed = playback->randomSeed;
    if (spawnValues)
        spawnValues->SeedRandom(seed);
    shape.Prepare(seed);
    if (collision)
        collision->SeedRandom(seed);
    if (light)
        light->SeedRandom(seed);
    if (forceByAge)
        forceByAge->SeedStepRandom(seed);
    if (turbulence)
        turbulence->ResetScroll();
    Entity* entity = GetEntity();
    if (!entity || !entity->IsEffectivelyActive() || mode == 0)
        return;
    RefreshEmitterTransform();
    state->maxScriptSize = 0.0f;
    state->proceduralInvalid = false;
    state->rotation3DUsed = false;
    state->size3DUsed = false;
    if (IsWorldRunning() && playback->autoPlay)
        Play(true);
    // Tested after Play, so a system just started is listed too. One that holds particles is
    // listed even when it is not playing, since the frame hook prepares and updates only listed
    // systems.
    if ((particles && particles->GetCount() > 0) || IsPlaying())
        if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
            scheduler->Register(*this);
}

// Runs on the main thread before the update job is scheduled, because it writes state that the job
// reads. The mesh data, collision planes, wind snapshot and light template taken here are given
// back in FinishUpdate.
void ParticleSystem::PrepareFrame(float deltaTime, uint32_t flags)
{
    if (!state || !playback)
        return;
    ParticleSystemState& s = *state;
    // Must come before the refresh, which overwrites emitterToWorld. Read afterwards, the previous
    // position would equal the current one and the emitter's movement would be lost.
    s.previousEmitterPosition = s.emitterToWorld.GetPosition();
    RefreshEmitterTransform();
    UpdateExternalVelocity();
    uint32_t children = 0;
    if (childEmitter && childEmitter->enabled)
    {
        children = PrepareChildSnapshots();
        // At most two custom floats per particle: one birth child asks for one, five birth
        // children still ask for two.
        if (s.birthSnapshotCount > 0 && particles)
            particles->SetCustomFloatCount(int32_t(std::min<uint32_t>(s.birthSnapshotCount, 2)));
    }
    if (children > 0)
    {
        // The capacity is reserved here, before the job runs, from the number of children just
        // captured. ParticleFrameBegin passes no flags, so its estimate uses the variable step.
        const uint32_t capacity = EstimateChildEvents(deltaTime, (flags & kParticleUpdateFixedStep) != 0, children);
        s.childEvents.ResizeUninitialized(0);
        if (capacity > 0)
            s.childEvents.Reserve(capacity);
    }
    if (windForce && windForce->enabled)
    {
        WindForceModule::BeginWindSnapshot(s);
        WindForceModule::FillWindSnapshot(s);
    }
    if (collision && collision->enabled)
        collision->PreparePlanes(s);
    // Needs the worldToEmitter matrix that RefreshEmitterTransform computed above.
    if (shape.enabled)
        shape.AcquireMeshData(s.worldToEmitter);
    if (light && light->enabled)
    {
        // The light step sizes a light by the particle as its renderer draws it.
        const ParticleBatchRenderer* renderer =
            GetEntity() ? GetEntity()->GetComponent<ParticleBatchRenderer>() : nullptr;
        // The template is resolved on the main thread; -1 stands for an entity without a batch
        // renderer.
        light->ResolveTemplate(renderer ? int32_t(renderer->renderMode) : -1);
    }
}

// Finds the body that carries a world-space system and records its velocity and its last two
// positions. In any other simulation space these fields keep their values. The 3D body is looked
// for first, and the 2D search runs only when no 3D body is found on the entity or its ancestors.
void ParticleSystem::UpdateExternalVelocity()
{
    if (!state || !playback)
        return;
    ParticleSystemState& s = *state;
    if (playback->simulationSpace == kParticleSpaceWorld)
    {
        Entity* entity = GetEntity();
        Component* body = nullptr;
        Vector3 velocity = Vector3::Zero;
        // Both body classes derive from the component class alone, so the
        // component's address is the body's.
        if (Component* body3D = FindInParents(entity, kPhysicsBodyClassId))
        {
            PhysicsModuleInterface* physics = GetPhysicsModule();
            PhysicsBody* asBody = reinterpret_cast<PhysicsBody*>(body3D);
            // A kinematic body leaves body null, which turns the external velocity off below.
            // Without the physics module the body is still followed by position, with a velocity
            // of zero.
            if (physics && !physics->IsBodyKinematic(asBody))
            {
                body = body3D;
                physics->GetBodyVelocity(velocity, asBody);
            }
            else if (!physics)
                body = body3D;
        }
        else if (Component* body2D = FindInParents(entity, kBody2DClassId))
        {
            Physics2DModuleInterface* physics = GetPhysics2DModule();
            Body2D* asBody = reinterpret_cast<Body2D*>(body2D);
            if (physics && !physics->IsBodyKinematic(asBody))
            {
                body = body2D;
                physics->GetBodyVelocity(velocity, asBody);
                // A 2D body moves in the plane, so no depth component may reach the particles.
                velocity.z = 0.0f;
            }
            else if (!physics)
                body = body2D;
        }
        s.useExternalVelocity = body != nullptr;
        if (body)
        {
            s.externalVelocity = velocity;
            const Transform* transform = TransformOf(*body);
            const Vector3 position = transform ? transform->GetWorldMatrix().GetPosition() : Vector3::Zero;
            // A is the previous position and B the current one. With B at x = 2 and the body now
            // at x = 5, A becomes 2 and B 5. On the first step there is no earlier position, so
            // both become 5 and the difference is zero.
            s.externalPositionA = s.needsFirstStep ? position : s.externalPositionB;
            s.externalPositionB = position;
        }
    }
    // Applies in every simulation space. The store gains its birth velocities here, on the main
    // thread, before the update job works on it.
    if (emitterVelocityModule && emitterVelocityModule->enabled && emitterVelocityModule->mode == 0 &&
        particles && !particles->hasBirthVelocity)
        particles->EnableBirthVelocity();
}

// Copies what the update needs of the child systems into one block and splits it into birth,
// collision and death ranges. The return value sizes the child-event queue; 0 means no snapshots
// were made.
uint32_t ParticleSystem::PrepareChildSnapshots()
{
    if (!state || !childEmitter)
        return 0;
    ParticleSystemState& s = *state;
    // Frame data still held goes first, because the pointers to it are overwritten below.
    s.ReleaseFrameData();
    ParticleSystem* children[kMaxChildSystems];
    int32_t inherit[kMaxChildSystems];
    uint32_t groups[3] = {0, 0, 0};
    const uint32_t count =
        std::min(childEmitter->CollectChildren(children, kMaxChildSystems, groups, inherit), kMaxChildSystems);
    if (count == 0)
        return 0;
    ChildSystemSnapshot* block = AllocateChildSnapshots(count);
    if (!block)
        return 0;
    // Each entry starts from a default spawn module, so an entry whose child is null has a defined
    // rate as well.
    for (uint32_t i = 0; i < count; ++i)
        block[i].CopySpawnRate(SpawnRateModule());
    s.childSnapshots = block;
    s.childSnapshotCount = count;
    s.releaseChildSnapshots = &ReleaseChildSnapshots;
    // The groups lie one after another in the block, and the clamps keep them inside it. With
    // count 10 and groups of 4 and 3, birth takes entries 0 to 3, collision 4 to 6 and death the
    // last 3. With count 256 and groups of 200 and 100, collision is cut to 56 and death gets
    // none.
    const uint32_t birth = std::min(groups[0], count);
    const uint32_t collide = std::min(groups[1], count - birth);
    s.birthSnapshots = block;
    s.birthSnapshotCount = birth;
    s.collisionSnapshots = block + birth;
    s.collisionSnapshotCount = collide;
    s.deathSnapshots = block + birth + collide;
    s.deathSnapshotCount = count - birth - collide;
    for (uint32_t i = 0; i < count; ++i)
        if (children[i])
        {
            block[i].Capture(*children[i], inherit[i]);
            // Only birth entries carry a start delay. It is evaluated at time 0 with a random
            // value taken from the child's own seed.
            if (i < birth && children[i]->playback)
                block[i].childStartDelay = Lane0(children[i]->playback->startDelay, 0.0f,
                                                 RandomUnitFromSeed(children[i]->playback->randomSeed));
        }
    return count;
}

// Bounds the queue by assuming that each live particle may raise one event per child in each step.
// The module and the counters are local copies, so estimating does not disturb the real emission.
uint32_t ParticleSystem::EstimateChildEvents(float deltaTime, bool fixedStep, uint32_t childCount) const
{
    if (!playback || childCount == 0)
        return 0;
    const PlaybackModule& p = *playback;
    EmissionCounters counters;
    counters.random.Seed(p.randomSeed);
    const TimeManager* time = GetTimeManager();
    const float maximum = time ? time->GetMaximumParticleTimestep() : kDefaultMaximumParticleTimestep;
    // A long frame is split into equal steps no longer than the maximum: a delta of 0.1 with a
    // maximum of 0.03 gives ceil(3.33) = 4 steps of 0.025.
    float step = deltaTime;
    if (fixedStep)
        step = time ? time->GetFixedDeltaTime() : kDefaultFixedTimestep;
    else if (deltaTime > maximum && maximum > 0.0f)
        step = deltaTime / std::ceil(deltaTime / maximum);
    const float scaled = step * p.simulationSpeed;
    // Written as a negated comparison so that a NaN step is rejected along with zero, tiny and
    // negative ones. It also keeps the loop below from subtracting nothing forever.
    if (!(scaled >= kMinScaledStep))
        return 0;
    const float duration = p.CycleDuration();
    uint64_t n = particles ? particles->GetCount() : 0;
    uint64_t total = 0;
    if (spawnRate.enabled)
    {
        // The counting draws from a copy: the estimate leaves the module as it was.
        SpawnRateModule rate = spawnRate;
        float t0 = state ? state->playbackTime : 0.0f;
        float remaining = deltaTime;
        while (remaining >= scaled)
        {
            remaining -= scaled;
            float t1 = t0 + (deltaTime - remaining);
            t1 = p.looping ? std::fmod(t1, duration) : std::min(t1, duration);
            int32_t continuous = 0;
            n += uint64_t(std::max(0, rate.CountByTime(counters, continuous, t0, t1, duration)));
            // Adds the whole population, not just the newborn particles, since older ones can
            // raise events in this step too.
            total += n;
            if (total * childCount >= kMaxChildEvents)
                break;
            t0 = t1;
        }
    }
    // With emission disabled, 20 particles and 2 children give (0 + 20 + 5) * 2 = 50. The constant
    // leaves room even with no live particles, and 600 particles with 2 children would give 1210,
    // which is cut to 1024.
    return uint32_t(std::min<uint64_t>(kMaxChildEvents, (total + n + 5) * childCount));
}

// Restarts the random sequences of this system and of its collected children, each child from its
// own seed. The children of those children are not visited.
void ParticleSystem::ReseedModules()
{
    if (!playback)
        return;
    const uint32_t seed = playback->randomSeed;
    if (spawnValues)
        spawnValues->SeedRandom(seed);
    shape.SeedRandom(seed);
    if (collision)
        collision->SeedRandom(seed);
    if (light)
        light->SeedRandom(seed);
    if (forceByAge)
        forceByAge->SeedStepRandom(seed);
    if (turbulence)
        turbulence->SeedRandom(seed);
    if (!childEmitter)
        return;
    ParticleSystem* children[kMaxChildSystems];
    uint32_t groups[3];
    const uint32_t count =
        std::min(childEmitter->CollectChildren(children, kMaxChildSystems, groups), kMaxChildSystems);
    // A system listed among its own children is skipped, as its modules were seeded above.
    for (uint32_t i = 0; i < count; ++i)
        if (children[i] && children[i] != this && children[i]->playback)
        {
            ParticleSystem& child = *children[i];
            const uint32_t childSeed = child.playback->randomSeed;
            if (child.spawnValues)
                child.spawnValues->SeedRandom(childSeed);
            child.shape.SeedRandom(childSeed);
            if (child.collision)
                child.collision->SeedRandom(childSeed);
            if (child.light)
                child.light->SeedRandom(childSeed);
            if (child.forceByAge)
                child.forceByAge->SeedStepRandom(childSeed);
            if (child.turbulence)
                child.turbulence->SeedRandom(childSeed);
        }
}

// Adds the need of continuous emission to the largest overlap of bursts. A lifetime of 5 with 10
// particles per second and no distance rate needs 50 from the rates.
uint32_t ParticleSystem::EstimateParticleNeed() const
{
    if (!spawnValues)
        return 0;
    // _mm_store_ps requires addresses aligned to 16 bytes.
    alignas(16) float lifetime[4], overTime[4], overDistance[4];
    _mm_store_ps(lifetime, spawnValues->startLifetime.GetRange());
    _mm_store_ps(overTime, spawnRate.rateOverTime.GetRange());
    _mm_store_ps(overDistance, spawnRate.rateOverDistance.GetRange());
    const double rateNeed = std::ceil(double(lifetime[0]) * (double(overTime[0]) + double(overDistance[0])));
    int64_t burstNeed = 0;
    const int32_t bursts = spawnRate.UsedBurstCount();
    for (int32_t i = 0; i < bursts; ++i)
    {
        // Sums burst i with the later ones that start within its lifetime, and the largest sum
        // wins. Bursts of 30, 20 and 10 at times 0, 1 and 4 with a lifetime of 2 give 50, 20 and
        // 10, so 50 is kept. The early break relies on burst times in ascending order.
        int64_t sum = std::max(0, spawnRate.burstMaxCount[i]);
        for (int32_t j = i + 1; j < bursts; ++j)
        {
            if (spawnRate.burstTime[j] > spawnRate.burstTime[i] + lifetime[1])
                break;
            sum += std::max(0, spawnRate.burstMaxCount[j]);
        }
        burstNeed = std::max(burstNeed, sum);
    }
    const double need = std::clamp(rateNeed, 0.0, 4.0e9) + double(burstNeed);
    // The cap lies below the largest uint32_t, so the conversion from double stays defined.
    return uint32_t(std::min(need, 4.0e9));
}

AABB ParticleSystem::GetWorldBounds() const
{
    if (!state)
        return AABB();
    const ParticleSystemState& s = *state;
    // Turns the corners into centre and half size: from -1 to 3 on an axis gives centre 1 and half
    // size 2. In world space these bounds need no transform.
    const AABB box((s.boundsMin + s.boundsMax) * 0.5f, (s.boundsMax - s.boundsMin) * 0.5f);
    if (playback && playback->simulationSpace == kParticleSpaceWorld)
        return box;
    AABB world;
    TransformAABB(box, s.emitterToWorld, world);
    return world;
}

// Judges by time alone whether the last particle must have expired. A non-looping system with
// duration 5 and lifetime 2, started at clock 100 from playback time 0, is dead after 107. If its
// emission stops at 103, it is dead after 105. A looping system can die only by the second test.
bool ParticleSystem::DeadByClock(double now) const
{
    if (!state || !playback || !spawnValues)
        return false;
    const ParticleSystemState& s = *state;
    const double lifetime = spawnValues->startLifetime.scalar;
    const double duration = playback->CycleDuration();
    return (!playback->looping && now - s.startClock + s.playbackTime > lifetime + duration) ||
           (s.emissionStopped && now - s.stopClock > lifetime);
}

// A system lacking its state, playback or spawn values counts as alive here, whereas IsAlive
// answers false without state.
bool ParticleSystem::IsAliveAt(double now) const
{
    return !DeadByClock(now);
}

bool ParticleSystem::IsPlaying() const
{
    // The clock is asked only for a system off the list: the frame hooks do not visit it, so its
    // playState may lag behind.
    if (!state || (state->offList && DeadByClock(ClockNow())))
        return false;
    return state->playState == 1;
}

bool ParticleSystem::IsEmitting() const
{
    // IsPlaying is false without state, so the order of the operands guards the dereference.
    return IsPlaying() && !state->emissionStopped;
}

bool ParticleSystem::IsStopped() const
{
    if (!state)
        return true;
    if (state->offList && DeadByClock(ClockNow()))
        return true;
    // A playState other than 0 and 1 makes the system neither stopped nor playing.
    return state->playState == 0;
}

bool ParticleSystem::IsAlive() const
{
    if (!state || (state->offList && DeadByClock(ClockNow())))
        return false;
    // Particles left over after playState has become 0 still keep the system alive.
    return state->playState != 0 || (particles && particles->GetCount() > 0);
}
