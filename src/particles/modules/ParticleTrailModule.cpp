#include "particles/modules/ParticleTrailModule.h"
#include "core/log/LogMessage.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "particles/lanes/LaneWriters.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/modules/RandomValues.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <algorithm>
#include <cmath>
#include <limits>

void ParticleTrailModule::Step(const PlaybackModule& playback, ParticleSystemState& state, ParticleArrays& particles,
                               uint32_t first, uint32_t /*end*/, __m128 stepPerLane)
{
    RecordPoints(playback, state, particles, first, _mm_cvtss_f32(stepPerLane));
}

void ParticleTrailModule::RecordPoints(const PlaybackModule& playback, ParticleSystemState& state,
                                       ParticleArrays& particles, uint32_t first, float stepLength)
{
    trailClock += stepLength;
    TrailPointStorage& rings = particles.trailPoints;
    const uint32_t count = particles.GetCount();
    if (first >= count || rings.pointsPerParticle <= 0 || rings.particleCapacity < int32_t(count))
        return;
    // Written values are guarded as Validate would keep them.
    const float distance = std::max(minPointDistance, 0.0f);
    const float d2 = distance * distance;
    const float ratio = std::clamp(trailRatio, 0.0f, 1.0f);
    const bool localToWorld = worldSpace && playback.simulationSpace != kParticleSpaceWorld;
    const Matrix4x4& toWorld = state.emitterToWorld;
    int32_t ring = rings.pointsPerParticle;

    // Point lifetimes (the trail lifetime's share of the start lifetime) four
    // at a time; the groups start on a multiple of four like the store's.
    alignas(16) float lifetimes[4];
    uint32_t group = ~0u;
    const float clock = trailClock;
    for (uint32_t i = first; i < count; ++i)
    {
        if ((i & ~3u) != group)
        {
            group = i & ~3u;
            const __m128 t = _mm_mul_ps(_mm_load_ps(particles.age.data() + group), _mm_set1_ps(kParticleAgeToNormalized));
            const __m128 r = ParticleRandomValue4(particles.randomSeed.data() + group, kTrailLifetimeRandomOffset);
            _mm_store_ps(lifetimes, trailLifetime.Evaluate4(t, r));
        }
        float share = lifetimes[i & 3u];
        if (lifetimeFromSize)
        {
            float size = particles.size[i];
            if (particles.has3DSize)
                size = std::max({size, particles.sizeY[i], particles.sizeZ[i]});
            share *= size;
        }
        // The inverse start lifetime: a particle without one keeps its points.
        const float inverse = particles.inverseLifetime[i];
        const float pointLifetime = inverse > 0.0f ? share / inverse : std::numeric_limits<float>::infinity();

        int32_t& n = rings.count[i];
        int32_t& start = rings.start[i];
        int32_t& head = rings.head[i];
        TrailPoint* own = rings.points.data() + size_t(i) * size_t(ring);
        while (n > 0 && clock > own[start].time + pointLifetime)
        {
            start = start + 1 == ring ? 0 : start + 1;
            --n;
        }

        if (ratio == 0.0f || particles.age[i] >= kTrailEndOfLifeAge)
            continue;
        if (ParticleRandomValue(particles.randomSeed[i], kTrailRatioRandomOffset) > ratio)
            continue;
        Vector3 p(particles.positionX[i], particles.positionY[i], particles.positionZ[i]);
        if (localToWorld)
            p = toWorld.MultiplyPoint3(p);
        if (n > 0)
        {
            const TrailPoint& newest = own[head];
            const float dx = p.x - newest.x, dy = p.y - newest.y, dz = p.z - newest.z;
            if (!(dx * dx + dy * dy + dz * dz > d2))
                continue;
        }
        if (n == ring)
        {
            // Every ring of the store doubles, the points kept oldest first;
            // the update job may allocate here, no reservation can know the
            // trails' lengths ahead.
            rings.Reserve(rings.particleCapacity, ring * 2);
            ring = rings.pointsPerParticle;
            own = rings.points.data() + size_t(i) * size_t(ring);
        }
        head = head + 1 >= ring ? 0 : head + 1;
        own[head] = TrailPoint{p.x, p.y, p.z, clock};
        ++n;
    }
}

void ParticleTrailModule::CountVertices(const ParticleArrays& particles)
{
    // Summed wide: long trails on many particles pass 2^31 vertices.
    const TrailPointStorage& rings = particles.trailPoints;
    const uint32_t n = std::min(particles.GetCount(), rings.count.size());
    int64_t total = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        const int64_t points = rings.count[i];
        total += points > 0 ? 2 * points + 4 : 0;
    }
    constexpr int64_t kMostVertices = int64_t(DeviceDynamicVertexBuffer::kMaxBufferBytes / sizeof(TrailVertex));
    if (total > kMostVertices)
    {
        if (!oversizeLogged)
        {
            oversizeLogged = true;
            LogMessage("ParticleTrailModule: the trails need more vertices than the dynamic vertex buffer holds; "
                       "they are not drawn while they do",
                       0, __FILE__, __LINE__, 0x200);
        }
        total = 0;
    }
    vertexCount = int32_t(total);
}
