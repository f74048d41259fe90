/*
 * Gathers the active wind sources into plain records on the system's state, then turns those
 * records into velocity changes. Begin must come before Fill, which needs both the array and the
 * time stored by Begin, and Step reads its wind from the records alone, without touching the
 * source list, entities or transforms. The records stay in world space; Step takes them to the
 * simulation space. The state owns the array until EndWindSnapshot, which Begin also calls first.
 */
#include "particles/modules/WindForceModule.h"

#include "app/TimeManager.h"
#include "math/Matrix4x4.h"
#include "object/Entity.h"
#include "particles/modules/AgeCurveLanes.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"
#include "scene/transform/Transform.h"
#include "terrain/wind/WindSource.h"

#include <cmath>

namespace
{

// The list is a ring whose head carries no source: the walk starts after the head and stops on
// returning to it, so a head linked to itself counts 0. A null link also ends it.
int32_t CountSources(const WindSourceListNode* list)
{
    int32_t count = 0;
    if (list)
        for (const WindSourceListNode* node = list->next; node && node != list; node = node->next)
            ++count;
    return count;
}

// The three sines sum to at most 3 either way and the depth is a third, so the factor stays within
// 1 ± pulseMagnitude: strength 2 with magnitude 0.5 swings between 1 and 3 at most. A magnitude
// above 1 can turn the sign. At time 0 the result is mainStrength.
float PulsedStrength(const WindSource& source, float time)
{
    const float d = time * kWindPulseTimeScale * source.pulseFrequency;
    const float s = std::sin(kWindPulseFirstRatio * d) + std::sin(d) + std::sin(kWindPulseSecondRatio * d);
    return source.mainStrength * (1.0f + source.pulseMagnitude * kWindPulseDepth * s);
}

// Squared distance from the point to the box of centre c and extents e.
float SquaredDistanceToBox(const Vector3& p, const Vector3& c, const Vector3& e)
{
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        const float outside = std::fabs(p[axis] - c[axis]) - e[axis];
        // An axis on which the point lies within the extents adds nothing, so a point inside the
        // box gives 0. With centre 0 and extents 1, the point (4, 0.5, 5) gives 3² + 4² = 25.
        if (outside > 0.0f)
            sum += outside * outside;
    }
    return sum;
}

} // namespace

void WindForceModule::BeginWindSnapshot(ParticleSystemState& state)
{
    const TimeManager* time = GetTimeManager();
    BeginWindSnapshot(state, GetActiveWindSources(), time ? time->GetTime() : 0.0f);
}

void WindForceModule::FillWindSnapshot(ParticleSystemState& state)
{
    FillWindSnapshot(state, GetActiveWindSources());
}

void WindForceModule::BeginWindSnapshot(ParticleSystemState& state, const WindSourceListNode* list, float time)
{
    // Frees the records of an earlier snapshot, whose pointer would otherwise be overwritten
    // below. It also leaves null and 0 behind, which Step takes as no wind when the count is 0.
    EndWindSnapshot(state);
    state.windTime = time;
    const int32_t count = CountSources(list);
    if (count == 0)
        return;
    state.windSources = static_cast<WindSourceSnapshot*>(AllocateTagged(
        uint32_t(count) * uint32_t(sizeof(WindSourceSnapshot)), kWindSnapshotCategory, 4, __FILE__, __LINE__));
    // Until Fill has run this is the capacity of the array, not the number of written records.
    state.windSourceCount = count;
}

void WindForceModule::FillWindSnapshot(ParticleSystemState& state, const WindSourceListNode* list)
{
    if (!state.windSources || !list)
        return;
    int32_t n = 0;
    // The count bound keeps a list that has grown since Begin from writing past the array; the
    // extra sources are left out.
    for (const WindSourceListNode* node = list->next; node && node != list && n < state.windSourceCount;
         node = node->next)
    {
        WindSourceSnapshot& out = state.windSources[n++];
        const WindSource* source = node->owner;
        Matrix4x4 world;
        // A source without an entity or a transform keeps the identity: it sits at the origin and
        // faces along +z.
        world.SetIdentity();
        if (const Entity* entity = source ? source->GetEntity() : nullptr)
            if (const Transform* transform = entity->GetComponent<Transform>())
                world = transform->GetWorldMatrix();
        out.position = world.GetPosition();
        // The third column is the z axis of the matrix. It is not normalized, so a scale in the
        // matrix carries over to the directional push.
        out.direction = Vector3(world.Get(0, 2), world.Get(1, 2), world.Get(2, 2));
        out.mode = source ? source->mode : -1;
        out.radius = source ? source->radius : 0.0f;
        // A node without an owner gets strength 0, so its record adds no velocity.
        out.strength = source ? PulsedStrength(*source, state.windTime) : 0.0f;
        out.reserved = 0;
    }
    // A list shorter than at the count leaves the rest out.
    state.windSourceCount = n;
}

