// The three module passes of a sub-step, the removal of dead particles, the
// delivery of the step's events and the sharing of the collision queries.

#include "particles/system/ParticleModulePasses.h"

#include "particles/modules/ParticleEvents.h"

#include "app/quality/QualityLevels.h"
#include "object/Entity.h"
#include "object/types/SceneObject.h"
#include "particles/system/ParticleSystem.h"

#include <algorithm>

namespace
{

// A module pointer may be null, and null counts as off. The passes rely on this test, since most
// step functions below dereference their module without one of their own.
template <class Module> bool IsOn(const Module* module)
{
    return module && module->enabled;
}

// The velocity pass calls this step without an IsOn test, so the null check has to be here. The
// last argument tells the module whether either spin module is on.
void StepSpawnValues(ParticleSystem& s, const PlaybackModule& p, ParticleSystemState& state,
                     ParticleArrays& a, uint32_t first, uint32_t end, __m128 step)
{
    if (s.spawnValues)
        s.spawnValues->Step(p, state, a, first, end, step, IsOn(s.spinByAge) || IsOn(s.spinFromSpeed));
}
// Both spin steps take the same chance in all four lanes. Without a spawn values module it is
// zero.
__m128 FlipChance(const ParticleSystem& s)
{
    return _mm_set1_ps(s.spawnValues ? s.spawnValues->rotationFlipChance : 0.0f);
}
// The spinByAge pointer is not tested here: the caller must have found the module on.
void StepSpinByAge(ParticleSystem& s, const PlaybackModule& p, ParticleSystemState& state, ParticleArrays& a,
                   uint32_t first, uint32_t end, __m128 step)
{
    s.spinByAge->Step(p, state, a, first, end, step, FlipChance(s));
}
void StepSpinFromSpeed(ParticleSystem& s, const PlaybackModule& p, ParticleSystemState& state,
                       ParticleArrays& a, uint32_t first, uint32_t end, __m128 step)
{
    s.spinFromSpeed->Step(p, state, a, first, end, step, FlipChance(s));
}
void StepLight(ParticleSystem& s, const PlaybackModule& p, ParticleSystemState& state, ParticleArrays& a,
               uint32_t first, uint32_t end, __m128 step)
{
    // No IsOn test is made on these four modules, so the light step is handed them even when they
    // are off.
    const ParticleLightSources sources{s.colorByAge, s.colorFromSpeed, s.sizeByAge, s.sizeFromSpeed};
    s.light->Step(p, state, a, first, end, step, sources);
}
// Each module member given as the template argument yields a separate function with the table's
// signature. The member is dereferenced untested, so a null module must be filtered out before the
// call.
template <auto Member>
void StepModule(ParticleSystem& s, const PlaybackModule& p, ParticleSystemState& state, ParticleArrays& a,
                uint32_t first, uint32_t end, __m128 step)
{
    (s.*Member)->Step(p, state, a, first, end, step);
}

// Entries are matched to ParticlePassStep by position alone, for example index 7 is SpeedLimit and
// index 13 is Trail. A new enumerator needs its entry at the same place; a missing one at the end
// would compile and leave a null pointer.
constexpr ParticlePassStepFunction kModuleSteps[size_t(ParticlePassStep::Count)] = {
    &StepSpawnValues,
    &StepSpinByAge,
    &StepModule<&ParticleSystem::velocityByAge>,
    &StepModule<&ParticleSystem::turbulence>,
    &StepModule<&ParticleSystem::emitterVelocityModule>,
    &StepModule<&ParticleSystem::forceByAge>,
    &StepModule<&ParticleSystem::windForce>,
    &StepModule<&ParticleSystem::speedLimit>,
    &StepSpinFromSpeed,
    &StepModule<&ParticleSystem::childEmitter>,
    &StepModule<&ParticleSystem::collision>,
    &StepModule<&ParticleSystem::trigger>,
    &StepLight,
    &StepModule<&ParticleSystem::trail>,
};

// This is the copy that RunStep calls through, and the only one that can be changed. It is filled
// entry by entry, so a longer kModuleSteps needs another initializer here too, or the added step
// stays null until ResetParticlePassSteps runs.
ParticlePassStepFunction s_Steps[size_t(ParticlePassStep::Count)] = {
    kModuleSteps[0],  kModuleSteps[1],  kModuleSteps[2],  kModuleSteps[3],  kModuleSteps[4],
    kModuleSteps[5],  kModuleSteps[6],  kModuleSteps[7],  kModuleSteps[8],  kModuleSteps[9],
    kModuleSteps[10], kModuleSteps[11], kModuleSteps[12], kModuleSteps[13],
};

void RunStep(ParticlePassStep step, ParticleSystem& s, const PlaybackModule& p, ParticleSystemState& state,
             ParticleArrays& a, uint32_t first, uint32_t end, __m128 stepPerLane)
{
    s_Steps[size_t(step)](s, p, state, a, first, end, stepPerLane);
}

// Adding 3 and clearing the two low bits gives the next multiple of four: 5 becomes 8, while 8 and
// 0 stay as they are.
uint32_t RoundUp4(uint32_t n)
{
    return (n + 3u) & ~3u;
}

// The four-lane passes read and write whole groups: the padding of the last
// group must be storage of the store's own.
void PadToGroups(ParticleArrays& a)
{
    a.Reserve(RoundUp4(a.GetCount()));
}

// The aligned load needs a 16-byte boundary, so i has to be a multiple of four. That makes it a
// rule for the passes that their first index starts a group.
__m128 Load(const ParticleFloatChannel& c, uint32_t i)
{
    return _mm_load_ps(c.data() + i);
}
void Store(ParticleFloatChannel& c, uint32_t i, __m128 v)
{
    _mm_store_ps(c.data() + i, v);
}

} // namespace

