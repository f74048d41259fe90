// New particles: the spawning of a sub-step's count, the start of each new
// particle and its advance by its own share of the step, the rebuild of a
// procedural store from its emission history, and the particles that child
// emitters start in other systems.

#include "app/TimeManager.h"
#include "object/Entity.h"
#include "particles/modules/ChildSystemSnapshot.h"
#include "particles/modules/RandomValues.h"
#include "particles/system/ParticleSystem.h"
#include "particles/system/ParticleSystemAccessors.h"
#include "particles/system/ParticleSystemScheduler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace
{

// Below this length a parent velocity gives no direction.
constexpr float kChildDirectionEpsilon = 1.0e-5f;
// The child orientation looks along the parent's velocity with an up hint
// between these two axes: the emission direction and one across it.
inline constexpr Vector3 kChildForwardAxis = Vector3(0.0f, 0.0f, 1.0f);
inline constexpr Vector3 kChildAcrossAxis = Vector3(0.0f, 1.0f, 0.0f);
// The catch-up loop of SpawnChildEmissions subtracts the fixed step until too little time is left,
// so a step of zero would never end it; a step up to this length skips the loop.
constexpr float kMinFixedDelta = 1.0e-5f;

// A module pointer may be null; a missing module counts as switched off.
template <class Module> bool IsOn(const Module* module)
{
    return module && module->enabled;
}

// Four neighbouring particles starting at i. The access is unaligned, but all four lanes must lie
// inside the channel's storage, which is why the loops below keep counts or capacity rounded up to
// groups of four.
__m128 Load(const ParticleFloatChannel& c, uint32_t i)
{
    return _mm_loadu_ps(c.data() + i);
}
void Store(ParticleFloatChannel& c, uint32_t i, __m128 v)
{
    _mm_storeu_ps(c.data() + i, v);
}
void AddScaled(ParticleFloatChannel& c, uint32_t i, __m128 v, __m128 scale)
{
    Store(c, i, _mm_add_ps(Load(c, i), _mm_mul_ps(v, scale)));
}

// Age is kept in percent of the lifetime, so a particle dies above 100; at exactly 100 it still
// lives.
bool DeadAt(const ParticleArrays& store, uint32_t i)
{
    return store.age[i] > 100.0f;
}

// The death handling of one particle: its death children, then the removal.
void RemoveWithDeathChildren(ParticleSystem& system, const PlaybackModule& p, ParticleSystemState& s,
                             ParticleArrays& store, uint32_t i)
{
    // Callers lower their own count by one after this, whichever branch runs.
    if (IsOn(system.childEmitter))
        system.childEmitter->EmitDeathChildren(p, s, store, i);
    else
        store.RemoveParticle(i);
}

Matrix4x4 Rotation4x4(const Matrix3x3& m)
{
    Matrix4x4 out;
    out.FromMatrix3x3(m);
    return out;
}

} // namespace

// Appends up to count particles and starts them at time t1. The first rateCount of them are spread
// over emitTime, the others start at its end. InitializeNewParticles lowers fit by the particles
// that die within their first share of the step, so the append is closed with the survivors.
void ParticleSystem::SpawnParticles(ParticleArrays& store, float t0, float t1, float emitTime,
                                    uint32_t rateCount, uint32_t count, float spread)
{
    (void)t0;
    if (count == 0 || !state || !playback)
        return;
    uint32_t fit = count, first = 0;
    // fit goes in as the wanted count and is read again afterwards as what the store takes under
    // the particle limit. The returned index, not first, is where the groups of four begin.
    const uint32_t aligned =
        ::BeginAppendParticles(store, spawnValues ? spawnValues->maxParticles : 0, fit, first);
    const bool world = playback->simulationSpace == kParticleSpaceWorld;
    // In local space the particles are placed in the emitter's own frame, so no matrix is applied.
    const Matrix4x4 matrix =
        playback->simulationSpace == kParticleSpaceLocal ? IdentityMatrix4x4() : state->emitterToSimulation;
    if (fit != 0)
        InitializeNewParticles(*playback, *state, state->emission, world, state->emitterVelocity, matrix,
                               store, aligned, emitTime, t1, rateCount, spread, fit, true);
    // Runs with a fit of zero too, so that each begun append is also ended.
    store.EndAppend(aligned, first, fit);
}

