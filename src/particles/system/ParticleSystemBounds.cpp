// The simulation bounds of a system: the box over its particles, or for an
// untouched procedural system the box of everything its modules can do in one
// lifetime, both grown by the margin of the particle sizes and the pivot.

#include "object/Entity.h"
#include "particles/system/ParticleBatchRenderer.h"
#include "particles/system/ParticleSystem.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

namespace
{

// Below this squared speed a stretched particle has no length term.
constexpr float kStretchMinSquaredSpeed = 1.0e-8f;
// The start direction of the analytic box: the cone's axis.
constexpr Vector3 kDefaultEmissionDirection(0.0f, 0.0f, 1.0f);
// The stretched analytic margin grows each side by this times the reach.
constexpr float kStretchedMarginFactor = 1.0f;
// A particle's quad reaches half its size from its centre in any direction;
// the diagonal of a square is √2 of its side.
constexpr float kSizeMarginFactor = 0.70710678f;

// GetRange gives the smallest value in lane 0 and the largest in lane 1. The aligned store needs
// the 16-byte array.
float MaxOf(const ParticleCurve& curve)
{
    alignas(16) float range[4];
    _mm_store_ps(range, curve.GetRange());
    return range[1];
}

float Largest(const Vector3& v)
{
    // Compares signed values, unlike LargestAbs below: (-3, 1, 0) gives 1 here and 3 there.
    return std::max({v.x, v.y, v.z});
}

float LargestAbs(const Vector3& v)
{
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

// 1 / sqrt(x) from the estimate and one Newton step.
__m128 RefinedRsqrt(__m128 x)
{
    // The step is 0.5 * e * (3 - x * e * e). At x = 0 the estimate is infinite and the product is
    // not a number, so callers must pass a positive x.
    const __m128 estimate = _mm_rsqrt_ps(x);
    const __m128 half = _mm_set1_ps(0.5f), three = _mm_set1_ps(3.0f);
    return _mm_mul_ps(_mm_mul_ps(half, estimate),
                      _mm_sub_ps(three, _mm_mul_ps(_mm_mul_ps(x, estimate), estimate)));
}

float ReduceMin(__m128 v)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return std::min({lanes[0], lanes[1], lanes[2], lanes[3]});
}

float ReduceMax(__m128 v)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
}

// The slots up to the next group of four take the last particle, so that the
// four-lane passes read valid values there.
void PadWithLastParticle(ParticleArrays& a)
{
    const uint32_t count = a.GetCount();
    // Rounds up to a multiple of four: with 5 particles, slots 5, 6 and 7 take the values of slot
    // 4. Repeating a real particle cannot widen a minimum or maximum, while leftover values could.
    const uint32_t padded = (count + 3u) & ~3u;
    // With no particles there is no last one to copy, and count - 1 would wrap around.
    if (count == 0 || padded == count)
        return;
    a.Reserve(padded);
    const uint32_t last = count - 1;
    auto pad = [&](ParticleFloatChannel& channel)
    {
        // Runs after the Reserve above, so a channel still short of the padded size is one without
        // storage for these slots, and is left alone.
        if (channel.capacity() < padded)
            return;
        float* data = channel.data();
        for (uint32_t i = count; i < padded; ++i)
            data[i] = data[last];
    };
    for (ParticleFloatChannel* channel :
         {&a.positionX, &a.positionY, &a.positionZ, &a.velocityX, &a.velocityY, &a.velocityZ,
          &a.animatedVelocityX, &a.animatedVelocityY, &a.animatedVelocityZ, &a.size, &a.rotationZ, &a.age})
        pad(*channel);
    if (a.has3DSize)
    {
        pad(a.sizeY);
        pad(a.sizeZ);
    }
    if (a.has3DRotation)
    {
        pad(a.rotationX);
        pad(a.rotationY);
    }
    if (a.hasAngularVelocity)
    {
        pad(a.angularVelocityZ);
        if (a.has3DRotation)
        {
            pad(a.angularVelocityX);
            pad(a.angularVelocityY);
        }
    }
}

} // namespace