// The caller gets the live table and not a copy, so an entry written through the pointer takes
// effect at the next RunStep, for all systems.
ParticlePassStepFunction* GetParticlePassSteps()
{
    return s_Steps;
}

void ResetParticlePassSteps()
{
    std::copy(std::begin(kModuleSteps), std::end(kModuleSteps), s_Steps);
}

void ParticleSystem::RunVelocityPass(const PlaybackModule& p, ParticleSystemState& runtime,
                                     ParticleArrays& store, uint32_t first, uint32_t end, __m128 stepPerLane)
{
    // An empty range skips everything, the spawn values step included.
    if (first == end)
        return;
    // The spawn values step runs whether or not its module is enabled.
    RunStep(ParticlePassStep::SpawnValues, *this, p, runtime, store, first, end, stepPerLane);
    // The array order is the order of execution, and the steps work in turn on the same store, so
    // moving a row can change the result. A row that is off is never called, which keeps null
    // modules away from the step functions.
    const struct
    {
        bool on;
        ParticlePassStep step;
    } steps[] = {
        {IsOn(spinByAge), ParticlePassStep::SpinByAge},
        {IsOn(velocityByAge), ParticlePassStep::VelocityByAge},
        {IsOn(turbulence), ParticlePassStep::Turbulence},
        {IsOn(emitterVelocityModule), ParticlePassStep::EmitterVelocity},
        {IsOn(forceByAge), ParticlePassStep::ForceByAge},
        {IsOn(windForce), ParticlePassStep::WindForce},
        {IsOn(speedLimit), ParticlePassStep::SpeedLimit},
        {IsOn(spinFromSpeed), ParticlePassStep::SpinFromSpeed},
    };
    for (const auto& s : steps)
        if (s.on)
            RunStep(s.step, *this, p, runtime, store, first, end, stepPerLane);
}