void WindForceModule::EndWindSnapshot(ParticleSystemState& state)
{
    if (state.windSources)
        FreeTagged(state.windSources, kWindSnapshotCategory);
    state.windSources = nullptr;
    state.windSourceCount = 0;
}

void WindForceModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                           uint32_t first, uint32_t end, __m128 stepPerLane)
{
    if (state.windSourceCount <= 0 || !state.windSources)
        return;
    const bool world = playback.simulationSpace == kParticleSpaceWorld;
    Matrix4x4 toSimulation;
    if (world)
        toSimulation.SetIdentity();
    else
        toSimulation = state.worldToEmitter;
    // The box is compared with source positions already taken to the simulation space, so the
    // bounds must be in that space too.
    const Vector3 centre = (state.boundsMin + state.boundsMax) * 0.5f;
    const Vector3 extents = (state.boundsMax - state.boundsMin) * 0.5f;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (int32_t s = 0; s < state.windSourceCount; ++s)
    {
        const WindSourceSnapshot& source = state.windSources[s];
        const Vector3 position = toSimulation.MultiplyPoint3(source.position);
        const Vector3 direction = toSimulation.MultiplyVector3(source.direction);
        // The velocity change of this step at full strength; the sources add up, one after
        // another.
        const __m128 k = _mm_mul_ps(_mm_set1_ps(source.strength * multiplier), stepPerLane);
        if (source.mode == kWindSourceDirectional)
        {
            const __m128 kx = _mm_mul_ps(k, _mm_set1_ps(direction.x)), ky = _mm_mul_ps(k, _mm_set1_ps(direction.y)),
                         kz = _mm_mul_ps(k, _mm_set1_ps(direction.z));
            for (uint32_t i = first; i < end; i += 4)
            {
                AddToLanes(particles.velocityX, i, kx);
                AddToLanes(particles.velocityY, i, ky);
                AddToLanes(particles.velocityZ, i, kz);
            }
        }
        else if (source.mode == kWindSourceSpherical)
        {
            const float radius = source.radius;
            // A sphere that misses the particles' bounds (or has no reach) is skipped whole.
            if (!(radius > 0.0f) || !(SquaredDistanceToBox(position, centre, extents) < radius * radius))
                continue;
            const __m128 px = _mm_set1_ps(position.x), py = _mm_set1_ps(position.y), pz = _mm_set1_ps(position.z);
            const __m128 inverseRadius = _mm_set1_ps(1.0f / radius);
            const __m128 threshold = _mm_set1_ps(kWindMinSquaredDistance);
            for (uint32_t i = first; i < end; i += 4)
            {
                // From the particle to the source, so a positive strength pulls inwards and a
                // negative one pushes away.
                const __m128 rx = _mm_sub_ps(px, LoadLanes(particles.positionX, i));
                const __m128 ry = _mm_sub_ps(py, LoadLanes(particles.positionY, i));
                const __m128 rz = _mm_sub_ps(pz, LoadLanes(particles.positionZ, i));
                const __m128 squared =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, rx), _mm_mul_ps(ry, ry)), _mm_mul_ps(rz, rz));
                const __m128 far = _mm_cmpgt_ps(squared, threshold);
                // The mask zeroes the reciprocal for particles at the source, where it has no
                // usable value; distance and scale then become 0 too.
                const __m128 inverse = _mm_and_ps(far, RefinedReciprocalSqrt(squared));
                const __m128 distance = _mm_mul_ps(squared, inverse);
                // Clamped to 1 so that the falloff 1 - f² ends at 0 on the radius; beyond it the
                // value would turn negative and reverse the pull. At distance 5 of radius 10, f =
                // 0.5 and 0.75 of k is left.
                const __m128 f = _mm_min_ps(_mm_max_ps(_mm_mul_ps(distance, inverseRadius), zero), one);
                // The factor inverse makes the offset a unit vector when multiplied in below.
                const __m128 scale = _mm_mul_ps(_mm_mul_ps(k, _mm_sub_ps(one, _mm_mul_ps(f, f))), inverse);
                AddToLanes(particles.velocityX, i, _mm_mul_ps(scale, rx));
                AddToLanes(particles.velocityY, i, _mm_mul_ps(scale, ry));
                AddToLanes(particles.velocityZ, i, _mm_mul_ps(scale, rz));
            }
        }
        // Other modes blow nowhere.
    }
}