// Takes particles from first to the store's end through their whole start: values, shape, lights,
// speed, then each one's own part of the interval. The speed step multiplies the velocity already
// stored, so it has to follow the steps that give a direction. countInOut holds the wanted count
// on entry and the survivors on return; first must be the start of a group.
void ParticleSystem::InitializeNewParticles(const PlaybackModule& p, ParticleSystemState& s,
                                            const EmissionCounters& accumulator, bool isWorldSpace,
                                            const Vector3& emitterVelocity, const Matrix4x4& emitMatrix,
                                            ParticleArrays& store, uint32_t first, float emitTime, float t1,
                                            uint32_t rateCount, float spread, uint32_t& countInOut,
                                            bool shapeSetsAxis)
{
    if (!spawnValues)
        return;
    spawnValues->InitializeNewParticles(p, store, emitMatrix, first, t1);
    // The store's count still includes the padding of the last group, so the loops below can work
    // on whole groups.
    const uint32_t padded = store.GetCount();
    if (shape.enabled)
        shape.PlaceNewParticles(p, s, store, emitMatrix, first, padded, t1, shapeSetsAxis);
    if (IsOn(light))
        light->AssignLights(p, store, first, padded);
    ApplyStartSpeedAndEmitterVelocity(p, store, first, emitterVelocity, _mm_set1_ps(t1), true, isWorldSpace);

    // Each new particle was born at its own moment of the interval and has
    // lived its share of it: the youngest the carried fraction's.
    const __m128 emit = _mm_set1_ps(emitTime);
    const __m128 back = _mm_set1_ps(-emitTime);
    const __m128 hundred = _mm_set1_ps(100.0f);
    const __m128 evx = _mm_set1_ps(emitterVelocity.x), evy = _mm_set1_ps(emitterVelocity.y),
                 evz = _mm_set1_ps(emitterVelocity.z);
    for (uint32_t g = first; g < padded; g += 4)
    {
        alignas(16) float shares[4];
        for (uint32_t lane = 0; lane < 4; ++lane)
        {
            const uint32_t k = g - first + lane;
            // With a carried fraction of 0.25 and a spacing of 0.4 the first three shares are 0.1,
            // 0.5 and 0.9; over an emitTime of 0.02 these particles have lived 0.002, 0.01 and
            // 0.018 seconds. Indices from rateCount on get share 0 and are not advanced.
            const float r = (float(k) + accumulator.emitFraction) * accumulator.emitSpacing;
            shares[lane] = k < rateCount ? std::clamp(r, 0.0f, 1.0f) : 0.0f;
        }
        const __m128 share = _mm_load_ps(shares);
        const __m128 dt = _mm_mul_ps(share, emit);
        // Runs before the move, so that the position step below uses the velocities this pass
        // leaves.
        RunVelocityPass(p, s, store, g, g + 4, dt);
        // The inverse lifetime turns seconds into a fraction and the factor 100 into percent: at a
        // lifetime of 2 seconds, 0.02 seconds add 0.5 * 0.02 * 100 = 1.
        Store(store.age, g,
              _mm_add_ps(Load(store.age, g),
                         _mm_mul_ps(Load(store.inverseLifetime, g), _mm_mul_ps(dt, hundred))));
        // Puts the particle back to where the emitter was at its birth. At an emitter speed of 10,
        // an emitTime of 0.02, a share of 0.5 and no spread, the shift is -0.1. The particle's own
        // motion over dt is added after it.
        const __m128 offset = _mm_mul_ps(_mm_add_ps(share, _mm_set1_ps(spread)), back);
        AddScaled(store.positionX, g, evx, offset);
        AddScaled(store.positionY, g, evy, offset);
        AddScaled(store.positionZ, g, evz, offset);
        AddScaled(store.positionX, g, _mm_add_ps(Load(store.velocityX, g), Load(store.animatedVelocityX, g)),
                  dt);
        AddScaled(store.positionY, g, _mm_add_ps(Load(store.velocityY, g), Load(store.animatedVelocityY, g)),
                  dt);
        AddScaled(store.positionZ, g, _mm_add_ps(Load(store.velocityZ, g), Load(store.animatedVelocityZ, g)),
                  dt);
        if (store.hasAngularVelocity)
        {
            AddScaled(store.rotationZ, g, Load(store.angularVelocityZ, g), dt);
            if (store.has3DRotation)
            {
                AddScaled(store.rotationX, g, Load(store.angularVelocityX, g), dt);
                AddScaled(store.rotationY, g, Load(store.angularVelocityY, g), dt);
            }
        }
        // The children are emitted after the ageing and the move, with the same dt for each lane.
        if (IsOn(childEmitter))
            childEmitter->EmitBirthChildren(p, s, store, g, g + 4, dt);
    }

    // The padding of the last group goes before the removal, so that a
    // removal moves a new particle in and nothing else.
    uint32_t end = first + std::min(countInOut, padded - first);
    store.Resize(end);
    // Walks from the back, so a particle moved into a freed place has already been checked. With
    // new particles 8 to 10 and 9 dead, 10 moves into 9 and needs no second look. The loop index
    // is a copy, so lowering end does not disturb it.
    for (uint32_t i = end; i-- > first;)
        if (DeadAt(store, i))
        {
            RemoveWithDeathChildren(*this, p, s, store, i);
            --end;
        }
    countInOut = end - first;
}