// Ages advance first, so that particles dying in this step are known before positions move; then
// the dead are removed, and only the remaining particles are rotated. The index first must be a
// multiple of four.
void ParticleSystem::RunIntegrationPass(const PlaybackModule& p, ParticleSystemState& runtime,
                                        ParticleArrays& store, uint32_t first, __m128 stepPerLane,
                                        int32_t* removedCounter)
{
    PadToGroups(store);
    const bool holdForTrails = IsOn(trail) && !trail->dieWithParticle;
    const uint32_t count = store.GetCount();
    // Age is a percentage of the lifetime. With an inverse lifetime of 0.5 and a step of 0.02, one
    // step adds 0.5 * 0.02 * 100 = 1.
    const __m128 ageStep = _mm_mul_ps(stepPerLane, _mm_set1_ps(100.0f));
    const __m128 ceiling = _mm_set1_ps(kParticleAgeCeiling);
    const __m128 end = _mm_set1_ps(100.0f);
    // The last group is processed whole: with 5 particles the second round also computes lanes 5
    // to 7, which is why the store was padded first.
    for (uint32_t i = first; i < count; i += 4)
    {
        // The ceiling stops the age of a held particle from growing without end, yet lies above
        // 100: 99.5 plus 5 is stored as 101 and still tests as dead.
        const __m128 age = _mm_min_ps(
            _mm_add_ps(Load(store.age, i), _mm_mul_ps(Load(store.inverseLifetime, i), ageStep)), ceiling);
        Store(store.age, i, age);
        __m128 vx = Load(store.velocityX, i), vy = Load(store.velocityY, i), vz = Load(store.velocityZ, i);
        __m128 ax = Load(store.animatedVelocityX, i), ay = Load(store.animatedVelocityY, i),
               az = Load(store.animatedVelocityZ, i);
        if (holdForTrails)
        {
            // A dead particle stays where it died while its trail fades.
            const __m128 dead = _mm_cmpgt_ps(age, end);
            if (_mm_movemask_ps(dead) != 0)
            {
                // Dead lanes have all mask bits set, so and-not turns them to zero and leaves the
                // live lanes unchanged.
                vx = _mm_andnot_ps(dead, vx);
                vy = _mm_andnot_ps(dead, vy);
                vz = _mm_andnot_ps(dead, vz);
                ax = _mm_andnot_ps(dead, ax);
                ay = _mm_andnot_ps(dead, ay);
                az = _mm_andnot_ps(dead, az);
                // The zeros are also written back, so that whatever reads the velocities later
                // sees the particle at rest and not just this move.
                Store(store.velocityX, i, vx);
                Store(store.velocityY, i, vy);
                Store(store.velocityZ, i, vz);
                Store(store.animatedVelocityX, i, ax);
                Store(store.animatedVelocityY, i, ay);
                Store(store.animatedVelocityZ, i, az);
            }
        }
        Store(store.positionX, i,
              _mm_add_ps(Load(store.positionX, i), _mm_mul_ps(_mm_add_ps(vx, ax), stepPerLane)));
        Store(store.positionY, i,
              _mm_add_ps(Load(store.positionY, i), _mm_mul_ps(_mm_add_ps(vy, ay), stepPerLane)));
        Store(store.positionZ, i,
              _mm_add_ps(Load(store.positionZ, i), _mm_mul_ps(_mm_add_ps(vz, az), stepPerLane)));
    }
    RemoveDeadParticles(holdForTrails, p, runtime, store, first, removedCounter);

    if (!store.hasAngularVelocity)
        return;
    PadToGroups(store);
    // The removal may have changed the count, so the loop bound is read again and the padding
    // above is renewed.
    const uint32_t left = store.GetCount();
    for (uint32_t i = first; i < left; i += 4)
    {
        Store(store.rotationZ, i,
              _mm_add_ps(Load(store.rotationZ, i), _mm_mul_ps(Load(store.angularVelocityZ, i), stepPerLane)));
        // The X and Y channels are touched only when the store has 3D rotation; Z is turned for
        // each store with angular velocity.
        if (store.has3DRotation)
        {
            Store(store.rotationX, i,
                  _mm_add_ps(Load(store.rotationX, i),
                             _mm_mul_ps(Load(store.angularVelocityX, i), stepPerLane)));
            Store(store.rotationY, i,
                  _mm_add_ps(Load(store.rotationY, i),
                             _mm_mul_ps(Load(store.angularVelocityY, i), stepPerLane)));
        }
    }
}

