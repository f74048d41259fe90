// The child list, its collection into the frame's snapshots, and the events
// the parent's particles queue for their children while they live, when they
// collide and when they die.

#include "particles/modules/ChildEmitterModule.h"

#include "math/Matrix4x4.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "particles/modules/ChildSystemSnapshot.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/SpawnRateModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <algorithm>
#include <cmath>

namespace
{

// The particle system class, looked up by id: the system folder lies above.
constexpr int32_t kParticleSystemClassIdForChildren = 198;

// The system of a reference when it is live and its entity active.
Component* ResolveActiveSystem(InstanceId id)
{
    // An id of 0 marks an entry with no system.
    if (id == 0)
        return nullptr;
    SceneObject* object = ResolveObjectRef(id, false);
    // Compares the exact class id; the match is also what justifies the cast to Component below.
    if (!object || object->GetTypeInfo()->persistentClassId != kParticleSystemClassIdForChildren)
        return nullptr;
    Component* system = static_cast<Component*>(object);
    Entity* entity = system->GetEntity();
    return entity && entity->IsEffectivelyActive() ? system : nullptr;
}

// The random state of one event: the seed recurrence from the state's seed.
RandomState EventRandom(ParticleSystemState& state)
{
    RandomState r;
    // Advances the shared seed per event, so two events in a row start from neighbouring seeds,
    // such as 10 and 11, and not from the same one.
    r.Seed(state.collisionChildSeed++);
    return r;
}

} // namespace

// Ends with exactly one entry, the slot GetChildCount and AddChild look at when deciding whether
// the list counts as empty.
void ChildEmitterModule::Reset()
{
    enabled = false;
    if (children.empty())
        children.PushBack(ChildEmitterEntry{});
    else
        children.ResizeUninitialized(1);
}

uint32_t ChildEmitterModule::GetChildCount() const
{
    // A lone entry that does not resolve counts as no child. In a longer list unresolved entries
    // are counted too.
    if (children.size() == 1 && !ResolveObjectRef(children[0].system, false))
        return 0;
    return children.size();
}

void ChildEmitterModule::AddChild(InstanceId system, int32_t type, int32_t inherit)
{
    // Drops the blank placeholder so that the first real child takes its place.
    if (children.size() == 1 && children[0].system == 0)
        children.ResizeUninitialized(0);
    children.PushBack({system, type, inherit});
}

// Counts n from 0 among entries of that type that have a system: in a list of birth, death, birth,
// asking for birth with n = 1 gives the third entry. Returns 0 when there is none.
InstanceId ChildEmitterModule::GetChildSystem(int32_t type, int32_t n) const
{
    int32_t seen = 0;
    // The counter sits last in the condition, so entries of other types or without a system do not
    // advance it.
    for (const ChildEmitterEntry& e : children)
        if (e.type == type && e.system != 0 && seen++ == n)
            return e.system;
    return 0;
}

// Replaces the system of the nth match and keeps its inherit flags. If there is no such match, a
// new entry goes at the end whatever n was, with no flags.
void ChildEmitterModule::SetChildSystem(int32_t type, int32_t n, InstanceId system)
{
    int32_t seen = 0;
    for (ChildEmitterEntry& e : children)
        if (e.type == type && e.system != 0 && seen++ == n)
        {
            e.system = system;
            return;
        }
    children.PushBack({system, type, 0});
}

// Writes the active children grouped by type and returns how many were written, which equals the
// sum of the group counts. QueueChildEmission relies on this grouping to find a snapshot by
// offset.
uint32_t ChildEmitterModule::CollectChildren(ParticleSystem** out, uint32_t capacity, uint32_t groupCounts[3],
                                             int32_t* inheritOut) const
{
    // Cleared ahead of the early return, so a disabled module reports empty groups.
    groupCounts[0] = groupCounts[1] = groupCounts[2] = 0;
    if (!enabled)
        return 0;
    struct Found
    {
        const ChildEmitterEntry* entry;
        Component* system;
    };
    DynamicArray<Found> found{MemoryCategory(68)};
    // The type later indexes groupCounts, so entries outside the three kinds must be dropped here.
    for (const ChildEmitterEntry& e : children)
        if (e.type >= kChildEmitterBirth && e.type <= kChildEmitterDeath)
            if (Component* system = ResolveActiveSystem(e.system))
                found.PushBack({&e, system});
    // Sorting by type makes the groups contiguous, and the instance id puts repeats of one system
    // side by side for the check below.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b)
              {
                  if (a.entry->type != b.entry->type)
                      return a.entry->type < b.entry->type;
                  return a.system->GetInstanceId() < b.system->GetInstanceId();
              });
    uint32_t written = 0;
    const Found* previous = nullptr;
    for (const Found& f : found)
    {
        // A system listed twice for the same type is taken once; listed for two types, it appears
        // in both groups.
        if (previous && previous->system == f.system && previous->entry->type == f.entry->type)
            continue;
        previous = &f;
        // When space runs out, the later groups are the ones cut short, since output follows type
        // order.
        if (written >= capacity)
            break;
        // A system component of the particle class: the class derives from Component first.
        out[written] = reinterpret_cast<ParticleSystem*>(f.system);
        if (inheritOut)
            inheritOut[written] = f.entry->inherit;
        ++written;
        ++groupCounts[f.entry->type];
    }
    return written;
}