// Works on whole groups from first to the store's end. The curves are read at the time divided by
// the cycle duration, and the random values come from each particle's seed, with a separate offset
// for each property.
void ParticleSystem::ApplyStartSpeedAndEmitterVelocity(const PlaybackModule& p, ParticleArrays& store,
                                                       uint32_t first, const Vector3& emitterVelocity,
                                                       __m128 time, bool applyStartSpeed,
                                                       bool applyEmitterVelocity)
{
    const uint32_t end = store.GetCount();
    const __m128 normalized = _mm_div_ps(time, _mm_set1_ps(p.CycleDuration()));
    if (applyStartSpeed && spawnValues)
        for (uint32_t i = first; i < end; i += 4)
        {
            const __m128 speed = spawnValues->startSpeed.Evaluate4(
                normalized, ParticleRandomValue4(store.randomSeed.data() + i, kStartSpeedRandomOffset));
            // The stored velocity acts as a direction scaled by the speed; a zero velocity stays
            // zero.
            Store(store.velocityX, i, _mm_mul_ps(Load(store.velocityX, i), speed));
            Store(store.velocityY, i, _mm_mul_ps(Load(store.velocityY, i), speed));
            Store(store.velocityZ, i, _mm_mul_ps(Load(store.velocityZ, i), speed));
        }
    if (!applyEmitterVelocity || !IsOn(emitterVelocityModule) || emitterVelocityModule->mode != 0)
        return;
    ParticleCurve& curve = emitterVelocityModule->curve;
    // A constant factor does not change with age, so it can be added to the velocity once, at
    // birth. For the other curve modes only the emitter's velocity is kept, provided the store has
    // the channel for it.
    const bool constant = curve.mode == int16_t(ParticleCurveMode::Constant) ||
                          curve.mode == int16_t(ParticleCurveMode::RandomBetweenConstants);
    const __m128 evx = _mm_set1_ps(emitterVelocity.x), evy = _mm_set1_ps(emitterVelocity.y),
                 evz = _mm_set1_ps(emitterVelocity.z);
    for (uint32_t i = first; i < end; i += 4)
    {
        if (constant)
        {
            const __m128 factor = curve.Evaluate4(
                normalized, ParticleRandomValue4(store.randomSeed.data() + i, kEmitterVelocityRandomOffset));
            AddScaled(store.velocityX, i, evx, factor);
            AddScaled(store.velocityY, i, evy, factor);
            AddScaled(store.velocityZ, i, evz, factor);
        }
        else if (store.hasBirthVelocity)
        {
            // Evaluated by age later on.
            Store(store.birthVelocityX, i, evx);
            Store(store.birthVelocityY, i, evy);
            Store(store.birthVelocityZ, i, evz);
        }
    }
}