// Removal fills the hole with the last particle, so the order of the particles is not kept. Dead
// means an age strictly above 100; a particle at exactly 100 stays for another step.
void ParticleSystem::RemoveDeadParticles(bool holdForTrails, const PlaybackModule& p,
                                         ParticleSystemState& runtime, ParticleArrays& store, uint32_t first,
                                         int32_t* removedCounter)
{
    const bool deathChildren = IsOn(childEmitter);
    const bool trailHold = holdForTrails && store.trailPoints.count.size() != 0;
    uint32_t count = store.GetCount();
    // Most steps remove nothing: find the first group with a dead lane, four
    // lanes at a time, before anything else.
    PadToGroups(store);
    const __m128 end = _mm_set1_ps(100.0f);
    uint32_t start = first;
    // The last group may include padding lanes. A stale dead age there only ends the search early,
    // because the removal loop checks each index against the count.
    while (start < count && _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(store.age.data() + start), end)) == 0)
        start += 4;
    if (start >= count)
        return;
    // Without death children or trails to wait for, the swap-removals are
    // worked out on the ages alone and then applied channel by channel.
    const bool batched = !deathChildren && !trailHold;
    DynamicArray<float, 16> ages(MemoryCategory(1));
    DynamicArray<uint32_t> moveTo(MemoryCategory(1)), moveFrom(MemoryCategory(1));
    if (batched)
    {
        // The ages from the first dead group on.
        ages.ResizeUninitialized(count - start);
        std::copy(store.age.data() + start, store.age.data() + count, ages.data());
    }
    // On the batched route the store stays untouched until ApplyMoves, so ages are read from and
    // written to the scratch copy, whose index 0 is particle start.
    auto age = [&](uint32_t i) -> float& { return batched ? ages[i - start] : store.age[i]; };
    for (uint32_t group = start; group < count;)
    {
        bool removed = false;
        // Lanes run from high to low, so a last particle that comes from the same group has
        // already been tested when it is moved down. One from a later group is tested when the
        // group is repeated.
        for (uint32_t lane = 4; lane-- > 0;)
        {
            const uint32_t i = group + lane;
            // The count shrinks inside this loop, so the bound is checked for each lane. The
            // negated comparison keeps a particle whose age is not a number.
            if (i >= count || !(age(i) > 100.0f))
                continue;
            // A dead particle stays in the store until its trail has no points left; an index
            // beyond the trail channel counts as having no trail.
            if (trailHold && i < store.trailPoints.count.size() && store.trailPoints.count[i] != 0)
                continue;
            if (batched)
            {
                // With 5 particles and 1 and 3 dead, lane 3 records the move 4 to 3, then lane 1
                // records 3 to 1, leaving a count of 3. A slot filled by one move can be the
                // source of a later one, so the lists must keep their order. A dead last particle
                // needs no move.
                const uint32_t last = count - 1;
                if (i != last)
                {
                    age(i) = age(last);
                    moveTo.PushBack(i);
                    moveFrom.PushBack(last);
                }
            }
            else if (deathChildren)
                childEmitter->EmitDeathChildren(p, runtime, store, i);
            else
                store.RemoveParticle(i);
            // This local count is lowered on all three routes, so EmitDeathChildren has to take
            // particle i out of the store just as RemoveParticle does.
            --count;
            removed = true;
            // The counter is optional and never goes below zero here.
            if (removedCounter && *removedCounter > 0)
                --*removedCounter;
        }
        // A removal moved the last particles in: test the group again.
        if (!removed)
            group += 4;
    }
    if (batched)
        store.ApplyMoves(moveTo.data(), moveFrom.data(), moveTo.size(), count);
    else
        store.Resize(count);
}

void ParticleSystem::RunAfterMovePass(const PlaybackModule& p, ParticleSystemState& runtime,
                                      ParticleArrays& store, uint32_t first, __m128 stepPerLane)
{
    const struct
    {
        bool on;
        ParticlePassStep step;
    } steps[] = {
        {IsOn(childEmitter), ParticlePassStep::ChildEmitter},
        {IsOn(collision), ParticlePassStep::Collision},
        {IsOn(trigger), ParticlePassStep::Trigger},
        {IsOn(light), ParticlePassStep::Light},
        {IsOn(trail), ParticlePassStep::Trail},
    };
    // The end is read from the store again for each step, because an earlier step may have changed
    // the count. There is no early return for an empty range here.
    for (const auto& s : steps)
        if (s.on)
            RunStep(s.step, *this, p, runtime, store, first, store.GetCount(), stepPerLane);
    if (!IsOn(trail) && store.trailPoints.pointsPerParticle != 0)
        store.ResetTrails();
}

// False means that a message handler ended this system's life; no member may be touched after
// that, which is why alive is tested ahead of each later use.
bool ParticleSystem::DeliverEvents()
{
    // The previous mode is put back below on each path, as nothing returns in between.
    const int32_t previous = ExchangeActivationMode(1);
    bool alive = true;
    if (particles)
    {
        if (IsOn(collision) && collision->recordCollisionEvents && particles->recordsCollisionEvents)
            alive = DeliverCollisionMessages(*particles, *this);
        // The store is tested again because the collision messages may have released it.
        if (alive && IsOn(trigger) && particles)
        {
            alive = DeliverTriggerMessage(*this);
            if (alive && particles)
                LimitParticleAges(*particles, kTriggerDeliveryAgeLimit);
        }
        // The lists are cleared even when the trigger module is off, so old entries do not wait
        // for a later delivery.
        if (alive && particles)
            ClearTriggerLists(*particles);
    }
    ExchangeActivationMode(previous);
    return alive;
}