// Builds one event from particle i and queues it for one child. The snapshot argument counts
// within the kind's own group. Both random and fraction are in and out: birth events hand back the
// advanced values, collision and death events advance random alone.
void ChildEmitterModule::QueueChildEmission(RandomState& random, uint32_t snapshot, const PlaybackModule& playback,
                                            ParticleSystemState& state, const ParticleArrays& a, int32_t kind,
                                            uint32_t i, float t1, float step, float& fraction)
{
    // Turns the group position into a flat index: with 2 birth and 3 collision snapshots, death
    // snapshot 1 is 2 + 3 + 1 = 6.
    uint32_t index = snapshot;
    if (kind >= kChildEmitterCollision)
        index += state.birthSnapshotCount;
    if (kind == kChildEmitterDeath)
        index += state.collisionSnapshotCount;
    // Returns with random and fraction untouched, so an index out of range costs no draws.
    if (!state.childSnapshots || index >= state.childSnapshotCount || i >= a.GetCount())
        return;
    ChildSystemSnapshot& child = state.childSnapshots[index];

    ChildEmissionEvent event;
    event.position = Vector3(a.positionX[i], a.positionY[i], a.positionZ[i]);
    event.velocity = Vector3(a.velocityX[i] + a.animatedVelocityX[i], a.velocityY[i] + a.animatedVelocityY[i],
                             a.velocityZ[i] + a.animatedVelocityZ[i]);
    // Events carry world values. This has to happen before the counting below, which measures
    // distance from event.velocity.
    if (playback.simulationSpace != kParticleSpaceWorld)
    {
        Matrix4x4 toWorld = state.emitterToWorld;
        if (playback.simulationSpace == kParticleSpaceCustom)
        {
            Matrix4x4 simulationToEmitter;
            // Custom space goes back to the emitter first and then to the world. If the matrix has
            // no inverse, the emitter's own matrix stays in use.
            if (state.emitterToSimulation.InvertAffine(simulationToEmitter))
                toWorld = state.emitterToWorld * simulationToEmitter;
        }
        event.position = toWorld.MultiplyPoint3(event.position);
        event.velocity = toWorld.MultiplyVector3(event.velocity);
    }
    // Properties whose flag is not set keep the event's default values.
    const int32_t inherit = child.inheritFlags;
    if (inherit & kChildInheritColor)
    {
        const PackedColor c = a.color[i];
        // Red goes in the lowest byte: r 1, g 2, b 3, a 4 pack to 0x04030201.
        event.color = uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
    }
    if (inherit & kChildInheritSize)
        event.sizeFactors = a.has3DSize ? Vector3(a.size[i], a.sizeY[i], a.sizeZ[i])
                                        : Vector3(a.size[i], a.size[i], a.size[i]);
    if (inherit & kChildInheritRotation)
    {
        // Without 3D rotation the single Z angle fills the three components, as the single size
        // does above.
        event.rotationOffsets = a.has3DRotation ? Vector3(a.rotationX[i], a.rotationY[i], a.rotationZ[i])
                                                : Vector3(a.rotationZ[i], a.rotationZ[i], a.rotationZ[i]);
        if (a.hasAxis)
            event.rotationAxis = Vector3(a.axisX[i], a.axisY[i], a.axisZ[i]);
    }
    event.snapshot = int32_t(index);
    event.counters.random = random;
    event.counters.emitFraction = fraction;
    event.playbackTime = t1;
    DynamicArray<ChildEmissionEvent>& queue = state.childEvents;
    // Works on the shared event by reference and stores a copy, so fields changed between two
    // pushes affect just the later one. The queue must have its capacity reserved beforehand,
    // because it does not grow here.
    auto push = [&](int32_t count, int32_t rateCount)
    {
        // Events beyond the frame's estimate are dropped.
        if (count <= 0 || queue.size() >= queue.capacity())
            return;
        event.count = count;
        event.rateCount = rateCount;
        queue.PushBack(event);
    };

    // Collision and death happen at an instant, so the rates do not apply and the first burst slot
    // alone gives the count.
    if (kind != kChildEmitterBirth)
    {
        if (child.burstCount <= 0)
            return;
        const int32_t low = child.burstMinCount[0], high = child.burstMaxCount[0];
        // The upper bound is left out of the draw, hence the + 1: 2 to 5 draws from 2, 3, 4 and 5.
        // When low is not below high, no draw is made.
        const int32_t count = low < high ? random.RangeInt(low, high + 1) : low;
        // Refreshed after the count draw, so the event does not start from the state that draw
        // already used.
        event.counters.random = random;
        push(count, 0);
        return;
    }

    // Birth: what the child's rates give over the step, by distance and by time.
    SpawnRateModule rules;
    rules.rateOverTime = child.rateOverTime;
    rules.rateOverDistance = child.rateOverDistance;
    for (int32_t k = 0; k < kSpawnRateBurstSlots; ++k)
    {
        rules.burstTime[k] = child.burstTime[k];
        rules.burstMinCount[k] = child.burstMinCount[k];
        rules.burstMaxCount[k] = child.burstMaxCount[k];
    }
    rules.burstCount = child.burstCount;
    EmissionCounters counters;
    counters.emitSpacing = 0.0f;
    counters.emitFraction = fraction;
    counters.random = random;
    const float window = child.childCycle;
    // A particle younger than the step has no earlier time to count from: t1 0.01 with step 0.03
    // gives 0, not -0.02.
    const float t0 = std::max(0.0f, t1 - step);
    event.emitTime = step;
    const int32_t byDistance = rules.CountByDistance(counters, event.velocity, t1, step, window);
    // The event keeps the counters as they stand after the distance count, and the time count then
    // continues from them. Swapping the two changes fractions and draws.
    event.counters = counters;
    // Particles by distance count fully as rate particles; the time count below passes its
    // continuous share separately.
    push(byDistance, byDistance);
    int32_t continuous = 0;
    const int32_t byTime = rules.CountByTime(counters, continuous, t0, t1, window);
    event.counters = counters;
    push(byTime, continuous);
    // Handed back even when the queue was full, so dropped events are not made up for later.
    fraction = counters.emitFraction;
    random = counters.random;
}