// Builds the whole store again from the emission history instead of stepping through time: each
// particle's position and velocity follow directly from its age under constant gravity. Dead
// particles are removed next, and the by-age modules then run on the survivors.
void ParticleSystem::RebuildFromRequests(const PlaybackModule& p, ParticleSystemState& s,
                                         ParticleArrays& store)
{
    if (!spawnValues)
        return;
    uint32_t total = 0;
    for (const EmissionRequest& request : s.emissionRequests)
        total += uint32_t(std::max(0, request.count));
    // For a total of 10 this reserves 32 and sizes the store to 12. The capacity is never below
    // the padded size.
    store.Reserve((total + 3u + 31u) & ~31u);
    store.Resize((total + 3u) & ~3u);

    Vector4 gravity4 = spawnValues->GetGravity();
    Vector3 gravity(gravity4.x, gravity4.y, gravity4.z);
    // Only the multiplier's scalar is used, since the formula below needs one acceleration for a
    // particle's whole life.
    gravity = gravity * spawnValues->gravityMultiplier.scalar;
    // Outside world space the store's velocities are in the emitter's frame, so gravity is turned
    // into it.
    if (p.simulationSpace != kParticleSpaceWorld)
        gravity = s.worldToEmitter.MultiplyVector3(gravity);
    const bool world = p.simulationSpace == kParticleSpaceWorld;
    const Matrix4x4 matrix =
        p.simulationSpace == kParticleSpaceLocal ? IdentityMatrix4x4() : s.emitterToSimulation;

    // Each particle's normalised birth time, from the request that made it.
    DynamicArray<float, 16> birthTimes(MemoryCategory(1));
    birthTimes.ResizeUninitialized((total + 3u) & ~3u);
    uint32_t running = 0;
    // The requests from the last one that still gives particles on are dropped.
    uint32_t keep = 0;
    for (uint32_t r = 0; r < s.emissionRequests.size(); ++r)
    {
        const uint32_t before = running;
        // Advances running by the particles this request still gives; those from before up to
        // running share its birth time.
        spawnValues->SpawnFromRequest(p, store, matrix, world ? s.emitterVelocity : Vector3(0.0f, 0.0f, 0.0f),
                                      s.emissionRequests[r], running);
        const float birth = s.emissionRequests[r].emitPlaybackTime / p.CycleDuration();
        for (uint32_t i = before; i < running; ++i)
            birthTimes[i] = birth;
        // keep ends one past the last request that gave particles. If three requests give 0, 5 and
        // 0, keep is 2: the first stays although it gave none, and the third goes.
        if (running != before)
            keep = r + 1;
    }
    // Dropped one by one, the last moving into the freed place.
    while (s.emissionRequests.size() > keep)
        s.emissionRequests.ResizeUninitialized(s.emissionRequests.size() - 1);
    // The speed loop reads birth times four at a time, so the lanes past the last particle need a
    // defined value.
    for (uint32_t i = running; i < birthTimes.size(); ++i)
        birthTimes[i] = 0.0f;
    store.Resize(running);
    // The count is now exact, but the loops still touch whole groups; the capacity must cover the
    // last one.
    store.Reserve((running + 3u) & ~3u);
    if (shape.enabled)
        shape.PlaceNewParticles(p, s, store, matrix, 0, running, s.playbackTime, true);
    if (IsOn(light))
        light->AssignLights(p, store, 0, running);

    // Each particle's age in seconds follows from its stored age and lifetime.
    const __m128 gx = _mm_set1_ps(gravity.x), gy = _mm_set1_ps(gravity.y), gz = _mm_set1_ps(gravity.z);
    const __m128 half = _mm_set1_ps(0.5f);
    for (uint32_t i = 0; i < running; i += 4)
    {
        // An age of 25 at a lifetime of 4 seconds gives 0.25 / 0.25 = 1 second.
        const __m128 a =
            _mm_div_ps(_mm_mul_ps(Load(store.age, i), _mm_set1_ps(0.01f)), Load(store.inverseLifetime, i));
        const __m128 speed = spawnValues->startSpeed.Evaluate4(
            _mm_load_ps(birthTimes.data() + i),
            ParticleRandomValue4(store.randomSeed.data() + i, kStartSpeedRandomOffset));
        const __m128 aa = _mm_mul_ps(_mm_mul_ps(a, a), half);
        auto axis = [&](ParticleFloatChannel& pos, ParticleFloatChannel& vel, __m128 g)
        {
            // v is the velocity at birth, and the position needs it before gravity changes it.
            // With v = 10, g = -10 and an age of 1 second the particle has moved 10 - 5 = 5 and
            // its velocity is now 0.
            const __m128 v = _mm_mul_ps(Load(vel, i), speed);
            Store(pos, i, _mm_add_ps(Load(pos, i), _mm_add_ps(_mm_mul_ps(v, a), _mm_mul_ps(g, aa))));
            Store(vel, i, _mm_add_ps(v, _mm_mul_ps(g, a)));
        };
        axis(store.positionX, store.velocityX, gx);
        axis(store.positionY, store.velocityY, gy);
        axis(store.positionZ, store.velocityZ, gz);
    }
    uint32_t count = running;
    // A removal can bring in a particle from the end that was not checked yet. With 6 particles
    // and number 1 dead, number 5 may land in the first group, so the group is gone through again
    // until nothing in it is removed.
    for (uint32_t group = 0; group < count;)
    {
        bool removed = false;
        for (uint32_t lane = 4; lane-- > 0;)
        {
            const uint32_t i = group + lane;
            if (i < count && DeadAt(store, i))
            {
                RemoveWithDeathChildren(*this, p, s, store, i);
                --count;
                removed = true;
            }
        }
        if (!removed)
            group += 4;
    }
    store.Resize(count);
    store.Reserve((count + 3u) & ~3u);
    // These modules come after the removal and get the lowered count, so they work on survivors
    // alone.
    if (IsOn(spinByAge))
        spinByAge->AdvanceRotation(p, store, 0, count, _mm_set1_ps(spawnValues->rotationFlipChance));
    if (IsOn(velocityByAge))
        velocityByAge->ApplyElapsed(p, s, store, 0, count);
    if (IsOn(forceByAge))
        forceByAge->ApplyElapsed(p, s, store, 0, count);
}