namespace
{

// An interval of 4 lets a system take part in each fifth call: the countdown goes 4, 3, 2, 1, and
// at 0 it takes its turn and starts over.
constexpr int32_t kCollisionQualitySpreadInterval = 4;

} // namespace

// Systems with quality 0 get a query for each particle, outside the budget. The others first get
// an equal share, then what is left over is handed out in list order.
void DistributeCollisionBudget(const DynamicArray<ParticleSystem*>& systems)
{
    // The taking systems, on the stack for the usual few.
    constexpr uint32_t kStackEntries = 2000 / sizeof(ParticleSystem*);
    ParticleSystem* onStack[kStackEntries];
    DynamicArray<ParticleSystem*> onHeap(MemoryCategory(1));
    ParticleSystem** taking = onStack;
    // The array is sized for the case that all listed systems take a share, so the writes through
    // k cannot run past it.
    if (systems.size() > kStackEntries)
    {
        onHeap.ResizeUninitialized(systems.size());
        taking = onHeap.data();
    }
    uint32_t k = 0;
    for (ParticleSystem* s : systems)
    {
        if (!s)
            continue;
        const ParticleCollisionModule* module = s->collision;
        const int32_t quality = module ? module->quality : 0;
        // A change of quality restarts the rhythm, so a system switched to quality 2 waits four
        // calls before its first turn. A missing module counts as quality 0.
        if (quality != s->lastCollisionQuality)
        {
            s->collisionInterval = quality == 2 ? kCollisionQualitySpreadInterval : 0;
            s->collisionCountdown = s->collisionInterval;
            s->lastCollisionQuality = quality;
        }
        // Starting from zero leaves a system that is off, inactive or waiting for its turn without
        // queries.
        s->collisionQueryBudget = 0;
        const int32_t count = s->particles ? int32_t(s->particles->GetCount()) : 0;
        Entity* entity = s->GetEntity();
        if (IsOn(module) && module->type == kParticleCollisionWorld && s->collisionCountdown == 0 && entity &&
            entity->IsEffectivelyActive())
        {
            if (quality >= 1)
                taking[k++] = s;
            else
                s->collisionQueryBudget = count;
        }
        s->collisionCountdown = s->collisionCountdown != 0 ? s->collisionCountdown - 1 : s->collisionInterval;
    }
    // Apart from saving work, this keeps the division by k below from dividing by zero.
    if (k == 0)
        return;
    const QualityLevels* levels = GetQualityLevels();
    // A manager without levels gives no budget.
    const bool hasLevel = levels && levels->GetCurrentLevelIndex() >= 0 &&
                          size_t(levels->GetCurrentLevelIndex()) < levels->GetLevels().size();
    const int32_t budget = hasLevel ? levels->GetCurrentLevel().particleBudget : 0;
    // With a budget of 100 and counts of 10, 50 and 80, the share is 33 and the first round gives
    // 10, 33 and 33. The remaining 24 then go 17 to the second and 7 to the third.
    const int32_t share = std::max(0, budget / int32_t(k));
    int32_t remaining = budget;
    for (uint32_t i = 0; i < k; ++i)
    {
        const int32_t count = taking[i]->particles ? int32_t(taking[i]->particles->GetCount()) : 0;
        const int32_t give = std::min(share, count);
        taking[i]->collisionQueryBudget = give;
        // The clamp also turns a negative budget into zero, so the second round cannot take
        // queries away.
        remaining = std::max(0, remaining - give);
    }
    for (uint32_t i = 0; i < k; ++i)
    {
        const int32_t count = taking[i]->particles ? int32_t(taking[i]->particles->GetCount()) : 0;
        const int32_t extra = std::min(count - taking[i]->collisionQueryBudget, remaining);
        taking[i]->collisionQueryBudget += extra;
        remaining -= extra;
    }
}

// A system without a store counts as empty. Equal counts compare false both ways, as a sort's
// strict ordering requires; the system pointers themselves must not be null.
bool CompareByParticleCount(const ParticleSystem* a, const ParticleSystem* b)
{
    const uint32_t countA = a->particles ? a->particles->GetCount() : 0;
    const uint32_t countB = b->particles ? b->particles->GetCount() : 0;
    return countB < countA;
}
