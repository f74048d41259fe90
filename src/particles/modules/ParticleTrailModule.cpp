/*
 * Keeps a ring of past positions for each particle and works out how many vertices the resulting
 * trails need. Step hands the step length to RecordPoints, which advances the module's clock,
 * drops points that have outlived their lifetime and then appends the current position if the
 * particle has moved far enough. The rings live in the particle store while the clock lives in the
 * module, so the stored point times have a meaning only against that clock. CountVertices turns
 * the ring counts into vertexCount.
 */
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
    // Only the lowest lane is read, and end is ignored because the recording runs to the store's
    // own count.
    RecordPoints(playback, state, particles, first, _mm_cvtss_f32(stepPerLane));
}

void ParticleTrailModule::RecordPoints(const PlaybackModule& playback, ParticleSystemState& state,
                                       ParticleArrays& particles, uint32_t first, float stepLength)
{
    // Advanced before the early return, so that points go on ageing in steps that record nothing.
    trailClock += stepLength;
    TrailPointStorage& rings = particles.trailPoints;
    const uint32_t count = particles.GetCount();
    if (first >= count || rings.pointsPerParticle <= 0 || rings.particleCapacity < int32_t(count))
        return;
    // Written values are guarded as Validate would keep them.
    const float distance = std::max(minPointDistance, 0.0f);
    // Compared with squared lengths, which spares a square root: 0.1 becomes 0.01.
    const float d2 = distance * distance;
    const float ratio = std::clamp(trailRatio, 0.0f, 1.0f);
    // Particles already simulated in world space need no transform.
    const bool localToWorld = worldSpace && playback.simulationSpace != kParticleSpaceWorld;
    const Matrix4x4& toWorld = state.emitterToWorld;
    int32_t ring = rings.pointsPerParticle;

    // The channels as plain pointers: the ring writes below cannot alias them,
    // and the loop reads each once.
    const float* age = particles.age.data();
    const float* inverseLifetime = particles.inverseLifetime.data();
    const uint32_t* seeds = particles.randomSeed.data();
    const float* px = particles.positionX.data();
    const float* py = particles.positionY.data();
    const float* pz = particles.positionZ.data();
    const float* sizeX = particles.size.data();
    const bool perAxis = lifetimeFromSize && particles.has3DSize;
    const float* sizeY = perAxis ? particles.sizeY.data() : nullptr;
    const float* sizeZ = perAxis ? particles.sizeZ.data() : nullptr;
    int32_t* counts = rings.count.data();
    int32_t* starts = rings.start.data();
    int32_t* heads = rings.head.data();
    TrailPoint* points = rings.points.data();
    // The largest draw is 1: a ratio of 1 keeps every particle without drawing.
    const bool everyParticle = ratio >= 1.0f;

    // Point lifetimes (the trail lifetime's share of the start lifetime, over
    // the inverse start lifetime) four at a time; the groups start on a
    // multiple of four like the store's. A particle without a start lifetime
    // keeps its points.
    alignas(16) float lifetimes[4];
    // Never a multiple of four, so the first particle always fills the lifetimes. With first = 6
    // the group is 4 and particle 6 uses lane 2; whole groups are loaded, so the arrays must be
    // aligned and readable up to the next multiple of four.
    uint32_t group = ~0u;
    const float clock = trailClock;
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    for (uint32_t i = first; i < count; ++i)
    {
        if ((i & ~3u) != group)
        {
            group = i & ~3u;
            const __m128 t = _mm_mul_ps(_mm_load_ps(age + group), _mm_set1_ps(kParticleAgeToNormalized));
            const __m128 r = ParticleRandomValue4(seeds + group, kTrailLifetimeRandomOffset);
            __m128 share = trailLifetime.Evaluate4(t, r);
            if (lifetimeFromSize)
            {
                __m128 size = _mm_load_ps(sizeX + group);
                if (perAxis)
                    size = _mm_max_ps(size, _mm_max_ps(_mm_load_ps(sizeY + group), _mm_load_ps(sizeZ + group)));
                share = _mm_mul_ps(share, size);
            }
            const __m128 inverse = _mm_load_ps(inverseLifetime + group);
            const __m128 has = _mm_cmpgt_ps(inverse, _mm_setzero_ps());
            // A share of 0.5 with an inverse lifetime of 0.2 gives 2.5. Lanes without a lifetime
            // divide by infinity instead of zero, and the next step replaces their result with
            // infinity, which no clock value exceeds.
            const __m128 lifetime = _mm_div_ps(share, _mm_or_ps(_mm_and_ps(has, inverse), _mm_andnot_ps(has, infinity)));
            _mm_store_ps(lifetimes, _mm_or_ps(_mm_and_ps(has, lifetime), _mm_andnot_ps(has, infinity)));
        }
        const float pointLifetime = lifetimes[i & 3u];

        int32_t n = counts[i];
        int32_t oldest = starts[i];
        TrailPoint* own = points + size_t(i) * size_t(ring);
        // Points lie in time order and share one lifetime, so dropping stops at the first one
        // still alive.
        if (n > 0 && clock > own[oldest].time + pointLifetime)
        {
            do
            {
                oldest = oldest + 1 == ring ? 0 : oldest + 1;
                --n;
            } while (n > 0 && clock > own[oldest].time + pointLifetime);
            starts[i] = oldest;
            counts[i] = n;
        }

        // Comes after the dropping, so that a particle which lays no more points still loses its
        // old ones.
        if (ratio == 0.0f || age[i] >= kTrailEndOfLifeAge)
            continue;
        // Drawn from the particle's own seed with a fixed offset, not from a running generator, so
        // the choice does not flicker between steps.
        if (!everyParticle && ParticleRandomValue(seeds[i], kTrailRatioRandomOffset) > ratio)
            continue;
        Vector3 p(px[i], py[i], pz[i]);
        if (localToWorld)
            p = toWorld.MultiplyPoint3(p);
        int32_t head = heads[i];
        if (n > 0)
        {
            const TrailPoint& newest = own[head];
            const float dx = p.x - newest.x, dy = p.y - newest.y, dz = p.z - newest.z;
            // Strictly greater, so even with a distance of 0 a resting particle adds no
            // duplicates. An empty ring skips this test and takes its first point at once.
            if (!(dx * dx + dy * dy + dz * dz > d2))
                continue;
        }
        if (n == ring)
        {
            // Every ring of the store doubles, the points kept oldest first;
            // the update job may allocate here, no reservation can know the
            // trails' lengths ahead.
            rings.Reserve(rings.particleCapacity, ring * 2);
            // Reserve may move the arrays and re-lays the points, so each cached pointer, the ring
            // size and the head are fetched again before the write.
            ring = rings.pointsPerParticle;
            points = rings.points.data();
            counts = rings.count.data();
            starts = rings.start.data();
            heads = rings.head.data();
            own = points + size_t(i) * size_t(ring);
            head = heads[i];
        }
        // An emptied ring has its start one past its head, exactly where this point lands, so
        // start needs no update. With head 2 and three points dropped from slot 0 on, start is 3
        // and the new point goes to slot 3.
        head = head + 1 >= ring ? 0 : head + 1;
        own[head] = TrailPoint{p.x, p.y, p.z, clock};
        heads[i] = head;
        counts[i] = n + 1;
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
        // Three points need 10 vertices; an empty trail needs none, not the fixed 4.
        total += points > 0 ? 2 * points + 4 : 0;
    }
    constexpr int64_t kMostVertices = int64_t(DeviceDynamicVertexBuffer::kMaxBufferBytes / sizeof(TrailVertex));
    if (total > kMostVertices)
    {
        if (!oversizeLogged)
        {
            // Stays set over later frames, so the message is not repeated; Reset clears it along
            // with the rest of the module.
            oversizeLogged = true;
            LogMessage("ParticleTrailModule: the trails need more vertices than the dynamic vertex buffer holds; "
                       "they are not drawn while they do",
                       0, __FILE__, __LINE__, 0x200);
        }
        total = 0;
    }
    vertexCount = int32_t(total);
}