// Prepares target to be fed by parent particles and records what the parent's emission needs from
// it: the spawn rate, the cycle length and the inherit flags. The target's own emission is marked
// stopped and its procedural state invalid, because its particles no longer follow from its own
// clock.
void ChildSystemSnapshot::Capture(ParticleSystem& target, int32_t flags)
{
    target.ConfigureChannels();
    CopySpawnRate(target.spawnRate);
    if (ParticleSystemState* s = target.state)
    {
        s->emissionStopped = true;
        s->proceduralInvalid = true;
        s->drivenByParent = true;
        if (target.shape.enabled)
            target.shape.AcquireMeshData(s->worldToEmitter);
    }
    child = &target;
    // Kept beside the pointer so that ResolveChild can tell whether the child still exists.
    childId = target.GetInstanceId();
    inheritFlags = flags;
    // A looping child keeps emitting for as long as its parent particle lives.
    if (const PlaybackModule* p = target.playback)
        childCycle = p->looping ? kLoopingChildCycle : p->CycleDuration();
}

// The stored pointer is only compared, not followed, until the lookup by id has returned the same
// object. A child destroyed since the capture gives null.
ParticleSystem* ChildSystemSnapshot::ResolveChild() const
{
    if (!child)
        return nullptr;
    SceneObject* live = FindLiveObject(childId);
    return live == static_cast<SceneObject*>(child) ? child : nullptr;
}