// Reads the channels in aligned groups of four up to the padded count, so PadWithLastParticle must
// have run on the same store, as UpdateBounds sees to.
void ParticleSystem::ParticleBoundsOf(ParticleArrays& a, Vector3& outMin, Vector3& outMax)
{
    const uint32_t count = a.GetCount();
    if (count == 0)
    {
        // An empty store gives a box of zero size, at the emitter's position in world space and at
        // the origin otherwise. UpdateBounds still adds its margin to it.
        const bool world = playback && playback->simulationSpace == kParticleSpaceWorld;
        outMin = outMax = world && state ? state->emitterToWorld.GetPosition() : Vector3(0.0f, 0.0f, 0.0f);
        return;
    }
    const Entity* entity = GetEntity();
    const ParticleBatchRenderer* renderer = entity ? entity->GetComponent<ParticleBatchRenderer>() : nullptr;
    const bool stretched = renderer && renderer->renderMode == int16_t(ParticleRenderMode::Stretched);
    const __m128 lengthStretch = _mm_set1_ps(renderer ? renderer->lengthStretch : 0.0f);
    const __m128 velocityStretch = _mm_set1_ps(renderer ? renderer->velocityStretch : 0.0f);
    const __m128 minSquaredSpeed = _mm_set1_ps(kStretchMinSquaredSpeed);

    // The box starts from the first particle and not from zero; otherwise the origin would be
    // inside every box, however far away the particles are.
    __m128 minX = _mm_set1_ps(a.positionX[0]), minY = _mm_set1_ps(a.positionY[0]),
           minZ = _mm_set1_ps(a.positionZ[0]);
    __m128 maxX = minX, maxY = minY, maxZ = minZ;
    const uint32_t padded = (count + 3u) & ~3u;
    for (uint32_t i = 0; i < padded; i += 4)
    {
        const __m128 x = _mm_load_ps(a.positionX.data() + i);
        const __m128 y = _mm_load_ps(a.positionY.data() + i);
        const __m128 z = _mm_load_ps(a.positionZ.data() + i);
        minX = _mm_min_ps(minX, x), minY = _mm_min_ps(minY, y), minZ = _mm_min_ps(minZ, z);
        maxX = _mm_max_ps(maxX, x), maxY = _mm_max_ps(maxY, y), maxZ = _mm_max_ps(maxZ, z);
        if (!stretched)
            continue;
        const __m128 vx = _mm_add_ps(_mm_load_ps(a.velocityX.data() + i), _mm_load_ps(a.animatedVelocityX.data() + i));
        const __m128 vy = _mm_add_ps(_mm_load_ps(a.velocityY.data() + i), _mm_load_ps(a.animatedVelocityY.data() + i));
        const __m128 vz = _mm_add_ps(_mm_load_ps(a.velocityZ.data() + i), _mm_load_ps(a.animatedVelocityZ.data() + i));
        const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz));
        // Lanes slower than the limit get an all-zero mask, which turns their inverse speed into 0
        // and so drops the length term. The maximum in the next step keeps the square root
        // estimate away from zero for those lanes.
        const __m128 moving = _mm_cmpge_ps(squared, minSquaredSpeed);
        const __m128 inverseSpeed = _mm_and_ps(moving, RefinedRsqrt(_mm_max_ps(squared, minSquaredSpeed)));
        const __m128 size = _mm_load_ps(a.size.data() + i);
        // k is the time the tail lies behind the particle. With speed 4, size 0.5, length stretch
        // 2 and velocity stretch 0.1 it is 0.5 * 2 / 4 + 0.1 = 0.35, which puts the tail 1.4 units
        // back along the velocity.
        const __m128 k = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(size, lengthStretch), inverseSpeed), velocityStretch);
        const __m128 tx = _mm_sub_ps(x, _mm_mul_ps(vx, k));
        const __m128 ty = _mm_sub_ps(y, _mm_mul_ps(vy, k));
        const __m128 tz = _mm_sub_ps(z, _mm_mul_ps(vz, k));
        minX = _mm_min_ps(minX, tx), minY = _mm_min_ps(minY, ty), minZ = _mm_min_ps(minZ, tz);
        maxX = _mm_max_ps(maxX, tx), maxY = _mm_max_ps(maxY, ty), maxZ = _mm_max_ps(maxZ, tz);
    }
    outMin = Vector3(ReduceMin(minX), ReduceMin(minY), ReduceMin(minZ));
    outMax = Vector3(ReduceMax(maxX), ReduceMax(maxY), ReduceMax(maxZ));

    if (trail && trail->enabled && a.hasTrail)
    {
        const TrailPointStorage& trails = a.trailPoints;
        const uint32_t ring = uint32_t(std::max(0, trails.pointsPerParticle));
        // The trail arrays may cover fewer particles than the store holds, so the shorter length
        // limits the loop.
        const uint32_t owners = std::min(count, trails.count.size());
        for (uint32_t i = 0; i < owners && ring > 0; ++i)
        {
            if (trails.count[i] <= 0)
                continue;
            // Each particle owns a run of ring slots, laid end to end: particle 2 with 8 points
            // each and start 3 reads slot 19. The clamp keeps the start inside the particle's own
            // run.
            const uint32_t slot = i * ring + uint32_t(std::clamp(trails.start[i], 0, int32_t(ring) - 1));
            if (slot >= trails.points.size())
                continue;
            const TrailPoint& oldest = trails.points[slot];
            const Vector3 point(oldest.x, oldest.y, oldest.z);
            outMin = Vector3(std::min(outMin.x, point.x), std::min(outMin.y, point.y), std::min(outMin.z, point.z));
            outMax = Vector3(std::max(outMax.x, point.x), std::max(outMax.y, point.y), std::max(outMax.z, point.z));
        }
    }
}