void ChildEmitterModule::QueueCollisionChild(const PlaybackModule& playback, ParticleSystemState& state,
                                             const ParticleArrays& particles, uint32_t index, uint32_t snapshot,
                                             RandomState& random)
{
    // The fraction is a throwaway, since collision events do not carry one on; the caller's random
    // does move on.
    float fraction = 0.0f;
    QueueChildEmission(random, snapshot, playback, state, particles, kChildEmitterCollision, index, 0.0f, 0.0f,
                       fraction);
}

// Runs the birth snapshots over particles first to end - 1. The lanes of stepPerLane belong to
// index modulo four, so particle 6 uses lane 2.
void ChildEmitterModule::EmitBirthChildren(const PlaybackModule& playback, ParticleSystemState& state,
                                           ParticleArrays& a, uint32_t first, uint32_t end, __m128 stepPerLane)
{
    end = std::min(end, a.GetCount());
    if (!state.childSnapshots || state.birthSnapshotCount == 0 || first >= end)
        return;
    alignas(16) float steps[4];
    _mm_store_ps(steps, stepPerLane);
    for (uint32_t k = 0; k < state.birthSnapshotCount; ++k)
    {
        const ChildSystemSnapshot& child = state.childSnapshots[k];
        // The first two birth snapshots can keep their fraction per particle in a custom channel,
        // if the arrays have that many; the others rebuild it.
        const bool kept = k < 2 && int32_t(k) < a.customFloatCount;
        for (uint32_t i = first; i < end; ++i)
        {
            // Age runs in percent of the lifetime, so age 50 with inverse lifetime 0.5 is 50 *
            // 0.01 / 0.5 = 1 second.
            const float elapsed = a.inverseLifetime[i] > 0.0f ? a.age[i] * 0.01f / a.inverseLifetime[i] : 0.0f;
            const float c = elapsed - child.childStartDelay;
            // The end is left out: a delay of 0.25 and a cycle of 2 emit from 0.25 up to, but not
            // at, 2.25 seconds of the particle's life.
            if (!(c >= 0.0f && c < child.childCycle))
                continue;
            float fraction;
            if (kept)
                fraction = a.customFloat[k][i];
            else
            {
                // Estimates the carried remainder from the curves' scalars: 1.3 seconds at a
                // summed rate of 2 gives 2.6, so the fraction is 0.6.
                const float rate = c * (child.rateOverTime.scalar + child.rateOverDistance.scalar);
                fraction = rate - std::floor(rate);
            }
            // Taken per particle and child, so the seed moves on even when no event is queued.
            RandomState random = EventRandom(state);
            QueueChildEmission(random, k, playback, state, a, kChildEmitterBirth, i, c, steps[i & 3u], fraction);
            // Without this write the part of a particle left over this step would be lost, and low
            // rates might not emit.
            if (kept)
                a.customFloat[k][i] = fraction;
        }
    }
}

// Queues the death events and then removes the particle, which happens even with no death
// children.
void ChildEmitterModule::EmitDeathChildren(const PlaybackModule& playback, ParticleSystemState& state,
                                           ParticleArrays& particles, uint32_t index)
{
    for (uint32_t k = 0; k < state.deathSnapshotCount; ++k)
    {
        RandomState random = EventRandom(state);
        float fraction = 0.0f;
        QueueChildEmission(random, k, playback, state, particles, kChildEmitterDeath, index, 0.0f, 0.0f, fraction);
    }
    // Must stay last, because the events read the arrays at index. After it the index no longer
    // stands for this particle, so a caller looping over particles has to allow for that.
    particles.RemoveParticle(index);
}