// Turns the events collected in childEvents into particles of the child systems, then empties the
// list. For each event it builds a matrix from the parent particle's position and direction,
// spawns with the inherited values, wakes an empty child and runs the later fixed steps for the
// new particles.
void ParticleSystem::SpawnChildEmissions(ParticleSystemState& s, bool fromFixedStep)
{
    (void)fromFixedStep;
    const TimeManager* time = GetTimeManager();
    const float fixedDelta = time ? time->GetFixedDeltaTime() : 0.0f;
    for (const ChildEmissionEvent& event : s.childEvents)
    {
        // Events without a valid snapshot or without particles are skipped; they still go when the
        // list is emptied.
        if (event.snapshot < 0 || uint32_t(event.snapshot) >= s.childSnapshotCount || event.count <= 0)
            continue;
        ParticleSystem* target = s.childSnapshots[event.snapshot].ResolveChild();
        if (!target || !target->state || !target->playback || !target->particles || !target->spawnValues)
            continue;
        ParticleSystemState& ts = *target->state;
        PlaybackModule& tp = *target->playback;
        ParticleArrays& store = *target->particles;

        const float length = event.velocity.Magnitude();
        const Vector3 n =
            length < kChildDirectionEpsilon ? Vector3(0.0f, 0.0f, 0.0f) : event.velocity / length;
        // k tells how far the direction runs along the z axis, and the up hint leans to y by that
        // amount, so the two do not become parallel. For n = (0.6, 0, 0.8), k is 0.8 and the hint
        // (0, 0.8, 0.2); straight along z it is (0, 1, 0).
        const float k =
            std::fabs(n.x * kChildForwardAxis.x + n.y * kChildForwardAxis.y + n.z * kChildForwardAxis.z);
        const Vector3 up = kChildForwardAxis * (1.0f - k) + kChildAcrossAxis * k;
        Matrix3x3 look;
        // When no rotation can be made, as with a parent at rest, only the child emitter's own
        // rotation remains.
        if (!LookRotationToMatrix(n, up, look))
            look = IdentityMatrix3x3();
        Matrix4x4 matrix = Rotation4x4(look) * Rotation4x4(ts.emitterRotation);
        // Set after the product, so the rotations do not move the event's position.
        matrix.SetTranslate(event.position);
        Vector3 velocity = event.velocity;
        // Event positions and velocities are in world space; a child simulating in another space
        // needs both converted. The velocity takes no translation.
        if (tp.simulationSpace != kParticleSpaceWorld)
        {
            matrix = ts.worldToEmitter * matrix;
            velocity = ts.worldToEmitter.MultiplyVector3(velocity);
        }
        float playbackTime = event.playbackTime;
        // A looping child reads its curves within one cycle: 7.5 seconds at a cycle of 5 becomes
        // 2.5.
        if (tp.looping && tp.CycleDuration() > 0.0f)
            playbackTime = std::fmod(playbackTime, tp.CycleDuration());

        const PackedColor color(uint8_t(event.color), uint8_t(event.color >> 8), uint8_t(event.color >> 16),
                                uint8_t(event.color >> 24));
        // These values stay in the child's spawn module until cleared, so the clearing below has
        // to follow the spawn, or later particles of the child would inherit them too.
        target->spawnValues->SetInheritedValues(color, event.sizeFactors, event.rotationOffsets,
                                                event.rotationAxis);
        // Read before the append, which changes the count.
        const bool hadParticles = store.GetCount() != 0;
        uint32_t fit = uint32_t(event.count), first = 0;
        const uint32_t aligned = ::BeginAppendParticles(store, target->spawnValues->maxParticles, fit, first);
        // The counters come from the event, so the shares follow the parent particle's own
        // emission. The shape may set the rotation axis only when the event brings practically
        // none.
        if (fit != 0)
            target->InitializeNewParticles(tp, ts, event.counters, true, velocity, matrix, store, aligned,
                                           event.emitTime, playbackTime,
                                           uint32_t(std::max(0, event.rateCount)), 0.0f, fit,
                                           event.rotationAxis.SqrMagnitude() < kChildDirectionEpsilon);
        target->spawnValues->ClearInheritedValues();

        if (!hadParticles)
        {
            Entity* entity = target->GetEntity();
            // playState is set before registering, so further events for the same child do not
            // register it again.
            if (entity && entity->IsEffectivelyActive() && ts.playState != 1)
            {
                ts.playState = 1;
                ts.emissionStopped = true;
                if (ParticleSystemScheduler* scheduler = GetParticleSystemScheduler())
                    scheduler->Register(*target);
            }
            ts.emissionStopped = true;
            // The stop time restarts whenever an empty child is fed again.
            ts.stopClock = time ? time->GetTimeAsDouble() : 0.0;
        }

        // The new particles catch up with the parent's later sub-steps.
        if (fixedDelta > kMinFixedDelta && fit != 0)
        {
            const __m128 step = _mm_set1_ps(fixedDelta);
            // An event.time of 0.05 with a fixed step of 0.02 gives two steps; the remaining 0.01
            // is not simulated. The count is read again in each step because particles can die on
            // the way.
            for (float left = event.time; left >= fixedDelta; left -= fixedDelta)
            {
                target->RunVelocityPass(tp, ts, store, aligned, store.GetCount(), step);
                target->RunIntegrationPass(tp, ts, store, aligned, step, nullptr);
                target->RunAfterMovePass(tp, ts, store, aligned, step);
            }
        }
        // Deaths during the catch-up can leave fewer particles than fit. The comparison comes
        // before the subtraction because the counts are unsigned: a count of 6 with a start of 8
        // must give 0, not wrap around.
        store.EndAppend(aligned, first,
                        std::min(fit, store.GetCount() > aligned ? store.GetCount() - aligned : 0u));
    }
    // Emptied so that no event spawns twice.
    s.childEvents.ResizeUninitialized(0);
}