// Works from the modules' ranges alone and reads no particle, so the box stays valid for a
// procedural system at any moment of its run. Each module widens the box by the farthest it can
// move a particle within the longest lifetime.
void ParticleSystem::AnalyticBounds(Vector3& outMin, Vector3& outMax)
{
    const float lifetime = spawnValues ? MaxOf(spawnValues->startLifetime) : 0.0f;
    alignas(16) float speed[4];
    _mm_store_ps(speed, spawnValues ? spawnValues->startSpeed.GetRange() : _mm_setzero_ps());
    Vector3 mn(0.0f, 0.0f, 0.0f), mx(0.0f, 0.0f, 0.0f);
    auto take = [&](const Vector3& p)
    {
        mn = Vector3(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
        mx = Vector3(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
    };
    // The shape's box and directions, else the emitter's own axis.
    if (shape.enabled && state)
        shape.GetEmissionBounds(state->shapeScale, speed[0] * lifetime, speed[1] * lifetime, mn, mx);
    else
    {
        // Both ends of the speed range count, since a speed may be negative: speeds from -2 to 5
        // over a lifetime of 3 reach from z = -6 to z = 15. The box starts as the origin, so the
        // emitter itself is inside.
        take(kDefaultEmissionDirection * (speed[0] * lifetime));
        take(kDefaultEmissionDirection * (speed[1] * lifetime));
    }
    if (spawnValues && state)
    {
        const Vector4 g4 = spawnValues->GetGravity();
        Vector3 g(g4.x, g4.y, g4.z);
        // Gravity is given in world space and the box is in simulation space, so it is turned into
        // the emitter's space unless the two agree.
        if (playback && playback->simulationSpace != kParticleSpaceWorld)
            g = state->worldToEmitter.MultiplyVector3(g);
        // The fall is half of g t²: with gravity -9.81, multiplier 1 and a lifetime of 2 it is
        // -19.62.
        const Vector3 fall = g * (0.5f * lifetime * lifetime * MaxOf(spawnValues->gravityMultiplier));
        for (int axis = 0; axis < 3; ++axis)
        {
            // Gravity pulls one way along each axis, so only the side it pulls towards moves out.
            if (fall[axis] > 0.0f)
                mx[axis] += fall[axis];
            else
                mn[axis] += fall[axis];
        }
    }
    Vector3 low, high;
    // World-space module values into the simulation space.
    Matrix4x4 toSimulation;
    toSimulation.SetIdentity();
    if (state && playback && playback->simulationSpace != kParticleSpaceWorld)
        toSimulation = state->worldToEmitter;
    if (velocityByAge && velocityByAge->enabled)
    {
        velocityByAge->GetDisplacementBounds(toSimulation, lifetime, low, high);
        // The displacement can add to any point of the box so far, so the lowest one is added to
        // the minimum and the highest one to the maximum.
        mn += low;
        mx += high;
    }
    if (forceByAge && forceByAge->enabled)
    {
        forceByAge->GetDisplacementBounds(toSimulation, lifetime, low, high);
        mn += low;
        mx += high;
    }
    const Entity* entity = GetEntity();
    const ParticleBatchRenderer* renderer = entity ? entity->GetComponent<ParticleBatchRenderer>() : nullptr;
    // The test for a positive top speed also protects the division by it below.
    if (renderer && renderer->renderMode == int16_t(ParticleRenderMode::Stretched) && speed[1] > 0.0f &&
        spawnValues)
    {
        const float startSize = MaxOf(spawnValues->sizePerAxis ? spawnValues->startSizeY : spawnValues->startSizeX);
        // Multiplied out, this is speed * velocity stretch + length stretch * size: speed 5,
        // stretches 0.1 and 2 and size 0.5 give 0.5 + 1 = 1.5. The flight direction is not known
        // here, so all six sides grow.
        const float grow = kStretchedMarginFactor * speed[1] *
                           (renderer->velocityStretch + renderer->lengthStretch * startSize / speed[1]);
        const Vector3 g(grow, grow, grow);
        mn -= g;
        mx += g;
    }
    outMin = mn;
    outMax = mx;
}

void ParticleSystem::UpdateBounds()
{
    if (!state || !particles)
        return;
    ParticleSystemState& s = *state;
    ParticleArrays& a = *particles;
    PadWithLastParticle(a);
    Vector3 mn, mx;
    // The analytic box holds only while the modules alone decide where particles are; once the
    // procedural state is marked invalid, the real positions are measured.
    if (!s.procedural || s.proceduralInvalid)
        ParticleBoundsOf(a, mn, mx);
    else
        AnalyticBounds(mn, mx);

    float size = 0.0f;
    if (spawnValues)
    {
        size = MaxOf(spawnValues->startSizeX);
        if (spawnValues->sizePerAxis)
            size = std::max({size, MaxOf(spawnValues->startSizeY), MaxOf(spawnValues->startSizeZ)});
    }
    // A start size of 2 gives a margin of about 1.414. The factors of the size modules multiply
    // this value, so their order among themselves does not matter.
    size *= kSizeMarginFactor;
    const bool perAxis = a.has3DSize;
    if (sizeByAge && sizeByAge->enabled)
        size *= perAxis ? std::max({MaxOf(sizeByAge->sizeFactorX), MaxOf(sizeByAge->sizeFactorY),
                                    MaxOf(sizeByAge->sizeFactorZ)})
                        : MaxOf(sizeByAge->sizeFactorX);
    if (sizeFromSpeed && sizeFromSpeed->enabled)
        size *= perAxis ? std::max({MaxOf(sizeFromSpeed->sizeFactorX), MaxOf(sizeFromSpeed->sizeFactorY),
                                    MaxOf(sizeFromSpeed->sizeFactorZ)})
                        : MaxOf(sizeFromSpeed->sizeFactorX);
    // The largest size set by a script acts as a floor after the module factors, but the mesh
    // extent and the world scale below still multiply it.
    size = std::max(size, s.maxScriptSize);
    const Entity* entity = GetEntity();
    const ParticleBatchRenderer* renderer = entity ? entity->GetComponent<ParticleBatchRenderer>() : nullptr;
    // An extent of zero is passed over, as it would wipe out the margin.
    if (renderer && renderer->renderMode == int16_t(ParticleRenderMode::MeshPerParticle) &&
        renderer->meshExtent != 0.0f)
        size *= renderer->meshExtent;
    if (playback && playback->simulationSpace == kParticleSpaceWorld)
        size *= Largest(s.particleScale);
    // The pivot offset is added last, so neither the mesh extent nor the particle scale multiplies
    // it. Its absolute value counts because an offset either way moves the quad.
    if (renderer)
        size += LargestAbs(renderer->pivot);
    const Vector3 margin(size, size, size);
    s.boundsMin = mn - margin;
    s.boundsMax = mx + margin;
}
